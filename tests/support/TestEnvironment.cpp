// Small helpers shared by the test programs.
#include "tests/support/TestEnvironment.h"

#include <windows.h>

#include "core/UniqueHandles.h"

std::string ReadWholeFile(const std::wstring& path) {
  UniqueHandle file = AdoptFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
  std::string data;
  if (!file) return data;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    data.append(buffer, read);
  }
  return data;
}
