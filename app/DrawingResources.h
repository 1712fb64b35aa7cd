// The window's drawing resources: the artwork decoded from the program's
// resources, the fonts at the window's scale and the edit box's brush.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

// Artwork slots, in loading order; carousel slide i is kSlotFirstSlide + i.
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

// Fonts 0 to 7 by use.
inline constexpr int kFontSmall = 0;
inline constexpr int kFontLabel = 1;
inline constexpr int kFontEmphasis = 2;
inline constexpr int kFontHeading = 3;
inline constexpr int kFontPercentage = 4;
inline constexpr int kFontBrush = 5;
inline constexpr int kFontMainButton = 6;
inline constexpr int kFontLink = 7;

// Decodes the PNG artwork from the module's resources; a slot whose
// resource is missing or broken stays empty and painting does without it.
void LoadWindowImages(InstallerWindow& window);
// Empties every slot, as if the artwork were missing.
void FreeWindowImages(InstallerWindow& window);

// Fonts, colours and the edit brush, made when the window is created at its
// final scale; the window record frees them.
void CreateDrawingResources(InstallerWindow& window);

// Asks whether high contrast is on and takes the colours that go with it,
// and the edit box's brush in them. True when they changed and the window is
// to be painted again: always while high contrast is on, since the system's
// colours may have changed with it.
bool RefreshWindowColours(InstallerWindow& window);

// The slot holds a picture that is drawn in the window's present colours:
// decorative artwork stays out with high contrast on.
bool ShowsArt(const InstallerWindow& window, int slot);

// The font, or the stock GUI font when it could not be made.
HFONT FontOrDefault(const InstallerWindow& window, int index);
