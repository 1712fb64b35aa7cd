// What an interrupted run leaves in the install directory, settled by the
// next install job before anything else: a stage of an extraction cut short
// is removed; a move-in cut short anywhere is finished from its stage, for
// whichever package it belongs to, and nothing ever leaves the install
// directory on the way, so a player's files inside the game's folders are
// never lost to a recovery. The crashed states are laid out here exactly as a
// killed run leaves them: the stage an extraction fills, the journal the
// move-in keeps, the items renamed into place.
#include <atomic>
#include <map>
#include <thread>

#include "core/ReservedNames.h"
#include "download/DownloadJobs.h"
#include "folder/InstallRecord.h"
#include "install/DesktopShortcut.h"
#include "folder/MoveJournal.h"
#include "install/StageRecovery.h"
#include "tests/install/InstallJobFixture.h"

namespace {

constexpr wchar_t kStageInUse[] = L"暫存目錄正由其他程式使用，請關閉該程式後重試：";

// Every file below a folder with its content, by relative path.
std::map<std::wstring, std::string> TreeOf(const std::wstring& folder,
                                           const std::wstring& prefix = L"") {
  std::map<std::wstring, std::string> tree;
  for (const std::wstring& name : ListFolder(folder)) {
    const std::wstring path = JoinPath(folder, name);
    const std::wstring relative = prefix.empty() ? name : prefix + L"\\" + name;
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      tree[relative + L"\\"] = "";
      for (const auto& entry : TreeOf(path, relative)) tree.insert(entry);
    } else {
      tree[relative] = ReadWholeFile(path);
    }
  }
  return tree;
}

class StageRecoveryTest : public InstallJobTest {
 public:
  // The stage an extraction of GamePackage() leaves, items in the order the
  // move-in takes them, and the journal the move-in writes before its first
  // rename.
  void MakeExtractedStage(const std::string& packageSha256, const std::wstring& in = L"") {
    const std::wstring directory = in.empty() ? games_ : in;
    std::wstring name;
    ASSERT_TRUE(MakeUniqueName(kStageDirectoryPrefix, name));
    stage_ = JoinPath(directory, name);
    ASSERT_TRUE(CreateDirectoryW(stage_.c_str(), nullptr));
    for (const wchar_t* folder : {L"bin", L"data", L"data\\sub"}) {
      ASSERT_TRUE(CreateDirectoryW(JoinPath(stage_, folder).c_str(), nullptr));
    }
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"bin\\start.exe"), "MZ launcher"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"data\\big.bin"), BigData()));
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"data\\sub\\empty.txt"), ""));
    ASSERT_TRUE(WriteWholeFile(JoinPath(stage_, L"readme.txt"), "read me"));
    journal_ = MoveJournal();
    journal_.stageName = name;
    journal_.packageSha256 = packageSha256;
    journal_.version = "1.0";
    journal_.launcherRelativePath = L"bin\\start.exe";
    journal_.items = {L"bin", L"data", L"readme.txt"};
    journal_.states.assign(3, JournalItemState::InStage);
    ASSERT_TRUE(WriteMoveJournal(stage_, journal_));
  }

  // Renames the next item into place; its journal entry follows unless the
  // run "died" between the rename and the entry.
  void MoveNext(bool recorded = true) {
    const std::wstring directory = ParentPath(stage_);
    for (std::size_t i = 0; i < journal_.items.size(); ++i) {
      if (moved_[i]) continue;
      ASSERT_TRUE(MoveFileExW(JoinPath(stage_, journal_.items[i]).c_str(),
                              JoinPath(directory, journal_.items[i]).c_str(),
                              MOVEFILE_WRITE_THROUGH));
      moved_[i] = true;
      if (recorded) {
        ASSERT_TRUE(RecordItemState(stage_, journal_, i, JournalItemState::Moved));
      }
      return;
    }
  }

  void MoveAll() {
    for (std::size_t i = 0; i < journal_.items.size(); ++i) MoveNext();
  }

  std::wstring StageNameIn() const { return stage_.substr(ParentPath(stage_).size() + 1); }

  bool Extracted() const {
    for (const ProgressState& state : log_.reports) {
      if (state.stage == Extracting) return true;
    }
    return false;
  }

  void ExpectRecorded(const std::wstring& directory, const std::string& packageSha256) {
    InstallRecord record;
    ASSERT_EQ(LoadInstallRecord(directory, record), InstallRecordState::Loaded);
    EXPECT_EQ(record.packageSha256, packageSha256);
    EXPECT_EQ(record.launcherRelativePath, L"bin\\start.exe");
    EXPECT_EQ(record.items, (std::vector<std::wstring>{L"bin", L"data", L"readme.txt"}));
  }

  std::wstring stage_;
  MoveJournal journal_;
  bool moved_[3] = {false, false, false};
};

