// Opening, replacing and reading the installer's own small files, none of
// them ever through a link.
#include "core/PlainFile.h"

#include "core/HeldFileRetry.h"

bool OpenPlainFile(UniqueHandle& holder, const std::wstring& path, DWORD access,
                   DWORD disposition, DWORD share) {
  // Emptied first, so a failed open never leaves an older handle in the holder.
  holder.reset();
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute
  // check below sees the link and refuses it.
  UniqueHandle file(CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // A directory, a link or a second name of another file could make the
  // installer write somewhere it does not own.
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1) {
    file.reset();
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  holder = std::move(file);
  return true;
}

bool WriteWholeAndFlush(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER zero{};
  DWORD written = 0;
  // Truncating before writing means shorter new content leaves no tail of the old bytes behind.
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
      !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return false;
  }
  if (written != bytes.size()) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return FlushFileBuffers(file) != FALSE;
}

ReplaceResult ReplaceFileAtomically(const std::wstring& path, const std::wstring& siblingPath,
                                    const std::string& bytes) {
  UniqueHandle file;
  // OPEN_ALWAYS reuses a sibling left by an earlier failed replacement; WriteWholeAndFlush
  // truncates it first.
  if (!OpenPlainFile(file, siblingPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)) {
    return {ReplaceStep::Write, GetLastError()};
  }
  ReplaceResult result;
  if (!WriteWholeAndFlush(file.get(), bytes)) result = {ReplaceStep::Write, GetLastError()};
  // The sibling was opened without sharing, so it must be closed before it can be moved.
  file.reset();
  // The move runs only once the bytes are flushed. After a failed write the old file stays as it
  // was.
  if (result.ok() && !MoveFileRetrying(siblingPath.c_str(), path.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
                                       nullptr)) {
    result = {ReplaceStep::Move, GetLastError()};
  }
  return result;
}

SmallFileRead ReadSmallFile(const std::wstring& path, std::uint64_t maxBytes, std::string& bytes) {
  UniqueHandle file;
  if (!OpenPlainFile(file, path, GENERIC_READ, OPEN_EXISTING)) {
    const DWORD error = GetLastError();
    // Only ERROR_FILE_NOT_FOUND reads as Absent; every other open failure, ERROR_PATH_NOT_FOUND
    // included, is Unreadable.
    return error == ERROR_FILE_NOT_FOUND ? SmallFileRead::Absent : SmallFileRead::Unreadable;
  }
  LARGE_INTEGER size{};
  // The size is checked before the buffer is allocated, so the buffer is never larger than
  // maxBytes.
  if (!GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    return SmallFileRead::Unreadable;
  }
  std::string read(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // A zero-byte file skips ReadFile and comes back as Read with empty bytes.
  if (!read.empty() &&
      (!ReadFile(file.get(), read.data(), static_cast<DWORD>(read.size()), &got, nullptr) ||
       got != read.size())) {
    return SmallFileRead::Unreadable;
  }
  // The caller's string changes only on success.
  bytes = std::move(read);
  return SmallFileRead::Read;
}
