// Extraction into a real staging directory: contents, the record of what was
// created, progress, every refusal with its message, and stop requests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/Extraction.h"
#include "install/InstallMessages.h"
#include "install/PathUtils.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/install/ZipFixtures.h"
#include "tests/install/ZipWriter.h"

namespace {

std::string Mixed(std::size_t size, std::uint32_t seed = 7) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<char>(i % 4 == 0 ? (seed >> 24) : 'A' + (i / 64) % 26);
  }
  return data;
}

ZipWriterEntry With(ZipWriterEntry entry, const std::function<void(ZipWriterEntry&)>& change) {
  change(entry);
  return entry;
}

ZipWriterEntry Launcher() { return FileEntry("bin/start.exe", "MZ launcher"); }

struct ProgressLog {
  std::vector<ProgressState> reports;
  HANDLE stopEvent = nullptr;    // set once done passes stopAbove
  std::uint64_t stopAbove = 0;
};

void RecordProgress(const ProgressState& state, void* context) {
  auto* log = static_cast<ProgressLog*>(context);
  log->reports.push_back(state);
  if (log->stopEvent && state.done > log->stopAbove) SetEvent(log->stopEvent);
}

class ExtractionTest : public ::testing::Test {
 protected:
  // Inspects the archive (which must pass), creates the stage root, lets the
  // test change the inspection or the stage, and extracts.
  bool Extract(const std::string& zip, std::wstring& message,
               const std::function<void(ZipInspection&)>& tamper = nullptr) {
    RemoveTree(paths_.stagePath);
    stage_ = StageDirectory();
    log_ = ProgressLog();
    ArchiveUnderTest file;
    InspectionRun run = InspectArchive(paths_, zip, L"bin\\start.exe", file, stop_.handle.get());
    EXPECT_TRUE(run.ok) << "inspection refused the archive";
    if (!run.ok) return false;
    inspection_ = run.inspection;
    EXPECT_TRUE(CreateDirectoryW(paths_.stagePath.c_str(), nullptr));
    stage_.path = paths_.stagePath;
    stage_.owned = true;
    if (tamper) tamper(inspection_);
    return ExtractToStage(file.archive(), inspection_, stage_, stop_.handle.get(), RecordProgress,
                          &log_, message);
  }

  std::wstring Staged(const std::wstring& name) const { return JoinPath(paths_.stagePath, name); }

  ScratchDirectory scratch_{L"zip-extract"};
  InstallPaths paths_ = MakeInstallPaths(scratch_.path());
  StopEvent stop_;
  StageDirectory stage_;
  ZipInspection inspection_;
  ProgressLog log_;
};

TEST_F(ExtractionTest, ArchiveIsExtractedAndEveryCreatedPathIsRecorded) {
  const std::string big = Mixed(700000);
  const std::string forged = Mixed(999, 3) + ForgeCrcSuffix(Mixed(999, 3), 0x08074B50);
  const std::string zip = BuildZip({
      DirectoryEntry("Game/"),
      FileEntry("Game/bin/start.exe", "MZ launcher"),
      DirectoryEntry("Game/data/"),
      FileEntry("Game/data/big.bin", big),
      With(FileEntry("Game/data/stored.txt", "stored text"), [](ZipWriterEntry& e) { e.method = 0; }),
      FileEntry("Game/empty.txt", ""),
      // Deflated, yet without a single stored byte, as some writers keep an empty file.
      With(FileEntry("Game/no-stream.txt", ""), [](ZipWriterEntry& e) { e.compressed = ""; }),
      With(FileEntry("Game/streamed.bin", Mixed(5000, 5)), [](ZipWriterEntry& e) {
        e.descriptor = true;
        e.descriptorSignature = false;
      }),
      With(FileEntry("Game/forged.bin", forged), [](ZipWriterEntry& e) {
        e.descriptor = true;
        e.descriptorSignature = false;
      }),
      With(FileEntry("Game/z64.bin", Mixed(3000, 9)), [](ZipWriterEntry& e) {
        e.zip64 = true;
        e.descriptor = true;
      }),
      FileEntry("Game/sub/deep/x.txt", "deep"),
  });
  std::wstring message;
  ASSERT_TRUE(Extract(zip, message)) << message.size();
  EXPECT_TRUE(message.empty());

  EXPECT_EQ(ReadWholeFile(Staged(L"bin\\start.exe")), "MZ launcher");
  EXPECT_EQ(ReadWholeFile(Staged(L"data\\big.bin")), big);
  EXPECT_EQ(ReadWholeFile(Staged(L"data\\stored.txt")), "stored text");
  EXPECT_TRUE(FileExists(Staged(L"empty.txt")));
  EXPECT_EQ(ReadWholeFile(Staged(L"empty.txt")), "");
  EXPECT_TRUE(FileExists(Staged(L"no-stream.txt")));
  EXPECT_EQ(ReadWholeFile(Staged(L"no-stream.txt")), "");
  EXPECT_EQ(ReadWholeFile(Staged(L"streamed.bin")), Mixed(5000, 5));
  EXPECT_EQ(ReadWholeFile(Staged(L"forged.bin")), forged);
  EXPECT_EQ(ReadWholeFile(Staged(L"z64.bin")), Mixed(3000, 9));
  EXPECT_EQ(ReadWholeFile(Staged(L"sub\\deep\\x.txt")), "deep");

  EXPECT_EQ(stage_.createdDirectories,
            (std::vector<std::wstring>{Staged(L"bin"), Staged(L"sub"), Staged(L"data"),
                                       Staged(L"sub\\deep")}));
  EXPECT_EQ(stage_.createdFiles,
            (std::vector<std::wstring>{Staged(L"bin\\start.exe"), Staged(L"data\\big.bin"),
                                       Staged(L"data\\stored.txt"), Staged(L"empty.txt"),
                                       Staged(L"no-stream.txt"), Staged(L"streamed.bin"),
                                       Staged(L"forged.bin"), Staged(L"z64.bin"),
                                       Staged(L"sub\\deep\\x.txt")}));

  ASSERT_GE(log_.reports.size(), 2u);
  EXPECT_EQ(log_.reports.front().stage, Extracting);
  EXPECT_EQ(log_.reports.front().done, 0u);
  EXPECT_EQ(log_.reports.front().total, inspection_.totalSize);
  EXPECT_EQ(log_.reports.back().done, inspection_.totalSize);
  for (std::size_t i = 1; i < log_.reports.size(); ++i) {
    EXPECT_GT(log_.reports[i].done, log_.reports[i - 1].done);
    EXPECT_EQ(log_.reports[i].stage, Extracting);
  }
}

