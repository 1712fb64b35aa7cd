// The installer window under Xvfb, created in the test process and driven
// through its message queue: size and controls, start-up, the main button
// through a whole install, failures, the edit-change rule and closing.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/AppMessages.h"
#include "app/WindowState.h"
#include "install/InstallDirectoryRules.h"
#include "install/RememberedInstallDirectory.h"
#include "core/UniqueHandles.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Fixture for every test. Each test gets its own exact scratch directory named after the test, and
// that directory is remembered as the install directory before any window opens. The fixture also
// owns the driver that creates and runs the window. Tests set fields of g_script before calling
// Open, because the jobs the window starts are scripted through it.
class InstallerWindowTest : public testing::Test {
 protected:
  // ResetScript runs first so each test starts from the same script. The remembered directory is
  // written before any Open, so the window's start-up proposal is this test's scratch path. Tests
  // that want another proposal call RememberInstallDirectory again before Open.
  void SetUp() override {
    ResetScript();
    // An empty scratch path would make the remembered directory and every comparison with
    // directory_ meaningless, so the test stops here.
    ASSERT_FALSE(directory_.empty());
    // The start-up proposal is the remembered directory when it is usable.
    RememberInstallDirectory(directory_);
  }

  // Opens the window and lets the prepare job end (unless it is told to wait).
  void Open(const JobBodies& bodies = kScriptedBodies) {
    // Assigning a new driver destroys any earlier one and its window. Tests that open several
    // times reset driver_ between rounds so each round starts from a fresh window.
    driver_ = std::make_unique<WindowDriver>(bodies);
    ASSERT_TRUE(driver_->Open());
    // When the script holds the prepare job, waiting for no job here could only fail. The test
    // instead continues with the job running and ends it itself with ReleaseOneJob.
    if (!g_script.prepareWaits) {
      ASSERT_TRUE(driver_->WaitForNoJob());
    }
  }

  // The window is destroyed before the scratch directory. Members would go in reverse declaration
  // order anyway, but resetting here makes the window end while the test's state is still whole.
  void TearDown() override { driver_.reset(); }

  // These accessors dereference driver_ unchecked, so they are valid only after Open and before
  // the driver is reset.
  InstallerWindow& record() { return driver_->record(); }
  WindowDriver& window() { return *driver_; }
  std::wstring MainCaption() { return driver_->Text(kIdMainButton); }

  // Declared before directory_ because members initialise in declaration order, and directory_ is
  // copied from this path.
  ScratchDirectory scratch_{WindowTestFolder(TestName()), ScratchDirectory::Exact};
  const std::wstring directory_ = scratch_.path();
  std::unique_ptr<WindowDriver> driver_;
};

TEST_F(InstallerWindowTest, OpensFittedToTheScreenCentredAndBorderless) {
  Open();
  HWND hwnd = window().hwnd();
  // The work area of the monitor nearest the cursor. The frame must fit inside it and be centred
  // in it.
  const RECT workArea = [] {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
  }();
  HDC screen = GetDC(nullptr);
  // The screen's own scale, read from the screen DC. The window's scale may be lower but never
  // higher.
  const int screenDpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);

  // What the player sees, as properties of the frame: the 850 x 540 design at
  // the window's scale, inside the work area and centred in it, never larger
  // than the screen's own scale, and smaller only where one step more would
  // not fit. (The numbers for given screens: WindowGeometryTest.)
  const int dpi = record().dpi;
  RECT frame;
  ASSERT_TRUE(GetWindowRect(hwnd, &frame));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // At 120 dpi the design is 850*120/96 = 1062.5 wide and 540*120/96 = 675 high. A width of 1062
  // or 1063 therefore passes the half-pixel tolerance.
  EXPECT_LE(std::abs(width - 850.0 * dpi / 96), 0.5) << width << " at " << dpi;
  EXPECT_LE(std::abs(height - 540.0 * dpi / 96), 0.5) << height << " at " << dpi;
  EXPECT_GE(frame.left, workArea.left);
  EXPECT_GE(frame.top, workArea.top);
  EXPECT_LE(frame.right, workArea.right);
  EXPECT_LE(frame.bottom, workArea.bottom);
  // Centring allows one pixel of difference because an odd leftover cannot split evenly. For
  // example, a 1920-wide work area with a 1063-wide frame leaves 857, split as 428 and 429.
  EXPECT_LE(std::abs((frame.left - workArea.left) - (workArea.right - frame.right)), 1);
  EXPECT_LE(std::abs((frame.top - workArea.top) - (workArea.bottom - frame.bottom)), 1);
  EXPECT_LE(dpi, screenDpi);
  // Checked only when the window scaled down: one dpi more must overflow a work-area dimension, so
  // the chosen scale is the largest that fits. Example: a 1000 x 600 area on a 144-dpi screen. At
  // 106 dpi the height is 596.25 and fits; at 107 it is 601.9 and does not, so 106 passes this
  // check.
  if (dpi < screenDpi) {
    EXPECT_TRUE(850.0 * (dpi + 1) / 96 > workArea.right - workArea.left ||
                540.0 * (dpi + 1) / 96 > workArea.bottom - workArea.top)
        << dpi << " dpi on a " << screenDpi << " dpi screen";
  }
  // At 96 dpi, with room for the whole design, no scaling applies and the frame is exactly the
  // design size.
  if (screenDpi == 96 && workArea.right - workArea.left >= 850 &&
      workArea.bottom - workArea.top >= 540) {
    EXPECT_EQ(width, 850);
    EXPECT_EQ(height, 540);
  }
  RECT client;
  GetClientRect(hwnd, &client);
  // Client width equal to frame width means the popup has no border.
  EXPECT_EQ(client.right, frame.right - frame.left) << "no frame around the client area";

  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_STREQ(className, L"MureInstaller");
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Talvoria安裝器");
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  const LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  EXPECT_EQ(exStyle & (WS_EX_APPWINDOW | WS_EX_CONTROLPARENT),
            WS_EX_APPWINDOW | WS_EX_CONTROLPARENT);
  // WM_GETICON returns zero when no icon of that size is set, so both sizes must be present.
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);

  // The drag band, asked the way the system asks: in screen coordinates.
  struct Hit {
    int x, y;
    LRESULT hit;
  } hits[] = {{100, 10, HTCAPTION}, {100, 58, HTCAPTION}, {100, 59, HTCLIENT},
              {784, 30, HTCLIENT},  {820, 30, HTCLIENT},  {300, 300, HTCLIENT}};
  for (const Hit& h : hits) {
    // MulDiv rounds to nearest. For example, y 58 at 120 dpi gives 72.5, which becomes 73,
    // matching how the frame itself is scaled.
    const int x = frame.left + MulDiv(h.x, dpi, 96);
    const int y = frame.top + MulDiv(h.y, dpi, 96);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)), h.hit) << h.x << ", " << h.y;
  }
  window().SaveScreenshot(L"idle");
}

