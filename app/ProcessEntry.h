// The program's start and end: the libraries the window needs, in order,
// and the error boxes shown when they cannot be had.
#pragma once

#include <windows.h>

#include "core/WorkerJob.h"

int RunInstallerProcess(HINSTANCE instance, int showCommand, const JobBodies& bodies);
