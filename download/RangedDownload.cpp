// The parallel ranged download: 32 MiB chunks over up to eight transfers on
// one multi handle. A chunk counts only once it arrived whole and, when the
// manifest lists chunk digests, matched its SHA-256.
#include "download/RangedDownload.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "download/DownloadMessages.h"
#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/TransferPredicates.h"
#include "net/UniqueCurl.h"

namespace {

constexpr std::size_t kMaxSlots = 8;
constexpr unsigned kAttemptsPerChunk = 3;
constexpr DWORD kRehashBlockSize = 262144;

// The multi handle and every chunk transfer on it; whatever way the download
// ends, the slots (declared last) release their transfers before the multi
// handle goes.
struct RangeSession {
  UniqueCurlMulti multi;
  std::array<std::unique_ptr<HttpsTransfer>, kMaxSlots> slots;
};

// Feeds the chunk's bytes already on disk to the hasher, so that the digest
// taken at the end covers the whole chunk and not only what this attempt got.
bool RehashStoredPrefix(HANDLE part, std::uint64_t start, std::uint32_t length,
                        Sha256Hasher& hasher) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(start);
  if (!SetFilePointerEx(part, position, nullptr, FILE_BEGIN)) return false;
  std::vector<unsigned char> buffer(kRehashBlockSize);
  std::uint32_t left = length;
  while (left > 0) {
    const DWORD want = std::min<std::uint32_t>(left, kRehashBlockSize);
    DWORD read = 0;
    if (!ReadFile(part, buffer.data(), want, &read, nullptr) || read != want) return false;
    if (!hasher.Update(buffer.data(), read)) return false;
    left -= read;
  }
  return true;
}

}  // namespace

