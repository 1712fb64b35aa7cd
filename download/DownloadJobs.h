// The prepare and download jobs: from the manifest to a verified package.
#pragma once

#include <windows.h>

#include <string>

#include "core/WorkerJob.h"

void RunPrepareJob(const std::wstring& installDirectory, HANDLE stopEvent,
                   ProgressCallbackFn progress, ManifestInfoCallbackFn info, void* job);

DownloadOutcome RunDownloadJob(const std::wstring& installDirectory, HANDLE stopEvent,
                               ProgressCallbackFn progress, void* job,
                               ManifestInfoCallbackFn info);
