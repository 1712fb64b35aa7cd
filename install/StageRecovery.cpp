// Settling what interrupted runs left inside the install directory, before a
// new install looks at it: a crash must never leave a player with a folder
// that refuses every later install, nor with stages eating the disk.
#include "install/StageRecovery.h"

#include <vector>

#include "core/HeldFileRetry.h"
#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "core/WorkerJob.h"
#include "install/InstallMessages.h"
#include "install/MoveIntoPlace.h"
#include "install/MoveJournal.h"
#include "install/PathUtils.h"

namespace {

// The names of a folder's entries, without "." and "..". A name that cannot
// be listed leaves the folder incomplete, which the caller sees when the
// folder will not go.
std::vector<WIN32_FIND_DATAW> ListEntries(const std::wstring& folder) {
  std::vector<WIN32_FIND_DATAW> entries;
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0));
  if (!find) return entries;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") entries.push_back(entry);
  } while (FindNextFileW(find.get(), &entry));
  return entries;
}

// A stage that a running installer works in is held by its chain lock, which
// does not share delete access: asking for it is refused with a sharing
// violation, and such a stage is not ours to settle.
bool IsHeldByAnotherInstaller(const std::wstring& stagePath) {
  UniqueHandle probe(CreateFileW(
      stagePath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool StandsAt(const std::wstring& path, const FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return InspectExistingPath(path, info) && IdentityOf(info) == identity;
}

// Finds each item where the journal puts it, or one step further: a crash
// between a rename and the journal's next save leaves the item moved but
// recorded where it was (found by its identity where the volume keeps it
// across folders). False when an item is in neither place as itself.
bool LocateItems(MoveJournal& journal, const std::wstring& installDirectory) {
  bool accounted = true;
  for (JournalItem& item : journal.items) {
    const std::wstring inStage = JoinPath(journal.stagePath, item.name);
    const std::wstring inPlace = JoinPath(installDirectory, item.name);
    if (StandsAt(item.inPlace ? inPlace : inStage, item.identity)) continue;
    if (StandsAt(item.inPlace ? inStage : inPlace, item.identity)) {
      item.inPlace = !item.inPlace;
      continue;
    }
    accounted = false;
  }
  return accounted;
}

// Finishing needs nothing but the stage: its content was extracted, checked
// and flushed before the journal was written, and it works even when the
// download cache is gone. It is chosen only for the package being installed,
// with every item accounted for; any other move-in is undone so the new
// install meets an install directory as it was before.
bool SettleMoveIn(MoveJournal& journal, const std::wstring& installDirectory,
                  const std::string& packageSha256, HANDLE stopEvent, StageRecovery& result) {
  const bool accounted = LocateItems(journal, installDirectory);
  const bool samePackage = journal.packageSha256 == packageSha256;
  if (journal.shortcutMade || (accounted && samePackage)) {
    if (FinishMoveIn(journal, installDirectory, true, stopEvent)) {
      if (samePackage) {
        result.finishedThisPackage = true;
        result.launcherPath = JoinPath(installDirectory, journal.launcherRelativePath);
      }
      return true;
    }
    // An install that had ended is never taken apart again.
    if (journal.shortcutMade) return false;
  }
  bool strangerSeen = false;
  return RollBackMoveIn(journal, installDirectory, strangerSeen);
}

}  // namespace

bool RemoveStageTree(const std::wstring& stagePath, HANDLE stopEvent) {
  struct Folder {
    std::wstring path;
    bool emptied;
  };
  // One lock follows the walk, as it does when a failed extraction removes
  // its stage: every folder's chain is held while its entries are deleted,
  // and a folder is removed with only its parent held.
  DirectoryChainLock lock;
  // One wait for the whole removal: a stage whose files a scanner holds for
  // good still ends within about two seconds.
  HeldFileWait wait(stopEvent);
  std::vector<Folder> pending{{stagePath, false}};
  bool complete = true;
  while (!pending.empty()) {
    if (IsStopRequested(stopEvent)) return false;
    if (pending.back().emptied) {
      const std::wstring folder = pending.back().path;
      pending.pop_back();
      if (!lock.Acquire(ParentPath(folder)) ||
          !RetryWhileHeld(wait, [&] { return RemoveDirectoryW(folder.c_str()) != FALSE; })) {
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
    for (const WIN32_FIND_DATAW& entry : ListEntries(folder)) {
      if (IsStopRequested(stopEvent)) return false;
      const std::wstring path = JoinPath(folder, entry.cFileName);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        complete = false;  // never followed, never removed: it is not ours to judge
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        pending.push_back({path, false});
      } else if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(path); })) {
        complete = false;
      }
    }
  }
  return complete;
}

bool RecoverInterruptedInstalls(const std::wstring& installDirectory,
                                const std::string& packageSha256, HANDLE stopEvent,
                                StageRecovery& result, std::wstring& message) {
  for (const WIN32_FIND_DATAW& entry : ListEntries(installDirectory)) {
    if (IsStopRequested(stopEvent)) return false;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY ||
        !IsStageDirectoryName(entry.cFileName)) {
      continue;
    }
    const std::wstring stage = JoinPath(installDirectory, entry.cFileName);
    if (IsHeldByAnotherInstaller(stage)) continue;
    {
      // Held while the journal is read and acted on, as during a move-in.
      DirectoryChainLock stageLock;
      if (!stageLock.Acquire(stage)) {
        result.leftovers = true;
        continue;
      }
      MoveJournal journal;
      const JournalState state = LoadMoveJournal(stage, journal);
      if (state == JournalState::Damaged ||
          (state == JournalState::Loaded &&
           (!SettleMoveIn(journal, installDirectory, packageSha256, stopEvent, result) ||
            !DeleteMoveJournal(stage)))) {
        message = kMsgRecoveryUnsettled + stage;
        return false;
      }
    }
    if (!RemoveStageTree(stage, stopEvent)) {
      if (IsStopRequested(stopEvent)) return false;
      result.leftovers = true;
    }
  }
  return true;
}
