// The installer program as players run it, for the end-to-end tests, with one
// addition a test can ask for on the command line: "--hold-in-move-in" makes
// the install stop dead right after its first move into the install
// directory, so that the test can kill the program at exactly that moment.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "app/JobBodies.h"
#include "app/ProcessEntry.h"
#include "install/MoveIntoPlace.h"

namespace {

void HoldAfterTheFirstMove(MoveTestPoint point, const std::vector<MoveRecord>&) {
  if (point == MoveTestPoint::AfterMove) Sleep(INFINITE);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
  if (commandLine != nullptr && std::wcsstr(commandLine, L"--hold-in-move-in") != nullptr) {
    gMoveIntoPlaceTestHook = HoldAfterTheFirstMove;
  }
  return RunInstallerProcess(instance, showCommand, kInstallerJobBodies);
}
