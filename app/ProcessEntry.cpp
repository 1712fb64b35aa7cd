// Process start-up and shutdown around the installer window.
#include "app/ProcessEntry.h"

#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

#include <curl/curl.h>

#include "app/AppMessages.h"
#include "app/MainWindow.h"
#include "app/SessionInstance.h"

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

// The session's installer claimed, or another one running: true when this
// process is to go on as the installer. A second start ends here, before it
// has touched anything.
bool ClaimSession(SessionInstance& session) {
  for (;;) {
    switch (session.Claim(kSecondStartWaitMs)) {
      case SessionInstance::Claimed: return true;
      case SessionInstance::Forwarded: return false;
      case SessionInstance::StillRunning: break;
    }
    if (MessageBoxW(nullptr, kMsgInstallerStillClosing, kMsgAppTitle,
                    MB_RETRYCANCEL | MB_ICONINFORMATION) != IDRETRY) {
      return false;
    }
  }
}

}  // namespace

int RunInstallerProcess(HINSTANCE instance, int showCommand, const JobBodies& bodies) {
  BecomeDpiAware();
  SessionInstance session;
  if (!ClaimSession(session)) return 0;
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
    session.Release();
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
        code = RunInstallerWindow(instance, showCommand, bodies, session.secondStartMessage());
        Gdiplus::GdiplusShutdown(gdiplusToken);
      }
    }
  }
  if (!windowReady || code != 0) {
    // The window is gone: a new start need not wait for this box.
    session.Release();
    ShowStartupError(kMsgWindowInitFailed);
    code = 1;
  }
  if (comReady) CoUninitialize();
  curl_global_cleanup();
  return code;
}
