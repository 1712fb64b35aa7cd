// The window's shell actions on a real window: the game's launcher started
// from the main button with its own folder as working directory and the
// failure text when it cannot be, the Discord button's message boxes, and
// the folder dialog opening on the typed directory; and the process entry's
// start-up box.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/AppMessages.h"
#include "app/ProcessEntry.h"
#include "app/WindowControls.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/app/PaintTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The demo game's launcher as the build makes it (T: is the build folder).
constexpr wchar_t kBuiltLauncher[] = L"T:\\tools\\demogame\\Launcher.exe";
constexpr wchar_t kDemoGameWindowClass[] = L"TalvoriaDemoGame";

std::wstring ReadUtf16File(const std::wstring& path) {
  const std::string bytes = ReadWholeFile(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

void CloseDemoGameWindows() {
  while (HWND game = FindWindowW(kDemoGameWindowClass, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(game, &process);
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    PostMessageW(game, WM_CLOSE, 0, 0);
    if (handle != nullptr) {
      WaitForSingleObject(handle, 10000);
      CloseHandle(handle);
    } else {
      Sleep(200);
    }
  }
}

// Running processes started from exactly this exe file.
int RunningCopiesOf(const std::wstring& exe) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (QueryFullProcessImageNameW(process, 0, image, &length) &&
        CompareStringOrdinal(image, static_cast<int>(length), exe.c_str(),
                             static_cast<int>(exe.size()), TRUE) == CSTR_EQUAL) {
      ++count;
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return count;
}

class ShellActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetScript();
    ASSERT_FALSE(directory_.empty());
    RememberInstallDirectory(directory_);
    CloseDemoGameWindows();
  }

  void Open() {
    driver_ = std::make_unique<WindowDriver>(kScriptedBodies);
    ASSERT_TRUE(driver_->Open());
    if (!g_script.prepareWaits) {
      ASSERT_TRUE(driver_->WaitForNoJob());
    }
  }

  void TearDown() override {
    driver_.reset();
    CloseDemoGameWindows();
  }

  // The state a successful install leaves: the main button starts the game.
  void BecomeInstalled(const std::wstring& launcher) {
    record().launcherPath = launcher;
    record().uiState = Installed;
    record().statusText.clear();
    UpdateControls(record());
  }

  InstallerWindow& record() { return driver_->record(); }
  WindowDriver& window() { return *driver_; }

  ScratchDirectory scratch_{WindowTestFolder(L"shell-" + TestName()), ScratchDirectory::Exact};
  const std::wstring directory_ = scratch_.path();
  std::unique_ptr<WindowDriver> driver_;
};

TEST_F(ShellActionsTest, LaunchStartsTheLauncherInItsFolderThenFailsOnceItIsDeleted) {
  Open();
  const std::wstring game = directory_ + L"\\遊戲";
  ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr));
  const std::wstring launcher = game + L"\\Launcher.exe";
  ASSERT_TRUE(CopyFileW(kBuiltLauncher, launcher.c_str(), TRUE)) << GetLastError();
  const std::wstring marker = game + L"\\launched.txt";

  BecomeInstalled(launcher);
  ASSERT_EQ(window().Text(kIdMainButton), kCaptionLaunchGame);
  window().Press(kIdMainButton);
  ASSERT_TRUE(window().PumpUntil([&] { return FileExists(marker); }, 20000));
  // The marker is written whole before the launcher opens its window.
  ASSERT_TRUE(window().PumpUntil([] { return FindWindowW(kDemoGameWindowClass, nullptr) != nullptr; },
                                 20000));
  EXPECT_EQ(ReadUtf16File(marker), game);
  EXPECT_EQ(record().uiState, Installed);
  EXPECT_TRUE(record().statusText.empty());
  CloseDemoGameWindows();

  ASSERT_TRUE(DeleteFileW(launcher.c_str()));
  ASSERT_TRUE(DeleteFileW(marker.c_str()));
  window().Press(kIdMainButton);
  EXPECT_EQ(record().statusText, kMsgLaunchFailed);
  EXPECT_EQ(record().uiState, Installed);
  EXPECT_EQ(window().Text(kIdMainButton), kCaptionLaunchGame);
  EXPECT_TRUE(window().Enabled(kIdMainButton));
  window().PumpFor(300);
  EXPECT_FALSE(FileExists(marker));
  ClientPixels::Capture(window().hwnd()).Save(L"launch-failed");
}

