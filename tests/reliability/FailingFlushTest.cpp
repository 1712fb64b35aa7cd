// A disk that fails to flush under extraction: tools/unflushable-drive mounts
// it for the run (a FUSE filesystem on which every flush of a file whose name
// contains "unflushable" waits 300 ms and then fails with an I/O error), and
// the tests reach it as T:\sandbox\unflushable-drive. The flush runs behind
// extraction, which meanwhile goes on to later entries: a failed flush is
// still what the player is told when a later entry turns out to be damaged,
// because it comes first in the archive, and the stage is removed. With the
// helper threads refused, the flush fails the same way where it is handed
// over.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "install/Extraction.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "install/StageFileWriter.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadRefusal.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

const wchar_t kDriveFolder[] = L"T:\\sandbox\\unflushable-drive";
const wchar_t kDriveState[] = L"T:\\sandbox\\unflushable-drive.state";

class FailingFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string state = ReadWholeFile(kDriveState);
    if (state.compare(0, 7, "mounted") != 0) {
      GTEST_SKIP() << (state.empty() ? std::string("tools/unflushable-drive did not run") : state);
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = JoinPath(kDriveFolder, std::wstring(info->name(), info->name() + std::strlen(info->name())));
    RemoveTree(scratch_);
    ASSERT_TRUE(CreateDirectoryW(scratch_.c_str(), nullptr));
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  void TearDown() override {
    if (!scratch_.empty()) RemoveTree(scratch_);
  }

  std::wstring scratch_;
  UniqueHandle stop_;
};

TEST_F(FailingFlushTest, FirstFailureInArchiveOrderIsReportedAndTheStageRemoved) {
  ZipWriterEntry badCrc = FileEntry("Game/data/bad.bin", "an entry with a wrong CRC");
  badCrc.crc = 0x12345678;
  const ZipWriterEntry unflushable =
      StoredEntry("Game/data/unflushable.bin", PackageBytes(300000, 7));
  const struct {
    const char* what;
    std::vector<ZipWriterEntry> entries;
    const wchar_t* message;
    bool unflushableCreated;
  } cases[] = {
      {"a flush fails while a later entry's CRC is wrong",
       {Launcher("Game/bin/start.exe"), unflushable, badCrc}, kMsgFlushStageFile, true},
      {"an entry's CRC is wrong before the file that cannot be flushed",
       {Launcher("Game/bin/start.exe"), badCrc, unflushable}, kMsgZipEntryCheckFailed, false},
  };
  SuiteCases suite("failing-flush-extraction");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    suite.Next();
    const std::wstring folder = JoinPath(scratch_, L"extract");
    RemoveTree(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const InstallPaths paths = MakeInstallPaths(folder);
    ArchiveUnderTest archive;
    const InspectionRun run =
        InspectArchive(paths, BuildZip(c.entries), L"bin\\start.exe", archive, stop_.get());
    ASSERT_TRUE(run.ok) << testing::PrintToString(run.message);
    ASSERT_TRUE(CreateDirectoryW(paths.stagePath.c_str(), nullptr));
    std::wstring message;
    std::vector<std::wstring> created;
    bool extracted = true;
    {
      StageDirectory stage;
      stage.path = paths.stagePath;
      stage.owned = true;
      extracted = ExtractToStage(archive.archive(), run.inspection, stage, stop_.get(), nullptr,
                                 nullptr, message);
      created = stage.createdFiles;
    }
    EXPECT_FALSE(extracted);
    EXPECT_EQ(message, c.message) << testing::PrintToString(message);
    const auto wasCreated = [&](const wchar_t* name) {
      return std::find(created.begin(), created.end(), JoinPath(paths.stagePath, name)) !=
             created.end();
    };
    // Extraction got as far as the damaged entry, behind the flush too.
    EXPECT_TRUE(wasCreated(L"data\\bad.bin"));
    EXPECT_EQ(wasCreated(L"data\\unflushable.bin"), c.unflushableCreated);
    EXPECT_TRUE(IsPathAbsent(paths.stagePath)) << "the stage removes what it created";
  }
  suite.Report();
}

// The flusher refused as a thread: the file is flushed where its end is
// handed over, the failure stops everything after it, and nothing handed over
// later is created.
TEST_F(FailingFlushTest, FlushOnTheHandingThreadFailsTheSameWay) {
  SuiteCases suite("failing-flush-fallback");
  suite.Next();
  StageDirectory stage;
  stage.path = JoinPath(scratch_, L".mure-stage-flush");
  ASSERT_TRUE(CreateDirectoryW(stage.path.c_str(), nullptr));
  stage.owned = true;
  const std::wstring names[] = {L"unflushable.bin", L"later.bin"};
  const std::string data = PackageBytes(100000, 8);
  std::wstring message;
  bool finished = true;
  {
    StageFileWriter writer(stage, stop_.get(), nullptr, nullptr, 2 * data.size());
    {
      ThreadRefusal refusal;
      ASSERT_TRUE(refusal.Refusing());
      writer.Start();
    }
    for (const std::wstring& name : names) {
      if (!writer.QueueFile(name)) break;
      unsigned char* buffer = writer.DataBuffer();
      if (buffer == nullptr) break;
      std::memcpy(buffer, data.data(), data.size());
      writer.QueueData(data.size());
      writer.QueueEnd(true);
    }
    finished = writer.Finish(message);
  }
  EXPECT_FALSE(finished);
  EXPECT_EQ(message, kMsgFlushStageFile);
  EXPECT_TRUE(IsPathAbsent(JoinPath(stage.path, L"later.bin")));
  const std::wstring stagePath = stage.path;
  stage = StageDirectory();
  EXPECT_TRUE(IsPathAbsent(stagePath));
  suite.Report();
}

}  // namespace
