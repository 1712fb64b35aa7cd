// The job bodies the window's jobs run.
#pragma once

#include "core/WorkerJob.h"

extern const JobBodies kInstallerJobBodies;
