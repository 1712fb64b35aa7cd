// Helpers of the installation tests: a private scratch directory on the test
// install drive for each test, and junctions where the platform allows them.
#pragma once

#include <string>

// A private directory on the test install drive for one test, removed with
// everything in it when the test ends.
class ScratchDirectory {
 public:
  // Creates I:\<tag>-<GUID>; path() is empty if that failed.
  explicit ScratchDirectory(const std::wstring& tag);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// Under Wine, where some Windows guarantees do not hold.
bool RunningUnderWine();

// Makes `link` a new junction (mount point) to the existing directory
// `target`. Fails where the file system cannot hold one, as under Wine.
bool MakeJunction(const std::wstring& link, const std::wstring& target);

// Skips the current test when no junction can be made here and fails it
// when one should have been possible.
#define MAKE_JUNCTION_OR_SKIP(link, target)                                       \
  do {                                                                            \
    if (!MakeJunction((link), (target))) {                                        \
      if (RunningUnderWine()) GTEST_SKIP() << "a junction cannot be made under Wine"; \
      FAIL() << "could not make a junction";                                      \
    }                                                                             \
  } while (false)
