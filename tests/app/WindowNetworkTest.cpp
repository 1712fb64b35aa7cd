// The window with the installer's own job bodies against the scenario
// server: the prepare job's manifest information, a real download paused in
// one run and offered for resuming in the next, and the install that starts
// by itself once the package is verified.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/JobBodies.h"
#include "app/KeepAwake.h"
#include "app/WindowState.h"
#include "install/RememberedInstallDirectory.h"
#include "net/Sha256Hasher.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/install/TestDesktop.h"
#include "tests/install/ZipWriter.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(InstallerWindowNetwork, DownloadsPausesResumesInALaterRunAndInstallsByItself) {
  ResetScript();
  const ScratchDirectory scratch(WindowTestFolder(L"network-run"), ScratchDirectory::Exact);
  const ScratchDirectory desktopScratch(WindowTestFolder(L"network-desktop"), ScratchDirectory::Exact);
  const std::wstring& directory = scratch.path();
  const std::wstring& desktopFolder = desktopScratch.path();
  TestDesktop desktop(desktopFolder);
  ASSERT_TRUE(desktop.ok());
  RememberInstallDirectory(directory);

  const std::string package =
      BuildZip({StoredEntry("Game.exe", "MZ launcher"),
                StoredEntry("data/pack.bin", PatternBytes(0, 3 * 1048576))});
  ASSERT_TRUE(WriteServedFile("window-network.zip", package));
  // Slow enough to be paused part of the way.
  const std::string url = FileUrl("window-network.zip", "rate=1000000");
  ServeBuiltinManifest(ManifestJson()
                           .Version("2.5.0")
                           .Package(package)
                           .Url(url)
                           .Connections(2)
                           .Discord("https://discord.gg/talvoria-test")
                           .Text());
  std::uint64_t held = 0;
  {
    WindowDriver first(kInstallerJobBodies);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.WaitForNoJob(30000));
    InstallerWindow& record = first.record();
    EXPECT_EQ(record.versionText, L"2.5.0");
    EXPECT_EQ(record.discordUrl, L"https://discord.gg/talvoria-test");
    EXPECT_EQ(record.packageSize, package.size());
    EXPECT_EQ(record.uiState, Idle) << "nothing held yet";

    first.Press(kIdMainButton);
    ASSERT_EQ(record.uiState, DownloadRunning) << testing::PrintToString(record.statusText);
    ASSERT_TRUE(first.PumpUntil(
        [&] {
          return record.uiState != DownloadRunning ||
                 (record.progressSnapshot.stage == Downloading && record.progressSnapshot.done > 0);
        },
        30000));
    ASSERT_EQ(record.uiState, DownloadRunning)
        << "state " << record.uiState << " stage " << record.progressSnapshot.stage << " done "
        << record.progressSnapshot.done << " status " << testing::PrintToString(record.statusText);
    first.Press(kIdMainButton);
    EXPECT_EQ(record.uiState, Pausing);
    ASSERT_TRUE(first.WaitForNoJob(30000));
    EXPECT_EQ(record.uiState, Paused);
    EXPECT_EQ(record.statusText, L"已暫停。可以繼續下載或關閉安裝器。");
    EXPECT_EQ(first.Text(kIdMainButton), L"繼續下載");
    first.SaveScreenshot(L"network-paused");
  }

  WindowDriver second(kInstallerJobBodies);
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(second.WaitForNoJob(30000));
  InstallerWindow& record = second.record();
  ASSERT_EQ(record.uiState, Paused) << "the held download is offered in the next run";
  EXPECT_EQ(record.statusText, L"已讀取續傳紀錄，繼續時將核對下載來源。");
  held = record.progressSnapshot.done;
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, package.size());
  EXPECT_EQ(record.progressSnapshot.total, package.size());
  second.SaveScreenshot(L"network-resume-offered");

  second.Press(kIdMainButton);
  EXPECT_EQ(record.uiState, DownloadRunning);
  EXPECT_EQ(record.progressSnapshot.done, held) << "the held bytes show at once";
  ASSERT_TRUE(second.PumpUntil([&] { return record.uiState != DownloadRunning; }, 60000));
  ASSERT_EQ(record.uiState, Installing)
      << "a verified package is installed without a press; status: "
      << testing::PrintToString(record.statusText);
  ASSERT_TRUE(second.WaitForNoJob(60000));
  EXPECT_EQ(record.uiState, Installed) << testing::PrintToString(record.statusText);
  EXPECT_EQ(record.launcherPath, directory + L"\\Game.exe");
  EXPECT_EQ(ReadWholeFile(record.launcherPath), "MZ launcher");
  EXPECT_EQ(ListFolder(desktopFolder), std::vector<std::wstring>{L"Veyrendal.lnk"});
  second.SaveScreenshot(L"network-after-install");
}

