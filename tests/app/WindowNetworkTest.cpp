// The window with the installer's own job bodies against the scenario
// server: the prepare job's manifest information, a real download paused in
// one run and offered for resuming in the next, the install that starts by
// itself once the package is verified, and release day (a new manifest over
// a paused download of the last release).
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
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipWriter.h"

namespace {

TEST(InstallerWindowNetwork, DownloadsPausesResumesInALaterRunAndInstallsByItself) {
  ResetScript();
  // The desktop gets a scratch folder of its own, so the listing at the end holds only what the
  // install puts there and none of the install directory's files.
  const ScratchDirectory scratch(WindowTestFolder(L"network-run"), ScratchDirectory::Exact);
  const ScratchDirectory desktopScratch(WindowTestFolder(L"network-desktop"), ScratchDirectory::Exact);
  const std::wstring& directory = scratch.path();
  const std::wstring& desktopFolder = desktopScratch.path();
  TestDesktop desktop(desktopFolder);
  ASSERT_TRUE(desktop.ok());
  // Both windows opened below start with this directory; the launcher path checked at the end is
  // built from it.
  RememberInstallDirectory(directory);

  // The pattern data, 3 * 1048576 bytes, gives the download enough to pause part of the way
  // through; the second run asserts that the held count is above 0 and below the package size.
  const std::string package =
      BuildZip({StoredEntry("Game.exe", "MZ launcher"),
                StoredEntry("data/pack.bin", PatternBytes(0, 3 * 1048576))});
  // The scenario server serves the archive under the name that HeldFileUrl refers to next.
  ASSERT_TRUE(WriteServedFile("window-network.zip", package));
  // Its chunk request stops part of the way and waits: paused mid-download
  // however fast the machine is.
  const std::string url = HeldFileUrl("window-network.zip", 1, 1, 1048576);
  // The first window's version text, Discord link and package size are each checked against the
  // values given to this manifest.
  ServeBuiltinManifest(ManifestJson()
                           .Version("2.5.0")
                           .Package(package)
                           .Url(url)
                           .Connections(2)
                           .Discord("https://discord.gg/talvoria-test")
                           .Text());
  // Set only in the second run, from the progress that run finds held on disk.
  std::uint64_t held = 0;
  {
    // Scoped so the first window is destroyed before the second opens: the pause has to outlive
    // the window that made it.
    WindowDriver first(kInstallerJobBodies);
    ASSERT_TRUE(first.Open());
    // Waits for the start-up job to end; only then is the manifest's information in the record.
    ASSERT_TRUE(first.WaitForNoJob(30000));
    InstallerWindow& record = first.record();
    EXPECT_EQ(record.versionText, L"2.5.0");
    EXPECT_EQ(record.discordUrl, L"https://discord.gg/talvoria-test");
    EXPECT_EQ(record.packageSize, package.size());
    EXPECT_EQ(record.uiState, Idle) << "nothing held yet";

    // Press returns with the download already started, so the state is DownloadRunning at once;
    // the status text is printed if it is not.
    first.Press(kIdMainButton);
    ASSERT_EQ(record.uiState, DownloadRunning) << testing::PrintToString(record.statusText);
    // Stops waiting on either a change of state or the first downloaded bytes; the assertion right
    // after tells the two apart, so a failed download reports its state, stage, byte count and
    // status instead of a bare timeout.
    ASSERT_TRUE(first.PumpUntil(
        [&] {
          return record.uiState != DownloadRunning ||
                 (record.progressSnapshot.stage == Downloading && record.progressSnapshot.done > 0);
        },
        30000));
    ASSERT_EQ(record.uiState, DownloadRunning)
        << "state " << record.uiState << " stage " << record.progressSnapshot.stage << " done "
        << record.progressSnapshot.done << " status " << testing::PrintToString(record.statusText);
    // A second press asks for the pause: Pausing while the job thread still runs, Paused once it
    // has ended.
    first.Press(kIdMainButton);
    EXPECT_EQ(record.uiState, Pausing);
    ASSERT_TRUE(first.WaitForNoJob(30000));
    EXPECT_EQ(record.uiState, Paused);
    EXPECT_EQ(record.statusText, L"已暫停。可以繼續下載或關閉安裝器。");
    EXPECT_EQ(first.Text(kIdMainButton), L"繼續下載");
    first.SaveScreenshot(L"network-paused");
  }

  // A fresh window over the same directory and manifest, whose start-up job has to find the
  // download held by the first.
  WindowDriver second(kInstallerJobBodies);
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(second.WaitForNoJob(30000));
  InstallerWindow& record = second.record();
  ASSERT_EQ(record.uiState, Paused) << "the held download is offered in the next run";
  EXPECT_EQ(record.statusText, L"已讀取續傳紀錄，繼續時將核對下載來源。");
  // The held bytes must be some but not all of the package, and the total shown is the package
  // size.
  held = record.progressSnapshot.done;
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, package.size());
  EXPECT_EQ(record.progressSnapshot.total, package.size());
  second.SaveScreenshot(L"network-resume-offered");

