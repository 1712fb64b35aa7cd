// Removal of the caches of packages an earlier manifest named. Only what the
// installer made is touched: a directory of its name, with its identity in a
// lock file nobody holds, and nothing in it but the files a cache has.
#include "download/StaleCaches.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "download/DownloadCache.h"
#include "net/Sha256Hasher.h"

namespace {

constexpr std::size_t kCachePrefixLength = sizeof kCacheDirectoryPrefix / sizeof(wchar_t) - 1;

bool IsCacheFileName(const wchar_t* name) {
  for (const wchar_t* own : {kOwnerLockName, kPackagePartName, kProgressDatName,
                             kProgressNewName, kPackageZipName}) {
    if (_wcsicmp(name, own) == 0) return true;
  }
  return false;
}

// True when every entry is one of the cache's own names, as a plain file.
bool HoldsOnlyCacheFiles(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0));
  if (!find) return false;
  do {
    const wchar_t* name = entry.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    if (!IsCacheFileName(name) ||
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return false;
    }
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

void RemoveStaleCache(const std::wstring& directory) {
  DownloadCache cache;
  cache.directory = directory;
  // Taken without sharing, as every job takes it: while another installer
  // downloads or installs that package, the open fails and the cache stays.
  if (!OpenPlainFile(cache.ownerLock, cache.PathOf(kOwnerLockName), GENERIC_READ,
                     OPEN_EXISTING) ||
      !HoldsCacheIdentity(cache.ownerLock.get()) || !HoldsOnlyCacheFiles(directory)) {
    return;
  }
  RemoveDownloadCache(cache);
}

}  // namespace

bool IsCacheDirectoryName(const std::wstring& name) {
  return name.compare(0, kCachePrefixLength, kCacheDirectoryPrefix) == 0 &&
         IsLowerHexDigest(name.substr(std::min(name.size(), kCachePrefixLength)));
}

void RemoveStaleCaches(const std::wstring& installDirectory, const std::string& currentSha256) {
  std::wstring base = installDirectory;
  while (base.size() > 3 && base.back() == L'\\') base.pop_back();
  if (base.empty()) return;
  if (base.back() != L'\\') base += L'\\';
  const std::wstring current = kCacheDirectoryPrefix + std::wstring(currentSha256.begin(),
                                                                    currentSha256.end());
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0));
  if (!find) return;
  do {
    const std::wstring name = entry.cFileName;
    // A link of that name leads somewhere the installer never made.
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY &&
        IsCacheDirectoryName(name) && name != current) {
      RemoveStaleCache(base + name);
    }
  } while (FindNextFileW(find.get(), &entry));
}
