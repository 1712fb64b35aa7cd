// What a screen reader finds in the installer window. The panel's lines are
// painted, so the window's client area answers with an accessible object of
// its own: the controls and, between them in reading order, the lines (the
// stage, the progress bar with its percentage, the amounts, the speed, the
// time left, the status line, the version), each raising a change event when
// it reads differently. Controls whose caption does not say what they do are
// named here too.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "app/InstallerWindow.h"

enum PanelLine : int {
  kLineClientSize,
  kLineStage,
  kLineProgress,
  kLineAmount,
  kLineRate,
  kLineTimeLeft,
  kLineStatus,
  kLineVersion,
  kPanelLineCount,
};

// One line as a screen reader reads it: its name and, for the progress bar,
// its value.
struct PanelLineText {
  std::wstring name;
  std::wstring value;
};
using PanelLines = std::array<PanelLineText, kPanelLineCount>;

// The lines as the window shows them now: what the accessible object reads.
PanelLines ReadPanelLines(const InstallerWindow& window);

// The accessible child id of a line within the window's client object.
LONG PanelLineChildId(PanelLine line);

// WM_GETOBJECT of the main window.
LRESULT AnswerWindowGetObject(InstallerWindow& window, WPARAM wParam, LPARAM lParam);

// WM_GETOBJECT of a control: for its client, the system's own object with
// the given name and description (null keeps the system's); 0 otherwise, and
// the control's default answer applies.
LRESULT AnswerNamedControlGetObject(HWND control, WPARAM wParam, LPARAM lParam,
                                    const wchar_t* name, const wchar_t* description);

// After anything the panel shows may have changed: a name change event for
// each line that reads differently (a value change for the progress bar).
void AnnouncePanelChanges(InstallerWindow& window);

// The window is going: an object a screen reader still holds answers that it
// is gone from then on.
void DisconnectAccessible(InstallerWindow& window);
