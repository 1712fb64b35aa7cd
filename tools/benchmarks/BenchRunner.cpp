// Runs the installer's own download or install job on its worker thread, as
// the window does, and prints the times, the outcome and the memory tools/bench reads.
//
//   bench_runner download INSTALL_DIR [STOP_STAGE STOP_AT_BYTES]
//   bench_runner install INSTALL_DIR MANIFEST_FILE [STOP_STAGE STOP_AT_BYTES]
//   bench_runner verify PACKAGE MANIFEST_FILE
//   bench_runner play INSTALL_DIR
//
// The download job reads the built-in manifest URL of this program (the
// benchmark server). The install job is handed the outcome a finished
// download job leaves: the manifest (read from MANIFEST_FILE by the real
// parser) and package.zip in the cache of INSTALL_DIR. With a stop stage,
// the stop event is set once the job reports that stage with at least
// STOP_AT_BYTES done, and the time until the job's thread ends is printed;
// the install job is the window's, which answers a stop before it empties
// its staging folder, and the removal that follows is timed on its own.
// play is what a player waits for after pressing the button: the download
// job, then at once the install job with the download's outcome, as the
// window's job control chains them.
#include <windows.h>
#include <psapi.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/ProgressReporter.h"
#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "core/WorkerJob.h"
#include "download/DownloadCache.h"
#include "download/DownloadJobs.h"
#include "download/PackageVerification.h"
#include "install/InstallJob.h"
#include "folder/PathUtils.h"
#include "install/StageRecovery.h"
#include "net/ManifestParser.h"

namespace {

constexpr int kStageCount = MovingFiles + 1;

LARGE_INTEGER gFrequency;
LARGE_INTEGER gJobStart;
// Written by the worker thread only; read after it has ended.
double gStageStart[kStageCount];

double Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - gJobStart.QuadPart) /
         static_cast<double>(gFrequency.QuadPart);
}

// Notes when each stage is first reported, then hands the state on to the
// job record like the window's callback.
void RecordProgress(const ProgressState& state, void* job) {
  if (state.stage >= 0 && state.stage < kStageCount && gStageStart[state.stage] < 0) {
    gStageStart[state.stage] = Now();
  }
  ProgressCallback(state, job);
}

DownloadOutcome TimedDownload(const std::wstring& installDirectory, HANDLE stopEvent,
                              ProgressCallbackFn, void* job, ManifestInfoCallbackFn info) {
  return RunDownloadJob(installDirectory, stopEvent, RecordProgress, job, info);
}

InstallOutcome TimedInstall(const std::wstring& installDirectory, const DownloadOutcome& download,
                            HANDLE stopEvent, ProgressCallbackFn, void* job) {
  return RunInstallJobAnsweringStopFirst(installDirectory, download, stopEvent, RecordProgress,
                                         job);
}

const JobBodies kTimedBodies = {RunPrepareJob, TimedDownload, TimedInstall};

bool ReadWholeFile(const std::wstring& path, std::string& data) {
  const UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  char buffer[65536];
  DWORD read = 0;
  data.clear();
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    data.append(buffer, read);
  }
  return true;
}

bool LoadManifest(const std::wstring& path, Manifest& manifest) {
  std::string body;
  std::wstring message;
  if (!ReadWholeFile(path, body) || !ParseManifest(body, manifest, message)) {
    std::fprintf(stderr, "manifest %ls refused: %s\n", path.c_str(), WideToUtf8(message).c_str());
    return false;
  }
  return true;
}

void PrintPeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    std::printf("peak_working_set %llu\n",
                static_cast<unsigned long long>(counters.PeakWorkingSetSize));
  }
}

// Starts the job, sets its stop event when asked, waits for its thread.
bool RunJob(WorkerJob* job, int stopStage, unsigned long long stopAt) {
  for (double& start : gStageStart) start = -1;
  QueryPerformanceCounter(&gJobStart);
  if (!CreateJobThread(job)) {
    std::fprintf(stderr, "cannot start the job thread\n");
    return false;
  }
  if (stopStage >= 0) {
    // Polled every millisecond: the latency printed is from the stop request,
    // not from the poll.
    while (WaitForSingleObject(job->thread.get(), 1) == WAIT_TIMEOUT) {
      const ProgressState state = ReadProgress(job);
      if (state.stage == stopStage && state.done >= stopAt) {
        const double requested = Now();
        SetEvent(job->stopEvent.get());
        WaitForSingleObject(job->thread.get(), INFINITE);
        std::printf("stop stage=%d done=%llu latency_ms=%.1f\n", state.stage,
                    static_cast<unsigned long long>(state.done), (Now() - requested) * 1000.0);
        break;
      }
    }
  } else {
    WaitForSingleObject(job->thread.get(), INFINITE);
  }
  const double seconds = Now();
  for (int stage = 0; stage < kStageCount; ++stage) {
    if (gStageStart[stage] >= 0) std::printf("stage %d %.4f\n", stage, gStageStart[stage]);
  }
  std::printf("seconds %.4f\n", seconds);
  return true;
}

