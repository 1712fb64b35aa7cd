// The install directory of the last started job, kept per Windows user in
// HKEY_CURRENT_USER\Software\Murelo\Installer, value "InstallDirectory".
#pragma once

#include <optional>
#include <string>

inline constexpr wchar_t kRememberedDirectoryKey[] = L"Software\\Murelo\\Installer";
inline constexpr wchar_t kRememberedDirectoryValue[] = L"InstallDirectory";

// The remembered directory, normalized, if the stored value is a well-formed
// string that still names a usable directory.
std::optional<std::wstring> LoadRememberedInstallDirectory();

// Stores a normalized install directory; failures are silent.
void RememberInstallDirectory(const std::wstring& directory);
