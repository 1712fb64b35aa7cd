// The three actions the window hands to the Windows shell: choosing the
// install directory, opening the Discord invitation and starting the game.
#pragma once

#include "app/InstallerWindow.h"

void BrowseForFolder(InstallerWindow& window);
void OpenDiscordInvite(InstallerWindow& window);
void LaunchGame(InstallerWindow& window);
