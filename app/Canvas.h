// The thin drawing layer of the installer window over GDI+ (shapes, artwork)
// and GDI (text): every rectangle is given in design units and scaled here.
#pragma once

#include <windows.h>

#include "app/GdiOwners.h"
#include "app/InstallerWindow.h"

// Whether the two rectangles share a pixel.
bool Meets(const RECT& a, const RECT& b);

// One GDI+ drawing surface; every rectangle handed to it is in design units.
class Canvas {
 public:
  Canvas(const InstallerWindow& window, HDC dc);

  bool ready() const { return graphics_ != nullptr; }

  // Device rectangle, before any translation.
  void ClipTo(const RECT& deviceRect);
  void Translate(int dx, int dy);
  void AntiAlias();

  void Fill(const RECT& designRect, Gdiplus::ARGB colour);
  void FillEllipse(const RECT& designRect, Gdiplus::ARGB colour);
  // Inside the rectangle: the pen covers its last column and row, not one past.
  void Outline(const RECT& designRect, Gdiplus::ARGB colour);
  void Line(int x1, int y1, int x2, int y2, Gdiplus::ARGB colour, Gdiplus::REAL width = 1.0f);

  // The whole image stretched into the rectangle, its alpha scaled by the
  // opacity. Edge pixels are mirrored rather than faded in by the filter.
  void DrawArt(int slot, const RECT& designRect, Gdiplus::REAL opacity);
  // The band artwork, or a flat band with its outline without it.
  void Band(const RECT& designRect);
  // Tiled at the image's own pixel size from the window's corner, whatever
  // the scale; false when the slot is empty.
  bool Texture(int slot, const RECT& designRect);
  void VerticalGradient(const RECT& designRect, Gdiplus::ARGB top, Gdiplus::ARGB bottom);

 private:
  INT S(int v) const { return Scale(window_, v); }
  RECT Scaled(const RECT& r) const { return ScaleRect(window_, r); }

  // Whether anything of the rectangle lands inside the clip. A shape outside
  // is skipped rather than handed to GDI+, which would still stretch a whole
  // image only to throw the result away.
  bool Visible(const RECT& designRect) const;

  // The scaled rectangle cut to the clip. Brushes are anchored in world
  // coordinates, so filling only this part draws the same pixels.
  RECT ClippedScaled(const RECT& designRect) const;
  // Fills that part with the brush.
  void FillClipped(Gdiplus::GpBrush* brush, const RECT& designRect);

  const InstallerWindow& window_;
  UniqueGdipGraphics graphics_;
  RECT clip_ = {0, 0, 0x7FFF, 0x7FFF};
  int dx_ = 0;
  int dy_ = 0;
};

// One line in device coordinates, vertically centred, cut with an ellipsis;
// '&' is shown as itself.
void DrawLine(HDC dc, const InstallerWindow& window, const wchar_t* text, RECT deviceRect,
              int font, COLORREF colour, UINT align);

// The same in design units.
void Text(HDC dc, const InstallerWindow& window, const wchar_t* text, const RECT& designRect,
          int font, COLORREF colour, UINT align);
