// The game's two names, defined once for the window, its messages and the
// desktop shortcut, so that a rename cannot leave one of them behind.
#pragma once

// As literals too, so that texts built around a name stay compile-time
// constants ("Talvoria安裝器", "啟動Veyrendal").
#define GAME_NAME_TEXT L"Talvoria"         // the name the installer goes by
#define GAME_FULL_TITLE_TEXT L"Veyrendal"  // the game's full title

inline constexpr wchar_t kGameName[] = GAME_NAME_TEXT;
inline constexpr wchar_t kGameFullTitle[] = GAME_FULL_TITLE_TEXT;
