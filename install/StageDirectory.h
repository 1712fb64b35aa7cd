// The staging directory inside the install directory, and the record of
// every file and directory that extraction created in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/UniqueHandles.h"
#include "folder/PathUtils.h"

struct StageDirectory {
  StageDirectory() = default;
  // While owned, removes what extraction created, newest first, each under a
  // chain lock on its parent, then the stage root; failures are ignored.
  ~StageDirectory();
  // A stage has one owner: a copy would remove the same files twice. Moving
  // hands the ownership on; assigning first removes what this one owned.
  StageDirectory(StageDirectory&& other) noexcept;
  StageDirectory& operator=(StageDirectory&& other) noexcept;
  StageDirectory(const StageDirectory&) = delete;
  StageDirectory& operator=(const StageDirectory&) = delete;

  std::wstring path;                             // full path of the stage root
  std::vector<std::wstring> createdFiles;        // full paths, in creation order
  std::vector<std::wstring> createdDirectories;  // full paths below the root, in creation order
  bool owned = false;                            // set once the stage root exists

  // Creates one subdirectory (a path relative to the stage) with its parent
  // chain locked into parentLock. The path is recorded before it is created
  // and dropped again when creation fails, so the record names exactly what
  // exists.
  bool CreateSubdirectory(const std::wstring& relativePath, DirectoryChainLock& parentLock);

  // Creates a new file for writing (relative path) with its parent chain
  // locked into parentLock, which the caller keeps while it writes. Never
  // opens or follows an existing file or link. Empty on failure.
  //
  // Both take the caller's lock so that one lock can follow a whole
  // extraction: levels shared with the previous parent are not reopened.
  UniqueHandle CreateEntryFile(const std::wstring& relativePath, DirectoryChainLock& parentLock);

 private:
  void RemoveCreated() noexcept;
};
