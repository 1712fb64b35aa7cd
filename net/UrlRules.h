// The URL and file-name rules every address and name of the system passes.
#pragma once

#include <cstdint>
#include <string>

// The first rule an address breaks, for the operator tool to explain a
// refusal; the installer itself only asks whether there is one.
enum class UrlFault : std::int32_t {
  None = 0,
  TooShort,        // fewer than 9 bytes: not even "https://" and a host
  TooLong,         // more than 4,096 bytes
  NotHttps,        // does not start with "https://" in lowercase
  EmptyAuthority,  // "https:///..." or "https://?..."
  Fragment,        // a '#'
  Backslash,
  Space,
  ControlCharacter,
  NonAscii,        // a byte of 0x80 or more where none may be
  UserName,        // "user@" or "user:password@" before the host
  Unparsable,      // libcurl's parser refuses it
  EmptyHost,
};

// Characters no Windows file or directory name may hold.
inline constexpr wchar_t kForbiddenNameCharacters[] = L"<>:\"/\\|?*";

// The first rule a file or directory name breaks.
enum class NameFault : std::int32_t {
  None = 0,
  Empty,
  TooLong,             // more than 255 characters
  TrailingDotOrSpace,  // includes "." and ".."
  ForbiddenCharacter,  // one of kForbiddenNameCharacters
  ControlCharacter,    // below U+0020
  DeviceName,          // CON, NUL, COM1 ... whatever extension follows
};

// An absolute "https://" URL of printable ASCII without a fragment or user
// name, at most 4,096 bytes, that libcurl parses with a non-empty host.
bool IsValidHttpsUrl(const std::string& url);
UrlFault CheckHttpsUrl(const std::string& url);

// One Windows file or directory name that is safe on every file system the
// game may be installed to (no reserved device names, no trailing dot).
bool IsValidNameComponent(const std::wstring& name);
NameFault CheckNameComponent(const std::wstring& name);

// One name that may appear in an install directory or an archive path: a
// valid file name that is not the installer's own (".mure-installer-",
// ".mure-stage-") and not the CLOCK$ device.
bool IsAllowedInstallComponent(const std::wstring& name);

// A relative path of such names separated by single backslashes: nothing in
// it can climb out of the install directory or name the installer's own
// folders. The records the installer keeps name items only this way.
bool IsAllowedInstallPath(const std::wstring& path);
