// A full disk under the real download and install jobs: a small filesystem
// (tools/small-drive mounts it for the run) mapped as drive S: of the test
// prefix. The download stops with the free-space or write message and keeps
// its verified chunk; extraction stops and removes its stage; a drive that
// can take no further folder refuses the stage itself; the cache with the
// verified package survives and a later try finishes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/ProgressReporter.h"
#include "download/DownloadCache.h"
#include "download/DownloadJobs.h"
#include "download/DownloadMessages.h"
#include "download/ResumeRecord.h"
#include "install/Extraction.h"
#include "install/InstallJob.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "net/ManifestParser.h"
#include "net/Sha256Hasher.h"
#include "tests/reliability/Fuzz.h"
#include "tests/reliability/OverlapBomb.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VerifiedPackage.h"
#include "tests/support/WineDrive.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kChunk = kChunkBytes;
const wchar_t kDriveFolder[] = L"T:\\sandbox\\small-drive";
const wchar_t kDriveState[] = L"T:\\sandbox\\small-drive.state";
const wchar_t kLetter = L'S';

std::uint64_t FreeBytes(const std::wstring& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return 0;
  return available.QuadPart;
}

// Another program's file that takes all but `leave` bytes of the drive.
bool FillDrive(const std::wstring& path, std::uint64_t leave) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  const std::string block(kMiB, 'f');
  while (true) {
    const std::uint64_t free = FreeBytes(ParentPath(path));
    if (free <= leave) return true;
    const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(block.size(), free - leave));
    DWORD wrote = 0;
    if (!WriteFile(file.get(), block.data(), n, &wrote, nullptr) || wrote == 0) return true;
  }
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string state = ReadWholeFile(kDriveState);
    if (state.compare(0, 7, "mounted") != 0) {
      GTEST_SKIP() << (state.empty() ? std::string("tools/small-drive did not run") : state);
    }
    if (!WineDrive::Available()) GTEST_SKIP() << "needs Wine's mount manager to add a drive letter";
    WineDrive::Forget(kLetter);
    ASSERT_TRUE(drive_.Add(kLetter, kDriveFolder, DRIVE_FIXED));
    root_ = std::wstring(1, kLetter) + L":";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = root_ + L"\\" + std::wstring(info->name(), info->name() + std::strlen(info->name()));
    RemoveTree(directory_);
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
    filler_ = root_ + L"\\filler.bin";
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  void TearDown() override {
    if (directory_.empty()) return;
    DeleteFileW(filler_.c_str());
    RemoveTree(directory_);
    drive_.Remove();
  }

  StepResult Acquire(const std::string& json, Manifest& manifest, std::wstring& message) {
    EXPECT_TRUE(ParseManifest(json, manifest, message));
    ProgressReporter reporter(nullptr, nullptr);
    std::wstring packagePath;
    message.clear();
    return AcquirePackage(directory_, manifest, stop_.get(), TestCaTrust(), reporter, packagePath, message);
  }

  WineDrive drive_;
  std::wstring root_;
  std::wstring directory_;
  std::wstring filler_;
  UniqueHandle stop_;
};

std::string ManifestFor(const std::string& data, const std::string& url) {
  return ManifestJson().Package(data).Url(url).Connections(1).Text();
}

TEST_F(FullDiskTest, DownloadStopsWithTheWriteMessageKeepsItsVerifiedChunkAndFinishesLater) {
  const std::string data = PackageBytes(kChunk + kMiB, 5);
  const std::string key = "fulldisk-" + std::to_string(GetTickCount());
  ASSERT_TRUE(WriteServedFile(key + ".bin", data));
  SuiteCases suite("full-disk-download");
  suite.Next();

  // A source that fails the second chunk: the first is verified and kept.
  Manifest manifest;
  std::wstring message;
  StepResult result = Acquire(
      ManifestFor(data, TestUrl("/phased/" + key + ".bin?key=" + key + "&after=2&f.reset=1000")),
      manifest, message);
  ASSERT_EQ(result, SourceFailed);

  // Another program takes the space the second chunk needs.
  ASSERT_TRUE(FillDrive(filler_, 256 * 1024));
  result = Acquire(ManifestFor(data, FileUrl(key + ".bin", "tag=" + key + "-full")), manifest, message);
  // Linux ends a write on a full filesystem short, which the engine reports
  // as a write fault; a failed write would give the disk-full error.
  const bool writeMessage = message == AppendWindowsError(kMsgPartWriteFailed, ERROR_DISK_FULL) ||
                            message == AppendWindowsError(kMsgPartWriteFailed, ERROR_WRITE_FAULT);
  EXPECT_EQ(result, LocalError);
  EXPECT_TRUE(writeMessage) << testing::PrintToString(message);

  suite.Next();
  std::wstring cacheDirectory;
  {
    DownloadCache cache;
    ASSERT_TRUE(OpenDownloadCache(directory_, manifest, cache, message, CacheMode::Inspect));
    cacheDirectory = cache.directory;
    ResumeRecord record;
    ASSERT_TRUE(LoadResumeRecord(cache, manifest, record, message, false));
    EXPECT_EQ(record.chunkStates, "10") << "the verified chunk is kept";
  }
  EXPECT_TRUE(ReadWholeFile(JoinPath(cacheDirectory, kPackagePartName)).compare(0, kChunk, data, 0, kChunk) == 0);

  // With space again, only the missing chunk is fetched.
  suite.Next();
  ASSERT_TRUE(DeleteFileW(filler_.c_str()));
  result = Acquire(ManifestFor(data, FileUrl(key + ".bin", "tag=" + key + "-again")), manifest, message);
  EXPECT_EQ(result, Completed) << testing::PrintToString(message);
  EXPECT_TRUE(ReadWholeFile(JoinPath(cacheDirectory, kPackageZipName)) == data);
  const std::string requests = FetchLog(key + "-again");
  EXPECT_EQ(requests.find("Range: bytes=0-33554431"), std::string::npos) << "chunk 0 fetched twice";
  DeleteFileW((L"T:\\testdata\\www\\" + std::wstring(key.begin(), key.end()) + L".bin").c_str());
  suite.Report();
}

