// A package file's size, SHA-256 and per-chunk SHA-256, read once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackageDigests {
  std::uint64_t size = 0;
  std::string sha256;               // empty for an empty file
  std::vector<std::string> chunks;  // one per 32 MiB chunk, in order
};

// Returns ExitAccepted, or the exit code after printing why not; a stop
// request (Ctrl+C) ends it early.
int DigestPackage(const std::wstring& path, PackageDigests& digests);
