// The background job record shared by the window's thread and the one worker
// thread, the result records jobs leave, and the callbacks they report through.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/Manifest.h"
#include "core/UniqueHandles.h"

enum JobKind : std::int32_t {
  Prepare = 0,
  DownloadPackage = 1,
  InstallPackage = 2,
};

enum ProgressStage : std::int32_t {
  ReadingManifest = 0,
  Downloading = 1,
  VerifyingZip = 2,
  CheckingZip = 3,
  Extracting = 4,
  MovingFiles = 5,
};

// Always copied whole. All zero means nothing was reported yet.
struct ProgressState {
  ProgressStage stage = ReadingManifest;
  std::uint64_t done = 0;
  std::uint64_t total = 0;           // 0 = not yet reported
  std::uint64_t bytesPerSecond = 0;  // 0 = not yet measured
};

enum DownloadStatus : std::int32_t {
  Failed = 0,
  Resumable = 1,  // stopped on request, progress kept on disk
  Verified = 2,   // package complete and verified
  AlreadyInstalled = 3,  // the game already stands in the directory: nothing was downloaded
  OtherReleaseInstalled = 4,  // another release stands there: nothing was downloaded
};

struct DownloadOutcome {
  DownloadStatus status = Failed;
  Manifest manifest;
  std::wstring packagePath;
  std::wstring launcherPath;  // AlreadyInstalled, OtherReleaseInstalled: the launcher in place
  std::string installedVersion;  // OtherReleaseInstalled: the version the directory holds
  std::wstring message;
};

// What the prepare job found on disk, besides progress it reports as it goes.
struct PrepareOutcome {
  std::wstring installedLauncherPath;  // the game is already installed: its launcher
  bool otherRelease = false;           // ...and it is another release than the manifest's
  std::string installedVersion;        // the version installed (UTF-8, may be empty)
  bool interruptedInstall = false;     // a move-in cut short waits to be finished by a job
};

struct InstallOutcome {
  bool succeeded = false;
  bool mustRedownload = false;
  std::wstring launcherPath;
  std::wstring message;
  // The staging folder a stop left for its caller to remove once the stop
  // has been answered (empty: none); a later job's recovery removes it too.
  std::wstring stoppedStage;
};

using ProgressCallbackFn = void (*)(const ProgressState& state, void* context);
using ManifestInfoCallbackFn = void (*)(const Manifest& manifest, void* context);

// The job bodies live above this library (download and install); whoever
// creates jobs hands their entry points in, which keeps the dependency one way.
using PrepareJobBody = PrepareOutcome (*)(const std::wstring& installDirectory, HANDLE stopEvent,
                                ProgressCallbackFn progress, ManifestInfoCallbackFn info,
                                void* job);
using DownloadJobBody = DownloadOutcome (*)(const std::wstring& installDirectory,
                                            HANDLE stopEvent, ProgressCallbackFn progress,
                                            void* job, ManifestInfoCallbackFn info);
using InstallJobBody = InstallOutcome (*)(const std::wstring& installDirectory,
                                          const DownloadOutcome& download, HANDLE stopEvent,
                                          ProgressCallbackFn progress, void* job);

struct JobBodies {
  PrepareJobBody prepare;
  DownloadJobBody download;
  InstallJobBody install;
};

struct WorkerJob {
  WorkerJob(JobKind jobKind, std::wstring directory, const JobBodies& jobBodies);
  ~WorkerJob();
  WorkerJob(const WorkerJob&) = delete;
  WorkerJob& operator=(const WorkerJob&) = delete;

  UniqueHandle stopEvent;  // manual reset; set by the window, never reset
  UniqueHandle thread;
  CRITICAL_SECTION lock;   // guards progress and nothing else
  std::wstring installDirectory;
  ProgressState progress;
  JobKind kind;
  PrepareOutcome prepareOutcome;
  DownloadOutcome downloadOutcome;  // install job: the verified package it installs
  InstallOutcome installOutcome;
  volatile LONG infoReady = 0;      // set to 1 once, after the three fields below
  std::uint64_t packageSize = 0;
  std::wstring versionText;
  std::wstring discordUrl;
  const JobBodies* bodies;
};

// The one owner of a job record. Free it only after its thread has ended:
// the thread uses the record until then.
using UniqueJob = std::unique_ptr<WorkerJob>;

// Copies the state into the job's progress under its lock.
void ProgressCallback(const ProgressState& state, void* context);

// Publishes the manifest's version, size and Discord link to the window once.
void ManifestInfoCallback(const Manifest& manifest, void* context);

// True once the stop event has been signalled.
bool IsStopRequested(HANDLE stopEvent);

// A stop test for loops that run thousands of times a second. Under Wine
// every look at an event is a round trip to the wineserver (about 40 us on
// an idle machine, far more while other threads keep it busy), and for many
// small files those looks cost more than writing the files. Requested looks
// at the event only once kStopPollMs have passed since its last look, so a
// stop is noticed that much later at most; RequestedNow looks at once, for
// work (a whole buffer of a large file) beside which a look costs nothing.
// Once seen, a stop stays seen. One poll belongs to one thread at a time.
inline constexpr DWORD kStopPollMs = 5;
class StopPoll {
 public:
  explicit StopPoll(HANDLE stopEvent) noexcept : stopEvent_(stopEvent) {}
  bool Requested() noexcept;
  bool RequestedNow() noexcept;

 private:
  HANDLE stopEvent_;
  LONGLONG nextLook_ = 0;  // performance-counter time; 0 looks at once
  bool seen_ = false;
};

// Creates the stop event, then the worker thread. On false no thread runs and
// the job may be freed at once.
bool CreateJobThread(WorkerJob* job);

// The thread's entry point: runs the job's body and always returns 0.
unsigned __stdcall WorkerThreadMain(void* argument);

// The window's side of the manifest information: true once published; the
// three fields may be read only after this returned true.
bool IsManifestInfoReady(WorkerJob* job);

// A copy of the job's latest progress, taken under its lock.
ProgressState ReadProgress(WorkerJob* job);
