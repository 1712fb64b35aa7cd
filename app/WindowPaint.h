// The window's drawing resources (fonts, edit brush, artwork) and its paint
// and owner-drawn button handlers.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

// Decodes the PNG artwork from the program's resources; a slot whose
// resource is missing or broken stays empty and painting does without it.
void LoadWindowImages(InstallerWindow& window);
void FreeWindowImages(InstallerWindow& window);

// Fonts and the edit brush, made when the window is created at its final scale.
void CreateDrawingResources(InstallerWindow& window);
void FreeDrawingResources(InstallerWindow& window);

void OnPaint(InstallerWindow& window);
void DrawButton(InstallerWindow& window, const DRAWITEMSTRUCT& item);
