// The staging directory removes exactly what it created, and only while it
// owns the stage.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "install/PathUtils.h"
#include "install/StageDirectory.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/install/TestDesktop.h"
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
    EXPECT_TRUE(stage.CreateSubdirectory(L"data"));
    EXPECT_TRUE(stage.CreateSubdirectory(L"data\\sub"));
    for (const wchar_t* name : {L"start.exe", L"data\\a.bin", L"data\\sub\\b.bin"}) {
      DirectoryChainLock parentLock;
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
