// What makes a path acceptable as the install directory, how a typed path is
// normalized and prepared, and which directory is proposed at start-up.
#pragma once

#include <string>

// The folder proposed inside a drive or known folder.
inline constexpr wchar_t kDefaultFolderName[] = L"Murelo";

// IsAllowedInstallComponent, the rule for every name of an install
// directory, lives with the other name rules.
#include "net/UrlRules.h"

// Turns typed text into a full drive-letter path on a fixed or removable
// drive, below its root, without trailing backslashes. On failure `message`
// holds the text to show.
bool NormalizeInstallDirectory(const std::wstring& text, std::wstring& normalized,
                               std::wstring& message);

// Whether the installer can write into the directory, or create it in its
// existing parent, with no link anywhere on the way.
bool IsUsableDirectory(const std::wstring& path);

// Normalizes typed text and makes sure the directory exists, creating it if
// only its last level is missing. On failure `message` holds the text to show.
bool PrepareInstallDirectory(const std::wstring& text, std::wstring& normalized,
                             std::wstring& message);

// The directory to propose at start-up: the remembered one, else "Murelo" on
// the first usable fixed drive other than the system drive, on the system
// drive, in the local application data or the public documents folder. Never
// fails; the result may not exist yet.
std::wstring ChooseDefaultInstallDirectory();

// "Murelo" inside a shell folder (a CSIDL value), normalized, if usable and
// the folder's path is plain ASCII; otherwise empty.
std::wstring KnownFolderCandidate(int csidl);
