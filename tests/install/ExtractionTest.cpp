// Extraction into a real staging directory: contents, the record of what was
// created, progress, archives as the host's own archivers write them, every
// refusal with its message, and stop requests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "install/Extraction.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

struct ProgressLog {
  std::vector<ProgressState> reports;
  // The stop is raised from inside the progress callback, so it lands at a known byte count.
  HANDLE stopEvent = nullptr;    // set once done passes stopAbove
  // Compared with done using >; with 11, the first report past 11 bytes raises the stop.
  std::uint64_t stopAbove = 0;
};

// Passed to the extraction as its progress callback, with a ProgressLog as context. Every report
// is copied, and once done passes stopAbove every later report sets the event again, which is
// harmless.
void RecordProgress(const ProgressState& state, void* context) {
  auto* log = static_cast<ProgressLog*>(context);
  log->reports.push_back(state);
  if (log->stopEvent && state.done > log->stopAbove) SetEvent(log->stopEvent);
}

// Every folder (with a trailing backslash) and file below root, keyed by its
// path relative to root, with each file's bytes.
std::map<std::wstring, std::string> TreeContents(const std::wstring& root,
                                                 const std::wstring& relative = L"") {
  std::map<std::wstring, std::string> contents;
  WIN32_FIND_DATAW found;
  const std::wstring folder = relative.empty() ? root : JoinPath(root, relative);
  // If the folder cannot be searched, for example because it is missing, the result is an empty
  // map.
  const UniqueFindHandle search(FindFirstFileW(JoinPath(folder, L"*").c_str(), &found));
  if (!search) return contents;
  do {
    const std::wstring name = found.cFileName;
    // Skipping "." and ".." keeps the recursion from walking back into the same folder or its
    // parent.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A folder is stored under its path with a trailing backslash and no bytes, so empty folders
      // also count in comparisons.
      contents[path + L"\\"] = "";
      // The recursion passes the same root with a longer relative path, so every key stays
      // relative to root.
      const auto inner = TreeContents(root, path);
      contents.insert(inner.begin(), inner.end());
    } else {
      contents[path] = ReadWholeFile(JoinPath(root, path));
    }
  } while (FindNextFileW(search.get(), &found));
  return contents;
}

