// Drive letters for tests, defined through Wine's mount manager. The request
// layout is Wine's own (mountmgr_unix_drive of Wine 8); Available() checks it
// against the answer for drive C: before any test relies on it.
#include "tests/support/WineDrive.h"

#include <winioctl.h>

#include <cstring>
#include <vector>

#include "core/UniqueHandles.h"

namespace {

constexpr DWORD kMountManagerType = 0x6D;  // 'm'
constexpr DWORD kDefineUnixDrive =
    CTL_CODE(kMountManagerType, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr DWORD kQueryUnixDrive = CTL_CODE(kMountManagerType, 33, METHOD_BUFFERED, FILE_READ_ACCESS);

// The request header. Its strings follow it in the same buffer and are located by byte offsets
// from the start of the buffer; an offset of zero means the string is absent.
struct UnixDriveRequest {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
// Wine reads the fields at fixed positions, so any padding change would shift them.
static_assert(sizeof(UnixDriveRequest) == 32, "Wine's request layout");

UniqueHandle OpenMountManager() {
  return UniqueHandle(CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
}

// The Unix path of a Windows path, from Wine's kernel32.
std::string UnixPathOf(const std::wstring& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto convert = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Outside Wine the export is missing, and the empty result makes Add fail.
  if (convert == nullptr) return std::string();
  // The returned block comes from the process heap and is freed below once it has been copied.
  char* name = convert(path.c_str());
  if (name == nullptr) return std::string();
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

bool Define(wchar_t letter, const std::string& mountPoint, UINT driveType) {
  UniqueHandle manager = OpenMountManager();
  if (!manager) return false;
  // Room for the header plus the mount point and its null: /tmp/x needs 32 + 7 = 39 bytes, and the
  // string starts at offset 32.
  std::vector<BYTE> buffer(sizeof(UnixDriveRequest) + mountPoint.size() + 1, 0);
  UnixDriveRequest request = {};
  request.size = static_cast<ULONG>(buffer.size());
  request.type = driveType;
  request.letter = letter;
  // An empty mount point leaves its offset at zero; together with DRIVE_NO_ROOT_DIR, this is how
  // Forget asks for the letter to be dropped.
  if (!mountPoint.empty()) {
    request.mountPointOffset = sizeof(UnixDriveRequest);
    std::memcpy(buffer.data() + sizeof request, mountPoint.c_str(), mountPoint.size() + 1);
  }
  // The header is copied in last, after its offsets are set.
  std::memcpy(buffer.data(), &request, sizeof request);
  DWORD returned = 0;
  return DeviceIoControl(manager.get(), kDefineUnixDrive, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != FALSE;
}

}  // namespace

bool WineDrive::Available() {
  UniqueHandle manager = OpenMountManager();
  if (!manager) return false;
  // Aligned because the answer is copied out as a UnixDriveRequest, and the strings that follow
  // may make it larger than the header.
  alignas(8) BYTE buffer[1024] = {};
  UnixDriveRequest query = {};
  query.letter = L'c';
  std::memcpy(buffer, &query, sizeof query);
  DWORD returned = 0;
  // Only the header is sent; the same buffer receives the answer header and the strings after it.
  if (!DeviceIoControl(manager.get(), kQueryUnixDrive, buffer, sizeof query, buffer,
                       sizeof buffer, &returned, nullptr)) {
    return false;
  }
  UnixDriveRequest answer;
  std::memcpy(&answer, buffer, sizeof answer);
  // The answer must describe C: as a fixed drive with a mount point inside the returned bytes;
  // otherwise the layout is taken not to match.
  if (answer.letter != L'c' || answer.type != DRIVE_FIXED || answer.mountPointOffset == 0 ||
      answer.mountPointOffset >= returned) {
    return false;
  }
  // The mount point of C: is the prefix's drive_c folder.
  const char* mount = reinterpret_cast<const char*>(buffer) + answer.mountPointOffset;
  // strnlen keeps the search inside the returned bytes in case the string has no terminator.
  const std::size_t length = strnlen(mount, returned - answer.mountPointOffset);
  // The mount point must end in the seven characters drive_c.
  return length >= 7 && std::strncmp(mount + length - 7, "drive_c", 7) == 0;
}

bool WineDrive::Add(wchar_t letter, const std::wstring& folder, UINT driveType) {
  // Drops any letter held before, so one object maps at most one letter.
  Remove();
  const std::string mountPoint = UnixPathOf(folder);
  if (mountPoint.empty() || !Define(letter, mountPoint, driveType)) return false;
  // Recorded only on success, so Remove never forgets a letter this object did not define.
  letter_ = letter;
  return true;
}

void WineDrive::Remove() {
  if (letter_ == 0) return;
  Forget(letter_);
  letter_ = 0;
}

void WineDrive::Forget(wchar_t letter) { Define(letter, std::string(), DRIVE_NO_ROOT_DIR); }
