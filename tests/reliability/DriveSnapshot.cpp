// Snapshots of the prefix's drives through FindFirstFileW.
#include "tests/reliability/DriveSnapshot.h"

#include <windows.h>

#include "core/UniqueHandles.h"

namespace {

// Under T: (the build folder): what changes by itself during a test run, or
// is another drive seen a second time.
const wchar_t* const kBuildFolderSkips[] = {L"T:\\Testing", L"T:\\wine", L"T:\\sandbox",
                                            L"T:\\reliability-summary.txt",
                                            L"T:\\scenario-server", L"T:\\ctest-last.log"};

// Compares only the first prefix.size() characters of text, ordinally and ignoring case. The size
// check keeps that count within text, and an empty prefix matches every path.
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// Joins the two 32-bit halves into one 64-bit value; for example, high 1 and low 5 give
// 4294967301.
std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// Walks depth-first and records every entry under folder in snapshot, keyed by its full path. A
// folder that cannot be opened adds nothing.
void Walk(const std::wstring& folder, DriveSnapshot& snapshot) {
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find) return;
  do {
    const std::wstring name = entry.cFileName;
    // Without skipping these entries, the walk would recurse into the same folder or its parent
    // forever.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    bool skipped = false;
    // Each skip is compared with the whole path, exactly and case-sensitively. A skipped folder is
    // never descended, so its contents are left out too.
    for (const wchar_t* skip : kBuildFolderSkips) skipped = skipped || path == skip;
    if (skipped) continue;
    SnapshotItem item;
    item.directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Folders keep size and lastWrite at zero, so for folders only their appearing or vanishing is
    // reported.
    if (!item.directory) {
      item.size = Join(entry.nFileSizeHigh, entry.nFileSizeLow);
      item.lastWrite = Join(entry.ftLastWriteTime.dwHighDateTime, entry.ftLastWriteTime.dwLowDateTime);
    }
    snapshot[path] = item;
    // Reparse points such as junctions are recorded but not followed, so a linked tree is not
    // walked twice and no loop forms.
    if (item.directory && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      Walk(path, snapshot);
    }
  } while (FindNextFileW(find.get(), &entry));
}

}  // namespace

// With a root given, only that tree is walked. Otherwise bit i of GetLogicalDrives stands for
// letter 'A'+i, so bit 2 gives "C:".
DriveSnapshot TakeSnapshot(const std::wstring& root) {
  DriveSnapshot snapshot;
  if (!root.empty()) {
    Walk(root, snapshot);
    return snapshot;
  }
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((drives & (1u << i)) == 0) continue;
    // Walk gets "C:" without a backslash because it appends "\\*" and "\\name" itself, while
    // GetDriveTypeW needs the root "C:\\".
    const std::wstring letter{static_cast<wchar_t>(L'A' + i), L':'};
    const UINT type = GetDriveTypeW((letter + L"\\").c_str());
    if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) Walk(letter, snapshot);
  }
  return snapshot;
}

// Additions and changes come first, in the sorted order of after, then removals in the order of
// before.
std::vector<std::wstring> CompareSnapshots(const DriveSnapshot& before, const DriveSnapshot& after,
                                           const std::vector<std::wstring>& ignored) {
  const auto isIgnored = [&ignored](const std::wstring& path) {
    for (const std::wstring& prefix : ignored) {
      if (StartsWithIgnoringCase(path, prefix)) return true;
    }
    return false;
  };
  std::vector<std::wstring> changes;
  for (const auto& [path, item] : after) {
    if (isIgnored(path)) continue;
    const auto old = before.find(path);
    if (old == before.end()) {
      changes.push_back(L"+" + path);
    } else if (!(old->second == item)) {
      changes.push_back(L"~" + path);
    }
  }
  for (const auto& [path, item] : before) {
    if (!isIgnored(path) && after.count(path) == 0) changes.push_back(L"-" + path);
  }
  return changes;
}

std::uint64_t FolderWriteTime(const std::wstring& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Returns 0 when the attributes cannot be read, for example when the folder does not exist.
  if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) return 0;
  return Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
}
