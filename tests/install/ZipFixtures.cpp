// Test fixtures around the ZIP code: real files in a scratch directory.
#include "tests/install/ZipFixtures.h"

#include <ostream>
#include <vector>

#include "install/PathUtils.h"
#include "tests/support/TestEnvironment.h"

// A linear congruential step fills every fourth byte from the top 8 bits of the seed. The other
// bytes are a letter that changes every 64 bytes ('A' for 0 to 63, 'B' from 64), wrapping after
// 'Z' at 1,664. The data is part random, part repeating.
std::string MixedBytes(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<char>(i % 4 == 0 ? (seed >> 24) : 'A' + (i / 64) % 26);
  }
  return data;
}

// The data is 11 bytes, which the size totals in the inspection tests count in.
ZipWriterEntry Launcher(const std::string& name) { return FileEntry(name, "MZ launcher"); }

// The entry is a by-value parameter, so the change acts on the copy, not on the argument.
ZipWriterEntry With(ZipWriterEntry entry, const std::function<void(ZipWriterEntry&)>& change) {
  change(entry);
  return entry;
}

ZipWriterEntry Utf8Entry(const std::string& name, const std::string& data) {
  ZipWriterEntry entry = FileEntry(name, data);
  entry.flags = kFlagUtf8Name;
  return entry;
}

// The launcher comes first. The other count - 1 entries are stored and spread over the 100 folders
// d0 to d99. The ZIP64 end record carries counts above 16 bits.
std::string ManyEntries(std::size_t count) {
  std::vector<ZipWriterEntry> entries;
  entries.reserve(count);
  entries.push_back(Launcher());
  for (std::size_t i = 1; i < count; ++i) {
    entries.push_back(StoredEntry("d" + std::to_string(i % 100) + "/f" + std::to_string(i), "x"));
  }
  ZipWriterOptions options;
  options.zip64End = true;
  return BuildZip(entries, options);
}

ZipResult ArchiveUnderTest::Open(const std::wstring& path, const std::string& bytes) {
  // The old handle was opened with no sharing, so it must be closed before the same file can be
  // written again.
  file_.reset();
  if (!WriteWholeFile(path, bytes)) return ZipResult::ReadFailed;
  file_ = UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) return ZipResult::ReadFailed;
  return archive_.Open(file_.get());
}

InstallPaths MakeInstallPaths(const std::wstring& scratch) {
  InstallPaths paths;
  paths.installDirectory = JoinPath(scratch, L"Game Install");
  CreateDirectoryW(paths.installDirectory.c_str(), nullptr);
  paths.stagePath =
      JoinPath(paths.installDirectory, L".mure-stage-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  paths.archivePath = JoinPath(scratch, L"package.zip");
  return paths;
}

InspectionRun InspectArchive(const InstallPaths& paths, const std::string& zip,
                             const std::wstring& launcher, ArchiveUnderTest& file,
                             HANDLE stopEvent) {
  InspectionRun run;
  const ZipResult opened = file.Open(paths.archivePath, zip);
  if (opened != ZipResult::Ok) {
    run.message = L"open failed";
    return run;
  }
  Manifest manifest;
  // The manifest states the archive's real length.
  manifest.size = zip.size();
  manifest.launcher = launcher;
  run.ok = InspectZip(file.archive(), manifest, paths.installDirectory, paths.stagePath,
                      stopEvent, run.inspection, run.message);
  return run;
}

// Lets gtest print a ZipResult by its description in failure messages.
void PrintTo(ZipResult result, std::ostream* out) { *out << DescribeZipResult(result); }
