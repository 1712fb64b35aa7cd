// The installer program itself, started as its own process: it opens its
// window and, closed with no job running, ends with exit code 0 and no box;
// started a second time in the session, it brings the running installer
// forward and ends, or waits for one that is closing; a screen reader in
// another process reads its window.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <memory>
#include <string>

#include "app/SessionInstance.h"
#include "core/UniqueHandles.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/app/WindowTestSupport.h"

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;

struct Search {
  DWORD processId;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  if (owner == search->processId && wcscmp(className, search->className) == 0 &&
      IsWindowVisible(hwnd)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the process with that class, or null.
HWND WindowOf(DWORD processId, const wchar_t* className) {
  Search search = {processId, className, nullptr};
  EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// TalvoriaInstaller.exe, started as a player starts it.
class Installer {
 public:
  Installer() {
    wchar_t commandLine[] = L"T:\\TalvoriaInstaller.exe";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, L"T:\\",
                       &startup, &process)) {
      CloseHandle(process.hThread);
      process_.reset(process.hProcess);
      id_ = process.dwProcessId;
    }
  }
  ~Installer() {
    if (Running()) TerminateProcess(process_.get(), 99);
  }

  bool started() const { return static_cast<bool>(process_); }
  bool Running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }
  HWND Window() const { return WindowOf(id_, L"MureInstaller"); }
  HWND Box() const { return WindowOf(id_, L"#32770"); }
  DWORD ExitCode() const {
    DWORD code = 12345;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  // Checks every 50 ms until the condition holds, the time is up or the
  // process has ended; `pump` (when given) keeps a window of this thread
  // answering meanwhile.
  bool Until(const std::function<bool()>& done, DWORD timeoutMs,
             const std::function<void()>& pump = nullptr) const {
    const DWORD start = GetTickCount();
    for (;;) {
      if (done()) return true;
      if (GetTickCount() - start >= timeoutMs) return false;
      if (pump) {
        pump();
      } else {
        Sleep(50);
      }
    }
  }

 private:
  UniqueHandle process_;
  DWORD id_ = 0;
};

TEST(InstallerProcess, ClosingWithoutAJobExitsWithCodeZero) {
  Installer installer;
  ASSERT_TRUE(installer.started()) << GetLastError();
  HWND window = nullptr;
  ASSERT_TRUE(installer.Until([&] { return (window = installer.Window()) != nullptr; }, 15000))
      << "the installer window never appeared";
  // Closing while the prepare job may still run is also a normal close: the
  // window then waits for the job before it goes.
  PostMessageW(window, WM_CLOSE, 0, 0);

  // A message box would keep the process alive.
  ASSERT_TRUE(installer.Until([&] { return !installer.Running(); }, 30000))
      << "the installer did not end after its window closed";
  EXPECT_EQ(installer.ExitCode(), 0u);
}

// A second start (a slow double-click, a second shortcut) meets the running
// installer: its window comes back from the taskbar to the front, and the
// second copy ends at once, without a window of its own.
TEST(InstallerProcess, ASecondStartBringsTheRunningWindowForwardAndEnds) {
  Installer first;
  ASSERT_TRUE(first.started()) << GetLastError();
  HWND window = nullptr;
  ASSERT_TRUE(first.Until([&] { return (window = first.Window()) != nullptr; }, 15000));
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(first.Until([&] { return IsIconic(window) != FALSE; }, 5000));
  const WindowInFront other;

  Installer second;
  ASSERT_TRUE(second.started()) << GetLastError();
  bool secondShowedAWindow = false;
  ASSERT_TRUE(second.Until(
      [&] {
        secondShowedAWindow = secondShowedAWindow || second.Window() != nullptr;
        return !second.Running();
      },
      30000))
      << "the second start did not end";
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_FALSE(secondShowedAWindow);

  EXPECT_FALSE(IsIconic(window)) << "restored from the taskbar";
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(first.Until([&] { return GetForegroundWindow() == window; }, 5000))
      << "not brought to the front";
  EXPECT_TRUE(first.Running());

  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(first.Until([&] { return !first.Running(); }, 30000));
  EXPECT_EQ(first.ExitCode(), 0u);
}

// A screen reader is a program of its own: the window's lines and the edit
// box's name reach it across the process boundary.
TEST(InstallerProcess, AScreenReaderInAnotherProcessReadsTheWindow) {
  Installer installer;
  ASSERT_TRUE(installer.started()) << GetLastError();
  HWND window = nullptr;
  ASSERT_TRUE(installer.Until([&] { return (window = installer.Window()) != nullptr; }, 15000));
  ComPtr<IAccessible> client;
  ASSERT_EQ(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                       client.put_void()),
            S_OK);
  LONG count = 0;
  ASSERT_EQ(client->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 18);
  const auto read = [&](LONG id, bool value) {
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = id;
    BSTR text = nullptr;
    const HRESULT result =
        value ? client->get_accValue(child, &text) : client->get_accName(child, &text);
    std::wstring read = result == S_OK && text != nullptr ? text : L"(none)";
    SysFreeString(text);
    return read;
  };
  EXPECT_EQ(read(4, false), L"等待下載");
  EXPECT_EQ(read(5, false), L"進度");
  EXPECT_EQ(read(5, true), L"0%");

