// The test desktop: Wine, like Windows, takes the desktop's location from the
// user shell folder setting before it falls back to the profile's Desktop
// (which Wine links to the Unix home).
#include "tests/support/TestDesktop.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "core/UniqueHandles.h"
#include "folder/PathUtils.h"

namespace {

constexpr wchar_t kShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kDesktopValue[] = L"Desktop";

UniqueHkey OpenShellFolders() {
  UniqueHkey key;
  // RegCreateKeyExW opens the key, or creates it when the prefix has none, so a missing key does
  // not stop the test.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFoldersKey, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS) {
    return UniqueHkey();
  }
  return key;
}

}  // namespace

TestDesktop::TestDesktop(const std::wstring& folder) {
  UniqueHkey key = OpenShellFolders();
  if (!key) return;
  DWORD size = 0;
  DWORD type = 0;
  // The first call asks only for the size; if there is no value, the save is skipped and hadValue_
  // stays false, so the destructor deletes the value instead of restoring it.
  if (RegQueryValueExW(key.get(), kDesktopValue, nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    oldValue_.resize(size);
    if (RegQueryValueExW(key.get(), kDesktopValue, nullptr, &type, oldValue_.data(), &size) !=
        ERROR_SUCCESS) {
      return;
    }
    // Trimmed to the number of bytes the second call actually wrote.
    oldValue_.resize(size);
    oldType_ = type;
    hadValue_ = true;
  }
  // The byte count includes the terminating null: a 10-character folder is 22 bytes.
  const auto bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
  if (RegSetValueExW(key.get(), kDesktopValue, 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(folder.c_str()), bytes) != ERROR_SUCCESS) {
    return;
  }
  wchar_t reported[MAX_PATH] = {};
  const HRESULT result =
      SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, reported);
  // A desktop that does not exist (or is a file) may be refused by the shell;
  // that is the point of such a test. A real folder must be reported as set.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  const bool isFolder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A missing folder or a file counts as success; a real folder must come back from the shell,
  // compared without regard to case.
  ok_ = !isFolder || (SUCCEEDED(result) && _wcsicmp(reported, folder.c_str()) == 0);
}

TestDesktop::~TestDesktop() {
  UniqueHkey key = OpenShellFolders();
  if (!key) return;
  // Puts the saved bytes back with their saved type, or deletes the value the constructor added.
  if (hadValue_) {
    RegSetValueExW(key.get(), kDesktopValue, 0, oldType_, oldValue_.data(),
                   static_cast<DWORD>(oldValue_.size()));
  } else {
    RegDeleteValueW(key.get(), kDesktopValue);
  }
}

bool ReadShellLink(const std::wstring& shortcutPath, ShellLinkFields& fields) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.put_void()))) {
    return false;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
      FAILED(file->Load(shortcutPath.c_str(), STGM_READ))) {
    return false;
  }
  wchar_t text[MAX_PATH] = {};
  // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
  if (FAILED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) return false;
  fields.target = text;
  // Cleared before each getter, so a field the link leaves empty does not inherit the previous
  // field's text.
  text[0] = L'\0';
  if (FAILED(link->GetWorkingDirectory(text, MAX_PATH))) return false;
  fields.workingDirectory = text;
  text[0] = L'\0';
  if (FAILED(link->GetDescription(text, MAX_PATH))) return false;
  fields.description = text;
  text[0] = L'\0';
  if (FAILED(link->GetIconLocation(text, MAX_PATH, &fields.iconIndex))) return false;
  fields.iconPath = text;
  return true;
}

std::wstring OwnModulePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was truncated, so the result is empty rather than cut
  // short.
  return std::wstring(path, length < MAX_PATH ? length : 0);
}

void DesktopTest::SetUp() {
  ASSERT_FALSE(scratch_.path().empty());
  // A failed ASSERT returns from SetUp early; comReady_ is set only after COM has started, so
  // TearDown calls CoUninitialize only when it is owed.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  comReady_ = true;
  desktop_ = JoinPath(scratch_.path(), L"Desktop");
  ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
  UseDesktop(desktop_);
}

void DesktopTest::TearDown() {
  // The desktop setting is restored while COM is still initialized.
  testDesktop_.reset();
  if (comReady_) CoUninitialize();
}

void DesktopTest::UseDesktop(const std::wstring& folder) {
  testDesktop_.reset();  // restores the setting before it is taken again
  // Without the reset above, the new TestDesktop would save the previous test folder as the value
  // to restore. The old object would then restore the real setting, and the new one would later
  // write the test folder back.
  testDesktop_ = std::make_unique<TestDesktop>(folder);
  ASSERT_TRUE(testDesktop_->ok());
}
