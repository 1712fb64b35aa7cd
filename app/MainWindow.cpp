// The installer's main window: creation at the screen's scale, the window
// procedure's dispatch, title-bar dragging, the message loop and shutdown.
#include "app/MainWindow.h"

#include "app/AppMessages.h"
#include "app/ButtonPaint.h"
#include "app/DrawingResources.h"
#include "app/GdiOwners.h"
#include "app/JobControl.h"
#include "app/SessionInstance.h"
#include "app/TaskbarState.h"
#include "app/WindowAccessibility.h"
#include "app/WindowControls.h"
#include "app/WindowFocus.h"
#include "app/WindowGeometry.h"
#include "app/WindowPaint.h"
#include "resources/resource_ids.h"

namespace {

// Only the install directory box gets the window's colours. An edit box that is disabled or
// read-only asks through WM_CTLCOLORSTATIC instead, so both messages land here. Any other control,
// or a record whose edit brush could not be made, gets the default colours.
LRESULT OnCtlColorEdit(InstallerWindow& window, HDC dc, HWND control, UINT message, WPARAM wParam,
                       LPARAM lParam) {
  if (control != GetDlgItem(window.hwnd, kIdInstallDirectory) || !window.editBrush) {
    return DefWindowProcW(window.hwnd, message, wParam, lParam);
  }
  SetTextColor(dc, window.colours.editText);
  SetBkColor(dc, window.colours.editBackground);
  // The system paints the box's background with this brush. The record keeps ownership of it.
  return reinterpret_cast<LRESULT>(window.editBrush.get());
}

// High contrast turned on or off, or the system's colours changed under it:
// the whole window, its controls included, in the colours that now apply.
void RepaintInNewColours(InstallerWindow& window) {
  // Nothing is redrawn when RefreshWindowColours returns false. RDW_ALLCHILDREN makes the child
  // controls repaint as well, not only the client area.
  if (RefreshWindowColours(window)) {
    RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
}

// The two run-time message numbers are checked before the switch. The zero test matters: without
// it, a window with no session claim would treat message 0 (WM_NULL) as a second start.
LRESULT Dispatch(InstallerWindow& window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = window.hwnd;
  // Registered, so not a constant a case could name.
  if (window.taskbarButton.IsButtonCreatedMessage(message)) {
    window.taskbarButton.OnButtonCreated();
    ShowStateOnTaskbar(window);
    return 0;
  }
  if (window.secondStartMessage != 0 && message == window.secondStartMessage) {
    return AnswerSecondStart(window);
  }
  switch (message) {
    // Returning -1 makes CreateWindowExW fail. The prepare job starts only after the controls
    // exist, because it reads the edit box, whose text is empty until then.
    case WM_CREATE:
      CreateDrawingResources(window);
      if (!CreateControls(window)) return -1;
      window.taskbarButton.Listen(hwnd);
      StartPrepareJob(window);
      return 0;
    // With the timers gone, no poll or animation tick reaches a record whose window is going. The
    // quit message then ends RunMessageLoop with code 0.
    case WM_DESTROY:
      DisconnectAccessible(window);
      KillTimer(hwnd, kTimerPollJob);
      KillTimer(hwnd, kTimerCarousel);
      KillTimer(hwnd, kTimerCrossFade);
      PostQuitMessage(0);
      return 0;
    // This is the window's last message. The null hwnd tells the record's destructor there is
    // nothing left to destroy. The cleared user data sends anything later straight to
    // DefWindowProcW.
    case WM_NCDESTROY:
      window.hwnd = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    // This message is never passed on, because DefWindowProcW would destroy the window at once.
    // RequestClose decides whether the window goes now or once the job has stopped.
    case WM_CLOSE:
      ApplyWindowChanges(window, RequestClose(window));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) window.taskbarButton.StopFlashing(hwnd);
      if (OnActivateFocus(window, wParam)) return 0;
      break;
    case WM_SETFOCUS:
      PassFocusToControl(window);
      return 0;
    case DM_GETDEFID:
      // Asked by the message loop's dialog navigation when Enter is pressed:
      // the owner-drawn main button cannot be a default push button itself.
      return MAKELRESULT(kIdMainButton, DC_HASDEFID);
    // A zero wParam means the session end was cancelled, so the job keeps running.
    case WM_ENDSESSION:
      if (wParam) WaitForJobAtEndSession(window);
      return 0;
    // wParam is the control id. The range 202 to 210 covers every owner-drawn button, slide
    // buttons included, and leaves out the edit box (201).
    case WM_DRAWITEM:
      if (wParam >= kIdBrowse && wParam <= kIdLastSlideButton) {
        DrawButton(window, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_NOTIFY:
      return OnNotify(window, *reinterpret_cast<NMHDR*>(lParam));
    case WM_GETOBJECT:
      return AnswerWindowGetObject(window, wParam, lParam);
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETHIGHCONTRAST) RepaintInNewColours(window);
      break;
    case WM_SYSCOLORCHANGE:
      RepaintInNewColours(window);
      break;
    // Screen coordinates are signed 16-bit values, so the casts keep negative positions on
    // monitors left of or above the primary one. For example, a low word of 0xFFF6 becomes -10,
    // not 65526.
    case WM_NCHITTEST: {
      POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd, &point);
      return TitleBarHitTest(window.dpi, point);
    }
    case WM_COMMAND:
      OnCommand(window, LOWORD(wParam), HIWORD(wParam));
      ShowStateOnTaskbar(window);
      return 0;
    case WM_TIMER:
      if (wParam == kTimerPollJob) {
        // This is read before polling, since PollJob may release the job and leave nothing to ask
        // about afterwards.
        const bool workHeld = window.job != nullptr && window.job->kind != Prepare;
        ApplyWindowChanges(window, PollJob(window));
        // Ended with nothing after it: a verified download goes straight on
        // to its install, which is still work.
        if (workHeld && window.job == nullptr) AskForAttentionIfAway(window);
        ShowStateOnTaskbar(window);
      } else if (wParam == kTimerCarousel) {
        OnCarouselTimer(window);
      } else if (wParam == kTimerCrossFade) {
        OnCrossFadeTimer(window);
      }
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return OnCtlColorEdit(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                            message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// WM_NCCREATE carries the record CreateInstallerWindow passed as its creation parameter. From here
// on every message finds the record in the user data. Messages before it take the null branch
// below.
LRESULT CALLBACK InstallerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* window =
        static_cast<InstallerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    window->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* window = reinterpret_cast<InstallerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  try {
    return Dispatch(*window, message, wParam, lParam);
  } catch (...) {
    // Nothing may unwind through the system's message dispatch; the only
    // exception possible here is an allocation failure, and the next timer
    // tick retries whatever was interrupted.
    return message == WM_CREATE ? -1 : 0;
  }
}

// If the monitor cannot be queried, the primary screen's size is used. It is then narrowed to the
// system work area when that can be read.
RECT MonitorWorkAreaUnderCursor() {
  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info)) {
    return info.rcWork;
  }
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT systemArea;
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &systemArea, 0)) area = systemArea;
  return area;
}

