// The installer program end to end, driven from outside like a player:
// start it, press its button, pause, kill it, start it again, and check what
// arrived on disk and what the server was asked for.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/UniqueHandles.h"
#include "download/ResumeRecord.h"
#include "install/RememberedInstallDirectory.h"
#include "net/ManifestParser.h"
#include "net/Sha256Hasher.h"
#include "tests/support/InstallerProgram.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipWriter.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

class InstallerFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test_ = name;
    ASSERT_FALSE(directory_.empty());
    ASSERT_FALSE(desktopFolder_.empty());
    desktop_ = std::make_unique<TestDesktop>(desktopFolder_);
    ASSERT_TRUE(desktop_->ok());
    RememberInstallDirectory(directory_);
    launcher_ = ReadWholeFile(L"T:\\tools\\demogame\\Launcher.exe");
    ASSERT_FALSE(launcher_.empty());
  }
  void TearDown() override {
    desktop_.reset();
  }

  // A package of the demo launcher and `dataBytes` of incompressible data,
  // served under the test's name; the manifest lists `urls` (queries on it).
  void Publish(std::size_t dataBytes, const std::vector<std::string>& queries,
               int connections = 2) {
    MakePackage(dataBytes);
    std::vector<std::string> urls;
    for (const std::string& query : queries) urls.push_back(FileUrl("e2e-" + test_ + ".zip", query));
    Announce(urls, connections);
  }

  // The same package behind one held source: of its requests (the probe is
  // the first), those numbered after+1 to after+count stop part of the way
  // and wait for the client to leave; all others are served whole.
  void PublishHeld(std::size_t dataBytes, int after, int count, const std::string& query) {
    MakePackage(dataBytes);
    Announce({HeldFileUrl("e2e-" + test_ + ".zip", after, count, kMiB, query)}, 2);
  }

  void MakePackage(std::size_t dataBytes) {
    world_ = PackageBytes(dataBytes, static_cast<std::uint32_t>(dataBytes));
    package_ = BuildZip({FileEntry("Launcher.exe", launcher_), StoredEntry("data/world.pak", world_)});
    ASSERT_TRUE(WriteServedFile("e2e-" + test_ + ".zip", package_));
  }

  void Announce(const std::vector<std::string>& urls, int connections) {
    const std::string json = ManifestJson()
                                 .Version("9.9")
                                 .Package(package_)
                                 .Sources(urls)
                                 .Launcher("Launcher.exe")
                                 .Connections(connections)
                                 .Text();
    std::wstring message;
    ASSERT_TRUE(ParseManifest(json, manifest_, message)) << testing::PrintToString(message);
    ServeBuiltinManifest(json);
  }

  // Polls the server's log until it holds at least `count` requests of the tag.
  static bool WaitForRequests(const std::string& tag, std::size_t count) {
    for (int i = 0; i < 300; ++i) {
      const std::string log = FetchLog(tag);
      std::size_t seen = 0;
      for (std::size_t at = log.find("\r\n\r\n"); at != std::string::npos;
           at = log.find("\r\n\r\n", at + 4)) {
        ++seen;
      }
      if (seen >= count) return true;
      Sleep(100);
    }
    return false;
  }

  void ExpectInstalled() {
    EXPECT_EQ(ReadWholeFile(directory_ + L"\\Launcher.exe"), launcher_);
    EXPECT_EQ(ReadWholeFile(directory_ + L"\\data\\world.pak"), world_);
    EXPECT_EQ(ListFolder(desktopFolder_), std::vector<std::wstring>{L"Veyrendal.lnk"});
    EXPECT_EQ(ListFolder(directory_),
              (std::vector<std::wstring>{L".mure-installer-record", L"Launcher.exe", L"data"}))
        << "cache and stage are gone";
  }

  // A package whose extraction takes a while: the launcher and thousands of
  // small files, each a create, a write, a flush and a close.
  void PublishManySmallFiles(int count) {
    std::vector<ZipWriterEntry> entries{FileEntry("Launcher.exe", launcher_)};
    for (int i = 0; i < count; ++i) {
      entries.push_back(FileEntry("data/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
                                  PackageBytes(4096, static_cast<std::uint32_t>(i))));
    }
    package_ = BuildZip(entries);
    ASSERT_TRUE(WriteServedFile("e2e-" + test_ + ".zip", package_));
    const std::string json = ManifestJson()
                                 .Version("9.9")
                                 .Package(package_)
                                 .Sources({FileUrl("e2e-" + test_ + ".zip", "")})
                                 .Launcher("Launcher.exe")
                                 .Text();
    std::wstring message;
    ASSERT_TRUE(ParseManifest(json, manifest_, message)) << testing::PrintToString(message);
    ServeBuiltinManifest(json);
  }

  std::vector<std::wstring> Stages() {
    std::vector<std::wstring> stages;
    for (const std::wstring& name : ListFolder(directory_)) {
      if (name.compare(0, 12, L".mure-stage-") == 0) stages.push_back(name);
    }
    return stages;
  }

  // Pressed once, and closed once the extraction has put the file named
  // into its staging folder; returns how long the window stayed on the
  // screen after the close (-1 when the moment never came or it never went).
  long CloseWhileExtracting(InstallerProgram& installer, const std::wstring& extracted) {
    if (!installer.WaitCaption(kCaptionStart, 30000) || !installer.Press()) return -1;
    bool extracting = false;
    for (int i = 0; i < 120000 && !extracting; ++i) {
      const std::vector<std::wstring> stages = Stages();
      extracting = !stages.empty() && FileExists(directory_ + L"\\" + stages[0] + L"\\" + extracted);
      if (!extracting) Sleep(1);
    }
    if (!extracting) return -1;
    const DWORD pressed = GetTickCount();
    installer.PressClose();
    while (installer.Visible()) {
      if (GetTickCount() - pressed > 10000) return -1;
      Sleep(1);
    }
    return static_cast<long>(GetTickCount() - pressed);
  }

  // The verified chunks of the record the running installer keeps on disk.
  std::string ChunkStatesOnDisk() {
    std::string identity;
    DownloadIdentity(manifest_, identity);
    const std::string hex = manifest_.sha256;
    const std::wstring path = directory_ + L"\\.mure-installer-" +
                              std::wstring(hex.begin(), hex.end()) + L"\\progress.dat";
    ResumeRecord record;
    std::wstring message;
    DecodeResumeRecord(ReadWholeFile(path), identity, manifest_.size, record, message);
    return record.chunkStates;
  }

  std::vector<std::string> ChunkRangesRequested(const std::string& tag) {
    std::vector<std::string> ranges;
    const std::string log = FetchLog(tag);
    for (std::size_t at = log.find("Range: bytes="); at != std::string::npos;
         at = log.find("Range: bytes=", at + 1)) {
      ranges.push_back(log.substr(at + 13, log.find("\r\n", at) - at - 13));
    }
    return ranges;
  }

  std::string test_;
  ScratchDirectory scratch_{L"e2e"};
  ScratchDirectory desktopScratch_{L"e2e-desktop"};
  const std::wstring directory_ = scratch_.path();
  const std::wstring desktopFolder_ = desktopScratch_.path();
  std::unique_ptr<TestDesktop> desktop_;
  std::string launcher_;
  std::string package_;
  std::string world_;
  Manifest manifest_;
};

