// The desktop shortcut to the game's launcher, which exists either complete
// under its final name or not at all, and never replaces an existing file.
#pragma once

#include <string>

#include "core/GameTitle.h"
#include "core/ReservedNames.h"

// The game's full title: the shortcut is "Veyrendal.lnk", then
// "Veyrendal (2).lnk" up to "Veyrendal (999).lnk".
inline constexpr const wchar_t* kShortcutTitle = kGameFullTitle;
inline constexpr unsigned kMaxShortcutNumber = 999;

// Writes the shell link under a reserved temporary name on the desktop, then
// moves it to the first free display name. Needs COM on the calling thread.
// On failure nothing of the attempt stays on the desktop.
bool CreateDesktopShortcut(const std::wstring& launcherPath, const std::wstring& workingDirectory);

// The same under a temporary name chosen (and recorded) by the caller:
// ".mure-link-" + GUID + ".lnk".
bool CreateDesktopShortcutNamed(const std::wstring& launcherPath,
                                const std::wstring& workingDirectory,
                                const std::wstring& temporaryName);

// The user's desktop folder; false when the shell cannot name one.
bool DesktopFolder(std::wstring& folder);

// Deletes a plain file of that name from the desktop, waiting out another
// program's brief hold on it; an absent one counts as deleted.
bool DeleteDesktopFile(const std::wstring& name);

// Whether a shortcut on the desktop already starts this launcher (compared
// without regard to case). Needs COM on the calling thread.
bool DesktopHasShortcutTo(const std::wstring& launcherPath);

// Saves a shell link to the target; its icon is the target's first icon, or
// the running program's own when the target has none. A save that meets
// another program's brief hold on the file is tried again.
bool WriteShellLink(const std::wstring& shortcutPath, const std::wstring& targetPath,
                    const std::wstring& workingDirectory);

// Lets a test act as a scanner would at each step of making the shortcut:
// once the temporary name is reserved, once the link is saved, once it is
// flushed, and once the shortcut has failed, before the temporary file goes.
// Null outside tests.
enum class ShortcutTestPoint { Reserved, Saved, Flushed, Failed };
extern void (*gDesktopShortcutTestHook)(ShortcutTestPoint point, const std::wstring& temporaryPath);
