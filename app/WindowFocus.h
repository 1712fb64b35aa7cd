// The keyboard's way through the window: where the focus starts, where it
// comes back to when the window is activated again, and where it goes when
// the control that has it is disabled. Enter and Esc are the window's
// commands (OnCommand); Tab is the system's dialog navigation over the
// controls that are tab stops: edit box, browse, main button, Discord.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

// A tab stop took the focus (its EN_SETFOCUS or BN_SETFOCUS): it gets the
// focus back whenever the window is activated again. A click on a title-bar
// or slide button focuses that button too, but the keyboard has no way back
// to it, so it is not kept.
void NoteFocus(InstallerWindow& window, int id);

// WM_ACTIVATE: an activated window gives the focus to the kept control (the
// main button the first time). True when the activation was handled here.
bool OnActivateFocus(InstallerWindow& window, WPARAM wParam);

// WM_SETFOCUS of the window itself (after it was restored, say): the focus
// goes on to the kept control.
void PassFocusToControl(InstallerWindow& window);

// What has the focus before controls are enabled or disabled, for
// KeepFocusUsable afterwards.
HWND FocusedControl(const InstallerWindow& window);

// After controls were enabled or disabled: a focused control that was
// disabled hands the focus to the next enabled one in the Tab order; the one
// that handed it on takes it back once it is enabled again, unless the
// player has moved the focus meanwhile. So a pause pressed with Space does
// not leave Space on the Discord button once the pause has ended.
void KeepFocusUsable(InstallerWindow& window, HWND focusedBefore);
