// Download throughput of the ranged engine under Wine: one package from the
// scenario server into a fresh cache, with the manifest's connection count.
// Usage: download_benchmark URL SIZE SHA256 CHUNKS_FILE CONNECTIONS DIRECTORY CA_PEM
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ProgressReporter.h"
#include "core/Utf8.h"
#include "download/DownloadCache.h"
#include "download/RangedDownload.h"
#include "download/ResumeRecord.h"
#include "net/MirrorProbe.h"

namespace {

// An unopenable file yields an empty string, and a read failure partway yields what was read so
// far.
std::string ReadAll(const std::wstring& path) {
  std::string data;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) data.append(buffer, read);
  CloseHandle(file);
  return data;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: download_benchmark URL SIZE SHA256 CHUNKS CONNECTIONS DIR CA\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Manifest manifest;
  const std::string url = WideToUtf8(argv[1]);
  manifest.size = std::wcstoull(argv[2], nullptr, 10);
  manifest.sha256 = WideToUtf8(argv[3]);
  const std::string chunks = ReadAll(argv[4]);
  // Each hash is 64 characters with one separator after it; a final hash with no separator is
  // still taken, and a shorter remainder is dropped. A 130-byte file gives hashes at offsets 0 and
  // 65.
  for (std::size_t at = 0; at + 64 <= chunks.size(); at += 65) {
    manifest.chunk_sha256.push_back(chunks.substr(at, 64));
  }
  manifest.connections = std::wcstol(argv[5], nullptr, 10);
  manifest.mirrors = {url};
  // CURL_BLOB_NOCOPY makes curl read this buffer in place, so the string is static to outlive
  // every use.
  static const std::string ca = ReadAll(argv[7]);
  curl_blob trust{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_NOCOPY};

  std::wstring message;
  DownloadCache cache;
  UniqueHandle part;
  LARGE_INTEGER end;
  // The part file is created or reopened, then set to the full manifest size before any range is
  // written.
  end.QuadPart = static_cast<LONGLONG>(manifest.size);
  if (!OpenDownloadCache(argv[6], manifest, cache, message, CacheMode::Create) ||
      !OpenPlainFile(part, cache.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                     OPEN_ALWAYS) ||
      !SetFilePointerEx(part.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(part.get())) {
    std::fprintf(stderr, "cache setup failed\n");
    return 1;
  }
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ProbeResult probe;
  // Only a mirror probed as RangeCapable goes on to the timed download.
  if (ProbeMirror(url, manifest, 0, stop.get(), trust, probe, message) != RangeCapable) {
    std::fprintf(stderr, "probe failed\n");
    return 1;
  }
  ResumeRecord record;
  ResetResumeRecord(record, ChunkPlan::ChunkCount(manifest.size));
  ProgressReporter reporter(nullptr, nullptr);
  LARGE_INTEGER frequency, started, finished;
  QueryPerformanceFrequency(&frequency);
  // The timing covers only DownloadRanges, not the cache setup or the probe.
  QueryPerformanceCounter(&started);
  const StepResult result = DownloadRanges(probe, manifest, cache, part.get(), record, stop.get(),
                                           trust, reporter, message);
  QueryPerformanceCounter(&finished);
  if (result != Completed) {
    std::fprintf(stderr, "download failed: %s\n", WideToUtf8(message).c_str());
    return 1;
  }
  const double seconds = static_cast<double>(finished.QuadPart - started.QuadPart) /
                         static_cast<double>(frequency.QuadPart);
  // Megabytes are 10^6 bytes: 500,000,000 bytes in 4 s prints 125.0 MB/s.
  std::printf("connections %d: %.1f MB/s (%.2f s)\n", manifest.connections,
              static_cast<double>(manifest.size) / seconds / 1e6, seconds);
  curl_global_cleanup();
  return 0;
}
