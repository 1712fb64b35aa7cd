// Moves, renames and deletes that meet another program's hold on a file, as
// a virus scanner holds a file just written: a short hold is waited out, a
// long one ends in the last try's error after about two seconds, and nothing
// but a hold is ever waited for.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "core/HeldFileRetry.h"
#include "core/UniqueHandles.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

class HeldFileRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    source_ = root_ + L"\\launcher.exe";
    target_ = root_ + L"\\moved.exe";
    ASSERT_TRUE(WriteWholeFile(source_, "MZ new"));
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  ScratchDirectory scratch_{L"held-file"};
  const std::wstring root_ = scratch_.path();
  std::wstring source_;
  std::wstring target_;
  UniqueHandle stop_;
};

TEST_F(HeldFileRetryTest, MovesWaitOutAShortHoldAndGiveUpOnALongOne) {
  const struct {
    const char* what;
    bool holdTarget;      // else the source is held
    bool targetExists;
    DWORD flags;
    DWORD holdMs;
    DWORD stopAfterMs;    // 0: no stop
    bool moved;
    DWORD error;
    DWORD minMs, maxMs;   // how long the call took
  } cases[] = {
      {"source held briefly", false, false, MOVEFILE_WRITE_THROUGH, 300, 0, true, 0, 250, 2000},
      {"source held for long", false, false, MOVEFILE_WRITE_THROUGH, 3500, 0, false,
       ERROR_SHARING_VIOLATION, 1900, 3400},
      {"replaced file held briefly", true, true,
       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, 300, 0, true, 0, 250, 2000},
      {"replaced file held for long", true, true,
       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, 3500, 0, false, 0, 1900, 3400},
      // The hold is not the reason this move cannot happen: never waited for.
      {"something at a destination not to be replaced", false, true, MOVEFILE_WRITE_THROUGH,
       3500, 0, false, 0, 0, 1000},
      {"stop requested while waiting", false, false, MOVEFILE_WRITE_THROUGH, 3500, 200, false,
       ERROR_SHARING_VIOLATION, 150, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ResetEvent(stop_.get()));
    ASSERT_TRUE(WriteWholeFile(source_, "MZ new"));
    RemoveTree(target_);
    if (c.targetExists) {
      ASSERT_TRUE(WriteWholeFile(target_, "MZ old"));
    }
    DWORD error = 0;
    bool moved = false;
    DWORD took = 0;
    {
      ScannerHold hold(c.holdTarget ? target_ : source_, c.holdMs);
      ASSERT_TRUE(hold.holding());
      DelayedSignal stopper(stop_.get(), c.stopAfterMs);
      const DWORD start = GetTickCount();
      moved = MoveFileRetrying(source_.c_str(), target_.c_str(), c.flags, stop_.get());
      error = moved ? 0 : GetLastError();
      took = GetTickCount() - start;
    }
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(error != 0, !moved);
    if (c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_EQ(ReadWholeFile(moved ? target_ : source_), "MZ new");
    if (c.targetExists && !moved) {
      EXPECT_EQ(ReadWholeFile(target_), "MZ old");
    }
  }
}

TEST_F(HeldFileRetryTest, OnlyHoldsAreWaitedFor) {
  const std::wstring missing = root_ + L"\\missing.exe";
  const DWORD start = GetTickCount();
  EXPECT_FALSE(MoveFileRetrying(missing.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH,
                                nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HeldFileWait wait;
  EXPECT_FALSE(RetryWhileHeld(wait, [&] { return RemoveDirectoryW(root_.c_str()) != FALSE; }));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_LE(GetTickCount() - start, 1000u);
}

// A group of operations that share one wait spends its two seconds once: a
// removal of many files held for good still ends soon.
TEST_F(HeldFileRetryTest, SharedWaitIsSpentOnce) {
  const std::wstring files[] = {root_ + L"\\a.exe", root_ + L"\\b.exe", root_ + L"\\c.exe"};
  std::unique_ptr<ScannerHold> holds[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WriteWholeFile(files[i], "MZ"));
    holds[i] = std::make_unique<ScannerHold>(files[i], 4000);
    ASSERT_TRUE(holds[i]->holding());
  }
  HeldFileWait wait;
  const DWORD start = GetTickCount();
  for (const std::wstring& file : files) {
    EXPECT_FALSE(RetryWhileHeld(wait, [&] { return DeleteFileW(file.c_str()) != FALSE; }));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LE(took, 3500u);
  for (auto& hold : holds) hold.reset();
  for (const std::wstring& file : files) EXPECT_TRUE(FileExists(file));
}

}  // namespace
