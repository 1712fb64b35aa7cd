// Strict UTF-8 handling on top of the Windows code-page conversions.
#include "core/Utf8.h"

#include <windows.h>

#include <climits>

std::wstring Utf8ToWide(const std::string& text) {
  // The conversion APIs take int lengths, so longer input is refused; the explicit length means no
  // terminator is counted, so the result holds none.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int inputLength = static_cast<int>(text.size());
  // Measures first: with a null buffer and zero size the call returns the UTF-16 length needed,
  // and MB_ERR_INVALID_CHARS makes any invalid byte return 0 instead of a replacement character.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         inputLength, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring result(static_cast<std::size_t>(needed), L'\0');
  const int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                          inputLength, result.data(), needed);
  if (written != needed) return {};
  return result;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int inputLength = static_cast<int>(text.size());
  // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail this measure with 0.
  const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                         inputLength, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string result(static_cast<std::size_t>(needed), '\0');
  const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                          inputLength, result.data(), needed,
                                          nullptr, nullptr);
  if (written != needed) return {};
  return result;
}

bool IsValidUtf8(const char* data, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    unsigned int codePoint;
    unsigned int minimum;
    // C0 and C1 could only start overlong two-byte forms, and F5 upward only values above
    // U+10FFFF, so those leads fall to the rejecting branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1; codePoint = lead & 0x1F; minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2; codePoint = lead & 0x0F; minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3; codePoint = lead & 0x07; minimum = 0x10000;
    } else {
      return false;
    }
    // This cannot wrap: i < length, so length - i - 1 is the count of bytes after the lead.
    if (length - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong; F4 90 80 80 decodes to
    // 0x110000, above the limit.
    if (codePoint < minimum || codePoint > 0x10FFFF) return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    i += extra + 1;
  }
  return true;
}
