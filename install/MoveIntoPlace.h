// The move-in: the extracted top-level items renamed from the stage into the
// install directory, the shortcut made, and every move undone on failure;
// each step recorded in the stage's journal first, so that a crash anywhere
// in the burst leaves enough behind for the next run to finish it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/Manifest.h"
#include "core/WorkerJob.h"
#include "folder/MoveJournal.h"
#include "folder/PathUtils.h"
#include "install/StageDirectory.h"
#include "install/ZipInspection.h"

struct MoveRecord {
  std::wstring source;               // in the stage
  std::wstring destination;          // in the install directory
  BY_HANDLE_FILE_INFORMATION sourceInfo = {};  // taken before the move
};

// Plans every move, writes the journal, moves without ever replacing, then
// makes the desktop shortcut to the launcher; the journal (filled in) stays
// in the stage for the caller, who writes the install record from it. On
// failure moves back every item that is still, in each try, the object it
// moved, and removes the journal; when one is not, the stage and its journal
// are left on disk (owned cleared) and the stage is named in the message. A
// stop request is honoured before the first move and never after; it is the
// only failure without a message.
bool MoveIntoPlace(const std::wstring& stagePath, const std::wstring& installDirectory,
                   const ZipInspection& inspection, const Manifest& manifest, HANDLE stopEvent,
                   StageDirectory& stage, MoveJournal& journal, InstallOutcome& outcome);

// Renames one journalled item from the stage into the install directory,
// waiting out another program's brief hold but never a stop request, and
// appends the move to the journal. `moved` tells whether the rename
// happened, also when the journal could not follow it.
bool MoveJournalledItem(const std::wstring& stagePath, const std::wstring& installDirectory,
                        MoveJournal& journal, std::size_t item, bool& moved);

// Makes the shortcut to the journal's launcher unless the journal records
// one, under a temporary desktop name recorded first; a temporary file an
// earlier run left under its recorded name is deleted. With reuseShortcut, a
// shortcut already on the desktop that starts the launcher (a run that died
// just after making it) counts as made.
bool MakeJournalledShortcut(const std::wstring& stagePath, const std::wstring& installDirectory,
                            MoveJournal& journal, bool reuseShortcut);

// Writes the install record of a finished move-in from its journal.
bool SaveRecordOfMoveIn(const std::wstring& installDirectory, const MoveJournal& journal);

// Lets a test act where no other observer can, between the plan and the first
// move, after each move, between the last move and the rollback, and after a
// try to move an item back failed (before the wait for the next), as another
// program racing the installer (or a crash) would. Null outside tests.
enum class MoveTestPoint { AfterPlan, AfterMove, BeforeRollback, MoveBackRetried };
extern void (*gMoveIntoPlaceTestHook)(MoveTestPoint point, const std::vector<MoveRecord>& plan);
