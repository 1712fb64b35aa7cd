// Adds a drive letter of a given type to the test's Wine prefix for the
// length of a test, through Wine's mount manager (what winecfg does): the
// letter maps to a scratch folder and Windows sees it as a fixed, removable
// or network drive. Prefix-wide state: tests using it hold a resource lock.
#pragma once

#include <windows.h>

#include <string>

class WineDrive {
 public:
  WineDrive() = default;
  ~WineDrive() { Remove(); }
  WineDrive(const WineDrive&) = delete;
  WineDrive& operator=(const WineDrive&) = delete;

  // Whether this Wine's mount manager answers the way Add expects.
  static bool Available();

  // Maps `letter` to the existing directory `folder` as a drive of
  // `driveType` (DRIVE_FIXED, DRIVE_REMOVABLE or DRIVE_REMOTE).
  bool Add(wchar_t letter, const std::wstring& folder, UINT driveType);
  void Remove();

  // Drops a letter a crashed earlier test may have left behind.
  static void Forget(wchar_t letter);

 private:
  wchar_t letter_ = 0;
};
