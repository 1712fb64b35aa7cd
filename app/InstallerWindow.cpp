// Life of the window's state record: whatever it owns is freed with it, and a
// job still running is stopped and waited for before its record goes away.
#include "app/InstallerWindow.h"

#include "app/JobControl.h"

InstallerWindow::InstallerWindow(HINSTANCE instance, const JobBodies& jobBodies)
    : hInstance(instance), bodies(&jobBodies) {}

InstallerWindow::~InstallerWindow() {
  if (hwnd != nullptr) {
    // Only when the message loop failed: the window must not outlive the
    // record its procedure reads, and its quit message is not wanted here.
    DestroyWindow(hwnd);
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  WaitForJobAtExit(*this);
}
