// Moving the extracted game into the install directory in one short burst of
// renames, and the rollback that puts back only what is still ours. Each
// rename is followed by a flushed journal entry, so the journal always knows
// what a crash interrupted.
#include "install/MoveIntoPlace.h"

#include "core/HeldFileRetry.h"
#include "folder/InstallRecord.h"
#include "install/DesktopShortcut.h"
#include "install/InstallMessages.h"

void (*gMoveIntoPlaceTestHook)(MoveTestPoint point, const std::vector<MoveRecord>& plan) = nullptr;

namespace {

void TestPoint(MoveTestPoint point, const std::vector<MoveRecord>& plan) {
  if (gMoveIntoPlaceTestHook) gMoveIntoPlaceTestHook(point, plan);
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

// Moves one item back into the stage, newest first. The destination's
// identity is read again before every try: while a scanner's hold is waited
// out, the player or another program may put its own item of that name
// there, and a stranger is never moved into a stage that is then deleted.
enum class MoveBack { Done, Stranger, Failed };

MoveBack MoveItemBack(const std::wstring& source, const std::wstring& destination,
                      const FileIdentity& placed) {
  bool stranger = false;
  HeldFileWait wait;  // waited out even after a stop: what is not moved back strands the stage
  const bool moved = RetryWhileHeld(wait, [&] {
    BY_HANDLE_FILE_INFORMATION now = {};
    if (!InspectExistingPath(destination, now) || IdentityOf(now) != placed) {
      stranger = true;
      SetLastError(ERROR_FILE_EXISTS);  // final: no further try
      return false;
    }
    if (MoveFileExW(destination.c_str(), source.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    TestPoint(MoveTestPoint::MoveBackRetried, {});
    SetLastError(error);
    return false;
  });
  if (moved) return MoveBack::Done;
  return stranger ? MoveBack::Stranger : MoveBack::Failed;
}

// Moves back every item this run moved that is still the object it moved
// there. True when each went back; a stranger is left where it stands,
// recorded in the journal (so a later run never takes it for ours) and
// reported through strangerSeen.
bool RollBack(const std::wstring& stagePath, const std::wstring& installDirectory,
              MoveJournal& journal, const std::vector<bool>& moved,
              const std::vector<FileIdentity>& placed, bool& strangerSeen) {
  bool complete = true;
  strangerSeen = false;
  for (std::size_t i = journal.items.size(); i-- > 0;) {
    if (!moved[i]) continue;
    const std::wstring& name = journal.items[i];
    switch (MoveItemBack(JoinPath(stagePath, name), JoinPath(installDirectory, name), placed[i])) {
      case MoveBack::Done:
        RecordItemState(stagePath, journal, i, JournalItemState::InStage);
        break;
      case MoveBack::Stranger:
        strangerSeen = true;
        RecordItemState(stagePath, journal, i, JournalItemState::Abandoned);
        break;
      case MoveBack::Failed:
        complete = false;
        break;
    }
  }
  return complete;
}

}  // namespace

bool MoveJournalledItem(const std::wstring& stagePath, const std::wstring& installDirectory,
                        MoveJournal& journal, std::size_t item, bool& moved) {
  const std::wstring& name = journal.items[item];
  // A scanner's hold on a freshly extracted file is waited out; a stop is
  // not looked at: the move-in runs to its end or its rollback.
  moved = MoveFileRetrying(JoinPath(stagePath, name).c_str(),
                           JoinPath(installDirectory, name).c_str(), MOVEFILE_WRITE_THROUGH,
                           nullptr);
  if (!moved) return false;
  // A journal that cannot follow the moves could not guide a recovery.
  const bool recorded = RecordItemState(stagePath, journal, item, JournalItemState::Moved);
  TestPoint(MoveTestPoint::AfterMove, {});
  return recorded;
}

bool MakeJournalledShortcut(const std::wstring& stagePath, const std::wstring& installDirectory,
                            MoveJournal& journal, bool reuseShortcut) {
  if (journal.shortcutMade) return true;
  const std::wstring launcherPath = JoinPath(installDirectory, journal.launcherRelativePath);
  // A run that died while making the shortcut left its temporary file, known
  // by the name it recorded first; the name is ours, nothing else is. One
  // that will not go is only clutter, never a reason to stop the install.
  if (!journal.shortcutTemporaryName.empty()) DeleteDesktopFile(journal.shortcutTemporaryName);
  if (!reuseShortcut || !DesktopHasShortcutTo(launcherPath)) {
    std::wstring name;
    if (!MakeUniqueName(kShortcutTemporaryPrefix, name)) return false;
    name += L".lnk";
    if (!RecordShortcutPending(stagePath, journal, name) || !MakeShortcut(launcherPath, name)) {
      return false;
    }
  }
  // The shortcut exists either way; a journal left saying otherwise only
  // makes a recovery look for it on the desktop, where it will be found.
  if (!RecordShortcutMade(stagePath, journal)) {
    journal.shortcutMade = true;
    journal.shortcutTemporaryName.clear();
  }
  return true;
}

bool SaveRecordOfMoveIn(const std::wstring& installDirectory, const MoveJournal& journal) {
  return SaveInstallRecord(installDirectory, RecordOfMoveIn(journal));
}

bool MoveIntoPlace(const std::wstring& stagePath, const std::wstring& installDirectory,
                   const ZipInspection& inspection, const Manifest& manifest, HANDLE stopEvent,
                   StageDirectory& stage, MoveJournal& journal, InstallOutcome& outcome) {
  std::vector<MoveRecord> plan;
  plan.reserve(inspection.topLevelNames.size());
  journal = MoveJournal();
  journal.stageName = LastComponent(stagePath);
  journal.packageSha256 = manifest.sha256;
  journal.version = manifest.version;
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
    journal.items.push_back(name);
    plan.push_back(std::move(record));
  }
  journal.states.assign(journal.items.size(), JournalItemState::InStage);
  outcome.launcherPath = JoinPath(installDirectory, inspection.launcherRelativePath);
  TestPoint(MoveTestPoint::AfterPlan, plan);
  if (IsStopRequested(stopEvent)) return false;

  // Nothing moves before the journal that lets a later run finish the
  // move-in is on disk.
  std::vector<bool> moved(plan.size(), false);
  std::vector<FileIdentity> placed(plan.size());
  bool going = WriteMoveJournal(stagePath, journal);
  for (std::size_t i = 0; going && i < plan.size(); ++i) {
    bool renamed = false;
    going = MoveJournalledItem(stagePath, installDirectory, journal, i, renamed);
    if (!renamed) break;
    moved[i] = true;
    // The identity the item has where it now stands: on FAT volumes an item
    // moved to another folder gets a new file ID, and only the ID it has now
    // can tell it from a stranger later.
    BY_HANDLE_FILE_INFORMATION info = {};
    placed[i] = InspectExistingPath(plan[i].destination, info) ? IdentityOf(info)
                                                               : IdentityOf(plan[i].sourceInfo);
  }
  if (going && MakeJournalledShortcut(stagePath, installDirectory, journal, false)) return true;

  bool allMoved = true;
  for (const bool item : moved) allMoved = allMoved && item;
  TestPoint(MoveTestPoint::BeforeRollback, plan);
  bool strangerSeen = false;
  const bool rolledBack = RollBack(stagePath, installDirectory, journal, moved, placed, strangerSeen);
  // Once the journal is gone the stage is plain extracted content again, and
  // is removed. A journal that will not go keeps the stage whole instead: a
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
