// Scripted job bodies and the driver of a real installer window.
#include "tests/app/WindowTestSupport.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

#include <stdexcept>

#include "app/KeepAwake.h"
#include "app/MainWindow.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/support/TestEnvironment.h"

// The script the body functions read, plus counters and a flag they update on each run; tests read
// these afterwards, and ResetScript restores all of them.
JobScript g_script;
std::atomic<int> g_prepareRuns{0};
std::atomic<int> g_downloadRuns{0};
std::atomic<int> g_installRuns{0};
std::atomic<bool> g_downloadReturned{false};

namespace {

// What the process entry sets up before the window: DPI awareness, a COM
// apartment, the tooltip class and GDI+.
class WindowEnvironment : public ::testing::Environment {
 public:
  // Each ASSERT returns from SetUp at its first failure, so later steps are skipped. TearDown
  // undoes GDI+ before COM, the reverse of this order.
  void SetUp() override {
    SetProcessDPIAware();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    Gdiplus::GdiplusShutdown(token_);
    CoUninitialize();
  }

 private:
  // Written by GdiplusStartup and handed back to GdiplusShutdown in TearDown.
  ULONG_PTR token_ = 0;
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// Auto-reset event, created once on first use: one SetEvent ends exactly one wait and then clears
// itself. With no body waiting, it stays set until a wait consumes it.
HANDLE ReleaseOne() {
  static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

// Manual-reset event: once set, every current and later wait ends at once, until ResetScript
// clears it.
HANDLE ReleaseAll() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

enum class WaitEnd { Stopped, Released };

// Bounded so that a broken window cannot hang the suite.
WaitEnd WaitForStopOrRelease(HANDLE stopEvent, bool honourStop = true) {
  // With bWaitAll FALSE the lowest signalled index wins, so a release beats a stop that is set at
  // the same time. The stop sits last so that a count of 2 leaves it out.
  HANDLE events[3] = {ReleaseOne(), ReleaseAll(), stopEvent};
  const DWORD count = honourStop ? 3 : 2;
  // A timeout returns WAIT_TIMEOUT, which is not the stop index, so it is reported as Released.
  const DWORD which = WaitForMultipleObjects(count, events, FALSE, 60000);
  if (which == WAIT_OBJECT_0 + 2) {
    // The result of this second wait is ignored: Stopped is returned whether a release or the
    // timeout ended it.
    if (g_script.stopWaitsForRelease) WaitForMultipleObjects(2, events, FALSE, 60000);
    return WaitEnd::Stopped;
  }
  return WaitEnd::Released;
}

void Report(ProgressCallbackFn progress, void* job, ProgressStage stage, std::uint64_t done,
            std::uint64_t total, std::uint64_t rate = 0) {
  ProgressState state;
  state.stage = stage;
  state.done = done;
  state.total = total;
  state.bytesPerSecond = rate;
  progress(state, job);
}

void PublishInfo(ManifestInfoCallbackFn info, void* job) {
  Manifest manifest;
  manifest.version = kScriptVersion;
  manifest.discord = kScriptDiscord;
  manifest.size = g_script.packageTotal;
  info(manifest, job);
}

// Counts the run, then may publish the manifest, report the held bytes as Downloading progress
// (preparedHeld 400 of the default 1000 shows 400/1000), and wait. How the wait ended does not
// change the outcome, which carries only the scripted launcher path.
PrepareOutcome ScriptedPrepare(const std::wstring&, HANDLE stopEvent, ProgressCallbackFn progress,
                               ManifestInfoCallbackFn info, void* job) {
  ++g_prepareRuns;
  if (g_script.prepareInfo) PublishInfo(info, job);
  if (g_script.preparedHeld != 0) {
    Report(progress, job, Downloading, g_script.preparedHeld, g_script.packageTotal);
  }
  if (g_script.prepareWaits) WaitForStopOrRelease(stopEvent);
  PrepareOutcome outcome;
  outcome.installedLauncherPath = g_script.preparedInstalledLauncher;
  return outcome;
}

// Reports ReadingManifest 0/0 and publishes the manifest before any wait. With the defaults, a
// waiting download shows 400/1000 at 250 bytes per second.
DownloadOutcome ScriptedDownload(const std::wstring& directory, HANDLE stopEvent,
                                 ProgressCallbackFn progress, void* job,
                                 ManifestInfoCallbackFn info) {
  ++g_downloadRuns;
  Report(progress, job, ReadingManifest, 0, 0);
  PublishInfo(info, job);
  DownloadOutcome outcome = g_script.downloadResult;
  if (g_script.downloadWaits) {
    Report(progress, job, Downloading, g_script.downloadHeld, g_script.packageTotal, 250);
    // downloadIgnoresStop drops the stop event from the wait, so only a release ends it. A stop
    // throws away the scripted result for a bare Resumable outcome.
    if (WaitForStopOrRelease(stopEvent, !g_script.downloadIgnoresStop) == WaitEnd::Stopped) {
      outcome = DownloadOutcome{};
      outcome.status = Resumable;
      outcome.message = kPauseMessage;
    }
  }
  // Only a Verified outcome gets a package path, the one the install body's guard requires.
  if (outcome.status == Verified) outcome.packagePath = directory + L"\\package.zip";
  // Thrown after any wait but before g_downloadReturned is set, so a test can tell a throw from a
  // return.
  if (g_script.downloadThrows) throw std::runtime_error("scripted download failure");
  g_downloadReturned = true;
  return outcome;
}

InstallOutcome ScriptedInstall(const std::wstring&, const DownloadOutcome& download,
                               HANDLE stopEvent, ProgressCallbackFn progress, void* job) {
  // Counted even when the guard below refuses the download.
  ++g_installRuns;
  InstallOutcome outcome = g_script.installResult;
  // An install job that was not handed the verified package has nothing to install.
  if (download.status != Verified || download.packagePath.empty()) {
    outcome = InstallOutcome{};
    outcome.message = L"no verified package was handed over";
    return outcome;
  }
  // Reports half of the extraction before waiting. The wait ignores the stop event, so only a
  // release ends it.
  Report(progress, job, Extracting, 1, 2);
  if (g_script.installWaits) WaitForStopOrRelease(stopEvent, false);
  if (g_script.installThrows) throw std::runtime_error("scripted install failure");
  return outcome;
}

}  // namespace

const JobBodies kScriptedBodies = {ScriptedPrepare, ScriptedDownload, ScriptedInstall};
// The same prepare body in both sets; only download and install go through the keep-awake
// wrappers.
const JobBodies kScriptedBodiesKeepingAwake = {
    ScriptedPrepare, DownloadKeepingAwake<ScriptedDownload>, InstallKeepingAwake<ScriptedInstall>};

void ReleaseOneJob() { SetEvent(ReleaseOne()); }
void ReleaseAllJobs() { SetEvent(ReleaseAll()); }

// Also clears both release events, so a release left over from an earlier test cannot end the next
// test's first wait at once.
void ResetScript() {
  g_script = JobScript{};
  g_prepareRuns = 0;
  g_downloadRuns = 0;
  g_installRuns = 0;
  g_downloadReturned = false;
  ResetEvent(ReleaseOne());
  ResetEvent(ReleaseAll());
}

WindowDriver::WindowDriver(const JobBodies& bodies)
    : record_(std::make_unique<InstallerWindow>(GetModuleHandleW(nullptr), bodies)) {}

WindowDriver::~WindowDriver() {
  // Releases every body first, so that no job stays blocked while the window closes and the record
  // is destroyed.
  ReleaseAllJobs();
  if (IsOpen()) {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    PumpUntil([this] { return !IsOpen(); });
  }
  // The condition already holds, so this dispatches at most one pending message besides any
  // WM_QUIT.
  PumpFor(0);
  record_.reset();
}

bool WindowDriver::Open() {
  LoadWindowArtwork(*record_);
  // The artwork goes into the record before the class is registered and the window created. A
  // failure leaves hwnd_ null.
  if (!RegisterInstallerWindowClass(GetModuleHandleW(nullptr))) return false;
  hwnd_ = CreateInstallerWindow(*record_, SW_SHOWNORMAL);
  return hwnd_ != nullptr;
}

bool WindowDriver::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // WM_QUIT is recorded rather than ending the pump, so tests can check sawQuit and quitCode
        // while pumping goes on.
        sawQuit_ = true;
        quitCode_ = message.wParam;
        continue;
      }
      // IsDialogMessageW gives Tab and arrow navigation. Once the window is gone, messages are
      // dispatched plainly.
      if (!IsOpen() || !IsDialogMessageW(hwnd_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // Checked after every message: with the artwork painted, the queue may
      // not run dry before a state that lasts one poll has passed.
      if (done()) return true;
    }
    if (done()) return true;
    // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
    if (GetTickCount() - start >= timeoutMs) return false;
    // Sleeps up to 10 ms, or until input arrives, instead of spinning.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void WindowDriver::PumpFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  // The extra second of timeout lets the elapsed-time condition end the pump rather than the
  // timeout.
  PumpUntil([&] { return GetTickCount() - start >= milliseconds; }, milliseconds + 1000);
}

bool WindowDriver::WaitForNoJob(DWORD timeoutMs) {
  return PumpUntil([this] { return record_->job == nullptr; }, timeoutMs);
}

std::wstring WindowDriver::Text(int id) const {
  wchar_t text[300] = {};
  // Text longer than 299 characters is cut off.
  GetWindowTextW(Control(id), text, 300);
  return text;
}

bool WindowDriver::EditReadOnly() const {
  return (GetWindowLongW(Control(kIdInstallDirectory), GWL_STYLE) & ES_READONLY) != 0;
}

void WindowDriver::Press(int id) {
  // Sent synchronously as the notification itself, without going through the button control.
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(Control(id)));
}

