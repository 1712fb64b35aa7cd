// An installed game is its launcher in place with no move-in pending; the
// leftovers of a finished install are removed without touching the game.
#include "download/InstalledGame.h"

#include <windows.h>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "download/DownloadCache.h"

namespace {

std::wstring Join(const std::wstring& directory, const std::wstring& name) {
  if (!directory.empty() && directory.back() == L'\\') return directory + name;
  return directory + L'\\' + name;
}

bool IsRegularFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::wstring CacheDirectoryOf(const std::wstring& installDirectory, const Manifest& manifest) {
  return Join(installDirectory,
              kCacheDirectoryPrefix + std::wstring(manifest.sha256.begin(), manifest.sha256.end()));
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

}  // namespace

InstalledState InspectInstalledGame(const std::wstring& installDirectory, const Manifest& manifest,
                                    std::wstring& launcherPath) {
  if (installDirectory.empty() || manifest.launcher.empty()) return InstalledState::NotInstalled;
  const std::wstring launcher = Join(installDirectory, manifest.launcher);
  if (!IsRegularFile(launcher)) return InstalledState::NotInstalled;
  bool movePending = false;
  bool stageLeft = false;
  ForEachStage(installDirectory, [&](const std::wstring& stage) {
    stageLeft = true;
    movePending = movePending ||
                  GetFileAttributesW(Join(stage, kMoveJournalName).c_str()) != INVALID_FILE_ATTRIBUTES ||
                  GetFileAttributesW(Join(stage, kMoveJournalNewName).c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  if (movePending) return InstalledState::NotInstalled;
  launcherPath = launcher;
  const bool cacheLeft =
      GetFileAttributesW(CacheDirectoryOf(installDirectory, manifest).c_str()) !=
      INVALID_FILE_ATTRIBUTES;
  return stageLeft || cacheLeft ? InstalledState::InstalledWithLeftovers : InstalledState::Installed;
}

void RemoveInstallLeftovers(const std::wstring& installDirectory, const Manifest& manifest) {
  // Only an empty folder can be removed this way, and one another installer
  // holds cannot be removed at all.
  ForEachStage(installDirectory, [](const std::wstring& stage) { RemoveDirectoryW(stage.c_str()); });

  // The cache is taken through its own lock, so one that another installer
  // uses stays. Without owner.lock the install job had already emptied it.
  DownloadCache cache;
  std::wstring message;
  if (OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Inspect)) {
    RemoveDownloadCache(cache);
  } else {
    RemoveDirectoryW(CacheDirectoryOf(installDirectory, manifest).c_str());
  }
}
