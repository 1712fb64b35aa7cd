// The download cache: one directory per package inside the install
// directory, adopted only when its lock file carries our identity, and held
// exclusively through that lock while a job uses it.
#include "download/DownloadCache.h"

#include <cstdio>
#include <cstring>

#include "core/ChunkPlan.h"
#include "core/RecordFields.h"
#include "download/DownloadMessages.h"
#include "net/Sha256Hasher.h"

namespace {

bool Fail(std::wstring& message, const wchar_t* text) {
  message = text;
  return false;
}

bool FailWithError(std::wstring& message, const wchar_t* text, DWORD error) {
  message = AppendWindowsError(text, error);
  return false;
}

bool IsPlainDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
             FILE_ATTRIBUTE_DIRECTORY;
}

bool WriteIdentity(HANDLE lock, std::wstring& message) {
  if (WriteWholeAndFlush(lock, std::string(kOwnerLockIdentity, kOwnerLockIdentitySize))) {
    return true;
  }
  return FailWithError(message, kMsgCacheIdentityWriteFailed, GetLastError());
}

enum class LockContent { Complete, Prefix, Invalid };

// A lock file is ours when it holds the identity or, after an interrupted
// first write, a beginning of it (an empty file included).
LockContent InspectLockFile(HANDLE lock) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(lock, &size) || size.QuadPart > kOwnerLockIdentitySize) {
    return LockContent::Invalid;
  }
  const auto length = static_cast<DWORD>(size.QuadPart);
  if (length == 0) return LockContent::Prefix;
  char bytes[kOwnerLockIdentitySize];
  DWORD read = 0;
  if (!ReadFile(lock, bytes, length, &read, nullptr) || read != length ||
      std::memcmp(bytes, kOwnerLockIdentity, length) != 0) {
    return LockContent::Invalid;
  }
  return length == kOwnerLockIdentitySize ? LockContent::Complete : LockContent::Prefix;
}

}  // namespace

std::wstring AppendWindowsError(const wchar_t* text, DWORD error) {
  wchar_t number[16];
  std::swprintf(number, 16, L"%lu", static_cast<unsigned long>(error));
  std::wstring message = text;
  message += kMsgWindowsErrorOpen;
  message += number;
  message += kMsgWindowsErrorClose;
  return message;
}

bool DownloadIdentity(const Manifest& manifest, std::string& identity) {
  std::string chunkKey;
  if (!manifest.chunk_sha256.empty()) {
    std::string joined;
    joined.reserve(manifest.chunk_sha256.size() * 64);
    for (const std::string& digest : manifest.chunk_sha256) joined += digest;
    if (!Sha256Hex(joined, chunkKey)) return false;
  }
  char sizes[48];
  std::snprintf(sizes, sizeof sizes, "%llu/%llu",
                static_cast<unsigned long long>(manifest.size),
                static_cast<unsigned long long>(ChunkPlan::ChunkSize));
  std::string result;
  PutField(result, manifest.sha256);
  PutField(result, sizes);
  PutField(result, chunkKey);
  identity = std::move(result);
  return true;
}

bool OpenDownloadCache(const std::wstring& installDirectory, const Manifest& manifest,
                       DownloadCache& cache, std::wstring& message, CacheMode mode) {
  const bool create = mode == CacheMode::Create;
  cache.ownerLock.reset();

  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(installDirectory.c_str(), MAX_PATH, full, nullptr);
  if (length < 3 || length > 259 || full[1] != L':' || full[2] != L'\\') {
    return Fail(message, kMsgCacheNotLocalDirectory);
  }
  std::wstring path(full, length);
  if (!IsOnLocalDrive(path)) return Fail(message, kMsgCacheNeedsLocalDisk);
  StripTrailingSeparators(path);
  if (!IsPlainDirectory(path)) return Fail(message, kMsgCacheParentNotDirectory);

  const std::wstring directory = CacheFolderOf(path, manifest.sha256);
  if (directory.size() + 20 >= MAX_PATH) return Fail(message, kMsgCachePathTooLong);
  cache.directory = directory;

  bool createdNow = false;
  if (create) {
    if (CreateDirectoryW(directory.c_str(), nullptr)) {
      createdNow = true;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return FailWithError(message, kMsgCacheCreateFailed, GetLastError());
    }
  }
  if (!IsPlainDirectory(directory)) return Fail(message, kMsgCacheConflict);

  const std::wstring lockPath = cache.PathOf(kOwnerLockName);
  const DWORD access = create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  if (OpenPlainFile(cache.ownerLock, lockPath, access, createdNow ? CREATE_NEW : OPEN_EXISTING)) {
    bool needsIdentity = createdNow;
    if (!createdNow) {
      const LockContent content = InspectLockFile(cache.ownerLock.get());
      if (content == LockContent::Prefix && create && IsCacheFolderEmpty(cache.directory, true)) {
        needsIdentity = true;
      } else if (content != LockContent::Complete) {
        cache.ownerLock.reset();
        return Fail(message, kMsgCacheIdentityInvalid);
      }
    }
    if (needsIdentity && !WriteIdentity(cache.ownerLock.get(), message)) {
      cache.ownerLock.reset();
      return false;
    }
  } else {
    const DWORD firstError = GetLastError();
    // A directory we made whose lock file never came into being: take it
    // over only while it is still completely empty.
    const bool recover = create && !createdNow && firstError == ERROR_FILE_NOT_FOUND &&
                         IsCacheFolderEmpty(cache.directory, false) &&
                         OpenPlainFile(cache.ownerLock, lockPath, GENERIC_READ | GENERIC_WRITE,
                                       CREATE_NEW);
    if (!recover) return FailWithError(message, kMsgCacheLockFailed, firstError);
    if (!WriteIdentity(cache.ownerLock.get(), message)) {
      cache.ownerLock.reset();
      return false;
    }
  }

  // Without a chunk list the identity needs no hash, yet the job hashes
  // every record and the package: a provider that cannot hash is reported
  // here, under its own message, rather than later under another one.
  std::string probe;
  if (!Sha256Hex(std::string(), probe) || !DownloadIdentity(manifest, cache.identity)) {
    cache.ownerLock.reset();
    return Fail(message, kMsgSha256Unavailable);
  }
  return true;
}
