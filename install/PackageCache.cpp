// Locking and removing the download cache from the install job.
#include "install/PackageCache.h"

#include "core/HeldFileRetry.h"
#include "download/DownloadCache.h"
#include "net/Sha256Hasher.h"

namespace {

bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Every check runs before any lock is taken. The outcome must be Verified and its digest lowercase
// hex. The package must sit directly in its directory under the zip name, and that directory must
// be the cache prefix plus the digest, inside its parent.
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

  // The parent is locked before the cache, then owner.lock is opened with no sharing and without
  // following a reparse point. Any failure leaves what was taken for LockPackageCache to release.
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
  // Let go in the reverse of the order LockCache took them.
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
  // The handle is closed first: it was opened with no sharing, which would block deleting
  // owner.lock. The directory lock is let go before the directory is removed, while the parent
  // stays locked.
  cache.ownerLock.reset();
  if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(cache.ownerLockPath); })) return false;
  cache.directoryLock.Release();
  return RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(cache.directory); });
}