void WindowDriver::DoubleClick(int id) {
  HWND button = Control(id);
  RECT client;
  GetClientRect(button, &client);
  // The client centre: a 120x40 button gets (60, 20).
  const LPARAM centre = MAKELPARAM(client.right / 2, client.bottom / 2);
  for (const UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
    // The order a real double-click arrives in, where the second press comes as WM_LBUTTONDBLCLK.
    // The ups carry no MK_LBUTTON because the button is already released.
    SendMessageW(button, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, centre);
  }
}

void WindowDriver::Key(UINT virtualKey, bool shift) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  const BYTE shiftWas = keys[VK_SHIFT];
  // 0x80 marks Shift as down for GetKeyState. The saved value is restored only after the pump, so
  // the keys are handled while Shift still reads as set.
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  HWND target = GetFocus() != nullptr ? GetFocus() : hwnd_;
  // The scan code goes in bits 16 to 23 and the repeat count of 1 in the low word. The key-up adds
  // bits 30 and 31, previous state down and transition.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
  // Posted rather than sent, so that they pass through PumpUntil's IsDialogMessageW as real keys
  // would.
  PostMessageW(target, WM_KEYDOWN, virtualKey, scan | 1);
  PostMessageW(target, WM_KEYUP, virtualKey, scan | 1 | 0xC0000000);
  PumpFor(100);
  keys[VK_SHIFT] = shiftWas;
  SetKeyboardState(keys);
}

