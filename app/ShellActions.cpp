// The shell actions of the browse, Discord and main buttons: the folder
// dialog, the community invitation and the start of the installed launcher.
#include "app/ShellActions.h"

#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "app/AppMessages.h"
#include "app/WindowState.h"

namespace {

// The dialog opens on the folder already typed; an empty or missing path
// simply leaves it at its default place.
int CALLBACK PreselectTypedFolder(HWND dialog, UINT message, LPARAM, LPARAM typedPath) {
  if (message == BFFM_INITIALIZED) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, typedPath);
  }
  return 0;
}

bool ShellOpened(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

}  // namespace

void BrowseForFolder(InstallerWindow& window) {
  HWND edit = GetDlgItem(window.hwnd, kIdInstallDirectory);
  wchar_t typed[kEditReadChars] = {};
  GetWindowTextW(edit, typed, kEditReadChars);

  BROWSEINFOW browse = {};
  browse.hwndOwner = window.hwnd;
  browse.lpszTitle = kTextBrowseTitle;
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = PreselectTypedFolder;
  browse.lParam = reinterpret_cast<LPARAM>(typed);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return;
  wchar_t path[MAX_PATH] = {};
  const bool isFolder = SHGetPathFromIDListW(chosen, path) != FALSE;
  CoTaskMemFree(chosen);
  // The edit box's change notice runs the edit-change rule from here on.
  if (isFolder) SetWindowTextW(edit, path);
}

void OpenDiscordInvite(InstallerWindow& window) {
  if (!window.discordUrl.empty()) {
    if (ShellOpened(ShellExecuteW(window.hwnd, L"open", window.discordUrl.c_str(), nullptr,
                                  nullptr, SW_SHOWNORMAL))) {
      return;
    }
    MessageBoxW(window.hwnd, kMsgDiscordOpenFailed, kMsgAppTitle, MB_OK | MB_ICONERROR);
    return;
  }
  const wchar_t* text = IsInfoLoading(window) ? kMsgDiscordLoading : kMsgDiscordUnavailable;
  MessageBoxW(window.hwnd, text, kMsgAppTitle, MB_OK | MB_ICONINFORMATION);
}

WindowChanges LaunchGame(InstallerWindow& window) {
  const std::wstring& launcher = window.launcherPath;
  const size_t lastSeparator = launcher.find_last_of(L'\\');
  const DWORD attributes =
      launcher.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(launcher.c_str());
  // A folder or a link put where the launcher was is not started: the shell
  // would open the folder or follow the link somewhere else.
  const bool startable = lastSeparator != std::wstring::npos &&
                         attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (startable) {
    const std::wstring directory = launcher.substr(0, lastSeparator);
    if (ShellOpened(ShellExecuteW(window.hwnd, L"open", launcher.c_str(), nullptr,
                                  directory.c_str(), SW_SHOWNORMAL))) {
      return kNothingChanged;
    }
  }
  window.statusText = kMsgLaunchFailed;
  return kTextColumnChanged;
}