TEST_F(ExtractionTest, EveryEntryFaultHasItsMessage) {
  const std::string data = Mixed(600000);
  const auto file = [&data](const std::function<void(ZipWriterEntry&)>& change) {
    return With(FileEntry("a.bin", data), change);
  };
  const auto stored = [&data](const std::function<void(ZipWriterEntry&)>& change) {
    return With(FileEntry("a.bin", data), [&change](ZipWriterEntry& e) {
      e.method = 0;
      change(e);
    });
  };
  const struct {
    const char* name;
    ZipWriterEntry entry;
    const wchar_t* message;
    std::size_t bytesLeft;  // the most the failed entry's file may hold
  } cases[] = {
      {"stored, local size differs", stored([](ZipWriterEntry& e) { e.localUncompressedSize = 1; }),
       kMsgZipEntryCheckFailed, 0},
      {"local compressed size differs", file([](ZipWriterEntry& e) { e.localCompressedSize = 1; }),
       kMsgZipEntryCheckFailed, 0},
      {"local CRC differs", file([](ZipWriterEntry& e) { e.localCrc = 1; }), kMsgZipEntryCheckFailed, 0},
      {"local name differs", file([](ZipWriterEntry& e) { e.localName = "b.bin"; }),
       kMsgZipEntryCheckFailed, 0},
      {"local flags differ", file([](ZipWriterEntry& e) { e.localFlags = 0x800; }),
       kMsgZipEntryCheckFailed, 0},
      {"local method differs", file([](ZipWriterEntry& e) { e.localMethod = 0; }),
       kMsgZipEntryCheckFailed, 0},
      {"local link name", file([](ZipWriterEntry& e) {
         e.localExtra = ExtraRecord(0x000D, std::string(12, '\0') + "C:\\Windows");
       }),
       kMsgZipEntryCheckFailed, 0},
      {"wrong CRC", file([](ZipWriterEntry& e) { e.crc = 0x12345678; }), kMsgZipEntryCheckFailed,
       600000},
      {"inflates past its size", file([](ZipWriterEntry& e) { e.uncompressedSize = 300000; }),
       kMsgZipEntryCheckFailed, kExtractBufferSize},
      {"stored data past its size", stored([](ZipWriterEntry& e) { e.uncompressedSize = 300000; }),
       kMsgZipEntryCheckFailed, kExtractBufferSize},
      {"too little data", file([](ZipWriterEntry& e) { e.uncompressedSize = 600001; }),
       kMsgZipEntryCheckFailed, 600000},
      {"unconsumed compressed bytes", file([](ZipWriterEntry& e) { e.trailingBytes = "xyz"; }),
       kMsgZipEntryCheckFailed, 600000},
      {"deflate stream cut short", file([](ZipWriterEntry& e) { e.cutCompressed = 10; }),
       kMsgZipEntryCheckFailed, 600000},
      {"no stored bytes for a non-empty file", file([](ZipWriterEntry& e) { e.compressed = ""; }),
       kMsgZipEntryCheckFailed, 0},
      {"no stored bytes, wrong CRC", With(FileEntry("a.bin", ""), [](ZipWriterEntry& e) {
         e.compressed = "";
         e.crc = 1;
       }),
       kMsgZipEntryCheckFailed, 0},
      {"corrupt deflate stream", file([](ZipWriterEntry& e) { e.compressed = std::string(50, '\xff'); }),
       kMsgZipEntryCheckFailed, 0},
      {"descriptor CRC differs", file([](ZipWriterEntry& e) {
         e.descriptor = true;
         e.descriptorCrc = 5;
       }),
       kMsgZipEntryCheckFailed, 600000},
      {"descriptor size differs", file([](ZipWriterEntry& e) {
         e.descriptor = true;
         e.descriptorSignature = false;
         e.descriptorUncompressedSize = 5;
       }),
       kMsgZipEntryCheckFailed, 600000},
      {"descriptor missing", file([](ZipWriterEntry& e) { e.descriptorMissing = true; }),
       kMsgZipEntryCheckFailed, 600000},
      {"no local header", file([](ZipWriterEntry& e) { e.localSignature = 0x04034B51; }),
       kMsgReadZipEntryHeader, 0},
  };
  for (const auto& c : cases) {
    std::wstring message;
    EXPECT_FALSE(Extract(BuildZip({Launcher(), c.entry}), message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // The failed file is recorded, and nothing beyond its recorded size or
    // past the failing buffer reached it.
    ASSERT_EQ(stage_.createdFiles.size(), 2u) << c.name;
    EXPECT_LE(ReadWholeFile(stage_.createdFiles.back()).size(), c.bytesLeft) << c.name;
  }
}

TEST_F(ExtractionTest, DirectoryEntryCarryingDataIsAWriteFailure) {
  const ZipWriterEntry directory =
      With(DirectoryEntry("d/"), [](ZipWriterEntry& e) { e.compressed = "abc"; });
  std::wstring message;
  EXPECT_FALSE(Extract(BuildZip({Launcher(), directory}), message));
  EXPECT_EQ(message, kMsgWriteStageFile);
}

TEST_F(ExtractionTest, StopDuringALargeEntryEndsWithinOneBuffer) {
  std::wstring message;
  ProgressLog* log = &log_;
  HANDLE stop = stop_.handle.get();
  // The stop comes with the first buffer after the launcher's 11 bytes.
  EXPECT_FALSE(Extract(BuildZip({Launcher(), FileEntry("big.bin", Mixed(3000000))}), message,
                       [log, stop](ZipInspection&) {
                         log->stopEvent = stop;
                         log->stopAbove = 11;
                       }));
  EXPECT_TRUE(message.empty());
  ASSERT_EQ(stage_.createdFiles.size(), 2u);
  EXPECT_EQ(stage_.createdFiles.back(), Staged(L"big.bin"));
  EXPECT_EQ(ReadWholeFile(Staged(L"big.bin")).size(), kExtractBufferSize);
}

TEST_F(ExtractionTest, StageObstaclesAreRefusedAndLeftOutOfTheRecord) {
  const std::string zip = BuildZip({Launcher(), FileEntry("a.txt", "new")});
  std::wstring message;
  // A file where a directory must go.
  EXPECT_FALSE(Extract(zip, message, [this](ZipInspection&) {
    EXPECT_TRUE(WriteWholeFile(Staged(L"bin"), "in the way"));
  }));
  EXPECT_EQ(message, kMsgCreateStageSubdirectory);
  EXPECT_TRUE(stage_.createdDirectories.empty());
  EXPECT_EQ(ReadWholeFile(Staged(L"bin")), "in the way");

  // A file that already exists is never opened or overwritten.
  message.clear();
  EXPECT_FALSE(Extract(zip, message, [this](ZipInspection&) {
    EXPECT_TRUE(WriteWholeFile(Staged(L"a.txt"), "old"));
  }));
  EXPECT_EQ(message, kMsgCreateStageFile);
  EXPECT_EQ(stage_.createdFiles, (std::vector<std::wstring>{Staged(L"bin\\start.exe")}));
  EXPECT_EQ(ReadWholeFile(Staged(L"a.txt")), "old");
}

TEST_F(ExtractionTest, ChangesBetweenInspectionAndExtractionAreCaught) {
  // The inspection saw three entries; the archive extracted holds two.
  const std::string shorter = BuildZip({Launcher(), FileEntry("a", "1")});
  ZipInspection inspection;
  {
    ArchiveUnderTest inspected;
    const InspectionRun run =
        InspectArchive(paths_, BuildZip({Launcher(), FileEntry("a", "1"), FileEntry("b", "2")}),
                       L"bin\\start.exe", inspected, stop_.handle.get());
    ASSERT_TRUE(run.ok);
    inspection = run.inspection;
  }
  ArchiveUnderTest changed;
  ASSERT_EQ(changed.Open(JoinPath(scratch_.path(), L"other.zip"), shorter), ZipResult::Ok);
  ASSERT_TRUE(CreateDirectoryW(paths_.stagePath.c_str(), nullptr));
  stage_.path = paths_.stagePath;
  std::wstring message;
  EXPECT_FALSE(ExtractToStage(changed.archive(), inspection, stage_, stop_.handle.get(), nullptr,
                              nullptr, message));
  EXPECT_EQ(message, kMsgReadZipEntry);

  // A byte total that does not add up fails without a message of its own.
  message.clear();
  EXPECT_FALSE(Extract(shorter, message, [](ZipInspection& i) { i.totalSize += 1; }));
  EXPECT_TRUE(message.empty());
}

}  // namespace
