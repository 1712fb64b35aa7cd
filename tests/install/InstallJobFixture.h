// The install job's test fixture: a scratch install directory and desktop, a
// package cached the way the download engine caches it, the move-in's test
// hook, and what a finished or an untouched install directory must hold.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "download/DownloadCache.h"
#include "folder/MoveJournal.h"
#include "install/InstallJob.h"
#include "install/MoveIntoPlace.h"
#include "folder/PathUtils.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VerifiedPackage.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"


inline constexpr wchar_t kStopped[] = L"安裝已停止，ZIP 已保留，可重新安裝。";
inline constexpr wchar_t kUnsettled[] =
    L"上次中斷的安裝無法自動完成或復原，請檢查安裝目錄與暫存目錄：";

// A game folder as the package ships it: everything under one root folder,
// which the inspection strips, a launcher, data large enough for several
// extraction buffers, and an empty file.
inline const std::string& BigData() {
  static const std::string data = PackageBytes(700000, 11);
  return data;
}

inline std::string GamePackage() {
  return GamePackageBuilder()
      .RootEntry()
      .File("bin/start.exe", "MZ launcher")
      .File("data/big.bin", BigData())
      .File("data/sub/empty.txt", "")
      .File("readme.txt", "read me")
      .Zip();
}

struct ProgressLog {
  std::vector<ProgressState> reports;
  std::function<void(const ProgressState&)> onReport;
};

inline void RecordProgress(const ProgressState& state, void* context) {
  auto* log = static_cast<ProgressLog*>(context);
  log->reports.push_back(state);
  if (log->onReport) log->onReport(state);
}

inline std::function<void(MoveTestPoint, const std::vector<MoveRecord>&)> gMoveHook;

inline void CallMoveHook(MoveTestPoint point, const std::vector<MoveRecord>& plan) {
  if (gMoveHook) gMoveHook(point, plan);
}

inline bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The stage beside the game, empty when there is none.
inline std::wstring FindStage(const std::wstring& directory) {
  for (const std::wstring& name : ListFolder(directory)) {
    if (StartsWith(name, L".mure-stage-")) return JoinPath(directory, name);
  }
  return std::wstring();
}

// Public: the tables of cases arrange their scenes through it.
class InstallJobTest : public DesktopTest {
 public:
  InstallJobTest() : DesktopTest(L"installjob") {}

  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    games_ = JoinPath(scratch_.path(), L"Games");
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gMoveIntoPlaceTestHook = CallMoveHook;
  }

  void TearDown() override {
    gMoveIntoPlaceTestHook = nullptr;
    gMoveHook = nullptr;
    DesktopTest::TearDown();
  }

  // Caches the package for `directory` as a finished download would.
  void Cache(const std::wstring& directory, const std::string& zip = GamePackage()) {
    ASSERT_TRUE(MakeVerifiedPackage(directory, zip, L"bin\\start.exe", download_));
    package_ = zip;
    cacheDirectory_ = ParentPath(download_.packagePath);
  }

  InstallOutcome Install(const std::wstring& directory) {
    return RunInstallJob(directory, download_, stop_.get(), RecordProgress, &log_);
  }

  std::wstring In(const std::wstring& name) const { return JoinPath(games_, name); }
  std::wstring CacheName() const { return cacheDirectory_.substr(ParentPath(cacheDirectory_).size() + 1); }

  // What every failure must leave: the install directory as it was (only the
  // cache in it, unless the test put something there), no stage, the package
  // verified and cached, and nothing on the desktop.
  void ExpectNothingChanged(const std::vector<std::wstring>& alsoInGames = {}) {
    std::vector<std::wstring> expected = alsoInGames;
    expected.push_back(CacheName());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(games_), expected);
    EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
    EXPECT_TRUE(FileExists(JoinPath(cacheDirectory_, kOwnerLockName)));
    EXPECT_TRUE(ListFolder(desktop_).empty());
  }

  void ExpectGameInstalled(const std::wstring& directory) {
    EXPECT_EQ(ListFolder(directory), (std::vector<std::wstring>{L".mure-installer-record", L"bin",
                                                                 L"data", L"readme.txt"}));
    EXPECT_EQ(ReadWholeFile(JoinPath(directory, L"bin\\start.exe")), "MZ launcher");
    EXPECT_EQ(ReadWholeFile(JoinPath(directory, L"data\\big.bin")), BigData());
    EXPECT_TRUE(FileExists(JoinPath(directory, L"data\\sub\\empty.txt")));
    EXPECT_EQ(ReadWholeFile(JoinPath(directory, L"data\\sub\\empty.txt")), "");
    EXPECT_EQ(ReadWholeFile(JoinPath(directory, L"readme.txt")), "read me");
  }

  // A rollback that found another program's item where it had moved readme.txt
  // kept the stage for a later start. Its journal must say that item is not
  // ours: the recovery the next start runs then refuses to finish the move-in
  // around it, rather than record the player's file as part of the game.
  void ExpectNextStartLeavesTheStrangerAlone(const std::wstring& stage) {
    MoveJournal journal;
    ASSERT_EQ(LoadMoveJournal(stage, journal), JournalState::Loaded);
    EXPECT_EQ(journal.items, (std::vector<std::wstring>{L"bin", L"data", L"readme.txt"}));
    EXPECT_EQ(journal.states,
              (std::vector<JournalItemState>{JournalItemState::InStage, JournalItemState::InStage,
                                             JournalItemState::Abandoned}));
    const std::vector<std::wstring> inGames = ListFolder(games_);
    const std::vector<std::wstring> inStage = ListFolder(stage);
    // A desktop that takes the shortcut: nothing but the journal stops a
    // recovery that would finish the move-in.
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    const InstallOutcome next = Install(games_);
    EXPECT_FALSE(next.succeeded);
    EXPECT_EQ(next.message, kUnsettled + stage);
    EXPECT_EQ(ListFolder(games_), inGames);
    EXPECT_EQ(ListFolder(stage), inStage);
    EXPECT_TRUE(ListFolder(desktop_).empty());
  }

  std::wstring games_;
  UniqueHandle stop_;
  DownloadOutcome download_;
  std::string package_;
  std::wstring cacheDirectory_;
  ProgressLog log_;
  DownloadCache heldCache_;  // a download job of another installer
};

