// Builds the download cache through the download engine's own operations.
#include "tests/support/VerifiedPackage.h"

#include <windows.h>

#include "core/ProgressReporter.h"
#include "download/DownloadCache.h"
#include "download/PackageVerification.h"
#include "net/Sha256Hasher.h"

bool MakeVerifiedPackage(const std::wstring& installDirectory, const std::string& zipBytes,
                         const std::wstring& launcher, DownloadOutcome& outcome) {
  Manifest manifest;
  manifest.zip_name = L"Veyrendal.zip";
  manifest.size = zipBytes.size();
  manifest.launcher = launcher;
  // The manifest carries the real size and hash of the zip, so verification during promotion
  // matches the bytes written below.
  if (!Sha256Hex(zipBytes, manifest.sha256)) return false;

  DownloadCache cache;
  std::wstring message;
  if (!OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Create)) {
    return false;
  }
  UniqueHandle part;
  // CREATE_NEW fails if the cache already holds a part file.
  if (!OpenPlainFile(part, cache.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                     CREATE_NEW)) {
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(part.get(), zipBytes.data(), static_cast<DWORD>(zipBytes.size()), &written,
                 nullptr) ||
      written != zipBytes.size() || !FlushFileBuffers(part.get())) {
    return false;
  }
  // Never signalled, so the promotion runs to its end unless it fails on its own.
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ProgressReporter reporter(nullptr, nullptr);
  std::wstring packagePath;
  if (PromotePackage(cache, part, manifest, stop.get(), reporter, false, packagePath, message) !=
      Completed) {
    return false;
  }
  // Reset first, so no field from an earlier use of outcome survives.
  outcome = DownloadOutcome();
  outcome.status = Verified;
  outcome.manifest = manifest;
  outcome.packagePath = packagePath;
  return true;
}
