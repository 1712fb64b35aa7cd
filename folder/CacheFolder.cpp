// Finding, locking and removing download caches. Only what the installer
// made is ever touched: a folder of a cache's name, with the identity in a
// lock file nobody else holds, and, for a cache nobody asked for, nothing in
// it but the files a cache has.
#include "folder/CacheFolder.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "core/HeldFileRetry.h"
#include "folder/InstallRecord.h"
#include "folder/InstalledGame.h"
#include "net/Sha256Hasher.h"

namespace {

// The prefix's length in wide characters, its terminating zero left out.
constexpr std::size_t kCachePrefixLength = sizeof kCacheDirectoryPrefix / sizeof(wchar_t) - 1;

// Compared ignoring case, so "Package.Part" counts as a cache file.
bool IsCacheFileName(const wchar_t* name) {
  if (_wcsicmp(name, kOwnerLockName) == 0) return true;
  for (const wchar_t* own : kCacheDataFileNames) {
    if (_wcsicmp(name, own) == 0) return true;
  }
  return false;
}

// True when every entry is one of the cache's own names, as a plain file.
bool HoldsOnlyCacheFiles(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileExW(JoinPath(directory, L"*").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr, 0));
  // A folder that cannot be listed never counts as holding only cache files, so its cache is kept.
  if (!find) return false;
  do {
    const wchar_t* name = entry.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    // A subfolder or link fails the check even when it carries one of the cache's file names.
    if (!IsCacheFileName(name) ||
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return false;
    }
  } while (FindNextFileW(find.get(), &entry));
  // Only a listing that ran to its end passes; any other error stops short and fails.
  return GetLastError() == ERROR_NO_MORE_FILES;
}

// The name must derive from the digest before any lock is taken. Whatever this holds when it fails
// is released by LockCacheFolder. owner.lock is opened with FILE_FLAG_OPEN_REPARSE_POINT, so a
// link of that name is opened itself and then fails the attribute check of HoldsCacheIdentity.
bool TakeCacheFolder(const std::wstring& cacheDirectory, const std::string& packageSha256,
                     CacheFolderLock& cache) {
  if (!IsLowerHexDigest(packageSha256)) return false;
  const std::wstring parent = ParentPath(cacheDirectory);
  // For example, "D:\Game\.mure-installer-<digest>" has parent "D:\Game", and joining the expected
  // name back onto it must give the same path.
  if (parent.empty() ||
      !SamePathIgnoringCase(JoinPath(parent, CacheFolderName(packageSha256)), cacheDirectory)) {
    return false;
  }
  // The parent is locked before the cache folder itself.
  if (!cache.parentLock.Acquire(parent) || !cache.directoryLock.Acquire(cacheDirectory)) {
    return false;
  }
  cache.directory = cacheDirectory;
  // Taken without sharing, as every job takes it: while another installer
  // downloads or installs that package, the open fails.
  cache.ownerLock = UniqueHandle(CreateFileW(JoinPath(cacheDirectory, kOwnerLockName).c_str(),
                                             GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return cache.ownerLock && HoldsCacheIdentity(cache.ownerLock.get());
}

}  // namespace

std::wstring CacheFolderName(const std::string& packageSha256) {
  std::wstring name = kCacheDirectoryPrefix;
  name.append(packageSha256.begin(), packageSha256.end());  // ASCII hex
  return name;
}

std::wstring CacheFolderOf(const std::wstring& installDirectory,
                           const std::string& packageSha256) {
  return JoinPath(installDirectory, CacheFolderName(packageSha256));
}

bool IsCacheFolderName(const std::wstring& name) {
  return name.compare(0, kCachePrefixLength, kCacheDirectoryPrefix) == 0 &&
         IsLowerHexDigest(name.substr(std::min(name.size(), kCachePrefixLength)));
}

bool HoldsCacheIdentity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  // A second hard link would let the same bytes stand for a file elsewhere, so exactly one link
  // and exactly 22 bytes are required.
  if (info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 ||
      info.nFileSizeLow != kOwnerLockIdentitySize) {
    return false;
  }
  char bytes[kOwnerLockIdentitySize];
  DWORD read = 0;
  // The read starts at the handle's current position, so a fresh handle reads from the file's
  // start; a short read fails.
  return ReadFile(file, bytes, kOwnerLockIdentitySize, &read, nullptr) &&
         read == kOwnerLockIdentitySize &&
         std::memcmp(bytes, kOwnerLockIdentity, kOwnerLockIdentitySize) == 0;
}

