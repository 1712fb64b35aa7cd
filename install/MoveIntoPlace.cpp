// Moving the extracted game into the install directory in one short burst of
// renames, and the rollback that puts back only what is still ours.
#include "install/MoveIntoPlace.h"

#include "core/HeldFileRetry.h"
#include "install/DesktopShortcut.h"
#include "install/InstallMessages.h"
#include "install/PathUtils.h"

#ifdef TALVORIA_TEST_HOOKS
void (*gMoveIntoPlaceTestHook)(MoveTestPoint point, const std::vector<MoveRecord>& plan) = nullptr;
#define MOVE_TEST_POINT(point, plan) \
  if (gMoveIntoPlaceTestHook) gMoveIntoPlaceTestHook(MoveTestPoint::point, plan)
#else
#define MOVE_TEST_POINT(point, plan) ((void)0)
#endif

namespace {

// The launcher must be a real file inside a locked folder when the shortcut
// is made to point at it.
bool MakeShortcut(const std::wstring& launcherPath) {
  try {
    const std::wstring launcherDirectory = ParentPath(launcherPath);
    DirectoryChainLock launcherLock;
    BY_HANDLE_FILE_INFORMATION info = {};
    return launcherLock.Acquire(launcherDirectory) && InspectExistingPath(launcherPath, info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           CreateDesktopShortcut(launcherPath, launcherDirectory);
  } catch (...) {
    return false;
  }
}

// Moves back, newest first, every item that is still the very object moved
// out of the stage; something else now standing at a destination belongs to
// someone else and is left alone. False when anything stayed. A hold on an
// item is waited out even after a stop: what is not moved back strands the
// stage.
bool RollBack(const std::vector<MoveRecord>& plan, std::size_t moved) {
  bool complete = true;
  for (std::size_t i = moved; i-- > 0;) {
    const MoveRecord& record = plan[i];
    BY_HANDLE_FILE_INFORMATION now = {};
    if (!InspectExistingPath(record.destination, now) ||
        IdentityOf(now) != IdentityOf(record.sourceInfo) ||
        !MoveFileRetrying(record.destination.c_str(), record.source.c_str(),
                          MOVEFILE_WRITE_THROUGH, nullptr)) {
      complete = false;
    }
  }
  return complete;
}

}  // namespace

bool MoveIntoPlace(const std::wstring& stagePath, const std::wstring& installDirectory,
                   const ZipInspection& inspection, HANDLE stopEvent, StageDirectory& stage,
                   InstallOutcome& outcome) {
  std::vector<MoveRecord> plan;
  plan.reserve(inspection.topLevelNames.size());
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
    plan.push_back(std::move(record));
  }
  outcome.launcherPath = JoinPath(installDirectory, inspection.launcherRelativePath);
  MOVE_TEST_POINT(AfterPlan, plan);
  if (IsStopRequested(stopEvent)) return false;

  std::size_t moved = 0;
  while (moved < plan.size() && MoveFileRetrying(plan[moved].source.c_str(),
                                                 plan[moved].destination.c_str(),
                                                 MOVEFILE_WRITE_THROUGH, stopEvent)) {
    ++moved;
  }
  if (moved == plan.size() && MakeShortcut(outcome.launcherPath)) return true;

  MOVE_TEST_POINT(BeforeRollback, plan);
  if (!RollBack(plan, moved)) {
    // The stage may hold the only copy of what could not be moved back.
    stage.owned = false;
    outcome.message = kMsgRollbackIncomplete + stagePath;
  } else {
    outcome.message = moved == plan.size() ? kMsgShortcutFailed : kMsgMoveFailed;
  }
  return false;
}
