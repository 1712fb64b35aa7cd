// The worker thread machinery with real threads and events: dispatch, the
// exception barrier, the stop event, progress copies and the one-time
// publication of the manifest information.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/WorkerJob.h"

namespace {

// Do-nothing bodies that return a default outcome, so each test replaces only the body it drives.
// The prepare body takes the info callback before the job pointer and the download body takes it
// after, matching the slot each fills in JobBodies.
PrepareOutcome IdlePrepare(const std::wstring&, HANDLE, ProgressCallbackFn, ManifestInfoCallbackFn,
                           void*) {
  return {};
}
DownloadOutcome IdleDownload(const std::wstring&, HANDLE, ProgressCallbackFn, void*,
                             ManifestInfoCallbackFn) {
  return {};
}
InstallOutcome IdleInstall(const std::wstring&, const DownloadOutcome&, HANDLE,
                           ProgressCallbackFn, void*) {
  return {};
}

// Runs the job to its end and returns the thread's exit code.
DWORD RunToEnd(WorkerJob* job) {
  // The thread is waited on for at most ten seconds, so a body that hangs fails this test instead
  // of stalling the suite. The 12345 start value is what comes back if GetExitCodeThread fails.
  EXPECT_TRUE(CreateJobThread(job));
  EXPECT_EQ(WaitForSingleObject(job->thread.get(), 10000), WAIT_OBJECT_0);
  DWORD code = 12345;
  EXPECT_TRUE(GetExitCodeThread(job->thread.get(), &code));
  return code;
}

TEST(WorkerThread, DownloadBodyThatThrowsEndsFailedWithItsMessageKept) {
  static const JobBodies bodies = {
      IdlePrepare,
      [](const std::wstring&, HANDLE, ProgressCallbackFn, void*,
         ManifestInfoCallbackFn) -> DownloadOutcome { throw std::runtime_error("boom"); },
      IdleInstall};
  UniqueJob job(new WorkerJob(DownloadPackage, L"C:\\Game", bodies));
  // Status and message are preset to tell the two fields apart. After the throw, the thread still
  // exits with code 0 and the status becomes Failed, but the message "earlier" is kept.
  job->downloadOutcome.status = Verified;
  job->downloadOutcome.message = L"earlier";
  EXPECT_EQ(RunToEnd(job.get()), 0u);
  EXPECT_EQ(job->downloadOutcome.status, Failed);
  EXPECT_EQ(job->downloadOutcome.message, L"earlier");
}

TEST(WorkerThread, PrepareAndInstallBodiesThatThrowStillEndWithCodeZero) {
  static const JobBodies bodies = {
      [](const std::wstring&, HANDLE, ProgressCallbackFn, ManifestInfoCallbackFn,
         void*) -> PrepareOutcome { throw 42; },
      IdleDownload,
      [](const std::wstring&, const DownloadOutcome&, HANDLE, ProgressCallbackFn,
         void*) -> InstallOutcome { throw std::bad_alloc(); }};
  // The prepare body throws an int and the install body throws std::bad_alloc, neither derived
  // from std::runtime_error. Both kinds still end with exit code 0, and neither leaves
  // installOutcome marked succeeded.
  for (JobKind kind : {Prepare, InstallPackage}) {
    UniqueJob job(new WorkerJob(kind, L"C:\\Game", bodies));
    EXPECT_EQ(RunToEnd(job.get()), 0u) << "kind " << kind;
    EXPECT_FALSE(job->installOutcome.succeeded);
  }
}

TEST(WorkerThread, DispatchesByKindAndMovesResultsIntoTheJob) {
  static const JobBodies bodies = {
      IdlePrepare,
      [](const std::wstring& directory, HANDLE, ProgressCallbackFn, void*,
         ManifestInfoCallbackFn) {
        DownloadOutcome outcome;
        outcome.status = Verified;
        outcome.packagePath = directory + L"\\package.zip";
        return outcome;
      },
      [](const std::wstring& directory, const DownloadOutcome& download, HANDLE,
         ProgressCallbackFn, void*) {
        InstallOutcome outcome;
        outcome.succeeded = download.status == Verified;
        outcome.launcherPath = directory + L"\\" + download.manifest.launcher;
        return outcome;
      }};

  UniqueJob download(new WorkerJob(DownloadPackage, L"D:\\Murelo", bodies));
  RunToEnd(download.get());
  EXPECT_EQ(download->downloadOutcome.status, Verified);
  EXPECT_EQ(download->downloadOutcome.packagePath, L"D:\\Murelo\\package.zip");

  // Each WorkerJob carries its own outcomes, so the install job is given a copy of the download
  // job's result with a launcher set by hand. The body then builds "D:\\Murelo" + "\\" +
  // "bin\\Game.exe".
  UniqueJob install(new WorkerJob(InstallPackage, L"D:\\Murelo", bodies));
  install->downloadOutcome = download->downloadOutcome;
  install->downloadOutcome.manifest.launcher = L"bin\\Game.exe";
  RunToEnd(install.get());
  EXPECT_TRUE(install->installOutcome.succeeded);
  EXPECT_EQ(install->installOutcome.launcherPath, L"D:\\Murelo\\bin\\Game.exe");
}

TEST(WorkerThread, StopEventReachesTheBodyAndStaysSet) {
  // A lambda converted to a plain function pointer cannot capture, so the body reaches this event
  // through a static. The body sets it only after its first stop check, so the test signals the
  // stop event only once that check is behind it.
  static HANDLE running;
  running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(running, nullptr);
  static const JobBodies bodies = {
      IdlePrepare,
      [](const std::wstring&, HANDLE stopEvent, ProgressCallbackFn, void*,
         ManifestInfoCallbackFn) {
        DownloadOutcome outcome;
        const bool stoppedEarly = IsStopRequested(stopEvent);
        SetEvent(running);
        // Bounded so a broken event cannot hang the suite.
        WaitForSingleObject(stopEvent, 10000);
        // Resumable needs both halves: no stop seen at entry, and a stop seen after the wait. A
        // stop that was already set before the body ran, or never set within the ten-second wait,
        // both give Failed.
        outcome.status = !stoppedEarly && IsStopRequested(stopEvent) ? Resumable : Failed;
        return outcome;
      },
      IdleInstall};
  UniqueJob job(new WorkerJob(DownloadPackage, L"C:\\Game", bodies));
  ASSERT_TRUE(CreateJobThread(job.get()));
  ASSERT_EQ(WaitForSingleObject(running, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(IsStopRequested(job->stopEvent.get()));
  ASSERT_TRUE(SetEvent(job->stopEvent.get()));
  ASSERT_EQ(WaitForSingleObject(job->thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(job->downloadOutcome.status, Resumable) << "the body saw the stop, and only then";
  EXPECT_TRUE(IsStopRequested(job->stopEvent.get())) << "nothing reset it";
  CloseHandle(running);
}

TEST(WorkerThread, ProgressIsCopiedWholeUnderTheLock) {
  static const JobBodies bodies = {
      [](const std::wstring&, HANDLE, ProgressCallbackFn progress, ManifestInfoCallbackFn,
         void* job) -> PrepareOutcome {
        ProgressState state;
        state.stage = Downloading;
        // Values above 2^32 show that done and total reach the job's copy as full 64-bit values.
        state.done = 5000000000ULL;
        state.total = 9000000000ULL;
        state.bytesPerSecond = 123;
        progress(state, job);
        return {};
      },
      IdleDownload, IdleInstall};
  UniqueJob job(new WorkerJob(Prepare, L"C:\\Game", bodies));
  // Before the thread exists, ReadProgress yields an all-zero state rather than failing.
  const ProgressState before = ReadProgress(job.get());
  EXPECT_EQ(before.stage, 0);
  EXPECT_EQ(before.done, 0u);
  EXPECT_EQ(before.total, 0u);
  EXPECT_EQ(before.bytesPerSecond, 0u);
  RunToEnd(job.get());
  const ProgressState after = ReadProgress(job.get());
  EXPECT_EQ(after.stage, Downloading);
  EXPECT_EQ(after.done, 5000000000ULL);
  EXPECT_EQ(after.total, 9000000000ULL);
  EXPECT_EQ(after.bytesPerSecond, 123u);
}

// One parameter set: the raw byte strings as a manifest carries them, the package size, and the
// wide texts the job is expected to publish.
struct InfoCase {
  const char* name;
  std::string version;
  std::string discord;
  std::uint64_t size;
  std::wstring expectedVersion;
  std::wstring expectedDiscord;
};

class ManifestInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ManifestInfo, IsPublishedOnceWithConvertedTexts) {
  // The manifest is static so the captureless prepare body can read it. It is reassigned to a
  // fresh Manifest for every parameter set, so no field carries over from the previous case.
  static Manifest manifest;
  manifest = Manifest();
  manifest.version = GetParam().version;
  manifest.discord = GetParam().discord;
  manifest.size = GetParam().size;
  static const JobBodies bodies = {
      [](const std::wstring&, HANDLE, ProgressCallbackFn, ManifestInfoCallbackFn info,
         void* job) -> PrepareOutcome {
        info(manifest, job);
        return {};
      },
      IdleDownload, IdleInstall};
  UniqueJob job(new WorkerJob(Prepare, L"C:\\Game", bodies));
  // The ready flag is false until the info callback has run once. After that, the version text,
  // discord text and size can all be read from the job.
  EXPECT_FALSE(IsManifestInfoReady(job.get()));
  RunToEnd(job.get());
  ASSERT_TRUE(IsManifestInfoReady(job.get()));
  EXPECT_EQ(job->versionText, GetParam().expectedVersion);
  EXPECT_EQ(job->discordUrl, GetParam().expectedDiscord);
  EXPECT_EQ(job->packageSize, GetParam().size);
}

// Valid UTF-8 converts to the expected wide text, and empty strings stay empty. For the third
// case, bytes that are not valid UTF-8 publish empty text for both strings, while the size 7 still
// arrives unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestInfo,
    ::testing::Values(
        InfoCase{"Full", "1.2.3 \xE6\xAD\xA3\xE5\xBC\x8F\xE7\x89\x88", "https://discord.gg/x",
                 42, L"1.2.3 正式版", L"https://discord.gg/x"},
        InfoCase{"EmptyTextsAndNoSize", "", "", 0, L"", L""},
        InfoCase{"InvalidUtf8IsNotAvailable", "\xC3\x28", "https://d.example/\xFF", 7, L"",
                 L""}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

TEST(UniqueJob, ClosesOnlyTheHandlesThatExist) {
  static const JobBodies bodies = {IdlePrepare, IdleDownload, IdleInstall};
  // A temporary owner that is destroyed at the end of the statement, with a job that never created
  // its stop event or thread. Deleting it must close neither handle.
  UniqueJob(new WorkerJob(Prepare, L"C:\\Game", bodies));  // neither event nor thread

  UniqueJob eventOnly(new WorkerJob(Prepare, L"C:\\Game", bodies));
  eventOnly->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(eventOnly->stopEvent);
  const HANDLE event = eventOnly->stopEvent.get();
  // Resetting the owner deletes the job, and the stop event's handle is closed with it.
  eventOnly.reset();
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(event, &flags)) << "the stop event went with its job";

  // An owner holding no job can be reset without anything to delete.
  UniqueJob().reset();
}

}  // namespace
