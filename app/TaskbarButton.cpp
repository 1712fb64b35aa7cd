// The taskbar button's progress bar through the shell's taskbar list, and its
// flashing.
#include "app/TaskbarButton.h"

bool operator==(const TaskbarProgress& a, const TaskbarProgress& b) {
  return a.state == b.state && a.completed == b.completed && a.total == b.total;
}

bool operator!=(const TaskbarProgress& a, const TaskbarProgress& b) { return !(a == b); }

TaskbarButton::TaskbarButton()
    : buttonCreatedMessage_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

void TaskbarButton::Listen(HWND window) const {
  if (buttonCreatedMessage_ == 0) return;
  // Looked up at run time: a system before Windows 7 has neither the filter
  // nor a taskbar progress bar.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  using ChangeFilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  auto allow = reinterpret_cast<ChangeFilterFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")));
  constexpr DWORD kMessageFilterAllow = 1;  // MSGFLT_ALLOW
  if (allow != nullptr) allow(window, buttonCreatedMessage_, kMessageFilterAllow, nullptr);
}

bool TaskbarButton::IsButtonCreatedMessage(UINT message) const {
  // A failed registration leaves 0, which is WM_NULL.
  return buttonCreatedMessage_ != 0 && message == buttonCreatedMessage_;
}

void TaskbarButton::OnButtonCreated() {
  shown_.reset();
  const HRESULT created = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_ITaskbarList3, list_.put_void());
  if (FAILED(created) || FAILED(list_->HrInit())) list_.reset();
}

void TaskbarButton::ShowProgress(HWND window, const TaskbarProgress& progress) {
  if (!list_ || shown_ == progress) return;
  HRESULT result = S_OK;
  if (!shown_ || shown_->state != progress.state) {
    result = list_->SetProgressState(window, progress.state);
  }
  // The value goes after the state: set on a bar without progress or an
  // indeterminate one, it would turn the bar back to normal.
  if (SUCCEEDED(result) && progress.total != 0) {
    result = list_->SetProgressValue(window, progress.completed, progress.total);
  }
  // A refused call is tried again with the next progress.
  if (SUCCEEDED(result)) shown_ = progress;
}

void TaskbarButton::FlashUntilForeground(HWND window) {
  FLASHWINFO info = {sizeof info, window, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
  FlashWindowEx(&info);
  flashing_ = true;
}

void TaskbarButton::StopFlashing(HWND window) {
  if (!flashing_) return;
  // The system stops by itself once the window is in front; saying so also
  // clears the attention hint where the system leaves it to the desktop.
  FLASHWINFO info = {sizeof info, window, FLASHW_STOP, 0, 0};
  FlashWindowEx(&info);
  flashing_ = false;
}