TEST_F(InstallerWindowTest, CreatesItsControlsInOrderWithTheirCaptionsAndPlaces) {
  Open();
  // Tab walks the edit box, browse, the main button and Discord only.
  struct Expected {
    int id;
    const wchar_t* className;
    std::wstring caption;
    RECT rect;
    LONG style;
    bool tabStop;
  } controls[] = {
      {201, L"Edit", directory_, {539, 155, 749, 174}, ES_AUTOHSCROLL, true},
      {202, L"Button", L"瀏覽…", {763, 149, 831, 179}, BS_OWNERDRAW, true},
      {203, L"Button", L"開始安裝", {530, 400, 831, 445}, BS_OWNERDRAW, true},
      {204, L"Button", L"Discord 社群", {25, 493, 160, 524}, BS_OWNERDRAW, true},
      {205, L"Button", L"最小化", {766, 13, 802, 47}, BS_OWNERDRAW, false},
      {206, L"Button", L"關閉", {803, 13, 837, 47}, BS_OWNERDRAW, false},
      {207, L"Button", L"江湖主視覺", {425, 442, 443, 463}, BS_OWNERDRAW, false},
      {208, L"Button", L"經典武俠世界", {443, 442, 461, 463}, BS_OWNERDRAW, false},
      {209, L"Button", L"戰鬥體驗", {461, 442, 479, 463}, BS_OWNERDRAW, false},
      {210, L"Button", L"遊戲特色", {479, 442, 497, 463}, BS_OWNERDRAW, false},
  };
  // GW_CHILD followed by GW_HWNDNEXT walks the siblings in window order. The test expects that
  // order to be the table's order, which is also the Tab order for the tab-stop controls.
  HWND child = GetWindow(window().hwnd(), GW_CHILD);
  for (const Expected& c : controls) {
    ASSERT_NE(child, nullptr) << "control " << c.id << " missing";
    EXPECT_EQ(GetDlgCtrlID(child), c.id) << "creation order";
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    // Class names are compared without regard to case.
    EXPECT_EQ(_wcsicmp(className, c.className), 0) << c.id << ": " << className;
    EXPECT_EQ(window().Text(c.id), c.caption) << c.id;
    RECT rect;
    GetWindowRect(child, &rect);
    // A null source maps screen coordinates into the window's client coordinates. A RECT is passed
    // as its two corner POINTs.
    MapWindowPoints(nullptr, window().hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    // Expected rectangles are in 96-dpi design pixels, scaled by the same record the window uses.
    const RECT expected = ScaleRect(record(), c.rect);
    EXPECT_TRUE(EqualRect(&rect, &expected)) << c.id << ": (" << rect.left << ", " << rect.top
                                             << ", " << rect.right << ", " << rect.bottom << ")";
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE) << c.id;
    EXPECT_EQ((style & WS_TABSTOP) != 0, c.tabStop) << c.id;
    // A button's type is a value inside BS_TYPEMASK, not a flag, so it is compared whole. For the
    // edit box, ES_AUTOHSCROLL is a flag and only its presence is checked.
    if (c.style == BS_OWNERDRAW) {
      EXPECT_EQ(style & BS_TYPEMASK, BS_OWNERDRAW) << c.id;
    } else {
      EXPECT_NE(style & c.style, 0) << c.id;
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
  HWND edit = window().Control(kIdInstallDirectory);
  // 259 characters is one less than MAX_PATH (260).
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 259);
  EXPECT_EQ(SendMessageW(edit, EM_GETMARGINS, 0, 0), 0);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), record().fonts[1].get());
  ASSERT_NE(record().tooltip, nullptr);
  // Two tools: id 1 for the status line, and the edit box identified by its handle.
  EXPECT_EQ(SendMessageW(record().tooltip, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_TRUE(window().Enabled(kIdDiscord));
  EXPECT_TRUE(window().Enabled(kIdMinimize));
}

TEST_F(InstallerWindowTest, TooltipsShowTheWholeStatusTextAndPath) {
  Open();
  record().statusText = L"下載失敗。";
  // Sends the TTN_GETDISPINFOW notification the tooltip would send, straight to the window, and
  // reads back the text pointer the handler left. "(none)" marks a null pointer.
  auto request = [&](UINT flags, UINT_PTR id) {
    NMTTDISPINFOW info = {};
    info.hdr.hwndFrom = record().tooltip;
    info.hdr.idFrom = id;
    info.hdr.code = TTN_GETDISPINFOW;
    info.uFlags = flags;
    SendMessageW(window().hwnd(), WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
    return std::wstring(info.lpszText != nullptr ? info.lpszText : L"(none)");
  };
  EXPECT_EQ(request(0, 1), L"下載失敗。");
  // With TTF_IDISHWND the id is the edit box's handle, and the answer is the full directory path.
  EXPECT_EQ(request(TTF_IDISHWND,
                    reinterpret_cast<UINT_PTR>(window().Control(kIdInstallDirectory))),
            directory_);
  // Text longer than the answer can hold is cut: 600 characters in, 511 characters out.
  record().statusText.assign(600, L'字');
  EXPECT_EQ(request(0, 1), std::wstring(511, L'字'));
}

TEST_F(InstallerWindowTest, StartUpProposesTheDefaultDirectoryAndTakesThePreparedInfo) {
  Open();
  // The proposal matches both the default-directory rule and the scratch path remembered in SetUp.
  EXPECT_EQ(window().Text(kIdInstallDirectory), ChooseDefaultInstallDirectory());
  EXPECT_EQ(window().Text(kIdInstallDirectory), directory_);
  // The prepare job ran once and its results (version, link, package size) reached the record.
  EXPECT_EQ(g_prepareRuns, 1);
  EXPECT_EQ(record().versionText, L"3.1.4");
  EXPECT_EQ(record().discordUrl, L"https://discord.gg/talvoria");
  EXPECT_EQ(record().packageSize, 1000u);
  EXPECT_EQ(record().uiState, Idle);
  EXPECT_TRUE(record().statusText.empty());
  EXPECT_STREQ(StageLabel(record()), L"等待下載");
}

TEST_F(InstallerWindowTest, StartUpWarnsAboutANonAsciiDirectory) {
  const ScratchDirectory chineseScratch(WindowTestFolder(L"遊戲資料夾"), ScratchDirectory::Exact);
  const std::wstring& chinese = chineseScratch.path();
  // Replaces the directory remembered in SetUp, so the start-up proposal is the non-ASCII path.
  RememberInstallDirectory(chinese);
  Open();
  EXPECT_EQ(window().Text(kIdInstallDirectory), chinese);
  EXPECT_EQ(record().statusText, L"路徑含中文或特殊字元，舊版登入器可能無法啟動。");
  EXPECT_EQ(record().uiState, Idle);
  window().SaveScreenshot(L"non-ascii-warning");
}

TEST_F(InstallerWindowTest, AHeldDownloadIsOfferedForTheSameDirectory) {
  // The prepare job reports 300 of the 1000 package bytes held. The window then opens Paused at
  // 300/1000, ready to resume.
  g_script.preparedHeld = 300;
  Open();
  EXPECT_EQ(record().uiState, Paused);
  EXPECT_EQ(record().statusText, L"已讀取續傳紀錄，繼續時將核對下載來源。");
  EXPECT_EQ(MainCaption(), L"繼續下載");
  EXPECT_STREQ(StageLabel(record()), L"下載已暫停");
  EXPECT_EQ(record().progressSnapshot.done, 300u);
  EXPECT_EQ(record().progressSnapshot.total, 1000u);
  window().SaveScreenshot(L"resume-offered");
}

// Starting the installer again where the game already stands offers the
// game, found at start-up or when the button is pressed, with no download.
TEST_F(InstallerWindowTest, AnInstalledGameIsOfferedToStart) {
  const std::wstring launcher = directory_ + L"\\bin\\Game.exe";
  const struct {
    const char* what;
    bool atStartUp;
  } cases[] = {{"found by the prepare job", true}, {"found by the download job", false}};
  // Every case resets the script and ends by destroying the window, so the second case opens a
  // fresh one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScript();
    if (c.atStartUp) {
      g_script.preparedInstalledLauncher = launcher;
    } else {
      g_script.downloadResult.status = AlreadyInstalled;
      g_script.downloadResult.launcherPath = launcher;
    }
    Open();
    // Only the download-job case needs a press. The install job must never run, because the game
    // is already there.
    if (!c.atStartUp) {
      EXPECT_EQ(record().uiState, Idle);
      window().Press(kIdMainButton);
      ASSERT_TRUE(window().WaitForNoJob());
      EXPECT_EQ(g_installRuns, 0);
    }
    EXPECT_EQ(record().uiState, Installed);
    EXPECT_EQ(record().launcherPath, launcher);
    EXPECT_EQ(record().statusText, L"遊戲已安裝在此資料夾，可立即啟動。");
    EXPECT_EQ(MainCaption(), L"立即啟動遊戲");
    EXPECT_TRUE(window().Enabled(kIdMainButton));
    if (c.atStartUp) window().SaveScreenshot(L"installed-game-offered");
    driver_.reset();
  }
}

TEST_F(InstallerWindowTest, AHeldDownloadIsNotOfferedAfterTheDirectoryWasEdited) {
  g_script.preparedHeld = 300;
  g_script.prepareWaits = true;
  Open();
  // The prepare job is still held, so the edits below happen while it runs.
  ASSERT_NE(record().job, nullptr);
  // Typing while the prepare job runs is allowed and keeps the window Idle.
  EXPECT_FALSE(window().EditReadOnly());
  // The second edit differs only by a trailing separator, which normalisation drops (see the
  // whole-install test). The held download is still not offered: any edit during the prepare job
  // counts, not the path it ends up naming.
  window().TypeDirectory(directory_ + L"x");
  window().TypeDirectory(directory_ + L"\\");
  // Ends the held prepare job so its result arrives after the edits.
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(record().uiState, Idle);
  EXPECT_TRUE(record().statusText.empty());
  EXPECT_EQ(MainCaption(), L"開始安裝");
}

TEST_F(InstallerWindowTest, TheMainButtonRunsAWholeInstallWithPauseAndResume) {
  g_script.downloadWaits = true;
  g_script.downloadResult.status = Verified;
  g_script.installWaits = true;
  g_script.installResult.succeeded = true;
  g_script.installResult.launcherPath = L"I:\\launcher.exe";
  Open();
  const std::wstring target = directory_ + L"\\Talvoria";
  // Typed with forward slashes and a trailing one. The job receives target, with backslashes and
  // no trailing separator.
  window().TypeDirectory(directory_ + L"/Talvoria/");
  // Remembers the old directory again, so the check after the press shows that the press itself
  // wrote the new target.
  RememberInstallDirectory(directory_);

  window().Press(kIdMainButton);
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(record().job->kind, DownloadPackage);
  EXPECT_EQ(record().job->installDirectory, target) << "the normalized directory";
  EXPECT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << "created at start";
  EXPECT_EQ(ReadRememberedDirectory(), target) << "remembered when the job starts";
  EXPECT_EQ(record().uiState, DownloadRunning);
  EXPECT_EQ(MainCaption(), L"暫停下載");
  EXPECT_TRUE(window().Enabled(kIdMainButton));
  EXPECT_TRUE(window().EditReadOnly());
  EXPECT_FALSE(window().Enabled(kIdBrowse));
  EXPECT_STREQ(StageLabel(record()), L"讀取伺服器設定");

  // The scripted download reports 400 bytes at 250 bytes per second before it waits.
  ASSERT_TRUE(window().PumpUntil([&] { return record().progressSnapshot.stage == Downloading; }));
  EXPECT_EQ(record().progressSnapshot.done, 400u);
  EXPECT_EQ(record().progressSnapshot.bytesPerSecond, 250u);
  EXPECT_STREQ(StageLabel(record()), L"下載中");
  window().SaveScreenshot(L"download-running");

  window().Press(kIdMainButton);
  // Pausing is a state of its own: the button is disabled until the job has actually ended.
  EXPECT_EQ(record().uiState, Pausing);
  EXPECT_EQ(MainCaption(), L"正在暫停…");
  EXPECT_FALSE(window().Enabled(kIdMainButton));
  EXPECT_STREQ(StageLabel(record()), L"正在暫停");
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(record().uiState, Paused);
  EXPECT_EQ(MainCaption(), L"繼續下載");
  EXPECT_EQ(record().statusText, kPauseMessage);
  EXPECT_STREQ(StageLabel(record()), L"下載已暫停");
  EXPECT_FALSE(window().EditReadOnly());
  window().SaveScreenshot(L"paused");

  // Resuming shows the held bytes at once, before the new job reports.
  g_script.downloadHeld = 700;
  window().Press(kIdMainButton);
  EXPECT_EQ(record().uiState, DownloadRunning);
  EXPECT_EQ(record().progressSnapshot.stage, ReadingManifest);
  EXPECT_EQ(record().progressSnapshot.done, 400u);
  EXPECT_EQ(record().progressSnapshot.total, 1000u);
  EXPECT_TRUE(record().statusText.empty());
  ASSERT_TRUE(window().PumpUntil([&] { return record().progressSnapshot.done == 700; }));

  // The verified package is installed without another press.
  ReleaseOneJob();
  ASSERT_TRUE(window().PumpUntil([&] { return record().uiState == Installing; }));
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(record().job->kind, InstallPackage);
  // Three job runs in all: the download before the pause, the one after it, and the install.
  EXPECT_EQ(g_installRuns.load() + g_downloadRuns.load(), 3);
  EXPECT_EQ(MainCaption(), L"正在安裝…");
  EXPECT_FALSE(window().Enabled(kIdMainButton));
  EXPECT_TRUE(window().EditReadOnly());
  EXPECT_TRUE(record().statusText.empty());
  EXPECT_EQ(record().downloadOutcome.status, Verified);
  ASSERT_TRUE(window().PumpUntil([&] { return record().progressSnapshot.stage == Extracting; }));
  EXPECT_STREQ(StageLabel(record()), L"解壓安裝中");
  window().SaveScreenshot(L"installing");

  // Ends the held install, which succeeds with the scripted launcher path.
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(record().uiState, Installed);
  EXPECT_EQ(MainCaption(), L"立即啟動遊戲");
  EXPECT_TRUE(window().Enabled(kIdMainButton));
  EXPECT_STREQ(StageLabel(record()), L"安裝完成");
  EXPECT_STREQ(StatusLine(record()), L"桌面捷徑已建立，可立即啟動遊戲。");
  EXPECT_EQ(record().launcherPath, L"I:\\launcher.exe");
  EXPECT_NE(record().downloadOutcome.status, Verified) << "the package is dropped on success";
  window().SaveScreenshot(L"installed");

  // Editing the directory afterwards starts over.
  window().TypeDirectory(directory_);
  EXPECT_EQ(record().uiState, Idle);
  EXPECT_EQ(MainCaption(), L"開始安裝");
  EXPECT_TRUE(record().launcherPath.empty());
}

TEST_F(InstallerWindowTest, PressingDuringThePrepareJobStartsOnceItHasEnded) {
  g_script.prepareWaits = true;
  // The stopped prepare job ends only once the test lets it, after the
  // screenshot below.
  g_script.stopWaitsForRelease = true;
  // The download is scripted to fail, so the started job ends quickly in DownloadFailed.
  g_script.downloadResult.status = Failed;
  g_script.downloadResult.message = L"無法連線。";
  Open();
  ASSERT_NE(record().job, nullptr);
  // A press while the prepare job runs only marks the start as pending and stops the prepare job.
  // The download starts once that job has ended.
  window().Press(kIdMainButton);
  EXPECT_TRUE(record().startPending);
  EXPECT_EQ(MainCaption(), L"準備下載…");
  EXPECT_FALSE(window().Enabled(kIdMainButton));
  EXPECT_TRUE(window().EditReadOnly());
  EXPECT_EQ(record().job->kind, Prepare);
  window().SaveScreenshot(L"start-pending");
  window().Press(kIdMainButton);
  EXPECT_EQ(record().job->kind, Prepare) << "a second press does nothing";
  // 300 ms of pumping while the stopped prepare job is still held: no download may start in that
  // time.
  window().PumpFor(300);
  EXPECT_EQ(g_downloadRuns, 0) << "nothing starts while the prepare job is stopping";
  EXPECT_EQ(MainCaption(), L"準備下載…");

  ReleaseOneJob();
  // Releasing the prepare job lets the pending start run. The pending flag is cleared once the
  // download begins.
  ASSERT_TRUE(window().PumpUntil([&] { return g_downloadRuns > 0; }));
  EXPECT_FALSE(record().startPending);
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(g_downloadRuns, 1);
  EXPECT_EQ(record().uiState, DownloadFailed);
  EXPECT_EQ(MainCaption(), L"重試下載");
  EXPECT_EQ(record().statusText, L"無法連線。");
}

TEST_F(InstallerWindowTest, RefusedStartsLeaveTheStateAndSayWhy) {
  Open();
  struct Case {
    std::wstring text;
    const wchar_t* message;
  } cases[] = {
      {L"", L"請選擇遊戲安裝目錄。"},
      {L"Games\\Talvoria", L"請選擇本機磁碟上的遊戲資料夾。"},
      {L"I:\\", L"請選擇本機磁碟上的遊戲資料夾。"},
      {directory_ + L"\\COM1", L"安裝目錄包含無效或保留的名稱。"},
      {directory_ + L"\\missing\\Talvoria",
       L"無法使用此安裝目錄，請選擇可寫入且沒有連結的本機資料夾。"},
  };
  // All cases run in one window, one after another. Each refusal must leave the state Idle, start
  // nothing and show its own message.
  for (const Case& c : cases) {
    window().TypeDirectory(c.text);
    window().Press(kIdMainButton);
    EXPECT_EQ(record().job, nullptr) << "nothing started for '" << std::string(c.text.begin(), c.text.end()) << "'";
    EXPECT_EQ(record().uiState, Idle);
    EXPECT_EQ(record().statusText, c.message);
    EXPECT_EQ(MainCaption(), L"開始安裝");
  }
  EXPECT_EQ(g_downloadRuns, 0);
  // No refused directory replaced the one remembered in SetUp.
  EXPECT_EQ(ReadRememberedDirectory(), directory_) << "a refused directory is not remembered";
  window().SaveScreenshot(L"refused-directory");
}

// A process with no room left for another thread: every free stretch of the
// address space at least a thread's stack long reserved (never committed),
// and then threads parked until no further one can be started (Wine keeps
// thread stacks in an area of its own). Everything is given back when the
// object goes.
class NoRoomForAThread {
 public:
  NoRoomForAThread() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // Reservations must begin on an allocation-granularity boundary, so each free region's start
    // is rounded up. With granularity 65536 and base 0x12345000, start becomes 0x12350000.
    const auto granularity = static_cast<std::uintptr_t>(system.dwAllocationGranularity);
    auto address = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    const auto end = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (address < end &&
           VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == sizeof region) {
      const auto base = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
      const std::uintptr_t next = base + region.RegionSize;
      const std::uintptr_t start = (base + granularity - 1) / granularity * granularity;
      // Only free regions with at least kStackReserve bytes left after rounding are reserved.
      // Checking next > start first keeps the unsigned subtraction from wrapping when rounding
      // passes a small region's end.
      if (region.State == MEM_FREE && next > start && next - start >= kStackReserve) {
        if (void* taken = VirtualAlloc(reinterpret_cast<void*>(start), next - start, MEM_RESERVE,
                                       PAGE_NOACCESS)) {
          taken_.push_back(taken);
        }
      }
      // Stops if a region does not move the address forward, so a zero-size or wrapping answer
      // cannot loop forever.
      if (next <= address) break;
      address = next;
    }
    // Bounded, so that a system that never refuses cannot exhaust the machine.
    while (parked_.size() < 4000) {
      // Each parked thread blocks on release_. The loop ends at the first thread that cannot be
      // created.
      HANDLE thread = CreateThread(nullptr, 0, &Park, release_.get(), 0, nullptr);
      if (thread == nullptr) break;
      parked_.push_back(thread);
    }
  }
  // release_ is a manual-reset event, so one SetEvent frees every parked thread. Each thread is
  // waited for before its handle closes, and each reservation is then freed with size 0, as
  // MEM_RELEASE requires.
  ~NoRoomForAThread() {
    SetEvent(release_.get());
    for (HANDLE thread : parked_) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    for (void* taken : taken_) VirtualFree(taken, 0, MEM_RELEASE);
  }
  NoRoomForAThread(const NoRoomForAThread&) = delete;
  NoRoomForAThread& operator=(const NoRoomForAThread&) = delete;

  // Whether the last thread tried could not be started.
  bool full() const { return parked_.size() < 4000; }

 private:
  // Free regions shorter than this are left alone.
  static constexpr SIZE_T kStackReserve = 2 * 1048576;  // the test program's default
  static DWORD WINAPI Park(void* release) {
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    return 0;
  }

  UniqueHandle release_;
  std::vector<void*> taken_;
  std::vector<HANDLE> parked_;
};

