// The fixed division of a package into 32 MiB chunks, on which the
// manifest's chunk digests, the download identity, the resume record and the
// ranged download all rest.
#pragma once

#include <algorithm>
#include <cstdint>

struct ChunkPlan {
  static constexpr std::uint64_t ChunkSize = 33554432ULL;  // 32 MiB

  // Rounded up; a size of 0 has no chunk.
  static constexpr std::uint32_t ChunkCount(std::uint64_t size) {
    return static_cast<std::uint32_t>((size + ChunkSize - 1) / ChunkSize);
  }
  static constexpr std::uint64_t ChunkStart(std::uint32_t index) { return index * ChunkSize; }
  // Only the last chunk can be shorter; 0 past the end.
  static constexpr std::uint32_t ChunkLength(std::uint64_t size, std::uint32_t index) {
    const std::uint64_t start = ChunkStart(index);
    if (start >= size) return 0;
    return static_cast<std::uint32_t>(std::min(ChunkSize, size - start));
  }
};
