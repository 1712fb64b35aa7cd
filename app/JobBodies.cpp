// Binds the worker thread's dispatch to the real job bodies.
#include "app/JobBodies.h"

#include "download/DownloadJobs.h"
#include "install/InstallJob.h"

const JobBodies kInstallerJobBodies = {RunPrepareJob, RunSettledDownloadJob, RunInstallJob};
