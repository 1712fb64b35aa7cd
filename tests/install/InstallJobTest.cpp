// The install job end to end on real files of the test prefix: a package
// cached the way the download engine caches it, extracted, moved into place
// with its desktop shortcut, or every failure leaving the install directory
// as it was and the verified package ready for another try.
#include <new>
#include <thread>
#include <vector>

#include "tests/install/InstallJobFixture.h"

namespace {

TEST_F(InstallJobTest, VerifiedPackageBecomesTheInstalledGameWithItsShortcut) {
  Cache(games_);
  const InstallOutcome outcome = Install(games_);

  EXPECT_TRUE(outcome.succeeded);
  EXPECT_FALSE(outcome.mustRedownload);
  EXPECT_EQ(outcome.message, L"");
  EXPECT_EQ(outcome.launcherPath, In(L"bin\\start.exe"));
  // The cache and the stage are gone: only the game is left.
  ExpectGameInstalled(games_);

  ASSERT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
  ShellLinkFields link;
  ASSERT_TRUE(ReadShellLink(JoinPath(desktop_, L"Veyrendal.lnk"), link));
  EXPECT_EQ(link.target, In(L"bin\\start.exe"));
  EXPECT_EQ(link.workingDirectory, In(L"bin"));
  EXPECT_EQ(link.description, L"啟動Veyrendal");
  EXPECT_EQ(link.iconPath, OwnModulePath());  // the launcher here has no icons
  EXPECT_EQ(link.iconIndex, 0);

  std::vector<std::int32_t> stages;
  for (const ProgressState& state : log_.reports) {
    if (stages.empty() || stages.back() != state.stage) stages.push_back(state.stage);
  }
  EXPECT_EQ(stages, (std::vector<std::int32_t>{VerifyingZip, CheckingZip, Extracting, MovingFiles}));
  ASSERT_FALSE(log_.reports.empty());
  EXPECT_EQ(log_.reports.back().done, log_.reports.back().total);
  EXPECT_EQ(log_.reports.back().total, BigData().size() + 11 + 7);
}

TEST_F(InstallJobTest, PackageVerifiedForAnotherDirectoryInstallsHere) {
  const std::wstring earlier = JoinPath(scratch_.path(), L"EarlierChoice");
  ASSERT_TRUE(CreateDirectoryW(earlier.c_str(), nullptr));
  Cache(earlier);
  const InstallOutcome outcome = Install(games_);

  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"");
  ExpectGameInstalled(games_);
  EXPECT_TRUE(ListFolder(earlier).empty());  // its cache went after the install
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

TEST_F(InstallJobTest, CacheFileHeldByAnotherProgramIsTheOnlyThingLeft) {
  Cache(games_);
  const std::wstring part = JoinPath(cacheDirectory_, kPackagePartName);
  ASSERT_TRUE(WriteWholeFile(part, "left over"));
  UniqueHandle other(
      CreateFileW(part.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  const InstallOutcome outcome = Install(games_);
  other.reset();

  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"遊戲與捷徑已建立，部分暫存檔無法清除。");
  EXPECT_EQ(ListFolder(games_), (std::vector<std::wstring>{CacheName(), L".mure-installer-record",
                                                           L"bin", L"data", L"readme.txt"}));
  EXPECT_EQ(ListFolder(cacheDirectory_),
            (std::vector<std::wstring>{L"owner.lock", L"package.part"}));
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

TEST_F(InstallJobTest, RefusalsKeepTheCacheAndChangeNothing) {
  const std::string notAZip = PackageBytes(5000, 3);
  const struct {
    const char* what;
    std::string zip;
    std::function<void(InstallJobTest&, std::wstring& directory)> arrange;
    const wchar_t* message;
    bool mustRedownload;
    std::vector<std::wstring> alsoInGames;
  } cases[] = {
      {"relative directory", GamePackage(),
       [](InstallJobTest&, std::wstring& d) { d = L"Games"; },
       L"請選擇本機磁碟上的遊戲資料夾。", false, {}},
      {"missing directory", GamePackage(),
       [](InstallJobTest&, std::wstring& d) { d = JoinPath(d, L"Missing"); },
       L"安裝目錄必須是已存在且沒有連結的本機資料夾。", false, {}},
      {"cache locked by a download", GamePackage(),
       [](InstallJobTest& t, std::wstring&) {
         std::wstring message;
         ASSERT_TRUE(OpenDownloadCache(t.games_, t.download_.manifest, t.heldCache_, message,
                                       CacheMode::Inspect));
       },
       L"無法鎖定 ZIP 快取，請關閉使用相同快取的安裝器後重試。", false, {}},
      {"a download that did not end verified", GamePackage(),
       [](InstallJobTest& t, std::wstring&) { t.download_.status = Resumable; },
       L"無法鎖定 ZIP 快取，請關閉使用相同快取的安裝器後重試。", false, {}},
      {"package changed since verification", GamePackage(),
       [](InstallJobTest& t, std::wstring&) {
         std::string changed = t.package_;
         changed[100] ^= 1;
         ASSERT_TRUE(WriteWholeFile(t.download_.packagePath, changed));
         t.package_ = changed;
       },
       L"ZIP 的 SHA-256 與設定不符。", true, {}},
      {"not an archive", notAZip, nullptr, L"無法開啟 ZIP 中央目錄，請確認遊戲封包。", false, {}},
      {"top-level item already there", GamePackage(),
       [](InstallJobTest& t, std::wstring&) { ASSERT_TRUE(WriteWholeFile(t.In(L"readme.txt"), "mine")); },
       L"安裝目錄已有同名項目，請選擇其他資料夾。", false, {L"readme.txt"}},
      {"entry with a wrong CRC-32",
       BuildZip({Launcher(),
                 [] {
                   ZipWriterEntry e = FileEntry("data/big.bin", BigData());
                   e.crc = 0x12345678;
                   return e;
                 }()}),
       nullptr, L"ZIP 項目的標頭、長度或 CRC 校驗失敗。", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    Cache(games_, c.zip);
    std::wstring directory = games_;
    if (c.arrange) c.arrange(*this, directory);
    const InstallOutcome outcome = Install(directory);

    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.mustRedownload, c.mustRedownload);
    heldCache_.ownerLock.reset();
    ExpectNothingChanged(c.alsoInGames);
  }
}

TEST_F(InstallJobTest, VanishedPackageMustBeDownloadedAgain) {
  const struct {
    const char* what;
    bool wholeCache;
    const wchar_t* message;
  } cases[] = {
      {"cache gone", true, L"已驗證的 ZIP 不在快取中，請重新下載。"},
      {"package.zip gone", false, L"無法開啟安裝 ZIP（Windows 錯誤 2）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cache(games_);
    ASSERT_TRUE(RemoveTree(c.wholeCache ? cacheDirectory_ : download_.packagePath));
    const InstallOutcome outcome = Install(games_);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.mustRedownload);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(ListFolder(desktop_).empty());
    ASSERT_TRUE(RemoveTree(cacheDirectory_));
    EXPECT_TRUE(ListFolder(games_).empty());
  }
}

// The longest path an install uses is the journal's sibling in the stage:
// the install directory, a backslash, the stage's 50 characters, a backslash
// and ".mure-stage-journal.new" (23). A directory of 184 characters keeps it
// at 259 and installs; one character more is refused before anything is
// written, rather than failing every move-in after the extraction. (The
// cache could not even be made in directories this deep; the package was
// verified for a shorter one.)
TEST_F(InstallJobTest, InstallDirectoryTooDeepForTheJournalIsRefusedBeforeAnythingIsWritten) {
  const struct {
    std::size_t length;
    bool installs;
  } cases[] = {{184, true}, {185, false}, {200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
    Cache(games_);
    std::wstring deep = games_;
    while (deep.size() < c.length) {
      const std::size_t room = c.length - deep.size() - 1;
      ASSERT_GT(room, 0u);
      deep = JoinPath(deep, std::wstring(room > 60 ? 40 : room, L'd'));
      ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    ASSERT_EQ(deep.size(), c.length);
    const InstallOutcome outcome = Install(deep);
    if (c.installs) {
      EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
      ExpectGameInstalled(deep);
      continue;
    }
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, L"安裝目錄太長，請選擇較短的路徑。");
    EXPECT_TRUE(ListFolder(deep).empty());
    EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
  }
}

TEST_F(InstallJobTest, StopAtEveryCheckPointKeepsThePackageAndLeavesNoStage) {
  const struct {
    const char* what;
    std::function<bool(const ProgressState&)> when;
  } cases[] = {
      {"verifying", [](const ProgressState& s) { return s.stage == VerifyingZip && s.done > 0; }},
      {"inspecting", [](const ProgressState& s) { return s.stage == CheckingZip; }},
      {"creating directories", [](const ProgressState& s) { return s.stage == Extracting && s.done == 0; }},
      {"extracting",
       [](const ProgressState& s) { return s.stage == Extracting && s.done > 0 && s.done < s.total; }},
      {"extracted", [](const ProgressState& s) { return s.stage == Extracting && s.done == s.total; }},
      {"before the first move", [](const ProgressState& s) { return s.stage == MovingFiles; }},
  };
  Cache(games_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ResetEvent(stop_.get()));
    log_ = ProgressLog();
    bool stopped = false;
    log_.onReport = [&](const ProgressState& state) {
      if (!stopped && c.when(state)) stopped = SetEvent(stop_.get()) != FALSE;
    };
    const InstallOutcome outcome = Install(games_);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.mustRedownload);
    EXPECT_EQ(outcome.message, kStopped);
    ExpectNothingChanged();
  }
}

// No exception leaves the install job: one from a progress report (out of
// memory, or anything else) at any stage ends the job with its fixed text,
// the stage removed and the verified package kept for another try.
TEST_F(InstallJobTest, AProgressReportThatThrowsKeepsThePackageAndChangesNothing) {
  const struct {
    const char* what;
    std::function<bool(const ProgressState&)> when;
    bool outOfMemory;
  } cases[] = {
      {"verifying", [](const ProgressState& s) { return s.stage == VerifyingZip && s.done > 0; },
       true},
      {"inspecting", [](const ProgressState& s) { return s.stage == CheckingZip; }, false},
      {"extracting",
       [](const ProgressState& s) { return s.stage == Extracting && s.done > 0 && s.done < s.total; },
       true},
      {"before the first move", [](const ProgressState& s) { return s.stage == MovingFiles; }, true},
  };
  Cache(games_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_ = ProgressLog();
    bool thrown = false;
    log_.onReport = [&](const ProgressState& state) {
      if (thrown || !c.when(state)) return;
      thrown = true;
      if (c.outOfMemory) throw std::bad_alloc();
      throw 7;
    };
    const InstallOutcome outcome = Install(games_);
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.mustRedownload);
    EXPECT_EQ(outcome.message, L"安裝程序發生錯誤，已保留下載的 ZIP。");
    ExpectNothingChanged();
  }
  log_ = ProgressLog();
  const InstallOutcome again = Install(games_);
  ASSERT_TRUE(again.succeeded) << testing::PrintToString(again.message);
  ExpectGameInstalled(games_);
}

TEST_F(InstallJobTest, ItemCreatedAfterTheInspectionStopsTheMoveBeforeItBegins) {
  Cache(games_);
  log_.onReport = [this](const ProgressState& state) {
    if (state.stage == MovingFiles) {
      ASSERT_TRUE(WriteWholeFile(In(L"readme.txt"), "mine"));
    }
  };
  const InstallOutcome outcome = Install(games_);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"安裝目錄出現同名項目或暫存內容異常，已停止安裝。");
  ExpectNothingChanged({L"readme.txt"});
  EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "mine");
}