  ComPtr<IAccessible> edit;
  ASSERT_EQ(AccessibleObjectFromWindow(GetDlgItem(window, 201), static_cast<DWORD>(OBJID_CLIENT),
                                       IID_IAccessible, edit.put_void()),
            S_OK);
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  ASSERT_EQ(edit->get_accName(self, &name), S_OK);
  EXPECT_STREQ(name, L"遊戲安裝目錄");
  SysFreeString(name);

  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(installer.Until([&] { return !installer.Running(); }, 30000));
  EXPECT_EQ(installer.ExitCode(), 0u);
  // The object outlives the program that served it, and says so.
  EXPECT_TRUE(FAILED(client->get_accChildCount(&count)));
}

// The running installer here is a window of this test process holding the
// session's claim, closing for as long as the test keeps its download from
// ending; the second start is the real program.
class ClosingInstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetScript();
    ASSERT_FALSE(scratch_.path().empty());
    RememberInstallDirectory(scratch_.path());
    ASSERT_EQ(claim_.Claim(0), SessionInstance::Claimed);
    ASSERT_NE(claim_.secondStartMessage(), 0u);
    g_script.downloadWaits = true;
    g_script.stopWaitsForRelease = true;
    driver_ = std::make_unique<WindowDriver>(kScriptedBodies);
    driver_->record().secondStartMessage = claim_.secondStartMessage();
    ASSERT_TRUE(driver_->Open());
    ASSERT_TRUE(driver_->WaitForNoJob());
    driver_->Press(kIdMainButton);
    ASSERT_NE(driver_->record().job, nullptr);
    SendMessageW(driver_->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(driver_->record().closing);
  }

  void TearDown() override {
    driver_.reset();
    claim_.Release();
  }

  // Lets the closing window's job end, so that the window goes, and then
  // gives the claim back as the process would on its way out.
  void FinishClosing() {
    ReleaseOneJob();
    ASSERT_TRUE(driver_->PumpUntil([&] { return !driver_->IsOpen(); }));
    claim_.Release();
  }

  std::function<void()> Pump() {
    return [this] { driver_->PumpFor(50); };
  }

  ScratchDirectory scratch_{WindowTestFolder(TestName()), ScratchDirectory::Exact};
  SessionInstance claim_;
  std::unique_ptr<WindowDriver> driver_;
};

TEST_F(ClosingInstallerTest, ASecondStartWaitsForItAndThenOpens) {
  Installer second;
  ASSERT_TRUE(second.started()) << GetLastError();
  // The closing window answers that it is closing and stays hidden.
  driver_->PumpFor(1000);
  EXPECT_TRUE(second.Running());
  EXPECT_EQ(second.Window(), nullptr);
  EXPECT_EQ(second.Box(), nullptr);
  EXPECT_FALSE(IsWindowVisible(driver_->hwnd()));

  FinishClosing();
  HWND window = nullptr;
  ASSERT_TRUE(second.Until([&] { return (window = second.Window()) != nullptr; }, 15000))
      << "the second start never opened once the first had closed";
  EXPECT_EQ(second.Box(), nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(second.Until([&] { return !second.Running(); }, 30000));
  EXPECT_EQ(second.ExitCode(), 0u);
}

// Still closing after the wait: the second start says so and offers to try
// again; another try that finds it still closing, cancelled, ends the start.
TEST_F(ClosingInstallerTest, ASecondStartSaysTheInstallerIsStillClosing) {
  Installer second;
  ASSERT_TRUE(second.started()) << GetLastError();
  HWND box = nullptr;
  ASSERT_TRUE(second.Until([&] { return (box = second.Box()) != nullptr; },
                           kSecondStartWaitMs + 15000, Pump()))
      << "no box";
  EXPECT_EQ(TextOf(box), L"Talvoria安裝器");
  EXPECT_EQ(TextOf(GetDlgItem(box, kMessageBoxTextId)), L"安裝器仍在關閉，請稍後再試。");
  EXPECT_NE(GetDlgItem(box, IDRETRY), nullptr);
  EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
  EXPECT_EQ(second.Window(), nullptr);

  PostMessageW(box, WM_COMMAND, IDRETRY, 0);
  ASSERT_TRUE(second.Until([&] { return !IsWindow(box); }, 5000, Pump()));
  HWND again = nullptr;
  ASSERT_TRUE(second.Until([&] { return (again = second.Box()) != nullptr; },
                           kSecondStartWaitMs + 15000, Pump()))
      << "tried again, still closing: the box again";
  PostMessageW(again, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(second.Until([&] { return !second.Running(); }, 15000, Pump()));
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_TRUE(driver_->IsOpen()) << "the running installer was left alone";
  FinishClosing();
}

}  // namespace
