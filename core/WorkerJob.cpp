// The worker thread around a job body, and the callbacks that carry a job's
// progress and manifest information to the window without window messages.
#include "core/WorkerJob.h"

#include <process.h>

#include <utility>

#include "core/Utf8.h"

WorkerJob::WorkerJob(JobKind jobKind, std::wstring directory, const JobBodies& jobBodies)
    : installDirectory(std::move(directory)), kind(jobKind), bodies(&jobBodies) {
  InitializeCriticalSection(&lock);
}

WorkerJob::~WorkerJob() { DeleteCriticalSection(&lock); }

void ProgressCallback(const ProgressState& state, void* context) {
  auto* job = static_cast<WorkerJob*>(context);
  EnterCriticalSection(&job->lock);
  job->progress = state;
  LeaveCriticalSection(&job->lock);
}

void ManifestInfoCallback(const Manifest& manifest, void* context) {
  auto* job = static_cast<WorkerJob*>(context);
  try {
    // Utf8ToWide measures, converts and compares the two lengths: a text
    // that does not convert cleanly is shown as "not available".
    job->versionText = Utf8ToWide(manifest.version);
    job->discordUrl = Utf8ToWide(manifest.discord);
    job->packageSize = manifest.size;
    InterlockedExchange(&job->infoReady, 1);
  } catch (...) {
    // Out of memory here only costs the window its version line.
  }
}

bool IsStopRequested(HANDLE stopEvent) {
  return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
}

bool StopPoll::Requested() noexcept {
  if (seen_ || stopEvent_ == nullptr) return seen_;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (now.QuadPart < nextLook_) return false;
  return RequestedNow();
}

bool StopPoll::RequestedNow() noexcept {
  if (seen_ || stopEvent_ == nullptr) return seen_;
  static const LONGLONG interval = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart * kStopPollMs / 1000;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  nextLook_ = now.QuadPart + interval;
  seen_ = IsStopRequested(stopEvent_);
  return seen_;
}

bool CreateJobThread(WorkerJob* job) {
  job->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!job->stopEvent) return false;
  const uintptr_t thread = _beginthreadex(nullptr, 0, WorkerThreadMain, job, 0, nullptr);
  job->thread.reset(reinterpret_cast<HANDLE>(thread));
  return static_cast<bool>(job->thread);
}

unsigned __stdcall WorkerThreadMain(void* argument) {
  auto* job = static_cast<WorkerJob*>(argument);
  try {
    switch (job->kind) {
      case Prepare:
        job->prepareOutcome = job->bodies->prepare(job->installDirectory, job->stopEvent.get(),
                                                   ProgressCallback, ManifestInfoCallback, job);
        break;
      case InstallPackage:
        job->installOutcome = job->bodies->install(job->installDirectory, job->downloadOutcome,
                                                   job->stopEvent.get(), ProgressCallback, job);
        break;
      case DownloadPackage:
        job->downloadOutcome = job->bodies->download(job->installDirectory, job->stopEvent.get(),
                                                     ProgressCallback, job, ManifestInfoCallback);
        break;
    }
  } catch (...) {
    // A body that lets an exception out must still leave a result the window
    // can act on: a download job that escaped is a failed one.
    if (job->kind == DownloadPackage) job->downloadOutcome.status = Failed;
  }
  return 0;
}

bool IsManifestInfoReady(WorkerJob* job) {
  return InterlockedCompareExchange(&job->infoReady, 0, 0) != 0;
}

ProgressState ReadProgress(WorkerJob* job) {
  EnterCriticalSection(&job->lock);
  const ProgressState copy = job->progress;
  LeaveCriticalSection(&job->lock);
  return copy;
}
