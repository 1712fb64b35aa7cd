// Hashing throughput of Sha256Hasher: 1 GiB from memory, fed in the piece
// sizes the download path uses, printed as MB/s (10^6 bytes per second).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/Sha256Hasher.h"

namespace {

// The 64 MiB buffer is hashed 16 times over to reach the 1 GiB total, so the same memory is reused
// rather than allocating 1 GiB.
constexpr std::size_t kBufferBytes = 64u << 20;
constexpr std::uint64_t kTotalBytes = 1ull << 30;

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Each piece size passed from main divides 64 MiB evenly, so the inner loop never reads past the
// buffer end; for example, 16384 gives 4096 Update calls per pass and 65536 in total.
bool Measure(const std::vector<unsigned char>& buffer, std::size_t piece) {
  Sha256Hasher hasher;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (std::uint64_t done = 0; done < kTotalBytes; done += buffer.size()) {
    for (std::size_t offset = 0; offset < buffer.size(); offset += piece) {
      if (!hasher.Update(buffer.data() + offset, piece)) return false;
    }
  }
  std::string digest;
  // Finalising the digest happens inside the timed span, so its cost counts in the rate; the first
  // 16 hex characters are printed so the runs can be seen to hash identical bytes.
  if (!hasher.HexDigest(digest)) return false;
  QueryPerformanceCounter(&end);
  const double seconds = Seconds(start, end);
  std::printf("pieces of %7zu bytes: %8.1f MB/s (%.2f s, %s)\n", piece,
              static_cast<double>(kTotalBytes) / seconds / 1e6, seconds, digest.substr(0, 16).c_str());
  return true;
}

}  // namespace

int main() {
  std::vector<unsigned char> buffer(kBufferBytes);
  // 251 divides none of the piece sizes, so successive pieces start at different points of the
  // repeating pattern.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i % 251);
  std::printf("SHA-256 of 1 GiB from memory\n");
  // 16 KiB is libcurl's usual write-callback piece; 1 MiB a large read.
  for (const std::size_t piece : {std::size_t{16384}, std::size_t{262144}, std::size_t{1} << 20}) {
    if (!Measure(buffer, piece)) {
      std::printf("hashing failed\n");
      return 1;
    }
  }
  return 0;
}
