// Entry point of the install job.
#include "install/InstallJob.h"

#include "install/InstallMessages.h"

InstallOutcome RunInstallJob(const std::wstring&, const DownloadOutcome&, HANDLE,
                             ProgressCallbackFn, void*) {
  InstallOutcome outcome;
  outcome.message = kMsgInstallUnavailable;
  return outcome;
}
