// The single-connection fallback. Nothing it receives counts until the whole
// file has arrived, so a stop or failure always leaves the record at zero.
#include "download/WholeDownload.h"

#include "download/DownloadMessages.h"
#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/UniqueCurl.h"

// Ties the record to the mirror entry with no effective URL and no entity tag, and resets every
// chunk to pending. The record is saved before the first byte is written, so a stop or crash
// mid-transfer finds a record that claims nothing of package.part.
StepResult DownloadWhole(const ProbeResult& probe, const Manifest& manifest,
                         const DownloadCache& cache, HANDLE packagePart, ResumeRecord& record,
                         HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                         std::wstring& message) {
  const std::uint64_t size = manifest.size;
  record.sourceUrl = probe.mirrorUrl;
  record.effectiveUrl.clear();
  record.etag.clear();
  ResetResumeRecord(record, ChunkPlan::ChunkCount(size));
  if (!SaveResumeRecord(cache, packagePart, record, message)) return LocalError;

  // Declared in this order so the transfer leaves the multi handle first.
  UniqueCurlMulti multi(curl_multi_init());
  HttpsTransfer transfer;
  InitTransfer(transfer, WholeFile);
  transfer.outputFile = packagePart;
  transfer.expectedTotal = size;
  reporter.BeginStage(Downloading);
  reporter.Report(0, size, 0);
  if (!multi ||
      !ConfigureTransfer(multi.get(), transfer, probe.effectiveUrl, trust, false, 0)) {
    message = kMsgWholeSetupFailed;
    return LocalError;
  }

  CURLcode code = CURLE_OK;
  const bool finished = RunTransfer(multi.get(), transfer, stopEvent, code, &reporter);
  // An unfinished run leaves no meaningful curl code, so it is cleared; a run that stopped short
  // without a stop request then falls to the mismatch message below.
  if (!finished) code = CURLE_OK;
  // Local failures are checked before success or stop, so a disk or setup failure ends the job as
  // LocalError instead of being blamed on the source.
  if (transfer.writeError != 0) {
    message = AppendWindowsError(kMsgPartWriteFailed, transfer.writeError);
    return LocalError;
  }
  if (transfer.localError) {
    message = kMsgWholeLocalError;
    return LocalError;
  }
  // All four must hold before any chunk counts; a transfer one byte short of size falls through
  // and the record stays at zero.
  if (finished && code == CURLE_OK && transfer.accepted && transfer.received == size) {
    record.chunkStates.assign(record.chunkStates.size(), kChunkVerified);
    return SaveResumeRecord(cache, packagePart, record, message) ? Completed : LocalError;
  }
  if (IsStopRequested(stopEvent)) {
    // Progress goes back to zero, since nothing received is kept as secured.
    reporter.BeginStage(Downloading);
    reporter.Report(0, size, 0);
    return Stopped;
  }
  // A write-error code with no Windows write error recorded is reported as a mismatch, not as a
  // site failure.
  message = code != CURLE_OK && code != CURLE_WRITE_ERROR
                ? FormatTransferError(kMsgSiteDownload, code, transfer.errorBuffer)
                : std::wstring(kMsgWholeMismatch);
  return SourceFailed;
}
