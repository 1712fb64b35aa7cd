// The borderless main window: its class, its size and place on the screen,
// its window procedure and message loop.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

inline constexpr wchar_t kInstallerWindowClass[] = L"MureInstaller";

// Loads the small window icon and the artwork into the record, before the
// window exists; whatever is missing stays empty.
void LoadWindowArtwork(InstallerWindow& window);

// Registers the window class; a class this process registered already counts.
bool RegisterInstallerWindowClass(HINSTANCE instance);

// Fits the record's scale to the monitor under the mouse, creates the window
// centred there (controls and prepare job included) and shows it. Null on
// failure, with nothing left behind in the thread's queue.
HWND CreateInstallerWindow(InstallerWindow& window, int showCommand);

// Runs the thread's messages until WM_QUIT; 1 when retrieving one fails.
int RunMessageLoop(HWND window);

// The whole window's life: 0 after a normal close, 1 on any failure. The
// window answers a second start with `secondStartMessage` (0: none).
int RunInstallerWindow(HINSTANCE instance, int showCommand, const JobBodies& bodies,
                       UINT secondStartMessage);
