// The install job: from a verified package to an installed game.
#pragma once

#include <windows.h>

#include <string>

#include "core/WorkerJob.h"

InstallOutcome RunInstallJob(const std::wstring& installDirectory,
                             const DownloadOutcome& download, HANDLE stopEvent,
                             ProgressCallbackFn progress, void* job);
