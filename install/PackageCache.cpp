// Locking and removing the download cache from the install job.
#include "install/PackageCache.h"

#include <cstring>

#include "core/HeldFileRetry.h"
#include "download/DownloadCache.h"

namespace {

bool IsLowerHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// owner.lock must be the very file a download cache writes: a single-link
// regular file holding exactly the identity, so a look-alike folder that
// someone else made is never taken for a cache and emptied.
bool HoldsCacheIdentity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  if (info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 ||
      info.nFileSizeLow != kOwnerLockIdentitySize) {
    return false;
  }
  char bytes[kOwnerLockIdentitySize];
  DWORD read = 0;
  return ReadFile(file, bytes, kOwnerLockIdentitySize, &read, nullptr) &&
         read == kOwnerLockIdentitySize &&
         std::memcmp(bytes, kOwnerLockIdentity, kOwnerLockIdentitySize) == 0;
}

bool LockCache(const DownloadOutcome& download, PackageCacheLock& cache) {
  if (download.status != Verified) return false;
  const std::string& sha256 = download.manifest.sha256;
  if (!IsLowerHexDigest(sha256)) return false;

  const std::wstring directory = ParentPath(download.packagePath);
  if (directory.empty() ||
      !SamePathIgnoringCase(JoinPath(directory, kPackageZipName), download.packagePath)) {
    return false;
  }
  const std::wstring parent = ParentPath(directory);
  std::wstring cacheName = kCacheDirectoryPrefix;
  cacheName.append(sha256.begin(), sha256.end());  // checked ASCII
  if (parent.empty() || !SamePathIgnoringCase(JoinPath(parent, cacheName), directory)) {
    return false;
  }

  if (!cache.parentLock.Acquire(parent) || !cache.directoryLock.Acquire(directory)) return false;
  cache.directory = directory;
  cache.ownerLockPath = JoinPath(directory, kOwnerLockName);
  cache.ownerLock = UniqueHandle(CreateFileW(cache.ownerLockPath.c_str(), GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!cache.ownerLock) return false;
  return HoldsCacheIdentity(cache.ownerLock.get());
}

}  // namespace

bool LockPackageCache(const DownloadOutcome& download, PackageCacheLock& cache) {
  if (LockCache(download, cache)) return true;
  cache.ownerLock.reset();
  cache.directoryLock.Release();
  cache.parentLock.Release();
  return false;
}

bool RemovePackageCache(PackageCacheLock& cache) {
  // A scanner still reading the package it was just shown is waited out,
  // for about two seconds over the whole removal.
  HeldFileWait wait;
  bool removed = true;
  for (const wchar_t* name : {kPackagePartName, kProgressDatName, kProgressNewName,
                              kPackageZipName}) {
    const std::wstring path = JoinPath(cache.directory, name);
    if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(path); })) removed = false;
  }
  if (!removed) return false;
  cache.ownerLock.reset();
  if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(cache.ownerLockPath); })) return false;
  cache.directoryLock.Release();
  return RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(cache.directory); });
}