// A name as it lands when its archive does not mark it as UTF-8: its bytes
// read as code page 437.
std::wstring ReadAsCodePage437(const std::wstring& name) {
  const std::string bytes = WideToUtf8(name);
  // Code page 437 turns each byte into one character, so a buffer of the byte count is always
  // large enough. A two-byte UTF-8 character becomes two characters.
  std::wstring text(bytes.size(), L'\0');
  const int length = MultiByteToWideChar(437, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         text.data(), static_cast<int>(text.size()));
  // Trimmed to the count actually converted. ASCII bytes map to themselves, so separators and
  // plain names pass through unchanged.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// What the archive's records show of the way it was written.
struct ArchiveForm {
  bool descriptors = false;  // some entry has its sizes and CRC-32 behind its data
  bool zip64 = false;        // a ZIP64 end record, or a ZIP64 record in some header
};

// Walks every central directory entry. An entry whose local header cannot be opened adds nothing
// from that header, but still counts through its central record.
ArchiveForm FormOf(ZipArchive& archive) {
  ArchiveForm form;
  form.zip64 = archive.EndInfo().zip64;
  for (ZipResult r = archive.GoToFirstEntry(); r == ZipResult::Ok; r = archive.GoToNextEntry()) {
    const ZipCentralEntry& entry = *archive.CurrentEntry();
    // The flag is read from the central record, where the sizes and CRC-32 are final.
    form.descriptors = form.descriptors || (entry.flags & kFlagDataDescriptor) != 0;
    form.zip64 = form.zip64 || entry.hasZip64Field;
    if (archive.OpenEntry() == ZipResult::Ok) {
      form.zip64 = form.zip64 || archive.LocalHeader().hasZip64Field;
      archive.CloseEntry();
    }
  }
  return form;
}

// Each test gets its own scratch folder, install paths beneath it, a stop event and a stage
// record.
class ExtractionTest : public ::testing::Test {
 protected:
  // Inspects the archive (which must pass), creates the stage root, lets the
  // test change the inspection or the stage, and extracts.
  bool Extract(const std::string& zip, std::wstring& message,
               const std::function<void(ZipInspection&)>& tamper = nullptr) {
    // Leftovers from an earlier call are removed and the stage and progress records reset, so
    // cases run in a loop start from nothing.
    RemoveTree(paths_.stagePath);
    stage_ = StageDirectory();
    log_ = ProgressLog();
    ArchiveUnderTest file;
    // "bin\\start.exe" is the launcher's path inside the stage. Archives whose entries share one
    // top folder ("Game/") have it dropped, as the Staged paths in the tests show.
    InspectionRun run = InspectArchive(paths_, zip, L"bin\\start.exe", file, stop_.handle.get());
    EXPECT_TRUE(run.ok) << "inspection refused the archive";
    if (!run.ok) return false;
    inspection_ = run.inspection;
    // The stage root is created here, so it never appears in the stage's record of created paths.
    EXPECT_TRUE(CreateDirectoryW(paths_.stagePath.c_str(), nullptr));
    stage_.path = paths_.stagePath;
    stage_.owned = true;
    // Runs after the stage root exists and before extraction, so a test can place obstacles in the
    // stage or alter the inspection.
    if (tamper) tamper(inspection_);
    return ExtractToStage(file.archive(), inspection_, stage_, stop_.handle.get(), RecordProgress,
                          &log_, message);
  }

  std::wstring Staged(const std::wstring& name) const { return JoinPath(paths_.stagePath, name); }

  // The extraction's checks without a stage: the archive inspected (which
  // must pass), then every entry's data read and checked, nothing written.
  bool TestData(const std::string& zip, std::wstring& message, EntryDataCheck* check = nullptr) {
    // The stage path is removed and never created, so IsPathAbsent afterwards shows that the data
    // test wrote nothing.
    RemoveTree(paths_.stagePath);
    log_ = ProgressLog();
    ArchiveUnderTest file;
    InspectionRun run = InspectArchive(paths_, zip, L"bin\\start.exe", file, stop_.handle.get());
    EXPECT_TRUE(run.ok) << "inspection refused the archive";
    if (!run.ok) return false;
    inspection_ = run.inspection;
    return TestArchiveData(file.archive(), inspection_, stop_.handle.get(), RecordProgress, &log_,
                           message, check);
  }

  ScratchDirectory scratch_{L"zip-extract"};
  // paths_ is built from scratch_.path(), so scratch_ must stay declared first for it to be
  // initialized first.
  InstallPaths paths_ = MakeInstallPaths(scratch_.path());
  StopEvent stop_;
  StageDirectory stage_;
  ZipInspection inspection_;
  ProgressLog log_;
};

TEST_F(ExtractionTest, ArchiveIsExtractedAndEveryCreatedPathIsRecorded) {
  // 700000 bytes span three 256 KiB buffers, so the copy of one entry crosses buffer boundaries.
  const std::string big = MixedBytes(700000);
  // The forging helper is given 0x08074B50, the ZIP data descriptor signature, for data whose
  // descriptor is written without a signature. A reader must then not take the leading CRC field
  // for a signature.
  const std::string forged = MixedBytes(999, 3) + ForgeCrcSuffix(MixedBytes(999, 3), 0x08074B50);
  const std::string zip = BuildZip({
      DirectoryEntry("Game/"),
      Launcher("Game/bin/start.exe"),
      DirectoryEntry("Game/data/"),
      FileEntry("Game/data/big.bin", big),
      With(FileEntry("Game/data/stored.txt", "stored text"), [](ZipWriterEntry& e) { e.method = 0; }),
      FileEntry("Game/empty.txt", ""),
      // Deflated, yet without a single stored byte, as some writers keep an empty file.
      With(FileEntry("Game/no-stream.txt", ""), [](ZipWriterEntry& e) { e.compressed = ""; }),
      With(FileEntry("Game/streamed.bin", MixedBytes(5000, 5)), [](ZipWriterEntry& e) {
        // The descriptor has no signature, so the reader must find the sizes and CRC-32 right
        // after the data.
        e.descriptor = true;
        e.descriptorSignature = false;
      }),
      With(FileEntry("Game/forged.bin", forged), [](ZipWriterEntry& e) {
        e.descriptor = true;
        e.descriptorSignature = false;
      }),
      With(FileEntry("Game/z64.bin", MixedBytes(3000, 9)), [](ZipWriterEntry& e) {
        // A ZIP64 record together with a trailing descriptor, so the descriptor's sizes use the
        // wide form.
        e.zip64 = true;
        e.descriptor = true;
      }),
      FileEntry("Game/sub/deep/x.txt", "deep"),
  });
  std::wstring message;
  // Only the message length is printed on failure.
  ASSERT_TRUE(Extract(zip, message)) << message.size();
  EXPECT_TRUE(message.empty());

  EXPECT_EQ(ReadWholeFile(Staged(L"bin\\start.exe")), "MZ launcher");
  EXPECT_EQ(ReadWholeFile(Staged(L"data\\big.bin")), big);
  EXPECT_EQ(ReadWholeFile(Staged(L"data\\stored.txt")), "stored text");
  EXPECT_TRUE(FileExists(Staged(L"empty.txt")));
  EXPECT_EQ(ReadWholeFile(Staged(L"empty.txt")), "");
  EXPECT_TRUE(FileExists(Staged(L"no-stream.txt")));
  EXPECT_EQ(ReadWholeFile(Staged(L"no-stream.txt")), "");
  EXPECT_EQ(ReadWholeFile(Staged(L"streamed.bin")), MixedBytes(5000, 5));
  EXPECT_EQ(ReadWholeFile(Staged(L"forged.bin")), forged);
  EXPECT_EQ(ReadWholeFile(Staged(L"z64.bin")), MixedBytes(3000, 9));
  EXPECT_EQ(ReadWholeFile(Staged(L"sub\\deep\\x.txt")), "deep");

  // Compared in the order the extraction recorded them. Neither the stage root nor the dropped top
  // folder appears.
  EXPECT_EQ(stage_.createdDirectories,
            (std::vector<std::wstring>{Staged(L"bin"), Staged(L"sub"), Staged(L"data"),
                                       Staged(L"sub\\deep")}));
  // Files are recorded in archive order, including the empty file and the file with no compressed
  // stream.
  EXPECT_EQ(stage_.createdFiles,
            (std::vector<std::wstring>{Staged(L"bin\\start.exe"), Staged(L"data\\big.bin"),
                                       Staged(L"data\\stored.txt"), Staged(L"empty.txt"),
                                       Staged(L"no-stream.txt"), Staged(L"streamed.bin"),
                                       Staged(L"forged.bin"), Staged(L"z64.bin"),
                                       Staged(L"sub\\deep\\x.txt")}));

  // The checks need at least the opening report at 0 and the closing report at the total.
  ASSERT_GE(log_.reports.size(), 2u);
  EXPECT_EQ(log_.reports.front().stage, Extracting);
  EXPECT_EQ(log_.reports.front().done, 0u);
  EXPECT_EQ(log_.reports.front().total, inspection_.totalSize);
  EXPECT_EQ(log_.reports.back().done, inspection_.totalSize);
  for (std::size_t i = 1; i < log_.reports.size(); ++i) {
    // Strictly increasing, so there are neither repeated nor backward reports, and every report is
    // in the Extracting stage.
    EXPECT_GT(log_.reports[i].done, log_.reports[i - 1].done);
    EXPECT_EQ(log_.reports[i].stage, Extracting);
  }
}

// Archives made at build time by the host's own archivers from one game
// folder (tools/make-host-archives): each extracts to exactly that folder.
TEST_F(ExtractionTest, ArchivesOfTheHostsArchiversExtractByteForByte) {
  const std::wstring made = L"T:\\testdata\\host-archives";
  const struct {
    const wchar_t* file;
    bool descriptors;
    bool zip64;
    bool utf8Names;  // Info-ZIP does not mark its UTF-8 names
  } cases[] = {
      {L"python.zip", false, false, true},
      {L"python-stored-zip64.zip", false, true, true},
      {L"python-streamed.zip", true, false, true},
      {L"python-streamed-zip64.zip", true, true, true},
      {L"infozip.zip", false, false, false},
      {L"infozip-zip64.zip", false, true, false},
      {L"infozip-streamed.zip", true, false, false},
      {L"7z.zip", false, false, true},
      {L"7z-streamed.zip", true, false, true},
      {L"bsdtar.zip", true, false, true},
      {L"bsdtar-stored.zip", true, false, true},
      {L"bsdtar-zip64.zip", true, true, true},
  };
  // The source folder is compared with each extracted stage, so each archive must reproduce it
  // byte for byte.
  const std::map<std::wstring, std::string> folder = TreeContents(made + L"\\tree\\Game");
  // These two checks make sure the source holds an empty folder and an empty file, the cases
  // archivers most often store differently.
  ASSERT_EQ(folder.count(L"empty-folder\\"), 1u) << "the folder the archives were made of";
  ASSERT_EQ(folder.count(L"empty.txt"), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.file)));
    const std::string zip = ReadWholeFile(JoinPath(made, c.file));
    ASSERT_FALSE(zip.empty());
    ArchiveUnderTest examined;
    // A separate copy is opened only to read the archive's form. This confirms each case's
    // descriptor and ZIP64 flags match what its archiver actually wrote.
    ASSERT_EQ(examined.Open(JoinPath(scratch_.path(), L"examined.zip"), zip), ZipResult::Ok);
    const ArchiveForm form = FormOf(examined.archive());
    EXPECT_EQ(form.descriptors, c.descriptors);
    EXPECT_EQ(form.zip64, c.zip64);

    std::wstring message;
    const bool extracted = Extract(zip, message);
    EXPECT_TRUE(extracted) << testing::PrintToString(message);
    if (!extracted) continue;
    std::map<std::wstring, std::string> expected;
    for (const auto& [path, bytes] : folder) {
      // Names that an archive does not mark as UTF-8 are expected as their UTF-8 bytes read as
      // code page 437.
      expected[c.utf8Names ? path : ReadAsCodePage437(path)] = bytes;
    }
    EXPECT_EQ(TreeContents(paths_.stagePath), expected);
  }
}

