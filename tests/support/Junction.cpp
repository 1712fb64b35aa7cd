// Junctions made through FSCTL_SET_REPARSE_POINT, as a player's tools make
// them.
#include "tests/support/Junction.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "core/UniqueHandles.h"

// An existing link makes CreateDirectoryW fail, and the existing entry is left alone. Otherwise
// the new directory is removed on any later failure, so false leaves no directory behind.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  bool made = false;
  {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory at all, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens the directory itself.
    UniqueHandle handle(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (handle) {
      // Mount-point reparse data: tag, lengths, then the substitute name
      // ("\??\" + target) and the print name, each followed by a zero.
      const std::wstring substitute = L"\\??\\" + target;
      const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
      const std::size_t printBytes = target.size() * sizeof(wchar_t);
      const std::size_t dataBytes = 8 + substituteBytes + 2 + printBytes + 2;
      std::vector<BYTE> buffer(8 + dataBytes, 0);
      auto put16 = [&buffer](std::size_t at, std::size_t value) {
        buffer[at] = static_cast<BYTE>(value & 0xFF);
        buffer[at + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
      };
      const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
      memcpy(buffer.data(), &tag, 4);
      // Offset 6 (reserved) and both zero terminators stay zero from the buffer's initialisation.
      // The print name's offset skips past the substitute and its terminator.
      put16(4, dataBytes);
      put16(8, 0);
      put16(10, substituteBytes);
      put16(12, substituteBytes + 2);
      put16(14, printBytes);
      memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
      memcpy(buffer.data() + 16 + substituteBytes + 2, target.data(), printBytes);
      DWORD returned = 0;
      made = DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                             static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) !=
             FALSE;
    }
  }
  // The attribute check runs after the handle has closed, which confirms the reparse point is
  // really on disk.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  made = made && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}
