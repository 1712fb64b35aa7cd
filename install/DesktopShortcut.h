// The desktop shortcut to the game's launcher, which exists either complete
// under its final name or not at all, and never replaces an existing file.
#pragma once

#include <string>

// The game's full title: the shortcut is "Veyrendal.lnk", then
// "Veyrendal (2).lnk" up to "Veyrendal (999).lnk".
inline constexpr wchar_t kShortcutTitle[] = L"Veyrendal";
inline constexpr unsigned kMaxShortcutNumber = 999;
inline constexpr wchar_t kShortcutTemporaryPrefix[] = L".mure-link-";

// Writes the shell link under a reserved temporary name on the desktop, then
// moves it to the first free display name. Needs COM on the calling thread.
// On failure nothing of the attempt stays on the desktop.
bool CreateDesktopShortcut(const std::wstring& launcherPath, const std::wstring& workingDirectory);

// Saves a shell link to the target; its icon is the target's first icon, or
// the running program's own when the target has none.
bool WriteShellLink(const std::wstring& shortcutPath, const std::wstring& targetPath,
                    const std::wstring& workingDirectory);