TEST_F(ExtractionTest, EveryEntryFaultHasItsMessage) {
  // 600000 bytes exceed one 256 KiB buffer, so faults found only at the end come after whole
  // buffers were written.
  const std::string data = MixedBytes(600000);
  const auto file = [&data](const std::function<void(ZipWriterEntry&)>& change) {
    return With(FileEntry("a.bin", data), change);
  };
  // The method is set to stored before the case's own change, which can still override it.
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
         // A local-only extra record of type 0x000D: 12 zero bytes, then a path, which makes the
         // local header disagree with the central one.
         e.localExtra = ExtraRecord(0x000D, std::string(12, '\0') + "C:\\Windows");
       }),
       kMsgZipEntryCheckFailed, 0},
      {"wrong CRC", file([](ZipWriterEntry& e) { e.crc = 0x12345678; }), kMsgZipEntryCheckFailed,
       600000},
      {"inflates past its size", file([](ZipWriterEntry& e) { e.uncompressedSize = 300000; }),
       kMsgZipEntryCheckFailed, 300000},
      {"stored data past its size", stored([](ZipWriterEntry& e) { e.uncompressedSize = 300000; }),
       kMsgZipEntryCheckFailed, 300000},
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
    // The launcher is entry 0 and the faulty file entry 1, so the failure always comes after one
    // good file.
    EXPECT_FALSE(Extract(BuildZip({Launcher(), c.entry}), message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // The failed file is recorded, and nothing beyond its recorded size or
    // past the failing buffer reached it.
    ASSERT_EQ(stage_.createdFiles.size(), 2u) << c.name;
    EXPECT_LE(ReadWholeFile(stage_.createdFiles.back()).size(), c.bytesLeft) << c.name;

    // The data test without a stage fails the same entry with the same
    // message, and writes nothing.
    std::wstring tested;
    EntryDataCheck check;
    EXPECT_FALSE(TestData(BuildZip({Launcher(), c.entry}), tested, &check)) << c.name;
    EXPECT_EQ(tested, c.message) << c.name;
    // Index 1 is the faulty entry, since the launcher comes first.
    EXPECT_EQ(check.entryIndex, 1u) << c.name;
    // Any fault but None; the next test checks which one.
    EXPECT_NE(check.fault, EntryDataFault::None) << c.name;
    EXPECT_TRUE(IsPathAbsent(paths_.stagePath)) << c.name;
  }
}