// A job whose thread cannot be started (the address space has no room for
// its stack) leaves the window as it was, says so, and remembers nothing;
// the next press, with room again, starts it.
TEST_F(InstallerWindowTest, AJobThatCannotStartLeavesTheWindowAsItWasAndSaysSo) {
  g_script.downloadWaits = true;
  Open();
  // The directory exists and is usable, so the failure to start a thread is the only reason for a
  // refusal.
  const std::wstring elsewhere = directory_ + L"\\elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  window().TypeDirectory(elsewhere);
  // Held for a moment only: the window refuses without a new thread, but
  // Wine's helpers might want one.
  {
    const NoRoomForAThread noRoom;
    ASSERT_TRUE(noRoom.full());
    window().Press(kIdMainButton);
  }
  EXPECT_EQ(record().job, nullptr);
  EXPECT_EQ(record().statusText, L"無法啟動背景作業，請重試。");
  EXPECT_EQ(record().uiState, Idle);
  EXPECT_EQ(MainCaption(), L"開始安裝");
  EXPECT_TRUE(window().Enabled(kIdMainButton));
  EXPECT_EQ(g_downloadRuns, 0);
  EXPECT_EQ(ReadRememberedDirectory(), directory_) << "a start that never ran is not remembered";
  // The refused start wrote nothing into the chosen directory.
  EXPECT_TRUE(ListFolder(elsewhere).empty());

  // With room again, the same press starts the download and only now remembers the directory.
  window().Press(kIdMainButton);
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(record().uiState, DownloadRunning);
  ASSERT_TRUE(window().PumpUntil([] { return g_downloadRuns == 1; }));
  EXPECT_EQ(ReadRememberedDirectory(), elsewhere);
  // Ends the held download so the window has no job when the fixture destroys it.
  ReleaseAllJobs();
  ASSERT_TRUE(window().WaitForNoJob());
}

