// Binds the worker thread's dispatch to the real job bodies.
#include "app/JobBodies.h"

#include "app/KeepAwake.h"
#include "download/DownloadJobs.h"
#include "install/InstallJob.h"

// Downloads and installs keep the system awake while they run. The prepare
// job does not: it only reads the manifest as the window opens, and a PC left
// with the window waiting for the player may sleep as usual. A download first
// settles what an interrupted install left in the folder. A stopped install
// answers before its staging folder is emptied; the window removes it.
const JobBodies kInstallerJobBodies = {RunPrepareJob, DownloadKeepingAwake<RunSettledDownloadJob>,
                                       InstallKeepingAwake<RunInstallJobAnsweringStopFirst>};