// Which check failed, for the operator tool to name: one case of each.
TEST_F(ExtractionTest, TheDataTestNamesTheCheckThatFailed) {
  const std::string data = MixedBytes(600000);
  const auto file = [&data](const std::function<void(ZipWriterEntry&)>& change) {
    return With(FileEntry("a.bin", data), change);
  };
  const struct {
    const char* name;
    ZipWriterEntry entry;
    EntryDataFault fault;
  } cases[] = {
      {"no local header", file([](ZipWriterEntry& e) { e.localSignature = 0x04034B51; }),
       EntryDataFault::HeaderUnreadable},
      {"local CRC differs", file([](ZipWriterEntry& e) { e.localCrc = 1; }),
       EntryDataFault::HeadersDisagree},
      {"corrupt deflate stream",
       file([](ZipWriterEntry& e) { e.compressed = std::string(50, '\xff'); }),
       EntryDataFault::DataUnreadable},
      {"inflates past its size", file([](ZipWriterEntry& e) { e.uncompressedSize = 300000; }),
       EntryDataFault::TooMuchData},
      {"unconsumed compressed bytes", file([](ZipWriterEntry& e) { e.trailingBytes = "xyz"; }),
       EntryDataFault::UnconsumedBytes},
      {"descriptor CRC differs", file([](ZipWriterEntry& e) {
         e.descriptor = true;
         e.descriptorCrc = 5;
       }),
       EntryDataFault::DataDescriptor},
      {"too little data", file([](ZipWriterEntry& e) { e.uncompressedSize = 600001; }),
       EntryDataFault::TooLittleData},
      {"wrong CRC", file([](ZipWriterEntry& e) { e.crc = 0x12345678; }),
       EntryDataFault::CrcMismatch},
      {"directory with data",
       With(DirectoryEntry("d/"), [](ZipWriterEntry& e) { e.compressed = "abc"; }),
       EntryDataFault::DataInDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring message;
    EntryDataCheck check;
    EXPECT_FALSE(TestData(BuildZip({Launcher(), c.entry}), message, &check));
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.entryIndex, 1u);
  }
  std::wstring message;
  EntryDataCheck check;
  ASSERT_FALSE(TestData(BuildZip({Launcher(), file([](ZipWriterEntry& e) { e.crc = 0x12345678; })}),
                        message, &check));
  // On a CRC mismatch the check reports both the CRC the archive declares and the one computed
  // over the data actually read.
  EXPECT_EQ(check.expectedCrc, 0x12345678u);
  EXPECT_EQ(check.crc, Crc32(data));
}

