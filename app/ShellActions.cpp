// The shell actions of the browse, Discord and main buttons. They arrive with
// the folder dialog and the launcher start; until then the buttons do nothing.
#include "app/ShellActions.h"

void BrowseForFolder(InstallerWindow&) {}
void OpenDiscordInvite(InstallerWindow&) {}
void LaunchGame(InstallerWindow&) {}
