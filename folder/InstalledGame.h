// What stands in an install folder, the one answer every job and the
// operator tool go by: this release installed, another release installed,
// something that a new install would certainly clash with, or room for an
// install; and beside it, leftovers to tidy and a move-in cut short. Told
// from the install record and the folder's own names alone, so starting the
// installer again (to play, offline, or after a crash in the last moments
// of an install) never downloads the whole package for nothing, and a
// player's own folder is never called the game.
#pragma once

#include <string>

#include "core/Manifest.h"
#include "folder/InstallRecord.h"

enum class InstalledState {
  NotInstalled,  // nothing of the game: a new install may go ahead
  Installed,     // the record names this package and everything it names is in place
  OtherRelease,  // the record names another package, complete in place
  Clash,         // (with a manifest only) no complete install, but an item this package
                 // is known to carry is taken
};

struct InstalledGame {
  InstalledState state = InstalledState::NotInstalled;
  std::wstring launcherPath;     // Installed, OtherRelease: the recorded launcher
  std::string installedVersion;  // Installed, OtherRelease: the recorded version (may be empty)
  // Installed, OtherRelease: staging folders or the installed package's
  // download cache are still beside the game.
  bool leftovers = false;
  // A staging folder holds a move-in journal: an interrupted install that
  // the next download or install job finishes before it looks again. The
  // state is then NotInstalled, whatever stands: nothing is decided before
  // the move-in is finished.
  bool movePending = false;
};

// Looks only, and never follows a link. With a manifest, the record is
// compared with its package; without one (the manifest could not be
// fetched) a complete install of any package counts as Installed.
InstalledGame InspectInstalledGame(const std::wstring& installDirectory, const Manifest* manifest);

// Whether every item the record names stands in the directory as a file or
// folder that is no link, and the launcher is a plain file reached through
// no link.
bool IsRecordedInstallInPlace(const std::wstring& installDirectory, const InstallRecord& record);
