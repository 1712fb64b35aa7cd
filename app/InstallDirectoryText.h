// The install directory as the player typed it in the window's edit box.
#pragma once

#include <string>

#include "app/InstallerWindow.h"

// The edit box's text, at most a path's length; empty before the box exists.
std::wstring ReadInstallDirectoryText(const InstallerWindow& window);
