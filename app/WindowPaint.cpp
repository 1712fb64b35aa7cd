// Composing the installer window into one off-screen surface: bands, logo,
// the carousel's cross-fade, the panel and its texts, with or without artwork.
#include "app/WindowPaint.h"

#include <algorithm>
#include <string>

#include "app/AppMessages.h"
#include "app/Canvas.h"
#include "app/DrawingResources.h"
#include "app/GdiOwners.h"
#include "app/ProgressFormat.h"
#include "app/WindowState.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::REAL;

// Subtitle font of each slide: the long one of slide 3 needs the smaller face.
constexpr int kSlideSubtitleFonts[kSlideCount] = {kFontBrush, kFontBrush, kFontBrush,
                                                  kFontHeading};

// Rectangles and coordinates here are in design units, not pixels: PaintWindow scales kArtRect
// itself only to test it against the update area, which is in pixels.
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
// The progress fill starts at x 533 and at 100 percent reaches 533 + 295 = 828.
constexpr int kProgressLeft = 533;
constexpr int kProgressSpan = 295;
constexpr int kCrossFadeMs = 240;

// During a cross-fade the previous slide is drawn fully opaque underneath and the current one over
// it at the rising opacity; otherwise only the current slide is drawn. The fade band, foot,
// outline and caption tag come after, so they lie over the art.
void PaintArt(Canvas& canvas, const InstallerWindow& window, DWORD frameTick) {
  const WindowColours& c = window.colours;
  canvas.Fill(kArtRect, c.artFill);
  REAL opacity = 1.0f;
  if (window.animating) {
    canvas.DrawArt(kSlotFirstSlide + window.previousSlide, kArtRect, 1.0f);
    opacity = CrossFadeOpacity(window, frameTick);
  }
  canvas.DrawArt(kSlotFirstSlide + window.currentSlide, kArtRect, opacity);
  canvas.VerticalGradient(kArtFadeRect, c.artFadeTop, c.artFill);
  canvas.Fill(kArtFootRect, c.artFill);
  canvas.Outline(kArtRect, c.artOutline);
  canvas.Fill(kCaptionTagRect, c.captionTag);
}

enum class DotLook { Quiet, Failed, Active };

// A state left out of the switch also ends at the final return and gets the active look.
DotLook StatusDot(UiState state) {
  switch (state) {
    case Idle:
    case Paused: return DotLook::Quiet;
    case DownloadFailed:
    case InstallReady: return DotLook::Failed;
    case DownloadRunning:
    case Pausing:
    case Installing:
    case Installed: break;
  }
  return DotLook::Active;
}

void PaintInfoPanel(Canvas& canvas, const InstallerWindow& window) {
  const WindowColours& c = window.colours;
  canvas.Fill(kPanelRect, c.panelFill);
  canvas.Outline(kPanelRect, c.panelLines);
  canvas.Fill(kPathBoxRect, c.pathBoxFill);
  canvas.Outline(kPathBoxRect, c.pathBoxOutline);
  canvas.Line(530, 222, 830, 222, c.panelLines);
  canvas.Line(530, 329, 830, 329, c.panelLines);
  canvas.Line(680, 340, 680, 379, c.panelLines);

  // Only the active dot gets the highlight artwork over its fill.
  switch (StatusDot(window.uiState)) {
    case DotLook::Quiet: canvas.Fill(kStatusDotRect, c.dotQuiet); break;
    case DotLook::Failed: canvas.Fill(kStatusDotRect, c.dotFailed); break;
    case DotLook::Active:
      canvas.Fill(kStatusDotRect, c.dotActive);
      canvas.DrawArt(kSlotHighlight, kStatusDotRect, 1.0f);
      break;
  }

  canvas.Fill(kTrackRect, c.trackFill);
  canvas.Outline(kTrackRect, c.trackOutline);
  const int right = ProgressFillRight(window);
  // MulDiv rounds the width, so 0 percent gives 533 and draws nothing, while 50 percent gives 533
  // + 148 = 681.
  if (right > kProgressLeft) {
    const RECT fill = {kProgressLeft, 273, right, 284};
    canvas.Fill(fill, c.progressFill);
    canvas.DrawArt(kSlotHighlight, fill, 1.0f);
  }
}

// Drawn with GDI after the canvas in PaintWindow is gone, so the texts lie over the panel's fills.
void PaintPanelTexts(HDC dc, const InstallerWindow& window) {
  const ProgressTexts texts = FormatProgress(window);
  const COLORREF text = window.colours.text;
  const COLORREF quiet = window.colours.quietText;
  const COLORREF accent = window.colours.accentText;
  Text(dc, window, kTextPanelHeading, {530, 84, 831, 114}, kFontHeading, text, DT_LEFT);
  Text(dc, window, kTextInstallDirectoryLabel, {530, 122, 831, 145}, kFontLabel, text, DT_LEFT);
  Text(dc, window, kTextClientSizeLabel, kClientSizeLabelRect, kFontLabel, text, DT_LEFT);
  Text(dc, window, texts.clientSize.c_str(), kClientSizeRect, kFontLabel, text, DT_RIGHT);
  Text(dc, window, StageLabel(window), kStageLabelRect, kFontEmphasis, text, DT_LEFT);
  Text(dc, window, texts.percentage.c_str(), kPercentageRect, kFontPercentage, accent, DT_RIGHT);
  Text(dc, window, texts.amountLabel, kAmountLabelRect, kFontLabel, text, DT_LEFT);
  Text(dc, window, texts.amount.c_str(), kAmountRect, kFontLabel, text, DT_RIGHT);
  Text(dc, window, texts.rateLabel, kRateLabelRect, kFontSmall, quiet, DT_LEFT);
  Text(dc, window, kTextTimeLeftLabel, kTimeLeftLabelRect, kFontSmall, quiet, DT_LEFT);
  Text(dc, window, texts.rate.c_str(), kRateRect, kFontEmphasis, text, DT_LEFT);
  Text(dc, window, texts.timeLeft.c_str(), kTimeLeftRect, kFontEmphasis, text, DT_LEFT);
  Text(dc, window, StatusLine(window), kStatusLineRect, kFontSmall, quiet, DT_LEFT);
}

