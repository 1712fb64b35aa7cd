// The installer's button on the taskbar: the progress bar the shell draws on
// it, and the flashing that calls a player back who is busy elsewhere.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <optional>

#include "core/UniqueHandles.h"

// What the button's progress bar shows: one of the shell's states and, for a
// state drawn as a bar, how much of the bar is filled.
struct TaskbarProgress {
  TBPFLAG state = TBPF_NOPROGRESS;
  ULONGLONG completed = 0;
  ULONGLONG total = 0;  // 0: the state has no bar value
};

bool operator==(const TaskbarProgress& a, const TaskbarProgress& b);
bool operator!=(const TaskbarProgress& a, const TaskbarProgress& b);

class TaskbarButton {
 public:
  TaskbarButton();

  // Lets the shell's "TaskbarButtonCreated" reach a window whose process was
  // started elevated, which the shell, running unelevated, could not tell.
  void Listen(HWND window) const;

  bool IsButtonCreatedMessage(UINT message) const;

  // The shell made the button, or made it anew after Explorer restarted: the
  // taskbar list is taken afresh, to be given the window's progress next.
  // Where the interface cannot be had the button shows no progress, and the
  // window works on as before.
  void OnButtonCreated();

  // Shows the progress once the button exists; only a change reaches the shell.
  void ShowProgress(HWND window, const TaskbarProgress& progress);

  // Flashes the button until the window comes to the foreground.
  void FlashUntilForeground(HWND window);
  // The window came forward: whatever is left of the flashing stops.
  void StopFlashing(HWND window);

  // Read back by the tests: the taskbar list of Wine accepts every call but
  // draws nothing and reports nothing.
  bool HasTaskbarList() const { return static_cast<bool>(list_); }
  // The progress the shell last accepted since the button was made.
  const std::optional<TaskbarProgress>& shown() const { return shown_; }
  bool flashing() const { return flashing_; }

 private:
  UINT buttonCreatedMessage_;
  ComPtr<ITaskbarList3> list_;
  std::optional<TaskbarProgress> shown_;
  bool flashing_ = false;
};