TEST_F(ShellActionsTest, LaunchRefusesWhatIsNotAStartableFile) {
  Open();
  const std::wstring folder = directory_ + L"\\Launcher.exe";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring bare = L"Launcher.exe";
  const struct {
    const char* what;
    std::wstring path;
  } cases[] = {
      {"no launcher path", L""},
      {"a folder where the launcher was", folder},
      {"a path without a folder", bare},
      {"a launcher that is gone", directory_ + L"\\Missing.exe"},
  };
  for (const auto& c : cases) {
    BecomeInstalled(c.path);
    window().Press(kIdMainButton);
    EXPECT_EQ(record().statusText, kMsgLaunchFailed) << c.what;
    EXPECT_EQ(record().uiState, Installed) << c.what;
  }
}

TEST_F(ShellActionsTest, ADoubleClickActsOnce) {
  g_script.downloadWaits = true;
  Open();
  // The second click of a double-click must not pause the download that the
  // first one started.
  window().DoubleClick(kIdMainButton);
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(record().job->kind, DownloadPackage);
  EXPECT_EQ(record().uiState, DownloadRunning);
  EXPECT_EQ(window().Text(kIdMainButton), L"暫停下載");
  ReleaseAllJobs();
  ASSERT_TRUE(window().WaitForNoJob());

  // Each shell action starts one program: the game, or the program the
  // Discord link names (here the launcher, so that its starts can be counted).
  const std::wstring launcher = directory_ + L"\\Launcher.exe";
  ASSERT_TRUE(CopyFileW(kBuiltLauncher, launcher.c_str(), TRUE)) << GetLastError();
  const struct {
    const char* what;
    int button;
    std::function<void()> prepare;
  } cases[] = {
      {"立即啟動遊戲", kIdMainButton, [&] { BecomeInstalled(launcher); }},
      {"Discord 社群", kIdDiscord, [&] { record().discordUrl = launcher; }},
  };
  for (const auto& c : cases) {
    c.prepare();
    window().DoubleClick(c.button);
    // The shell has created every process it was asked for by now.
    EXPECT_EQ(RunningCopiesOf(launcher), 1) << c.what;
    EXPECT_TRUE(record().statusText.empty()) << c.what;
    ASSERT_TRUE(window().PumpUntil(
        [] { return FindWindowW(kDemoGameWindowClass, nullptr) != nullptr; }, 20000));
    CloseDemoGameWindows();
    ASSERT_TRUE(window().PumpUntil([&] { return RunningCopiesOf(launcher) == 0; }, 20000));
  }
}

TEST_F(ShellActionsTest, DiscordBoxWhileTheLinkIsStillBeingRead) {
  g_script.prepareWaits = true;
  g_script.prepareInfo = false;
  Open();
  window().PumpFor(300);
  ASSERT_NE(record().job, nullptr);
  ASSERT_TRUE(record().discordUrl.empty());
  ClientPixels::Capture(window().hwnd()).Save(L"info-loading");

  MessageBoxSeen seen;
  ASSERT_TRUE(PressAndReadMessageBox(window().hwnd(), kIdDiscord, seen));
  EXPECT_EQ(seen.text, kMsgDiscordLoading);
  EXPECT_EQ(seen.caption, kMsgAppTitle);
  EXPECT_TRUE(seen.owned);
  EXPECT_TRUE(seen.informationIcon);
  ReleaseAllJobs();
  ASSERT_TRUE(window().WaitForNoJob());
}

