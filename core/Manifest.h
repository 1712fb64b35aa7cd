// The validated manifest: everything the download, install and window code
// knows about the package comes from this one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Normalised download URLs (UTF-8 bytes): the primary URL first, then the
// mirrors in document order, without duplicates.
using MirrorList = std::vector<std::string>;

struct Manifest {
  std::string version;                   // UTF-8; empty when absent or invalid
  std::wstring zip_name;                 // package file name, ends in ".zip"
  std::uint64_t size = 0;                // package size in bytes
  std::string sha256;                    // 64 lowercase hex digits
  MirrorList mirrors;                    // 1 to 9 normalised HTTPS URLs
  std::vector<std::string> chunk_sha256; // empty, or one digest per 32 MiB chunk
  std::wstring launcher;                 // relative path with '\' separators
  std::string discord;                   // HTTPS URL or empty
  std::string line;                      // HTTPS URL or empty; carried only
  std::int32_t connections = 4;          // parallel connections, 1 to 8
};

// The version text, wherever the installer keeps it (the manifest, the
// install record, the move-in journal): at most 128 bytes, and one line
// without tabs or NUL, since the window shows it on one line and the
// operator tool prints it as one field. Empty passes here; only the
// manifest requires a version.
inline constexpr std::size_t kMaxVersionBytes = 128;
inline bool IsValidVersionText(const std::string& version) {
  return version.size() <= kMaxVersionBytes &&
         version.find_first_of(std::string("\r\n\t\0", 4)) == std::string::npos;
}
