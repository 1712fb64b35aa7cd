// Screen captures of the installer window and the watcher that answers its
// modal dialogs while the test thread sits in their message loops.
#include "tests/app/PaintTestSupport.h"

#include <gtest/gtest.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/AppMessages.h"
#include "app/ProgressFormat.h"
#include "app/WindowState.h"
#include "core/UniqueHandles.h"

namespace {

// How a child run started by RunAtDpi learns its DPI and the event through
// which it reports having taken it.
constexpr wchar_t kDpiVariable[] = L"TALVORIA_TEST_DPI";
constexpr wchar_t kDpiTakenVariable[] = L"TALVORIA_TEST_DPI_TAKEN";

// Reads the variable into a 128-character buffer. A missing variable returns 0, and one too long
// to fit returns the size it needs, which is at least 128. Both cases give an empty string, so
// callers see a value that is too long the same as no value.
std::wstring Variable(const wchar_t* name) {
  wchar_t value[128] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 128);
  return length > 0 && length < 128 ? std::wstring(value, length) : std::wstring();
}

// In a child run: tells the parent, as soon as the program runs, that the
// DPI has been taken, so that the parent can put LogPixels back.
class ChildRunEnvironment : public ::testing::Environment {
 public:
  // gtest runs a global environment's SetUp once, before any test. An ordinary run has no event
  // name and returns at once. ScreenDpi is read before the event is set, so the DPI is taken while
  // LogPixels still holds the requested value. If the event cannot be opened, the parent is never
  // signalled and ends up reporting tookDpi false.
  void SetUp() override {
    const std::wstring event = Variable(kDpiTakenVariable);
    if (event.empty()) return;
    ScreenDpi();
    // Setting an event needs only EVENT_MODIFY_STATE access.
    UniqueHandle taken(OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str()));
    if (taken) SetEvent(taken.get());
  }
};
::testing::Environment* const kChildRunEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildRunEnvironment);

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

// Sets the prefix's LogPixels and puts the old value back when it goes.
class LogPixelsSetting {
 public:
  // If the key cannot be opened, set_ stays false, so set() reports failure and Restore does
  // nothing. Any failure of the query counts as there being no old value, and Restore then deletes
  // the value instead of writing one back.
  explicit LogPixelsSetting(DWORD dpi) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      key_.put()) != ERROR_SUCCESS) {
      return;
    }
    DWORD size = sizeof old_;
    hadOld_ = RegQueryValueExW(key_.get(), kLogPixels, nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
    set_ = RegSetValueExW(key_.get(), kLogPixels, 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) == ERROR_SUCCESS;
  }
  ~LogPixelsSetting() { Restore(); }
  LogPixelsSetting(const LogPixelsSetting&) = delete;
  LogPixelsSetting& operator=(const LogPixelsSetting&) = delete;

  bool set() const { return set_; }

  // Restore clears set_ before it acts, so an explicit call followed by the destructor restores
  // only once. Nothing is restored unless this object's own write succeeded.
  void Restore() {
    if (!set_) return;
    set_ = false;
    if (hadOld_) {
      RegSetValueExW(key_.get(), kLogPixels, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                     sizeof old_);
    } else {
      RegDeleteValueW(key_.get(), kLogPixels);
    }
  }

 private:
  UniqueHkey key_;
  DWORD old_ = 0;
  bool hadOld_ = false;
  bool set_ = false;
};

void LetDisplayCatchUp() {
  GdiFlush();
  // The display driver hands finished window surfaces to the screen while
  // the thread looks at its queue: let it, without dispatching anything that
  // could change the window.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_PAINT);
  // Each call waits about 40 ms, so Capture's twenty attempts stay under roughly a second plus the
  // time of the grabs.
  Sleep(40);
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_PAINT);
}

}  // namespace

// RDW_UPDATENOW sends WM_PAINT to the window and all its children before the first grab. Up to
// twenty more grabs follow, and the first one equal to its predecessor is returned; otherwise the
// last of the 21 grabs is returned. Comparing the vectors also compares their lengths, so a resize
// counts as a change.
ClientPixels ClientPixels::Capture(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ClientPixels last = Grab(window);
  // A screen still showing part of the previous frame would mix two states:
  // the capture counts once two in a row agree.
  for (int attempt = 0; attempt < 20; ++attempt) {
    LetDisplayCatchUp();
    ClientPixels next = Grab(window);
    if (next.pixels_ == last.pixels_) return next;
    last = std::move(next);
  }
  return last;
}

