// Creating directories and files in the staging directory, each recorded
// before it exists so that a failure can remove exactly what was made.
#include "install/StageDirectory.h"

bool StageDirectory::CreateSubdirectory(const std::wstring& relativePath) {
  const std::wstring fullPath = JoinPath(path, relativePath);
  DirectoryChainLock parentLock;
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
  UniqueHandle file = AdoptFileHandle(
      CreateFileW(fullPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) createdFiles.pop_back();
  return file;
}
