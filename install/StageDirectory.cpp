// Creating directories and files in the staging directory, each recorded
// before it exists, and removing exactly those again when the stage is owned.
#include "install/StageDirectory.h"

#include "core/HeldFileRetry.h"

bool StageDirectory::CreateSubdirectory(const std::wstring& relativePath,
                                        DirectoryChainLock& parentLock) {
  const std::wstring fullPath = JoinPath(path, relativePath);
  if (!parentLock.Acquire(ParentPath(fullPath))) return false;
  createdDirectories.push_back(fullPath);
  if (!CreateDirectoryW(fullPath.c_str(), nullptr)) {
    createdDirectories.pop_back();
    return false;
  }
  return true;
}

UniqueHandle StageDirectory::CreateEntryFile(const std::wstring& relativePath,
                                             DirectoryChainLock& parentLock) {
  const std::wstring fullPath = JoinPath(path, relativePath);
  if (!parentLock.Acquire(ParentPath(fullPath))) return UniqueHandle();
  createdFiles.push_back(fullPath);
  UniqueHandle file(CreateFileW(fullPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) createdFiles.pop_back();
  return file;
}

StageDirectory::~StageDirectory() { RemoveCreated(); }

StageDirectory::StageDirectory(StageDirectory&& other) noexcept
    : path(std::move(other.path)),
      createdFiles(std::move(other.createdFiles)),
      createdDirectories(std::move(other.createdDirectories)),
      owned(std::exchange(other.owned, false)) {}

StageDirectory& StageDirectory::operator=(StageDirectory&& other) noexcept {
  if (this != &other) {
    RemoveCreated();
    path = std::move(other.path);
    createdFiles = std::move(other.createdFiles);
    createdDirectories = std::move(other.createdDirectories);
    owned = std::exchange(other.owned, false);
  }
  return *this;
}

void StageDirectory::RemoveCreated() noexcept {
  if (!owned) return;
  owned = false;
  // Only what this extraction created is removed, and each parent is held
  // while it happens, so a folder swapped for a link in the meantime makes
  // the removal fail instead of reaching outside the stage.
  try {
    // One lock follows the removal, so a folder's files share its chain;
    // each Acquire first lets go of the levels not on the new parent's
    // chain, so a folder is never held by this lock when it is removed.
    DirectoryChainLock parentLock;
    // A scanner's hold is waited out, but for one short time over the whole
    // removal: a stage of many files held for good must not keep the job.
    HeldFileWait wait;
    for (auto file = createdFiles.rbegin(); file != createdFiles.rend(); ++file) {
      if (parentLock.Acquire(ParentPath(*file))) {
        RetryWhileHeld(wait, [&] { return DeleteRegularFile(*file); });
      }
    }
    for (auto directory = createdDirectories.rbegin(); directory != createdDirectories.rend();
         ++directory) {
      const DWORD attributes = GetFileAttributesW(directory->c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
              FILE_ATTRIBUTE_DIRECTORY) {
        continue;
      }
      if (parentLock.Acquire(ParentPath(*directory))) {
        RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(*directory); });
      }
    }
    if (parentLock.Acquire(ParentPath(path))) {
      RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(path); });
    }
  } catch (...) {
    // Out of memory while building a path: what is left stays on disk.
  }
}
