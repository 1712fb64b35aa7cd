// The URL and file-name rules every address and name of the system passes.
#pragma once

#include <string>

// An absolute "https://" URL of printable ASCII without a fragment or user
// name, at most 4,096 bytes, that libcurl parses with a non-empty host.
bool IsValidHttpsUrl(const std::string& url);

// One Windows file or directory name that is safe on every file system the
// game may be installed to (no reserved device names, no trailing dot).
bool IsValidNameComponent(const std::wstring& name);