TEST_F(ShellActionsTest, DiscordBoxWhenNoLinkCame) {
  g_script.prepareInfo = false;
  Open();
  ASSERT_TRUE(record().discordUrl.empty());
  MessageBoxSeen seen;
  ASSERT_TRUE(PressAndReadMessageBox(window().hwnd(), kIdDiscord, seen));
  EXPECT_EQ(seen.text, kMsgDiscordUnavailable);
  EXPECT_EQ(seen.caption, kMsgAppTitle);
  EXPECT_TRUE(seen.owned);
  EXPECT_TRUE(seen.informationIcon);
}

TEST_F(ShellActionsTest, DiscordBoxWhenTheShellCannotOpenTheLink) {
  Open();
  // A scheme no program handles: the shell refuses it.
  record().discordUrl = L"talvoria-no-handler:invite";
  MessageBoxSeen seen;
  ASSERT_TRUE(PressAndReadMessageBox(window().hwnd(), kIdDiscord, seen));
  EXPECT_EQ(seen.text, kMsgDiscordOpenFailed);
  EXPECT_EQ(seen.caption, kMsgAppTitle);
  EXPECT_TRUE(seen.owned);
  EXPECT_TRUE(seen.errorIcon);
}

BOOL CALLBACK CountInstallerWindows(HWND window, LPARAM count) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (std::wstring(name) == L"MureInstaller") ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// The start-up box: a thread whose COM apartment is already multi-threaded
// cannot enter the single-threaded one the window needs, so the process
// entry tells the player, in its own box, and starts nothing.
TEST_F(ShellActionsTest, StartUpBoxWhenTheWindowCannotBeHad) {
  std::atomic<DWORD> entryThread{0};
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int code = -1;
  int windows = -1;
  std::thread entry([&] {
    const bool multiThreaded = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    entryThread = GetCurrentThreadId();
    SetEvent(entered);
    if (multiThreaded) {
      code = RunInstallerProcess(GetModuleHandleW(nullptr), SW_SHOWNORMAL, kScriptedBodies);
      windows = 0;
      EnumThreadWindows(GetCurrentThreadId(), CountInstallerWindows,
                        reinterpret_cast<LPARAM>(&windows));
      CoUninitialize();
    }
  });
  WaitForSingleObject(entered, 10000);
  CloseHandle(entered);
  MessageBoxSeen seen;
  DialogWatcher watcher(entryThread.load(), [&seen](HWND box) { ReadMessageBox(box, seen); });
  const bool answered = watcher.Finish();
  entry.join();
  ASSERT_TRUE(answered) << "no box appeared";
  EXPECT_EQ(seen.text, L"無法初始化安裝器視窗。");
  EXPECT_EQ(seen.caption, L"Talvoria安裝器");
  EXPECT_FALSE(seen.owned);
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(windows, 0) << "no window was made";
  EXPECT_EQ(g_prepareRuns, 0) << "no job was started";
  EXPECT_EQ(ReadRememberedDirectory(), directory_);
}

struct TextSearch {
  const std::wstring* text;
  bool found;
};

BOOL CALLBACK MatchChildText(HWND child, LPARAM param) {
  auto& search = *reinterpret_cast<TextSearch*>(param);
  wchar_t buffer[256] = {};
  GetWindowTextW(child, buffer, 256);
  if (*search.text == buffer) search.found = true;
  return !search.found;
}

