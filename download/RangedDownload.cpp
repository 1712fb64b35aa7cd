// The parallel ranged download: 32 MiB chunks over up to eight transfers on
// one multi handle. A chunk counts only once it arrived whole and, when the
// manifest lists chunk digests, matched its SHA-256.
#include "download/RangedDownload.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "core/FlushBehind.h"
#include "download/DownloadMessages.h"
#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/TransferPredicates.h"
#include "net/UniqueCurl.h"

namespace {

constexpr std::size_t kMaxSlots = 8;
constexpr unsigned kAttemptsPerChunk = 3;
constexpr DWORD kRehashBlockSize = 262144;
constexpr int kPollMilliseconds = 100;

// Everything one call works with. Whichever way the call ends, the slots
// (declared last) release their transfers before the multi handle goes.
struct RangeRun {
  RangeRun(const ProbeResult& probe, const Manifest& manifest, const DownloadCache& cache,
           HANDLE part, ResumeRecord& record, HANDLE stopEvent, const curl_blob& trust,
           ProgressReporter& reporter, std::wstring& message)
      : probe(probe), manifest(manifest), cache(cache), part(part), record(record),
        stopEvent(stopEvent), trust(trust), reporter(reporter), message(message),
        connections(std::clamp<std::size_t>(static_cast<std::size_t>(manifest.connections), 1,
                                            kMaxSlots)) {}

  const ProbeResult& probe;
  const Manifest& manifest;
  const DownloadCache& cache;
  const HANDLE part;
  ResumeRecord& record;
  const HANDLE stopEvent;
  const curl_blob& trust;
  ProgressReporter& reporter;
  std::wstring& message;
  const std::size_t connections;  // slots in use

