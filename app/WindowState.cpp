// The window's state machine: button captions, enabled controls, stage label,
// status line, and the state changes of edits and of ended jobs.
#include "app/WindowState.h"

#include "app/AppMessages.h"
#include "core/Utf8.h"
#include "download/DownloadMessages.h"

// Any job other than Prepare counts as busy; a Prepare job counts only while a start waits on it.
bool IsBusy(const InstallerWindow& window) {
  if (window.job == nullptr) return false;
  return window.job->kind != Prepare || window.startPending;
}

// Version information is still expected only while nothing has been taken yet and either a Prepare
// job runs or a download is reading its manifest.
bool IsInfoLoading(const InstallerWindow& window) {
  if (window.job == nullptr || window.infoTaken) return false;
  if (window.job->kind == Prepare) return true;
  return window.job->kind == DownloadPackage &&
         window.progressSnapshot.stage == ReadingManifest;
}

namespace {

const wchar_t* CaptionOfState(UiState state) {
  switch (state) {
    case Idle: break;
    case DownloadRunning: return kCaptionPauseDownload;
    case Pausing: return kCaptionPausing;
    case Paused: return kCaptionResumeDownload;
    case DownloadFailed: return kCaptionRetryDownload;
    case Installing: return kCaptionInstalling;
    case InstallReady: return kCaptionReinstall;
    case Installed: return kCaptionLaunchGame;
  }
  return kCaptionStartInstall;
}

bool StateEnablesMainButton(UiState state) {
  return state != Pausing && state != Installing;
}

}  // namespace

// A pending start overrides the state's caption and disables the main button, as closing does too.
// While busy the edit box becomes read-only and browse is disabled; the close button stays enabled
// until closing.
ControlStates DecideControls(const InstallerWindow& window) {
  ControlStates states{};
  states.mainCaption =
      window.startPending ? kCaptionPreparingDownload : CaptionOfState(window.uiState);
  states.mainEnabled =
      !window.startPending && !window.closing && StateEnablesMainButton(window.uiState);
  const bool busy = IsBusy(window);
  states.editReadOnly = busy;
  states.browseEnabled = !busy;
  states.closeEnabled = !window.closing;
  return states;
}

// Closing outranks every state. For paused and failed states the stage only picks the variant; a
// running download or install takes its label from the stage itself, and a stage not listed reads
// as downloading.
const wchar_t* StageLabel(const InstallerWindow& window) {
  const ProgressStage stage = window.progressSnapshot.stage;
  if (window.closing) return kStageClosing;
  switch (window.uiState) {
    case Idle: return kStageWaiting;
    case Pausing: return kStagePausing;
    case Paused: return stage == VerifyingZip ? kStageVerifyPaused : kStageDownloadPaused;
    case DownloadFailed:
      if (stage == ReadingManifest) return kStageManifestFailed;
      if (stage == VerifyingZip) return kStageVerifyFailed;
      return kStageDownloadFailed;
    case InstallReady: return kStageInstallFailed;
    case Installed: return kStageInstalled;
    case DownloadRunning:
    case Installing: break;  // the running job's stage says it
  }
  switch (stage) {
    case ReadingManifest: return kStageReadingManifest;
    case Downloading: return kStageDownloading;
    case VerifyingZip: return kStageVerifyingZip;
    case CheckingZip: return kStageCheckingZip;
    case Extracting: return kStageExtracting;
    case MovingFiles: return kStageMovingFiles;
  }
  return kStageDownloading;
}

// The returned pointer points into statusText except for the two fixed messages, so it is valid
// only until statusText next changes.
const wchar_t* StatusLine(const InstallerWindow& window) {
  if (window.closing) return kMsgStoppingJob;
  if (window.uiState == Installed && window.statusText.empty()) return kMsgShortcutCreated;
  return window.statusText.c_str();
}

std::wstring VersionLine(const InstallerWindow& window) {
  std::wstring version = kTextVersionPrefix;
  if (!window.versionText.empty()) return version + window.versionText;
  return version + (IsInfoLoading(window) ? kTextVersionLoading : kTextVersionUnavailable);
}

