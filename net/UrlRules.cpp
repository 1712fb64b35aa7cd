// URL validation through libcurl's own parser, so that what is accepted here
// is exactly what the transfers will request; and the file-name rule.
#include "net/UrlRules.h"

#include <windows.h>

#include <curl/curl.h>

#include <cwchar>

#include "core/ReservedNames.h"

namespace {

constexpr std::size_t kMaxUrlBytes = 4096;

// Only `text` is uppercased, so `upper` must already be uppercase ASCII. The final size check
// makes this a whole-string equality, not a prefix test.
bool EqualsIgnoringAsciiCase(const std::wstring& text, const wchar_t* upper) {
  std::size_t i = 0;
  for (; upper[i] != L'\0'; ++i) {
    if (i >= text.size()) return false;
    wchar_t c = text[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != upper[i]) return false;
  }
  return i == text.size();
}

bool StartsWithIgnoringCase(const std::wstring& text, const wchar_t* prefix) {
  const int length = lstrlenW(prefix);
  if (text.size() < static_cast<std::size_t>(length)) return false;
  // An ordinal comparison with case ignored, over the prefix's length only. A text shorter than
  // the prefix was refused on the line above.
  return CompareStringOrdinal(text.c_str(), length, prefix, length, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool IsValidHttpsUrl(const std::string& url) { return CheckHttpsUrl(url) == UrlFault::None; }

UrlFault CheckHttpsUrl(const std::string& url) {
  if (url.size() < 9) return UrlFault::TooShort;
  if (url.size() > kMaxUrlBytes) return UrlFault::TooLong;
  if (url.compare(0, 8, "https://") != 0) return UrlFault::NotHttps;
  // The authority must not be empty: libcurl reads "https:///g.zip" (and
  // more slashes) as the host g.zip, a host nobody wrote.
  if (url[8] == '/' || url[8] == '?') return UrlFault::EmptyAuthority;
  // Bytes are checked in order, and the first hit is the fault reported. A URL holding both a '#'
  // and a later space reports Fragment.
  for (const char ch : url) {
    const auto byte = static_cast<unsigned char>(ch);
    // Fragments are never sent; a '#' would make the URL mean two things.
    if (byte == '#') return UrlFault::Fragment;
    if (byte == '\\') return UrlFault::Backslash;
    // Tested before the control range, which would also catch 0x20, so that a space gets its own
    // fault.
    if (byte == ' ') return UrlFault::Space;
    if (byte < 0x21 || byte == 0x7F) return UrlFault::ControlCharacter;
    if (byte > 0x7F) return UrlFault::NonAscii;
  }

  CURLU* handle = curl_url();
  if (handle == nullptr) return UrlFault::Unparsable;
  // Any parse code other than the two handled, or a host that cannot be read back, leaves the
  // fault at Unparsable.
  UrlFault fault = UrlFault::Unparsable;
  const CURLUcode parsed = curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_DISALLOW_USER);
  if (parsed == CURLUE_USER_NOT_ALLOWED) {
    fault = UrlFault::UserName;
  } else if (parsed == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      // A URL that libcurl parses but whose host comes back null or empty is reported as
      // EmptyHost.
      fault = host != nullptr && host[0] != '\0' ? UrlFault::None : UrlFault::EmptyHost;
    }
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return fault;
}

bool IsValidNameComponent(const std::wstring& name) {
  return CheckNameComponent(name) == NameFault::None;
}

NameFault CheckNameComponent(const std::wstring& name) {
  if (name.empty()) return NameFault::Empty;
  // The limit counts UTF-16 code units, not bytes.
  if (name.size() > 255) return NameFault::TooLong;
  const wchar_t last = name.back();
  if (last == L'.' || last == L' ') return NameFault::TrailingDotOrSpace;
  for (const wchar_t c : name) {
    // Each character is tested for control first, then for forbidden, so the first offending
    // character decides the fault.
    if (c < 0x20) return NameFault::ControlCharacter;
    if (std::wcschr(kForbiddenNameCharacters, c) != nullptr) return NameFault::ForbiddenCharacter;
  }

  // Windows resolves device names whatever extension follows them.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  // The comparison uses the part before the first dot, with trailing spaces dropped, so "nul.txt",
  // "Con .log" and "AUX" all match. "CONFIG" does not, because the whole base must equal a device
  // name.
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualsIgnoringAsciiCase(base, device)) return NameFault::DeviceName;
  }
  // COM and LPT count only with exactly one more character: a digit 0 to 9 or superscript one, two
  // or three. So "com1.txt" and "LPT²" are refused, while "COM10" is allowed.
  if (base.size() == 4 && (EqualsIgnoringAsciiCase(base.substr(0, 3), L"COM") ||
                           EqualsIgnoringAsciiCase(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    if ((digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
        digit == L'\u00B3') {
      return NameFault::DeviceName;
    }
  }
  return NameFault::None;
}

bool IsAllowedInstallComponent(const std::wstring& name) {
  if (!IsValidNameComponent(name)) return false;
  // Reserved prefixes are matched ignoring case, so any name merely beginning with one is refused.
  for (const wchar_t* prefix : kReservedInstallPrefixes) {
    if (StartsWithIgnoringCase(name, prefix)) return false;
  }
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  // The base is the same as in CheckNameComponent. A size of 6 turns the prefix test into an
  // equality, so "clock$.txt" is refused and "CLOCK$1" is not.
  return !(base.size() == 6 && StartsWithIgnoringCase(base, L"CLOCK$"));
}

bool IsAllowedInstallPath(const std::wstring& path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  // The `<=` lets a trailing separator yield a final empty component, and a leading or doubled
  // backslash yields one too. Every empty component fails the name rule: "a\b\" checks "a", then
  // "b", then "" and is refused.
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (!IsAllowedInstallComponent(path.substr(start, end - start))) return false;
    // After the last component `end` equals the size, so `start` moves past it and the loop stops.
    start = end + 1;
  }
  return true;
}
