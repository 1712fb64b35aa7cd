// The installer program itself, started as its own process: it opens its
// window and, closed with no job running, ends with exit code 0 and no box.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindInstallerWindow(HWND hwnd, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  if (owner == search->processId && wcscmp(className, L"MureInstaller") == 0 &&
      IsWindowVisible(hwnd)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

TEST(InstallerProcess, ClosingWithoutAJobExitsWithCodeZero) {
  wchar_t commandLine[] = L"T:\\TalvoriaInstaller.exe";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, L"T:\\",
                             &startup, &process))
      << GetLastError();
  CloseHandle(process.hThread);

  Search search = {process.dwProcessId, nullptr};
  for (int i = 0; i < 300 && search.found == nullptr; ++i) {
    EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(50);
  }
  ASSERT_NE(search.found, nullptr) << "the installer window never appeared";
  // Closing while the prepare job may still run is also a normal close: the
  // window then waits for the job before it goes.
  PostMessageW(search.found, WM_CLOSE, 0, 0);

  // A message box would keep the process alive.
  const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the installer did not end after its window closed";
  DWORD code = 12345;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(process.hProcess);
}

}  // namespace
