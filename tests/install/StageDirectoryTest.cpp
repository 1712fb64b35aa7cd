// The staging directory removes exactly what it created, and only while it
// owns the stage.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "folder/PathUtils.h"
#include "install/StageDirectory.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"

namespace {

class StageDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = JoinPath(scratch_.path(), L".mure-stage-test");
  }

  // A stage with two directories and three files made through its own
  // operations, as extraction makes them.
  StageDirectory MakeStage() {
    StageDirectory stage;
    stage.path = root_;
    EXPECT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    stage.owned = true;
    DirectoryChainLock parentLock;
    EXPECT_TRUE(stage.CreateSubdirectory(L"data", parentLock));
    EXPECT_TRUE(stage.CreateSubdirectory(L"data\\sub", parentLock));
    for (const wchar_t* name : {L"start.exe", L"data\\a.bin", L"data\\sub\\b.bin"}) {
      UniqueHandle file = stage.CreateEntryFile(name, parentLock);
      EXPECT_TRUE(file) << name;
    }
    return stage;
  }

  ScratchDirectory scratch_{L"stage"};
  std::wstring root_;
};

TEST_F(StageDirectoryTest, OwnedStageRemovesEverythingItCreated) {
  { StageDirectory stage = MakeStage(); }
  EXPECT_TRUE(IsPathAbsent(root_));
}

TEST_F(StageDirectoryTest, WhatItDidNotCreateSurvivesWithItsFolders) {
  {
    StageDirectory stage = MakeStage();
    ASSERT_TRUE(WriteWholeFile(JoinPath(root_, L"data\\sub\\foreign.txt"), "not ours"));
  }
  EXPECT_EQ(ListFolder(root_), std::vector<std::wstring>{L"data"});
  EXPECT_EQ(ListFolder(JoinPath(root_, L"data")), std::vector<std::wstring>{L"sub"});
  EXPECT_EQ(ListFolder(JoinPath(root_, L"data\\sub")), std::vector<std::wstring>{L"foreign.txt"});
}

// A scanner looks at the freshly extracted launcher just as a failed install
// removes the stage: a short hold is waited out; a long one leaves that
// file, and the folders holding it, behind.
TEST_F(StageDirectoryTest, RemovalWaitsOutAScannerHold) {
  const struct {
    const char* what;
    DWORD holdMs;
    std::vector<std::wstring> left;
  } cases[] = {
      {"held briefly", 300, {}},
      {"held for long", 5000, {L"start.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      StageDirectory stage = MakeStage();
      ScannerHold scanner(JoinPath(root_, L"start.exe"), c.holdMs);
      ASSERT_TRUE(scanner.holding());
      stage = StageDirectory();
    }
    if (c.left.empty()) {
      EXPECT_TRUE(IsPathAbsent(root_));
    } else {
      EXPECT_EQ(ListFolder(root_), c.left);
    }
    RemoveTree(root_);
  }
}

TEST_F(StageDirectoryTest, StageNotOwnedStaysOnDisk) {
  { StageDirectory stage = MakeStage(); stage.owned = false; }
  EXPECT_EQ(ListFolder(root_), (std::vector<std::wstring>{L"data", L"start.exe"}));
  EXPECT_TRUE(FileExists(JoinPath(root_, L"data\\sub\\b.bin")));
}

TEST_F(StageDirectoryTest, OwnershipMovesWithTheStage) {
  StageDirectory taken;
  {
    StageDirectory stage = MakeStage();
    taken = std::move(stage);
    EXPECT_FALSE(stage.owned);
  }
  EXPECT_TRUE(FileExists(JoinPath(root_, L"start.exe")));
  taken = StageDirectory();
  EXPECT_TRUE(IsPathAbsent(root_));
}

}  // namespace
