// Drives the installer window from outside, as a player would: waits for it,
// reads a button's caption, presses a button, closes the window. Used by
// tools/demo and by the end-to-end tests. Output is UTF-8.
// Usage: demo_driver wait-window MS | caption ID | wait-caption ID TEXT MS |
//        click ID | close | rect
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Matches by window class only, so with several installer windows open any one of them may be
// returned.
HWND FindInstaller() { return FindWindowW(L"MureInstaller", nullptr); }

// Two WideCharToMultiByte calls, the first to learn the byte count and the second to convert.
// Empty text or a failed conversion prints only the newline.
void PrintUtf8(const std::wstring& text) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                        needed, nullptr, nullptr);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool Caption(int id, std::wstring& text) {
  HWND window = FindInstaller();
  HWND control = window != nullptr ? GetDlgItem(window, id) : nullptr;
  if (control == nullptr) return false;
  wchar_t buffer[512];
  DWORD_PTR length = 0;
  // SMTO_ABORTIFHUNG and the 2 s limit keep a hung installer from blocking the driver. The count
  // of 512 includes the terminator, so at most 511 characters come back, and length is the number
  // copied.
  if (!SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, 2000, &length)) {
    return false;
  }
  text.assign(buffer, length);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Exit codes are 0 for success, 1 for a failure or timeout and 2 for a command or argument count
  // that isn't recognised.
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"wait-window" && argc == 3) {
    const DWORD limit = std::wcstoul(argv[2], nullptr, 10);
    const DWORD started = GetTickCount();
    while (FindInstaller() == nullptr) {
      // Unsigned subtraction keeps the elapsed time right across GetTickCount's wrap.
      if (GetTickCount() - started > limit) return 1;
      Sleep(100);
    }
    return 0;
  }
  if (command == L"caption" && argc == 3) {
    std::wstring text;
    if (!Caption(static_cast<int>(std::wcstol(argv[2], nullptr, 10)), text)) return 1;
    PrintUtf8(text);
    return 0;
  }
  if (command == L"wait-caption" && argc == 5) {
    const int id = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    const DWORD limit = std::wcstoul(argv[4], nullptr, 10);
    const DWORD started = GetTickCount();
    std::wstring text;
    // Caption leaves text untouched when it fails, so on timeout the last caption actually read is
    // printed, or an empty line if none was.
    while (!Caption(id, text) || text != argv[3]) {
      if (GetTickCount() - started > limit) {
        PrintUtf8(text);
        return 1;
      }
      Sleep(100);
    }
    return 0;
  }
  if (command == L"click" && argc == 3) {
    HWND window = FindInstaller();
    HWND control = window != nullptr ? GetDlgItem(window, std::wcstol(argv[2], nullptr, 10))
                                     : nullptr;
    // A disabled button counts as a failure rather than being sent a click.
    if (control == nullptr || !IsWindowEnabled(control)) return 1;
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) ? 0 : 1;
  }
  if (command == L"close") {
    HWND window = FindInstaller();
    if (window == nullptr) return 1;
    // PostMessageW returns at once, so exit code 0 means only that WM_CLOSE was queued, not that
    // the window has closed.
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"rect") {
    HWND window = FindInstaller();
    RECT rect;
    if (window == nullptr || !GetWindowRect(window, &rect)) return 1;
    // Printed as WIDTHxHEIGHT+LEFT+TOP in screen coordinates, e.g. 800x600+100+50.
    std::printf("%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left,
                rect.top);
    return 0;
  }
  return 2;
}