  std::deque<std::uint32_t> queue;     // chunks to fetch; a retry goes to the front
  std::vector<unsigned> attempts;      // transfers started, per chunk
  std::uint64_t done = 0;              // bytes secured on disk
  std::uint64_t receivedThisCall = 0;  // bytes of finished transfers, for the rate
  // Without it, a pause would wait for the flush of everything the running
  // transfers wrote (up to a chunk each: seconds on a slow disk) before
  // their bytes can be credited; each finished chunk's save likewise.
  FlushBehind flushBehind{part};
  UniqueCurlMulti multi;
  std::array<std::unique_ptr<HttpsTransfer>, kMaxSlots> slots;
};

// What the finished transfers of one turn came to.
struct TurnResult {
  bool finishedAny = false;
  bool sourceFailed = false;  // a chunk used up its attempts; the message says why
};

bool Fail(std::wstring& message, const wchar_t* text) {
  message = text;
  return false;
}

bool SaveRecord(RangeRun& run) {
  return SaveResumeRecord(run.cache, run.part, run.record, run.message);
}

// A fault of the source ends the call as Stopped when a stop was asked for
// meanwhile: the job then pauses rather than fails.
StepResult SourceFailedUnlessStopped(RangeRun& run, const wchar_t* text) {
  run.message = text;
  return IsStopRequested(run.stopEvent) ? Stopped : SourceFailed;
}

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

// The record now names this source. Partial chunks belong to the copy they
// came from; verified chunks were checked against the manifest and stay
// whatever the source.
bool AdoptSource(RangeRun& run) {
  if (!RecordMatchesProbe(run.record, run.probe)) {
    std::fill(run.record.partialBytes.begin(), run.record.partialBytes.end(), 0);
  }
  run.record.sourceUrl = run.probe.mirrorUrl;
  run.record.effectiveUrl = run.probe.effectiveUrl;
  run.record.etag = run.probe.etag;
  return SaveRecord(run);
}

// Queues every chunk not yet verified, in order, and makes the multi handle.
bool OpenSession(RangeRun& run) {
  const std::uint32_t chunkCount = ChunkPlan::ChunkCount(run.manifest.size);
  run.done = CountDoneBytes(run.record, run.manifest.size);
  for (std::uint32_t i = 0; i < chunkCount; ++i) {
    if (run.record.chunkStates[i] == kChunkPending) run.queue.push_back(i);
  }
  run.attempts.assign(chunkCount, 0);
  run.multi.reset(curl_multi_init());
  if (!run.multi) return Fail(run.message, kMsgRangesInitFailed);
  if (curl_multi_setopt(run.multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                        static_cast<long>(run.connections)) != CURLM_OK) {
    return Fail(run.message, kMsgRangesLimitFailed);
  }
  return true;
}

// One attempt at chunk c, from its first byte not yet stored to its last.
bool StartChunkTransfer(RangeRun& run, std::uint32_t c, std::unique_ptr<HttpsTransfer>& slot) {
  auto transfer = std::make_unique<HttpsTransfer>();
  InitTransfer(*transfer, RangeChunk);
  const std::uint64_t chunkStart = ChunkPlan::ChunkStart(c);
  const std::uint32_t stored = run.record.partialBytes[c];
  transfer->chunkIndex = c;
  transfer->outputFile = run.part;
  transfer->rangeStart = chunkStart + stored;
  transfer->rangeEnd = chunkStart + ChunkPlan::ChunkLength(run.manifest.size, c) - 1;
  transfer->expectedTotal = run.manifest.size;
  transfer->expectedEtag = run.probe.etag;
  transfer->stop = StopPoll(run.stopEvent);
  transfer->flushBehind = &run.flushBehind;
  if (!run.manifest.chunk_sha256.empty()) {
    transfer->expectedChunkSha256 = run.manifest.chunk_sha256[c];
    if (stored != 0 && !RehashStoredPrefix(run.part, chunkStart, stored, transfer->hasher)) {
      return Fail(run.message, kMsgRangesRehashFailed);
    }
  }
  ++run.attempts[c];
  slot = std::move(transfer);
  if (!ConfigureTransfer(run.multi.get(), *slot, run.probe.effectiveUrl, run.trust, false, 0)) {
    return Fail(run.message, kMsgRangesSetupFailed);
  }
  return true;
}

// Starts the next queued chunk in every empty slot, until the queue is
// empty or a stop is asked for.
bool FillSlots(RangeRun& run) {
  for (std::size_t s = 0; s < run.connections && !run.queue.empty(); ++s) {
    if (IsStopRequested(run.stopEvent)) break;
    if (run.slots[s]) continue;
    const std::uint32_t c = run.queue.front();
    run.queue.pop_front();
    if (!StartChunkTransfer(run, c, run.slots[s])) return false;
  }
  return true;
}

// Whether the transfer brought its whole range and, with chunk digests, the
// right bytes. On a wrong digest the chunk's stored prefix may be what is
// wrong: it is dropped, so the next attempt fetches the whole chunk.
bool CheckChunk(RangeRun& run, HttpsTransfer& t, CURLcode code, bool& complete) {
  complete = code == CURLE_OK && t.accepted && t.received == t.rangeEnd - t.rangeStart + 1;
  if (!complete || t.expectedChunkSha256.empty()) return true;
  std::string digest;
  if (!t.hasher.HexDigest(digest)) return Fail(run.message, kMsgRangesDigestFailed);
  if (digest == t.expectedChunkSha256) return true;
  complete = false;
  std::uint32_t& stored = run.record.partialBytes[t.chunkIndex];
  if (stored == 0) return true;
  run.done -= stored;
  stored = 0;
  return SaveRecord(run);
}

// A finished transfer's chunk is verified and recorded, queued again at the
// front, or, after its last attempt, gives up the source.
bool TakeFinishedTransfer(RangeRun& run, HttpsTransfer& t, CURLcode code, TurnResult& turn) {
  if (t.writeError != 0) {
    run.message = AppendWindowsError(kMsgPartWriteFailed, t.writeError);
    return false;
  }
  if (t.localError) return Fail(run.message, kMsgRangesLocalError);
  bool complete = false;
  if (!CheckChunk(run, t, code, complete)) return false;
  run.receivedThisCall += t.received;
  const std::uint32_t c = t.chunkIndex;
  if (complete) {
    run.record.chunkStates[c] = kChunkVerified;
    run.record.partialBytes[c] = 0;
    if (!SaveRecord(run)) return false;
    run.done += t.received;
  } else if (run.attempts[c] < kAttemptsPerChunk) {
    run.queue.push_front(c);
  } else {
    turn.sourceFailed = true;
    run.message = code != CURLE_OK && code != CURLE_WRITE_ERROR
                      ? FormatTransferError(kMsgSiteDownload, code, t.errorBuffer)
                      : std::wstring(kMsgRangesMismatch);
  }
  return true;
}

// Takes every transfer that libcurl reports finished and frees its slot.
bool TakeFinishedTransfers(RangeRun& run, TurnResult& turn) {
  int pending = 0;
  while (CURLMsg* info = curl_multi_info_read(run.multi.get(), &pending)) {
    if (info->msg != CURLMSG_DONE) continue;
    // Copied now: the message does not survive the handle's removal.
    CURL* const easy = info->easy_handle;
    const CURLcode code = info->data.result;
    auto slot = std::find_if(run.slots.begin(), run.slots.end(),
                             [easy](const auto& t) { return t && t->easy == easy; });
    if (slot == run.slots.end()) continue;
    turn.finishedAny = true;
    if (!TakeFinishedTransfer(run, **slot, code, turn)) return false;
    slot->reset();
  }
  return true;
}

// Counts the bytes of running transfers in, for the bar and the rate;
// returns how many slots are busy.
std::size_t ReportProgress(RangeRun& run) {
  std::uint64_t inFlight = 0;
  std::size_t busy = 0;
  for (const auto& slot : run.slots) {
    if (!slot) continue;
    inFlight += slot->received;
    ++busy;
  }
  run.reporter.Report(run.done + inFlight, run.manifest.size, run.receivedThisCall + inFlight);
  return busy;
}

// Turns until every chunk is verified (Completed), the source fails, a
// local error, or a stop request (Stopped, with the transfers still running).
StepResult RunTurns(RangeRun& run) {
  for (;;) {
    if (IsStopRequested(run.stopEvent)) return Stopped;
    if (!FillSlots(run)) return LocalError;
    if (IsStopRequested(run.stopEvent)) return Stopped;
    int running = 0;
    if (curl_multi_perform(run.multi.get(), &running) != CURLM_OK) {
      return SourceFailedUnlessStopped(run, kMsgRangesPerformFailed);
    }
    TurnResult turn;
    if (!TakeFinishedTransfers(run, turn)) return LocalError;
    const std::size_t busy = ReportProgress(run);
    if (IsStopRequested(run.stopEvent)) return Stopped;
    if (turn.sourceFailed) return SourceFailed;
    if (run.done == run.manifest.size) return Completed;
    // A slot came free and a chunk waits: refill it at once.
    if (turn.finishedAny && !run.queue.empty()) continue;
    if (busy == 0 ||
        curl_multi_poll(run.multi.get(), nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
      return SourceFailedUnlessStopped(run, kMsgRangesStalled);
    }
  }
}

// Keeps what the running transfers already wrote, but only against a strong
// entity tag (the same copy next time) and never a chunk's last byte, so a
// chunk is only ever marked verified by a complete transfer.
StepResult CreditPartialsOnStop(RangeRun& run) {
  if (IsStrongEtag(run.probe.etag)) {
    bool credited = false;
    for (const auto& slot : run.slots) {
      if (!slot || !slot->accepted || slot->writeError != 0 || slot->localError) continue;
      const std::uint64_t credit =
          std::min<std::uint64_t>(slot->received, slot->rangeEnd - slot->rangeStart);
      if (credit == 0) continue;
      run.record.partialBytes[slot->chunkIndex] += static_cast<std::uint32_t>(credit);
      credited = true;
    }
    if (credited && !SaveRecord(run)) return LocalError;
  }
  run.reporter.BeginStage(Downloading);
  run.reporter.Report(CountDoneBytes(run.record, run.manifest.size), run.manifest.size, 0);
  return Stopped;
}

}  // namespace

StepResult DownloadRanges(const ProbeResult& probe, const Manifest& manifest,
                          const DownloadCache& cache, HANDLE packagePart, ResumeRecord& record,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& message) {
  RangeRun run(probe, manifest, cache, packagePart, record, stopEvent, trust, reporter, message);
  if (!AdoptSource(run) || !OpenSession(run)) return LocalError;
  reporter.BeginStage(Downloading);
  reporter.Report(run.done, manifest.size, 0);
  const StepResult result = RunTurns(run);
  return result == Stopped ? CreditPartialsOnStop(run) : result;
}
