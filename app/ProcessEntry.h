// The program's start and end: the session's claim (a second start brings
// the running installer forward instead), the libraries the window needs, in
// order, and the error boxes shown when they cannot be had.
#pragma once

#include <windows.h>

#include "core/WorkerJob.h"

// 0 after a normal close and for a second start that ends at once; 1 on a failure.
int RunInstallerProcess(HINSTANCE instance, int showCommand, const JobBodies& bodies);