// The installer's own bodies on a real download that first fails, then runs,
// pauses and resumes into its install while the player is in another window.
// Wine shows neither a taskbar progress nor a system-awake request: both are
// read back from the objects that own them (TaskbarButton::shown,
// SystemAwakeRequestsHeld).
TEST(InstallerWindowNetwork, TheTaskbarAndTheSystemAwakeRequestFollowARealDownload) {
  ResetScript();
  const ScratchDirectory scratch(WindowTestFolder(L"network-taskbar"), ScratchDirectory::Exact);
  const ScratchDirectory desktopScratch(WindowTestFolder(L"network-taskbar-desktop"),
                                        ScratchDirectory::Exact);
  TestDesktop desktop(desktopScratch.path());
  ASSERT_TRUE(desktop.ok());
  RememberInstallDirectory(scratch.path());

  const std::string package =
      BuildZip({StoredEntry("Game.exe", "MZ launcher"),
                StoredEntry("data/pack.bin", PatternBytes(7, 3 * 1048576))});
  ASSERT_TRUE(WriteServedFile("window-taskbar.zip", package));
  ManifestJson manifest;
  manifest.Version("2.5.0").Package(package).Connections(2);
  ServeBuiltinManifest(manifest.Url(FileUrl("window-taskbar-missing.zip")).Text());

  WindowDriver window(kInstallerJobBodies);
  ASSERT_TRUE(window.Open());
  ASSERT_TRUE(window.WaitForNoJob(30000));
  InstallerWindow& record = window.record();
  const TaskbarButton& button = record.taskbarButton;
  window.AnnounceTaskbarButton();
  EXPECT_EQ(button.shown(), TaskbarProgress{}) << "nothing while the window waits";
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0);

  window.Press(kIdMainButton);
  ASSERT_TRUE(window.WaitForNoJob(30000));
  ASSERT_EQ(record.uiState, DownloadFailed) << "the package is not where the manifest says";
  EXPECT_EQ(button.shown(), (TaskbarProgress{TBPF_ERROR, 1, 1}));
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0);

  // Slow enough to be paused part of the way.
  ServeBuiltinManifest(manifest.Url(FileUrl("window-taskbar.zip", "rate=1000000")).Text());
  window.Press(kIdMainButton);
  ASSERT_TRUE(window.PumpUntil(
      [&] {
        return record.uiState != DownloadRunning ||
               (record.progressSnapshot.stage == Downloading && record.progressSnapshot.done > 0);
      },
      30000));
  ASSERT_EQ(record.uiState, DownloadRunning) << testing::PrintToString(record.statusText);
  EXPECT_EQ(button.shown(), (TaskbarProgress{TBPF_NORMAL, record.progressSnapshot.done,
                                             package.size()}));
  EXPECT_EQ(SystemAwakeRequestsHeld(), 1) << "the download's thread keeps the system awake";

  window.Press(kIdMainButton);
  ASSERT_TRUE(window.WaitForNoJob(30000));
  ASSERT_EQ(record.uiState, Paused);
  const std::uint64_t held = record.progressSnapshot.done;
  EXPECT_GT(held, 0u);
  EXPECT_EQ(button.shown(), (TaskbarProgress{TBPF_PAUSED, held, package.size()}));
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0) << "a paused download keeps nothing awake";

  // The player turns to something else and resumes from there.
  const WindowInFront elsewhere;
  ASSERT_EQ(GetForegroundWindow(), elsewhere.hwnd());
  window.Press(kIdMainButton);
  ASSERT_TRUE(window.PumpUntil([&] { return record.uiState != DownloadRunning; }, 60000));
  ASSERT_TRUE(window.WaitForNoJob(60000));
  ASSERT_EQ(record.uiState, Installed) << testing::PrintToString(record.statusText);
  EXPECT_EQ(button.shown(), TaskbarProgress{});
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0);
  EXPECT_TRUE(button.flashing()) << "the finished install asks for the player";
  SetForegroundWindow(window.hwnd());
  EXPECT_FALSE(button.flashing());
}

}  // namespace