TEST_F(FullDiskTest, DownloadLargerThanTheFreeSpaceIsRefusedBeforeAnyByte) {
  SuiteCases suite("full-disk-free-space");
  suite.Next();
  Manifest manifest;
  std::wstring message;
  const std::uint64_t free = FreeBytes(root_ + L"\\");
  const std::string json =
      ManifestJson().Size(free + kMiB).Url(FileUrl("never-asked.bin")).Text();
  const StepResult result = Acquire(json, manifest, message);
  EXPECT_EQ(result, LocalError);
  EXPECT_EQ(message, kMsgNotEnoughSpace);
  EXPECT_GE(FreeBytes(root_ + L"\\") + 64 * 1024, free) << "nothing was reserved";
  suite.Report();
}

struct FillOnExtracting {
  std::wstring filler;
  bool filled = false;
};

void FillWhenExtractionStarts(const ProgressState& state, void* context) {
  auto* fill = static_cast<FillOnExtracting*>(context);
  if (state.stage == Extracting && !fill->filled) {
    fill->filled = true;
    FillDrive(fill->filler, 512 * 1024);
  }
}

std::vector<std::wstring> StagesIn(const std::wstring& folder) {
  std::vector<std::wstring> stages;
  for (const std::wstring& name : ListFolder(folder)) {
    if (name.compare(0, 12, L".mure-stage-") == 0) stages.push_back(name);
  }
  return stages;
}

TEST_F(FullDiskTest, ExtractionStopsRemovesItsStageAndTheCachedPackageSurvives) {
  const ZipWriterEntry a = StoredEntry("Game/data/a.bin", PackageBytes(6 * kMiB, 1));
  const ZipWriterEntry b = StoredEntry("Game/data/b.bin", PackageBytes(6 * kMiB, 2));
  const std::string zip = BuildZip({Launcher("Game/bin/start.exe"), a, b});
  const std::wstring games = JoinPath(directory_, L"Games");
  ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
  DownloadOutcome download;
  ASSERT_TRUE(MakeVerifiedPackage(games, zip, L"bin\\start.exe", download));
  SuiteCases suite("full-disk-extraction");

  // Another program fills the drive once the stage exists.
  suite.Next();
  FillOnExtracting fill{filler_};
  InstallOutcome outcome = RunInstallJob(games, download, stop_.get(), FillWhenExtractionStarts, &fill);
  ASSERT_TRUE(fill.filled);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, kMsgWriteStageFile) << testing::PrintToString(outcome.message);
  EXPECT_TRUE(StagesIn(games).empty()) << "the stage is removed";
  EXPECT_EQ(ReadWholeFile(download.packagePath), zip) << "the verified package survives";
  EXPECT_EQ(ListFolder(games).size(), 1u) << "only the cache is left";

  // With the space back, the same cache installs.
  suite.Next();
  ASSERT_TRUE(DeleteFileW(filler_.c_str()));
  const std::wstring desktop = JoinPath(directory_, L"Desktop");
  ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
  {
    TestDesktop testDesktop(desktop);
    ASSERT_TRUE(testDesktop.ok());
    outcome = RunInstallJob(games, download, stop_.get(), nullptr, nullptr);
  }
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(ReadWholeFile(JoinPath(games, L"data\\b.bin")), b.data);
  suite.Report();
}