TEST_F(InstallJobTest, ShortcutFailureMovesEverythingBackAndKeepsTheCache) {
  Cache(games_);
  ASSERT_TRUE(RemoveTree(desktop_));  // a desktop that takes no file
  const InstallOutcome outcome = Install(games_);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。");
  ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
  ExpectNothingChanged();
}

TEST_F(InstallJobTest, FailedMoveIsRolledBack) {
  Cache(games_);
  // Another program takes the second name between the plan and the moves.
  gMoveHook = [](MoveTestPoint point, const std::vector<MoveRecord>& plan) {
    if (point == MoveTestPoint::AfterPlan) {
      ASSERT_TRUE(WriteWholeFile(plan[1].destination, "mine"));
    }
  };
  const InstallOutcome outcome = Install(games_);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"無法移入遊戲檔案，請檢查同名項目或目錄權限後重試。");
  ExpectNothingChanged({L"data"});
  EXPECT_EQ(ReadWholeFile(In(L"data")), "mine");
}

TEST_F(InstallJobTest, ReplacedItemIsNotMovedBackAndTheStageStaysForRecovery) {
  Cache(games_);
  ASSERT_TRUE(RemoveTree(desktop_));  // the shortcut fails after every move
  // Another program swaps readme.txt for its own file before the rollback.
  gMoveHook = [this](MoveTestPoint point, const std::vector<MoveRecord>&) {
    if (point != MoveTestPoint::BeforeRollback) return;
    ASSERT_TRUE(MoveFileExW(In(L"readme.txt").c_str(), In(L"readme.old").c_str(), 0));
    ASSERT_TRUE(WriteWholeFile(In(L"readme.txt"), "mine"));
  };
  const InstallOutcome outcome = Install(games_);
  EXPECT_FALSE(outcome.succeeded);

  std::wstring stageName;
  for (const std::wstring& name : ListFolder(games_)) {
    if (StartsWith(name, L".mure-stage-")) stageName = name;
  }
  ASSERT_FALSE(stageName.empty());
  const std::wstring stage = In(stageName);
  EXPECT_EQ(outcome.message, L"無法完整復原本次移入的檔案。請檢查安裝目錄與暫存目錄：" + stage);
  // What was still ours went back into the stage; the stranger's file stays.
  EXPECT_EQ(ListFolder(stage), (std::vector<std::wstring>{L".mure-stage-journal", L"bin", L"data"}));
  EXPECT_EQ(ReadWholeFile(JoinPath(stage, L"data\\big.bin")), BigData());
  EXPECT_EQ(ListFolder(games_),
            (std::vector<std::wstring>{CacheName(), stageName, L"readme.old", L"readme.txt"}));
  EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "mine");
  EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
  ExpectNextStartLeavesTheStrangerAlone(stage);
  EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "mine");
}

