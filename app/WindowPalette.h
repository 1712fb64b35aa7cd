// The installer window's colours, each defined once: GDI text colours as
// COLORREF, GDI+ fills and lines as #AARRGGBB (the value of a Gdiplus::ARGB).
#pragma once

#include <windows.h>

// Include from source files only: tests keep their own expected colours
// under these names, to catch a change here that was not meant.

// GDI text colours.
inline constexpr COLORREF kCream = RGB(241, 227, 203);
inline constexpr COLORREF kGold = RGB(230, 187, 116);
inline constexpr COLORREF kMuted = RGB(196, 181, 157);
inline constexpr COLORREF kDark = RGB(28, 19, 12);
inline constexpr COLORREF kDisabled = RGB(150, 134, 112);
inline constexpr COLORREF kLink = RGB(255, 244, 221);
inline constexpr COLORREF kLinkMissing = RGB(195, 181, 160);

// The edit box: its text and its background, which its brush paints.
inline constexpr COLORREF kEditText = kCream;
inline constexpr COLORREF kEditBackground = RGB(30, 27, 23);

// GDI+ colours, #AARRGGBB.
inline constexpr DWORD kBackgroundFill = 0xFF201D19;
inline constexpr DWORD kWindowOutline = 0xFF493E32;
inline constexpr DWORD kBandFill = 0xFF27221C;
inline constexpr DWORD kBandOutline = 0xFF916C41;
inline constexpr DWORD kLogoDivider = 0xFF978261;
inline constexpr DWORD kArtFill = 0xFF171411;
inline constexpr DWORD kArtFadeTop = 0x00171411;
inline constexpr DWORD kArtOutline = 0xFF625441;
inline constexpr DWORD kCaptionTag = 0xF2B48241;
inline constexpr DWORD kPanelFill = 0x16000000;
inline constexpr DWORD kPanelLines = 0xFF584C3E;
inline constexpr DWORD kPathBoxFill = 0xFF1E1B17;
inline constexpr DWORD kPathBoxOutline = 0xFF7C6A51;
inline constexpr DWORD kDotQuiet = 0xFF716048;
inline constexpr DWORD kDotFailed = 0xFFAE674D;
inline constexpr DWORD kDotActive = 0xFFB38243;
inline constexpr DWORD kTrackFill = 0xFF141210;
inline constexpr DWORD kTrackOutline = 0xFF796953;
inline constexpr DWORD kProgressFill = 0xFFB28144;
inline constexpr DWORD kButtonFace = 0xFF3B3126;
inline constexpr DWORD kButtonDisabledShade = 0x56000000;
inline constexpr DWORD kButtonPressedShade = 0x2C000000;
inline constexpr DWORD kCloseTintPressed = 0xBE79342B;
inline constexpr DWORD kCloseTintHovered = 0x8279342B;
inline constexpr DWORD kCloseTintOutline = 0xD29A4F40;
inline constexpr DWORD kMinimizeTintPressed = 0xBE654E34;
inline constexpr DWORD kMinimizeTintHovered = 0x82654E34;
inline constexpr DWORD kMinimizeTintOutline = 0xD2886846;
inline constexpr DWORD kSlideBarActive = 0xFFDFB06C;
inline constexpr DWORD kSlideDot = 0xFF675946;
inline constexpr DWORD kSlideDotPressed = 0xFFB55946;