void PaintWindow(HDC dc, const InstallerWindow& window, const RECT& update) {
  // The fade shows where it stands when the frame begins: stretching the
  // slides takes a while, and the frame should not show a later moment than
  // it was asked for.
  const DWORD frameTick = GetTickCount();
  const WindowColours& c = window.colours;
  // The art and slide texts are painted only when the update area meets the art rectangle in
  // pixels, so repainting the panel or footer alone skips stretching the slides.
  const bool artTouched = Meets(update, ScaleRect(window, kArtRect));
  {
    Canvas canvas(window, dc);
    if (canvas.ready()) {
      canvas.ClipTo(update);
      // A flat fill stands in when the background texture cannot be drawn.
      if (!canvas.Texture(kSlotBackground, kWindowRect)) canvas.Fill(kWindowRect, c.background);
      canvas.Outline(kWindowRect, c.windowOutline);
      canvas.Band(kHeaderRect);
      canvas.Band(kFooterRect);
      canvas.DrawArt(kSlotLogo, kLogoRect, 1.0f);
      canvas.Line(193, 17, 193, 43, c.logoDivider);
      if (artTouched) PaintArt(canvas, window, frameTick);
      PaintInfoPanel(canvas, window);
    }
  }

  // Without the logo artwork, the fallback text is written in the logo's place.
  if (!ShowsArt(window, kSlotLogo)) {
    Text(dc, window, kTextLogoFallback, kLogoTextRect, kFontBrush, c.accentText, DT_LEFT);
  }
  if (window.smallIcon != nullptr) {
    DrawIconEx(dc, Scale(window, 211), Scale(window, 21), window.smallIcon, Scale(window, 18),
               Scale(window, 18), 0, nullptr, DI_NORMAL);
  }
  // The icon occupies x 211 to 229, so the title starts at 236 beside it, or at 211 when there is
  // no icon.
  const RECT titleRect =
      window.smallIcon != nullptr ? RECT{236, 7, 753, 54} : RECT{211, 7, 753, 54};
  Text(dc, window, kTextWindowHeading, titleRect, kFontEmphasis, c.text, DT_LEFT);
  if (artTouched) {
    const int slide = window.currentSlide;
    Text(dc, window, kSlideTitles[slide], kSlideTitleRect, kFontSmall, c.tagText, DT_CENTER);
    Text(dc, window, kSlideSubtitles[slide], kSlideSubtitleRect, kSlideSubtitleFonts[slide], c.text,
         DT_LEFT);
  }
  PaintPanelTexts(dc, window);
  Text(dc, window, kTextFooterTagline, {284, 487, 566, 532}, kFontLabel, c.text, DT_CENTER);

  Text(dc, window, VersionLine(window).c_str(), kVersionRect, kFontSmall, c.quietText, DT_RIGHT);
}

}  // namespace

// Unsigned subtraction keeps the elapsed time right across a tick-count wrap, and the clamp holds
// it at 240: 120 ms after the change gives 0.5, and anything from 240 ms on gives 1.
float CrossFadeOpacity(const InstallerWindow& window, DWORD now) {
  const DWORD elapsed = std::min<DWORD>(now - window.slideChangeTick, kCrossFadeMs);
  return static_cast<float>(elapsed) / kCrossFadeMs;
}

int ProgressFillRight(const InstallerWindow& window) {
  return kProgressLeft + MulDiv(kProgressSpan, ProgressPercentage(window), 100);
}

// Paints into a memory bitmap the size of the client area and copies only the update rectangle to
// the screen, at the same coordinates. The clip limits drawing to the update area on whichever
// device context is used.
void OnPaint(InstallerWindow& window) {
  const PaintDc paint(window.hwnd);
  HDC windowDc = paint.get();
  if (windowDc == nullptr) return;
  RECT client;
  GetClientRect(window.hwnd, &client);
  const UniqueMemoryDc memoryDc(CreateCompatibleDC(windowDc));
  // No bitmap is made when the memory device context could not be, which leaves drawing on the
  // window's own context.
  const UniqueBitmap bitmap(
      memoryDc ? CreateCompatibleBitmap(windowDc, client.right, client.bottom) : nullptr);
  // Without an off-screen surface the window is drawn directly (it may flicker).
  HDC dc = bitmap ? memoryDc.get() : windowDc;
  const SelectionGuard surface(memoryDc.get(), bitmap.get());
  const RECT update = paint.area();
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  // An empty update area paints nothing.
  if (!IsRectEmpty(&update)) PaintWindow(dc, window, update);
  if (bitmap) {
    BitBlt(windowDc, update.left, update.top, update.right - update.left,
           update.bottom - update.top, memoryDc.get(), update.left, update.top, SRCCOPY);
  }
}