StepResult DownloadRanges(const ProbeResult& probe, const Manifest& manifest,
                          const DownloadCache& cache, HANDLE packagePart, ResumeRecord& record,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& message) {
  const std::uint64_t size = manifest.size;
  const std::uint32_t chunkCount = ChunkPlan::ChunkCount(size);
  const bool chunkDigests = !manifest.chunk_sha256.empty();
  const std::size_t connections =
      std::clamp<std::size_t>(static_cast<std::size_t>(manifest.connections), 1, kMaxSlots);

  // Partial chunks belong to the copy they came from; verified chunks were
  // checked against the manifest and stay whatever the source.
  if (!RecordMatchesProbe(record, probe)) {
    std::fill(record.partialBytes.begin(), record.partialBytes.end(), 0);
  }
  record.sourceUrl = probe.mirrorUrl;
  record.effectiveUrl = probe.effectiveUrl;
  record.etag = probe.etag;
  if (!SaveResumeRecord(cache, packagePart, record, message)) return LocalError;

  std::uint64_t done = CountDoneBytes(record, size);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < chunkCount; ++i) {
    if (record.chunkStates[i] == kChunkPending) queue.push_back(i);
  }
  std::vector<unsigned> attempts(chunkCount, 0);

  RangeSession session;
  session.multi.reset(curl_multi_init());
  if (!session.multi) {
    message = kMsgRangesInitFailed;
    return LocalError;
  }
  if (curl_multi_setopt(session.multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                        static_cast<long>(connections)) != CURLM_OK) {
    message = kMsgRangesLimitFailed;
    return LocalError;
  }
  reporter.BeginStage(Downloading);
  reporter.Report(done, size, 0);

  std::uint64_t receivedThisCall = 0;
  for (;;) {
    if (IsStopRequested(stopEvent)) break;

    for (std::size_t s = 0; s < connections && !queue.empty(); ++s) {
      if (IsStopRequested(stopEvent)) break;
      if (session.slots[s]) continue;
      const std::uint32_t c = queue.front();
      queue.pop_front();
      auto transfer = std::make_unique<HttpsTransfer>();
      InitTransfer(*transfer, RangeChunk);
      const std::uint64_t chunkStart = ChunkPlan::ChunkStart(c);
      transfer->chunkIndex = c;
      transfer->outputFile = packagePart;
      transfer->rangeStart = chunkStart + record.partialBytes[c];
      transfer->rangeEnd = chunkStart + ChunkPlan::ChunkLength(size, c) - 1;
      transfer->expectedTotal = size;
      transfer->expectedEtag = probe.etag;
      if (chunkDigests) transfer->expectedChunkSha256 = manifest.chunk_sha256[c];
      if (chunkDigests && record.partialBytes[c] != 0 &&
          !RehashStoredPrefix(packagePart, chunkStart, record.partialBytes[c],
                              transfer->hasher)) {
        message = kMsgRangesRehashFailed;
        return LocalError;
      }
      ++attempts[c];
      session.slots[s] = std::move(transfer);
      if (!ConfigureTransfer(session.multi.get(), *session.slots[s], probe.effectiveUrl, trust,
                             false, 0)) {
        message = kMsgRangesSetupFailed;
        return LocalError;
      }
    }
    if (IsStopRequested(stopEvent)) break;

    int running = 0;
    if (curl_multi_perform(session.multi.get(), &running) != CURLM_OK) {
      message = kMsgRangesPerformFailed;
      if (IsStopRequested(stopEvent)) break;
      return SourceFailed;
    }

    bool finishedAny = false;
    bool sourceFailed = false;
    int pending = 0;
    while (CURLMsg* info = curl_multi_info_read(session.multi.get(), &pending)) {
      if (info->msg != CURLMSG_DONE) continue;
      // Copied now: the message does not survive the handle's removal.
      CURL* const easy = info->easy_handle;
      const CURLcode code = info->data.result;
      auto slot = std::find_if(session.slots.begin(), session.slots.end(),
                               [easy](const auto& t) { return t && t->easy == easy; });
      if (slot == session.slots.end()) continue;
      HttpsTransfer& t = **slot;
      finishedAny = true;
      if (t.writeError != 0) {
        message = AppendWindowsError(kMsgPartWriteFailed, t.writeError);
        return LocalError;
      }
      if (t.localError) {
        message = kMsgRangesLocalError;
        return LocalError;
      }
      const std::uint32_t c = t.chunkIndex;
      bool complete = code == CURLE_OK && t.accepted && t.received == t.rangeEnd - t.rangeStart + 1;
      if (complete && !t.expectedChunkSha256.empty()) {
        std::string digest;
        if (!t.hasher.HexDigest(digest)) {
          message = kMsgRangesDigestFailed;
          return LocalError;
        }
        if (digest != t.expectedChunkSha256) {
          complete = false;
          // The stored prefix may be what is wrong: fetch the whole chunk next.
          if (record.partialBytes[c] != 0) {
            done -= record.partialBytes[c];
            record.partialBytes[c] = 0;
            if (!SaveResumeRecord(cache, packagePart, record, message)) return LocalError;
          }
        }
      }
      receivedThisCall += t.received;
      if (complete) {
        record.chunkStates[c] = kChunkVerified;
        record.partialBytes[c] = 0;
        if (!SaveResumeRecord(cache, packagePart, record, message)) return LocalError;
        done += t.received;
      } else if (attempts[c] < kAttemptsPerChunk) {
        queue.push_front(c);
      } else {
        sourceFailed = true;
        message = code != CURLE_OK && code != CURLE_WRITE_ERROR
                      ? FormatTransferError(kMsgSiteDownload, code, t.errorBuffer)
                      : std::wstring(kMsgRangesMismatch);
      }
      slot->reset();
    }

    std::uint64_t inFlight = 0;
    std::size_t busy = 0;
    for (const auto& slot : session.slots) {
      if (!slot) continue;
      inFlight += slot->received;
      ++busy;
    }
    reporter.Report(done + inFlight, size, receivedThisCall + inFlight);
    if (IsStopRequested(stopEvent)) break;
    if (sourceFailed) return SourceFailed;
    if (done == size) return Completed;
    if (finishedAny && !queue.empty()) continue;
    if (busy == 0 || curl_multi_poll(session.multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
      message = kMsgRangesStalled;
      if (IsStopRequested(stopEvent)) break;
      return SourceFailed;
    }
  }

  // Stopped: keep what the running transfers already wrote, but only against
  // a strong entity tag (the same copy next time) and never a chunk's last
  // byte, so a chunk is only ever marked verified by a complete transfer.
  if (IsStrongEtag(probe.etag)) {
    bool credited = false;
    for (const auto& slot : session.slots) {
      if (!slot || !slot->accepted || slot->writeError != 0 || slot->localError) continue;
      const std::uint64_t credit =
          std::min<std::uint64_t>(slot->received, slot->rangeEnd - slot->rangeStart);
      if (credit == 0) continue;
      record.partialBytes[slot->chunkIndex] += static_cast<std::uint32_t>(credit);
      credited = true;
    }
    if (credited && !SaveResumeRecord(cache, packagePart, record, message)) return LocalError;
  }
  reporter.BeginStage(Downloading);
  reporter.Report(CountDoneBytes(record, size), size, 0);
  return Stopped;
}
