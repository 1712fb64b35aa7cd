// The designed palette and its high-contrast counterpart.
#include "app/WindowColours.h"

#include "app/WindowPalette.h"

// Null by default, so IsHighContrastOn asks the system; a test sets it to a function whose answer
// then replaces the system's.
bool (*gHighContrastTestHook)() = nullptr;

namespace {

// A system colour as an opaque GDI+ colour.
DWORD Opaque(int systemColour) {
  // GetSysColor gives 0x00BBGGRR while GDI+ wants 0xAARRGGBB, so the bytes are moved and the alpha
  // is set to 0xFF: red 0x12, green 0x34, blue 0x56 come out as 0xFF123456.
  const COLORREF colour = GetSysColor(systemColour);
  return 0xFF000000u | (static_cast<DWORD>(GetRValue(colour)) << 16) |
         (static_cast<DWORD>(GetGValue(colour)) << 8) | GetBValue(colour);
}

}  // namespace

WindowColours DesignedColours() {
  WindowColours c{};
  c.text = kCream;
  c.accentText = kGold;
  c.quietText = kMuted;
  c.tagText = kDark;
  c.disabledText = kDisabled;
  c.buttonText = kCream;
  c.pressedButtonText = kCream;
  c.link = kLink;
  c.linkMissing = kLinkMissing;
  c.editText = kEditText;
  c.editBackground = kEditBackground;
  c.background = kBackgroundFill;
  c.windowOutline = kWindowOutline;
  c.bandFill = kBandFill;
  c.bandOutline = kBandOutline;
  c.logoDivider = kLogoDivider;
  c.artFill = kArtFill;
  c.artFadeTop = kArtFadeTop;
  c.artOutline = kArtOutline;
  c.captionTag = kCaptionTag;
  c.panelFill = kPanelFill;
  c.panelLines = kPanelLines;
  c.pathBoxFill = kPathBoxFill;
  c.pathBoxOutline = kPathBoxOutline;
  c.dotQuiet = kDotQuiet;
  c.dotFailed = kDotFailed;
  c.dotActive = kDotActive;
  c.trackFill = kTrackFill;
  c.trackOutline = kTrackOutline;
  c.progressFill = kProgressFill;
  c.buttonFace = kButtonFace;
  // A GDI+ colour of 0 has an alpha of zero, so this outline is fully transparent.
  c.buttonOutline = 0;
  c.buttonDisabledShade = kButtonDisabledShade;
  c.buttonPressedShade = kButtonPressedShade;
  c.closeTintPressed = kCloseTintPressed;
  c.closeTintHovered = kCloseTintHovered;
  c.closeTintOutline = kCloseTintOutline;
  c.minimizeTintPressed = kMinimizeTintPressed;
  c.minimizeTintHovered = kMinimizeTintHovered;
  c.minimizeTintOutline = kMinimizeTintOutline;
  c.slideBarActive = kSlideBarActive;
  c.slideDot = kSlideDot;
  c.slideDotPressed = kSlideDotPressed;
  c.artwork = true;
  return c;
}

// Text on the window colour, what is current or active in the highlight
// colour, what is unavailable in grey text; every shape is solid, since a
// half-transparent shade over a system colour is no colour the player chose.
WindowColours HighContrastColours() {
  // The system colours are read once, here, so a change the player makes to them reaches the
  // window only through another call.
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  const DWORD windowFill = Opaque(COLOR_WINDOW);
  const DWORD lines = Opaque(COLOR_WINDOWTEXT);
  const DWORD highlight = Opaque(COLOR_HIGHLIGHT);
  WindowColours c{};
  c.text = text;
  c.accentText = text;
  c.quietText = text;
  // The slide title sits on the caption tag, which is filled with the highlight colour, so it
  // takes the text colour the system pairs with the highlight.
  c.tagText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  c.disabledText = grey;
  c.buttonText = GetSysColor(COLOR_BTNTEXT);
  c.pressedButtonText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  c.link = GetSysColor(COLOR_HOTLIGHT);
  c.linkMissing = grey;
  c.editText = text;
  c.editBackground = window;
  c.background = windowFill;
  c.windowOutline = lines;
  c.bandFill = windowFill;
  c.bandOutline = lines;
  c.logoDivider = lines;
  c.artFill = windowFill;
  c.artFadeTop = windowFill;
  c.artOutline = lines;
  c.captionTag = highlight;
  c.panelFill = windowFill;
  c.panelLines = lines;
  c.pathBoxFill = windowFill;
  c.pathBoxOutline = lines;
  c.dotQuiet = Opaque(COLOR_GRAYTEXT);
  c.dotFailed = lines;
  c.dotActive = highlight;
  c.trackFill = windowFill;
  c.trackOutline = lines;
  c.progressFill = highlight;
  c.buttonFace = Opaque(COLOR_BTNFACE);
  c.buttonOutline = Opaque(COLOR_BTNTEXT);
  // Fully transparent: no shade darkens a disabled button, and disabledText alone marks it.
  c.buttonDisabledShade = 0;
  c.buttonPressedShade = highlight;
  c.closeTintPressed = highlight;
  c.closeTintHovered = highlight;
  c.closeTintOutline = lines;
  c.minimizeTintPressed = highlight;
  c.minimizeTintHovered = highlight;
  c.minimizeTintOutline = lines;
  c.slideBarActive = highlight;
  c.slideDot = lines;
  c.slideDotPressed = highlight;
  // Decoration is dropped so nothing but the system colours surrounds the text.
  c.artwork = false;
  return c;
}

// A test hook, once set, answers before the system is asked.
bool IsHighContrastOn() {
  if (gHighContrastTestHook != nullptr) return gHighContrastTestHook();
  HIGHCONTRASTW contrast = {};
  // SPI_GETHIGHCONTRAST needs cbSize set before the call; if the call fails, high contrast counts
  // as off.
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}
