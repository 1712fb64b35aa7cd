// Painting of the installer window: artwork decoded once from the program's
// resources, shapes and images drawn with GDI+ and texts with GDI into one
// off-screen surface, the carousel's cross-fade and the owner-drawn buttons.
// Every drawing path works with its artwork slot left empty.
#include "app/WindowPaint.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/AppMessages.h"
#include "app/ProgressFormat.h"
#include "app/WindowPalette.h"
#include "app/WindowState.h"
#include "resources/resource_ids.h"

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Resource number of each image slot, in loading order.
constexpr int kImageResources[kImageCount] = {
    IDR_ART_BACKGROUND,  IDR_ART_BAND,          IDR_ART_LOGO,      IDR_ART_DISCORD,
    IDR_ART_MAIN_BUTTON, IDR_ART_BROWSE_BUTTON, IDR_ART_HIGHLIGHT, IDR_ART_SLIDE_0,
    IDR_ART_SLIDE_1,     IDR_ART_SLIDE_2,       IDR_ART_SLIDE_3};
enum ImageSlot : int {
  kSlotBackground = 0,
  kSlotBand = 1,
  kSlotLogo = 2,
  kSlotDiscordIcon = 3,
  kSlotMainButton = 4,
  kSlotBrowseButton = 5,
  kSlotHighlight = 6,
  kSlotFirstSlide = 7,
};

struct FontSpec {
  int size;
  int weight;
  bool brushFace;
  bool underline;
};
constexpr FontSpec kFontSpecs[kFontCount] = {
    {12, FW_NORMAL, false, false}, {14, FW_NORMAL, false, false}, {16, FW_BOLD, false, false},
    {21, FW_BOLD, false, false},   {27, FW_BOLD, false, false},   {27, FW_NORMAL, true, false},
    {20, FW_BOLD, false, false},   {14, FW_NORMAL, false, true},
};
// Fonts 0 to 7 by use.
constexpr int kFontSmall = 0;
constexpr int kFontLabel = 1;
constexpr int kFontEmphasis = 2;
constexpr int kFontHeading = 3;
constexpr int kFontPercentage = 4;
constexpr int kFontBrush = 5;
constexpr int kFontMainButton = 6;
constexpr int kFontLink = 7;
// Subtitle font of each slide: the long one of slide 3 needs the smaller face.
constexpr int kSlideSubtitleFonts[kSlideCount] = {kFontBrush, kFontBrush, kFontBrush,
                                                  kFontHeading};

constexpr RECT kWindowRect = {0, 0, kDesignWidth, kDesignHeight};
constexpr RECT kLogoRect = {29, 11, 173, 54};
constexpr RECT kLogoTextRect = {29, 7, 177, 57};
constexpr RECT kArtFadeRect = {6, 375, 508, 443};
constexpr RECT kArtFootRect = {6, 443, 508, 471};
constexpr RECT kCaptionTagRect = {24, 394, 123, 415};
constexpr RECT kSlideTitleRect = {24, 393, 123, 415};
constexpr RECT kSlideSubtitleRect = {28, 418, 425, 459};
constexpr RECT kPanelRect = {514, 70, 845, 471};
constexpr RECT kPathBoxRect = {530, 149, 756, 179};
constexpr RECT kStatusDotRect = {533, 242, 544, 253};
constexpr RECT kTrackRect = {530, 270, 831, 287};
constexpr RECT kDiscordIconRect = {28, 499, 55, 519};
constexpr int kProgressLeft = 533;
constexpr int kProgressSpan = 295;
constexpr int kCrossFadeMs = 240;

bool Meets(const RECT& a, const RECT& b) {
  RECT common;
  return IntersectRect(&common, &a, &b) != FALSE;
}