// A scanner looks at a freshly extracted file just as it is to be moved in: a
// short hold is waited out; a long one fails the move-in as any failed move
// does, and leaves the held file in the stage.
TEST_F(InstallJobTest, MoveInWaitsOutAScannerHoldingAStageFile) {
  const struct {
    const char* what;
    DWORD holdMs;
    bool installed;
  } cases[] = {
      {"held briefly", 300, true},
      {"held for long", 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    ASSERT_TRUE(RemoveTree(desktop_));
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
    Cache(games_);
    std::unique_ptr<ScannerHold> scanner;
    gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>& plan) {
      if (point != MoveTestPoint::AfterPlan) return;
      for (const MoveRecord& record : plan) {
        if (record.destination == In(L"readme.txt")) {
          scanner = std::make_unique<ScannerHold>(record.source, c.holdMs);
        }
      }
    };
    const InstallOutcome outcome = Install(games_);
    ASSERT_TRUE(scanner && scanner->holding());
    scanner.reset();

    EXPECT_EQ(outcome.succeeded, c.installed);
    if (c.installed) {
      EXPECT_EQ(outcome.message, L"");
      ExpectGameInstalled(games_);
      EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
      continue;
    }
    EXPECT_EQ(outcome.message, L"無法移入遊戲檔案，請檢查同名項目或目錄權限後重試。");
    // The stage removal waited as long as it may; the held file outlasted it.
    const std::wstring stage = FindStage(games_);
    ASSERT_FALSE(stage.empty());
    EXPECT_EQ(ListFolder(stage), std::vector<std::wstring>{L"readme.txt"});
    ASSERT_TRUE(RemoveTree(stage));
    ExpectNothingChanged();
  }
}

