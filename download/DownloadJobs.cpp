// Entry points of the prepare and download jobs.
#include "download/DownloadJobs.h"

#include "download/DownloadMessages.h"

void RunPrepareJob(const std::wstring&, HANDLE, ProgressCallbackFn, ManifestInfoCallbackFn,
                   void*) {
  // The prepare job only informs the window; until the download engine
  // exists there is nothing to look at.
}

DownloadOutcome RunDownloadJob(const std::wstring&, HANDLE, ProgressCallbackFn, void*,
                               ManifestInfoCallbackFn) {
  DownloadOutcome outcome;
  outcome.status = Failed;
  outcome.message = kMsgDownloadUnavailable;
  return outcome;
}
