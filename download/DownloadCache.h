// The per-package download cache inside the install directory, its lock and
// identity, and the one way every cache file is opened.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/Manifest.h"
#include "core/PlainFile.h"
#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "download/StepResult.h"

inline constexpr wchar_t kOwnerLockName[] = L"owner.lock";
inline constexpr wchar_t kPackagePartName[] = L"package.part";
inline constexpr wchar_t kProgressDatName[] = L"progress.dat";
inline constexpr wchar_t kProgressNewName[] = L"progress.new";
inline constexpr wchar_t kPackageZipName[] = L"package.zip";

// "MureInstaller cache 1" and one zero byte: 22 bytes.
inline constexpr char kOwnerLockIdentity[] = "MureInstaller cache 1";
inline constexpr DWORD kOwnerLockIdentitySize = sizeof kOwnerLockIdentity;

struct DownloadCache {
  std::wstring directory;
  UniqueHandle ownerLock;  // held, unshared, for the cache's whole use
  std::string identity;    // DownloadIdentity of the package

  std::wstring PathOf(const wchar_t* name) const { return directory + L"\\" + name; }
};

enum class CacheMode { Create, Inspect };

// The fixed text followed by "（Windows 錯誤 N）。".
std::wstring AppendWindowsError(const wchar_t* text, DWORD error);

// The package's identity: its SHA-256, "size/chunk size" and the chunk key,
// each length-prefixed. False when SHA-256 is unavailable.
bool DownloadIdentity(const Manifest& manifest, std::string& identity);

bool OpenDownloadCache(const std::wstring& installDirectory, const Manifest& manifest,
                       DownloadCache& cache, std::wstring& message, CacheMode mode);

// owner.lock (opened and read from its start) is the very file a download
// cache writes: a single-link regular file holding exactly the identity, so
// a look-alike folder that someone else made is never taken for a cache and
// emptied.
bool HoldsCacheIdentity(HANDLE ownerLock);

// Deletes the cache's files, then owner.lock (the held lock is closed first),
// then the directory; stops at the first that will not go.
bool RemoveDownloadCache(DownloadCache& cache);

bool IsCacheDirectoryEmpty(const DownloadCache& cache, bool ignoreLockFile);

