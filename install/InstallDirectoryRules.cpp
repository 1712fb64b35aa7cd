// Install directory rules: acceptance, normalization, preparation at job
// start and the directory proposed at start-up.
#include "install/InstallDirectoryRules.h"

#include <windows.h>
#include <shlobj.h>

#include "core/UniqueHandles.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "install/RememberedInstallDirectory.h"
#include "net/UrlRules.h"

namespace {

// Classic path limits: 259 characters for a path, 247 for a directory that
// CreateDirectoryW is asked to make (room for an 8.3 file name inside it).
constexpr std::size_t kMaxPathLength = MAX_PATH - 1;
constexpr std::size_t kMaxCreatableDirectoryLength = MAX_PATH - 13;

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

std::wstring DriveRoot(wchar_t letter) { return std::wstring{letter, L':', L'\\'}; }

// Calls `check` on every name between separators of `path`, from `start`.
template <typename Check>
bool EveryComponent(const std::wstring& path, std::size_t start, const wchar_t* separators,
                    Check check) {
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::wstring::npos) end = path.size();
    if (!check(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// The names as typed, before GetFullPathNameW quietly drops trailing dots
// and spaces or turns a device name into "\\.\NAME": a name that would be
// rewritten is refused rather than silently changed into another folder.
bool TypedNamesAllowed(const std::wstring& text) {
  return EveryComponent(text, 3, L"\\/", [](const std::wstring& name) {
    return name.empty() || name == L"." || name == L".." || IsAllowedInstallComponent(name);
  });
}

wchar_t SystemDriveLetter() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  if (length < 3 || length > kMaxPathLength || buffer[1] != L':') return L'C';
  wchar_t letter = buffer[0];
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  return (letter >= L'A' && letter <= L'Z') ? letter : L'C';
}

}  // namespace

bool NormalizeInstallDirectory(const std::wstring& text, std::wstring& normalized,
                               std::wstring& message) {
  if (text.size() < 3 || !IsAsciiLetter(text[0]) || text[1] != L':' ||
      (text[2] != L'\\' && text[2] != L'/')) {
    message = kMsgNotLocalFolder;
    return false;
  }
  if (!TypedNamesAllowed(text)) {
    message = kMsgReservedDirectoryName;
    return false;
  }

  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetFullPathNameW(text.c_str(), MAX_PATH, buffer, nullptr);
  if (length < 4 || length > kMaxPathLength) {
    message = kMsgNotLocalFolder;
    return false;
  }
  std::wstring full(buffer, length);
  StripTrailingSeparators(full);
  if (full.size() <= 3 || !IsAsciiLetter(full[0]) || !IsOnLocalDrive(full)) {
    message = kMsgNotLocalFolder;
    return false;
  }
  if (!EveryComponent(full, 3, L"\\", IsAllowedInstallComponent)) {
    message = kMsgReservedDirectoryName;
    return false;
  }
  normalized = full;
  return true;
}

bool IsUsableDirectory(const std::wstring& path) {
  std::wstring target = path;
  DWORD access = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  if (IsPathAbsent(path)) {
    target = ParentPath(path);
    access = FILE_ADD_SUBDIRECTORY;
    if (target.empty()) return false;
  }

  DirectoryChainLock lock;
  if (!lock.Acquire(target)) return false;
  UniqueHandle handle(CreateFileW(
      target.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return static_cast<bool>(handle);
}

bool PrepareInstallDirectory(const std::wstring& text, std::wstring& normalized,
                             std::wstring& message) {
  std::wstring path;
  if (!NormalizeInstallDirectory(text, path, message)) return false;

  DirectoryChainLock lock;
  bool ready = lock.Acquire(path);
  // Only the last level is ever created: a typing mistake higher up must
  // not leave a chain of new folders behind.
  if (!ready && path.size() <= kMaxCreatableDirectoryLength && IsPathAbsent(path)) {
    ready = lock.Acquire(ParentPath(path)) && CreateDirectoryW(path.c_str(), nullptr);
  }
  if (!ready) {
    message = kMsgDirectoryUnusable;
    return false;
  }
  normalized = path;
  return true;
}

std::wstring ChooseDefaultInstallDirectory() {
  if (std::optional<std::wstring> remembered = LoadRememberedInstallDirectory()) {
    return *remembered;
  }

  const wchar_t system = SystemDriveLetter();
  const std::wstring systemCandidate = JoinPath(DriveRoot(system), kDefaultFolderName);
  // Another fixed drive first: the system drive is usually the smallest and
  // fullest. Floppy letters A and B are never touched.
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    if (letter == system || !(drives & (1u << (letter - L'A')))) continue;
    const std::wstring root = DriveRoot(letter);
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
    const std::wstring candidate = JoinPath(root, kDefaultFolderName);
    if (IsUsableDirectory(candidate)) return candidate;
  }
  if (IsUsableDirectory(systemCandidate)) return systemCandidate;

  for (const int csidl : {CSIDL_LOCAL_APPDATA, CSIDL_COMMON_DOCUMENTS}) {
    std::wstring candidate = KnownFolderCandidate(csidl);
    if (!candidate.empty()) return candidate;
  }
  return systemCandidate;
}

std::wstring KnownFolderCandidate(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return std::wstring();
  }
  const std::wstring path = folder;
  if (path.empty()) return std::wstring();
  for (const wchar_t c : path) {
    if (c >= 0x80) return std::wstring();
  }

  std::wstring normalized, message;
  if (!NormalizeInstallDirectory(JoinPath(path, kDefaultFolderName), normalized, message)) {
    return std::wstring();
  }
  return IsUsableDirectory(normalized) ? normalized : std::wstring();
}