// The shortcut cannot be made and the rollback meets a scanner holding a
// moved-in file: a short hold is waited out and everything goes back; a
// long one leaves that file in place and the stage on disk for recovery.
TEST_F(InstallJobTest, RollbackWaitsOutAScannerHoldingAnInstalledFile) {
  const struct {
    const char* what;
    DWORD holdMs;
    bool complete;
  } cases[] = {
      {"held briefly", 300, true},
      {"held for long", 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    ASSERT_TRUE(RemoveTree(desktop_));  // a desktop that takes no file
    Cache(games_);
    std::unique_ptr<ScannerHold> scanner;
    gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>&) {
      if (point == MoveTestPoint::BeforeRollback) {
        scanner = std::make_unique<ScannerHold>(In(L"readme.txt"), c.holdMs);
      }
    };
    const InstallOutcome outcome = Install(games_);
    ASSERT_TRUE(scanner && scanner->holding());
    scanner.reset();
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));

    EXPECT_FALSE(outcome.succeeded);
    if (c.complete) {
      EXPECT_EQ(outcome.message, L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。");
      ExpectNothingChanged();
      continue;
    }
    const std::wstring stage = FindStage(games_);
    ASSERT_FALSE(stage.empty());
    EXPECT_EQ(outcome.message, L"無法完整復原本次移入的檔案。請檢查安裝目錄與暫存目錄：" + stage);
    EXPECT_EQ(ListFolder(stage),
              (std::vector<std::wstring>{L".mure-stage-journal", L"bin", L"data"}));
    EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "read me");
    EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
  }
}

