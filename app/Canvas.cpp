// The drawing layer over GDI+ and GDI. Each brush, pen and attribute set
// lives for one call; a shape whose object cannot be made is left out.
#include "app/Canvas.h"

#include "app/DrawingResources.h"

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Null when GDI+ cannot make the brush; each caller then leaves its shape out.
UniqueGdipBrush<GpSolidFill> MakeSolidBrush(ARGB colour) {
  GpSolidFill* brush = nullptr;
  if (GdipCreateSolidFill(colour, &brush) != Ok) return nullptr;
  return UniqueGdipBrush<GpSolidFill>(brush);
}

UniqueGdipPen MakePen(ARGB colour, REAL width) {
  GpPen* pen = nullptr;
  if (GdipCreatePen1(colour, width, UnitPixel, &pen) != Ok) return nullptr;
  return UniqueGdipPen(pen);
}

// Draws nothing: a shape one palette has and the other has not.
bool IsTransparent(ARGB colour) { return (colour >> 24) == 0; }

}  // namespace

// IntersectRect also reports false when either rectangle is empty, so an empty shape or clip meets
// nothing.
bool Meets(const RECT& a, const RECT& b) {
  RECT common;
  return IntersectRect(&common, &a, &b) != FALSE;
}

Canvas::Canvas(const InstallerWindow& window, HDC dc) : window_(window) {
  GpGraphics* graphics = nullptr;
  // On failure graphics_ stays null and ready() is false, and DrawButton then draws only its text.
  if (GdipCreateFromHDC(dc, &graphics) != Ok) return;
  graphics_.reset(graphics);
  if (graphics_ != nullptr) {
    GdipSetInterpolationMode(graphics_.get(), InterpolationModeHighQualityBicubic);
  }
}

// Called before Translate, so the GDI+ clip, set in the world coordinates of that moment, and
// clip_, read as device pixels, describe the same rectangle.
void Canvas::ClipTo(const RECT& deviceRect) {
  clip_ = deviceRect;
  GdipSetClipRectI(graphics_.get(), deviceRect.left, deviceRect.top,
                   deviceRect.right - deviceRect.left, deviceRect.bottom - deviceRect.top,
                   CombineModeReplace);
}

void Canvas::Translate(int dx, int dy) {
  // The shift is summed here so that Visible and ClippedScaled can move between world and device
  // coordinates without asking GDI+.
  dx_ += dx;
  dy_ += dy;
  GdipTranslateWorldTransform(graphics_.get(), static_cast<REAL>(dx), static_cast<REAL>(dy),
                              MatrixOrderPrepend);
}

void Canvas::AntiAlias() { GdipSetSmoothingMode(graphics_.get(), SmoothingModeAntiAlias); }

void Canvas::Fill(const RECT& designRect, ARGB colour) {
  if (!Visible(designRect) || IsTransparent(colour)) return;
  const UniqueGdipBrush<GpSolidFill> brush = MakeSolidBrush(colour);
  if (brush == nullptr) return;
  FillClipped(brush.get(), designRect);
}

// Filled whole; the GDI+ clip, not ClippedScaled, trims the ellipse.
void Canvas::FillEllipse(const RECT& designRect, ARGB colour) {
  if (!Visible(designRect)) return;
  const UniqueGdipBrush<GpSolidFill> brush = MakeSolidBrush(colour);
  if (brush == nullptr) return;
  const RECT r = Scaled(designRect);
  GdipFillEllipseI(graphics_.get(), brush.get(), r.left, r.top, r.right - r.left,
                   r.bottom - r.top);
}

void Canvas::Outline(const RECT& designRect, ARGB colour) {
  if (!Visible(designRect) || IsTransparent(colour)) return;
  const UniqueGdipPen pen = MakePen(colour, 1.0f);
  if (pen == nullptr) return;
  const RECT r = Scaled(designRect);
  // GDI+ draws a rectangle of width w over w + 1 columns, so a scaled rectangle 10 pixels wide is
  // drawn with width 9 to end on its last column.
  GdipDrawRectangleI(graphics_.get(), pen.get(), r.left, r.top, r.right - r.left - 1,
                     r.bottom - r.top - 1);
}

void Canvas::Line(int x1, int y1, int x2, int y2, ARGB colour, REAL width) {
  const UniqueGdipPen pen = MakePen(colour, width);
  if (pen == nullptr) return;
  GdipDrawLineI(graphics_.get(), pen.get(), S(x1), S(y1), S(x2), S(y2));
}

