// The window's drawing resources (fonts, edit brush, artwork) and its paint
// and owner-drawn button handlers.
#pragma once

#include <windows.h>

#include "app/InstallerWindow.h"

// Decodes the PNG artwork from the module's resources; a slot whose
// resource is missing or broken stays empty and painting does without it.
void LoadWindowImages(InstallerWindow& window);
void FreeWindowImages(InstallerWindow& window);

// Fonts and the edit brush, made when the window is created at its final scale.
void CreateDrawingResources(InstallerWindow& window);
void FreeDrawingResources(InstallerWindow& window);

void OnPaint(InstallerWindow& window);
void DrawButton(InstallerWindow& window, const DRAWITEMSTRUCT& item);

// How far the new slide of a cross-fade has risen, 0 to 1, at tick `now`.
float CrossFadeOpacity(const InstallerWindow& window, DWORD now);

// Right edge of the progress fill in design units; the fill is absent when
// it is not beyond its left edge.
int ProgressFillRight(const InstallerWindow& window);
