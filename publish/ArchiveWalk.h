// The operator tool's own pass over a package's central directory, with the
// installer's reader and name rule, for what the inspection's verdict does
// not say: the names as written, their flags, where a broken directory ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/ZipArchive.h"
#include "install/ZipInspection.h"

struct WalkedEntry {
  std::string rawName;  // the name's bytes as stored
  std::uint16_t flags = 0;
  bool nameAccepted = false;  // the installer's name rule took it
  ZipEntryInfo info;          // then: the name as the installer reads it
};

struct ArchiveWalk {
  ZipResult openResult = ZipResult::NotOpen;
  ZipEndInfo end;
  std::vector<WalkedEntry> entries;          // in central-directory order
  ZipResult endResult = ZipResult::NotOpen;  // EndOfList, or why the walk stopped
};

// What archivers put into a package besides the game, which the installer
// installs like any file.
enum class ArchiverJunk {
  None,
  MacFolder,              // __MACOSX/, macOS's copy of resource forks
  AppleDouble,            // ._NAME, one resource fork
  MacFinder,              // .DS_Store
  WindowsThumbnails,      // Thumbs.db
  WindowsFolderSettings,  // desktop.ini
};

// The kind of junk one name component is.
ArchiverJunk JunkOf(const std::wstring& component);

// Walks at most one entry past the installer's entry limit.
void WalkArchive(HANDLE package, ArchiveWalk& walk);

// The name as the archive holds it, '/' separated, readable: UTF-8 when it
// is marked so (and is), else code page 437 as the installer reads it.
std::wstring ArchiveName(const WalkedEntry& entry);
