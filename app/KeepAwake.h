// Keeps Windows from sleeping while a download or install runs: an hour-long
// transfer left alone would otherwise be suspended by the idle sleep, and the
// player would come back to a stopped download instead of an installed game.
#pragma once

#include <windows.h>

#include <string>

#include "core/WorkerJob.h"

// Asks, for the calling thread, that the system stay awake (the display may
// still turn off) for as long as the object lives; every way out of its scope
// ends the request, an exception's included.
class SystemAwakeRequest {
 public:
  SystemAwakeRequest() noexcept;
  ~SystemAwakeRequest();
  SystemAwakeRequest(const SystemAwakeRequest&) = delete;
  SystemAwakeRequest& operator=(const SystemAwakeRequest&) = delete;

 private:
  bool held_;
};

// How many requests this process holds now. Windows keeps a request per
// thread and reports it to no other thread (Wine keeps one stand-in value for
// the whole process), so this count is where the request can be read back.
int SystemAwakeRequestsHeld();

// A job body that keeps the system awake on its worker thread while it runs.
template <DownloadJobBody body>
DownloadOutcome DownloadKeepingAwake(const std::wstring& installDirectory, HANDLE stopEvent,
                                     ProgressCallbackFn progress, void* job,
                                     ManifestInfoCallbackFn info) {
  const SystemAwakeRequest awake;
  return body(installDirectory, stopEvent, progress, job, info);
}

template <InstallJobBody body>
InstallOutcome InstallKeepingAwake(const std::wstring& installDirectory,
                                   const DownloadOutcome& download, HANDLE stopEvent,
                                   ProgressCallbackFn progress, void* job) {
  const SystemAwakeRequest awake;
  return body(installDirectory, download, stopEvent, progress, job);
}
