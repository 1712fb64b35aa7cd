// Measures extraction throughput: inspects a package, extracts it into a
// fresh staging directory several times and prints the output rate.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/UniqueHandles.h"
#include "install/Extraction.h"
#include "install/PathUtils.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"

namespace {

// Removes what the extraction recorded, newest first.
void RemoveStage(const StageDirectory& stage) {
  // Files go first, then directories newest first, because RemoveDirectoryW only removes empty
  // directories; the stage itself goes last. Failures are ignored.
  for (auto it = stage.createdFiles.rbegin(); it != stage.createdFiles.rend(); ++it) {
    DeleteFileW(it->c_str());
  }
  for (auto it = stage.createdDirectories.rbegin(); it != stage.createdDirectories.rend(); ++it) {
    RemoveDirectoryW(it->c_str());
  }
  RemoveDirectoryW(stage.path.c_str());
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zip_extract_benchmark PACKAGE INSTALL_DIR LAUNCHER [RUNS]\n");
    return 2;
  }
  const std::wstring packagePath = argv[1];
  const std::wstring installDirectory = argv[2];
  // _wtoi yields 0 for a non-numeric argument, in which case no extraction run happens and only
  // the inspection is timed.
  const int runs = argc > 4 ? _wtoi(argv[4]) : 3;

  // Share mode 0 keeps any other opener out of the package while the benchmark holds it.
  UniqueHandle package = UniqueHandle(CreateFileW(packagePath.c_str(), GENERIC_READ, 0,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size;
  if (!package || !GetFileSizeEx(package.get(), &size)) {
    std::fprintf(stderr, "cannot open the package\n");
    return 1;
  }
  ZipArchive archive;
  const ZipResult opened = archive.Open(package.get());
  if (opened != ZipResult::Ok) {
    std::fprintf(stderr, "cannot open the archive: %s\n", DescribeZipResult(opened));
    return 1;
  }
  Manifest manifest;
  // The manifest gets only the package's size, taken from the file itself, and the launcher name
  // from the command line.
  manifest.size = static_cast<std::uint64_t>(size.QuadPart);
  manifest.launcher = argv[3];
  const std::wstring stagePath = JoinPath(installDirectory, L".mure-stage-benchmark");
  // A manual-reset event that is never signalled here, passed as the stop handle so inspection and
  // extraction always run to the end.
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  UniqueHandle stopOwner(stop);

  LARGE_INTEGER start, end;
  // This timed span covers both InspectZip and the check of the target volume.
  QueryPerformanceCounter(&start);
  ZipInspection inspection;
  std::wstring message;
  if (!InspectZip(archive, manifest, installDirectory, stagePath, stop, inspection, message) ||
      !CheckTargetVolume(installDirectory, inspection, message)) {
    std::fprintf(stderr, "inspection refused the archive: %ls\n", message.c_str());
    return 1;
  }
  QueryPerformanceCounter(&end);
  std::printf("package %.1f MiB, %zu entries, %.1f MiB of output; inspection %.3f s\n",
              size.QuadPart / 1048576.0, inspection.entries.size(),
              inspection.totalSize / 1048576.0, Seconds(start, end));

  for (int run = 1; run <= runs; ++run) {
    StageDirectory stage;
    stage.path = stagePath;
    // CreateDirectoryW fails if the stage path already exists, for instance after an interrupted
    // earlier run, and the benchmark then stops.
    if (!CreateDirectoryW(stage.path.c_str(), nullptr)) {
      std::fprintf(stderr, "cannot create the stage\n");
      return 1;
    }
    stage.owned = true;
    QueryPerformanceCounter(&start);
    const bool extracted =
        ExtractToStage(archive, inspection, stage, stop, nullptr, nullptr, message);
    QueryPerformanceCounter(&end);
    // The stage is removed before the result is checked, so a failed run also deletes what it
    // recorded; removal falls outside the timed span.
    RemoveStage(stage);
    if (!extracted) {
      std::fprintf(stderr, "extraction failed: %ls\n", message.c_str());
      return 1;
    }
    const double seconds = Seconds(start, end);
    // MB/s uses 10^6 and MiB/s 2^20: 500 MiB written in 2 s prints 262.1 MB/s and 250.0 MiB/s.
    std::printf("run %d: %.2f s, %.1f MB/s (%.1f MiB/s) of output\n", run, seconds,
                inspection.totalSize / seconds / 1e6, inspection.totalSize / seconds / 1048576.0);
  }
  return 0;
}
