// Reading the edit box, for every part of the window that acts on the folder.
#include "app/InstallDirectoryText.h"

std::wstring ReadInstallDirectoryText(const InstallerWindow& window) {
  wchar_t text[kEditReadChars] = {};
  GetWindowTextW(GetDlgItem(window.hwnd, kIdInstallDirectory), text, kEditReadChars);
  return text;
}