// One GDI+ drawing surface; every rectangle handed to it is in design units.
class Canvas {
 public:
  Canvas(const InstallerWindow& window, HDC dc) : window_(window) {
    if (GdipCreateFromHDC(dc, &graphics_) != Ok) graphics_ = nullptr;
    if (graphics_ != nullptr) GdipSetInterpolationMode(graphics_, InterpolationModeHighQualityBicubic);
  }
  ~Canvas() {
    if (graphics_ != nullptr) GdipDeleteGraphics(graphics_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ready() const { return graphics_ != nullptr; }

  // Device rectangle, before any translation.
  void ClipTo(const RECT& deviceRect) {
    clip_ = deviceRect;
    GdipSetClipRectI(graphics_, deviceRect.left, deviceRect.top, deviceRect.right - deviceRect.left,
                     deviceRect.bottom - deviceRect.top, CombineModeReplace);
  }
  void Translate(int dx, int dy) {
    dx_ += dx;
    dy_ += dy;
    GdipTranslateWorldTransform(graphics_, static_cast<REAL>(dx), static_cast<REAL>(dy),
                                MatrixOrderPrepend);
  }
  void AntiAlias() { GdipSetSmoothingMode(graphics_, SmoothingModeAntiAlias); }

  void Fill(const RECT& designRect, ARGB colour) {
    if (!Visible(designRect)) return;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(colour, &brush) != Ok) return;
    const RECT r = ClippedScaled(designRect);
    GdipFillRectangleI(graphics_, brush, r.left, r.top, r.right - r.left, r.bottom - r.top);
    GdipDeleteBrush(brush);
  }

  void FillEllipse(const RECT& designRect, ARGB colour) {
    if (!Visible(designRect)) return;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(colour, &brush) != Ok) return;
    const RECT r = Scaled(designRect);
    GdipFillEllipseI(graphics_, brush, r.left, r.top, r.right - r.left, r.bottom - r.top);
    GdipDeleteBrush(brush);
  }

  // Inside the rectangle: the pen covers its last column and row, not one past.
  void Outline(const RECT& designRect, ARGB colour) {
    if (!Visible(designRect)) return;
    GpPen* pen = nullptr;
    if (GdipCreatePen1(colour, 1.0f, UnitPixel, &pen) != Ok) return;
    const RECT r = Scaled(designRect);
    GdipDrawRectangleI(graphics_, pen, r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
    GdipDeletePen(pen);
  }

  void Line(int x1, int y1, int x2, int y2, ARGB colour, REAL width = 1.0f) {
    GpPen* pen = nullptr;
    if (GdipCreatePen1(colour, width, UnitPixel, &pen) != Ok) return;
    GdipDrawLineI(graphics_, pen, S(x1), S(y1), S(x2), S(y2));
    GdipDeletePen(pen);
  }

  // The whole image stretched into the rectangle, its alpha scaled by the
  // opacity. Edge pixels are mirrored rather than faded in by the filter.
  void DrawArt(int slot, const RECT& designRect, REAL opacity) {
    if (!Visible(designRect)) return;
    GpBitmap* image = window_.images[slot].bitmap;
    if (image == nullptr) return;
    UINT width = 0, height = 0;
    GdipGetImageWidth(image, &width);
    GdipGetImageHeight(image, &height);
    GpImageAttributes* attributes = nullptr;
    if (GdipCreateImageAttributes(&attributes) != Ok) return;
    GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE);
    if (opacity < 1.0f) {
      ColorMatrix matrix = {};
      for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
      matrix.m[3][3] = opacity;
      GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeDefault, TRUE, &matrix,
                                        nullptr, ColorMatrixFlagsDefault);
    }
    const RECT r = Scaled(designRect);
    GdipDrawImageRectRectI(graphics_, image, r.left, r.top, r.right - r.left, r.bottom - r.top, 0,
                           0, static_cast<INT>(width), static_cast<INT>(height), UnitPixel,
                           attributes, nullptr, nullptr);
    GdipDisposeImageAttributes(attributes);
  }

  void Band(const RECT& designRect) {
    if (window_.images[kSlotBand].bitmap != nullptr) {
      DrawArt(kSlotBand, designRect, 1.0f);
    } else {
      Fill(designRect, kBandFill);
      Outline(designRect, kBandOutline);
    }
  }

  // Tiled at the image's own pixel size from the window's corner, whatever the scale.
  bool Texture(int slot, const RECT& designRect) {
    GpBitmap* image = window_.images[slot].bitmap;
    if (image == nullptr) return false;
    GpTexture* texture = nullptr;
    if (GdipCreateTexture(image, WrapModeTile, &texture) != Ok) return false;
    const RECT r = ClippedScaled(designRect);
    GdipFillRectangleI(graphics_, texture, r.left, r.top, r.right - r.left, r.bottom - r.top);
    GdipDeleteBrush(texture);
    return true;
  }

  void VerticalGradient(const RECT& designRect, ARGB top, ARGB bottom) {
    if (!Visible(designRect)) return;
    const RECT r = Scaled(designRect);
    const GpPoint from = {r.left, r.top};
    const GpPoint to = {r.left, r.bottom};
    GpLineGradient* brush = nullptr;
    // Flipped tiling keeps the first and last rows from taking the far colour.
    if (GdipCreateLineBrushI(&from, &to, top, bottom, WrapModeTileFlipXY, &brush) != Ok) return;
    const RECT part = ClippedScaled(designRect);
    GdipFillRectangleI(graphics_, brush, part.left, part.top, part.right - part.left,
                       part.bottom - part.top);
    GdipDeleteBrush(brush);
  }

 private:
  INT S(int v) const { return Scale(window_, v); }
  RECT Scaled(const RECT& r) const { return ScaleRect(window_, r); }

  // Whether anything of the rectangle lands inside the clip. A shape outside
  // is skipped rather than handed to GDI+, which would still stretch a whole
  // image only to throw the result away.
  bool Visible(const RECT& designRect) const {
    RECT device = Scaled(designRect);
    OffsetRect(&device, dx_, dy_);
    return Meets(device, clip_);
  }

  // The scaled rectangle cut to the clip. Brushes are anchored in world
  // coordinates, so filling only this part draws the same pixels.
  RECT ClippedScaled(const RECT& designRect) const {
    RECT device = Scaled(designRect);
    RECT clip = clip_;
    OffsetRect(&clip, -dx_, -dy_);
    RECT part;
    return IntersectRect(&part, &device, &clip) ? part : RECT{};
  }

  const InstallerWindow& window_;
  GpGraphics* graphics_ = nullptr;
  RECT clip_ = {0, 0, 0x7FFF, 0x7FFF};
  int dx_ = 0;
  int dy_ = 0;
};

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool IsFontInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, CountFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

