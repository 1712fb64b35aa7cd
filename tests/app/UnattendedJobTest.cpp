// What a player who leaves a long download running expects, on the real
// window and its real worker threads: the system kept awake while a download
// or install runs and released however the job ends, the taskbar button's
// progress following the window's states, and the button flashing when the
// work ends while the window is away.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "app/KeepAwake.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/app/WindowTestSupport.h"

namespace {

TaskbarProgress Bar(TBPFLAG state, ULONGLONG completed = 0, ULONGLONG total = 0) {
  return TaskbarProgress{state, completed, total};
}

class UnattendedJobTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetScript();
    RememberInstallDirectory(directory_);
  }

  void Open(const JobBodies& bodies) {
    driver_ = std::make_unique<WindowDriver>(bodies);
    ASSERT_TRUE(driver_->Open());
    if (!g_script.prepareWaits) {
      ASSERT_TRUE(driver_->WaitForNoJob());
    }
  }

  void TearDown() override { driver_.reset(); }

  InstallerWindow& record() { return driver_->record(); }
  WindowDriver& window() { return *driver_; }
  const TaskbarButton& button() { return driver_->record().taskbarButton; }

  // The player brings the installer forward, from its button or from the
  // other window.
  void BringForward() {
    ShowWindow(window().hwnd(), SW_RESTORE);
    SetForegroundWindow(window().hwnd());
    ASSERT_EQ(GetForegroundWindow(), window().hwnd());
  }

  bool ReachesStage(ProgressStage stage) {
    return window().PumpUntil([&] { return record().progressSnapshot.stage == stage; });
  }

  ScratchDirectory scratch_{WindowTestFolder(TestName()), ScratchDirectory::Exact};
  const std::wstring directory_ = scratch_.path();
  std::unique_ptr<WindowDriver> driver_;
};

// Windows keeps the request per thread and reports it to no other thread,
// and Wine keeps one stand-in value for the whole process: the request is
// read back from the one object that holds it (SystemAwakeRequestsHeld).
TEST_F(UnattendedJobTest, TheSystemIsKeptAwakeOnlyWhileADownloadOrInstallRuns) {
  g_script.prepareWaits = true;
  Open(kScriptedBodiesKeepingAwake);
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0) << "the prepare job keeps nothing awake";
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0) << "nor does a window waiting for the player";
  driver_.reset();

  enum class End { Pause, Fail, Throw, Close, InstallFinishes, InstallThrows };
  const struct {
    const char* what;
    End end;
    UiState after;
  } cases[] = {
      {"a pause", End::Pause, Paused},
      {"a failed download", End::Fail, DownloadFailed},
      {"a download body that throws", End::Throw, DownloadFailed},
      {"closing the window", End::Close, DownloadRunning},
      {"an install that finishes", End::InstallFinishes, Installed},
      {"an install body that throws", End::InstallThrows, InstallReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScript();
    const bool install = c.end == End::InstallFinishes || c.end == End::InstallThrows;
    g_script.downloadWaits = !install;
    g_script.downloadResult.status = install ? Verified : Failed;
    g_script.downloadThrows = c.end == End::Throw;
    g_script.installWaits = true;
    g_script.installResult.succeeded = c.end == End::InstallFinishes;
    g_script.installThrows = c.end == End::InstallThrows;
    Open(kScriptedBodiesKeepingAwake);
    window().Press(kIdMainButton);
    // An install follows its verified download: one request at a time shows
    // that the download's ended with its job.
    ASSERT_TRUE(ReachesStage(install ? Extracting : Downloading));
    EXPECT_EQ(SystemAwakeRequestsHeld(), 1) << "held while the job runs";
    if (c.end == End::Pause) {
      window().Press(kIdMainButton);
    } else if (c.end == End::Close) {
      PostMessageW(window().hwnd(), WM_CLOSE, 0, 0);
    } else {
      ReleaseOneJob();
    }
    if (c.end == End::Close) {
      ASSERT_TRUE(window().PumpUntil([&] { return !window().IsOpen(); }));
    } else {
      ASSERT_TRUE(window().WaitForNoJob());
      EXPECT_EQ(record().uiState, c.after);
    }
    EXPECT_EQ(SystemAwakeRequestsHeld(), 0) << "released when the job ended";
    driver_.reset();
  }
}

