// What an interrupted run leaves in the install directory, settled by the
// next install job before anything else: a stage of an extraction cut short
// is removed; a move-in cut short anywhere is finished from its stage (or
// undone), and the game ends installed without the player touching a file.
// The crashed states are laid out here exactly as a killed run leaves them:
// the stage an extraction fills, the journal the move-in keeps, the items
// renamed into place.
#include "core/ReservedNames.h"
#include "install/DesktopShortcut.h"
#include "install/MoveJournal.h"
#include "tests/install/InstallJobFixture.h"

namespace {

constexpr wchar_t kUnsettled[] = L"上次中斷的安裝無法自動完成或復原，請檢查安裝目錄與暫存目錄：";

class StageRecoveryTest : public InstallJobTest {
 public:
  // The stage an extraction of GamePackage() leaves, items in the order the
  // move-in takes them, and the journal the move-in writes before its first
  // rename.
  void MakeExtractedStage(const std::string& packageSha256) {
    std::wstring name;
    ASSERT_TRUE(MakeUniqueName(kStageDirectoryPrefix, name));
    stage_ = In(name);
    ASSERT_TRUE(CreateDirectoryW(stage_.c_str(), nullptr));
    for (const wchar_t* folder : {L"bin", L"data", L"data\\sub"}) {
      ASSERT_TRUE(CreateDirectoryW(JoinPath(stage_, folder).c_str(), nullptr));
    }
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"bin\\start.exe"), "MZ launcher"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"data\\big.bin"), BigData()));
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"data\\sub\\empty.txt"), ""));
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"readme.txt"), "read me"));
    journal_ = MoveJournal();
    journal_.stagePath = stage_;
    journal_.packageSha256 = packageSha256;
    journal_.launcherRelativePath = L"bin\\start.exe";
    for (const wchar_t* item : {L"bin", L"data", L"readme.txt"}) {
      JournalItem entry;
      entry.name = item;
      BY_HANDLE_FILE_INFORMATION info = {};
      ASSERT_TRUE(InspectExistingPath(JoinPath(stage_, item), info));
      entry.identity = IdentityOf(info);
      journal_.items.push_back(entry);
    }
    ASSERT_TRUE(SaveMoveJournal(journal_));
  }

  // Renames the next item into place; the journal follows unless the run
  // "died" between the rename and the journal's save.
  void MoveNext(bool recorded = true) {
    for (JournalItem& item : journal_.items) {
      if (item.inPlace) continue;
      ASSERT_TRUE(MoveFileExW(JoinPath(stage_, item.name).c_str(), In(item.name).c_str(),
                              MOVEFILE_WRITE_THROUGH));
      item.inPlace = true;
      if (recorded) {
        ASSERT_TRUE(SaveMoveJournal(journal_));
      }
      return;
    }
  }

  bool SaveJournal() { return SaveMoveJournal(journal_); }

  void MoveAll() {
    for (std::size_t i = 0; i < journal_.items.size(); ++i) MoveNext();
  }

  std::wstring StageNameIn() const { return stage_.substr(games_.size() + 1); }

  bool Extracted() const {
    for (const ProgressState& state : log_.reports) {
      if (state.stage == Extracting) return true;
    }
    return false;
  }

  std::wstring stage_;
  MoveJournal journal_;
};