void SelectFaces(HWND window, std::wstring& mainFace, std::wstring& brushFace) {
  mainFace = brushFace = L"Microsoft JhengHei";
  HDC dc = GetDC(window);
  if (dc == nullptr) return;
  if (!IsFontInstalled(dc, L"Microsoft JhengHei")) {
    mainFace = IsFontInstalled(dc, L"PMingLiU") ? L"PMingLiU" : L"Tahoma";
  }
  brushFace = IsFontInstalled(dc, L"DFKai-SB") ? L"DFKai-SB" : mainFace;
  ReleaseDC(window, dc);
}

HFONT FontOrDefault(const InstallerWindow& window, int index) {
  HFONT font = window.fonts[index];
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// One line, vertically centred, cut with an ellipsis; '&' is shown as itself.
void DrawLine(HDC dc, const InstallerWindow& window, const wchar_t* text, RECT deviceRect,
              int font, COLORREF colour, UINT align) {
  HGDIOBJ old = SelectObject(dc, FontOrDefault(window, font));
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text, -1, &deviceRect,
            align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
}

void Text(HDC dc, const InstallerWindow& window, const wchar_t* text, const RECT& designRect,
          int font, COLORREF colour, UINT align) {
  DrawLine(dc, window, text, ScaleRect(window, designRect), font, colour, align);
}

void PaintArt(Canvas& canvas, const InstallerWindow& window, DWORD frameTick) {
  canvas.Fill(kArtRect, kArtFill);
  REAL opacity = 1.0f;
  if (window.animating) {
    canvas.DrawArt(kSlotFirstSlide + window.previousSlide, kArtRect, 1.0f);
    opacity = CrossFadeOpacity(window, frameTick);
  }
  canvas.DrawArt(kSlotFirstSlide + window.currentSlide, kArtRect, opacity);
  canvas.VerticalGradient(kArtFadeRect, kArtFadeTop, kArtFill);
  canvas.Fill(kArtFootRect, kArtFill);
  canvas.Outline(kArtRect, kArtOutline);
  canvas.Fill(kCaptionTagRect, kCaptionTag);
}

ARGB StatusDotColour(UiState state) {
  switch (state) {
    case Idle:
    case Paused: return kDotQuiet;
    case DownloadFailed:
    case InstallReady: return kDotFailed;
    case DownloadRunning:
    case Pausing:
    case Installing:
    case Installed: break;
  }
  return kDotActive;
}

void PaintInfoPanel(Canvas& canvas, const InstallerWindow& window) {
  canvas.Fill(kPanelRect, kPanelFill);
  canvas.Outline(kPanelRect, kPanelLines);
  canvas.Fill(kPathBoxRect, kPathBoxFill);
  canvas.Outline(kPathBoxRect, kPathBoxOutline);
  canvas.Line(530, 222, 830, 222, kPanelLines);
  canvas.Line(530, 329, 830, 329, kPanelLines);
  canvas.Line(680, 340, 680, 379, kPanelLines);

  const ARGB dot = StatusDotColour(window.uiState);
  canvas.Fill(kStatusDotRect, dot);
  if (dot == kDotActive) canvas.DrawArt(kSlotHighlight, kStatusDotRect, 1.0f);

  canvas.Fill(kTrackRect, kTrackFill);
  canvas.Outline(kTrackRect, kTrackOutline);
  const int right = ProgressFillRight(window);
  if (right > kProgressLeft) {
    const RECT fill = {kProgressLeft, 273, right, 284};
    canvas.Fill(fill, kProgressFill);
    canvas.DrawArt(kSlotHighlight, fill, 1.0f);
  }
}

void PaintPanelTexts(HDC dc, const InstallerWindow& window) {
  const ProgressTexts texts = FormatProgress(window);
  Text(dc, window, kTextPanelHeading, {530, 84, 831, 114}, kFontHeading, kCream, DT_LEFT);
  Text(dc, window, kTextInstallDirectoryLabel, {530, 122, 831, 145}, kFontLabel, kCream, DT_LEFT);
  Text(dc, window, kTextClientSizeLabel, {530, 187, 661, 213}, kFontLabel, kCream, DT_LEFT);
  Text(dc, window, texts.clientSize.c_str(), {662, 187, 831, 213}, kFontLabel, kCream, DT_RIGHT);
  Text(dc, window, StageLabel(window), {555, 231, 746, 264}, kFontEmphasis, kCream, DT_LEFT);
  Text(dc, window, texts.percentage.c_str(), {747, 230, 831, 265}, kFontPercentage, kGold,
       DT_RIGHT);
  Text(dc, window, texts.amountLabel, {530, 294, 651, 322}, kFontLabel, kCream, DT_LEFT);
  Text(dc, window, texts.amount.c_str(), {652, 294, 831, 322}, kFontLabel, kCream, DT_RIGHT);
  Text(dc, window, texts.rateLabel, {538, 337, 666, 358}, kFontSmall, kMuted, DT_LEFT);
  Text(dc, window, kTextTimeLeftLabel, {703, 337, 831, 358}, kFontSmall, kMuted, DT_LEFT);
  Text(dc, window, texts.rate.c_str(), {538, 358, 666, 383}, kFontEmphasis, kCream, DT_LEFT);
  Text(dc, window, texts.timeLeft.c_str(), {703, 358, 831, 383}, kFontEmphasis, kCream, DT_LEFT);
  Text(dc, window, StatusLine(window), kStatusLineRect, kFontSmall, kMuted, DT_LEFT);
}

void PaintWindow(HDC dc, const InstallerWindow& window, const RECT& update) {
  // The fade shows where it stands when the frame begins: stretching the
  // slides takes a while, and the frame should not show a later moment than
  // it was asked for.
  const DWORD frameTick = GetTickCount();
  const bool artTouched = Meets(update, ScaleRect(window, kArtRect));
  {
    Canvas canvas(window, dc);
    if (canvas.ready()) {
      canvas.ClipTo(update);
      if (!canvas.Texture(kSlotBackground, kWindowRect)) canvas.Fill(kWindowRect, kBackgroundFill);
      canvas.Outline(kWindowRect, kWindowOutline);
      canvas.Band(kHeaderRect);
      canvas.Band(kFooterRect);
      canvas.DrawArt(kSlotLogo, kLogoRect, 1.0f);
      canvas.Line(193, 17, 193, 43, kLogoDivider);
      if (artTouched) PaintArt(canvas, window, frameTick);
      PaintInfoPanel(canvas, window);
    }
  }

  if (window.images[kSlotLogo].bitmap == nullptr) {
    Text(dc, window, kTextLogoFallback, kLogoTextRect, kFontBrush, kGold, DT_LEFT);
  }
  if (window.smallIcon != nullptr) {
    DrawIconEx(dc, Scale(window, 211), Scale(window, 21), window.smallIcon, Scale(window, 18),
               Scale(window, 18), 0, nullptr, DI_NORMAL);
  }
  const RECT titleRect =
      window.smallIcon != nullptr ? RECT{236, 7, 753, 54} : RECT{211, 7, 753, 54};
  Text(dc, window, kTextWindowHeading, titleRect, kFontEmphasis, kCream, DT_LEFT);
  if (artTouched) {
    const int slide = window.currentSlide;
    Text(dc, window, kSlideTitles[slide], kSlideTitleRect, kFontSmall, kDark, DT_CENTER);
    Text(dc, window, kSlideSubtitles[slide], kSlideSubtitleRect, kSlideSubtitleFonts[slide], kCream,
         DT_LEFT);
  }
  PaintPanelTexts(dc, window);
  Text(dc, window, kTextFooterTagline, {284, 487, 566, 532}, kFontLabel, kCream, DT_CENTER);

  std::wstring version = kTextVersionPrefix;
  if (!window.versionText.empty()) {
    version += window.versionText;
  } else {
    version += IsInfoLoading(window) ? kTextVersionLoading : kTextVersionUnavailable;
  }
  Text(dc, window, version.c_str(), {579, 487, 825, 532}, kFontSmall, kMuted, DT_RIGHT);
}

// The button's rectangle in the window's client area, so that it can be
// drawn in window design coordinates over what lies behind it.
RECT ButtonInWindow(const InstallerWindow& window, HWND button) {
  RECT rect = {};
  GetWindowRect(button, &rect);
  MapWindowPoints(HWND_DESKTOP, window.hwnd, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void DrawTitleBarButton(Canvas& canvas, const InstallerWindow& window, int id, bool pressed,
                        bool hovered, bool disabled, COLORREF textColour) {
  const bool close = id == kIdClose;
  const RECT& rect = close ? kCloseRect : kMinimizeRect;
  canvas.Band(kHeaderRect);
  if (pressed || (hovered && !disabled)) {
    if (close) {
      canvas.Fill(rect, pressed ? kCloseTintPressed : kCloseTintHovered);
      canvas.Outline(rect, kCloseTintOutline);
    } else {
      canvas.Fill(rect, pressed ? kMinimizeTintPressed : kMinimizeTintHovered);
      canvas.Outline(rect, kMinimizeTintOutline);
    }
  }
  canvas.AntiAlias();
  const ARGB glyph = 0xFF000000u | (static_cast<ARGB>(GetRValue(textColour)) << 16) |
                     (static_cast<ARGB>(GetGValue(textColour)) << 8) | GetBValue(textColour);
  const REAL width = static_cast<REAL>(Scale(window, 1));
  if (close) {
    canvas.Line(814, 24, 826, 36, glyph, width);
    canvas.Line(826, 24, 814, 36, glyph, width);
  } else {
    canvas.Line(776, 30, 791, 30, glyph, width);
  }
}

void DrawSlideButton(Canvas& canvas, const InstallerWindow& window, int slide, bool pressed) {
  const int x = 18 * slide;
  canvas.Fill(SlideButtonRect(slide), kArtFill);
  canvas.AntiAlias();
  if (slide == window.currentSlide) {
    const RECT bar = {426 + x, 451, 442 + x, 456};
    canvas.Fill(bar, kSlideBarActive);
    canvas.DrawArt(kSlotHighlight, bar, 1.0f);
  } else {
    canvas.FillEllipse({430 + x, 450, 437 + x, 457}, pressed ? kSlideDotPressed : kSlideDot);
  }
}

}  // namespace

float CrossFadeOpacity(const InstallerWindow& window, DWORD now) {
  const DWORD elapsed = std::min<DWORD>(now - window.slideChangeTick, kCrossFadeMs);
  return static_cast<float>(elapsed) / kCrossFadeMs;
}

int ProgressFillRight(const InstallerWindow& window) {
  return kProgressLeft + MulDiv(kProgressSpan, ProgressPercentage(window), 100);
}

void LoadWindowImages(InstallerWindow& window) {
  for (int slot = 0; slot < kImageCount; ++slot) {
    HRSRC resource =
        FindResourceW(window.hInstance, MAKEINTRESOURCEW(kImageResources[slot]), RT_RCDATA);
    if (resource == nullptr) continue;
    const DWORD size = SizeofResource(window.hInstance, resource);
    HGLOBAL loaded = LoadResource(window.hInstance, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) continue;
    // GDI+ reads the stream lazily for the bitmap's whole life, so the bytes
    // live in memory the stream owns.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) continue;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
      GlobalFree(memory);
      continue;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
      GlobalFree(memory);
      continue;
    }
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok || bitmap == nullptr) {
      stream->Release();
      continue;
    }
    window.images[slot] = {stream, bitmap};
  }
}

