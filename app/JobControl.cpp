// Job control of the installer window: one job at a time, started from the
// main button or automatically, polled every 150 ms, released only after its
// thread has ended.
#include "app/JobControl.h"

#include <memory>
#include <new>
#include <utility>

#include "app/AppMessages.h"
#include "app/InstallDirectoryText.h"
#include "app/WindowState.h"
#include "install/InstallDirectoryRules.h"
#include "install/RememberedInstallDirectory.h"
#include "install/StageRecovery.h"

namespace {

WindowChanges SetStatus(InstallerWindow& window, const wchar_t* text) {
  window.statusText = text;
  return kTextColumnChanged;
}

// Ownership passes to the window: from here on only PollJob or the shutdown
// path frees the job, after its thread has ended. Until then a job whose
// start failed is freed where it was made.
void HandJobToWindow(InstallerWindow& window, UniqueJob job) {
  window.job = std::move(job);
  window.infoTaken = false;
}

// A stopped install answers before its staging folder is emptied; the
// window removes the folder once it is gone itself.
void ReleaseWindowJob(InstallerWindow& window) {
  if (window.job->kind == InstallPackage && !window.job->installOutcome.stoppedStage.empty()) {
    try {
      window.stoppedStages.push_back(window.job->installOutcome.stoppedStage);
    } catch (...) {
      // Out of memory: the next start's recovery removes the folder.
    }
  }
  window.job.reset();
}

bool HasJobEnded(const WorkerJob& job) {
  return WaitForSingleObject(job.thread.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

void StartPrepareJob(InstallerWindow& window) {
  try {
    UniqueJob job(new WorkerJob(Prepare, ReadInstallDirectoryText(window), *window.bodies));
    if (!CreateJobThread(job.get())) return;
    HandJobToWindow(window, std::move(job));
  } catch (...) {
    // Without the prepare job the window only lacks the version, the link
    // and the resume offer until the first download reports them.
  }
}

WindowChanges StartJob(InstallerWindow& window) {
  if (window.closing || window.sessionEnded) return kNothingChanged;
  if (window.job != nullptr) {
    if (window.job->kind == Prepare && !window.startPending) {
      window.startPending = true;
      SetEvent(window.job->stopEvent.get());
      return kControlsChanged;
    }
    return kNothingChanged;
  }
  try {
    const std::wstring text = ReadInstallDirectoryText(window);
    if (text.empty()) return SetStatus(window, kMsgChooseInstallDirectory);
    const JobKind kind = NextJobKind(window);
    UniqueJob job(new WorkerJob(kind, std::wstring(), *window.bodies));
    std::wstring message;
    if (!PrepareInstallDirectory(text, job->installDirectory, message)) {
      window.statusText = std::move(message);
      return kTextColumnChanged;
    }
    if (kind == InstallPackage) {
      job->downloadOutcome = window.downloadOutcome;
      job->progress.stage = CheckingZip;
    }
    if (!CreateJobThread(job.get())) return SetStatus(window, kMsgJobStartFailed);
    HandJobToWindow(window, std::move(job));
    RememberInstallDirectory(window.job->installDirectory);
    EnterJobStartedState(window, kind);
    return kControlsChanged | kFooterChanged;
  } catch (...) {
    return SetStatus(window, kMsgJobAllocationFailed);
  }
}

WindowChanges RequestPause(InstallerWindow& window) {
  if (window.job == nullptr || window.job->kind == Prepare || window.uiState != DownloadRunning ||
      window.closing) {
    return kNothingChanged;
  }
  SetEvent(window.job->stopEvent.get());
  window.uiState = Pausing;
  return kControlsChanged;
}

WindowChanges RequestClose(InstallerWindow& window) {
  if (window.job == nullptr) {
    DestroyWindow(window.hwnd);
    return kNothingChanged;
  }
  window.closing = true;
  SetEvent(window.job->stopEvent.get());
  // The player is answered at once: the window goes while the job stops,
  // and the process ends once the job has.
  return kControlsChanged | kWindowHidden;
}

WindowChanges TakeManifestInfo(InstallerWindow& window) {
  if (window.infoTaken || !IsManifestInfoReady(window.job.get())) return kNothingChanged;
  window.infoTaken = true;
  window.packageSize = window.job->packageSize;
  window.versionText = std::move(window.job->versionText);
  window.discordUrl = std::move(window.job->discordUrl);
  window.job->versionText.clear();
  window.job->discordUrl.clear();
  return kDiscordChanged | kFooterChanged;
}

WindowChanges PollJob(InstallerWindow& window) {
  if (window.job == nullptr) return kNothingChanged;
  const bool finished = HasJobEnded(*window.job);
  if (finished && window.closing) {
    ReleaseWindowJob(window);
    DestroyWindow(window.hwnd);
    return kNothingChanged;
  }
  const WindowChanges changes = TakeManifestInfo(window);
  if (window.job->kind == Prepare) {
    return finished ? changes | ApplyPrepareResult(window) : changes;
  }
  window.progressSnapshot =
      MergePolledProgress(window.job->kind, ReadProgress(window.job.get()), window.progressSnapshot);
  if (!finished) return changes | kTextColumnChanged;
  if (window.job->kind == InstallPackage) return changes | ApplyInstallResult(window);
  return changes | ApplyDownloadResult(window);
}

WindowChanges ApplyPrepareResult(InstallerWindow& window) {
  const bool startWasPending = window.startPending;
  ApplyPrepareOutcome(window, *window.job, ReadInstallDirectoryText(window));
  ReleaseWindowJob(window);
  WindowChanges changes = kControlsChanged | kFooterChanged;
  if (startWasPending) changes |= StartJob(window);
  return changes;
}

WindowChanges ApplyDownloadResult(InstallerWindow& window) {
  const DownloadOutcome outcome = std::move(window.job->downloadOutcome);
  ReleaseWindowJob(window);
  const bool installNow = ApplyDownloadOutcome(window, outcome);
  WindowChanges changes = kControlsChanged | kFooterChanged;
  if (installNow) changes |= StartJob(window);
  return changes;
}

WindowChanges ApplyInstallResult(InstallerWindow& window) {
  // Copied: releasing the job still reads the staging folder it names.
  const InstallOutcome outcome = window.job->installOutcome;
  ReleaseWindowJob(window);
  ApplyInstallOutcome(window, outcome);
  return kControlsChanged;
}

void WaitForJobAtEndSession(InstallerWindow& window) {
  // A job that ends in the wait below must not start the next one (the
  // install after a verified download, a pending start) in the moments
  // before the process is ended.
  window.sessionEnded = true;
  if (window.job == nullptr) return;
  SetEvent(window.job->stopEvent.get());
  WaitForSingleObject(window.job->thread.get(), 3000);
}

void WaitForJobAtExit(InstallerWindow& window) {
  if (window.job != nullptr) {
    SetEvent(window.job->stopEvent.get());
    WaitForSingleObject(window.job->thread.get(), INFINITE);
    ReleaseWindowJob(window);
  }
  // Nothing shows any more; only the folders stopped installs left remain.
  for (const std::wstring& stage : window.stoppedStages) RemoveStoppedStage(stage);
  window.stoppedStages.clear();
}
