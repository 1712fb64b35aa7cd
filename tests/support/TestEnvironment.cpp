// Small helpers shared by the test programs.
#include "tests/support/TestEnvironment.h"

#include <windows.h>

#include <algorithm>

#include "core/UniqueHandles.h"

bool RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A path that does not exist counts as removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // Clears read-only and similar attributes, which would make the delete fail.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return DeleteFileW(path.c_str()) != 0;
  // A reparse point is removed as an entry of its own; the contents of its target are not walked.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (find) {
      do {
        const std::wstring name = entry.cFileName;
        // The children's results are not checked; the final RemoveDirectoryW fails if anything is
        // left, and that gives the result.
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(find.get(), &entry));
    }
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

std::string PackageBytes(std::uint64_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  // The seed is scrambled once. Each step of the linear congruential generator then yields four
  // bytes, lowest byte first: size 6 takes two steps, using all of the first state and the low two
  // bytes of the second.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint64_t i = 0; i < size; i += 4) {
    x = x * 1664525u + 1013904223u;
    for (int k = 0; k < 4 && i + k < size; ++k) data[i + k] = static_cast<char>(x >> (8 * k));
  }
  return data;
}

std::string ReadWholeFile(const std::wstring& path) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  std::string data;
  if (!file) return data;
  char buffer[65536];
  DWORD read = 0;
  // Stops at end of file (a read of zero bytes) or at the first failed read, and returns what was
  // read so far.
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    data.append(buffer, read);
  }
  return data;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // Writes in chunks of at most 16 MiB, so each count fits in a DWORD.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1 << 24));
    DWORD written = 0;
    // A write of zero bytes ends the loop as a failure instead of looping forever.
    if (!WriteFile(file.get(), bytes.data() + offset, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    offset += written;
  }
  return true;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.get(), &entry));
  // Sorted by code unit, so the order is case-sensitive and does not depend on the order the file
  // system lists entries.
  std::sort(names.begin(), names.end());
  return names;
}

ScannerHold::ScannerHold(const std::wstring& path, DWORD milliseconds, DWORD share)
    : file_(UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr))),
      holding_(static_cast<bool>(file_)) {
  if (holding_) {
    // holding_ is fixed at construction and stays true after this thread closes the handle.
    releaser_ = std::thread([this, milliseconds] {
      Sleep(milliseconds);
      file_.reset();
    });
  }
}

ScannerHold::~ScannerHold() {
  if (releaser_.joinable()) releaser_.join();
}

DelayedSignal::DelayedSignal(HANDLE event, DWORD milliseconds) {
  if (milliseconds == 0) return;
  // The thread uses the event after the constructor returns, so the handle must stay open until
  // this object is destroyed.
  thread_ = std::thread([event, milliseconds] {
    Sleep(milliseconds);
    SetEvent(event);
  });
}

DelayedSignal::~DelayedSignal() {
  if (thread_.joinable()) thread_.join();
}
