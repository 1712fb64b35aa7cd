// Moving the extracted game into the install directory in one short burst of
// renames, and the rollback that puts back only what is still ours. The
// journal in the stage is brought up to date after every rename, so that it
// always names where each item stands and what identity it has there.
#include "install/MoveIntoPlace.h"

#include "core/HeldFileRetry.h"
#include "install/DesktopShortcut.h"
#include "install/InstallMessages.h"
#include "install/PathUtils.h"

void (*gMoveIntoPlaceTestHook)(MoveTestPoint point, const std::vector<MoveRecord>& plan) = nullptr;

namespace {

void TestPoint(MoveTestPoint point, const std::vector<MoveRecord>& plan) {
  if (gMoveIntoPlaceTestHook) gMoveIntoPlaceTestHook(point, plan);
}

// Where the item stands now, with the identity read there: on FAT volumes an
// item moved to another folder gets a new file ID, and only the ID it has
// now can tell it from a stranger later.
void NoteItem(JournalItem& item, bool inPlace, const std::wstring& path) {
  item.inPlace = inPlace;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (InspectExistingPath(path, info)) item.identity = IdentityOf(info);
}

// The launcher must be a real file inside a locked folder when the shortcut
// is made to point at it.
bool MakeShortcut(const std::wstring& launcherPath, const std::wstring& temporaryName) {
  try {
    const std::wstring launcherDirectory = ParentPath(launcherPath);
    DirectoryChainLock launcherLock;
    BY_HANDLE_FILE_INFORMATION info = {};
    return launcherLock.Acquire(launcherDirectory) && InspectExistingPath(launcherPath, info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           CreateDesktopShortcutNamed(launcherPath, launcherDirectory, temporaryName);
  } catch (...) {
    return false;
  }
}

bool MakeJournalledShortcut(MoveJournal& journal, const std::wstring& installDirectory,
                            bool reuseShortcut) {
  if (journal.shortcutMade) return true;
  const std::wstring launcherPath = JoinPath(installDirectory, journal.launcherRelativePath);
  // A run that died while making the shortcut left its temporary file, known
  // by the name it recorded first; the name is ours, nothing else is.
  if (!journal.shortcutTemporaryName.empty()) {
    DeleteDesktopFile(journal.shortcutTemporaryName);
    journal.shortcutTemporaryName.clear();
  }
  if (!reuseShortcut || !DesktopHasShortcutTo(launcherPath)) {
    std::wstring name;
    if (!MakeUniqueName(kShortcutTemporaryPrefix, name)) return false;
    journal.shortcutTemporaryName = name + L".lnk";
    if (!SaveMoveJournal(journal) || !MakeShortcut(launcherPath, journal.shortcutTemporaryName)) {
      return false;
    }
  }
  journal.shortcutMade = true;
  journal.shortcutTemporaryName.clear();
  // The shortcut exists either way; a journal left saying otherwise only
  // makes a recovery look for it on the desktop, where it will be found.
  SaveMoveJournal(journal);
  return true;
}

}  // namespace

bool FinishMoveIn(MoveJournal& journal, const std::wstring& installDirectory,
                  bool reuseShortcut, HANDLE stopEvent) {
  const std::vector<MoveRecord> noPlan;
  for (JournalItem& item : journal.items) {
    if (item.inPlace) continue;
    const std::wstring destination = JoinPath(installDirectory, item.name);
    // A scanner's hold on a freshly extracted file is waited out; a stop
    // during that wait fails the move, and the move-in is undone.
    if (!MoveFileRetrying(JoinPath(journal.stagePath, item.name).c_str(), destination.c_str(),
                          MOVEFILE_WRITE_THROUGH, stopEvent)) {
      return false;
    }
    NoteItem(item, true, destination);
    // A journal that cannot follow the moves could not guide a recovery: the
    // move-in is undone while this run still knows what it moved.
    if (!SaveMoveJournal(journal)) return false;
    TestPoint(MoveTestPoint::AfterMove, noPlan);
  }
  return MakeJournalledShortcut(journal, installDirectory, reuseShortcut);
}

bool RollBackMoveIn(MoveJournal& journal, const std::wstring& installDirectory,
                    bool& strangerSeen) {
  bool complete = true;
  strangerSeen = false;
  for (auto item = journal.items.rbegin(); item != journal.items.rend(); ++item) {
    if (!item->inPlace) continue;
    const std::wstring destination = JoinPath(installDirectory, item->name);
    const std::wstring source = JoinPath(journal.stagePath, item->name);
    // Something else now standing at a destination belongs to someone else.
    BY_HANDLE_FILE_INFORMATION now = {};
    if (!InspectExistingPath(destination, now) || IdentityOf(now) != item->identity) {
      strangerSeen = true;
      continue;
    }
    // Waited out even after a stop: what is not moved back strands the stage.
    if (!MoveFileRetrying(destination.c_str(), source.c_str(), MOVEFILE_WRITE_THROUGH, nullptr)) {
      complete = false;
      continue;
    }
    NoteItem(*item, false, source);
    SaveMoveJournal(journal);
  }
  return complete;
}

bool MoveIntoPlace(const std::wstring& stagePath, const std::wstring& installDirectory,
                   const ZipInspection& inspection, const std::string& packageSha256,
                   HANDLE stopEvent, StageDirectory& stage, InstallOutcome& outcome) {
  std::vector<MoveRecord> plan;
  plan.reserve(inspection.topLevelNames.size());
  MoveJournal journal;
  journal.stagePath = stagePath;
  journal.packageSha256 = packageSha256;
  journal.launcherRelativePath = inspection.launcherRelativePath;
  for (const std::wstring& name : inspection.topLevelNames) {
    MoveRecord record;
    record.source = JoinPath(stagePath, name);
    record.destination = JoinPath(installDirectory, name);
    // Something that appeared in the install directory since the inspection,
    // or a stage item that became a link, stops the install untouched.
    if (!IsPathAbsent(record.destination) || !InspectExistingPath(record.source, record.sourceInfo)) {
      outcome.message = kMsgMovePlanFailed;
      return false;
    }
    JournalItem item;
    item.name = name;
    item.identity = IdentityOf(record.sourceInfo);
    journal.items.push_back(std::move(item));
    plan.push_back(std::move(record));
  }
  outcome.launcherPath = JoinPath(installDirectory, inspection.launcherRelativePath);
  TestPoint(MoveTestPoint::AfterPlan, plan);
  if (IsStopRequested(stopEvent)) return false;

  // Nothing moves before the journal that can undo it is on disk.
  if (SaveMoveJournal(journal) && FinishMoveIn(journal, installDirectory, false, stopEvent)) {
    return true;
  }

  bool allMoved = true;
  for (const JournalItem& item : journal.items) allMoved = allMoved && item.inPlace;
  TestPoint(MoveTestPoint::BeforeRollback, plan);
  bool strangerSeen = false;
  const bool rolledBack = RollBackMoveIn(journal, installDirectory, strangerSeen);
  // Once the journal is gone the stage is plain extracted content again, so
  // an interrupted removal of it is later taken for an interrupted
  // extraction. A journal that will not go keeps the stage whole instead: a
  // later run finishes that move-in.
  if (!rolledBack || strangerSeen || !DeleteMoveJournal(stagePath)) stage.owned = false;
  if (!rolledBack || strangerSeen) {
    // The stage may hold the only copy of what could not be moved back.
    outcome.message = kMsgRollbackIncomplete + stagePath;
  } else {
    outcome.message = allMoved ? kMsgShortcutFailed : kMsgMoveFailed;
  }
  return false;
}
