// The prepare and download jobs: from the manifest to a verified package.
#pragma once

#include <windows.h>

#include <string>

#include <curl/curl.h>

#include "core/ProgressReporter.h"
#include "core/WorkerJob.h"
#include "download/StepResult.h"

// Reports the manifest's information, then either a game already installed
// in the directory (this release, another one, or offline any complete
// install), an interrupted install waiting to be finished, or the progress
// an earlier download left there. Looks only.
PrepareOutcome RunPrepareJob(const std::wstring& installDirectory, HANDLE stopEvent,
                             ProgressCallbackFn progress, ManifestInfoCallbackFn info, void* job);

// The prepare job against another manifest address and trust, as
// RunDownloadJobFrom below.
PrepareOutcome RunPrepareJobFrom(const char* manifestUrl, const curl_blob* trust,
                                 const std::wstring& installDirectory, HANDLE stopEvent,
                                 ProgressCallbackFn progress, ManifestInfoCallbackFn info,
                                 void* job);

// Ends AlreadyInstalled, without asking for the package, when the game
// already stands in the directory (also when the manifest cannot be fetched),
// OtherReleaseInstalled when another release does, and Failed before any
// download when the folder holds an item the move-in would clash with. What
// interrupted installs left must have been settled first (the install
// library's SettleInstallDirectory).
DownloadOutcome RunDownloadJob(const std::wstring& installDirectory, HANDLE stopEvent,
                               ProgressCallbackFn progress, void* job,
                               ManifestInfoCallbackFn info);

// The download job against another manifest address, with the given trust,
// or the one LoadTlsTrust chooses when trust is null. RunDownloadJob is this
// with the built-in address; only the operator tool names another.
DownloadOutcome RunDownloadJobFrom(const char* manifestUrl, const curl_blob* trust,
                                   const std::wstring& installDirectory, HANDLE stopEvent,
                                   ProgressCallbackFn progress, void* job,
                                   ManifestInfoCallbackFn info);

// Ends with a verified package.zip in the cache (packagePath set), a
// resumable stop, or a failure with its message.
StepResult AcquirePackage(const std::wstring& installDirectory, const Manifest& manifest,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& packagePath, std::wstring& message);