// Where the archive's reader stands in the package file.
std::uint64_t ReadPosition(HANDLE archiveFile) {
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(archiveFile, zero, &position, FILE_CURRENT)) return 0;
  return static_cast<std::uint64_t>(position.QuadPart);
}

// Where the central directory begins (the end of the last entry's data):
// the offset the end record of an archive without a comment gives.
std::uint64_t CentralDirectoryOffset(const std::string& zip) {
  const auto* end = reinterpret_cast<const unsigned char*>(zip.data() + zip.size() - 22);
  return end[16] | (end[17] << 8) | (end[18] << 16) | (std::uint64_t{end[19]} << 24);
}

// Where an entry's data begins: its name follows its local header, which
// comes before every other mention of it and has no extra field here.
std::uint64_t DataOffset(const std::string& zip, const std::string& name) {
  return zip.find(name) + name.size();
}

// The writer's first report of written bytes holds the writer up until
// extraction, on its own thread, has read the archive up to `readAhead`:
// only then does the writer go on, into the full disk.
struct WriterHeldBack {
  HANDLE archiveFile;
  std::uint64_t readAhead;
  bool held = false;
  bool extractionAhead = false;
};

void HoldTheWriterBack(const ProgressState& state, void* context) {
  auto* hold = static_cast<WriterHeldBack*>(context);
  if (state.done == 0 || hold->held) return;
  hold->held = true;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 20000) {
    if (ReadPosition(hold->archiveFile) >= hold->readAhead) {
      hold->extractionAhead = true;
      return;
    }
    Sleep(1);
  }
}

// Extraction inflates ahead of the thread that writes. When the disk fills
// under the writer, the write failure is what the user is told, even when
// extraction has meanwhile found a fault of its own in a later entry, and
// extraction ends there instead of running on to the end of the archive.
TEST_F(FullDiskTest, WriteFailureBehindExtractionWinsAndEndsItEarly) {
  const auto stored = [](const char* name, std::uint64_t size, std::uint32_t seed) {
    return StoredEntry(name, PackageBytes(size, seed));
  };
  ZipWriterEntry badCrc = FileEntry("Game/data/bad.bin", "later entry with a wrong CRC");
  badCrc.crc = 0x12345678;
  std::vector<ZipWriterEntry> manySmall = {Launcher("Game/bin/start.exe"),
                                           stored("Game/data/a.bin", 6 * kMiB, 3)};
  for (int i = 0; i < 64; ++i) {
    manySmall.push_back(FileEntry("Game/data/s" + std::to_string(i) + ".txt", "small"));
  }
  const std::string badLater = BuildZip({Launcher("Game/bin/start.exe"),
                                         stored("Game/data/a.bin", 3 * kMiB / 2, 4), badCrc});
  const std::string smallLater = BuildZip(manySmall);
  const struct {
    const char* name;
    std::string zip;
    // How far extraction has read while the writer is held back at its
    // first file: past its own fault in the last entry; or through all of
    // a.bin, which the writer then fails to write (512 KiB are left).
    std::uint64_t readAhead;
    // Whether extraction may read on to the end of the archive.
    bool readsToTheEnd;
  } cases[] = {
      {"a later entry fails its own check while the writer is behind", badLater,
       CentralDirectoryOffset(badLater), true},
      {"many entries follow the one that cannot be written", smallLater,
       DataOffset(smallLater, "Game/data/a.bin") + 6 * kMiB, false},
  };
  SuiteCases suite("full-disk-writer-behind");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suite.Next();
    const std::wstring scratch = JoinPath(directory_, L"writer-ahead");
    RemoveTree(scratch);
    ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
    const InstallPaths paths = MakeInstallPaths(scratch);
    ArchiveUnderTest archive;
    const InspectionRun run =
        InspectArchive(paths, c.zip, L"bin\\start.exe", archive, stop_.get());
    ASSERT_TRUE(run.ok) << testing::PrintToString(run.message);
    ASSERT_TRUE(CreateDirectoryW(paths.stagePath.c_str(), nullptr));
    std::wstring message;
    std::vector<std::wstring> created;
    WriterHeldBack hold{archive.file(), c.readAhead};
    {
      StageDirectory stage;
      stage.path = paths.stagePath;
      stage.owned = true;
      // Another program leaves the drive all but full once the stage exists.
      ASSERT_TRUE(FillDrive(filler_, 512 * 1024));
      EXPECT_FALSE(ExtractToStage(archive.archive(), run.inspection, stage, stop_.get(),
                                  HoldTheWriterBack, &hold, message));
      created = stage.createdFiles;
    }
    ASSERT_TRUE(DeleteFileW(filler_.c_str()));
    EXPECT_TRUE(hold.extractionAhead) << "extraction never got ahead of the writer";
    EXPECT_EQ(message, kMsgWriteStageFile) << testing::PrintToString(message);
    // The writer created the launcher and the file it could not write, and
    // nothing after: it stops at its failure.
    EXPECT_EQ(created, (std::vector<std::wstring>{JoinPath(paths.stagePath, L"bin\\start.exe"),
                                                  JoinPath(paths.stagePath, L"data\\a.bin")}));
    if (!c.readsToTheEnd) {
      EXPECT_LT(ReadPosition(archive.file()), CentralDirectoryOffset(c.zip))
          << "extraction ran on to the end of the archive after the failure";
    }
    EXPECT_TRUE(IsPathAbsent(paths.stagePath)) << "the stage removes what it created";
  }
  suite.Report();
}

