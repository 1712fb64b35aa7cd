// Path and file helpers of the install folder. Every open here uses
// FILE_FLAG_OPEN_REPARSE_POINT so that no link is ever followed.
#include "folder/PathUtils.h"

#include <objbase.h>

namespace {

constexpr DWORD kOpenNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool IsDriveRootForm(const std::wstring& path) {
  return path.size() > 2 && path[1] == L':' && path[2] == L'\\';
}

// A chain lock covers every ancestor only when each backslash really starts
// a new directory level: forward slashes and "." or ".." would let the
// system resolve levels the lock never opened.
bool HasOnlyPlainComponents(const std::wstring& path) {
  if (path.find(L'/') != std::wstring::npos) return false;
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring component = path.substr(start, end - start);
    if (component == L"." || component == L"..") return false;
    start = end + 1;
  }
  return true;
}

// What DeleteFileW would only call access denied, told apart: none of these
// changes while the installer waits, so none is worth another try.
bool RefusedForGood(DWORD attributes) {
  // Deleting a reparse point would remove the link, but a directory here
  // means the caller's idea of the tree is wrong: refuse both.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
    return true;
  }
  // The installer never clears another program's (or the player's) choice.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetLastError(ERROR_FILE_READ_ONLY);
    return true;
  }
  return false;
}

}  // namespace

std::wstring JoinPath(const std::wstring& directory, const std::wstring& name) {
  if (!directory.empty() && directory.back() == L'\\') return directory + name;
  return directory + L'\\' + name;
}

std::wstring ParentPath(const std::wstring& path) {
  const std::size_t last = path.rfind(L'\\');
  if (last == std::wstring::npos) return std::wstring();
  if (last == 2 && path.size() > 2 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, last);
}

std::wstring LastComponent(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void StripTrailingSeparators(std::wstring& path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
}

bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsOnLocalDrive(const std::wstring& fullPath) {
  if (!IsDriveRootForm(fullPath)) return false;
  const wchar_t root[] = {fullPath[0], L':', L'\\', L'\0'};
  const UINT driveType = GetDriveTypeW(root);
  return driveType == DRIVE_FIXED || driveType == DRIVE_REMOVABLE;
}

bool IsPathAbsent(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::vector<FolderEntry> ListFolderEntries(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  UniqueHandle directory(CreateFileW(
      folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      kOpenNoFollow, nullptr));
  if (!directory) return entries;
  alignas(8) unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(directory.get(), batch, buffer, sizeof buffer)) {
    batch = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({name, info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
  return entries;
}

bool DeleteRegularFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (RefusedForGood(attributes)) return false;
  if (DeleteFileW(path.c_str())) return true;
  // The path may have become one of those since it was looked at.
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD now = GetFileAttributesW(path.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && RefusedForGood(now)) return false;
  }
  SetLastError(error);
  return false;
}

bool RemoveEmptyDirectory(const std::wstring& path) {
  if (RemoveDirectoryW(path.c_str())) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      SetLastError(ERROR_FILE_READ_ONLY);
      return false;
    }
  }
  SetLastError(error);
  return false;
}

bool MakeUniqueName(const std::wstring& prefix, std::wstring& name) {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return false;
  wchar_t text[40] = {};
  if (StringFromGUID2(guid, text, 40) == 0) return false;
  name = prefix + text;
  return true;
}

bool InspectExistingPath(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  UniqueHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, kOpenNoFollow, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION read = {};
  if (!GetFileInformationByHandle(handle.get(), &read)) return false;
  if (read.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  // A second hard link would let a write here change a file elsewhere.
  if (!(read.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && read.nNumberOfLinks != 1) {
    SetLastError(ERROR_TOO_MANY_LINKS);
    return false;
  }
  info = read;
  return true;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.volumeSerial = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return identity;
}

DirectoryChainLock& DirectoryChainLock::operator=(DirectoryChainLock&& other) noexcept {
  if (this != &other) {
    Release();
    handles_ = std::move(other.handles_);
    levels_ = std::move(other.levels_);
    other.handles_.clear();
    other.levels_.clear();
  }
  return *this;
}

bool DirectoryChainLock::Acquire(const std::wstring& path) { return AcquireChain(path, false); }

bool DirectoryChainLock::Claim(const std::wstring& path) { return AcquireChain(path, true); }

bool DirectoryChainLock::AcquireChain(const std::wstring& path, bool claimTarget) {
  if (!IsDriveRootForm(path) || !HasOnlyPlainComponents(path)) {
    Release();
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  std::vector<std::wstring> levels;
  levels.push_back(path.substr(0, 3));
  for (std::size_t i = 3; i < path.size(); ++i) {
    // An empty level ("D:\a\\b") names the same directory twice; the
    // second open would add nothing.
    if (path[i] == L'\\' && path[i - 1] != L'\\') levels.push_back(path.substr(0, i));
  }
  if (path.size() > 3 && path.back() != L'\\') levels.push_back(path);

  // Extraction and stage removal walk many files of few folders: the levels
  // shared with the chain already held stay open instead of being reopened.
  // A claimed level is opened anew, with delete access, even when held.
  const std::size_t keepable = claimTarget ? levels.size() - 1 : levels.size();
  std::size_t kept = 0;
  while (kept < keepable && kept < handles_.size() && kept < levels_.size() &&
         levels[kept] == levels_[kept]) {
    ++kept;
  }
  while (handles_.size() > kept) handles_.pop_back();
  levels_.resize(kept);
  bool locked = true;
  for (std::size_t level = kept; locked && level < levels.size(); ++level) {
    const bool target = claimTarget && level + 1 == levels.size();
    locked = AppendDirectory(levels[level], target ? DELETE : 0);
  }
  if (!locked) {
    const DWORD error = GetLastError();
    Release();
    SetLastError(error);
  }
  return locked;
}

bool DirectoryChainLock::AppendDirectory(const std::wstring& path, DWORD extraAccess) {
  // The file system ignores the sharing mode of an open that has neither
  // data nor delete access: with read-attributes access alone, the missing
  // delete sharing would stop nobody. Traverse access counts as reading.
  UniqueHandle handle(CreateFileW(path.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | extraAccess,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  kOpenNoFollow, nullptr));
  if (!handle) return false;
  // Only the attributes matter here; under Wine the basic information costs
  // a hundredth of the full record, which also resolves the object's name.
  FILE_BASIC_INFO info = {};
  if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) return false;
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  levels_.push_back(path);
  handles_.push_back(std::move(handle));
  return true;
}

void DirectoryChainLock::Release() noexcept {
  while (!handles_.empty()) handles_.pop_back();
  levels_.clear();
}