bool HasNonAsciiCharacter(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

// An edit voids any launcher found, but a verified zip survives: the state becomes InstallReady so
// it can be installed into the new directory. The non-ASCII warning replaces whichever status was
// set, and progress starts from nothing.
void ApplyEditChange(InstallerWindow& window, const std::wstring& editText) {
  window.launcherPath.clear();
  if (window.downloadOutcome.status == Verified) {
    window.uiState = InstallReady;
    window.statusText = kMsgVerifiedForNewDirectory;
  } else {
    window.uiState = Idle;
    window.statusText.clear();
  }
  if (HasNonAsciiCharacter(editText)) window.statusText = kMsgNonAsciiPath;
  window.progressSnapshot = ProgressState{};
}

JobKind NextJobKind(const InstallerWindow& window) {
  return window.downloadOutcome.status == Verified ? InstallPackage : DownloadPackage;
}

// Resuming a download paused in the manifest or download stage keeps its counts, so the bar does
// not drop: paused at 40 of 100, it shows ReadingManifest with 40 of 100. Other starts show zero,
// and an install starts from CheckingZip.
void EnterJobStartedState(InstallerWindow& window, JobKind kind) {
  const ProgressState old = window.progressSnapshot;
  const bool keepResume = kind == DownloadPackage && window.uiState == Paused &&
                          (old.stage == ReadingManifest || old.stage == Downloading);
  window.uiState = kind == InstallPackage ? Installing : DownloadRunning;
  window.statusText.clear();
  ProgressState shown;
  shown.stage = kind == InstallPackage ? CheckingZip : ReadingManifest;
  if (keepResume) {
    shown.done = old.done;
    shown.total = old.total;
  }
  window.progressSnapshot = shown;
}

// While the manifest is read the worker may report a total of 0; the counts already shown are then
// kept, so a carried-over 40 of 100 stays in place until a poll reports a total or another stage.
ProgressState MergePolledProgress(JobKind jobKind, const ProgressState& polled,
                                  const ProgressState& shown) {
  ProgressState merged = polled;
  if (jobKind == DownloadPackage && polled.stage == ReadingManifest && polled.total == 0 &&
      shown.stage == ReadingManifest && shown.total != 0) {
    merged.done = shown.done;
    merged.total = shown.total;
  }
  return merged;
}

void ApplyPrepareOutcome(InstallerWindow& window, const WorkerJob& job,
                         const std::wstring& editText) {
  // A held download is offered only for the very directory it was found in:
  // an edit while the prepare job ran means the user chose elsewhere.
  if (window.uiState == Idle && job.installDirectory == editText) {
    const PrepareOutcome& found = job.prepareOutcome;
    // Found items are taken in order: an installed game, then an interrupted install, then a
    // partial download.
    if (!found.installedLauncherPath.empty()) {
      EnterInstalledState(window, found.installedLauncherPath,
                          found.otherRelease
                              ? OtherReleaseStatus(found.installedVersion, window.versionText)
                              : std::wstring(kMsgGameAlreadyInstalled));
    } else if (found.interruptedInstall) {
      window.statusText = kMsgInterruptedInstallFound;
    } else if (job.progress.done != 0) {
      window.uiState = Paused;
      window.progressSnapshot = job.progress;
      window.statusText = kMsgResumeRecordFound;
    }
  }
  window.startPending = false;
}

// True only for a verified zip. The outcome is stored before the state changes; Failed, and any
// status not listed, leads to DownloadFailed, with a default message when none came.
bool ApplyDownloadOutcome(InstallerWindow& window, const DownloadOutcome& outcome) {
  window.downloadOutcome = outcome;
  switch (outcome.status) {
    case AlreadyInstalled:
      EnterInstalledState(window, outcome.launcherPath, kMsgGameAlreadyInstalled);
      return false;
    case OtherReleaseInstalled:
      EnterInstalledState(window, outcome.launcherPath,
                          OtherReleaseStatus(outcome.installedVersion,
                                             Utf8ToWide(outcome.manifest.version)));
      return false;
    case Resumable:
      window.uiState = Paused;
      window.statusText = outcome.message;
      return false;
    case Verified:
      window.uiState = InstallReady;
      window.statusText = kMsgZipVerified;
      return true;
    case Failed: break;
  }
  window.uiState = DownloadFailed;
  window.statusText = outcome.message.empty() ? kMsgDownloadFailed : outcome.message;
  return false;
}

// With no installed version the generic message stands alone; otherwise the installed version, the
// latest one when known, and the offer are joined.
std::wstring OtherReleaseStatus(const std::string& installedVersion,
                                const std::wstring& latestVersion) {
  const std::wstring installed = Utf8ToWide(installedVersion);
  if (installed.empty()) return kMsgOtherReleaseInstalled;
  std::wstring text = kMsgOtherReleaseVersionPrefix + installed;
  if (!latestVersion.empty()) {
    text += kMsgOtherReleaseLatestPrefix + latestVersion + kMsgOtherReleaseLatestSuffix;
  }
  return text + kMsgOtherReleaseOffer;
}

// Clearing the download outcome means a later edit returns to Idle rather than InstallReady, and
// NextJobKind then picks a download.
void EnterInstalledState(InstallerWindow& window, const std::wstring& launcherPath,
                         const std::wstring& statusText) {
  window.launcherPath = launcherPath;
  window.downloadOutcome = DownloadOutcome{};
  window.uiState = Installed;
  window.statusText = statusText;
}

// A failure that needs a new download clears the outcome, so NextJobKind picks a download; any
// other failure leaves it as it was and returns to InstallReady. The outcome's message then
// replaces the status; an empty one on success lets StatusLine show the shortcut message.
void ApplyInstallOutcome(InstallerWindow& window, const InstallOutcome& outcome) {
  if (outcome.succeeded) {
    EnterInstalledState(window, outcome.launcherPath, L"");
  } else if (outcome.mustRedownload) {
    window.downloadOutcome = DownloadOutcome{};
    window.uiState = DownloadFailed;
  } else {
    window.uiState = InstallReady;
  }
  window.statusText = outcome.message;
  if (window.statusText.empty() && !outcome.succeeded) {
    window.statusText = kMsgInstallFailedZipKept;
  }
}
