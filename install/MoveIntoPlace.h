// The move-in: the extracted top-level items renamed from the stage into the
// install directory, the shortcut made, and every move undone on failure,
// each step recorded first in the stage's journal so that a crash anywhere
// in the burst leaves enough behind to finish or undo it on the next run.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/WorkerJob.h"
#include "install/MoveJournal.h"
#include "install/StageDirectory.h"
#include "install/ZipInspection.h"

struct MoveRecord {
  std::wstring source;               // in the stage
  std::wstring destination;          // in the install directory
  BY_HANDLE_FILE_INFORMATION sourceInfo = {};  // taken before the move
};

// Plans every move, writes the journal, moves without ever replacing, then
// makes the desktop shortcut to the launcher. On failure moves back every
// item that is still the object it moved and removes the journal; when one
// is not, the stage and its journal are left on disk (owned cleared) and the
// stage is named in the message. Fails without a message only on a stop
// request, which is honoured before the first move and never after.
bool MoveIntoPlace(const std::wstring& stagePath, const std::wstring& installDirectory,
                   const ZipInspection& inspection, const std::string& packageSha256,
                   HANDLE stopEvent, StageDirectory& stage, InstallOutcome& outcome);

// Moves every journalled item that still stands in the stage into the install
// directory, then makes the shortcut unless the journal records one (and, when
// reuseShortcut is set, unless the desktop already holds one to the launcher,
// as a run that died just after making it leaves). The journal is saved after
// every step. False at the first step that fails; a stop request is looked at
// only while a move waits out another program's hold on a file.
bool FinishMoveIn(MoveJournal& journal, const std::wstring& installDirectory,
                  bool reuseShortcut, HANDLE stopEvent);

// Moves back, newest first, every item the journal places in the install
// directory that is still the object moved there, saving the journal after
// each. True when each of those went back; strangers (an item the journal
// places there that is now another object, or gone) are left alone and
// reported through strangerSeen.
bool RollBackMoveIn(MoveJournal& journal, const std::wstring& installDirectory,
                    bool& strangerSeen);

// Lets a test act where no other observer can, between the plan and the first
// move, after each move, and between the last move and the rollback, as
// another program racing the installer (or a crash) would. Null outside tests.
enum class MoveTestPoint { AfterPlan, AfterMove, BeforeRollback };
extern void (*gMoveIntoPlaceTestHook)(MoveTestPoint point, const std::vector<MoveRecord>& plan);