TEST_F(InstallerWindowTest, AFailedDownloadOffersARetry) {
  struct Case {
    const wchar_t* message;
    const wchar_t* line;
  } cases[] = {{L"無法連線。", L"無法連線。"}, {L"", L"下載失敗。"}};
  Open();
  // Both cases run in one window. The second press comes from DownloadFailed and retries, hence
  // two runs. An empty job message falls back to a generic line.
  for (const Case& c : cases) {
    g_script.downloadResult.status = Failed;
    g_script.downloadResult.message = c.message;
    window().Press(kIdMainButton);
    ASSERT_TRUE(window().WaitForNoJob());
    EXPECT_EQ(record().uiState, DownloadFailed);
    EXPECT_EQ(MainCaption(), L"重試下載");
    EXPECT_TRUE(window().Enabled(kIdMainButton));
    EXPECT_EQ(record().statusText, c.line);
    // The stage label stays at the manifest step, where the scripted job stopped reporting.
    EXPECT_STREQ(StageLabel(record()), L"讀取設定失敗") << "the job never got past the manifest";
  }
  window().SaveScreenshot(L"download-failed");
  EXPECT_EQ(g_downloadRuns, 2);
}

TEST_F(InstallerWindowTest, AFailedInstallKeepsThePackageForAnotherInstall) {
  g_script.downloadResult.status = Verified;
  g_script.installResult.message = L"磁碟空間不足。";
  Open();
  window().Press(kIdMainButton);
  // Waits for the download and the install that follows it to both have ended.
  ASSERT_TRUE(window().PumpUntil([&] { return g_installRuns == 1 && record().job == nullptr; }));
  EXPECT_EQ(record().uiState, InstallReady);
  EXPECT_EQ(MainCaption(), L"重新安裝");
  EXPECT_EQ(record().statusText, L"磁碟空間不足。");
  EXPECT_STREQ(StageLabel(record()), L"安裝失敗");
  EXPECT_EQ(record().downloadOutcome.status, Verified);
  window().SaveScreenshot(L"install-failed");

  // Without a message the line says the package was kept; the next press
  // installs again instead of downloading.
  g_script.installResult.message.clear();
  window().Press(kIdMainButton);
  EXPECT_EQ(record().uiState, Installing);
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(g_downloadRuns, 1);
  EXPECT_EQ(g_installRuns, 2);
  EXPECT_EQ(record().statusText, L"無法完成安裝，已保留下載的 ZIP。");

  // A new directory keeps the verified package for installing there.
  window().TypeDirectory(directory_ + L"\\elsewhere");
  EXPECT_EQ(record().uiState, InstallReady);
  EXPECT_EQ(record().statusText, L"可將已驗證的 ZIP 安裝到新選擇的目錄。");
  // For a non-ASCII directory the warning takes the status line, but the state and button stay as
  // they were.
  window().TypeDirectory(directory_ + L"\\別處");
  EXPECT_EQ(record().uiState, InstallReady);
  EXPECT_EQ(MainCaption(), L"重新安裝");
  EXPECT_EQ(record().statusText, L"路徑含中文或特殊字元，舊版登入器可能無法啟動。");
}