// Wherever the move-in was cut short, the next install finishes it from the
// stage: nothing is extracted again, the shortcut exists once (a temporary
// one the killed run left is gone), the record names the game, and neither
// the stage nor the cache is left.
TEST_F(StageRecoveryTest, MoveInCutShortAnywhereIsFinished) {
  const wchar_t* const temporaryLink = L".mure-link-{ABCDEF01-2345-6789-ABCD-EF0123456789}.lnk";
  const struct {
    const char* what;
    std::function<void(StageRecoveryTest&)> crash;
  } cases[] = {
      {"after the journal, before the first move", [](StageRecoveryTest&) {}},
      {"after one move", [](StageRecoveryTest& t) { t.MoveNext(); }},
      {"between a move and its journal entry",
       [](StageRecoveryTest& t) {
         t.MoveNext();
         t.MoveNext(false);
       }},
      {"while an entry was written (torn)",
       [](StageRecoveryTest& t) {
         t.MoveNext();
         t.MoveNext(false);
         const std::wstring journal = JoinPath(t.stage_, kMoveJournalName);
         ASSERT_TRUE(WriteWholeFile(journal, ReadWholeFile(journal) + std::string(30, '\x01')));
       }},
      {"after every move, before the shortcut", [](StageRecoveryTest& t) { t.MoveAll(); }},
      {"while the shortcut was written",
       [&](StageRecoveryTest& t) {
         t.MoveAll();
         ASSERT_TRUE(RecordShortcutPending(t.stage_, t.journal_, temporaryLink));
         ASSERT_TRUE(WriteWholeFile(JoinPath(t.desktop_, temporaryLink), ""));
       }},
      {"after the shortcut, before the journal knew",
       [](StageRecoveryTest& t) {
         t.MoveAll();
         ASSERT_TRUE(CreateDesktopShortcut(t.In(L"bin\\start.exe"), t.In(L"bin")));
       }},
      {"after the shortcut was recorded",
       [](StageRecoveryTest& t) {
         t.MoveAll();
         ASSERT_TRUE(CreateDesktopShortcut(t.In(L"bin\\start.exe"), t.In(L"bin")));
         ASSERT_TRUE(RecordShortcutMade(t.stage_, t.journal_));
       }},
      {"after the record, before the journal went",
       [](StageRecoveryTest& t) {
         t.MoveAll();
         ASSERT_TRUE(CreateDesktopShortcut(t.In(L"bin\\start.exe"), t.In(L"bin")));
         ASSERT_TRUE(RecordShortcutMade(t.stage_, t.journal_));
         ASSERT_TRUE(SaveRecordOfMoveIn(t.games_, t.journal_));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
    std::fill(std::begin(moved_), std::end(moved_), false);
    Cache(games_);
    MakeExtractedStage(download_.manifest.sha256);
    c.crash(*this);
    log_ = ProgressLog();

    const InstallOutcome outcome = Install(games_);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.message, L"");
    EXPECT_EQ(outcome.launcherPath, In(L"bin\\start.exe"));
    ExpectGameInstalled(games_);  // no stage, no cache
    ExpectRecorded(games_, download_.manifest.sha256);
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

// A kill after two items were moved in, then the player (or the half-started
// game) adds files inside them. Whatever package the move-in belongs to, it
// is finished forward, and every file the player added is still there: a
// recovery never moves anything out of the install directory. A move-in of
// another release ends as that release installed, which the install of this
// one then names instead of clashing with it.
TEST_F(StageRecoveryTest, FilesAddedInsideAJournalledFolderSurviveWhateverThePackage) {
  const std::string otherRelease(64, '0');
  const struct {
    const char* what;
    bool samePackage;
  } cases[] = {{"this package", true}, {"another package", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
    std::fill(std::begin(moved_), std::end(moved_), false);
    Cache(games_);
    MakeExtractedStage(c.samePackage ? download_.manifest.sha256 : otherRelease);
    MoveNext();  // bin
    MoveNext();  // data
    ASSERT_TRUE(WriteWholeFile(In(L"data\\save.dat"), "the player's save"));
    ASSERT_TRUE(CreateDirectoryW(In(L"bin\\mods").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(In(L"bin\\mods\\mod.txt"), "a mod"));
    log_ = ProgressLog();

    const InstallOutcome outcome = Install(games_);
    EXPECT_EQ(ReadWholeFile(In(L"data\\save.dat")), "the player's save");
    EXPECT_EQ(ReadWholeFile(In(L"bin\\mods\\mod.txt")), "a mod");
    EXPECT_EQ(ReadWholeFile(In(L"data\\big.bin")), BigData());
    EXPECT_EQ(ReadWholeFile(In(L"readme.txt")), "read me");
    EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
    EXPECT_FALSE(Extracted());
    if (c.samePackage) {
      EXPECT_TRUE(outcome.succeeded);
      EXPECT_EQ(outcome.message, L"");
      ExpectRecorded(games_, download_.manifest.sha256);
      EXPECT_EQ(ListFolder(games_),
                (std::vector<std::wstring>{L".mure-installer-record", L"bin", L"data", L"readme.txt"}));
    } else {
      EXPECT_FALSE(outcome.succeeded);
      EXPECT_EQ(outcome.message, L"此資料夾已安裝其他版本的遊戲，請選擇其他資料夾。");
      ExpectRecorded(games_, otherRelease);
      EXPECT_EQ(ListFolder(games_), (std::vector<std::wstring>{CacheName(), L".mure-installer-record",
                                                               L"bin", L"data", L"readme.txt"}));
      EXPECT_EQ(ReadWholeFile(download_.packagePath), package_) << "the new release stays cached";
    }
  }
}

// What a recovery cannot place stops it before anything is moved: a
// stranger standing where an item of the stage must go, an item in neither
// place, an item whose place a rollback found taken by another object. The
// player is told which staging folder holds the rest; nothing in the install
// directory, the stage or the journal has changed.
TEST_F(StageRecoveryTest, WhatCannotBePlacedStopsTheRecoveryWithNothingMoved) {
  const struct {
    const char* what;
    std::function<void(StageRecoveryTest&)> arrange;
  } cases[] = {
      {"a stranger where an item of the stage must go",
       [](StageRecoveryTest& t) { ASSERT_TRUE(WriteWholeFile(t.In(L"readme.txt"), "mine")); }},
      {"an item in neither place",
       [](StageRecoveryTest& t) {
         ASSERT_TRUE(MoveFileExW(JoinPath(t.stage_, L"data").c_str(),
                                 JoinPath(t.scratch_.path(), L"elsewhere").c_str(), 0));
       }},
      {"an item whose place a rollback found taken",
       [](StageRecoveryTest& t) {
         ASSERT_TRUE(MoveFileExW(t.In(L"bin").c_str(), t.In(L"bin-moved-away").c_str(), 0));
         ASSERT_TRUE(WriteWholeFile(t.In(L"bin"), "mine"));
         ASSERT_TRUE(RecordItemState(t.stage_, t.journal_, 0, JournalItemState::Abandoned));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    RemoveTree(JoinPath(scratch_.path(), L"elsewhere"));
    std::fill(std::begin(moved_), std::end(moved_), false);
    Cache(games_);
    MakeExtractedStage(download_.manifest.sha256);
    MoveNext();  // bin
    c.arrange(*this);
    const auto before = TreeOf(games_);

    const InstallOutcome outcome = Install(games_);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.mustRedownload);
    EXPECT_EQ(outcome.message, kUnsettled + stage_);
    EXPECT_EQ(TreeOf(games_), before) << "nothing moved, nothing deleted, the journal as it was";
    EXPECT_TRUE(ListFolder(desktop_).empty());
  }
}

TEST_F(StageRecoveryTest, DamagedJournalLeavesEverythingAndNamesTheStage) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  const std::wstring journalPath = JoinPath(stage_, kMoveJournalName);
  std::string bytes = ReadWholeFile(journalPath);
  bytes[20] ^= 1;  // inside the head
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

// The journal names its stage by the folder's own name: a removable drive
// that comes back under another letter after the kill still finishes.
TEST_F(StageRecoveryTest, JournalFollowsItsStageToAnotherDriveLetter) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  // The scratch folder shown as a drive of its own, as the same disk plugged
  // in again would appear.
  wchar_t letter = 0;
  for (wchar_t candidate = L'Q'; candidate <= L'Y' && letter == 0; ++candidate) {
    const std::wstring root{candidate, L':', L'\\'};
    if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) letter = candidate;
  }
  ASSERT_NE(letter, 0);
  const std::wstring device{letter, L':'};
  if (!DefineDosDeviceW(0, device.c_str(), scratch_.path().c_str())) {
    GTEST_SKIP() << "no drive letter could be given to a folder here (DefineDosDeviceW: "
                 << GetLastError() << ")";
  }
  const std::wstring games = device + games_.substr(scratch_.path().size());
  const UINT type = GetDriveTypeW((device + L"\\").c_str());
  InstallOutcome outcome;
  if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) outcome = Install(games);
  DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
  if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) {
    GTEST_SKIP() << "a letter given to a folder (as subst does on Windows) is no local disk "
                    "under Wine (drive type "
                 << type << "), and the installer takes only local disks";
  }
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(outcome.launcherPath, JoinPath(games, L"bin\\start.exe"));
  ExpectRecorded(games_, download_.manifest.sha256);
  EXPECT_EQ(ReadWholeFile(In(L"data\\big.bin")), BigData());
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// The install folder renamed after the kill still finishes.
TEST_F(StageRecoveryTest, JournalFollowsItsStageWhenTheInstallFolderIsRenamed) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  const std::wstring renamed = games_ + L" (renamed)";
  ASSERT_TRUE(MoveFileExW(games_.c_str(), renamed.c_str(), 0));
  const InstallOutcome outcome = Install(renamed);
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(outcome.launcherPath, JoinPath(renamed, L"bin\\start.exe"));
  ExpectRecorded(renamed, download_.manifest.sha256);
  EXPECT_EQ(ReadWholeFile(JoinPath(renamed, L"data\\big.bin")), BigData());
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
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
  EXPECT_EQ(ListFolder(games_),
            (std::vector<std::wstring>{L".mure-installer-record", L".mure-stage-backup", liveName,
                                       L"bin", L"data", L"readme.txt"}));
  EXPECT_EQ(ListFolder(live), std::vector<std::wstring>{L"being-written.bin"});
  EXPECT_EQ(ReadWholeFile(JoinPath(lookalike, L"keep.txt")), "keep");
}

// A move-in to finish whose stage another program holds open (a console
// sitting in it, a viewer, another installer) is not skipped: the player is
// told which folder is held, nothing moves, and once it is let go the next
// start finishes it.
TEST_F(StageRecoveryTest, HeldStageWithAMoveInToFinishIsNamed) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  const auto before = TreeOf(games_);
  {
    UniqueHandle console(CreateFileW(stage_.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(console);
    const InstallOutcome held = Install(games_);
    EXPECT_FALSE(held.succeeded);
    EXPECT_EQ(held.message, kStageInUse + stage_);
    EXPECT_EQ(TreeOf(games_), before);
  }
  const InstallOutcome outcome = Install(games_);
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  ExpectGameInstalled(games_);
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// Two installers start in one folder at once. The first to claim the stage
// finishes the move-in; the second, meeting the claim while the first is in
// the middle of it, is told the folder is held and touches nothing. One
// game, one shortcut.
TEST_F(StageRecoveryTest, TwoRecoveriesRacingOnOneStageActOnceOnItsJournal) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  UniqueHandle inside(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle resume(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> moves{0};
  gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>&) {
    if (point == MoveTestPoint::AfterMove && moves++ == 0) {
      SetEvent(inside.get());
      WaitForSingleObject(resume.get(), 30000);
    }
  };
  InstallOutcome first;
  std::thread firstInstaller([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    first = Install(games_);
    CoUninitialize();
  });
  ASSERT_EQ(WaitForSingleObject(inside.get(), 30000), WAIT_OBJECT_0);
  UniqueHandle secondStop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ProgressLog secondLog;
  const InstallOutcome second =
      RunInstallJob(games_, download_, secondStop.get(), RecordProgress, &secondLog);
  SetEvent(resume.get());
  firstInstaller.join();

  EXPECT_FALSE(second.succeeded);
  EXPECT_EQ(second.message, kStageInUse + stage_);
  EXPECT_TRUE(first.succeeded) << testing::PrintToString(first.message);
  EXPECT_EQ(first.message, L"");
  ExpectGameInstalled(games_);
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// Once a recovery has begun moving, a stop no longer undoes or halts it; a
// stop that arrives then only leaves the emptied stage for the next start,
// and the player is told the game is installed.
TEST_F(StageRecoveryTest, StopDuringARecoveryStillEndsInTheInstalledGame) {
  Cache(games_);
  MakeExtractedStage(download_.manifest.sha256);
  MoveNext();
  gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>&) {
    if (point == MoveTestPoint::AfterMove) SetEvent(stop_.get());
  };
  const InstallOutcome outcome = Install(games_);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"遊戲與捷徑已建立，部分暫存檔無法清除。");
  EXPECT_EQ(outcome.launcherPath, In(L"bin\\start.exe"));
  ExpectRecorded(games_, download_.manifest.sha256);
  EXPECT_EQ(ReadWholeFile(In(L"data\\big.bin")), BigData());
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// The install's last steps meet a journal another program holds open (a
// scanner reading it past the retries): the game and its shortcut stand, but
// the journal, the stage and the download cache stay. The next start settles
// it without the network and without a download: the move-in is found
// finished, the record stands, the leftovers go, and the game is offered.
TEST_F(StageRecoveryTest, JournalThatCannotBeDeletedCostsNoDownload) {
  Cache(games_);
  std::unique_ptr<ScannerHold> scanner;
  gMoveHook = [&](MoveTestPoint point, const std::vector<MoveRecord>&) {
    const std::wstring stage = FindStage(games_);
    if (point == MoveTestPoint::AfterMove && !scanner && FileExists(In(L"readme.txt"))) {
      scanner = std::make_unique<ScannerHold>(JoinPath(stage, kMoveJournalName), 5000);
    }
  };
  const InstallOutcome outcome = Install(games_);
  ASSERT_TRUE(scanner && scanner->holding());
  scanner.reset();
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, L"遊戲與捷徑已建立，部分暫存檔無法清除。");
  ExpectRecorded(games_, download_.manifest.sha256);
  const std::wstring stage = FindStage(games_);
  ASSERT_FALSE(stage.empty());
  EXPECT_EQ(ListFolder(stage), std::vector<std::wstring>{L".mure-stage-journal"});
  EXPECT_EQ(ReadWholeFile(download_.packagePath), package_) << "the cache stays until it is settled";

  const std::string unreachable = "https://localhost:1/installer/manifest.json";
  const PrepareOutcome prepared = RunPrepareJobFrom(unreachable.c_str(), nullptr, games_,
                                                    stop_.get(), RecordProgress, nullptr, &log_);
  EXPECT_TRUE(prepared.interruptedInstall);
  EXPECT_EQ(prepared.installedLauncherPath, L"");
  const DownloadOutcome next = RunSettledDownloadJobFrom(unreachable.c_str(), nullptr, games_,
                                                         stop_.get(), RecordProgress, &log_, nullptr);
  EXPECT_EQ(next.status, AlreadyInstalled) << testing::PrintToString(next.message);
  EXPECT_EQ(next.launcherPath, In(L"bin\\start.exe"));
  ExpectGameInstalled(games_);  // no stage, no cache
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
}

// On FAT and exFAT a file gets a new ID when it moves to another folder; the
// in-run rollback must compare with the ID read where the item stands after
// the move, or every item looks like a stranger's. (Recovery compares no ID
// at all.) Wine keeps IDs across moves, so this needs a real FAT volume on
// Windows.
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