// Wine's taskbar list takes every call and shows nothing that could be read
// back: what the window last set is read from the one object that owns the
// button (TaskbarButton::shown).
TEST_F(UnattendedJobTest, TheTaskbarButtonFollowsTheWindowThroughFailuresPauseAndInstall) {
  g_script.downloadResult.status = Failed;
  g_script.downloadResult.message = L"無法連線。";
  Open(kScriptedBodies);

  // Until the shell says the button exists there is nothing to set, and the
  // window works as before.
  EXPECT_FALSE(button().HasTaskbarList());
  window().Press(kIdMainButton);
  ASSERT_TRUE(window().WaitForNoJob());
  ASSERT_EQ(record().uiState, DownloadFailed);
  EXPECT_FALSE(button().shown().has_value());

  // Once it exists it shows the window's state at once: a failure before
  // any byte is a whole red bar.
  window().AnnounceTaskbarButton();
  ASSERT_TRUE(button().HasTaskbarList()) << "Wine offers the taskbar list";
  EXPECT_EQ(button().shown(), Bar(TBPF_ERROR, 1, 1));

  // A retry: moving while the manifest is read, the fraction while it
  // downloads, red at the fraction reached when it fails.
  g_script.downloadWaits = true;
  window().Press(kIdMainButton);
  EXPECT_EQ(button().shown(), Bar(TBPF_INDETERMINATE));
  ASSERT_TRUE(ReachesStage(Downloading));
  EXPECT_EQ(button().shown(), Bar(TBPF_NORMAL, 400, 1000));
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  ASSERT_EQ(record().uiState, DownloadFailed);
  EXPECT_EQ(button().shown(), Bar(TBPF_ERROR, 400, 1000));

  // Paused from the press on, and while paused.
  g_script.downloadResult.status = Verified;
  window().Press(kIdMainButton);
  ASSERT_TRUE(ReachesStage(Downloading));
  EXPECT_EQ(button().shown(), Bar(TBPF_NORMAL, 400, 1000));
  window().Press(kIdMainButton);
  ASSERT_EQ(record().uiState, Pausing);
  EXPECT_EQ(button().shown(), Bar(TBPF_PAUSED, 400, 1000));
  ASSERT_TRUE(window().WaitForNoJob());
  ASSERT_EQ(record().uiState, Paused);
  EXPECT_EQ(button().shown(), Bar(TBPF_PAUSED, 400, 1000));

  // A button made anew, as after Explorer restarted, is given the state too.
  window().AnnounceTaskbarButton();
  EXPECT_EQ(button().shown(), Bar(TBPF_PAUSED, 400, 1000));

  // Resumed, verified and installed; an install that fails is red too.
  g_script.downloadHeld = 700;
  g_script.installWaits = true;
  g_script.installResult.message = L"磁碟空間不足。";
  window().Press(kIdMainButton);
  EXPECT_EQ(button().shown(), Bar(TBPF_INDETERMINATE));
  ASSERT_TRUE(window().PumpUntil([&] { return record().progressSnapshot.done == 700; }));
  EXPECT_EQ(button().shown(), Bar(TBPF_NORMAL, 700, 1000));
  ReleaseOneJob();
  ASSERT_TRUE(window().PumpUntil([&] { return record().uiState == Installing; }));
  EXPECT_EQ(button().shown(), Bar(TBPF_INDETERMINATE)) << "the archive is being checked";
  ASSERT_TRUE(ReachesStage(Extracting));
  EXPECT_EQ(button().shown(), Bar(TBPF_NORMAL, 1, 2));
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  ASSERT_EQ(record().uiState, InstallReady);
  EXPECT_EQ(button().shown(), Bar(TBPF_ERROR, 1, 2));

  g_script.installResult = InstallOutcome{};
  g_script.installResult.succeeded = true;
  g_script.installResult.launcherPath = directory_ + L"\\Game.exe";
  window().Press(kIdMainButton);
  EXPECT_EQ(button().shown(), Bar(TBPF_INDETERMINATE));
  ASSERT_TRUE(ReachesStage(Extracting));
  EXPECT_EQ(button().shown(), Bar(TBPF_NORMAL, 1, 2));
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  ASSERT_EQ(record().uiState, Installed);
  EXPECT_EQ(button().shown(), Bar(TBPF_NOPROGRESS));
}

// Wine takes the request to flash and shows nothing that could be read
// back: it is read from the window's taskbar button.
TEST_F(UnattendedJobTest, AJobEndingWhileTheWindowIsAwayFlashesItsButtonUntilItComesForward) {
  g_script.downloadWaits = true;
  g_script.downloadResult.status = Failed;
  Open(kScriptedBodies);
  enum class Where { InFront, Behind, Minimized };
  const struct {
    const char* what;
    Where where;
    bool flashes;
  } cases[] = {
      {"in front", Where::InFront, false},
      {"behind another window", Where::Behind, true},
      {"minimized", Where::Minimized, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window().Press(kIdMainButton);
    ASSERT_TRUE(ReachesStage(Downloading));
    std::unique_ptr<WindowInFront> other;
    if (c.where == Where::InFront) BringForward();
    if (c.where == Where::Behind) {
      other = std::make_unique<WindowInFront>();
      ASSERT_EQ(GetForegroundWindow(), other->hwnd());
    }
    if (c.where == Where::Minimized) {
      ShowWindow(window().hwnd(), SW_MINIMIZE);
      ASSERT_TRUE(IsIconic(window().hwnd()));
    }
    EXPECT_FALSE(button().flashing()) << "nothing while the job runs";
    ReleaseOneJob();
    ASSERT_TRUE(window().WaitForNoJob());
    ASSERT_EQ(record().uiState, DownloadFailed);
    EXPECT_EQ(button().flashing(), c.flashes);
    BringForward();
    EXPECT_FALSE(button().flashing()) << "stopped once the window is in front";
  }
}

TEST_F(UnattendedJobTest, OnlyTheEndOfTheWorkFlashes) {
  g_script.prepareWaits = true;
  g_script.downloadResult.status = Verified;
  g_script.installWaits = true;
  g_script.installResult.succeeded = true;
  g_script.installResult.launcherPath = directory_ + L"\\Game.exe";
  Open(kScriptedBodies);
  const WindowInFront other;
  ASSERT_EQ(GetForegroundWindow(), other.hwnd());
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_FALSE(button().flashing()) << "the prepare job only readies the window";

  window().Press(kIdMainButton);
  ASSERT_TRUE(window().PumpUntil([&] { return record().uiState == Installing; }));
  EXPECT_FALSE(button().flashing()) << "a verified download goes straight on to its install";
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  ASSERT_EQ(record().uiState, Installed);
  EXPECT_TRUE(button().flashing()) << "the finished install asks for the player";
  BringForward();
  EXPECT_FALSE(button().flashing());
}

}  // namespace