void Canvas::DrawArt(int slot, const RECT& designRect, REAL opacity) {
  if (!Visible(designRect) || !ShowsArt(window_, slot)) return;
  GpBitmap* image = window_.images[slot].bitmap.get();
  UINT width = 0, height = 0;
  GdipGetImageWidth(image, &width);
  GdipGetImageHeight(image, &height);
  GpImageAttributes* made = nullptr;
  if (GdipCreateImageAttributes(&made) != Ok) return;
  const UniqueGdipImageAttributes attributes(made);
  GdipSetImageAttributesWrapMode(attributes.get(), WrapModeTileFlipXY, 0, FALSE);
  if (opacity < 1.0f) {
    ColorMatrix matrix = {};
    // An identity matrix with the alpha factor set to the opacity: at 0.8 an opaque pixel's alpha
    // of 255 becomes 204.
    for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
    matrix.m[3][3] = opacity;
    GdipSetImageAttributesColorMatrix(attributes.get(), ColorAdjustTypeDefault, TRUE, &matrix,
                                      nullptr, ColorMatrixFlagsDefault);
  }
  const RECT r = Scaled(designRect);
  GdipDrawImageRectRectI(graphics_.get(), image, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, 0, 0, static_cast<INT>(width),
                         static_cast<INT>(height), UnitPixel, attributes.get(), nullptr, nullptr);
}

void Canvas::Band(const RECT& designRect) {
  if (ShowsArt(window_, kSlotBand)) {
    DrawArt(kSlotBand, designRect, 1.0f);
  } else {
    // A flat band when the band artwork is hidden or failed to load; a transparent fill or outline
    // colour draws nothing.
    Fill(designRect, window_.colours.bandFill);
    Outline(designRect, window_.colours.bandOutline);
  }
}

bool Canvas::Texture(int slot, const RECT& designRect) {
  if (!ShowsArt(window_, slot)) return false;
  GpBitmap* image = window_.images[slot].bitmap.get();
  GpTexture* made = nullptr;
  // The tile brush is anchored at the world origin, which the button shift keeps at the window's
  // corner, and is not scaled.
  if (GdipCreateTexture(image, WrapModeTile, &made) != Ok) return false;
  const UniqueGdipBrush<GpTexture> texture(made);
  FillClipped(texture.get(), designRect);
  return true;
}

void Canvas::VerticalGradient(const RECT& designRect, ARGB top, ARGB bottom) {
  if (!Visible(designRect)) return;
  const RECT r = Scaled(designRect);
  // The gradient spans the whole scaled rectangle although only its clipped part is filled, so a
  // cut-off part shows the colours it would have in the full shape.
  const GpPoint from = {r.left, r.top};
  const GpPoint to = {r.left, r.bottom};
  GpLineGradient* made = nullptr;
  // Flipped tiling keeps the first and last rows from taking the far colour.
  if (GdipCreateLineBrushI(&from, &to, top, bottom, WrapModeTileFlipXY, &made) != Ok) return;
  const UniqueGdipBrush<GpLineGradient> brush(made);
  FillClipped(brush.get(), designRect);
}

bool Canvas::Visible(const RECT& designRect) const {
  RECT device = Scaled(designRect);
  // Scaled gives world pixels; adding the shift gives device pixels comparable with clip_. World
  // {600, 400, 700, 440} shifted by -600, -400 lands on {0, 0, 100, 40}, inside a button clip of
  // that size.
  OffsetRect(&device, dx_, dy_);
  return Meets(device, clip_);
}

void Canvas::FillClipped(GpBrush* brush, const RECT& designRect) {
  const RECT r = ClippedScaled(designRect);
  GdipFillRectangleI(graphics_.get(), brush, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

RECT Canvas::ClippedScaled(const RECT& designRect) const {
  RECT device = Scaled(designRect);
  RECT clip = clip_;
  // The clip is moved the other way into world coordinates; no overlap gives an empty rectangle
  // and a fill of zero size.
  OffsetRect(&clip, -dx_, -dy_);
  RECT part;
  return IntersectRect(&part, &device, &clip) ? part : RECT{};
}

void DrawLine(HDC dc, const InstallerWindow& window, const wchar_t* text, RECT deviceRect,
              int font, COLORREF colour, UINT align) {
  // The previous font goes back into the DC when the guard ends.
  const SelectionGuard selected(dc, FontOrDefault(window, font));
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  // DT_VCENTER acts only together with DT_SINGLELINE.
  DrawTextW(dc, text, -1, &deviceRect,
            align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void Text(HDC dc, const InstallerWindow& window, const wchar_t* text, const RECT& designRect,
          int font, COLORREF colour, UINT align) {
  DrawLine(dc, window, text, ScaleRect(window, designRect), font, colour, align);
}
