// The remembered install directory in the current user's registry hive. The
// stored value is read strictly: anything malformed is ignored, not repaired.
#include "install/RememberedInstallDirectory.h"

#include <windows.h>

#include "core/UniqueHandles.h"
#include "install/InstallDirectoryRules.h"

namespace {

// 259 characters and the terminating zero.
constexpr DWORD kMaxValueBytes = 520;

}  // namespace

std::optional<std::wstring> LoadRememberedInstallDirectory() {
  UniqueHkey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRememberedDirectoryKey, 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // 260 wide characters, room for 259 and the terminator. A longer value makes the query return a
  // status other than ERROR_SUCCESS, and it is ignored.
  wchar_t buffer[kMaxValueBytes / sizeof(wchar_t)] = {};
  DWORD type = REG_NONE;
  DWORD size = kMaxValueBytes;
  const LSTATUS status = RegQueryValueExW(key.get(), kRememberedDirectoryValue, nullptr, &type,
                                          reinterpret_cast<BYTE*>(buffer), &size);
  // The key is closed before the checks, which need only the buffer.
  key.reset();

  if (status != ERROR_SUCCESS || type != REG_SZ || size % sizeof(wchar_t) != 0 ||
      size < sizeof(wchar_t) || size > kMaxValueBytes) {
    return std::nullopt;
  }
  // Registry strings need not end in zero, so the last stored character must be zero. "C:\Games"
  // with its terminator is 18 bytes, and buffer[8] must be L'\0'.
  if (buffer[size / sizeof(wchar_t) - 1] != L'\0') return std::nullopt;

  std::wstring normalized, message;
  if (!NormalizeInstallDirectory(buffer, normalized, message)) return std::nullopt;
  if (!IsUsableDirectory(normalized)) return std::nullopt;
  return normalized;
}

void RememberInstallDirectory(const std::wstring& directory) {
  UniqueHkey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRememberedDirectoryKey, 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  // The size counts the terminator, as the loader requires: 8 characters are stored as 18 bytes.
  const DWORD bytes = static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t));
  RegSetValueExW(key.get(), kRememberedDirectoryValue, 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(directory.c_str()), bytes);
}
