// The three actions the window hands to the Windows shell: choosing the
// install directory, opening the Discord invitation and starting the game.
#pragma once

#include "app/InstallerWindow.h"
#include "app/WindowChanges.h"

// The chosen folder goes into the edit box, whose change notice does the rest.
void BrowseForFolder(InstallerWindow& window);
void OpenDiscordInvite(InstallerWindow& window);
// A launcher that cannot be started leaves the status line saying so.
WindowChanges LaunchGame(InstallerWindow& window);