HWND WindowDriver::Focus() const {
  HWND focused = GetFocus();
  // A focus held by another window, such as a WindowInFront, gives null.
  return focused != nullptr && (focused == hwnd_ || IsChild(hwnd_, focused)) ? focused : nullptr;
}

void WindowDriver::TypeDirectory(const std::wstring& text) {
  SetWindowTextW(Control(kIdInstallDirectory), text.c_str());
}

void WindowDriver::SaveScreenshot(const std::wstring& name) {
  // The capture copies screen pixels, so the window is raised and repainted first. Anything still
  // covering it ends up in the picture.
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  PumpFor(50);
  RECT frame;
  GetWindowRect(hwnd_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  // The bitmap is deselected before GDI+ builds an image from it.
  SelectObject(memory, old);
  // Failures here, as when the folders already exist, are ignored.
  CreateDirectoryW(L"T:\\artifacts", nullptr);
  CreateDirectoryW(L"T:\\artifacts\\window", nullptr);
  const std::wstring path = L"T:\\artifacts\\window\\" + name + L".png";
  Gdiplus::GpBitmap* image = nullptr;
  // PNG encoder of GDI+.
  const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  // Flat GDI+ calls, which need the startup done in WindowEnvironment. The save's result is not
  // checked.
  if (Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) == Gdiplus::Ok) {
    Gdiplus::DllExports::GdipSaveImageToFile(image, path.c_str(), &png, nullptr);
    Gdiplus::DllExports::GdipDisposeImage(image);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void WindowDriver::AnnounceTaskbarButton() {
  // RegisterWindowMessageW returns the same number for the same name in every process, so the
  // window receives what the shell's message would be.
  SendMessageW(hwnd_, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
}

WindowInFront::WindowInFront()
    : hwnd_(CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE, 40, 40,
                            200, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {
  SetForegroundWindow(hwnd_);
}

WindowInFront::~WindowInFront() { DestroyWindow(hwnd_); }

std::wstring TestName() {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  // Each byte is widened on its own, which keeps ASCII names exact.
  return std::wstring(name.begin(), name.end());
}

std::wstring ReadRememberedDirectory() {
  wchar_t value[300] = {};
  // RegGetValueW takes the size in bytes: 600 here. Any failure, including a missing or too long
  // value, gives an empty string.
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRememberedDirectoryKey, kRememberedDirectoryValue,
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return value;
}