TEST_F(InstallerFlowTest, PressOnceInstallsAndStartsTheGame) {
  Publish(3 * kMiB, {"", "ranges=ignore"});
  InstallerProgram installer;
  ASSERT_TRUE(installer.Start());
  ASSERT_TRUE(installer.WaitCaption(kCaptionStart, 30000)) << testing::PrintToString(installer.Caption());
  // Pressed at once: a press during the prepare job starts the download as
  // soon as that job has ended.
  ASSERT_TRUE(installer.Press());
  ASSERT_TRUE(installer.WaitCaption(kCaptionLaunch, 120000))
      << testing::PrintToString(installer.Caption());
  ExpectInstalled();

  ASSERT_TRUE(installer.Press());
  const std::wstring marker = directory_ + L"\\launched.txt";
  for (int i = 0; i < 100 && !FileExists(marker); ++i) Sleep(100);
  ASSERT_TRUE(FileExists(marker)) << "the launcher was started";
  const std::string started = ReadWholeFile(marker);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(started.data()), started.size() / 2),
            directory_)
      << "in the install directory";
  EXPECT_TRUE(installer.Close());
  // The game outlives the installer, as it should; the test ends it.
  for (int i = 0; i < 50; ++i) {
    HWND game = FindWindowW(L"TalvoriaDemoGame", nullptr);
    DWORD processId = 0;
    if (game != nullptr && GetWindowThreadProcessId(game, &processId) != 0) {
      UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
      if (process) {
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 10000);
      }
      break;
    }
    Sleep(100);
  }
}

