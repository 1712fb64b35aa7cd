// Scaling, fitting and centring of the window, and its drag band.
#include "app/WindowGeometry.h"

#include <algorithm>

#include "app/InstallerWindow.h"

// MulDiv rounds to the nearest whole number instead of truncating: 10 units at 144 dpi give 15,
// and 5 units at 120 dpi give 6.25, rounded to 6.
int ScaleForDpi(int dpi, int value) { return MulDiv(value, dpi, kDesignDpi); }

RECT ScaleRectForDpi(int dpi, const RECT& rect) {
  return {ScaleForDpi(dpi, rect.left), ScaleForDpi(dpi, rect.top), ScaleForDpi(dpi, rect.right),
          ScaleForDpi(dpi, rect.bottom)};
}

int Scale(const InstallerWindow& window, int value) { return ScaleForDpi(window.dpi, value); }

RECT ScaleRect(const InstallerWindow& window, const RECT& rect) {
  return ScaleRectForDpi(window.dpi, rect);
}

// Each ratio truncates, so the scaled design fits inside the area: a 1366 x 728 work area at 144
// dpi gives min(129, 154, 144) = 129. The floor of 1 keeps an empty or inverted work area from
// yielding a zero or negative scale.
int FitDpiToWorkArea(int screenDpi, const RECT& workArea) {
  const int width = workArea.right - workArea.left;
  const int height = workArea.bottom - workArea.top;
  int dpi = std::min({height * kDesignDpi / kDesignHeight, width * kDesignDpi / kDesignWidth,
                      screenDpi});
  return std::max(dpi, 1);
}

// A work area smaller than the window makes the halves negative, so the window overhangs it
// equally on both sides.
RECT CentreWindowInWorkArea(int dpi, const RECT& workArea) {
  const int width = ScaleForDpi(dpi, kDesignWidth);
  const int height = ScaleForDpi(dpi, kDesignHeight);
  const int left = workArea.left + (workArea.right - workArea.left - width) / 2;
  const int top = workArea.top + (workArea.bottom - workArea.top - height) / 2;
  return {left, top, left + width, top + height};
}

LRESULT TitleBarHitTest(int dpi, POINT clientPoint) {
  if (clientPoint.y < 0 || clientPoint.y >= ScaleForDpi(dpi, kTitleBandHeight)) return HTCLIENT;
  const RECT minimize = ScaleRectForDpi(dpi, kMinimizeRect);
  const RECT close = ScaleRectForDpi(dpi, kCloseRect);
  if (PtInRect(&minimize, clientPoint) || PtInRect(&close, clientPoint)) return HTCLIENT;
  return HTCAPTION;
}
