// The desktop shortcut: the shell link is saved under a unique temporary
// name, then renamed to the first display name nobody holds.
#include "install/DesktopShortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <climits>
#include <cstdio>

#include "core/HeldFileRetry.h"
#include "core/UniqueHandles.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"

void (*gDesktopShortcutTestHook)(ShortcutTestPoint point,
                                 const std::wstring& temporaryPath) = nullptr;

namespace {

void TestPoint(ShortcutTestPoint point, const std::wstring& temporaryPath) {
  if (gDesktopShortcutTestHook) gDesktopShortcutTestHook(point, temporaryPath);
}

bool ShortcutFileName(unsigned number, std::wstring& name) {
  wchar_t buffer[48];
  const int length = number == 1
                         ? std::swprintf(buffer, 48, L"%ls.lnk", kShortcutTitle)
                         : std::swprintf(buffer, 48, L"%ls (%u).lnk", kShortcutTitle, number);
  if (length <= 0) return false;
  name.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// A rename without replacing settles every race with another program that
// creates files on the desktop: a name taken in between is skipped.
bool MoveToFreeName(const std::wstring& desktop, const std::wstring& temporaryPath) {
  std::wstring name;
  for (unsigned number = 1; number <= kMaxShortcutNumber; ++number) {
    if (!ShortcutFileName(number, name)) return false;
    const std::wstring finalPath = JoinPath(desktop, name);
    // A scanner opening the new link for a moment is waited out while the
    // name is free; a name that is taken is skipped at once.
    if (MoveFileRetrying(temporaryPath.c_str(), finalPath.c_str(), MOVEFILE_WRITE_THROUGH,
                         nullptr)) {
      SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, finalPath.c_str(), nullptr);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && IsPathAbsent(finalPath)) {
      return false;
    }
  }
  return false;
}

// The shell saves and closes the link without flushing it; the rename that
// follows is durable, so without this a power cut could leave a shortcut
// under its final name with nothing in it. A flush needs write access only:
// a scanner reading the new link may go on reading, and one that shares
// nothing is waited out.
bool FlushFile(const std::wstring& path) {
  HeldFileWait wait;
  UniqueHandle file;
  const bool opened = RetryWhileHeld(wait, [&] {
    file.reset(CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return static_cast<bool>(file);
  });
  return opened && FlushFileBuffers(file.get());
}

// The Windows error behind a failed save, where the shell's result has one.
DWORD SaveError(HRESULT result) {
  if (result == STG_E_SHAREVIOLATION) return ERROR_SHARING_VIOLATION;
  if (result == STG_E_ACCESSDENIED) return ERROR_ACCESS_DENIED;
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return HRESULT_CODE(result);
  return ERROR_GEN_FAILURE;
}

// The shell opens the file to save into without sharing, so a scanner still
// looking at the reserved, empty file would make it fail.
HRESULT SaveRetrying(IPersistFile* file, const std::wstring& path) {
  HeldFileWait wait;
  HRESULT result;
  while (FAILED(result = file->Save(path.c_str(), TRUE)) &&
         wait.PauseBeforeRetry(SaveError(result))) {
  }
  return result;
}

bool DeleteRetrying(const std::wstring& path) {
  HeldFileWait wait;
  return RetryWhileHeld(wait, [&] { return DeleteRegularFile(path); });
}

}  // namespace

bool WriteShellLink(const std::wstring& shortcutPath, const std::wstring& targetPath,
                    const std::wstring& workingDirectory) {
  ComPtr<IShellLinkW> link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IShellLinkW, link.put_void());
  if (FAILED(result)) return false;
  result = link->SetPath(targetPath.c_str());
  if (SUCCEEDED(result)) result = link->SetWorkingDirectory(workingDirectory.c_str());
  if (SUCCEEDED(result)) result = link->SetDescription(kShortcutDescription);
  if (SUCCEEDED(result)) {
    const UINT iconCount = ExtractIconExW(targetPath.c_str(), -1, nullptr, nullptr, 0);
    if (iconCount == 0 || iconCount == UINT_MAX) {
      // A launcher without icons still gets a recognisable shortcut: the
      // installer's own icon. Without a module path the shell's default stays.
      wchar_t module[MAX_PATH];
      const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
      if (length >= 1 && length <= MAX_PATH - 1) result = link->SetIconLocation(module, 0);
    } else {
      result = link->SetIconLocation(targetPath.c_str(), 0);
    }
  }
  if (SUCCEEDED(result)) {
    ComPtr<IPersistFile> file;
    result = link->QueryInterface(IID_IPersistFile, file.put_void());
    if (SUCCEEDED(result)) result = SaveRetrying(file.get(), shortcutPath);
  }
  return SUCCEEDED(result);
}

bool DesktopFolder(std::wstring& folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT,
                              path)) ||
      path[0] == L'\0') {
    return false;
  }
  folder = path;
  return true;
}

bool DeleteDesktopFile(const std::wstring& name) {
  std::wstring desktop;
  return DesktopFolder(desktop) && DeleteRetrying(JoinPath(desktop, name));
}

bool DesktopHasShortcutTo(const std::wstring& launcherPath) {
  std::wstring desktop;
  if (!DesktopFolder(desktop)) return false;
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileExW(JoinPath(desktop, L"*.lnk").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find) return false;
  do {
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    wchar_t target[MAX_PATH] = {};
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IShellLinkW, link.put_void())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())) &&
        SUCCEEDED(file->Load(JoinPath(desktop, entry.cFileName).c_str(), STGM_READ)) &&
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK &&
        CompareStringOrdinal(target, -1, launcherPath.c_str(),
                             static_cast<int>(launcherPath.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
  } while (FindNextFileW(find.get(), &entry));
  return false;
}

bool CreateDesktopShortcut(const std::wstring& launcherPath,
                           const std::wstring& workingDirectory) {
  std::wstring uniqueName;
  if (!MakeUniqueName(kShortcutTemporaryPrefix, uniqueName)) return false;
  return CreateDesktopShortcutNamed(launcherPath, workingDirectory, uniqueName + L".lnk");
}

bool CreateDesktopShortcutNamed(const std::wstring& launcherPath,
                                const std::wstring& workingDirectory,
                                const std::wstring& temporaryName) {
  std::wstring desktop;
  if (!DesktopFolder(desktop)) return false;
  const std::wstring temporaryPath = JoinPath(desktop, temporaryName);
  if (temporaryPath.size() >= MAX_PATH) return false;

  // The reservation proves the desktop takes new files before anything is
  // written, and keeps the temporary name ours.
  {
    UniqueHandle reservation(CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!reservation) return false;
  }

  bool created = false;
  try {
    TestPoint(ShortcutTestPoint::Reserved, temporaryPath);
    created = WriteShellLink(temporaryPath, launcherPath, workingDirectory);
    if (created) TestPoint(ShortcutTestPoint::Saved, temporaryPath);
    created = created && FlushFile(temporaryPath);
    if (created) TestPoint(ShortcutTestPoint::Flushed, temporaryPath);
    created = created && MoveToFreeName(desktop, temporaryPath);
    if (!created) TestPoint(ShortcutTestPoint::Failed, temporaryPath);
  } catch (...) {
    created = false;
  }
  // A scanner looking at the temporary link is waited out here too: a file
  // left behind would be a stray ".mure-link-" item on the player's desktop.
  if (!created) DeleteRetrying(temporaryPath);
  return created;
}
