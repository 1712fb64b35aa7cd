// The window's state as the taskbar button shows it: green with the fraction
// while a job works, moving while the amount is not known, yellow while
// paused, red after a failure, nothing while waiting or done.
#include "app/TaskbarState.h"

#include <algorithm>

namespace {

TaskbarProgress Bar(TBPFLAG state, const ProgressState& shown) {
  TaskbarProgress progress;
  progress.state = state;
  progress.total = shown.total;
  progress.completed = std::min(shown.done, shown.total);
  return progress;
}

}  // namespace

TaskbarProgress TaskbarProgressOf(const InstallerWindow& window) {
  const ProgressState& shown = window.progressSnapshot;
  switch (window.uiState) {
    case Idle:
    case Installed:
      return TaskbarProgress{};
    case Pausing:
    case Paused:
      return Bar(TBPF_PAUSED, shown);
    case DownloadFailed:
    case InstallReady:
      // A failure before anything was done shows a whole red bar: an empty
      // one would not be seen at all.
      if (shown.done == 0 || shown.total == 0) return TaskbarProgress{TBPF_ERROR, 1, 1};
      return Bar(TBPF_ERROR, shown);
    case DownloadRunning:
    case Installing:
      break;
  }
  if (shown.stage == ReadingManifest || shown.stage == CheckingZip || shown.total == 0) {
    return TaskbarProgress{TBPF_INDETERMINATE, 0, 0};
  }
  return Bar(TBPF_NORMAL, shown);
}

void ShowStateOnTaskbar(InstallerWindow& window) {
  if (window.hwnd == nullptr) return;
  window.taskbarButton.ShowProgress(window.hwnd, TaskbarProgressOf(window));
}

void AskForAttentionIfAway(InstallerWindow& window) {
  // A session that is ending has nobody left to call back.
  if (window.hwnd == nullptr || window.sessionEnded) return;
  // A box or dialog the window owns counts as the window.
  HWND foreground = GetForegroundWindow();
  const bool inFront = foreground != nullptr &&
                       GetAncestor(foreground, GA_ROOTOWNER) == window.hwnd &&
                       !IsIconic(window.hwnd);
  if (!inFront) window.taskbarButton.FlashUntilForeground(window.hwnd);
}
