// Where the window goes and how large it is for a screen, and which of its
// points drag it: pure arithmetic on the design units, testable without a screen.
#pragma once

#include <windows.h>

// MulDiv(value, dpi, 96): one design unit at the given scale, rounded.
int ScaleForDpi(int dpi, int value);
RECT ScaleRectForDpi(int dpi, const RECT& rect);

// The scale that fits the 850 x 540 design into the work area without ever
// growing past the screen's own scale; at least 1.
int FitDpiToWorkArea(int screenDpi, const RECT& workArea);

// The window's rectangle at that scale, centred in the work area.
RECT CentreWindowInWorkArea(int dpi, const RECT& workArea);

// HTCAPTION for the top band outside the minimize and close buttons (the
// borderless window's only grip), HTCLIENT everywhere else.
LRESULT TitleBarHitTest(int dpi, POINT clientPoint);
