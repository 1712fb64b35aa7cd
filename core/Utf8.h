// Strict conversions between UTF-8 byte strings and UTF-16 wide strings.
#pragma once

#include <string>

// Invalid UTF-8 gives an empty string: nothing half-converted reaches a path
// or the window.
std::wstring Utf8ToWide(const std::string& text);

// Unpaired surrogates give an empty string.
std::string WideToUtf8(const std::wstring& text);

// True when the bytes are well-formed UTF-8: shortest forms only, no
// surrogate code points, nothing above U+10FFFF.
bool IsValidUtf8(const char* data, std::size_t length);
