// Retrying file operations that another program holds for a moment.
#include "core/HeldFileRetry.h"

#include <algorithm>

namespace {

constexpr DWORD kLongestPauseMs = 500;

// Only a path that is certainly not there counts; any other failure to read
// it counts as something standing there.
bool NothingAt(const wchar_t* path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool HeldFileWait::PauseBeforeRetry(DWORD error) noexcept {
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
  if (pausedMs_ >= kHeldFileWaitMs) return false;
  const DWORD pause = std::min(nextPauseMs_, kHeldFileWaitMs - pausedMs_);
  if (stopEvent_ != nullptr) {
    if (WaitForSingleObject(stopEvent_, pause) != WAIT_TIMEOUT) return false;
  } else {
    Sleep(pause);
  }
  pausedMs_ += pause;
  nextPauseMs_ = std::min(nextPauseMs_ * 2, kLongestPauseMs);
  return true;
}

bool MoveFileRetrying(const wchar_t* from, const wchar_t* to, DWORD flags, HANDLE stopEvent) {
  HeldFileWait wait(stopEvent);
  const bool replaces = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  while (!MoveFileExW(from, to, flags)) {
    const DWORD error = GetLastError();
    if (!(replaces || NothingAt(to)) || !wait.PauseBeforeRetry(error)) {
      SetLastError(error);
      return false;
    }
  }
  return true;
}
