// Child controls of the installer window and their behaviour: the main
// button's dispatch, the edit-change rule, the tooltip's texts, the edit box's
// own painting, hover tracking of the title-bar buttons and the carousel.
#include "app/WindowControls.h"

#include <commctrl.h>

#include <algorithm>

#include "app/AppMessages.h"
#include "app/DrawingResources.h"
#include "app/GdiOwners.h"
#include "app/InstallDirectoryText.h"
#include "app/JobControl.h"
#include "app/ShellActions.h"
#include "app/WindowAccessibility.h"
#include "app/WindowFocus.h"
#include "app/WindowState.h"
#include "install/InstallDirectoryRules.h"

namespace {

// SetWindowSubclass tells a subclass by its procedure and id together, so the minimize and close
// buttons can share the hover id.
constexpr UINT_PTR kEditSubclassId = 1;
constexpr UINT_PTR kHoverSubclassId = 2;
constexpr UINT_PTR kDescribedSubclassId = 3;
// In design units, scaled when the tooltip is created; a longer text wraps at this width.
constexpr int kTooltipMaxWidth = 575;

// GetDlgItem returns null for an id with no child yet, which is why several callers check for
// null.
HWND Control(const InstallerWindow& window, int id) { return GetDlgItem(window.hwnd, id); }

// Before the window exists there is nothing to invalidate. FALSE leaves the background unerased,
// since the paint code fills it.
void InvalidateDesignRect(const InstallerWindow& window, const RECT& designRect) {
  if (window.hwnd == nullptr) return;
  const RECT rect = ScaleRect(window, designRect);
  InvalidateRect(window.hwnd, &rect, FALSE);
}

// Each child is visible at once, placed at its design rectangle scaled to the window, with its id
// passed as the menu handle.
HWND CreateChild(InstallerWindow& window, const wchar_t* className, const wchar_t* caption,
                 DWORD style, const RECT& designRect, int id) {
  const RECT r = ScaleRect(window, designRect);
  return CreateWindowExW(0, className, caption, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, window.hwnd,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), window.hInstance,
                         nullptr);
}

