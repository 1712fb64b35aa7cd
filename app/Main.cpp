// Process entry of the installer.
#include <windows.h>

#include "app/JobBodies.h"
#include "app/ProcessEntry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return RunInstallerProcess(instance, showCommand, kInstallerJobBodies);
}
