// The installer window's painting: WM_PAINT, and the two figures of its
// picture that depend on time and progress.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

void OnPaint(InstallerWindow& window);

// How far the new slide of a cross-fade has risen, 0 to 1, at tick `now`.
float CrossFadeOpacity(const InstallerWindow& window, DWORD now);

// Right edge of the progress fill in design units; the fill is absent when
// it is not beyond its left edge.
int ProgressFillRight(const InstallerWindow& window);
