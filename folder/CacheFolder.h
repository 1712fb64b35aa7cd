// The download cache as a folder inside the install folder: its name, the
// files it holds, the identity that makes it the installer's, the lock that
// holds it for one job, and its removal. The download engine fills a cache
// through download/DownloadCache; everything that finds, locks or removes
// one goes through here.
#pragma once

#include <windows.h>

#include <string>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "folder/PathUtils.h"

inline constexpr wchar_t kOwnerLockName[] = L"owner.lock";
inline constexpr wchar_t kPackagePartName[] = L"package.part";
inline constexpr wchar_t kProgressDatName[] = L"progress.dat";
inline constexpr wchar_t kProgressNewName[] = L"progress.new";
inline constexpr wchar_t kPackageZipName[] = L"package.zip";

// Every file a cache holds besides owner.lock, in the order a removal
// deletes them: owner.lock goes last, so a cache half removed is still
// known as the installer's.
inline constexpr const wchar_t* kCacheDataFileNames[] = {kPackagePartName, kProgressDatName,
                                                         kProgressNewName, kPackageZipName};

// "MureInstaller cache 1" and one zero byte: 22 bytes.
inline constexpr char kOwnerLockIdentity[] = "MureInstaller cache 1";
inline constexpr DWORD kOwnerLockIdentitySize = sizeof kOwnerLockIdentity;

// ".mure-installer-" followed by the package's SHA-256 (64 lowercase hex
// digits, as the manifest gives it).
std::wstring CacheFolderName(const std::string& packageSha256);

// The cache folder of a package inside an install folder.
std::wstring CacheFolderOf(const std::wstring& installDirectory, const std::string& packageSha256);

// ".mure-installer-" followed by 64 lowercase hexadecimal digits: the only
// names a download cache is ever given (the install record, which shares the
// prefix, never matches).
bool IsCacheFolderName(const std::wstring& name);

// owner.lock (opened and read from its start) is the very file a download
// cache writes: a single-link regular file holding exactly the identity, so
// a look-alike folder that someone else made is never taken for a cache and
// emptied.
bool HoldsCacheIdentity(HANDLE ownerLock);

// True when the folder has no entry (none but owner.lock, in any letter
// case, with ignoreOwnerLock); a folder that cannot be listed counts as empty
// only when it is not there.
bool IsCacheFolderEmpty(const std::wstring& cacheDirectory, bool ignoreOwnerLock);

// The cache of package.zip at packagePath: its folder when that path is
// package.zip directly inside the cache folder of the package's SHA-256
// (compared ignoring case), else empty. The cache may lie in another install
// folder than the one installed into.
std::wstring CacheFolderOfPackage(const std::wstring& packagePath,
                                  const std::string& packageSha256);

// A cache held against every other installer and program: the folder that
// holds it and the cache itself chain-locked, owner.lock open without
// sharing.
struct CacheFolderLock {
  std::wstring directory;
  DirectoryChainLock parentLock;
  DirectoryChainLock directoryLock;
  UniqueHandle ownerLock;
};

// Locks the cache folder of the package (cacheDirectory must be named after
// packageSha256) and takes owner.lock exclusively after checking it carries
// the identity. Holds nothing on failure, which has no message: the caller
// words it.
bool LockCacheFolder(const std::wstring& cacheDirectory, const std::string& packageSha256,
                     CacheFolderLock& cache);

// Deletes the cache's data files (all attempted), then owner.lock, then the
// folder, waiting out a scanner's brief hold; stops at the first stage that
// fails, so owner.lock and the folder survive any file that could not go.
bool RemoveCacheFolder(CacheFolderLock& cache);

// Release day: removes every download cache directly inside the install
// folder but the one of keptSha256, when no other installer holds it (its
// owner.lock opens without sharing), it carries the installer's identity and
// it holds nothing but the cache's own files. Anything else is left exactly
// as it is; a cache that cannot go now is tried again by the next call.
void RemoveOtherCaches(const std::wstring& installDirectory, const std::string& keptSha256);

// The cache of the package the install record names, standing complete in
// place, is a leftover of an install that could not remove it: removed
// through its own lock; one another installer uses stays. A folder the
// install emptied but could not remove goes only while it is empty.
void RemoveInstalledPackageCache(const std::wstring& installDirectory);