// Wherever the move-in was cut short, the next install finishes it from the
// stage: nothing is extracted again, the shortcut exists once, and neither
// the stage nor the cache is left.
TEST_F(StageRecoveryTest, MoveInCutShortAnywhereIsFinished) {
  const struct {
    const char* what;
    std::function<void(StageRecoveryTest&)> crash;
  } cases[] = {
      {"after the journal, before the first move", [](StageRecoveryTest&) {}},
      {"after one move", [](StageRecoveryTest& t) { t.MoveNext(); }},
      {"between a move and the journal's update",
       [](StageRecoveryTest& t) {
         t.MoveNext();
         t.MoveNext(false);
       }},
      {"after every move, before the shortcut", [](StageRecoveryTest& t) { t.MoveAll(); }},
      {"while the shortcut was written",
       [](StageRecoveryTest& t) {
         t.MoveAll();
         t.journal_.shortcutTemporaryName = L".mure-link-{ABCDEF01-2345-6789-ABCD-EF0123456789}.lnk";
         ASSERT_TRUE(t.SaveJournal());
         ASSERT_TRUE(WriteWholeFile(JoinPath(t.desktop_, t.journal_.shortcutTemporaryName), ""));
       }},
      {"after the shortcut, before the journal knew",
       [](StageRecoveryTest& t) {
         t.MoveAll();
         ASSERT_TRUE(CreateDesktopShortcut(t.In(L"bin\\start.exe"), t.In(L"bin")));
       }},
      {"after the shortcut was recorded, before the stage went",
       [](StageRecoveryTest& t) {
         t.MoveAll();
         ASSERT_TRUE(CreateDesktopShortcut(t.In(L"bin\\start.exe"), t.In(L"bin")));
         t.journal_.shortcutMade = true;
         ASSERT_TRUE(t.SaveJournal());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
    Cache(games_);
    MakeExtractedStage(download_.manifest.sha256);
    c.crash(*this);
    log_ = ProgressLog();

    const InstallOutcome outcome = Install(games_);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.message, L"");
    EXPECT_EQ(outcome.launcherPath, In(L"bin\\start.exe"));
    ExpectGameInstalled(games_);  // no stage, no cache
    EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
    EXPECT_FALSE(Extracted()) << "finished from the stage, not extracted again";
  }
}

TEST_F(StageRecoveryTest, FinishingNeedsNeitherThePackageNorItsCache) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  ASSERT_TRUE(RemoveTree(cacheDirectory_));
  const InstallOutcome outcome = Install(games_);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"");
  ExpectGameInstalled(games_);
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// A move-in of another package (an older release, say) is undone, so that
// the package being installed meets the directory as it was before.
TEST_F(StageRecoveryTest, MoveInOfAnotherPackageIsUndoneAndTheInstallGoesThrough) {
  Cache(games_);
  MakeExtractedStage(std::string(64, '0'));
  MoveNext();
  MoveNext();
  const InstallOutcome outcome = Install(games_);
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(outcome.message, L"");
  ExpectGameInstalled(games_);
  EXPECT_TRUE(Extracted());
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// An item a stranger put where the journal has one of ours is not ours: it
// stays untouched; what the journal vouches for goes back and the stage
// goes, and the install then refuses the name as it would any other.
TEST_F(StageRecoveryTest, ItemReplacedByAStrangerStaysUntouched) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();  // bin
  MoveNext();  // data
  ASSERT_TRUE(MoveFileExW(In(L"data").c_str(), In(L"moved-away").c_str(), 0));
  ASSERT_TRUE(WriteWholeFile(In(L"data"), "mine"));

  const InstallOutcome outcome = Install(games_);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"安裝目錄已有同名項目，請選擇其他資料夾。");
  EXPECT_EQ(ReadWholeFile(In(L"data")), "mine");
  EXPECT_EQ(ListFolder(games_), (std::vector<std::wstring>{CacheName(), L"data", L"moved-away"}))
      << "bin went back and left with the stage";
  EXPECT_EQ(ReadWholeFile(In(L"moved-away\\big.bin")), BigData());
  EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
  EXPECT_TRUE(ListFolder(desktop_).empty());
}

TEST_F(StageRecoveryTest, DamagedJournalLeavesEverythingAndNamesTheStage) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  const std::wstring journalPath = JoinPath(stage_, kMoveJournalName);
  std::string bytes = ReadWholeFile(journalPath);
  bytes[bytes.size() / 2] ^= 1;
  ASSERT_TRUE(WriteWholeFile(journalPath, bytes));

  const InstallOutcome outcome = Install(games_);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(outcome.mustRedownload);
  EXPECT_EQ(outcome.message, kUnsettled + stage_);
  EXPECT_EQ(ListFolder(games_), (std::vector<std::wstring>{CacheName(), StageNameIn(), L"bin"}));
  EXPECT_EQ(ListFolder(stage_),
            (std::vector<std::wstring>{L".mure-stage-journal", L"data", L"readme.txt"}));
  EXPECT_EQ(ReadWholeFile(journalPath), bytes);
  EXPECT_EQ(ReadWholeFile(download_.packagePath), package_);
}

