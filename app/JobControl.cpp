// Job control of the installer window: one job at a time, started from the
// main button or automatically, polled every 150 ms, released only after its
// thread has ended.
#include "app/JobControl.h"

#include <memory>
#include <new>
#include <utility>

#include "app/AppMessages.h"
#include "app/WindowControls.h"
#include "app/WindowState.h"
#include "install/InstallDirectoryRules.h"
#include "install/RememberedInstallDirectory.h"
#include "install/StageRecovery.h"

namespace {

void SetStatus(InstallerWindow& window, const wchar_t* text) {
  window.statusText = text;
  RepaintTextColumn(window);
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

void StartJob(InstallerWindow& window) {
  if (window.closing || window.sessionEnded) return;
  if (window.job != nullptr) {
    if (window.job->kind == Prepare && !window.startPending) {
      window.startPending = true;
      SetEvent(window.job->stopEvent.get());
      UpdateControls(window);
    }
    return;
  }
  try {
    const std::wstring text = ReadInstallDirectoryText(window);
    if (text.empty()) {
      SetStatus(window, kMsgChooseInstallDirectory);
      return;
    }
    const JobKind kind = NextJobKind(window);
    UniqueJob job(new WorkerJob(kind, std::wstring(), *window.bodies));
    std::wstring message;
    if (!PrepareInstallDirectory(text, job->installDirectory, message)) {
      window.statusText = std::move(message);
      RepaintTextColumn(window);
      return;
    }
    if (kind == InstallPackage) {
      job->downloadOutcome = window.downloadOutcome;
      job->progress.stage = CheckingZip;
    }
    if (!CreateJobThread(job.get())) {
      SetStatus(window, kMsgJobStartFailed);
      return;
    }
    HandJobToWindow(window, std::move(job));
    RememberInstallDirectory(window.job->installDirectory);
    EnterJobStartedState(window, kind);
    UpdateControls(window);
    RepaintFooter(window);
  } catch (...) {
    SetStatus(window, kMsgJobAllocationFailed);
  }
}

void RequestPause(InstallerWindow& window) {
  if (window.job == nullptr || window.job->kind == Prepare || window.uiState != DownloadRunning ||
      window.closing) {
    return;
  }
  SetEvent(window.job->stopEvent.get());
  window.uiState = Pausing;
  UpdateControls(window);
}

void RequestClose(InstallerWindow& window) {
  if (window.job == nullptr) {
    DestroyWindow(window.hwnd);
    return;
  }
  window.closing = true;
  SetEvent(window.job->stopEvent.get());
  UpdateControls(window);
  // The player is answered at once: the window goes while the job stops,
  // and the process ends once the job has.
  ShowWindow(window.hwnd, SW_HIDE);
}

void TakeManifestInfo(InstallerWindow& window) {
  if (window.infoTaken || !IsManifestInfoReady(window.job.get())) return;
  window.infoTaken = true;
  window.packageSize = window.job->packageSize;
  window.versionText = std::move(window.job->versionText);
  window.discordUrl = std::move(window.job->discordUrl);
  window.job->versionText.clear();
  window.job->discordUrl.clear();
  RepaintDiscordButton(window);
  RepaintFooter(window);
}

void PollJob(InstallerWindow& window) {
  if (window.job == nullptr) return;
  const bool finished = HasJobEnded(*window.job);
  if (finished && window.closing) {
    ReleaseWindowJob(window);
    DestroyWindow(window.hwnd);
    return;
  }
  TakeManifestInfo(window);
  if (window.job->kind == Prepare) {
    if (finished) ApplyPrepareResult(window);
    return;
  }
  window.progressSnapshot =
      MergePolledProgress(window.job->kind, ReadProgress(window.job.get()), window.progressSnapshot);
  if (!finished) {
    RepaintTextColumn(window);
    return;
  }
  if (window.job->kind == InstallPackage) {
    ApplyInstallResult(window);
  } else {
    ApplyDownloadResult(window);
  }
}

void ApplyPrepareResult(InstallerWindow& window) {
  const bool startWasPending = window.startPending;
  ApplyPrepareOutcome(window, *window.job, ReadInstallDirectoryText(window));
  ReleaseWindowJob(window);
  UpdateControls(window);
  RepaintFooter(window);
  if (startWasPending) StartJob(window);
}

void ApplyDownloadResult(InstallerWindow& window) {
  const DownloadOutcome outcome = std::move(window.job->downloadOutcome);
  ReleaseWindowJob(window);
  RepaintFooter(window);
  const bool installNow = ApplyDownloadOutcome(window, outcome);
  UpdateControls(window);
  if (installNow) StartJob(window);
}

void ApplyInstallResult(InstallerWindow& window) {
  // Copied: releasing the job still reads the staging folder it names.
  const InstallOutcome outcome = window.job->installOutcome;
  ReleaseWindowJob(window);
  ApplyInstallOutcome(window, outcome);
  UpdateControls(window);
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
