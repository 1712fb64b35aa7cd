// Driving the installer program from outside.
#include "tests/support/InstallerProgram.h"

namespace {

// Caption and Press look up the main button by this control ID under the window that FindOwnWindow
// found.
constexpr int kMainButton = 203;

// The test build lies in the e2e folder beside the folder of every test
// program: T:\tests\e2e.
std::wstring ProgramFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  folder = folder.substr(0, folder.find_last_of(L'\\'));
  return folder.substr(0, folder.find_last_of(L'\\')) + L"\\e2e";
}

}  // namespace

bool InstallerProgram::Start(const std::wstring& arguments) {
  const std::wstring folder = ProgramFolder();
  const std::wstring exe = folder + L"\\talvoria_installer_e2e.exe";
  // The exe path is quoted so that a folder with spaces stays one argument. The command line is a
  // mutable wstring because CreateProcessW may write into the buffer it is given.
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info)) {
    return false;
  }
  // Only the process handle is kept; Close, WaitForExit, Kill and Running all wait on it.
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  processId_ = info.dwProcessId;
  window_ = nullptr;
  // The loop polls up to 300 times, 100 ms apart (about 30 s), until FindOwnWindow sets window_ to
  // a window of this process.
  for (int i = 0; i < 300 && window_ == nullptr; ++i) {
    EnumWindows(FindOwnWindow, reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) Sleep(100);
  }
  return window_ != nullptr;
}

std::wstring InstallerProgram::Caption() const {
  wchar_t text[128] = {};
  DWORD_PTR length = 0;
  HWND button = GetDlgItem(window_, kMainButton);
  // SMTO_ABORTIFHUNG with a 2 s limit makes a hung installer give an empty caption instead of
  // blocking the test. length is the number of characters copied, at most 127.
  if (button == nullptr ||
      !SendMessageTimeoutW(button, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 2000, &length)) {
    return L"";
  }
  return std::wstring(text, length);
}

bool InstallerProgram::WaitCaption(const wchar_t* wanted, DWORD milliseconds) const {
  const DWORD started = GetTickCount();
  while (Caption() != wanted) {
    // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps around.
    if (GetTickCount() - started > milliseconds) return false;
    Sleep(100);
  }
  return true;
}

bool InstallerProgram::Press() const {
  HWND button = GetDlgItem(window_, kMainButton);
  DWORD_PTR result = 0;
  // A disabled button fails at once, without any message sent; otherwise the click is sent
  // synchronously and waited on for up to 5 s.
  return button != nullptr && IsWindowEnabled(button) &&
         SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

bool InstallerProgram::Close() {
  if (!process_) return true;
  // process_ is released whether or not the process ended within 30 s, so later calls treat it as
  // gone.
  PostMessageW(window_, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process_.get(), 30000) == WAIT_OBJECT_0;
  process_.reset();
  return ended;
}

void InstallerProgram::PressClose() const { PostMessageW(window_, WM_CLOSE, 0, 0); }

bool InstallerProgram::Visible() const { return IsWindowVisible(window_) != FALSE; }

bool InstallerProgram::WaitForExit(DWORD milliseconds) {
  if (!process_) return true;
  // On a timeout the handle is kept, so Running and Kill can still reach the process.
  if (WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return false;
  process_.reset();
  return true;
}

void InstallerProgram::Kill() {
  if (!process_) return;
  // The wait makes sure the process has really ended before the caller goes on.
  TerminateProcess(process_.get(), 9);
  WaitForSingleObject(process_.get(), 30000);
  process_.reset();
}

bool InstallerProgram::Running() const {
  // A zero-millisecond wait that times out means the process is still alive.
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

// This is the EnumWindows callback. Returning FALSE stops the enumeration at the first window of
// this process whose class matches; windows of other classes are passed over.
BOOL CALLBACK InstallerProgram::FindOwnWindow(HWND window, LPARAM self) {
  auto* program = reinterpret_cast<InstallerProgram*>(self);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64];
  if (owner == program->processId_ && GetClassNameW(window, name, 64) &&
      std::wstring(name) == L"MureInstaller") {
    program->window_ = window;
    return FALSE;
  }
  return TRUE;
}
