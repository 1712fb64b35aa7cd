// The move-in: the extracted top-level items renamed from the stage into the
// install directory, the shortcut made, and every move undone on failure.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/WorkerJob.h"
#include "install/StageDirectory.h"
#include "install/ZipInspection.h"

struct MoveRecord {
  std::wstring source;               // in the stage
  std::wstring destination;          // in the install directory
  BY_HANDLE_FILE_INFORMATION sourceInfo = {};  // taken before the move
};

// Plans every move, moves without ever replacing, then makes the desktop
// shortcut to the launcher. On failure moves back every item that is still
// the object it moved; when one is not, the stage is left on disk (owned
// cleared) and named in the message. Fails without a message only on a stop
// request, which is honoured before the first move and never after.
bool MoveIntoPlace(const std::wstring& stagePath, const std::wstring& installDirectory,
                   const ZipInspection& inspection, HANDLE stopEvent, StageDirectory& stage,
                   InstallOutcome& outcome);

#ifdef TALVORIA_TEST_HOOKS
// Test builds only: lets a test act where no other observer can, between the
// plan and the first move, and between the last move and the rollback, as
// another program racing the installer would.
enum class MoveTestPoint { AfterPlan, BeforeRollback };
extern void (*gMoveIntoPlaceTestHook)(MoveTestPoint point, const std::vector<MoveRecord>& plan);
#endif