// Another program's empty files, until the drive can hold no further file
// or folder (its bytes are still free); their paths, to remove them again.
std::vector<std::wstring> FillEntries(const std::wstring& folder) {
  std::vector<std::wstring> made;
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return made;
  for (int i = 0; i < 100000; ++i) {
    const std::wstring path = JoinPath(folder, std::to_wstring(i));
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!file) break;
    made.push_back(path);
  }
  return made;
}

// A drive that can take no further folder (its entries used up by another
// program, its bytes still free): the staging folder cannot be created, the
// player is told so, and nothing changes; with room again the same cache
// installs.
TEST_F(FullDiskTest, AStagingFolderThatCannotBeCreatedChangesNothing) {
  const std::string zip = BuildZip({Launcher("Game/bin/start.exe"),
                                    FileEntry("Game/data/a.txt", "the game's data")});
  const std::wstring games = JoinPath(directory_, L"Games");
  ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
  DownloadOutcome download;
  ASSERT_TRUE(MakeVerifiedPackage(games, zip, L"bin\\start.exe", download));
  const std::vector<std::wstring> before = ListFolder(games);
  const std::wstring desktop = JoinPath(directory_, L"Desktop");
  ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
  TestDesktop testDesktop(desktop);
  ASSERT_TRUE(testDesktop.ok());

  SuiteCases suite("full-disk-stage");
  suite.Next();
  const std::wstring fillers = root_ + L"\\entries";
  const std::vector<std::wstring> made = FillEntries(fillers);
  ASSERT_FALSE(made.empty());
  const DWORD refusal = GetLastError();
  ASSERT_TRUE(refusal == ERROR_DISK_FULL || refusal == ERROR_HANDLE_DISK_FULL) << refusal;
  ASSERT_GT(FreeBytes(root_ + L"\\"), 16 * kMiB) << "only the entries are used up";
  InstallOutcome outcome = RunInstallJob(games, download, stop_.get(), nullptr, nullptr);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(outcome.mustRedownload);
  EXPECT_EQ(outcome.message, L"無法建立解壓暫存目錄，請檢查安裝目錄權限。");
  EXPECT_EQ(ListFolder(games), before) << "no stage, no game, the cache kept";
  EXPECT_EQ(ReadWholeFile(download.packagePath), zip);
  EXPECT_TRUE(ListFolder(desktop).empty());

  // With entries to spare again, the same cache installs.
  for (const std::wstring& path : made) DeleteFileW(path.c_str());
  RemoveDirectoryW(fillers.c_str());
  outcome = RunInstallJob(games, download, stop_.get(), nullptr, nullptr);
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  EXPECT_EQ(ReadWholeFile(JoinPath(games, L"data\\a.txt")), "the game's data");
  suite.Report();
}

TEST_F(FullDiskTest, OverlappingEntriesDeclaringMoreThanTheDriveAreRefusedBeforeAnyByte) {
  SuiteCases suite("full-disk-declared-size");
  suite.Next();
  std::uint64_t declared = 0;
  const std::string zip = OverlappingBomb(24, 4 * kMiB, declared);
  ASSERT_GT(declared, FreeBytes(root_ + L"\\"));
  const std::wstring games = JoinPath(directory_, L"Games");
  ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
  DownloadOutcome download;
  ASSERT_TRUE(MakeVerifiedPackage(games, zip, L"bin\\start.exe", download));
  FillOnExtracting neverExtracting{L""};
  const InstallOutcome outcome =
      RunInstallJob(games, download, stop_.get(), FillWhenExtractionStarts, &neverExtracting);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.message, kMsgDiskFull);
  EXPECT_FALSE(neverExtracting.filled) << "refused before the stage existed";
  EXPECT_EQ(ListFolder(games).size(), 1u);
  std::printf("a %zu-byte package declaring %llu bytes is refused by the free-space check\n", zip.size(),
              static_cast<unsigned long long>(declared));
  suite.Report();
}

}  // namespace