// A sound archive passes the data test, with the extraction's progress,
// and nothing is written.
TEST_F(ExtractionTest, TheDataTestPassesASoundArchiveAndWritesNothing) {
  std::wstring message;
  const std::string zip =
      BuildZip({Launcher("Game/bin/start.exe"), FileEntry("Game/data/big.bin", MixedBytes(700000)),
                DirectoryEntry("Game/empty/")});
  ASSERT_TRUE(TestData(zip, message)) << testing::PrintToString(message);
  EXPECT_TRUE(IsPathAbsent(paths_.stagePath));
  ASSERT_GE(log_.reports.size(), 2u);
  EXPECT_EQ(log_.reports.front().done, 0u);
  EXPECT_EQ(log_.reports.back().done, inspection_.totalSize);
  EXPECT_EQ(log_.reports.back().stage, Extracting);
}

// The same entry that the data test reports as DataInDirectory fails extraction with the
// stage-file write message.
TEST_F(ExtractionTest, DirectoryEntryCarryingDataIsAWriteFailure) {
  const ZipWriterEntry directory =
      With(DirectoryEntry("d/"), [](ZipWriterEntry& e) { e.compressed = "abc"; });
  std::wstring message;
  EXPECT_FALSE(Extract(BuildZip({Launcher(), directory}), message));
  EXPECT_EQ(message, kMsgWriteStageFile);
}

