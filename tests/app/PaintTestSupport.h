// What the painting and shell-action tests read back from real windows: the
// pixels the screen shows of the installer's client area, and the message
// boxes and dialogs it opens, found and answered from a second thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/InstallerWindow.h"

// A capture of the window's client area as the screen shows it.
class ClientPixels {
 public:
  ClientPixels() = default;
  // Repaints the whole window now, then copies its client area from the screen.
  static ClientPixels Capture(HWND window);

  int width() const { return width_; }
  int height() const { return height_; }
  COLORREF At(int x, int y) const;
  // The pixel at a design-unit point at the window's scale.
  COLORREF AtDesign(const InstallerWindow& window, int x, int y) const;
  // Saves the capture as build/artifacts/paint/NAME.png.
  void Save(const std::wstring& name) const;

 private:
  static ClientPixels Grab(HWND window);

  int width_ = 0;
  int height_ = 0;
  std::vector<DWORD> pixels_;  // 0x00RRGGBB, top-down
};

COLORREF Argb(unsigned argb);  // the colour part of a #AARRGGBB value
// Largest difference of one channel.
int ColourDistance(COLORREF a, COLORREF b);
// What `top` with alpha/255 over `bottom` gives.
COLORREF Blend(COLORREF top, int alpha, COLORREF bottom);
std::string Describe(COLORREF colour);

// One line of text as the window draws it: the text, its rectangle in
// design units, and the window's font it is drawn in.
struct PlacedText {
  const char* what;
  std::wstring text;
  RECT rect;
  int font;
};

// Every text the window draws in its present state, where and in which font.
std::vector<PlacedText> TextsOf(const InstallerWindow& window);

// The screen's DPI, which Wine takes from the prefix's LogPixels once, when
// a process starts.
int ScreenDpi();

// Runs this test program again, limited to `filter`, in a process started at
// `dpi`. The prefix's LogPixels holds that value only until the child has
// taken it (it says so through an event), so no other program of the prefix
// starts at it; the caller holds the prefix-state lock, which keeps the other
// window tests away meanwhile.
struct ChildRun {
  bool tookDpi = false;  // the child started and took its DPI
  DWORD exitCode = 1;
  std::string output;    // what the child printed
};
ChildRun RunAtDpi(int dpi, const std::wstring& filter);

// The DPI this process was started at by RunAtDpi; 0 in an ordinary run.
int RequestedDpi();

// Waits on a second thread for a dialog (class #32770) owned by `owner` to
// appear, hands it to `inspect` on that thread, then posts `answer` (IDOK or
// IDCANCEL) to it. A dialog that never appears leaves `found` false.
class DialogWatcher {
 public:
  DialogWatcher(HWND owner, std::function<void(HWND)> inspect, int answer = IDOK,
                DWORD settleMs = 0);
  // The same for a dialog without an owner, shown by the given thread.
  DialogWatcher(DWORD thread, std::function<void(HWND)> inspect, int answer = IDOK);
  ~DialogWatcher();
  bool Finish();  // joins; true when a dialog was found and answered

 private:
  DialogWatcher(HWND owner, std::function<void(HWND)> inspect, int answer, DWORD settleMs,
                DWORD ownerThread);

  std::thread thread_;
  bool found_ = false;
};

struct MessageBoxSeen {
  std::wstring caption;
  std::wstring text;
  bool owned = false;
  bool informationIcon = false;
  bool errorIcon = false;
};

// Presses a button of the window and reports the message box it opened.
bool PressAndReadMessageBox(HWND window, int buttonId, MessageBoxSeen& seen);

// What a message box shows: caption, text, owner and icon.
void ReadMessageBox(HWND box, MessageBoxSeen& seen);
