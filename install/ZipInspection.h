// Decides, before anything is written, whether the package's archive may be
// installed: entry limits, safe names, no links, the launcher, and the volume.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Manifest.h"
#include "folder/FolderVolume.h"
#include "install/ZipArchive.h"

// Hard limits that bound the memory an archive can make the installer use.
inline constexpr std::uint64_t kMaxZipEntries = 100000;
inline constexpr std::size_t kMaxPathTreePaths = 200000;
inline constexpr std::size_t kMaxEntryNameBytes = 1039;
inline constexpr std::size_t kMaxDecodedNameLength = 260;  // UTF-16 units of a decoded name
inline constexpr std::uint64_t kMaxTotalUncompressedSize = std::uint64_t{1} << 40;

struct ZipEntryInfo {
  std::wstring name;          // relative, single backslashes; empty only for the stripped game root
  std::uint64_t size = 0;     // uncompressed size
  bool isDirectory = false;
};

struct ZipInspection {
  std::vector<ZipEntryInfo> entries;       // central-directory order
  std::vector<std::wstring> directories;   // to create, shortest first
  std::vector<std::wstring> topLevelNames; // first-level items, in PathTree order
  std::wstring launcherRelativePath;
  std::uint64_t totalSize = 0;
  std::uint64_t largestSize = 0;
};

// Case-insensitive comparison of relative paths, as Windows compares names:
// CompareStringW (invariant locale, ignore case, string sort), falling back
// to code units only where CompareStringW fails.
int ComparePaths(const std::wstring& a, const std::wstring& b);

struct PathLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ComparePaths(a, b) < 0;
  }
};

// Case-insensitive comparison as the file system folds names: code unit by
// code unit after upper-casing (CompareStringOrdinal ignoring case).
int ComparePathsOrdinally(const std::wstring& a, const std::wstring& b);

struct OrdinalPathLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ComparePathsOrdinally(a, b) < 0;
  }
};

struct PathNode {
  bool isDirectory = false;
  bool isExplicit = false;  // an entry of its own, not only a prefix of one
};

// Every path of the archive once, keyed case-insensitively; each key is the
// path as it was first inserted.
struct PathTree {
  PathTree() = default;
  // The hints point into this tree's own containers.
  PathTree(const PathTree&) = delete;
  PathTree& operator=(const PathTree&) = delete;

  std::map<std::wstring, PathNode, PathLess> nodes;
  // The same paths under the file system's own folding, which joins some
  // letters that the linguistic comparison keeps apart. Two such names would
  // otherwise meet only at extraction, as a file that cannot be created.
  std::set<std::wstring, OrdinalPathLess> folded;
  // Just after the path added last: archives list a folder's entries in
  // order, so the next new path mostly belongs here, which two comparisons
  // confirm instead of a search (each CompareStringW costs about a
  // microsecond under Wine, and a package may hold a hundred thousand paths).
  std::map<std::wstring, PathNode, PathLess>::iterator nodeHint = nodes.end();
  std::set<std::wstring, OrdinalPathLess>::iterator foldedHint = folded.end();
};

// Inserts a path, or checks it against the equal path already present: a
// case-only difference, a file against a directory, or two explicit entries
// are conflicts, and so is a new path that the file system folds onto one
// already present. Fails once the tree holds more than kMaxPathTreePaths.
bool AddPath(PathTree& tree, const std::wstring& path, bool isDirectory, bool isExplicit);

// The rule an entry, or a path it adds, broke. The install job never asks;
// the operator tool names the entry and the reason with it.
enum class ZipEntryFault : std::int32_t {
  None = 0,
  Unreadable,             // readResult says why
  OtherDisk,
  OutsidePackage,         // local header or data beyond the package's size
  Encrypted,              // encrypted, or its header data masked
  UnsupportedMethod,      // method is neither stored nor deflate
  BadNameLength,          // empty, above kMaxEntryNameBytes, or with a zero byte
  Link,                   // a symbolic link, a reparse point, a link name
  SpecialFile,            // a Unix file type other than file or directory
  UndecodableName,        // marked UTF-8 but is not, or too long once decoded
  FileNamedAsDirectory,   // a trailing '/' on a file
  DirectoryWithData,
  BadComponent,           // component is not allowed in an install directory
  TotalTooLarge,          // the sizes add up beyond kMaxTotalUncompressedSize
  PathTooLong,            // path, length, limit
  ImpliedDirectoryConflict,  // path is the implied folder; existingPath
  PathConflict,           // path against existingPath
};

struct ZipInspectionFault {
  ZipEntryFault fault = ZipEntryFault::None;
  std::uint64_t entryIndex = 0;     // in central-directory order
  ZipResult readResult = ZipResult::Ok;
  std::uint16_t method = 0;
  std::wstring component;
  std::wstring path;                // the name as it would be installed
  std::wstring existingPath;        // the earlier path it meets
  std::size_t length = 0;           // of the full path that is too long
  std::size_t limit = 0;
  // However the inspection ends: the path (the name as it would be
  // installed, or a folder it implies) that comes nearest its limit while
  // installing, with the length of its full path and the limit it must stay below.
  std::wstring nearestPath;
  std::size_t nearestLength = 0;
  std::size_t nearestLimit = 0;
};

// Whether InspectZip looks into the install directory for items the archive
// would clash with. The install job's directory is real; the operator tool
// judges a package for players' folders, which it knows by their path alone.
enum class InstallDirectoryUse : std::int32_t { Real, PathOnly };

// Turns one central-directory entry into a safe relative name, refusing
// links, special files and every name that could leave the install directory.
bool ReadEntryName(const ZipCentralEntry& entry, ZipEntryInfo& info);
// The same, with the rule broken (and the component at fault).
ZipEntryFault CheckEntryName(const ZipCentralEntry& entry, ZipEntryInfo& info,
                             std::wstring& component);

// Finds the manifest's launcher, directly or below a single top-level game
// folder, which is then stripped from every name.
bool LocateLauncher(std::vector<ZipEntryInfo>& entries, const std::wstring& launcher,
                    std::wstring& launcherRelativePath);

// Reads the whole central directory and decides whether the archive may be
// installed. On a stop request fails with the message untouched. `fault`,
// when given, gets the entry and the rule behind a refusal.
bool InspectZip(ZipArchive& archive, const Manifest& manifest, const std::wstring& installDirectory,
                const std::wstring& stagePath, HANDLE stopEvent, ZipInspection& inspection,
                std::wstring& message, ZipInspectionFault* fault = nullptr,
                InstallDirectoryUse use = InstallDirectoryUse::Real);

// The install job's look at its package, which the operator tool takes too:
// the archive opened over the package handle, then InspectZip. Returns the
// open archive, from which extraction reads on, or null with the message
// set, to the job's general text when the inspection gave none (a stop).
std::unique_ptr<ZipArchive> OpenAndInspectPackage(
    HANDLE package, const Manifest& manifest, const std::wstring& installDirectory,
    const std::wstring& stagePath, HANDLE stopEvent, ZipInspection& inspection,
    std::wstring& message, ZipInspectionFault* fault = nullptr,
    InstallDirectoryUse use = InstallDirectoryUse::Real);

// The volume rule on its own: FAT's file-size limit, then the space the
// extraction needs in whole clusters plus a reserve.
bool JudgeTargetVolume(const VolumeFacts& facts, const ZipInspection& inspection,
                       std::wstring& message);

// ReadVolumeFacts, then JudgeTargetVolume.
bool CheckTargetVolume(const std::wstring& installDirectory, const ZipInspection& inspection,
                       std::wstring& message);
