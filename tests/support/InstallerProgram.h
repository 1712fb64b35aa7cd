// The installer program (its end-to-end test build, which answers to the
// test server) as a separate process, driven from outside as a player
// drives it: its main button read and pressed, the window closed, or the
// process killed outright.
#pragma once

#include <windows.h>

#include <string>

#include "core/UniqueHandles.h"

inline constexpr wchar_t kCaptionStart[] = L"開始安裝";
inline constexpr wchar_t kCaptionPause[] = L"暫停下載";
inline constexpr wchar_t kCaptionResume[] = L"繼續下載";
inline constexpr wchar_t kCaptionLaunch[] = L"立即啟動遊戲";

class InstallerProgram {
 public:
  ~InstallerProgram() { Kill(); }

  // Starts the program (with arguments only the test build knows) and waits
  // for its window; false when either fails.
  bool Start(const std::wstring& arguments = L"");

  // The main button's caption; empty when it cannot be read.
  std::wstring Caption() const;
  bool WaitCaption(const wchar_t* wanted, DWORD milliseconds) const;
  // A click on the main button, when it is enabled.
  bool Press() const;

  // Closes the window as a player would and waits for the process to end.
  bool Close();
  // The same close, without waiting: the caller watches what follows.
  void PressClose() const;
  // Whether the window is on the screen (false once it is hidden or gone).
  bool Visible() const;
  // Waits for the process to end on its own.
  bool WaitForExit(DWORD milliseconds);
  // A crash, a power cut, a task manager: nothing of the process runs on.
  void Kill();
  bool Running() const;

 private:
  static BOOL CALLBACK FindOwnWindow(HWND window, LPARAM self);

  UniqueHandle process_;
  DWORD processId_ = 0;
  HWND window_ = nullptr;
};
