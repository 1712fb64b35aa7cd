// The installer window's owner-drawn buttons: each drawn in window design
// coordinates over what lies behind it, then its caption and focus frame.
#include "app/ButtonPaint.h"

#include "app/Canvas.h"
#include "app/DrawingResources.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::REAL;

// The Discord icon's place in design units, inside the footer band; DrawButton moves the caption
// right by Scale(window, 40) to clear it.
constexpr RECT kDiscordIconRect = {28, 499, 55, 519};

// The button's rectangle in the window's client area, so that it can be
// drawn in window design coordinates over what lies behind it.
RECT ButtonInWindow(const InstallerWindow& window, HWND button) {
  RECT rect = {};
  GetWindowRect(button, &rect);
  // Maps both corners at once from screen to the window's client coordinates, in device pixels,
  // which DrawButton then uses to shift the window's painting onto the button's own origin.
  MapWindowPoints(HWND_DESKTOP, window.hwnd, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Paints the header band behind the button, a tint and outline while it is pressed or hovered, and
// its glyph as anti-aliased lines at fixed design points that Canvas::Line scales.
void DrawTitleBarButton(Canvas& canvas, const InstallerWindow& window, int id, bool pressed,
                        bool hovered, bool disabled) {
  const WindowColours& c = window.colours;
  const bool close = id == kIdClose;
  const RECT& rect = close ? kCloseRect : kMinimizeRect;
  canvas.Band(kHeaderRect);
  // A pressed button is tinted even when disabled, but hovering alone tints it only while enabled.
  const bool hot = pressed || (hovered && !disabled);
  if (hot) {
    if (close) {
      canvas.Fill(rect, pressed ? c.closeTintPressed : c.closeTintHovered);
      canvas.Outline(rect, c.closeTintOutline);
    } else {
      canvas.Fill(rect, pressed ? c.minimizeTintPressed : c.minimizeTintHovered);
      canvas.Outline(rect, c.minimizeTintOutline);
    }
  }
  const COLORREF textColour = disabled ? c.disabledText : hot ? c.pressedButtonText : c.text;
  canvas.AntiAlias();
  // COLORREF keeps red in its low byte, so the colour is repacked as opaque ARGB: RGB(0x12, 0x34,
  // 0x56) becomes 0xFF123456.
  const ARGB glyph = 0xFF000000u | (static_cast<ARGB>(GetRValue(textColour)) << 16) |
                     (static_cast<ARGB>(GetGValue(textColour)) << 8) | GetBValue(textColour);
  // Line scales its points but not its width, so the stroke width is scaled here.
  const REAL width = static_cast<REAL>(Scale(window, 1));
  if (close) {
    canvas.Line(814, 24, 826, 36, glyph, width);
    canvas.Line(826, 24, 814, 36, glyph, width);
  } else {
    canvas.Line(776, 30, 791, 30, glyph, width);
  }
}

// Each slide button sits 18 design units right of the one before: slide 2 gives x = 36, so its
// active bar spans 462 to 478 and its dot 466 to 473.
void DrawSlideButton(Canvas& canvas, const InstallerWindow& window, int slide, bool pressed) {
  const int x = 18 * slide;
  const WindowColours& c = window.colours;
  canvas.Fill(SlideButtonRect(slide), c.artFill);
  canvas.AntiAlias();
  if (slide == window.currentSlide) {
    const RECT bar = {426 + x, 451, 442 + x, 456};
    canvas.Fill(bar, c.slideBarActive);
    canvas.DrawArt(kSlotHighlight, bar, 1.0f);
  } else {
    canvas.FillEllipse({430 + x, 450, 437 + x, 457}, pressed ? c.slideDotPressed : c.slideDot);
  }
}

}  // namespace

void DrawButton(InstallerWindow& window, const DRAWITEMSTRUCT& item) {
  const int id = static_cast<int>(item.CtlID);
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const WindowColours& c = window.colours;
  COLORREF textColour = disabled ? c.disabledText : pressed ? c.pressedButtonText : c.buttonText;
  // The Discord caption takes the link colour in every state, or the missing-link colour while
  // discordUrl is empty.
  if (id == kIdDiscord) textColour = window.discordUrl.empty() ? c.linkMissing : c.link;

  {
    // The canvas lives in its own block, so its GDI+ graphics is deleted before the caption and
    // focus frame are drawn with GDI on the same DC.
    Canvas canvas(window, item.hDC);
    if (canvas.ready()) {
      canvas.ClipTo(item.rcItem);
      const RECT placed = ButtonInWindow(window, item.hwndItem);
      // rcItem starts at the button's own corner; shifting by the button's place lets every shape
      // keep window design coordinates, while the clip keeps the drawing inside the button.
      canvas.Translate(-placed.left, -placed.top);
      if (id == kIdBrowse || id == kIdMainButton) {
        const RECT& rect = id == kIdBrowse ? kBrowseRect : kMainButtonRect;
        canvas.Fill(rect, c.buttonFace);
        canvas.DrawArt(id == kIdBrowse ? kSlotBrowseButton : kSlotMainButton, rect, 1.0f);
        if (disabled) {
          canvas.Fill(rect, c.buttonDisabledShade);
        } else if (pressed) {
          canvas.Fill(rect, c.buttonPressedShade);
        }
        canvas.Outline(rect, c.buttonOutline);
      } else if (id == kIdDiscord) {
        canvas.Band(kFooterRect);
        canvas.DrawArt(kSlotDiscordIcon, kDiscordIconRect, window.discordUrl.empty() ? 0.8f : 1.0f);
      } else if (id == kIdMinimize || id == kIdClose) {
        DrawTitleBarButton(canvas, window, id, pressed, window.hoveredButton == item.hwndItem,
                           disabled);
      } else if (id >= kIdFirstSlideButton && id <= kIdLastSlideButton) {
        DrawSlideButton(canvas, window, id - kIdFirstSlideButton, pressed);
      }
    }
  }

  if (id == kIdBrowse || id == kIdMainButton || id == kIdDiscord) {
    wchar_t caption[40] = {};
    // A caption longer than 39 characters is cut to fit the buffer.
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
  // The frame is left out while the system hides keyboard cues.
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -Scale(window, 2), -Scale(window, 2));
    DrawFocusRect(item.hDC, &focus);
  }
}