  // Resuming shows the held bytes at once, before the job has reported any progress of its own.
  second.Press(kIdMainButton);
  EXPECT_EQ(record.uiState, DownloadRunning);
  EXPECT_EQ(record.progressSnapshot.done, held) << "the held bytes show at once";
  // No press follows: once the package is verified the window moves to Installing by itself, and
  // the next assertion checks that it went there and not to a failure state.
  ASSERT_TRUE(second.PumpUntil([&] { return record.uiState != DownloadRunning; }, 60000));
  ASSERT_EQ(record.uiState, Installing)
      << "a verified package is installed without a press; status: "
      << testing::PrintToString(record.statusText);
  ASSERT_TRUE(second.WaitForNoJob(60000));
  EXPECT_EQ(record.uiState, Installed) << testing::PrintToString(record.statusText);
  // The launcher lands in the remembered directory and holds exactly the bytes the archive stored
  // for Game.exe.
  EXPECT_EQ(record.launcherPath, directory + L"\\Game.exe");
  EXPECT_EQ(ReadWholeFile(record.launcherPath), "MZ launcher");
  // After the install the desktop folder holds exactly one entry, the shortcut.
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
  // Kept as an object so the test can later swap only the URL while version, package and
  // connections stay the same.
  ManifestJson manifest;
  manifest.Version("2.5.0").Package(package).Connections(2);
  // The URL names a file never written to the server, so the first download fails.
  ServeBuiltinManifest(manifest.Url(FileUrl("window-taskbar-missing.zip")).Text());

  WindowDriver window(kInstallerJobBodies);
  ASSERT_TRUE(window.Open());
  ASSERT_TRUE(window.WaitForNoJob(30000));
  InstallerWindow& record = window.record();
  const TaskbarButton& button = record.taskbarButton;
  window.AnnounceTaskbarButton();
  // A default TaskbarProgress is the empty state: no progress is shown before any download.
  EXPECT_EQ(button.shown(), TaskbarProgress{}) << "nothing while the window waits";
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0);

  window.Press(kIdMainButton);
  ASSERT_TRUE(window.WaitForNoJob(30000));
  ASSERT_EQ(record.uiState, DownloadFailed) << "the package is not where the manifest says";
  // A failed download shows an error bar at 1 of 1, so the bar is full, and it holds no awake
  // request.
  EXPECT_EQ(button.shown(), (TaskbarProgress{TBPF_ERROR, 1, 1}));
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0);

  // Its chunk request stops part of the way and waits for the pause.
  ServeBuiltinManifest(manifest.Url(HeldFileUrl("window-taskbar.zip", 1, 1, 1048576)).Text());
  // The retry, now against the held URL; the wait stops at the first bytes or at any change of
  // state.
  window.Press(kIdMainButton);
  ASSERT_TRUE(window.PumpUntil(
      [&] {
        return record.uiState != DownloadRunning ||
               (record.progressSnapshot.stage == Downloading && record.progressSnapshot.done > 0);
      },
      30000));
  ASSERT_EQ(record.uiState, DownloadRunning) << testing::PrintToString(record.statusText);
  // While downloading, the bar shows the snapshot's done bytes against the package size, and
  // exactly one awake request is held.
  EXPECT_EQ(button.shown(), (TaskbarProgress{TBPF_NORMAL, record.progressSnapshot.done,
                                             package.size()}));
  EXPECT_EQ(SystemAwakeRequestsHeld(), 1) << "the download's thread keeps the system awake";

  window.Press(kIdMainButton);
  ASSERT_TRUE(window.WaitForNoJob(30000));
  ASSERT_EQ(record.uiState, Paused);
  const std::uint64_t held = record.progressSnapshot.done;
  EXPECT_GT(held, 0u);
  // The pause keeps the bar at the held bytes, marked paused.
  EXPECT_EQ(button.shown(), (TaskbarProgress{TBPF_PAUSED, held, package.size()}));
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0) << "a paused download keeps nothing awake";

  // The player turns to something else and resumes from there.
  const WindowInFront elsewhere;
  // The resume below is pressed while another window is in front.
  ASSERT_EQ(GetForegroundWindow(), elsewhere.hwnd());
  window.Press(kIdMainButton);
  // Without a further press, the resumed download runs through verification and into the install.
  ASSERT_TRUE(window.PumpUntil([&] { return record.uiState != DownloadRunning; }, 60000));
  ASSERT_TRUE(window.WaitForNoJob(60000));
  ASSERT_EQ(record.uiState, Installed) << testing::PrintToString(record.statusText);
  // Once installed, the bar is back to empty and no awake request remains.
  EXPECT_EQ(button.shown(), TaskbarProgress{});
  EXPECT_EQ(SystemAwakeRequestsHeld(), 0);
  // The button flashes while the window is in the background; bringing the window forward stops
  // it.
  EXPECT_TRUE(button.flashing()) << "the finished install asks for the player";
  SetForegroundWindow(window.hwnd());
  EXPECT_FALSE(button.flashing());
}

