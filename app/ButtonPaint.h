// The installer window's owner-drawn buttons: the browse, main, Discord,
// minimize, close and slide buttons.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

// WM_DRAWITEM of one of the window's buttons.
void DrawButton(InstallerWindow& window, const DRAWITEMSTRUCT& item);
