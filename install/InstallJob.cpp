// The install job: from a verified package in the download cache to the game
// in the install directory with its desktop shortcut, or to nothing changed.
#include "install/InstallJob.h"

#include <memory>
#include <new>

#include "core/HeldFileRetry.h"
#include "core/ProgressReporter.h"
#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "download/DownloadJobs.h"
#include "download/DownloadMessages.h"
#include "download/PackageVerification.h"
#include "folder/CacheFolder.h"
#include "folder/InstallRecord.h"
#include "folder/InstalledGame.h"
#include "folder/MoveJournal.h"
#include "folder/PathUtils.h"
#include "install/Extraction.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "install/MoveIntoPlace.h"
#include "install/StageDirectory.h"
#include "install/StageRecovery.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "net/ManifestUrl.h"

namespace {

// The longest path the install uses is the journal's sibling inside the
// stage; it must stay within the classic 259 characters, or every move-in
// into such a folder would fail after the extraction.
constexpr std::size_t kMaxPathLength = MAX_PATH - 1;

static_assert(kMaxZipEntries <= kMaxRecordedItems,
              "every package the inspection accepts can be journalled and recorded");

// The cache that holds the verified package the download job handed on,
// locked for the whole job: package.zip directly inside the cache folder of
// the manifest's SHA-256, wherever that folder lies (a package verified
// while another folder was chosen installs here too).
bool LockVerifiedPackageCache(const DownloadOutcome& download, CacheFolderLock& cache) {
  if (download.status != Verified) return false;
  const std::wstring directory =
      CacheFolderOfPackage(download.packagePath, download.manifest.sha256);
  return !directory.empty() && LockCacheFolder(directory, download.manifest.sha256, cache);
}

// The game this package installs already stands complete in the directory
// (a move-in an interrupted run began was finished just now, or the package
// was verified while another folder was chosen): only its download cache is
// left to remove, when there is one.
void FinishInstalledGame(const DownloadOutcome& download, const InstalledGame& game,
                         bool leftovers, InstallOutcome& outcome) {
  outcome.succeeded = true;
  outcome.launcherPath = game.launcherPath;
  CacheFolderLock cache;
  const bool cacheGone = LockVerifiedPackageCache(download, cache)
                             ? RemoveCacheFolder(cache)
                             : IsPathAbsent(ParentPath(download.packagePath));
  if (!cacheGone || leftovers) outcome.message = kMsgInstalledWithLeftovers;
}

// Emptying a stage takes a while (a package of many small files, seconds):
// a stop is answered first, and the stage is handed to the caller in the
// outcome instead of being removed when the job ends. Declared after the
// stage, so it acts before the stage would remove its content.
class StageHandedOnStop {
 public:
  StageHandedOnStop(StageDirectory& stage, HANDLE stopEvent, InstallOutcome& outcome)
      : stage_(stage), stopEvent_(stopEvent), outcome_(outcome) {}
  ~StageHandedOnStop() {
    if (!stage_.owned || !IsStopRequested(stopEvent_)) return;
    try {
      outcome_.stoppedStage = stage_.path;
      stage_.owned = false;
    } catch (...) {
      // Out of memory: the stage removes itself, late but surely.
    }
  }
  StageHandedOnStop(const StageHandedOnStop&) = delete;
  StageHandedOnStop& operator=(const StageHandedOnStop&) = delete;

 private:
  StageDirectory& stage_;
  HANDLE stopEvent_;
  InstallOutcome& outcome_;
};

// After the move-in: the record that says what was installed, then the
// journal, then the stage, and only then the download cache, so that a
// failure at any point leaves what the next start needs to settle the
// install without the network or a new download.
void CompleteInstall(const std::wstring& directory, const std::wstring& stagePath,
                     const MoveJournal& journal, CacheFolderLock& cache, bool leftovers,
                     InstallOutcome& outcome) {
  outcome.succeeded = true;
  const bool settled = SaveRecordOfMoveIn(directory, journal) && DeleteMoveJournal(stagePath);
  HeldFileWait wait;
  const bool stageRemoved =
      settled && RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(stagePath); });
  const bool cacheRemoved = settled && RemoveCacheFolder(cache);
  if (!stageRemoved || !cacheRemoved || leftovers) outcome.message = kMsgInstalledWithLeftovers;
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
  const bool recovered =
      RecoverInterruptedInstalls(directory, stopEvent, recovery, outcome.message);
  if (!recovered && !outcome.message.empty()) return;
  const InstalledGame game = InspectInstalledGame(directory, &download.manifest);
  if (game.state == InstalledState::Installed) {
    FinishInstalledGame(download, game, recovery.leftovers || !recovered, outcome);
    return;
  }
  if (!recovered) return;  // stopped
  if (game.state == InstalledState::OtherRelease) {
    outcome.message = kMsgOtherReleaseInFolder;
    return;
  }

  CacheFolderLock cache;
  if (!LockVerifiedPackageCache(download, cache)) {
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
  if (stagePath.size() + 1 + kLongestJournalNameLength > kMaxPathLength) {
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
  const StageHandedOnStop handedOnStop(stage, stopEvent, outcome);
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
  MoveJournal journal;
  if (!MoveIntoPlace(stagePath, directory, inspection, download.manifest, stopEvent, stage,
                     journal, outcome)) {
    return;
  }
  stageLock.Release();
  stage.owned = false;
  package.reset();
  CompleteInstall(directory, stagePath, journal, cache, recovery.leftovers, outcome);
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
  InstallOutcome outcome =
      RunInstallJobAnsweringStopFirst(installDirectory, download, stopEvent, progress, job);
  if (!outcome.stoppedStage.empty()) {
    RemoveStoppedStage(outcome.stoppedStage);
    outcome.stoppedStage.clear();
  }
  return outcome;
}

InstallOutcome RunInstallJobAnsweringStopFirst(const std::wstring& installDirectory,
                                               const DownloadOutcome& download, HANDLE stopEvent,
                                               ProgressCallbackFn progress, void* job) {
  InstallOutcome outcome;
  // The shell link object needs an apartment of the job's own.
  const ComApartment apartment;
  if (!apartment.entered()) {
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
  return outcome;
}

DownloadOutcome RunSettledDownloadJob(const std::wstring& installDirectory, HANDLE stopEvent,
                                      ProgressCallbackFn progress, void* job,
                                      ManifestInfoCallbackFn info) {
  return RunSettledDownloadJobFrom(kBuiltinManifestUrl, nullptr, installDirectory, stopEvent,
                                   progress, job, info);
}

DownloadOutcome RunSettledDownloadJobFrom(const char* manifestUrl, const curl_blob* trust,
                                          const std::wstring& installDirectory,
                                          HANDLE stopEvent, ProgressCallbackFn progress,
                                          void* job, ManifestInfoCallbackFn info) {
  DownloadOutcome outcome;
  try {
    std::wstring message;
    // A stop leaves settling for the download job to report as a pause.
    if (!SettleInstallDirectory(installDirectory, stopEvent, message) && !message.empty()) {
      outcome.message = std::move(message);
      return outcome;
    }
  } catch (const std::bad_alloc&) {
    outcome.message = kMsgDownloadOutOfMemory;
    return outcome;
  } catch (...) {
    outcome.message = kMsgDownloadUnexpected;
    return outcome;
  }
  return RunDownloadJobFrom(manifestUrl, trust, installDirectory, stopEvent, progress, job, info);
}
