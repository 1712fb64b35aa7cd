// Package verification: nothing is installed from, or kept as, package.zip
// unless its size and SHA-256 match the manifest.
#include "download/PackageVerification.h"

#include "core/HeldFileRetry.h"
#include "download/DownloadMessages.h"
#include "download/FileReadAhead.h"
#include "net/Sha256Hasher.h"

StepResult VerifyPackageFile(HANDLE file, const Manifest& manifest, HANDLE stopEvent,
                             ProgressReporter& reporter, std::wstring& message) {
  LARGE_INTEGER size{};
  LARGE_INTEGER zero{};
  if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) {
    message = AppendWindowsError(kMsgPackageReadSetupFailed, GetLastError());
    return LocalError;
  }
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  if (total != manifest.size) {
    message = kMsgPackageSizeMismatch;
    return SourceFailed;
  }

  reporter.BeginStage(VerifyingZip);
  reporter.Report(0, total, 0);
  Sha256Hasher hasher;
  // The next blocks are read while this one is hashed, so the check runs at
  // the speed of the hash rather than of the hash plus the reads.
  FileReadAhead reader(file, total, kVerifyBlockSize, kVerifyReadAheadBlocks);
  reader.Start();
  std::uint64_t done = 0;
  while (done < total) {
    if (IsStopRequested(stopEvent)) return Stopped;
    const FileReadAhead::Block& block = reader.Next();
    if (block.error != ERROR_SUCCESS) {
      message = AppendWindowsError(kMsgPackageReadFailed, block.error);
      return LocalError;
    }
    if (!hasher.Update(block.data.get(), block.length)) {
      message = kMsgPackageHashFailed;
      return LocalError;
    }
    done += block.length;
    reader.Done();
    reporter.Report(done, total, 0);
  }
  if (IsStopRequested(stopEvent)) return Stopped;

  std::string digest;
  if (!hasher.HexDigest(digest)) {
    message = kMsgPackageDigestFailed;
    return LocalError;
  }
  if (digest != manifest.sha256) {
    message = kMsgPackageDigestMismatch;
    return SourceFailed;
  }
  return Completed;
}

StepResult PromotePackage(DownloadCache& cache, UniqueHandle& packagePart,
                          const Manifest& manifest, HANDLE stopEvent,
                          ProgressReporter& reporter, bool replace, std::wstring& packagePath,
                          std::wstring& message) {
  if (IsStopRequested(stopEvent)) return Stopped;
  const StepResult verified =
      VerifyPackageFile(packagePart.get(), manifest, stopEvent, reporter, message);
  if (verified != Completed) return verified;

  packagePart.reset();
  const std::wstring zipPath = cache.PathOf(kPackageZipName);
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (replace) flags |= MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileRetrying(cache.PathOf(kPackagePartName).c_str(), zipPath.c_str(), flags,
                        stopEvent)) {
    if (IsStopRequested(stopEvent)) return Stopped;
    message = AppendWindowsError(kMsgPackageSaveFailed, GetLastError());
    return LocalError;
  }
  packagePath = zipPath;
  return Completed;
}

UniqueHandle OpenVerifiedPackage(const DownloadOutcome& download, HANDLE stopEvent,
                                 ProgressCallbackFn progress, void* context,
                                 bool& mustRedownload, std::wstring& message) {
  mustRedownload = false;
  UniqueHandle package;
  // The download renamed the package into place a moment ago, and a scanner
  // may still be reading it: its hold is waited out. Nothing else is, and
  // once open the handle shares nothing.
  HeldFileWait wait(stopEvent);
  DWORD error = ERROR_SUCCESS;
  while (!OpenPlainFile(package, download.packagePath, GENERIC_READ, OPEN_EXISTING)) {
    error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION || !wait.PauseBeforeRetry(error)) break;
  }
  if (!package) {
    if (IsStopRequested(stopEvent)) return UniqueHandle();
    mustRedownload = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    message = AppendWindowsError(kMsgPackageOpenFailed, error);
    return UniqueHandle();
  }
  ProgressReporter reporter(progress, context);
  reporter.BeginStage(ReadingManifest);
  const StepResult result =
      VerifyPackageFile(package.get(), download.manifest, stopEvent, reporter, message);
  if (result == SourceFailed) mustRedownload = true;
  if (result != Completed) return UniqueHandle();
  return package;
}