// Release day through the window: a download of the last release paused in
// one run; in the next, under a manifest naming a new package, no resume is
// offered, and one press downloads and installs the new release, the old
// package's cache gone with nothing else touched.
TEST(InstallerWindowNetwork, ANewReleaseReplacesAPausedDownloadOfTheLastOne) {
  ResetScript();
  const ScratchDirectory scratch(WindowTestFolder(L"network-release"), ScratchDirectory::Exact);
  const ScratchDirectory desktopScratch(WindowTestFolder(L"network-release-desktop"),
                                        ScratchDirectory::Exact);
  const std::wstring& directory = scratch.path();
  TestDesktop desktop(desktopScratch.path());
  ASSERT_TRUE(desktop.ok());
  RememberInstallDirectory(directory);

  // The old release's chunk request is held, as in the first test, so the first run can pause
  // mid-download.
  const std::string old = BuildZip({StoredEntry("Game.exe", "MZ launcher 1.0"),
                                    StoredEntry("data/pack.bin", PatternBytes(3, 3 * 1048576))});
  ASSERT_TRUE(WriteServedFile("window-release-1.0.zip", old));
  ServeBuiltinManifest(ManifestJson()
                           .Version("1.0")
                           .Package(old)
                           .Url(HeldFileUrl("window-release-1.0.zip", 1, 1, 1048576))
                           .Connections(2)
                           .Text());
  // The old package's cache folder in the install directory is named after its SHA-256, widened
  // one char to one wchar_t.
  const std::string oldSha = Sha256Of(old);
  const std::wstring oldCache =
      directory + L"\\.mure-installer-" + std::wstring(oldSha.begin(), oldSha.end());
  {
    // Scoped so the paused download is left on disk when the first window closes.
    WindowDriver first(kInstallerJobBodies);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.WaitForNoJob(30000));
    InstallerWindow& record = first.record();
    first.Press(kIdMainButton);
    ASSERT_TRUE(first.PumpUntil(
        [&] {
          return record.uiState != DownloadRunning ||
                 (record.progressSnapshot.stage == Downloading && record.progressSnapshot.done > 0);
        },
        30000));
    ASSERT_EQ(record.uiState, DownloadRunning) << testing::PrintToString(record.statusText);
    first.Press(kIdMainButton);
    ASSERT_TRUE(first.WaitForNoJob(30000));
    ASSERT_EQ(record.uiState, Paused);
  }
  // The paused download's progress record sits in the old package's cache after the first window
  // has closed.
  ASSERT_TRUE(FileExists(oldCache + L"\\progress.dat"));

  // Release 1.1 comes out.
  const std::string next = BuildZip({StoredEntry("Game.exe", "MZ launcher 1.1"),
                                     StoredEntry("data/pack.bin", PatternBytes(4, 3 * 1048576))});
  ASSERT_TRUE(WriteServedFile("window-release-1.1.zip", next));
  // The new release is served whole at a plain FileUrl, so its download runs through without a
  // hold.
  ServeBuiltinManifest(ManifestJson()
                           .Version("1.1")
                           .Package(next)
                           .Url(FileUrl("window-release-1.1.zip"))
                           .Connections(2)
                           .Text());
  WindowDriver second(kInstallerJobBodies);
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(second.WaitForNoJob(30000));
  InstallerWindow& record = second.record();
  EXPECT_EQ(record.versionText, L"1.1");
  // The held progress belongs to the old package, so the start-up job offers no resume and shows
  // nothing downloaded.
  EXPECT_EQ(record.uiState, Idle) << "no resume is offered for the old package";
  EXPECT_EQ(second.Text(kIdMainButton), L"開始安裝");
  EXPECT_EQ(record.progressSnapshot.done, 0u);
  // Opening the window alone leaves the old cache in place.
  EXPECT_TRUE(FileExists(oldCache)) << "starting the installer changes nothing";
  second.SaveScreenshot(L"network-new-release");

  second.Press(kIdMainButton);
  ASSERT_TRUE(second.PumpUntil([&] { return record.uiState != DownloadRunning; }, 60000));
  ASSERT_TRUE(second.WaitForNoJob(60000));
  ASSERT_EQ(record.uiState, Installed) << testing::PrintToString(record.statusText);
  EXPECT_EQ(ReadWholeFile(directory + L"\\Game.exe"), "MZ launcher 1.1");
  // The old cache is removed only once the new release has been installed.
  EXPECT_FALSE(FileExists(oldCache)) << "the old package's cache is gone";
  // The install directory ends with the .mure-installer-record entry, the launcher and the data
  // folder, and nothing else.
  EXPECT_EQ(ListFolder(directory),
            (std::vector<std::wstring>{L".mure-installer-record", L"Game.exe", L"data"}));
  EXPECT_EQ(ListFolder(desktopScratch.path()), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

}  // namespace