// Once the first item has moved, a stop no longer counts: a move that waits
// out a scanner's hold goes on to the end, and the install completes.
TEST_F(InstallJobTest, StopDuringAHeldMoveInStillFinishesTheInstall) {
  Cache(games_);
  std::unique_ptr<ScannerHold> scanner;
  int moves = 0;
  gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>& plan) {
    static std::wstring heldSource;
    if (point == MoveTestPoint::AfterPlan) heldSource = plan.back().source;  // readme.txt
    if (point == MoveTestPoint::AfterMove && moves++ == 0) {
      scanner = std::make_unique<ScannerHold>(heldSource, 300);
      ASSERT_TRUE(SetEvent(stop_.get()));
    }
  };
  const InstallOutcome outcome = Install(games_);
  ASSERT_TRUE(scanner && scanner->holding());
  scanner.reset();
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(outcome.message, L"");
  ExpectGameInstalled(games_);
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// The rollback meets a scanner's hold on a moved-in file and waits it out;
// meanwhile the player moves that file away and puts one of their own under
// its name. The next try looks again: the stranger is left where it stands,
// never moved into the stage that is then removed, and the stage is kept and
// named.
TEST_F(InstallJobTest, StrangerSwappedInDuringARollbackRetryStaysUntouched) {
  Cache(games_);
  ASSERT_TRUE(RemoveTree(desktop_));  // the shortcut fails after every move
  UniqueHandle held;
  bool swapped = false;
  gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>&) {
    if (point == MoveTestPoint::BeforeRollback) {
      // A handle that can rename the file but lets nobody else move it.
      held.reset(CreateFileW(In(L"readme.txt").c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held);
      return;
    }
    if (point != MoveTestPoint::MoveBackRetried || swapped) return;
    // The rollback's first try met the hold: the player renames the file
    // through that very handle and puts one of their own in its place.
    swapped = true;
    const std::wstring target = L"\\??\\" + In(L"readme.moved.txt");
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(rename->FileName, target.size());
    EXPECT_TRUE(SetFileInformationByHandle(held.get(), FileRenameInfo, rename,
                                           static_cast<DWORD>(buffer.size())));
    EXPECT_TRUE(WriteWholeFile(In(L"readme.txt"), "mine"));
    held.reset();
  };
  const InstallOutcome outcome = Install(games_);
  EXPECT_TRUE(swapped) << "the rollback never met the hold";
  EXPECT_FALSE(outcome.succeeded);

  const std::wstring stage = FindStage(games_);
  ASSERT_FALSE(stage.empty());
  EXPECT_EQ(outcome.message, L"無法完整復原本次移入的檔案。請檢查安裝目錄與暫存目錄：" + stage);
  EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "mine");
  EXPECT_EQ(ReadWholeFile(In(L"readme.moved.txt")), "read me");
  EXPECT_EQ(ListFolder(stage), (std::vector<std::wstring>{L".mure-stage-journal", L"bin", L"data"}));
  EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
  ExpectNextStartLeavesTheStrangerAlone(stage);
  EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "mine");
}

TEST_F(InstallJobTest, ThreadInAnotherApartmentCannotMakeShortcuts) {
  Cache(games_);
  InstallOutcome outcome;
  std::thread worker([&] {
    const bool multithreaded = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    outcome = Install(games_);
    if (multithreaded) CoUninitialize();
  });
  worker.join();
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"無法初始化桌面捷徑元件。");
  ExpectNothingChanged();
}

// A scanner still reads the package the download renamed into place a moment
// ago, sharing nothing: a short hold is waited out and the game installs; a
// long one fails with the sharing violation and changes nothing; a stop
// during the wait ends it at once.
TEST_F(InstallJobTest, PackageHeldByAScannerIsWaitedOut) {
  const struct {
    const char* what;
    DWORD holdMs;
    DWORD stopAfterMs;  // 0: no stop
    const wchar_t* message;  // empty: installed
    DWORD maxMs;
  } cases[] = {
      {"held briefly", 300, 0, L"", 60000},
      {"held for long", 5000, 0, L"無法開啟安裝 ZIP（Windows 錯誤 32）。", 60000},
      {"stopped while waiting", 5000, 200, kStopped, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    ASSERT_TRUE(RemoveTree(desktop_));
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
    ASSERT_TRUE(ResetEvent(stop_.get()));
    Cache(games_);
    InstallOutcome outcome;
    DWORD took = 0;
    {
      ScannerHold scanner(download_.packagePath, c.holdMs, 0);
      ASSERT_TRUE(scanner.holding());
      DelayedSignal stopper(stop_.get(), c.stopAfterMs);
      const DWORD start = GetTickCount();
      outcome = Install(games_);
      took = GetTickCount() - start;
    }
    EXPECT_LE(took, c.maxMs);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_FALSE(outcome.mustRedownload);
    if (*c.message == L'\0') {
      EXPECT_TRUE(outcome.succeeded);
      ExpectGameInstalled(games_);
      EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
      continue;
    }
    EXPECT_FALSE(outcome.succeeded);
    ExpectNothingChanged();
  }
}

}  // namespace
