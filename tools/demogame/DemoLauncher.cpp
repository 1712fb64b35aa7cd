// The demo game's launcher: a window that says the game started, and a
// marker file beside the exe so that scripts can tell it ran and from where.
#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      SetTextColor(dc, RGB(230, 200, 120));
      SetBkMode(dc, TRANSPARENT);
      // A face with Chinese glyphs; the system's default font has none.
      HFONT font = CreateFontW(-28, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH, L"Microsoft JhengHei");
      HGDIOBJ previous = SelectObject(dc, font);
      DrawTextW(dc, L"Talvoria 示範遊戲已啟動", -1, &client,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, previous);
      DeleteObject(font);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void WriteMarker() {
  wchar_t exe[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring marker(exe, length);
  marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"launched.txt";
  wchar_t directory[MAX_PATH];
  const DWORD directoryLength = GetCurrentDirectoryW(MAX_PATH, directory);
  // Written beside the marker and renamed into place, so whoever sees the
  // marker sees it whole: a reader polling for it once met an empty file.
  const std::wstring partial = marker + L".new";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // The working directory the launcher was started in, as UTF-16.
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, directory, directoryLength * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
  if (!wrote || !MoveFileExW(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(partial.c_str());
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
  WriteMarker();
  // "--exit" lets tests start it without leaving a window behind.
  if (commandLine != nullptr && std::wstring(commandLine).find(L"--exit") != std::wstring::npos) {
    return 0;
  }
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DemoWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = L"TalvoriaDemoGame";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"TalvoriaDemoGame", L"Talvoria", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 640, 360, nullptr, nullptr, instance,
                              nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
