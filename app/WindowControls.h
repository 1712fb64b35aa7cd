// The window's child controls and what they do: creation, enabling, the edit
// box and button subclasses, the tooltip, the carousel selection and the
// repaint regions the rest of the window asks for.
#pragma once

#include <windows.h>

#include <string>

#include "app/InstallerWindow.h"
#include "app/WindowChanges.h"

// Creates the controls, tooltip and timers (fonts and brush come first).
// False when anything the window cannot work without could not be made.
bool CreateControls(InstallerWindow& window);

// Captions and enabled states after any change of state, start-pending or closing.
void UpdateControls(InstallerWindow& window);

// Repaints what an action on the record reports it changed.
void ApplyWindowChanges(InstallerWindow& window, WindowChanges changes);

void OnCommand(InstallerWindow& window, int id, int code);
LRESULT OnNotify(InstallerWindow& window, NMHDR& header);

// Shows slide i (cross-fading when the system animates client areas).
void SelectSlide(InstallerWindow& window, int slide);
void OnCarouselTimer(InstallerWindow& window);
void OnCrossFadeTimer(InstallerWindow& window);

void RepaintTextColumn(const InstallerWindow& window);
void RepaintFooter(const InstallerWindow& window);
void RepaintDiscordButton(const InstallerWindow& window);
