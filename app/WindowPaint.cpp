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
#include "app/WindowPalette.h"
#include "app/WindowState.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::REAL;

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
constexpr int kProgressLeft = 533;
constexpr int kProgressSpan = 295;
constexpr int kCrossFadeMs = 240;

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
  Text(dc, window, kTextClientSizeLabel, kClientSizeLabelRect, kFontLabel, kCream, DT_LEFT);
  Text(dc, window, texts.clientSize.c_str(), kClientSizeRect, kFontLabel, kCream, DT_RIGHT);
  Text(dc, window, StageLabel(window), kStageLabelRect, kFontEmphasis, kCream, DT_LEFT);
  Text(dc, window, texts.percentage.c_str(), kPercentageRect, kFontPercentage, kGold,
       DT_RIGHT);
  Text(dc, window, texts.amountLabel, kAmountLabelRect, kFontLabel, kCream, DT_LEFT);
  Text(dc, window, texts.amount.c_str(), kAmountRect, kFontLabel, kCream, DT_RIGHT);
  Text(dc, window, texts.rateLabel, kRateLabelRect, kFontSmall, kMuted, DT_LEFT);
  Text(dc, window, kTextTimeLeftLabel, kTimeLeftLabelRect, kFontSmall, kMuted, DT_LEFT);
  Text(dc, window, texts.rate.c_str(), kRateRect, kFontEmphasis, kCream, DT_LEFT);
  Text(dc, window, texts.timeLeft.c_str(), kTimeLeftRect, kFontEmphasis, kCream, DT_LEFT);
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

  Text(dc, window, VersionLine(window).c_str(), kVersionRect, kFontSmall, kMuted, DT_RIGHT);
}

}  // namespace

float CrossFadeOpacity(const InstallerWindow& window, DWORD now) {
  const DWORD elapsed = std::min<DWORD>(now - window.slideChangeTick, kCrossFadeMs);
  return static_cast<float>(elapsed) / kCrossFadeMs;
}

int ProgressFillRight(const InstallerWindow& window) {
  return kProgressLeft + MulDiv(kProgressSpan, ProgressPercentage(window), 100);
}

void OnPaint(InstallerWindow& window) {
  const PaintDc paint(window.hwnd);
  HDC windowDc = paint.get();
  if (windowDc == nullptr) return;
  RECT client;
  GetClientRect(window.hwnd, &client);
  const UniqueMemoryDc memoryDc(CreateCompatibleDC(windowDc));
  const UniqueBitmap bitmap(
      memoryDc ? CreateCompatibleBitmap(windowDc, client.right, client.bottom) : nullptr);
  // Without an off-screen surface the window is drawn directly (it may flicker).
  HDC dc = bitmap ? memoryDc.get() : windowDc;
  const SelectionGuard surface(memoryDc.get(), bitmap.get());
  const RECT update = paint.area();
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  if (!IsRectEmpty(&update)) PaintWindow(dc, window, update);
  if (bitmap) {
    BitBlt(windowDc, update.left, update.top, update.right - update.left,
           update.bottom - update.top, memoryDc.get(), update.left, update.top, SRCCOPY);
  }
}