// Copies from the screen DC, not from the window, so whatever covers the window on screen shows up
// in the capture. GetClientRect always has left and top at 0, so right and bottom are the width
// and height. ClientToScreen gives the client origin in screen coordinates for the BitBlt.
ClientPixels ClientPixels::Grab(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  ClientPixels capture;
  capture.width_ = client.right;
  capture.height_ = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = capture.width_;
  // A negative height makes the DIB top-down, so row 0 is the top row, as At indexes it.
  info.bmiHeader.biHeight = -capture.height_;
  info.bmiHeader.biPlanes = 1;
  // 32-bit rows need no padding, so the bits hold exactly width × height DWORDs.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, capture.width_, capture.height_, screen, origin.x, origin.y, SRCCOPY);
  // Makes sure the BitBlt has finished writing into the DIB section before its bits are read.
  GdiFlush();
  const DWORD* source = static_cast<const DWORD*>(bits);
  capture.pixels_.assign(source, source + capture.width_ * capture.height_);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return capture;
}

// Out-of-range points give CLR_INVALID, whose top byte no RGB() result has. Stored pixels are
// 0x00RRGGBB, while a COLORREF is 0x00BBGGRR, so the channels are unpacked and repacked. For
// example, 0x00123456 becomes RGB(0x12,0x34,0x56).
COLORREF ClientPixels::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  const DWORD p = pixels_[static_cast<size_t>(y) * width_ + x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Each design coordinate is converted with Scale for this window, then read through At. A scaled
// point outside the capture therefore also gives CLR_INVALID.
COLORREF ClientPixels::AtDesign(const InstallerWindow& window, int x, int y) const {
  return At(Scale(window, x), Scale(window, y));
}

// The folders' CreateDirectoryW results are ignored, because the call merely fails when a folder
// already exists. The bitmap is built over a copy because GdipCreateBitmapFromScan0 takes a
// non-const buffer; the copy outlives the image, which is disposed before return. The GDI+ calls
// fail unless GDI+ has been started in this process, and then nothing is written and no error is
// reported.
void ClientPixels::Save(const std::wstring& name) const {
  CreateDirectoryW(L"T:\\artifacts", nullptr);
  CreateDirectoryW(L"T:\\artifacts\\paint", nullptr);
  const std::wstring path = L"T:\\artifacts\\paint\\" + name + L".png";
  Gdiplus::GpBitmap* image = nullptr;
  std::vector<DWORD> copy = pixels_;
  // PNG encoder of GDI+.
  const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  // The stride is width × 4 bytes. PixelFormat32bppRGB ignores the top byte, which matches the
  // 0x00RRGGBB layout.
  if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(width_, height_, width_ * 4,
                                                     PixelFormat32bppRGB,
                                                     reinterpret_cast<BYTE*>(copy.data()),
                                                     &image) == Gdiplus::Ok) {
    Gdiplus::DllExports::GdipSaveImageToFile(image, path.c_str(), &png, nullptr);
    Gdiplus::DllExports::GdipDisposeImage(image);
  }
}

// Drops the alpha byte and reorders the channels. For example, 0x80FF8000 becomes
// RGB(0xFF,0x80,0x00).
COLORREF Argb(unsigned argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// The channels are promoted to int, so a difference can be negative before abs. For example,
// #102030 against #15201A gives max(5, 0, 22) = 22.
int ColourDistance(COLORREF a, COLORREF b) {
  return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                   std::abs(GetBValue(a) - GetBValue(b))});
}

COLORREF Blend(COLORREF top, int alpha, COLORREF bottom) {
  // Rounds to nearest by adding 127 before dividing. Alpha 0 gives bottom and 255 gives top. For
  // example, top 255, bottom 0, alpha 128 gives (32640 + 127) / 255 = 128.
  auto mix = [alpha](int t, int b) { return (t * alpha + b * (255 - alpha) + 127) / 255; };
  return RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
             mix(GetBValue(top), GetBValue(bottom)));
}