void FreeWindowImages(InstallerWindow& window) {
  for (InstallerImage& image : window.images) {
    if (image.bitmap != nullptr) GdipDisposeImage(image.bitmap);
    if (image.stream != nullptr) image.stream->Release();
    image = InstallerImage{};
  }
}

void CreateDrawingResources(InstallerWindow& window) {
  std::wstring mainFace, brushFace;
  SelectFaces(window.hwnd, mainFace, brushFace);
  for (int i = 0; i < kFontCount; ++i) {
    const FontSpec& spec = kFontSpecs[i];
    const std::wstring& face = spec.brushFace ? brushFace : mainFace;
    window.fonts[i] = CreateFontW(-Scale(window, spec.size), 0, 0, 0, spec.weight, FALSE,
                                  spec.underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                  face.c_str());
  }
  window.editBrush = CreateSolidBrush(kEditBackground);
}


void FreeDrawingResources(InstallerWindow& window) {
  for (HFONT& font : window.fonts) {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
  }
  if (window.editBrush != nullptr) DeleteObject(window.editBrush);
  window.editBrush = nullptr;
}

void OnPaint(InstallerWindow& window) {
  PAINTSTRUCT paint;
  HDC windowDc = BeginPaint(window.hwnd, &paint);
  if (windowDc == nullptr) return;
  RECT client;
  GetClientRect(window.hwnd, &client);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = memoryDc != nullptr
                       ? CreateCompatibleBitmap(windowDc, client.right, client.bottom)
                       : nullptr;
  // Without an off-screen surface the window is drawn directly (it may flicker).
  HDC dc = bitmap != nullptr ? memoryDc : windowDc;
  HGDIOBJ oldBitmap = bitmap != nullptr ? SelectObject(memoryDc, bitmap) : nullptr;
  const RECT update = paint.rcPaint;
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  if (!IsRectEmpty(&update)) PaintWindow(dc, window, update);
  if (bitmap != nullptr) {
    BitBlt(windowDc, update.left, update.top, update.right - update.left,
           update.bottom - update.top, memoryDc, update.left, update.top, SRCCOPY);
    SelectObject(memoryDc, oldBitmap);
    DeleteObject(bitmap);
  }
  if (memoryDc != nullptr) DeleteDC(memoryDc);
  EndPaint(window.hwnd, &paint);
}

