// Every file and folder on the prefix's drives, to show that a run created,
// changed or removed nothing it should not have. The build folder's own
// moving parts (CTest's logs, the Wine prefix, which C: already covers, and
// the sandbox, which I: covers) are left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SnapshotItem {
  bool directory = false;
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;  // files only; folders change theirs whenever a child does
  bool operator==(const SnapshotItem& other) const {
    return directory == other.directory && size == other.size && lastWrite == other.lastWrite;
  }
};

using DriveSnapshot = std::map<std::wstring, SnapshotItem>;

// Walks every fixed drive of the prefix (or just `root` when given).
DriveSnapshot TakeSnapshot(const std::wstring& root = L"");

// Paths that appeared, vanished or changed, each prefixed "+", "-" or "~";
// paths starting with one of `ignored` (compared case-insensitively) are skipped.
std::vector<std::wstring> CompareSnapshots(const DriveSnapshot& before, const DriveSnapshot& after,
                                           const std::vector<std::wstring>& ignored = {});

// A folder's last-write time: it moves whenever anything is created in the
// folder or removed from it, even if that thing is gone again.
std::uint64_t FolderWriteTime(const std::wstring& folder);