std::string Describe(COLORREF colour) {
  // "#RRGGBB" in upper case is 7 characters plus the terminator, well inside 16. For example,
  // RGB(255,128,0) prints as "#FF8000".
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

namespace {

// A null owner matches unowned dialogs, since GW_OWNER returns null for them. found stays null
// until the callback sets it.
struct DialogSearch {
  HWND owner;
  HWND found;
};

// Only a visible dialog-class window with exactly the wanted owner matches. A dialog created but
// not yet shown is picked up by a later poll. Returning FALSE stops the enumeration at the first
// match.
BOOL CALLBACK FindOwnedDialog(HWND candidate, LPARAM param) {
  auto& search = *reinterpret_cast<DialogSearch*>(param);
  wchar_t className[16] = {};
  GetClassNameW(candidate, className, 16);
  if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(candidate) &&
      GetWindow(candidate, GW_OWNER) == search.owner) {
    search.found = candidate;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// With a null owner, only unowned dialogs of the given thread are matched, and there is no
// settling delay.
DialogWatcher::DialogWatcher(DWORD thread, std::function<void(HWND)> inspect, int answer)
    : DialogWatcher(nullptr, std::move(inspect), answer, 0, thread) {}

// The thread to search is the owner window's own thread, since EnumThreadWindows lists only that
// thread's top-level windows.
DialogWatcher::DialogWatcher(HWND owner, std::function<void(HWND)> inspect, int answer,
                             DWORD settleMs)
    : DialogWatcher(owner, std::move(inspect), answer, settleMs,
                    GetWindowThreadProcessId(owner, nullptr)) {}

DialogWatcher::DialogWatcher(HWND owner, std::function<void(HWND)> inspect, int answer,
                             DWORD settleMs, DWORD ownerThread) {
  // The worker starts at construction, so the watcher must exist before the action that opens the
  // dialog. It polls every 20 ms for up to 15 s; the unsigned tick difference stays right across
  // the counter's wrap. inspect runs on this worker while the dialog's thread sits in its modal
  // loop. The answer is posted rather than sent, so the worker never blocks on that thread. found_
  // is read only after the join in Finish.
  thread_ = std::thread([this, owner, ownerThread, inspect, answer, settleMs] {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 15000) {
      DialogSearch search = {owner, nullptr};
      EnumThreadWindows(ownerThread, FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) {
        Sleep(settleMs);
        inspect(search.found);
        found_ = true;
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        return;
      }
      Sleep(20);
    }
  });
}

DialogWatcher::~DialogWatcher() { Finish(); }

// After the first join, joinable is false, so later calls and the destructor only return found_.
// When no dialog appears, Finish blocks until the worker's 15 s run out.
bool DialogWatcher::Finish() {
  if (thread_.joinable()) thread_.join();
  return found_;
}

namespace {

// Control numbers of the message box's text and icon.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kMessageBoxIconId = 0x440;

std::wstring WindowText(HWND window) {
  // Longer texts are cut at 511 characters. The zeroed buffer gives an empty string if the call
  // fails.
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

}  // namespace

// owned here means any owner at all. LoadIconW with a null instance returns the shared system
// icons, so handle equality identifies the standard icon. With no icon, both flags stay false.
void ReadMessageBox(HWND box, MessageBoxSeen& seen) {
  seen.caption = WindowText(box);
  seen.text = WindowText(GetDlgItem(box, kMessageBoxTextId));
  seen.owned = GetWindow(box, GW_OWNER) != nullptr;
  const HICON icon =
      reinterpret_cast<HICON>(SendDlgItemMessageW(box, kMessageBoxIconId, STM_GETICON, 0, 0));
  seen.informationIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_INFORMATION);
  seen.errorIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_ERROR);
}

bool PressAndReadMessageBox(HWND window, int buttonId, MessageBoxSeen& seen) {
  // The watcher exists before the press, so it is already polling when the box opens. seen is
  // written on the watcher thread and read only after Finish joins. This callback narrows owned to
  // exactly this window.
  DialogWatcher watcher(window, [&seen, window](HWND box) {
    ReadMessageBox(box, seen);
    seen.owned = GetWindow(box, GW_OWNER) == window;
  });
  HWND button = GetDlgItem(window, buttonId);
  // SendMessageW runs the command handler synchronously. If the handler shows a message box, the
  // call returns only after the watcher has answered it with IDOK.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  return watcher.Finish();
}

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Without the variable, the empty string converts to 0, the value of an ordinary run; text that is
// not a number also gives 0.
int RequestedDpi() { return _wtoi(Variable(kDpiVariable).c_str()); }

ChildRun RunAtDpi(int dpi, const std::wstring& filter) {
  ChildRun run;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The name carries the process id and the DPI, so separate parents or DPIs never share an event.
  // The event is manual-reset and starts unset.
  const std::wstring eventName =
      L"TalvoriaDpiTaken-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(dpi);
  UniqueHandle taken(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!taken || !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  UniqueHandle output(readEnd);
  UniqueHandle childOutput(writeEnd);
  // Only the child may inherit the write end. If the read end were inheritable too, the pipe would
  // never report its end.
  SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = childOutput.get();
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter;
  PROCESS_INFORMATION process = {};
  // The child is created with a null environment, so it inherits these variables. They are cleared
  // again once it has started.
  SetEnvironmentVariableW(kDpiVariable, std::to_wstring(dpi).c_str());
  SetEnvironmentVariableW(kDpiTakenVariable, eventName.c_str());
  BOOL started = FALSE;
  {
    // LogPixels holds the requested DPI only within this block. It is restored once the child
    // signals, exits, or 60 s pass. If the value cannot be set, no child starts, and the default
    // run (tookDpi false, exit code 1, no output) is returned.
    LogPixelsSetting setting(static_cast<DWORD>(dpi));
    if (setting.set()) {
      started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process);
    }
    if (started) {
      const HANDLE waits[2] = {taken.get(), process.hProcess};
      // Only the event firing first gives WAIT_OBJECT_0. A child that exits first gives
      // WAIT_OBJECT_0+1, and a timeout gives WAIT_TIMEOUT; both leave tookDpi false.
      run.tookDpi = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }
  }
  SetEnvironmentVariableW(kDpiVariable, nullptr);
  SetEnvironmentVariableW(kDpiTakenVariable, nullptr);
  // The parent's copy of the write end is closed before reading, so ReadFile fails with a broken
  // pipe once the child's inherited copy closes.
  childOutput.reset();
  if (!started) return run;
  UniqueHandle child(process.hProcess);
  CloseHandle(process.hThread);
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(output.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    run.output.append(buffer, read);
  }
  WaitForSingleObject(child.get(), 60000);
  // A child still running after the 60 s wait reports STILL_ACTIVE as its exit code.
  GetExitCodeProcess(child.get(), &run.exitCode);
  return run;
}

// Every text the window draws in its present state, where and in which font.
std::vector<PlacedText> TextsOf(const InstallerWindow& window) {
  // The rectangles are in design units, and the font is an index among the window's fonts.
  // currentSlide indexes kSlideTitles and kSlideSubtitles, so it must be a valid slide. The main
  // button's caption is read from the live control, up to 39 characters. The Discord caption's
  // rectangle starts 40 units right of the button's left edge.
  const ProgressTexts progress = FormatProgress(window);
  const int slide = window.currentSlide;
  wchar_t mainCaption[40] = {};
  GetWindowTextW(GetDlgItem(window.hwnd, kIdMainButton), mainCaption, 40);
  RECT discordCaption = kDiscordRect;
  discordCaption.left += 40;
  return {
      {"window title", kTextWindowHeading, {236, 7, 753, 54}, 2},
      {"slide title", kSlideTitles[slide], {24, 393, 123, 415}, 0},
      {"slide subtitle", kSlideSubtitles[slide], {28, 418, 425, 459}, slide == 3 ? 3 : 5},
      {"panel heading", kTextPanelHeading, {530, 84, 831, 114}, 3},
      {"directory label", kTextInstallDirectoryLabel, {530, 122, 831, 145}, 1},
      {"client size label", kTextClientSizeLabel, {530, 187, 661, 213}, 1},
      {"client size", progress.clientSize, {662, 187, 831, 213}, 1},
      {"stage", StageLabel(window), {555, 231, 746, 264}, 2},
      {"percentage", progress.percentage, {747, 230, 831, 265}, 4},
      {"amount label", progress.amountLabel, {530, 294, 651, 322}, 1},
      {"amount", progress.amount, {652, 294, 831, 322}, 1},
      {"rate label", progress.rateLabel, {538, 337, 666, 358}, 0},
      {"time left label", kTextTimeLeftLabel, {703, 337, 831, 358}, 0},
      {"rate", progress.rate, {538, 358, 666, 383}, 2},
      {"time left", progress.timeLeft, {703, 358, 831, 383}, 2},
      {"status line", StatusLine(window), kStatusLineRect, 0},
      {"footer tagline", kTextFooterTagline, {284, 487, 566, 532}, 1},
      {"version", VersionLine(window), {579, 487, 825, 532}, 0},
      {"main button", mainCaption, kMainButtonRect, 6},
      {"browse button", kCaptionBrowse, kBrowseRect, 1},
      {"Discord button", kCaptionDiscord, discordCaption, 7},
  };
}