TEST_F(InstallerWindowTest, AnInstallThatLostThePackageAsksForANewDownload) {
  g_script.downloadResult.status = Verified;
  // mustRedownload makes the window drop the verified package and fall back to DownloadFailed
  // rather than InstallReady.
  g_script.installResult.mustRedownload = true;
  g_script.installResult.message = L"已驗證的 ZIP 不在快取中，請重新下載。";
  Open();
  window().Press(kIdMainButton);
  ASSERT_TRUE(window().PumpUntil([&] { return g_installRuns == 1 && record().job == nullptr; }));
  EXPECT_EQ(record().uiState, DownloadFailed);
  EXPECT_EQ(MainCaption(), L"重試下載");
  EXPECT_EQ(record().statusText, L"已驗證的 ZIP 不在快取中，請重新下載。");
  EXPECT_NE(record().downloadOutcome.status, Verified);

  // Scripted to fail so the retried download ends quickly. The press must start a download, not an
  // install.
  g_script.downloadResult.status = Failed;
  window().Press(kIdMainButton);
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(record().job->kind, DownloadPackage);
  ASSERT_TRUE(window().WaitForNoJob());
}

TEST_F(InstallerWindowTest, TheDirectoryCannotBeEditedWhileADownloadRuns) {
  g_script.downloadWaits = true;
  Open();
  window().Press(kIdMainButton);
  ASSERT_EQ(record().uiState, DownloadRunning);
  EXPECT_TRUE(window().EditReadOnly());
  // Even text put in by a program leaves the running state alone.
  window().TypeDirectory(L"I:\\elsewhere");
  EXPECT_EQ(record().uiState, DownloadRunning);
  EXPECT_EQ(MainCaption(), L"暫停下載");
  // Pausing is the way out, and the job ends in Paused.
  window().Press(kIdMainButton);
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(record().uiState, Paused);
}

