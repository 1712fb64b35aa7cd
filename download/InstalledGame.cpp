// An installed game is what its install record names, standing in place; the
// check reads attributes only and never follows a link.
#include "download/InstalledGame.h"

#include <windows.h>

#include <vector>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"

namespace {

std::wstring Join(const std::wstring& directory, const std::wstring& name) {
  if (!directory.empty() && directory.back() == L'\\') return directory + name;
  return directory + L'\\' + name;
}

// Only a path that is certainly not there counts as absent.
bool IsAbsent(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The attributes of the last component only, which is what
// GetFileAttributesW reports: a link there shows as a reparse point.
bool IsPlainItem(const std::wstring& path, bool& directory) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// Calls visit with the full path of every staging folder directly inside
// the directory.
template <typename Visit>
void ForEachStage(const std::wstring& installDirectory, Visit visit) {
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileExW(Join(installDirectory, L"*").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find) return;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY &&
        IsStageDirectoryName(entry.cFileName)) {
      visit(Join(installDirectory, entry.cFileName));
    }
  } while (FindNextFileW(find.get(), &entry));
}

std::wstring TopLevelItemOf(const std::wstring& relativePath) {
  return relativePath.substr(0, relativePath.find(L'\\'));
}

}  // namespace

std::wstring CacheDirectoryOf(const std::wstring& installDirectory,
                              const std::string& packageSha256) {
  return Join(installDirectory,
              kCacheDirectoryPrefix + std::wstring(packageSha256.begin(), packageSha256.end()));
}

bool IsRecordedInstallInPlace(const std::wstring& installDirectory, const InstallRecord& record) {
  bool directory = false;
  for (const std::wstring& item : record.items) {
    if (!IsPlainItem(Join(installDirectory, item), directory)) return false;
  }
  // Each level on the way to the launcher on its own, so that a link in the
  // middle of the path is seen rather than followed.
  const std::wstring& launcher = record.launcherRelativePath;
  for (std::size_t end = launcher.find(L'\\'); end != std::wstring::npos;
       end = launcher.find(L'\\', end + 1)) {
    if (!IsPlainItem(Join(installDirectory, launcher.substr(0, end)), directory) || !directory) {
      return false;
    }
  }
  return IsPlainItem(Join(installDirectory, launcher), directory) && !directory;
}

InstalledGame InspectInstalledGame(const std::wstring& installDirectory, const Manifest* manifest) {
  InstalledGame game;
  if (installDirectory.empty()) return game;
  bool stageLeft = false;
  ForEachStage(installDirectory, [&](const std::wstring& stage) {
    stageLeft = true;
    game.movePending = game.movePending || !IsAbsent(Join(stage, kMoveJournalName));
  });
  // Half moved in: what stands is decided only once the move-in is finished.
  if (game.movePending) return game;

  InstallRecord record;
  const bool recorded =
      LoadInstallRecord(installDirectory, record) == InstallRecordState::Loaded;
  if (recorded && IsRecordedInstallInPlace(installDirectory, record)) {
    const bool thisPackage = manifest == nullptr || record.packageSha256 == manifest->sha256;
    game.state = thisPackage ? InstalledState::Installed : InstalledState::OtherRelease;
    game.launcherPath = Join(installDirectory, record.launcherRelativePath);
    game.installedVersion = record.version;
    game.leftovers =
        stageLeft || !IsAbsent(CacheDirectoryOf(installDirectory, record.packageSha256));
    return game;
  }
  if (manifest == nullptr || manifest->launcher.empty()) return game;

  // Names this package is known to carry: its launcher's top-level item and,
  // from a record of this very package, every item an earlier install of it
  // made. Any of them taken means the move-in could only clash.
  std::vector<std::wstring> known{TopLevelItemOf(manifest->launcher)};
  if (recorded && record.packageSha256 == manifest->sha256) {
    known.insert(known.end(), record.items.begin(), record.items.end());
  }
  for (const std::wstring& name : known) {
    if (!IsAbsent(Join(installDirectory, name))) {
      game.state = InstalledState::Clash;
      break;
    }
  }
  return game;
}
