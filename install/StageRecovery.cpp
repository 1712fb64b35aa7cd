// Settling what interrupted runs left inside the install directory, before a
// new install or download looks at it: a crash must never leave a player with
// a folder that refuses every later install, nor with stages eating the disk,
// and settling must never cost a file the player put into the folder.
#include "install/StageRecovery.h"

#include <vector>

#include "core/HeldFileRetry.h"
#include "core/UniqueHandles.h"
#include "core/WorkerJob.h"
#include "folder/CacheFolder.h"
#include "folder/MoveJournal.h"
#include "folder/StageFolders.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "install/MoveIntoPlace.h"

namespace {

// Where each item of the journal stands decides what finishing needs; no
// identity is needed, since nothing is ever moved out of the install
// directory. An item still in the stage must go to a free place; an item
// not in the stage must already stand in place (the move went through even
// if its entry did not), unless a rollback recorded that what stands there
// is not ours. False, with nothing moved, for anything else.
bool PlanFinish(const std::wstring& stagePath, const std::wstring& installDirectory,
                const MoveJournal& journal, std::vector<std::size_t>& toMove) {
  for (std::size_t i = 0; i < journal.items.size(); ++i) {
    const std::wstring inStage = JoinPath(stagePath, journal.items[i]);
    const std::wstring inPlace = JoinPath(installDirectory, journal.items[i]);
    if (!IsPathAbsent(inStage)) {
      BY_HANDLE_FILE_INFORMATION info = {};
      // A link planted in the stage is not extracted content.
      if (!InspectExistingPath(inStage, info) || !IsPathAbsent(inPlace)) return false;
      toMove.push_back(i);
    } else if (IsPathAbsent(inPlace) || journal.states[i] == JournalItemState::Abandoned) {
      return false;
    }
  }
  return true;
}

// The stage's content was extracted, checked and flushed before its journal
// was written, so finishing is always safe, for this package or any other.
bool FinishMoveIn(const std::wstring& stagePath, const std::wstring& installDirectory,
                  MoveJournal& journal) {
  std::vector<std::size_t> toMove;
  if (!PlanFinish(stagePath, installDirectory, journal, toMove)) return false;
  // What earlier runs appended is compacted first, so the journal stays
  // within what it can read back however often a recovery is cut short.
  if (!WriteMoveJournal(stagePath, journal)) return false;
  for (const std::size_t item : toMove) {
    bool moved = false;
    if (!MoveJournalledItem(stagePath, installDirectory, journal, item, moved)) return false;
  }
  return MakeJournalledShortcut(stagePath, installDirectory, journal, true) &&
         SaveRecordOfMoveIn(installDirectory, journal) && DeleteMoveJournal(stagePath);
}

// A stage another program holds cannot be claimed. Without a journal it is
// an extraction another installer is running, or one a viewer keeps open:
// nothing of it is in the install directory, and it can wait. With one, the
// move-in it belongs to must be finished before anything else is decided
// here, so the player is told which folder is held.
bool ClaimStage(const std::wstring& stagePath, DirectoryChainLock& claim, StageRecovery& result,
                std::wstring& message) {
  if (claim.Claim(stagePath)) return true;
  const DWORD error = GetLastError();
  if (HasMoveJournal(stagePath)) {
    message = (error == ERROR_SHARING_VIOLATION ? kMsgStageInUse : kMsgRecoveryUnsettled) +
              stagePath;
  } else if (error != ERROR_SHARING_VIOLATION) {
    result.leftovers = true;
  }
  return false;
}

}  // namespace

bool RemoveStageTree(const std::wstring& stagePath, DirectoryChainLock& claim, HANDLE stopEvent) {
  struct Folder {
    std::wstring path;
    bool emptied;
  };
  // The claim's lock follows the walk, as it does when a failed extraction
  // removes its stage: every folder's chain is held while its entries are
  // deleted, and a folder is removed with only its parent held.
  DirectoryChainLock& lock = claim;
  // One wait for the whole removal: a stage whose files a scanner holds for
  // good still ends within about two seconds.
  HeldFileWait wait(stopEvent);
  // Looked at before every entry: a look at the event itself costs about as
  // much as deleting a small file.
  StopPoll stop(stopEvent);
  std::vector<Folder> pending{{stagePath, false}};
  bool complete = true;
  while (!pending.empty()) {
    if (stop.Requested()) return false;
    if (pending.back().emptied) {
      const std::wstring folder = pending.back().path;
      pending.pop_back();
      if (!lock.Acquire(ParentPath(folder)) ||
          !RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(folder); })) {
        complete = false;
      }
      continue;
    }
    pending.back().emptied = true;
    const std::wstring folder = pending.back().path;
    if (!lock.Acquire(folder)) {
      complete = false;
      continue;
    }
    for (const FolderEntry& entry : ListFolderEntries(folder)) {
      if (stop.Requested()) return false;
      const std::wstring path = JoinPath(folder, entry.name);
      if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        complete = false;  // never followed, never removed: it is not ours to judge
      } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        pending.push_back({path, false});
      } else if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(path); })) {
        complete = false;
      }
    }
  }
  return complete;
}

bool RemoveStoppedStage(const std::wstring& stagePath) {
  DirectoryChainLock claim;
  if (!claim.Claim(stagePath)) return IsPathAbsent(stagePath);
  // A journal would make it a move-in to finish, never a folder to empty.
  if (HasMoveJournal(stagePath)) return false;
  return RemoveStageTree(stagePath, claim, nullptr);
}

bool RecoverInterruptedInstalls(const std::wstring& installDirectory, HANDLE stopEvent,
                                StageRecovery& result, std::wstring& message) {
  for (const std::wstring& stage : ListStageFolders(installDirectory)) {
    if (IsStopRequested(stopEvent)) return false;
    // Held from before the journal is read until the stage is gone: two
    // installers can never both act on one journal.
    DirectoryChainLock claim;
    if (!ClaimStage(stage, claim, result, message)) {
      if (!message.empty()) return false;
      continue;
    }
    MoveJournal journal;
    switch (LoadMoveJournal(stage, journal)) {
      case JournalState::Absent:
        break;
      case JournalState::Damaged:
        message = kMsgRecoveryUnsettled + stage;
        return false;
      case JournalState::Loaded:
        // Before the first move only: the next start finishes it.
        if (IsStopRequested(stopEvent)) return false;
        if (!FinishMoveIn(stage, installDirectory, journal)) {
          message = kMsgRecoveryUnsettled + stage;
          return false;
        }
        break;
    }
    if (!RemoveStageTree(stage, claim, stopEvent)) {
      result.leftovers = true;
      if (IsStopRequested(stopEvent)) return false;
    }
  }
  return true;
}

bool SettleInstallDirectory(const std::wstring& installDirectory, HANDLE stopEvent,
                            std::wstring& message) {
  std::wstring directory;
  std::wstring ignored;
  DirectoryChainLock installLock;
  // A directory that cannot be used is the download job's to refuse, in its
  // own words.
  if (!NormalizeInstallDirectory(installDirectory, directory, ignored) ||
      !installLock.Acquire(directory)) {
    return true;
  }
  // The shell link of a shortcut that a recovery makes needs an apartment
  // on this thread; one the thread already has serves too.
  const ComApartment apartment;
  StageRecovery recovery;
  if (!RecoverInterruptedInstalls(directory, stopEvent, recovery, message)) return false;
  RemoveInstalledPackageCache(directory);
  return true;
}
