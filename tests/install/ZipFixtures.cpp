// Test fixtures around the ZIP code: real files in a scratch directory.
#include "tests/install/ZipFixtures.h"

#include <ostream>

#include "install/PathUtils.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestEnvironment.h"

ZipResult ArchiveUnderTest::Open(const std::wstring& path, const std::string& bytes) {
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
  manifest.size = zip.size();
  manifest.launcher = launcher;
  run.ok = InspectZip(file.archive(), manifest, paths.installDirectory, paths.stagePath,
                      stopEvent, run.inspection, run.message);
  return run;
}

void PrintTo(ZipResult result, std::ostream* out) { *out << DescribeZipResult(result); }
