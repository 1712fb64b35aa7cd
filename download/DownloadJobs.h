// The prepare and download jobs: from the manifest to a verified package.
#pragma once

#include <windows.h>

#include <string>

#include <curl/curl.h>

#include "core/ProgressReporter.h"
#include "core/WorkerJob.h"
#include "download/StepResult.h"

void RunPrepareJob(const std::wstring& installDirectory, HANDLE stopEvent,
                   ProgressCallbackFn progress, ManifestInfoCallbackFn info, void* job);

DownloadOutcome RunDownloadJob(const std::wstring& installDirectory, HANDLE stopEvent,
                               ProgressCallbackFn progress, void* job,
                               ManifestInfoCallbackFn info);

// Ends with a verified package.zip in the cache (packagePath set), a
// resumable stop, or a failure with its message.
StepResult AcquirePackage(const std::wstring& installDirectory, const Manifest& manifest,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& packagePath, std::wstring& message);
