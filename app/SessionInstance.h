// One installer per user session: the claim a starting installer takes, and
// both sides of a second start, the window that comes forward and the
// program that asked it to and ends.
#pragma once

#include <windows.h>

#include <string>

#include "core/UniqueHandles.h"

struct InstallerWindow;

// What the running installer's window answers a second start; 0 (what any
// other window answers) is no answer.
inline constexpr LRESULT kSecondStartForwarded = 1;
inline constexpr LRESULT kSecondStartClosing = 2;

// How long a second start waits for the running installer to show its window
// or to finish closing before it says so.
inline constexpr DWORD kSecondStartWaitMs = 5000;

class SessionInstance {
 public:
  enum Outcome {
    Claimed,       // this process is the session's installer
    Forwarded,     // the running installer's window came forward
    StillRunning,  // it neither came forward nor ended in time (closing, as a rule)
  };

  // Names the claim after this user, in this session's namespace: another
  // user's installer in the same session is another installer.
  SessionInstance();
  // Gives the claim back, on the thread that took it.
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // Takes the claim, or asks the running installer's window to come forward;
  // waits up to `waitMs` for either. When the claim cannot be had at all (no
  // user to name it after, no mutex) the installer runs unguarded rather
  // than not at all.
  Outcome Claim(DWORD waitMs);
  // Gives the claim back early, before the process ends.
  void Release();

  // The message the window of the claiming process answers a second start
  // with (AnswerSecondStart); 0 when it could not be registered.
  UINT secondStartMessage() const { return secondStartMessage_; }

 private:
  bool AskRunningWindowForward() const;

  std::wstring name_;
  UniqueHandle mutex_;
  bool owned_ = false;
  UINT secondStartMessage_ = 0;
};

// The running installer's side: restored if minimised and brought to the
// front (its dialog, if one is open), or told to say it is closing.
LRESULT AnswerSecondStart(InstallerWindow& window);
