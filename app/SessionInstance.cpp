// One installer per user session. A second copy would otherwise meet the
// first one's locks (the download cache's owner.lock) and half-written
// records and report them as faults; instead it brings the running window
// forward and ends, or waits for a copy that is closing.
#include "app/SessionInstance.h"

#include <sddl.h>

#include <vector>

#include "app/InstallerWindow.h"
#include "app/MainWindow.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr UINT kAnswerTimeoutMs = 3000;

// The user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  const UniqueHandle ownedToken(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return L"";
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return L"";
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return L"";
  }
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

BOOL CALLBACK CollectInstallerWindows(HWND window, LPARAM found) {
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (wcscmp(className, kInstallerWindowClass) == 0) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  }
  return TRUE;
}

}  // namespace

SessionInstance::SessionInstance() {
  try {
    const std::wstring sid = UserSid();
    if (sid.empty()) return;
    // "Local\" is this session's namespace: one installer per user per session.
    name_ = L"Local\\" + std::wstring(kInstallerWindowClass) + L"-" + sid;
    // Named after the user too, so that another user's installer in this
    // session does not understand it and stays out of the handshake.
    secondStartMessage_ = RegisterWindowMessageW(
        (std::wstring(kInstallerWindowClass) + L"-" + sid + L"-SecondStart").c_str());
  } catch (...) {
    name_.clear();
  }
}

SessionInstance::~SessionInstance() { Release(); }

void SessionInstance::Release() {
  if (owned_) ReleaseMutex(mutex_.get());
  owned_ = false;
  mutex_.reset();
}

SessionInstance::Outcome SessionInstance::Claim(DWORD waitMs) {
  if (owned_) return Claimed;
  if (name_.empty()) return Claimed;
  if (!mutex_) mutex_.reset(CreateMutexW(nullptr, FALSE, name_.c_str()));
  if (!mutex_) return Claimed;
  const DWORD start = GetTickCount();
  DWORD poll = 0;
  for (;;) {
    // Abandoned: the last installer was killed; what it left is settled by
    // the recovery every start runs.
    const DWORD waited = WaitForSingleObject(mutex_.get(), poll);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      owned_ = true;
      return Claimed;
    }
    if (AskRunningWindowForward()) return Forwarded;
    if (GetTickCount() - start >= waitMs) return StillRunning;
    poll = kPollMs;
  }
}

bool SessionInstance::AskRunningWindowForward() const {
  if (secondStartMessage_ == 0) return false;
  std::vector<HWND> windows;
  try {
    EnumWindows(CollectInstallerWindows, reinterpret_cast<LPARAM>(&windows));
  } catch (...) {
    return false;
  }
  for (HWND window : windows) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // A program the player just started may bring a window to the front; it
    // lends that right to the running installer, which answers by using it.
    AllowSetForegroundWindow(processId);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, secondStartMessage_, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kAnswerTimeoutMs, &answer)) {
      continue;
    }
    if (answer == static_cast<DWORD_PTR>(kSecondStartForwarded)) {
      SetForegroundWindow(GetLastActivePopup(window));
      return true;
    }
  }
  return false;
}

LRESULT AnswerSecondStart(InstallerWindow& window) {
  // A closing window is hidden and must stay so: the second start waits for
  // this process to end instead.
  if (window.closing || window.sessionEnded) return kSecondStartClosing;
  if (IsIconic(window.hwnd)) ShowWindow(window.hwnd, SW_RESTORE);
  // The folder dialog or a message box, when one is open, is what the player
  // has to answer first.
  SetForegroundWindow(GetLastActivePopup(window.hwnd));
  return kSecondStartForwarded;
}
