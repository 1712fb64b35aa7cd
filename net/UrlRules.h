// The URL and file-name rules every address and name of the system passes.
#pragma once

#include <string>

// An absolute "https://" URL of printable ASCII without a fragment or user
// name, at most 4,096 bytes, that libcurl parses with a non-empty host.
bool IsValidHttpsUrl(const std::string& url);

// One Windows file or directory name that is safe on every file system the
// game may be installed to (no reserved device names, no trailing dot).
bool IsValidNameComponent(const std::wstring& name);

// One name that may appear in an install directory or an archive path: a
// valid file name that is not the installer's own (".mure-installer-",
// ".mure-stage-") and not the CLOCK$ device.
bool IsAllowedInstallComponent(const std::wstring& name);

// A relative path of such names separated by single backslashes: nothing in
// it can climb out of the install directory or name the installer's own
// folders. The records the installer keeps name items only this way.
bool IsAllowedInstallPath(const std::wstring& path);