TEST_F(InstallerWindowTest, TheMinimizeAndCloseButtonsTrackTheMouse) {
  Open();
  HWND close = window().Control(kIdClose);
  RECT rect;
  GetWindowRect(close, &rect);
  // The real cursor is moved over the button's centre before the WM_MOUSEMOVE, so the cursor truly
  // is over the button.
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  SendMessageW(close, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(record().hoveredButton, close);
  HWND minimize = window().Control(kIdMinimize);
  GetWindowRect(minimize, &rect);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  SendMessageW(minimize, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(record().hoveredButton, minimize);
  // Disabling the hovered button clears the hover at once.
  EnableWindow(minimize, FALSE);
  EXPECT_EQ(record().hoveredButton, nullptr) << "a disabled button drops its hover";
  SendMessageW(minimize, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(record().hoveredButton, nullptr) << "a disabled button does not react";
  EnableWindow(minimize, TRUE);
  SendMessageW(minimize, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(record().hoveredButton, minimize);
  SendMessageW(minimize, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(record().hoveredButton, nullptr);
}

TEST_F(InstallerWindowTest, SlideButtonsSelectTheirSlideAndTheFadeEnds) {
  Open();
  EXPECT_EQ(record().currentSlide, 0);
  // kIdFirstSlideButton + n selects slide n. The slide shown before becomes previousSlide for the
  // cross-fade.
  window().Press(kIdFirstSlideButton + 2);
  EXPECT_EQ(record().currentSlide, 2);
  EXPECT_EQ(record().previousSlide, 0);
  // Pressing the slide already shown changes nothing.
  window().Press(kIdFirstSlideButton + 2);
  EXPECT_EQ(record().previousSlide, 0);
  // Allows up to 3000 ms for the fade timer to stop.
  ASSERT_TRUE(window().PumpUntil([&] { return !record().animating; }, 3000))
      << "the cross-fade timer stops after its quarter second";
  window().Press(kIdFirstSlideButton + 3);
  EXPECT_EQ(record().currentSlide, 3);
  EXPECT_EQ(record().previousSlide, 2);
}

TEST_F(InstallerWindowTest, ClosingDuringADownloadHidesTheWindowAndWaitsForTheJob) {
  g_script.downloadWaits = true;
  // The stopped download ends only once the test lets it.
  g_script.stopWaitsForRelease = true;
  Open();
  window().Press(kIdMainButton);
  ASSERT_EQ(record().uiState, DownloadRunning);
  SendMessageW(window().hwnd(), WM_CLOSE, 0, 0);
  // The close asks the running job to stop through its stop event.
  EXPECT_TRUE(IsStopRequested(record().job->stopEvent.get()));
  // The player is answered at once; the window itself stays until the job
  // has ended, since the job still reports into it.
  EXPECT_TRUE(window().IsOpen());
  EXPECT_FALSE(IsWindowVisible(window().hwnd()));
  EXPECT_FALSE(g_downloadReturned);
  EXPECT_TRUE(record().closing);
  EXPECT_FALSE(window().Enabled(kIdClose));
  EXPECT_TRUE(window().Enabled(kIdMinimize));
  EXPECT_FALSE(window().Enabled(kIdMainButton));
  EXPECT_EQ(MainCaption(), L"暫停下載");
  EXPECT_STREQ(StatusLine(record()), L"正在停止目前作業，請稍候。");
  EXPECT_STREQ(StageLabel(record()), L"正在關閉");
  // Neither a press nor another close starts or ends anything meanwhile.
  window().Press(kIdMainButton);
  SendMessageW(window().hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(record().uiState, DownloadRunning);
  EXPECT_FALSE(IsWindowVisible(window().hwnd()));
  // Handles what is already queued; the window must outlive this while the job is held.
  window().PumpFor(0);
  EXPECT_TRUE(window().IsOpen()) << "the job is still stopping";
  EXPECT_FALSE(g_downloadReturned);
  ReleaseOneJob();
  // Releasing the job lets it end. Only then is the window destroyed.
  ASSERT_TRUE(window().PumpUntil([&] { return !window().IsOpen(); }));
  EXPECT_TRUE(g_downloadReturned) << "destroyed only after the job ended";
  EXPECT_EQ(record().job, nullptr);
  // The quit message follows destruction, with exit code 0.
  ASSERT_TRUE(window().PumpUntil([&] { return window().sawQuit(); }, 2000));
  EXPECT_EQ(window().quitCode(), 0u);
  EXPECT_EQ(g_downloadRuns, 1);
}

TEST_F(InstallerWindowTest, ClosingWithoutAJobDestroysTheWindowAtOnce) {
  Open();
  ASSERT_EQ(record().job, nullptr);
  // With no job, WM_CLOSE destroys the window inside the same SendMessageW call.
  SendMessageW(window().hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(window().IsOpen());
  ASSERT_TRUE(window().PumpUntil([&] { return window().sawQuit(); }, 2000));
  EXPECT_EQ(window().quitCode(), 0u);
}

TEST_F(InstallerWindowTest, EndingTheSessionWaitsAtMostThreeSecondsForTheJob) {
  g_script.downloadWaits = true;
  // The job ignores the stop request, so the window's wait can only end by its time limit.
  g_script.downloadIgnoresStop = true;
  Open();
  window().Press(kIdMainButton);
  ASSERT_NE(record().job, nullptr);
  const DWORD start = GetTickCount();
  // SendMessageW returns only when the handler is done, so the measured time is the handler's
  // wait. Unsigned subtraction of tick counts stays right across a wrap.
  SendMessageW(window().hwnd(), WM_ENDSESSION, TRUE, 0);
  const DWORD waited = GetTickCount() - start;
  // The three seconds are the behaviour; the upper bound leaves a loaded
  // machine room and still tells them from the job's own minute.
  EXPECT_GE(waited, 2900u);
  EXPECT_LT(waited, 20000u);
  EXPECT_TRUE(IsStopRequested(record().job->stopEvent.get()));
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  // The job was left to finish afterwards; released without a verified package, it ends in
  // DownloadFailed.
  EXPECT_EQ(record().uiState, DownloadFailed) << "the job ended on its own terms";
}

// A verified download that ends while Windows ends the session does not
// start the install in the last moments before the process goes.
TEST_F(InstallerWindowTest, NoJobStartsOnceTheSessionHasEnded) {
  g_script.downloadWaits = true;
  g_script.downloadIgnoresStop = true;
  g_script.downloadResult.status = Verified;
  Open();
  window().Press(kIdMainButton);
  ASSERT_NE(record().job, nullptr);
  // Released once the window has asked the job to stop, which it does just
  // before it waits: the job ends during the wait.
  const HANDLE stopEvent = record().job->stopEvent.get();
  // Waits for the stop request (up to 10 s), which the window makes just before its wait, then
  // releases the job. The job therefore ends during the window's wait.
  std::thread release([stopEvent] {
    WaitForSingleObject(stopEvent, 10000);
    ReleaseOneJob();
  });
  SendMessageW(window().hwnd(), WM_ENDSESSION, TRUE, 0);
  release.join();
  ASSERT_TRUE(window().WaitForNoJob());
  // Pumps 500 ms so any late message about the ended job is handled. Even so, no install starts.
  window().PumpFor(500);
  EXPECT_EQ(g_installRuns, 0);
  EXPECT_EQ(record().job, nullptr);
  // The verified package is kept: the state is InstallReady, with no job running.
  EXPECT_EQ(record().uiState, InstallReady);
}

}  // namespace