bool IsCacheFolderEmpty(const std::wstring& cacheDirectory, bool ignoreOwnerLock) {
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileW(JoinPath(cacheDirectory, L"*").c_str(), &entry));
  // A folder that cannot be listed counts as empty only on ERROR_FILE_NOT_FOUND; any other error
  // makes it not empty.
  if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const wchar_t* name = entry.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    if (ignoreOwnerLock && _wcsicmp(name, kOwnerLockName) == 0) continue;
    // The first entry other than the dot entries (and owner.lock, when ignored) settles the
    // answer.
    return false;
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

std::wstring CacheFolderOfPackage(const std::wstring& packagePath,
                                  const std::string& packageSha256) {
  const std::wstring directory = ParentPath(packagePath);
  const std::wstring parent = ParentPath(directory);
  // For example, "D:\Game\.mure-installer-<digest>\package.zip" gives the folder
  // "D:\Game\.mure-installer-<digest>"; a package.zip one level deeper fails the second path
  // check.
  if (directory.empty() || parent.empty() || !IsLowerHexDigest(packageSha256) ||
      !SamePathIgnoringCase(JoinPath(directory, kPackageZipName), packagePath) ||
      !SamePathIgnoringCase(JoinPath(parent, CacheFolderName(packageSha256)), directory)) {
    return std::wstring();
  }
  return directory;
}

bool LockCacheFolder(const std::wstring& cacheDirectory, const std::string& packageSha256,
                     CacheFolderLock& cache) {
  if (TakeCacheFolder(cacheDirectory, packageSha256, cache)) return true;
  // Released in the reverse order of taking: owner.lock, then the cache folder, then its parent.
  cache.ownerLock.reset();
  cache.directoryLock.Release();
  cache.parentLock.Release();
  return false;
}

bool RemoveCacheFolder(CacheFolderLock& cache) {
  // A scanner still reading the package it was just shown is waited out,
  // for about two seconds over the whole removal.
  HeldFileWait wait;
  bool removed = true;
  // Every data file is tried even after one fails, sharing one wait budget across all of them.
  for (const wchar_t* name : kCacheDataFileNames) {
    const std::wstring path = JoinPath(cache.directory, name);
    if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(path); })) removed = false;
  }
  // Any file left means owner.lock and the folder stay, so what is left is still known as the
  // installer's.
  if (!removed) return false;
  // The handle was opened without sharing, so it is closed first, or deleting owner.lock would
  // fail.
  cache.ownerLock.reset();
  const std::wstring ownerLockPath = JoinPath(cache.directory, kOwnerLockName);
  if (!RetryWhileHeld(wait, [&] { return DeleteRegularFile(ownerLockPath); })) return false;
  // The folder's own lock is let go only once its content is gone; the parent's lock stays held
  // through the removal.
  cache.directoryLock.Release();
  return RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(cache.directory); });
}

void RemoveOtherCaches(const std::wstring& installDirectory, const std::string& keptSha256) {
  std::wstring base = installDirectory;
  StripTrailingSeparators(base);
  // A path of nothing but separators leaves nothing to search.
  if (base.empty()) return;
  const std::wstring kept = CacheFolderName(keptSha256);
  for (const FolderEntry& entry : ListFolderEntries(base)) {
    // A link of that name leads somewhere the installer never made.
    if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY ||
        !IsCacheFolderName(entry.name) || entry.name == kept) {
      continue;
    }
    const std::wstring directory = JoinPath(base, entry.name);
    // The digest is the name after the prefix; IsCacheFolderName already proved it is lowercase
    // hex.
    const std::string sha256(entry.name.begin() + kCachePrefixLength, entry.name.end());
    CacheFolderLock cache;
    // The content check runs only while the lock is held; a cache another installer holds fails
    // the lock and is skipped.
    if (LockCacheFolder(directory, sha256, cache) && HoldsOnlyCacheFiles(directory)) {
      RemoveCacheFolder(cache);
    }
  }
}

void RemoveInstalledPackageCache(const std::wstring& installDirectory) {
  InstallRecord record;
  // Only a loaded record whose install stands complete in place names a cache that may go.
  if (LoadInstallRecord(installDirectory, record) != InstallRecordState::Loaded ||
      !IsRecordedInstallInPlace(installDirectory, record)) {
    return;
  }
  const std::wstring cacheDirectory = CacheFolderOf(installDirectory, record.packageSha256);
  if (IsPathAbsent(cacheDirectory)) return;
  CacheFolderLock cache;
  if (LockCacheFolder(cacheDirectory, record.packageSha256, cache)) {
    RemoveCacheFolder(cache);
  } else if (IsPathAbsent(JoinPath(cacheDirectory, kOwnerLockName))) {
    // Emptied by the install job, which then could not remove the folder:
    // only an empty folder goes this way.
    RemoveEmptyDirectory(cacheDirectory);
  }
}
