// What the taskbar button shows of the window: the progress the window shows,
// and a call for attention when the work has ended while the player is away.
#pragma once

#include "app/InstallerWindow.h"

// The progress bar for the window's state as the window shows it now.
TaskbarProgress TaskbarProgressOf(const InstallerWindow& window);

// Brings the button's progress bar up to the window's state.
void ShowStateOnTaskbar(InstallerWindow& window);

// A download or install has ended with nothing following it: unless the
// window is in front, its button flashes until the player brings it forward.
void AskForAttentionIfAway(InstallerWindow& window);