TEST_F(ExtractionTest, StopDuringALargeEntryEndsWithinOneBuffer) {
  std::wstring message;
  // The pointer and handle are captured by value because Extract resets log_ before it calls the
  // lambda. Setting stopEvent any earlier would be wiped out.
  ProgressLog* log = &log_;
  HANDLE stop = stop_.handle.get();
  // The stop comes with the first buffer after the launcher's 11 bytes.
  EXPECT_FALSE(Extract(BuildZip({Launcher(), FileEntry("big.bin", MixedBytes(3000000))}), message,
                       [log, stop](ZipInspection&) {
                         log->stopEvent = stop;
                         // 11 is the byte count of the launcher's "MZ launcher", so the first
                         // report inside big.bin raises the stop.
                         log->stopAbove = 11;
                       }));
  // A stop is a failure without a message.
  EXPECT_TRUE(message.empty());
  ASSERT_EQ(stage_.createdFiles.size(), 2u);
  EXPECT_EQ(stage_.createdFiles.back(), Staged(L"big.bin"));
  // One buffer of 256 KiB: a stop waits for no more than that.
  EXPECT_EQ(ReadWholeFile(Staged(L"big.bin")).size(), 256u * 1024);
}

TEST_F(ExtractionTest, StageObstaclesAreRefusedAndLeftOutOfTheRecord) {
  const std::string zip = BuildZip({Launcher(), FileEntry("a.txt", "new")});
  std::wstring message;
  // A file where a directory must go.
  EXPECT_FALSE(Extract(zip, message, [this](ZipInspection&) {
    EXPECT_TRUE(WriteWholeFile(Staged(L"bin"), "in the way"));
  }));
  EXPECT_EQ(message, kMsgCreateStageSubdirectory);
  // The folder the extraction failed to create is not recorded, so cleanup will not delete the
  // stranger's file.
  EXPECT_TRUE(stage_.createdDirectories.empty());
  EXPECT_EQ(ReadWholeFile(Staged(L"bin")), "in the way");

  // A file that already exists is never opened or overwritten.
  message.clear();
  EXPECT_FALSE(Extract(zip, message, [this](ZipInspection&) {
    EXPECT_TRUE(WriteWholeFile(Staged(L"a.txt"), "old"));
  }));
  EXPECT_EQ(message, kMsgCreateStageFile);
  // Only the launcher is recorded; the existing "a.txt" was refused before any write and is left
  // out of the record.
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
  // owned is not set here, unlike in Extract.
  stage_.path = paths_.stagePath;
  std::wstring message;
  // No progress callback or context is passed.
  EXPECT_FALSE(ExtractToStage(changed.archive(), inspection, stage_, stop_.handle.get(), nullptr,
                              nullptr, message));
  // The missing third entry shows up as a failure to read an entry.
  EXPECT_EQ(message, kMsgReadZipEntry);

  // A byte total that does not add up fails without a message of its own.
  message.clear();
  // The recorded total is one byte more than the entries supply, so the final count falls one
  // short.
  EXPECT_FALSE(Extract(shorter, message, [](ZipInspection& i) { i.totalSize += 1; }));
  EXPECT_TRUE(message.empty());
}

}  // namespace
