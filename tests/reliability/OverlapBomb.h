// A package whose entries overlap: each entry's deflate data quotes the next
// entry's local header and runs on into it, so all of them end in one shared
// kernel. Tiny on disk, large once extracted, and valid entry by entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// `files` overlapping entries under bomb/ plus the launcher bin/start.exe;
// each inflates to kernelBytes and the headers after its own. declaredTotal
// is the sum of the sizes the archive declares.
std::string OverlappingBomb(std::size_t files, std::size_t kernelBytes, std::uint64_t& declaredTotal);