int Download(const std::wstring& installDirectory, int stopStage, unsigned long long stopAt) {
  UniqueJob job(new WorkerJob(DownloadPackage, installDirectory, kTimedBodies));
  const bool ran = RunJob(job.get(), stopStage, stopAt);
  if (ran) {
    std::printf("status %d\n", job->downloadOutcome.status);
    std::printf("message %s\n", WideToUtf8(job->downloadOutcome.message).c_str());
  }
  const bool verified = ran && job->downloadOutcome.status == Verified;
  PrintPeakWorkingSet();
  return verified || (ran && stopStage >= 0) ? 0 : 1;
}

int Install(const std::wstring& installDirectory, const std::wstring& manifestFile, int stopStage,
            unsigned long long stopAt) {
  UniqueJob job(new WorkerJob(InstallPackage, installDirectory, kTimedBodies));
  DownloadOutcome& download = job->downloadOutcome;
  if (!LoadManifest(manifestFile, download.manifest)) return 1;
  download.status = Verified;
  const std::wstring cache =
      JoinPath(installDirectory, kCacheDirectoryPrefix + Utf8ToWide(download.manifest.sha256));
  download.packagePath = JoinPath(cache, kPackageZipName);
  const bool ran = RunJob(job.get(), stopStage, stopAt);
  if (ran) {
    std::printf("succeeded %d\n", job->installOutcome.succeeded ? 1 : 0);
    std::printf("message %s\n", WideToUtf8(job->installOutcome.message).c_str());
  }
  const std::wstring& stoppedStage = job->installOutcome.stoppedStage;
  if (!stoppedStage.empty()) {
    const double start = Now();
    const bool removed = RemoveStoppedStage(stoppedStage);
    std::printf("stage_removal_ms %.1f\n", (Now() - start) * 1000.0);
    if (!removed) std::printf("stage_left %s\n", WideToUtf8(stoppedStage).c_str());
  }
  const bool succeeded = ran && job->installOutcome.succeeded;
  PrintPeakWorkingSet();
  return succeeded || (ran && stopStage >= 0) ? 0 : 1;
}

int Play(const std::wstring& installDirectory) {
  LARGE_INTEGER pressed;
  QueryPerformanceCounter(&pressed);
  UniqueJob download(new WorkerJob(DownloadPackage, installDirectory, kTimedBodies));
  bool ran = RunJob(download.get(), -1, 0);
  DownloadOutcome outcome = std::move(download->downloadOutcome);
  download.reset();
  if (!ran || outcome.status != Verified) {
    std::printf("status %d\n", outcome.status);
    std::printf("message %s\n", WideToUtf8(outcome.message).c_str());
    return 1;
  }
  UniqueJob install(new WorkerJob(InstallPackage, installDirectory, kTimedBodies));
  install->downloadOutcome = std::move(outcome);
  ran = RunJob(install.get(), -1, 0);
  LARGE_INTEGER playable;
  QueryPerformanceCounter(&playable);
  const bool succeeded = ran && install->installOutcome.succeeded;
  if (ran) {
    std::printf("succeeded %d\n", succeeded ? 1 : 0);
    std::printf("message %s\n", WideToUtf8(install->installOutcome.message).c_str());
  }
  std::printf("play_seconds %.4f\n", static_cast<double>(playable.QuadPart - pressed.QuadPart) /
                                         static_cast<double>(gFrequency.QuadPart));
  PrintPeakWorkingSet();
  return succeeded ? 0 : 1;
}

int Verify(const std::wstring& packagePath, const std::wstring& manifestFile) {
  Manifest manifest;
  if (!LoadManifest(manifestFile, manifest)) return 1;
  UniqueHandle package;
  if (!OpenPlainFile(package, packagePath, GENERIC_READ, OPEN_EXISTING)) {
    std::fprintf(stderr, "cannot open %ls\n", packagePath.c_str());
    return 1;
  }
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ProgressReporter reporter(nullptr, nullptr);
  std::wstring message;
  QueryPerformanceCounter(&gJobStart);
  const StepResult result = VerifyPackageFile(package.get(), manifest, stop.get(), reporter, message);
  std::printf("seconds %.4f\n", Now());
  std::printf("result %d\n", result);
  std::printf("message %s\n", WideToUtf8(message).c_str());
  return result == Completed ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  QueryPerformanceFrequency(&gFrequency);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_runner download|install|verify|play ...\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  int status = 2;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (mode == L"download" && (argc == 3 || argc == 5)) {
    status = Download(argv[2], argc == 5 ? _wtoi(argv[3]) : -1,
                      argc == 5 ? std::wcstoull(argv[4], nullptr, 10) : 0);
  } else if (mode == L"install" && (argc == 4 || argc == 6)) {
    status = Install(argv[2], argv[3], argc == 6 ? _wtoi(argv[4]) : -1,
                     argc == 6 ? std::wcstoull(argv[5], nullptr, 10) : 0);
  } else if (mode == L"verify" && argc == 4) {
    status = Verify(argv[2], argv[3]);
  } else if (mode == L"play" && argc == 3) {
    status = Play(argv[2]);
  } else {
    std::fprintf(stderr, "usage: bench_runner download|install|verify|play ...\n");
  }
  std::fflush(stdout);
  curl_global_cleanup();
  return status;
}
