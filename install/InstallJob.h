// The install job: from a verified package to an installed game.
#pragma once

#include <windows.h>

#include <string>

#include <curl/curl.h>

#include "core/WorkerJob.h"

// Every path of it ends with the directory as it found it or the game
// installed; a stop removes the staging folder before the job returns.
InstallOutcome RunInstallJob(const std::wstring& installDirectory,
                             const DownloadOutcome& download, HANDLE stopEvent,
                             ProgressCallbackFn progress, void* job);

// The same, except that a stop is answered before the staging folder is
// emptied (which takes seconds for a package of many small files): the
// folder, its files closed and nothing of it in the install directory, is
// named in the outcome's stoppedStage for the caller to remove once the stop
// has been answered (RemoveStoppedStage); the next job's recovery removes it
// otherwise. The window runs this one.
InstallOutcome RunInstallJobAnsweringStopFirst(const std::wstring& installDirectory,
                                               const DownloadOutcome& download, HANDLE stopEvent,
                                               ProgressCallbackFn progress, void* job);

// The download job as the window and the operator tool run it: what
// interrupted installs left in the directory is settled first (a move-in
// cut short is finished, the installed package's leftover cache removed), so
// that the download job sees the game as it stands and a game finished this
// way needs neither the network nor the package. A stage that cannot be
// settled ends the job Failed with its message, before anything is fetched.
DownloadOutcome RunSettledDownloadJob(const std::wstring& installDirectory, HANDLE stopEvent,
                                      ProgressCallbackFn progress, void* job,
                                      ManifestInfoCallbackFn info);

// The same against another manifest address and trust, as RunDownloadJobFrom.
DownloadOutcome RunSettledDownloadJobFrom(const char* manifestUrl, const curl_blob* trust,
                                          const std::wstring& installDirectory,
                                          HANDLE stopEvent, ProgressCallbackFn progress,
                                          void* job, ManifestInfoCallbackFn info);
