// The installer's own transfers (HttpsTransfer) with no output file: each
// accepted byte only feeds the hasher.
#include "publish/SourceDownload.h"

#include "core/ChunkPlan.h"
#include "core/ProgressReporter.h"
#include "download/DownloadMessages.h"
#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/UniqueCurl.h"
#include "publish/Explanations.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

// A transfer with a multi handle of its own, declared first so that the
// transfer leaves it before it goes.
struct OwnedTransfer {
  // Declared before transfer so it is destroyed after it; curl_multi_init may give null, which Run
  // checks.
  UniqueCurlMulti multi{curl_multi_init()};
  HttpsTransfer transfer;
};

// Runs the transfer to its end. False when it could not be set up or a
// stop ended it.
bool Run(OwnedTransfer& owned, const std::string& url, HANDLE stop, const curl_blob& trust,
         ProgressReporter* reporter, CURLcode& code) {
  // Short-circuits: a null multi or a failed setup returns false before any transfer runs, leaving
  // code as the caller set it.
  return owned.multi &&
         ConfigureTransfer(owned.multi.get(), owned.transfer, url, trust, false, 0) &&
         RunTransfer(owned.multi.get(), owned.transfer, stop, code, reporter);
}

std::string DigestOf(Sha256Hasher& hasher) {
  std::string digest;
  // A failed digest gives an empty string rather than a partial one.
  return hasher.HexDigest(digest) ? digest : std::string();
}

bool Complete(const HttpsTransfer& transfer, CURLcode code, std::uint64_t length) {
  // The body must match the length exactly: a short or a long body fails even with CURLE_OK.
  return code == CURLE_OK && transfer.accepted && transfer.received == length;
}

void FailTransfer(SourceDownload& result, const HttpsTransfer& transfer, CURLcode code,
                  const wchar_t* mismatch) {
  // A libcurl failure other than a write error gets libcurl's own text; success and a write error
  // get the caller's mismatch text. Either way the explanation comes from the served status and
  // byte count.
  result.message = code != CURLE_OK && code != CURLE_WRITE_ERROR
                       ? FormatTransferError(kMsgSiteDownload, code, transfer.errorBuffer)
                       : std::wstring(mismatch);
  result.error = ExplainServedBytes(transfer.status, transfer.received, code);
}

void DownloadChunks(const ProbeResult& probe, const Manifest& manifest, HANDLE stop,
                    const curl_blob& trust, SourceDownload& result) {
  result.chunks = true;
  CheckProgress progress(kPublishDownloading);
  // Each chunk gets a fresh multi handle and transfer, built and torn down within the iteration.
  for (std::uint32_t c = 0; c < manifest.chunk_sha256.size(); ++c) {
    OwnedTransfer owned;
    HttpsTransfer& transfer = owned.transfer;
    InitTransfer(transfer, RangeChunk);
    const std::uint64_t length = ChunkPlan::ChunkLength(manifest.size, c);
    transfer.chunkIndex = c;
    transfer.rangeStart = ChunkPlan::ChunkStart(c);
    // The range end is inclusive: a 4-byte chunk starting at 8 asks for bytes 8 to 11.
    transfer.rangeEnd = transfer.rangeStart + length - 1;
    transfer.expectedTotal = manifest.size;
    transfer.expectedEtag = probe.etag;
    transfer.expectedChunkSha256 = manifest.chunk_sha256[c];
    transfer.stop = StopPoll(stop);
    CURLcode code = CURLE_OK;
    const bool finished = Run(owned, probe.effectiveUrl, stop, trust, nullptr, code);
    // Checked before success, so a transfer a stop cut short counts as stopped, not failed.
    if (IsStopRequested(stop)) {
      result.stopped = true;
      return;
    }
    if (!finished || !Complete(transfer, code, length)) {
      return FailTransfer(result, transfer, code, kMsgRangesMismatch);
    }
    const std::string digest = DigestOf(transfer.hasher);
    result.bytes += transfer.received;
    // A chunk is counted before its digest is compared, so the last progress figure may include a
    // chunk that then fails.
    progress.Report(result.bytes, manifest.size);
    if (digest != manifest.chunk_sha256[c]) {
      result.message = kMsgRangesMismatch;
      result.error = ExplainChunkMismatch(c, manifest.size, digest, manifest.chunk_sha256[c]);
      return;
    }
  }
  // Reached only when every chunk arrived whole and matched its digest.
  progress.End();
  result.ok = true;
}

void DownloadWholeFile(const ProbeResult& probe, const Manifest& manifest, HANDLE stop,
                       const curl_blob& trust, SourceDownload& result) {
  OwnedTransfer owned;
  HttpsTransfer& transfer = owned.transfer;
  InitTransfer(transfer, WholeFile);
  transfer.expectedTotal = manifest.size;
  // Any digest turns the hasher on; this one is what it must come to.
  transfer.expectedChunkSha256 = manifest.sha256;
  transfer.stop = StopPoll(stop);
  CheckProgress progress(kPublishDownloading);
  // The reporter is built with OnExtracting and `progress` as its context, so this single transfer
  // can show lines while it runs; chunks report only between transfers.
  ProgressReporter reporter(CheckProgress::OnExtracting, &progress);
  CURLcode code = CURLE_OK;
  const bool finished = Run(owned, probe.effectiveUrl, stop, trust, &reporter, code);
  // End runs before the stop check, so a stopped download still shows its last figures when any
  // line was shown.
  progress.End();
  if (IsStopRequested(stop)) {
    result.stopped = true;
    return;
  }
  // Set before the checks, so a failed result still tells how many bytes arrived.
  result.bytes = transfer.received;
  if (!finished || !Complete(transfer, code, manifest.size)) {
    return FailTransfer(result, transfer, code, kMsgWholeMismatch);
  }
  const std::string digest = DigestOf(transfer.hasher);
  // A mismatch of the whole package gets the package-level message and an explanation naming both
  // digests.
  if (digest != manifest.sha256) {
    result.message = kMsgPackageDigestMismatch;
    result.error = ExplainServedSha256(digest, manifest.sha256);
    return;
  }
  result.ok = true;
}

}  // namespace

SourceDownload DownloadSource(const ProbeResult& probe, ProbeVerdict verdict,
                              const Manifest& manifest, HANDLE stop, const curl_blob& trust) {
  SourceDownload result;
  // Chunks are fetched only when the server is range-capable and the manifest lists chunk digests;
  // otherwise one whole-file transfer runs.
  if (verdict == RangeCapable && !manifest.chunk_sha256.empty()) {
    DownloadChunks(probe, manifest, stop, trust, result);
  } else {
    DownloadWholeFile(probe, manifest, stop, trust, result);
  }
  return result;
}
