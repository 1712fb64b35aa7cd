// Process start-up and shutdown around the installer window.
#include "app/ProcessEntry.h"

#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

#include <curl/curl.h>

#include "app/AppMessages.h"
#include "app/MainWindow.h"

namespace {

// Looked up at run time: a system without it still runs the installer,
// only scaled by the system instead of by the window itself.
void BecomeDpiAware() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  using SetProcessDpiAwareFn = BOOL(WINAPI*)();
  auto setAware = reinterpret_cast<SetProcessDpiAwareFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
  if (setAware != nullptr) setAware();
}

void ShowStartupError(const wchar_t* text) {
  MessageBoxW(nullptr, text, kMsgAppTitle, MB_OK | MB_ICONERROR);
}

}  // namespace

int RunInstallerProcess(HINSTANCE instance, int showCommand, const JobBodies& bodies) {
  BecomeDpiAware();
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
    ShowStartupError(kMsgCurlInitFailed);
    return 1;
  }
  const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  bool windowReady = false;
  int code = 1;
  if (comReady) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    if (InitCommonControlsEx(&controls)) {
      ULONG_PTR gdiplusToken = 0;
      Gdiplus::GdiplusStartupInput input;
      if (Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) == Gdiplus::Ok) {
        windowReady = true;
        code = RunInstallerWindow(instance, showCommand, bodies);
        Gdiplus::GdiplusShutdown(gdiplusToken);
      }
    }
  }
  if (!windowReady || code != 0) {
    ShowStartupError(kMsgWindowInitFailed);
    code = 1;
  }
  if (comReady) CoUninitialize();
  curl_global_cleanup();
  return code;
}
