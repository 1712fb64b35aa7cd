// Path and file helpers of everything that works inside the install folder
// (the download cache, the stages, the install record): joining and
// splitting drive-letter paths, the local-drive test, listing a folder, and
// the checks and locks that keep links and races out.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/UniqueHandles.h"

// The directory, one backslash unless it already ends with one, then the name.
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name);

// The text before the last backslash; the drive root ("D:\") when that
// backslash directly follows the drive letter; empty without a backslash.
std::wstring ParentPath(const std::wstring& path);

// The text after the last backslash; the whole path without one.
std::wstring LastComponent(const std::wstring& path);

// Drops trailing backslashes, but keeps the one of a drive root ("D:\").
void StripTrailingSeparators(std::wstring& path);

// Whether two paths or names are the same for the file system: compared
// ordinally, ignoring case.
bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b);

// Whether a full path ("D:\...") lies on a fixed or removable drive: the
// only drives the installer writes to (a network share or a CD is refused).
bool IsOnLocalDrive(const std::wstring& fullPath);

// True only when the path (or one of its folders) does not exist; any other
// failure to read its attributes counts as present.
bool IsPathAbsent(const std::wstring& path);

struct FolderEntry {
  std::wstring name;
  DWORD attributes;
};

// The entries of a folder, without "." and "..", read through a handle that
// shares everything: a listing by name would open the folder without delete
// sharing and be refused while a claim (DirectoryChainLock::Claim) holds it.
// A folder that cannot be listed gives what was read, possibly nothing.
std::vector<FolderEntry> ListFolderEntries(const std::wstring& folder);

// MinGW's headers lack it: "An operation is not supported on a directory."
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

// Deletes a plain file. An absent path counts as deleted. A reparse point
// (ERROR_CANT_ACCESS_FILE), a directory (ERROR_DIRECTORY_NOT_SUPPORTED) and a
// read-only file (ERROR_FILE_READ_ONLY) are refused with their own error, so
// that only a failure another program's hold may have caused reads as access
// denied or a sharing violation, the errors worth another try. On failure
// GetLastError() holds the reason.
bool DeleteRegularFile(const std::wstring& path);

// Removes an empty directory. One that is not empty fails with
// ERROR_DIR_NOT_EMPTY and a read-only one with ERROR_FILE_READ_ONLY, so that
// here too only what a hold may have caused reads as access denied.
bool RemoveEmptyDirectory(const std::wstring& path);

// The prefix followed by a new GUID in braces (38 characters).
bool MakeUniqueName(const std::wstring& prefix, std::wstring& name);

// Reads the file information of an existing directory, or of a file with a
// single hard link, without following a reparse point. Fails on anything
// else; GetLastError() then holds the reason.
bool InspectExistingPath(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);

// What identifies a file system object while it exists.
struct FileIdentity {
  DWORD volumeSerial = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;

  bool operator==(const FileIdentity& other) const {
    return volumeSerial == other.volumeSerial && indexHigh == other.indexHigh &&
           indexLow == other.indexLow;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

// Holds a directory open together with every ancestor up to its drive root,
// without delete sharing, so that none of them can be deleted or replaced
// (by a junction, say) while the installer writes below them. A directory
// reached through a reparse point cannot be locked.
class DirectoryChainLock {
 public:
  DirectoryChainLock() = default;
  ~DirectoryChainLock() { Release(); }
  DirectoryChainLock(DirectoryChainLock&&) = default;
  DirectoryChainLock& operator=(DirectoryChainLock&& other) noexcept;
  DirectoryChainLock(const DirectoryChainLock&) = delete;
  DirectoryChainLock& operator=(const DirectoryChainLock&) = delete;

  // Takes a drive-letter path ("D:\Games\Murelo") and then holds exactly
  // its chain. Levels already held for an earlier path that lie on the new
  // chain are kept rather than opened again (they cannot have been replaced
  // while held); the others are released first. A failed acquisition holds
  // nothing and leaves the reason in GetLastError().
  bool Acquire(const std::wstring& path);

  // Acquire, with the directory itself also opened for delete access: no
  // other program can then open it without sharing delete, so neither
  // another installer's lock nor a second claim can be taken while this one
  // stands, and a claim fails with ERROR_SHARING_VIOLATION while anyone else
  // holds the directory (a running installer, a console, a viewer). A later
  // Acquire below the directory keeps the claimed level.
  bool Claim(const std::wstring& path);

  // Closes the handles, the deepest first.
  void Release() noexcept;

  bool IsHeld() const noexcept { return !handles_.empty(); }

  // The handle of the locked directory itself (read-attributes access only).
  HANDLE TargetHandle() const noexcept {
    return handles_.empty() ? nullptr : handles_.back().get();
  }

 private:
  bool AcquireChain(const std::wstring& path, bool claimTarget);
  bool AppendDirectory(const std::wstring& path, DWORD extraAccess);

  std::vector<UniqueHandle> handles_;
  std::vector<std::wstring> levels_;  // the path each handle was opened by
};