void DrawButton(InstallerWindow& window, const DRAWITEMSTRUCT& item) {
  const int id = static_cast<int>(item.CtlID);
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  COLORREF textColour = disabled ? kDisabled : kCream;
  if (id == kIdDiscord) textColour = window.discordUrl.empty() ? kLinkMissing : kLink;

  {
    Canvas canvas(window, item.hDC);
    if (canvas.ready()) {
      canvas.ClipTo(item.rcItem);
      const RECT placed = ButtonInWindow(window, item.hwndItem);
      canvas.Translate(-placed.left, -placed.top);
      if (id == kIdBrowse || id == kIdMainButton) {
        const RECT& rect = id == kIdBrowse ? kBrowseRect : kMainButtonRect;
        canvas.Fill(rect, kButtonFace);
        canvas.DrawArt(id == kIdBrowse ? kSlotBrowseButton : kSlotMainButton, rect, 1.0f);
        if (disabled) {
          canvas.Fill(rect, kButtonDisabledShade);
        } else if (pressed) {
          canvas.Fill(rect, kButtonPressedShade);
        }
      } else if (id == kIdDiscord) {
        canvas.Band(kFooterRect);
        canvas.DrawArt(kSlotDiscordIcon, kDiscordIconRect, window.discordUrl.empty() ? 0.8f : 1.0f);
      } else if (id == kIdMinimize || id == kIdClose) {
        DrawTitleBarButton(canvas, window, id, pressed, window.hoveredButton == item.hwndItem,
                           disabled, textColour);
      } else if (id >= kIdFirstSlideButton && id <= kIdLastSlideButton) {
        DrawSlideButton(canvas, window, id - kIdFirstSlideButton, pressed);
      }
    }
  }

  if (id == kIdBrowse || id == kIdMainButton || id == kIdDiscord) {
    wchar_t caption[40] = {};
    GetWindowTextW(item.hwndItem, caption, 40);
    RECT rect = item.rcItem;
    UINT align = DT_CENTER;
    int font = id == kIdMainButton ? kFontMainButton : kFontLabel;
    if (id == kIdDiscord) {
      rect.left += Scale(window, 40);
      align = DT_LEFT;
      font = window.discordUrl.empty() ? kFontLabel : kFontLink;
    }
    DrawLine(item.hDC, window, caption, rect, font, textColour, align);
  }
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -Scale(window, 2), -Scale(window, 2));
    DrawFocusRect(item.hDC, &focus);
  }
}