// Installed, then started again with the manifest out of reach (the
// connection dies before a byte of it arrives): the installer still offers
// the game, from its install record.
TEST_F(InstallerFlowTest, InstalledGameIsOfferedWhenTheManifestCannotBeFetched) {
  Publish(3 * kMiB, {""});
  {
    InstallerProgram installer;
    ASSERT_TRUE(installer.Start());
    ASSERT_TRUE(installer.WaitCaption(kCaptionStart, 30000));
    ASSERT_TRUE(installer.Press());
    ASSERT_TRUE(installer.WaitCaption(kCaptionLaunch, 120000))
        << testing::PrintToString(installer.Caption());
    EXPECT_TRUE(installer.Close());
  }
  AliasBuiltinManifest("/files/installer/manifest.json?reset=0");
  InstallerProgram offline;
  ASSERT_TRUE(offline.Start());
  EXPECT_TRUE(offline.WaitCaption(kCaptionLaunch, 30000)) << testing::PrintToString(offline.Caption());
  ExpectInstalled();
  EXPECT_TRUE(offline.Close());
  ServeBuiltinManifest(ReadWholeFile(L"T:\\testdata\\www\\installer\\manifest.json"));
}

// The player closes the window while thousands of files are being
// extracted: it leaves the screen at once, whatever the stage's removal
// costs, and no staging folder is left once the process has ended on its
// own, or, killed right after the close, once it has been started again.
TEST_F(InstallerFlowTest, CloseWhileExtractingHidesAtOnceAndLeavesNoStage) {
  // A window that stayed until the stage was emptied stays most of a second
  // here, and seconds on a busy machine; hiding it is a message away.
  constexpr long kHiddenWithinMs = 200;
  PublishManySmallFiles(6000);
  // Half of them in the stage: emptying it takes far longer than that.
  const std::wstring halfWay = L"data\\d30\\f3000.txt";
  {
    InstallerProgram installer;
    ASSERT_TRUE(installer.Start());
    const long hiddenAfter = CloseWhileExtracting(installer, halfWay);
    ASSERT_GE(hiddenAfter, 0) << "closed while extracting, and hidden";
    EXPECT_LT(hiddenAfter, kHiddenWithinMs);
    ASSERT_TRUE(installer.WaitForExit(60000)) << "the process ends once the job has";
    EXPECT_EQ(Stages(), std::vector<std::wstring>{}) << "removed before the process ended";
    EXPECT_FALSE(FileExists(directory_ + L"\\Launcher.exe")) << "nothing was moved in";
  }
  {
    InstallerProgram installer;
    ASSERT_TRUE(installer.Start());
    const long hiddenAfter = CloseWhileExtracting(installer, halfWay);
    ASSERT_GE(hiddenAfter, 0) << "closed while extracting, and hidden";
    EXPECT_LT(hiddenAfter, kHiddenWithinMs);
    installer.Kill();
  }
  InstallerProgram again;
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitCaption(kCaptionStart, 30000)) << testing::PrintToString(again.Caption());
  ASSERT_TRUE(again.Press());
  ASSERT_TRUE(again.WaitCaption(kCaptionLaunch, 120000)) << testing::PrintToString(again.Caption());
  EXPECT_EQ(Stages(), std::vector<std::wstring>{}) << "the killed run's stage was removed";
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Launcher.exe"), launcher_);
  EXPECT_TRUE(again.Close());
}

TEST_F(InstallerFlowTest, PauseAndResumeInTheSameWindow) {
  // Both chunk requests of the first run stop part of the way and wait: the
  // pause lands in the middle of the download however fast the machine is.
  PublishHeld(40 * kMiB, 1, 2, "tag=e2e-pause");
  InstallerProgram installer;
  ASSERT_TRUE(installer.Start());
  ASSERT_TRUE(installer.WaitCaption(kCaptionStart, 30000));
  ASSERT_TRUE(installer.Press());
  ASSERT_TRUE(installer.WaitCaption(kCaptionPause, 30000));
  ASSERT_TRUE(WaitForRequests("e2e-pause", 3)) << "the probe and both chunks were asked for";
  ASSERT_TRUE(installer.Press());
  ASSERT_TRUE(installer.WaitCaption(kCaptionResume, 30000)) << testing::PrintToString(installer.Caption());
  ASSERT_TRUE(installer.Press());
  ASSERT_TRUE(installer.WaitCaption(kCaptionLaunch, 120000))
      << testing::PrintToString(installer.Caption());
  ExpectInstalled();
  EXPECT_TRUE(installer.Close());
}

