// Moves, renames and deletes that wait out another program's brief hold on a
// file. On Windows an antivirus or indexer opens each freshly closed file (an
// .exe above all) for a moment, and a move of it or of its folder, a rename
// over it or its deletion then fails although nothing is wrong.
#pragma once

#include <windows.h>

// How long one operation, or a group of operations sharing one wait, may
// pause in all before its failure stands.
inline constexpr DWORD kHeldFileWaitMs = 2000;

// The pauses between the tries of one operation (or of a group that shares
// them): growing from a few milliseconds to half a second, about two seconds
// in all. Only a sharing violation or access denied earns another try, which
// is what a scanner's handle causes; every other error is final at once.
class HeldFileWait {
 public:
  // A set stop event ends the waiting at once; none (nullptr) waits it out.
  explicit HeldFileWait(HANDLE stopEvent = nullptr) noexcept : stopEvent_(stopEvent) {}

  // After a try failed with `error`: pauses and returns true when one more
  // try is due; false when the error is not a hold, the time is used up or a
  // stop was requested.
  bool PauseBeforeRetry(DWORD error) noexcept;

 private:
  HANDLE stopEvent_;
  DWORD pausedMs_ = 0;
  DWORD nextPauseMs_ = 20;
};

// Runs `attempt` (true on success, GetLastError() set on failure) until it
// succeeds or `wait` allows no more tries. On failure GetLastError() holds
// the last try's error, so the caller's message stays what it always was.
template <typename Attempt>
bool RetryWhileHeld(HeldFileWait& wait, Attempt attempt) {
  while (!attempt()) {
    const DWORD error = GetLastError();
    if (!wait.PauseBeforeRetry(error)) {
      SetLastError(error);
      return false;
    }
  }
  return true;
}

// MoveFileExW tried again while a file involved is held. A move without
// MOVEFILE_REPLACE_EXISTING is tried again only while nothing stands at its
// destination: then the refusal is about what is there, not about a scanner,
// and waiting would only delay the same answer.
bool MoveFileRetrying(const wchar_t* from, const wchar_t* to, DWORD flags, HANDLE stopEvent);
