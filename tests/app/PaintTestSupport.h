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

// Waits on a second thread for a dialog (class #32770) owned by `owner` to
// appear, hands it to `inspect` on that thread, then posts `answer` (IDOK or
// IDCANCEL) to it. A dialog that never appears leaves `found` false.
class DialogWatcher {
 public:
  DialogWatcher(HWND owner, std::function<void(HWND)> inspect, int answer = IDOK,
                DWORD settleMs = 0);
  ~DialogWatcher();
  bool Finish();  // joins; true when a dialog was found and answered

 private:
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
