// Wording helpers shared by the operator tool's explanations (the
// Explanations*.cpp files), and the fixes more than one of them names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Utf8.h"
#include "install/ZipInspection.h"
#include "net/UrlRules.h"

namespace explain {

inline constexpr std::size_t kListedNames = 6;  // names listed before "and N more"

inline constexpr wchar_t kMakeManifestAgain[] =
    L"make the manifest again from the package that is served (manifest make), or serve "
    L"the package the manifest was made from";

inline std::wstring N(std::uint64_t value) { return std::to_wstring(value); }

// "1 entry", "3 entries".
inline std::wstring Count(std::uint64_t value, const wchar_t* one, const wchar_t* many) {
  return N(value) + L" " + (value == 1 ? one : many);
}

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }
inline std::wstring Quoted(const std::string& utf8) { return Quoted(Utf8ToWide(utf8)); }

// A relative path as archives write it.
inline std::wstring Slashed(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

inline bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

inline bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Equal as the installer compares names.
inline bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ComparePaths(a, b) == 0;
}

// "a, b, c and 4 more".
inline std::wstring ListOf(const std::vector<std::wstring>& names) {
  std::wstring list;
  for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i) {
    if (i > 0) list += L", ";
    list += names[i];
  }
  if (names.size() > kListedNames) list += L" and " + N(names.size() - kListedNames) + L" more";
  return list;
}

// How many single-character edits turn one word into the other.
std::size_t EditDistance(const std::string& a, const std::string& b);

// Why one name (a file name, or one part of a path, `whole`) is not one
// Windows keeps.
std::wstring NameReason(NameFault name, const std::wstring& component, bool isPath,
                        const std::wstring& whole);

}  // namespace explain