// Whether a window or one of its descendants shows this text.
bool ShowsText(HWND root, const std::wstring& text) {
  TextSearch search = {&text, false};
  EnumChildWindows(root, MatchChildText, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The name the folder dialog's tree shows as selected.
std::wstring SelectedFolderName(HWND dialog) {
  HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
  const auto item =
      reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return L"";
  wchar_t text[MAX_PATH] = {};
  TVITEMW query = {};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return text;
}

// The first selection request the folder dialog receives on the window's
// thread, as the installer's callback makes it.
struct SelectionRequest {
  bool seen = false;
  bool byPath = false;
  std::wstring path;
};
SelectionRequest g_selectionRequest;

LRESULT CALLBACK RecordSelectionRequest(int code, WPARAM wParam, LPARAM lParam) {
  const auto& call = *reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call.message == BFFM_SETSELECTIONW && !g_selectionRequest.seen) {
    g_selectionRequest.seen = true;
    g_selectionRequest.byPath = call.wParam != 0;
    if (call.wParam != 0) g_selectionRequest.path = reinterpret_cast<const wchar_t*>(call.lParam);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct BrowseResult {
  bool answered = false;
  bool titled = false;
  std::wstring selected;
};

// Presses the browse button; once the dialog's tree shows `folderName` (or
// after a while), answers it. Wine's dialog sometimes fails to walk its tree
// to a folder requested while it initialises, and then takes the same
// request made again a moment later; the request the installer made is
// recorded separately.
BrowseResult Browse(WindowDriver& window, const std::wstring& folderPath,
                    const std::wstring& folderName, int answer) {
  g_selectionRequest = SelectionRequest{};
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, RecordSelectionRequest, nullptr,
                                 GetCurrentThreadId());
  BrowseResult result;
  DialogWatcher watcher(
      window.hwnd(),
      [&](HWND dialog) {
        result.titled = ShowsText(dialog, kTextBrowseTitle);
        for (int attempt = 0; attempt < 3; ++attempt) {
          const DWORD start = GetTickCount();
          while (GetTickCount() - start < 3000 &&
                 (result.selected = SelectedFolderName(dialog)) != folderName) {
            Sleep(50);
          }
          if (result.selected == folderName) break;
          SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                       reinterpret_cast<LPARAM>(folderPath.c_str()));
        }
      },
      answer);
  window.Press(kIdBrowse);
  result.answered = watcher.Finish();
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  return result;
}

TEST_F(ShellActionsTest, FolderDialogOpensOnTheTypedFolderAndCancelChangesNothing) {
  Open();
  const std::wstring typed = directory_ + L"\\新資料夾";
  ASSERT_TRUE(CreateDirectoryW(typed.c_str(), nullptr));
  window().TypeDirectory(typed);
  record().uiState = DownloadFailed;
  record().progressSnapshot.done = 5;
  UpdateControls(record());

  const BrowseResult result = Browse(window(), typed, L"新資料夾", IDCANCEL);
  ASSERT_TRUE(result.answered);
  EXPECT_TRUE(result.titled);
  EXPECT_TRUE(g_selectionRequest.seen);
  EXPECT_TRUE(g_selectionRequest.byPath);
  EXPECT_EQ(g_selectionRequest.path, typed);
  EXPECT_EQ(result.selected, L"新資料夾");
  EXPECT_EQ(window().Text(kIdInstallDirectory), typed);
  EXPECT_EQ(record().uiState, DownloadFailed);
  EXPECT_EQ(record().progressSnapshot.done, 5u);
}

TEST_F(ShellActionsTest, FolderChoiceReplacesTheDirectoryAndResetsTheState) {
  Open();
  const std::wstring chosen = directory_ + L"\\chosen";
  ASSERT_TRUE(CreateDirectoryW(chosen.c_str(), nullptr));
  // The dialog opens on the typed folder; accepting it writes it back, which
  // runs the edit-change rule even though the text is the same.
  window().TypeDirectory(chosen);
  record().uiState = DownloadFailed;
  record().statusText = L"x";
  record().progressSnapshot.done = 5;
  record().progressSnapshot.total = 10;
  const BrowseResult result = Browse(window(), chosen, L"chosen", IDOK);
  ASSERT_TRUE(result.answered);
  EXPECT_EQ(g_selectionRequest.path, chosen);
  ASSERT_EQ(result.selected, L"chosen");
  EXPECT_EQ(window().Text(kIdInstallDirectory), chosen);
  EXPECT_EQ(record().uiState, Idle);
  EXPECT_TRUE(record().statusText.empty());
  EXPECT_EQ(record().progressSnapshot.total, 0u);
}

}  // namespace