// A failed screen DC gives the design DPI of 96, which means no scaling.
int ScreenDpi() {
  const WindowDc screen(nullptr);
  return screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : kDesignDpi;
}

}  // namespace

// The system application icon stands in when the resource icon fails to load.
bool RegisterInstallerWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = InstallerWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kInstallerWindowClass;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The DPI is fitted before the window exists, because the frame's size and position are computed
// from it. WS_EX_CONTROLPARENT lets dialog navigation move into the child controls.
HWND CreateInstallerWindow(InstallerWindow& window, int showCommand) {
  const RECT workArea = MonitorWorkAreaUnderCursor();
  window.dpi = FitDpiToWorkArea(ScreenDpi(), workArea);
  const RECT frame = CentreWindowInWorkArea(window.dpi, workArea);
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kInstallerWindowClass,
                              kMsgAppTitle, WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX,
                              frame.left, frame.top, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, nullptr, window.hInstance,
                              &window);
  if (hwnd == nullptr) {
    // A refused WM_CREATE still ran WM_DESTROY, whose quit message would
    // close the error box that reports this failure before anyone saw it.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return nullptr;
  }
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, GetClassLongPtrW(hwnd, GCLP_HICON));
  // The small icon is loaded with LR_SHARED and may be null. In that case only the big class icon
  // is set.
  if (window.smallIcon != nullptr) {
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window.smallIcon));
  }
  ShowWindow(hwnd, showCommand);
  UpdateWindow(hwnd);
  return hwnd;
}

// IsDialogMessageW handles Tab between the controls and Enter, which it turns into the main button
// through DM_GETDEFID.
int RunMessageLoop(HWND window) {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    if (!IsDialogMessageW(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void LoadWindowArtwork(InstallerWindow& window) {
  window.smallIcon = static_cast<HICON>(
      LoadImageW(window.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  LoadWindowImages(window);
}

// The record lives on this stack frame and outlives the window. When the loop fails, the record's
// destructor destroys the window that is still there. The second WaitForJobAtExit in the
// destructor finds no job and no folders left.
int RunInstallerWindow(HINSTANCE instance, int showCommand, const JobBodies& bodies,
                       UINT secondStartMessage) {
  InstallerWindow window(instance, bodies);
  window.secondStartMessage = secondStartMessage;
  LoadWindowArtwork(window);
  if (!RegisterInstallerWindowClass(instance)) return 1;
  HWND hwnd = CreateInstallerWindow(window, showCommand);
  if (hwnd == nullptr) return 1;
  // WaitForJobAtExit runs after the loop: the job's thread may still be using the record, and the
  // stopped staging folders are removed only once nothing shows.
  const int code = RunMessageLoop(hwnd);
  WaitForJobAtExit(window);
  return code;
}
