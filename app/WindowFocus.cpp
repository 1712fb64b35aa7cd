// Focus of the installer window's controls, as a dialog keeps it: the window
// has no dialog manager of its own, only the message loop's dialog
// navigation, so keeping and restoring the focus is done here.
#include "app/WindowFocus.h"

namespace {

bool IsTabStopOf(const InstallerWindow& window, HWND control) {
  return control != nullptr && GetParent(control) == window.hwnd &&
         (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0;
}

bool CanTakeFocus(HWND control) {
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

// The control itself when it can take the focus, else the next one in the
// Tab order that can; null when none can.
HWND UsableFrom(const InstallerWindow& window, HWND control) {
  if (CanTakeFocus(control)) return control;
  if (control == nullptr) return nullptr;
  HWND next = GetNextDlgTabItem(window.hwnd, control, FALSE);
  return next != control && CanTakeFocus(next) ? next : nullptr;
}

}  // namespace

void NoteFocus(InstallerWindow& window, int id) {
  HWND control = GetDlgItem(window.hwnd, id);
  if (IsTabStopOf(window, control)) window.focusedControl = control;
}

bool OnActivateFocus(InstallerWindow& window, WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE || HIWORD(wParam) != 0) return false;  // or minimised
  PassFocusToControl(window);
  return true;
}

void PassFocusToControl(InstallerWindow& window) {
  HWND kept = window.focusedControl;
  if (!IsTabStopOf(window, kept)) kept = GetDlgItem(window.hwnd, kIdMainButton);
  HWND target = UsableFrom(window, kept);
  if (target != nullptr) SetFocus(target);
}

HWND FocusedControl(const InstallerWindow& window) {
  HWND focused = GetFocus();
  return focused != nullptr && GetParent(focused) == window.hwnd ? focused : nullptr;
}

void KeepFocusUsable(InstallerWindow& window, HWND focusedBefore) {
  if (focusedBefore != nullptr && !IsWindowEnabled(focusedBefore)) {
    HWND next = UsableFrom(window, focusedBefore);
    // With no control left to take it, the window keeps the focus, and Enter
    // still reaches it.
    SetFocus(next != nullptr ? next : window.hwnd);
    window.focusHandedFrom = focusedBefore;
    window.focusHandedTo = next;
    window.focusedControl = next;
    return;
  }
  HWND from = window.focusHandedFrom;
  if (from == nullptr || !IsWindowEnabled(from)) return;
  if (GetFocus() == (window.focusHandedTo != nullptr ? window.focusHandedTo : window.hwnd)) {
    SetFocus(from);
    window.focusedControl = from;
  }
  window.focusHandedFrom = nullptr;
  window.focusHandedTo = nullptr;
}
