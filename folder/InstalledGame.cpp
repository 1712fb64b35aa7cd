// An installed game is what its install record names, standing in place; the
// check reads attributes only and never follows a link.
#include "folder/InstalledGame.h"

#include <windows.h>

#include <vector>

#include "folder/CacheFolder.h"
#include "folder/PathUtils.h"
#include "folder/StageFolders.h"

namespace {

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

std::wstring TopLevelItemOf(const std::wstring& relativePath) {
  return relativePath.substr(0, relativePath.find(L'\\'));
}

}  // namespace

bool IsRecordedInstallInPlace(const std::wstring& installDirectory, const InstallRecord& record) {
  bool directory = false;
  for (const std::wstring& item : record.items) {
    if (!IsPlainItem(JoinPath(installDirectory, item), directory)) return false;
  }
  // Each level on the way to the launcher on its own, so that a link in the
  // middle of the path is seen rather than followed.
  const std::wstring& launcher = record.launcherRelativePath;
  for (std::size_t end = launcher.find(L'\\'); end != std::wstring::npos;
       end = launcher.find(L'\\', end + 1)) {
    if (!IsPlainItem(JoinPath(installDirectory, launcher.substr(0, end)), directory) || !directory) {
      return false;
    }
  }
  return IsPlainItem(JoinPath(installDirectory, launcher), directory) && !directory;
}

InstalledGame InspectInstalledGame(const std::wstring& installDirectory, const Manifest* manifest) {
  InstalledGame game;
  if (installDirectory.empty()) return game;
  const std::vector<std::wstring> stages = ListStageFolders(installDirectory);
  for (const std::wstring& stage : stages) game.movePending = game.movePending || HasMoveJournal(stage);
  // Half moved in: what stands is decided only once the move-in is finished.
  if (game.movePending) return game;

  InstallRecord record;
  const bool recorded =
      LoadInstallRecord(installDirectory, record) == InstallRecordState::Loaded;
  if (recorded && IsRecordedInstallInPlace(installDirectory, record)) {
    const bool thisPackage = manifest == nullptr || record.packageSha256 == manifest->sha256;
    game.state = thisPackage ? InstalledState::Installed : InstalledState::OtherRelease;
    game.launcherPath = JoinPath(installDirectory, record.launcherRelativePath);
    game.installedVersion = record.version;
    game.leftovers =
        !stages.empty() || !IsPathAbsent(CacheFolderOf(installDirectory, record.packageSha256));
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
    if (!IsPathAbsent(JoinPath(installDirectory, name))) {
      game.state = InstalledState::Clash;
      break;
    }
  }
  return game;
}
