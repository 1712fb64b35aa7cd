// The colours the window paints with, by what they paint: the designed
// palette (WindowPalette.h), or, while the player has high contrast on, the
// system's colours (window, window text, highlight, grey text, button face
// and text, hyperlink) without the decorative artwork. Every painting call
// takes its colour from here.
#pragma once

#include <windows.h>

struct WindowColours {
  // GDI text colours.
  COLORREF text;               // the panel's and the window's texts
  COLORREF accentText;         // the percentage, the logo's stand-in
  COLORREF quietText;          // small labels, the status line, the version
  COLORREF tagText;            // the slide title on its tag
  COLORREF disabledText;       // a disabled button's caption or glyph
  COLORREF buttonText;         // browse and main button captions, title-bar glyphs
  COLORREF pressedButtonText;  // the same while pressed or hovered
  COLORREF link;               // the Discord caption with its link
  COLORREF linkMissing;        // and before the link is known
  COLORREF editText;
  COLORREF editBackground;

  // GDI+ colours, #AARRGGBB.
  DWORD background;
  DWORD windowOutline;
  DWORD bandFill;
  DWORD bandOutline;
  DWORD logoDivider;
  DWORD artFill;
  DWORD artFadeTop;
  DWORD artOutline;
  DWORD captionTag;
  DWORD panelFill;
  DWORD panelLines;
  DWORD pathBoxFill;
  DWORD pathBoxOutline;
  DWORD dotQuiet;
  DWORD dotFailed;
  DWORD dotActive;
  DWORD trackFill;
  DWORD trackOutline;
  DWORD progressFill;
  DWORD buttonFace;
  DWORD buttonOutline;  // none in the designed palette: the artwork frames the buttons
  DWORD buttonDisabledShade;
  DWORD buttonPressedShade;
  DWORD closeTintPressed;
  DWORD closeTintHovered;
  DWORD closeTintOutline;
  DWORD minimizeTintPressed;
  DWORD minimizeTintHovered;
  DWORD minimizeTintOutline;
  DWORD slideBarActive;
  DWORD slideDot;
  DWORD slideDotPressed;

  // Whether the decorative artwork (textures, bands, the logo, the button
  // faces, the highlight strip) is drawn; the slides and the Discord icon,
  // which are pictures rather than decoration, always are.
  bool artwork;
};

WindowColours DesignedColours();
// From the system's colours as they are now.
WindowColours HighContrastColours();

// Whether the player has high contrast on.
bool IsHighContrastOn();

// Tests only: answers in place of the system, which under Wine cannot turn
// high contrast on. Null: the system answers.
extern bool (*gHighContrastTestHook)();
