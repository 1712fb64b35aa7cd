// Recognising a game that is already installed in the chosen directory, so
// that starting the installer again (to play, or after a crash in the last
// moments of an install) never downloads the whole package for nothing.
#pragma once

#include <string>

#include "core/Manifest.h"

enum class InstalledState {
  NotInstalled,             // no launcher, or a move-in an interrupted run left waits for recovery
  Installed,                // the launcher stands and nothing of the installer is left beside it
  InstalledWithLeftovers,   // the launcher stands; an empty staging folder or this package's cache remains
};

// Looks only: the launcher must be a regular file at the manifest's path
// inside the directory, and no staging folder there may hold a move-in
// journal (the game is then half moved in, and the install job finishes it).
InstalledState InspectInstalledGame(const std::wstring& installDirectory, const Manifest& manifest,
                                    std::wstring& launcherPath);

// What a run that died after the game was in place can leave: empty staging
// folders and the package's download cache, both removed here. A staging
// folder that still holds anything is left to the install job's recovery.
void RemoveInstallLeftovers(const std::wstring& installDirectory, const Manifest& manifest);