// Stages of extractions cut short are removed whole, however deep; a stage
// another installer works in, and a folder that only looks like a stage,
// are left as they are.
TEST_F(StageRecoveryTest, InterruptedExtractionsAreRemovedAndOthersLeftAlone) {
  Cache(games_);
  std::vector<std::wstring> interrupted;
  for (int i = 0; i < 2; ++i) {
    std::wstring name;
    ASSERT_TRUE(MakeUniqueName(kStageDirectoryPrefix, name));
    interrupted.push_back(In(name));
    std::wstring deep = interrupted.back();
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    for (int level = 0; level < 3 * i; ++level) {
      deep = JoinPath(deep, L"level" + std::to_wstring(level));
      ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
      ASSERT_TRUE(WriteWholeFile(JoinPath(deep, L"part.bin"), PackageBytes(5000, level)));
    }
  }
  std::wstring liveName;
  ASSERT_TRUE(MakeUniqueName(kStageDirectoryPrefix, liveName));
  const std::wstring live = In(liveName);
  ASSERT_TRUE(CreateDirectoryW(live.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(JoinPath(live, L"being-written.bin"), "x"));
  DirectoryChainLock otherInstaller;
  ASSERT_TRUE(otherInstaller.Acquire(live));
  const std::wstring lookalike = In(L".mure-stage-backup");
  ASSERT_TRUE(CreateDirectoryW(lookalike.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(JoinPath(lookalike, L"keep.txt"), "keep"));

  const InstallOutcome outcome = Install(games_);
  otherInstaller.Release();
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(outcome.message, L"");
  EXPECT_EQ(ListFolder(games_), (std::vector<std::wstring>{L".mure-stage-backup", liveName, L"bin",
                                                           L"data", L"readme.txt"}));
  EXPECT_EQ(ListFolder(live), std::vector<std::wstring>{L"being-written.bin"});
  EXPECT_EQ(ReadWholeFile(JoinPath(lookalike, L"keep.txt")), "keep");
}

// On FAT and exFAT a file gets a new ID when it moves to another folder; the
// rollback must compare with the ID read where the item stands after the
// move, or every item looks like a stranger's. Wine keeps IDs across moves,
// so this needs a real FAT volume on Windows.
TEST_F(StageRecoveryTest, RollbackOnAVolumeThatRenumbersMovedFiles) {
  std::wstring fatRoot;
  for (wchar_t letter = L'D'; letter <= L'Z' && fatRoot.empty(); ++letter) {
    const std::wstring root{letter, L':', L'\\'};
    const UINT type = GetDriveTypeW(root.c_str());
    wchar_t fileSystem[32] = {};
    if ((type == DRIVE_FIXED || type == DRIVE_REMOVABLE) &&
        GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 32) &&
        (std::wstring(fileSystem) == L"FAT32" || std::wstring(fileSystem) == L"exFAT")) {
      fatRoot = root;
    }
  }
  if (fatRoot.empty()) {
    GTEST_SKIP() << "no FAT32 or exFAT volume here (under Wine file IDs survive a move, so only "
                    "a real FAT volume shows this)";
  }
  const std::wstring games = JoinPath(fatRoot, L"talvoria-fat-games");
  RemoveTree(games);
  ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
  Cache(games);
  ASSERT_TRUE(RemoveTree(desktop_));  // the shortcut fails after every move
  const InstallOutcome outcome = Install(games);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。");
  EXPECT_EQ(ListFolder(games).size(), 1u) << "everything went back and the stage is gone";
  RemoveTree(games);
}

}  // namespace
