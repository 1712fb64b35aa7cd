// The install job: from a verified package in the download cache to the game
// in the install directory with its desktop shortcut, or to nothing changed.
#include "install/InstallJob.h"

#include <objbase.h>

#include <memory>

#include "core/HeldFileRetry.h"
#include "core/ProgressReporter.h"
#include "core/ReservedNames.h"
#include "download/PackageVerification.h"
#include "install/Extraction.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "install/MoveIntoPlace.h"
#include "install/MoveJournal.h"
#include "install/PackageCache.h"
#include "install/PathUtils.h"
#include "install/StageDirectory.h"
#include "install/StageRecovery.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"

namespace {

// A stage path this long leaves no room for a directory below it.
constexpr std::size_t kMaxStagePathLength = 247;

// A move-in that an interrupted run had begun for this very package is now
// complete: the game stands with its shortcut, and only the download cache
// is left to remove, when there is one.
void FinishRecoveredInstall(const DownloadOutcome& download, const StageRecovery& recovery,
                            InstallOutcome& outcome) {
  outcome.succeeded = true;
  outcome.launcherPath = recovery.launcherPath;
  PackageCacheLock cache;
  const bool cacheGone = LockPackageCache(download, cache)
                             ? RemovePackageCache(cache)
                             : IsPathAbsent(ParentPath(download.packagePath));
  if (!cacheGone || recovery.leftovers) outcome.message = kMsgInstalledWithLeftovers;
}

// Every failure leaves its message in the outcome (none on a stop request).
// The locals hold the locks, handles and the stage; they are released in
// reverse order when the function returns or an exception leaves it, and the
// stage removes what it still owns.
void InstallFromPackage(const std::wstring& installDirectory, const DownloadOutcome& download,
                        HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                        InstallOutcome& outcome) {
  std::wstring directory;
  if (!NormalizeInstallDirectory(installDirectory, directory, outcome.message)) return;
  // Held for the whole job: no folder on the way to the game can be moved,
  // deleted or replaced by a link while the installer writes below it.
  DirectoryChainLock installLock;
  if (!installLock.Acquire(directory)) {
    outcome.message = kMsgInstallDirectoryNotLockable;
    return;
  }

  // What an interrupted run left here is settled before anything else looks
  // at the directory: its stages would eat the space the volume check
  // counts, and a half-done move-in would refuse every install to come.
  StageRecovery recovery;
  if (!RecoverInterruptedInstalls(directory, download.manifest.sha256, stopEvent, recovery,
                                  outcome.message)) {
    return;
  }
  if (recovery.finishedThisPackage) {
    FinishRecoveredInstall(download, recovery, outcome);
    return;
  }

  PackageCacheLock cache;
  if (!LockPackageCache(download, cache)) {
    if (!download.packagePath.empty() && IsPathAbsent(download.packagePath)) {
      outcome.mustRedownload = true;
      outcome.message = kMsgVerifiedPackageMissing;
    } else {
      outcome.message = kMsgPackageCacheLocked;
    }
    return;
  }

  // Opened without sharing and verified again, so the bytes extracted are
  // the bytes checked.
  UniqueHandle package = OpenVerifiedPackage(download, stopEvent, progress, context,
                                             outcome.mustRedownload, outcome.message);
  if (!package) return;
  if (IsStopRequested(stopEvent)) return;

  std::wstring stageName;
  if (!MakeUniqueName(kStageDirectoryPrefix, stageName)) {
    outcome.message = kMsgStageNameFailed;
    return;
  }
  const std::wstring stagePath = JoinPath(directory, stageName);
  if (stagePath.size() > kMaxStagePathLength) {
    outcome.message = kMsgInstallPathTooLong;
    return;
  }

  ProgressReporter reporter(progress, context);
  reporter.BeginStage(CheckingZip);
  reporter.Report(0, 0, 0);
  ZipInspection inspection;
  std::unique_ptr<ZipArchive> archive = OpenAndInspectPackage(
      package.get(), download.manifest, directory, stagePath, stopEvent, inspection,
      outcome.message);
  if (!archive || !CheckTargetVolume(directory, inspection, outcome.message)) return;
  if (IsStopRequested(stopEvent)) return;

  StageDirectory stage;
  stage.path = stagePath;
  // Declared after the stage: released before the stage removes its content.
  DirectoryChainLock stageLock;
  if (!CreateDirectoryW(stagePath.c_str(), nullptr)) {
    outcome.message = kMsgStageCreateFailed;
    return;
  }
  stage.owned = true;
  if (!stageLock.Acquire(stagePath)) {
    outcome.message = kMsgStageCreateFailed;
    return;
  }

  if (!ExtractToStage(*archive, inspection, stage, stopEvent, progress, context,
                      outcome.message) ||
      IsStopRequested(stopEvent)) {
    return;
  }
  archive.reset();

  reporter.BeginStage(MovingFiles);
  reporter.Report(inspection.totalSize, inspection.totalSize, 0);
  if (!MoveIntoPlace(stagePath, directory, inspection, download.manifest.sha256, stopEvent,
                     stage, outcome)) {
    return;
  }

  outcome.succeeded = true;
  stageLock.Release();
  stage.owned = false;
  // The journal goes first: a stage without one is only ever removed.
  HeldFileWait wait;
  const bool stageRemoved =
      RetryWhileHeld(wait, [&] { return DeleteMoveJournal(stagePath); }) &&
      RetryWhileHeld(wait, [&] { return RemoveDirectoryW(stagePath.c_str()) != FALSE; });
  package.reset();
  const bool cacheRemoved = RemovePackageCache(cache);
  if (!stageRemoved || !cacheRemoved || recovery.leftovers) {
    outcome.message = kMsgInstalledWithLeftovers;
  }
}

// Setting a message allocates; if even that fails, the outcome's flags still
// tell the window what happened.
void SetMessage(InstallOutcome& outcome, const wchar_t* text) noexcept {
  try {
    outcome.message = text;
  } catch (...) {
    outcome.message.clear();
  }
}

}  // namespace

InstallOutcome RunInstallJob(const std::wstring& installDirectory,
                             const DownloadOutcome& download, HANDLE stopEvent,
                             ProgressCallbackFn progress, void* job) {
  InstallOutcome outcome;
  // The shell link object needs an apartment of the job's own.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    SetMessage(outcome, kMsgComUnavailable);
    return outcome;
  }
  try {
    InstallFromPackage(installDirectory, download, stopEvent, progress, job, outcome);
    if (!outcome.succeeded && outcome.message.empty()) {
      SetMessage(outcome,
                 IsStopRequested(stopEvent) ? kMsgInstallStopped : kMsgInstallIncomplete);
    }
  } catch (...) {
    SetMessage(outcome, outcome.succeeded ? kMsgInstalledCleanupError : kMsgInstallError);
  }
  CoUninitialize();
  return outcome;
}