// Without the focus the box shows the path in the window's colours with its
// middle elided, so a long path still shows its drive and its last folder.
LRESULT CALLBACK EditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR, DWORD_PTR refData) {
  // The window record must outlive the edit box, because every message reads it through this
  // pointer.
  auto& window = *reinterpret_cast<InstallerWindow*>(refData);
  switch (message) {
    case WM_PAINT: {
      // With the focus, or without the brush, the edit paints itself, so the full path shows while
      // the player edits.
      if (GetFocus() == edit || !window.editBrush) break;
      const PaintDc paint(edit);
      HDC dc = paint.get();
      RECT client;
      GetClientRect(edit, &client);
      FillRect(dc, &client, window.editBrush.get());
      // GetWindowTextW truncates to the buffer and still terminates the text.
      wchar_t text[kEditReadChars] = {};
      GetWindowTextW(edit, text, kEditReadChars);
      // The edit's own font is selected, so the path looks the same whether the box or this code
      // paints it.
      const SelectionGuard font(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
      SetTextColor(dc, window.colours.editText);
      SetBkMode(dc, TRANSPARENT);
      // DT_PATH_ELLIPSIS replaces the middle of the path with an ellipsis, and DT_NOPREFIX keeps
      // an ampersand as it is.
      DrawTextW(dc, text, -1, &client,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
      // Returning here keeps the edit's own painting from drawing over this one.
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    // Default handling runs first, so the repaint sees the new focus or text; the paint then
    // switches between the edit's drawing and this one.
    case WM_SETTEXT: {
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      InvalidateRect(edit, nullptr, TRUE);
      return result;
    }
    case WM_GETOBJECT:
      // The box's label is painted, so the system finds no name for it.
      if (const LRESULT named = AnswerNamedControlGetObject(edit, wParam, lParam,
                                                            kTextInstallDirectoryLabel, nullptr)) {
        return named;
      }
      break;
    // WM_NCDESTROY is the last message a window receives, so the subclass is removed just as the
    // box goes.
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, EditSubclassProc, kEditSubclassId);
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

// The browse button's caption says browse, not for what: its description
// says it picks the install folder.
LRESULT CALLBACK DescribedSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR description) {
  // refData holds the description string itself, so that string must stay valid while the button
  // exists.
  switch (message) {
    case WM_GETOBJECT:
      if (const LRESULT described = AnswerNamedControlGetObject(
              button, wParam, lParam, nullptr, reinterpret_cast<const wchar_t*>(description))) {
        return described;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(button, DescribedSubclassProc, kDescribedSubclassId);
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

// Only the button recorded as hovered clears the hover, so a late leave from an old button cannot
// clear a newer one.
void EndHover(InstallerWindow& window, HWND button, bool repaint) {
  if (window.hoveredButton != button) return;
  window.hoveredButton = nullptr;
  if (repaint) InvalidateRect(button, nullptr, FALSE);
}

LRESULT CALLBACK HoverSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR refData) {
  auto& window = *reinterpret_cast<InstallerWindow*>(refData);
  switch (message) {
    // Hover is recorded only when TrackMouseEvent succeeds, so each recorded hover is later ended
    // by a WM_MOUSELEAVE; the button hovered before loses its hover look.
    case WM_MOUSEMOVE:
      if (IsWindowEnabled(button) && window.hoveredButton != button) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, button, 0};
        if (TrackMouseEvent(&track)) {
          if (window.hoveredButton != nullptr) InvalidateRect(window.hoveredButton, nullptr, FALSE);
          InvalidateRect(button, nullptr, FALSE);
          window.hoveredButton = button;
        }
      }
      break;
    case WM_MOUSELEAVE:
      EndHover(window, button, true);
      break;
    // A button that is disabled while hovered drops its hover look at once.
    case WM_ENABLE:
      if (!wParam) EndHover(window, button, true);
      break;
    case WM_NCDESTROY:
      // No repaint, since the button is being destroyed.
      EndHover(window, button, false);
      RemoveWindowSubclass(button, HoverSubclassProc, kHoverSubclassId);
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

// TTF_SUBCLASS lets the tooltip watch the tool's mouse messages by itself. LPSTR_TEXTCALLBACKW
// makes it ask for the text through TTN_GETDISPINFOW, which OnNotify answers.
bool AddTooltipTool(InstallerWindow& window, UINT flags, UINT_PTR id, const RECT& rect) {
  TOOLINFOW tool = {};
  // The version 2 layout: comctl32 before version 6 refuses the longer one,
  // and the program does not ask for version 6.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = flags | TTF_SUBCLASS;
  tool.hwnd = window.hwnd;
  tool.uId = id;
  tool.rect = rect;
  tool.hinst = window.hInstance;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  return SendMessageW(window.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

// TTS_ALWAYSTIP shows tips while the window is inactive, and TTS_NOPREFIX keeps ampersands. There
// are two tools: the edit box by its handle, which ignores the rectangle, and the status line by
// id over its scaled rectangle. Creation fails if either tool cannot be added.
bool CreateTooltip(InstallerWindow& window, HWND edit) {
  window.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window.hwnd,
                                   nullptr, window.hInstance, nullptr);
  if (window.tooltip == nullptr) return false;
  SendMessageW(window.tooltip, TTM_SETMAXTIPWIDTH, 0, Scale(window, kTooltipMaxWidth));
  return AddTooltipTool(window, TTF_IDISHWND, reinterpret_cast<UINT_PTR>(edit), RECT{}) &&
         AddTooltipTool(window, 0, kStatusLineToolId, ScaleRect(window, kStatusLineRect));
}

// Ignored while busy, and before the main button exists, since the edit box is created ahead of
// the buttons.
void OnEditChange(InstallerWindow& window) {
  if (IsBusy(window) || Control(window, kIdMainButton) == nullptr) return;
  ApplyEditChange(window, ReadInstallDirectoryText(window));
  UpdateControls(window);
}

}  // namespace

// The steps run in order: the edit box, the buttons, the edit box's font and limits, the
// subclasses, the tooltip, a first announcement and the timers. The function returns false at the
// first step that fails.
bool CreateControls(InstallerWindow& window) {
  const std::wstring initialDirectory = ChooseDefaultInstallDirectory();
  HWND edit = CreateChild(window, L"EDIT", initialDirectory.c_str(), ES_AUTOHSCROLL | WS_TABSTOP,
                          kEditRect, kIdInstallDirectory);
  if (edit == nullptr) return false;
  struct ButtonSpec {
    int id;
    const wchar_t* caption;
    RECT rect;
    DWORD keyboard;  // a tab stop, which tells when it takes the focus
  };
  // Tab walks the edit box, browse, the main button and Discord. The
  // title-bar buttons have the system's keys (Alt+F4, Alt+Space), and the
  // slides change by themselves.
  const ButtonSpec buttons[] = {
      {kIdBrowse, kCaptionBrowse, kBrowseRect, WS_TABSTOP | BS_NOTIFY},
      {kIdMainButton, kCaptionStartInstall, kMainButtonRect, WS_TABSTOP | BS_NOTIFY},
      {kIdDiscord, kCaptionDiscord, kDiscordRect, WS_TABSTOP | BS_NOTIFY},
      {kIdMinimize, kCaptionMinimize, kMinimizeRect, 0},
      {kIdClose, kCaptionClose, kCloseRect, 0},
      {kIdFirstSlideButton + 0, kSlideTitles[0], SlideButtonRect(0), 0},
      {kIdFirstSlideButton + 1, kSlideTitles[1], SlideButtonRect(1), 0},
      {kIdFirstSlideButton + 2, kSlideTitles[2], SlideButtonRect(2), 0},
      {kIdFirstSlideButton + 3, kSlideTitles[3], SlideButtonRect(3), 0},
  };
  // Every button is owner-drawn, so its look comes from the window's drawing code rather than the
  // system's.
  for (const ButtonSpec& spec : buttons) {
    if (CreateChild(window, L"BUTTON", spec.caption, BS_OWNERDRAW | spec.keyboard, spec.rect,
                    spec.id) == nullptr) {
      return false;
    }
  }

  HFONT editFont = FontOrDefault(window, kFontLabel);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), FALSE);
  // Zero margins keep the text at the client's left edge, where the elided painting also starts,
  // so it does not shift when the focus arrives.
  SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  SendMessageW(edit, EM_SETLIMITTEXT, kEditTextLimit, 0);
  // A default path containing a non-ASCII character starts with a warning in the status line.
  if (HasNonAsciiCharacter(initialDirectory)) window.statusText = kMsgNonAsciiPath;

  const auto refData = reinterpret_cast<DWORD_PTR>(&window);
  if (!SetWindowSubclass(edit, EditSubclassProc, kEditSubclassId, refData) ||
      !SetWindowSubclass(Control(window, kIdMinimize), HoverSubclassProc, kHoverSubclassId,
                         refData) ||
      !SetWindowSubclass(Control(window, kIdClose), HoverSubclassProc, kHoverSubclassId,
                         refData) ||
      !SetWindowSubclass(Control(window, kIdBrowse), DescribedSubclassProc, kDescribedSubclassId,
                         reinterpret_cast<DWORD_PTR>(kTextBrowseTitle))) {
    return false;
  }
  if (!CreateTooltip(window, edit)) return false;
  AnnouncePanelChanges(window);  // what the lines read from the start
  // Without the poll timer no job would ever be applied or released.
  return SetTimer(window.hwnd, kTimerPollJob, kPollJobPeriodMs, nullptr) != 0 &&
         SetTimer(window.hwnd, kTimerCarousel, kCarouselPeriodMs, nullptr) != 0;
}

// DecideControls chooses the states, and this applies them. The focused control is read before any
// enable changes, so KeepFocusUsable still knows which control had the focus if that control is
// disabled.
void UpdateControls(InstallerWindow& window) {
  const ControlStates states = DecideControls(window);
  HWND main = Control(window, kIdMainButton);
  if (main == nullptr) return;
  const HWND focused = FocusedControl(window);
  wchar_t caption[40] = {};
  GetWindowTextW(main, caption, 40);
  // The caption is set only when it differs, so an unchanged caption is not rewritten on every
  // update.
  if (wcscmp(caption, states.mainCaption) != 0) SetWindowTextW(main, states.mainCaption);
  EnableWindow(main, states.mainEnabled);
  SendMessageW(Control(window, kIdInstallDirectory), EM_SETREADONLY, states.editReadOnly, 0);
  EnableWindow(Control(window, kIdBrowse), states.browseEnabled);
  EnableWindow(Control(window, kIdClose), states.closeEnabled);
  KeepFocusUsable(window, focused);
  InvalidateRect(main, nullptr, FALSE);
  InvalidateDesignRect(window, kTextColumnRect);
  AnnouncePanelChanges(window);
}

// Each bit is handled on its own. Panel changes are announced even when nothing is flagged; the
// announcement raises events only for lines that read differently, so a second call after
// UpdateControls adds none.
void ApplyWindowChanges(InstallerWindow& window, WindowChanges changes) {
  if (changes & kControlsChanged) UpdateControls(window);
  if (changes & kTextColumnChanged) RepaintTextColumn(window);
  if (changes & kFooterChanged) RepaintFooter(window);
  if (changes & kDiscordChanged) RepaintDiscordButton(window);
  if (changes & kWindowHidden) ShowWindow(window.hwnd, SW_HIDE);
  AnnouncePanelChanges(window);
}

void OnCommand(InstallerWindow& window, int id, int code) {
  // The buttons send BN_SETFOCUS because they have BS_NOTIFY; the edit box sends EN_SETFOCUS.
  if (code == EN_SETFOCUS || code == BN_SETFOCUS) {
    NoteFocus(window, id);
    return;
  }
  if (id == kIdInstallDirectory) {
    if (code == EN_CHANGE) OnEditChange(window);
    return;
  }
  // Owner-drawn buttons also report the second click of a double-click, as
  // BN_DOUBLECLICKED after the first click's BN_CLICKED: acting on it too
  // would start and at once pause a download, or start the game twice.
  if (code != BN_CLICKED) return;
  switch (id) {
    case kIdBrowse:
      if (!IsBusy(window)) BrowseForFolder(window);
      return;
    case IDOK:  // Enter, where the loop's dialog navigation did not name the button
    case kIdMainButton:
      // Enter reaches here from anywhere in the window, also while the
      // button is disabled; it presses only what a click could press.
      if (!IsWindowEnabled(Control(window, kIdMainButton))) return;
      // Installed launches the game; with no job, or only a Prepare job, the install starts; any
      // other running job is asked to pause.
      if (window.uiState == Installed) {
        ApplyWindowChanges(window, LaunchGame(window));
      } else if (window.job == nullptr || window.job->kind == Prepare) {
        ApplyWindowChanges(window, StartJob(window));
      } else {
        ApplyWindowChanges(window, RequestPause(window));
      }
      return;
    case IDCANCEL:
      // Esc: nothing. Pausing and closing have their own buttons, and a key
      // pressed by habit must not stop a download or close the window.
      return;
    case kIdDiscord:
      OpenDiscordInvite(window);
      return;
    case kIdMinimize:
      ShowWindow(window.hwnd, SW_MINIMIZE);
      return;
    case kIdClose:
      SendMessageW(window.hwnd, WM_CLOSE, 0, 0);
      return;
    default:
      // Calling SetTimer again with the carousel's id restarts its period, so the next automatic
      // change comes a full period after the click.
      if (id >= kIdFirstSlideButton && id <= kIdLastSlideButton) {
        SelectSlide(window, id - kIdFirstSlideButton);
        SetTimer(window.hwnd, kTimerCarousel, kCarouselPeriodMs, nullptr);
      }
      return;
  }
}

// The text goes into window.tooltipText, because the tooltip reads lpszText after this call has
// returned.
LRESULT OnNotify(InstallerWindow& window, NMHDR& header) {
  if (header.hwndFrom != window.tooltip || header.code != TTN_GETDISPINFOW) return 0;
  auto& request = reinterpret_cast<NMTTDISPINFOW&>(header);
  HWND edit = Control(window, kIdInstallDirectory);
  if ((request.uFlags & TTF_IDISHWND) != 0 && header.idFrom == reinterpret_cast<UINT_PTR>(edit)) {
    GetWindowTextW(edit, window.tooltipText, kTooltipTextChars);
  } else if (header.idFrom == kStatusLineToolId) {
    // At most kTooltipTextChars - 1 characters are copied and then terminated: a status of 10
    // characters copies 10 and puts the terminator at index 10.
    const size_t length =
        std::min(window.statusText.size(), static_cast<size_t>(kTooltipTextChars - 1));
    window.statusText.copy(window.tooltipText, length);
    window.tooltipText[length] = L'\0';
  } else {
    return 0;
  }
  request.lpszText = window.tooltipText;
  return 0;
}

// Choosing the slide already shown changes nothing. The old slide and the time of the change are
// kept for the cross-fade.
void SelectSlide(InstallerWindow& window, int slide) {
  if (slide == window.currentSlide) return;
  const int old = window.currentSlide;
  window.previousSlide = old;
  window.currentSlide = slide;
  window.slideChangeTick = GetTickCount();
  BOOL animate = TRUE;
  // If the setting cannot be read, animate stays TRUE and the fade runs.
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0)) animate = TRUE;
  // Without animations, or without the timer, any fade in progress is stopped and the new slide is
  // painted at once.
  if (animate && SetTimer(window.hwnd, kTimerCrossFade, kCrossFadePeriodMs, nullptr) != 0) {
    window.animating = true;
  } else {
    window.animating = false;
    KillTimer(window.hwnd, kTimerCrossFade);
  }
  InvalidateDesignRect(window, kArtRect);
  // Both slide buttons are repainted so the old one loses its selected look and the new one gains
  // it.
  InvalidateRect(Control(window, kIdFirstSlideButton + old), nullptr, FALSE);
  InvalidateRect(Control(window, kIdFirstSlideButton + slide), nullptr, FALSE);
}

// Nothing advances while the window is minimized. From the last slide, (currentSlide + 1) %
// kSlideCount wraps to 0.
void OnCarouselTimer(InstallerWindow& window) {
  if (IsIconic(window.hwnd)) return;
  SelectSlide(window, (window.currentSlide + 1) % kSlideCount);
}

void OnCrossFadeTimer(InstallerWindow& window) {
  // The fade ends 240 ms after the change, or at once while minimized. The unsigned subtraction
  // stays correct when GetTickCount wraps.
  if (GetTickCount() - window.slideChangeTick >= 240 || IsIconic(window.hwnd)) {
    window.animating = false;
    KillTimer(window.hwnd, kTimerCrossFade);
  }
  // The art is invalidated once more after the fade ends, so its final frame is painted.
  InvalidateDesignRect(window, kArtRect);
}

void RepaintTextColumn(const InstallerWindow& window) {
  InvalidateDesignRect(window, kTextColumnRect);
}

void RepaintFooter(const InstallerWindow& window) { InvalidateDesignRect(window, kFooterRect); }

// Before the Discord button exists there is nothing to repaint.
void RepaintDiscordButton(const InstallerWindow& window) {
  HWND discord = Control(window, kIdDiscord);
  if (discord != nullptr) InvalidateRect(discord, nullptr, FALSE);
}