TEST_F(InstallerFlowTest, KilledInstallerResumesWithoutFetchingVerifiedChunksAgain) {
  // Of the first run's three chunk requests, the first is served whole and
  // the other two stop part of the way and wait: the kill comes after one
  // chunk is verified and before the download can end.
  PublishHeld(70 * kMiB, 2, 2, "tag=e2e-kill");
  {
    InstallerProgram installer;
    ASSERT_TRUE(installer.Start());
    ASSERT_TRUE(installer.WaitCaption(kCaptionStart, 30000));
    ASSERT_TRUE(installer.Press());
    bool verifiedOne = false;
    for (int i = 0; i < 600 && !verifiedOne; ++i) {
      verifiedOne = ChunkStatesOnDisk().find(kChunkVerified) != std::string::npos;
      if (!verifiedOne) Sleep(100);
    }
    ASSERT_TRUE(verifiedOne) << "a chunk was verified before the kill";
    installer.Kill();
  }
  const std::string verified = ChunkStatesOnDisk();
  ASSERT_NE(verified.find(kChunkPending), std::string::npos) << "killed before the end";
  const std::size_t before = ChunkRangesRequested("e2e-kill").size();

  InstallerProgram again;
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitCaption(kCaptionResume, 30000))
      << "the held download is offered: " << testing::PrintToString(again.Caption());
  ASSERT_TRUE(again.Press());
  ASSERT_TRUE(again.WaitCaption(kCaptionLaunch, 120000)) << testing::PrintToString(again.Caption());
  ExpectInstalled();
  const std::vector<std::string> ranges = ChunkRangesRequested("e2e-kill");
  for (std::size_t i = before; i < ranges.size(); ++i) {
    const std::uint64_t start = std::stoull(ranges[i].substr(0, ranges[i].find('-')));
    const std::size_t chunk = static_cast<std::size_t>(start / kChunkBytes);
    EXPECT_NE(verified[chunk], kChunkVerified) << "chunk " << chunk << " fetched again: " << ranges[i];
  }
  EXPECT_TRUE(again.Close());
}

TEST_F(InstallerFlowTest, MirrorDyingMidDownloadIsReplacedByTheNext) {
  Publish(40 * kMiB, {"tag=e2e-dying&reset=3000000", "tag=e2e-healthy"});
  InstallerProgram installer;
  ASSERT_TRUE(installer.Start());
  ASSERT_TRUE(installer.WaitCaption(kCaptionStart, 30000));
  ASSERT_TRUE(installer.Press());
  ASSERT_TRUE(installer.WaitCaption(kCaptionLaunch, 120000))
      << testing::PrintToString(installer.Caption());
  ExpectInstalled();
  EXPECT_FALSE(ChunkRangesRequested("e2e-dying").empty());
  EXPECT_FALSE(ChunkRangesRequested("e2e-healthy").empty());
  EXPECT_TRUE(installer.Close());
}

// A kill in the middle of the move-in: one item already in the install
// directory, the rest in the stage. Started again and pressed once, the
// installer finishes the move-in (nothing is downloaded or extracted again),
// makes the shortcut, and leaves neither stage nor cache.
TEST_F(InstallerFlowTest, KilledDuringTheMoveInFinishesOnTheNextPress) {
  Publish(3 * kMiB, {"tag=e2e-movein"});
  {
    InstallerProgram installer;
    ASSERT_TRUE(installer.Start(L"--hold-in-move-in"));
    ASSERT_TRUE(installer.WaitCaption(kCaptionStart, 30000));
    ASSERT_TRUE(installer.Press());
    bool held = false;
    for (int i = 0; i < 1200 && !held; ++i) {
      held = FileExists(directory_ + L"\\data") && !FileExists(directory_ + L"\\Launcher.exe");
      if (!held) Sleep(50);
    }
    ASSERT_TRUE(held) << "one of the two items was moved in";
    installer.Kill();
  }
  std::size_t stages = 0;
  for (const std::wstring& name : ListFolder(directory_)) {
    stages += name.compare(0, 12, L".mure-stage-") == 0 ? 1 : 0;
  }
  ASSERT_EQ(stages, 1u);
  ASSERT_TRUE(ListFolder(desktopFolder_).empty());
  const std::size_t requested = ChunkRangesRequested("e2e-movein").size();

  InstallerProgram again;
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitCaption(kCaptionStart, 30000)) << testing::PrintToString(again.Caption());
  ASSERT_TRUE(again.Press());
  ASSERT_TRUE(again.WaitCaption(kCaptionLaunch, 120000)) << testing::PrintToString(again.Caption());
  ExpectInstalled();
  EXPECT_EQ(ChunkRangesRequested("e2e-movein").size(), requested)
      << "the verified package in the cache served the restart";
  EXPECT_TRUE(again.Close());

  // Started once more, it offers the game at once.
  InstallerProgram third;
  ASSERT_TRUE(third.Start());
  ASSERT_TRUE(third.WaitCaption(kCaptionLaunch, 30000)) << testing::PrintToString(third.Caption());
  ExpectInstalled();
  EXPECT_TRUE(third.Close());
}

}  // namespace
