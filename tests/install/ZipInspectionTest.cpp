// Archive inspection on real archive files: what is accepted and how names
// are rewritten, every refusal with its exact message, the limits, and the
// target volume rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "install/ZipInspection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

// The manifest's launcher uses backslashes, while archive names use slashes.
const wchar_t kLauncher[] = L"bin\\start.exe";

class ZipInspectionTest : public ::testing::Test {
 protected:
  // A null stop handle means the fixture's own event. Only the stop test sets that event, and it
  // calls InspectZip itself.
  InspectionRun Inspect(const std::string& zip, const std::wstring& launcher = kLauncher,
                        HANDLE stop = nullptr) {
    // A fresh ArchiveUnderTest per call, so each inspection writes and opens package.zip anew.
    ArchiveUnderTest file;
    return InspectArchive(paths_, zip, launcher, file, stop ? stop : stop_.handle.get());
  }

  ScratchDirectory scratch_{L"zip-inspect"};
  // paths_ is declared after scratch_, so the scratch path already exists when it is built.
  InstallPaths paths_ = MakeInstallPaths(scratch_.path());
  StopEvent stop_;
};

std::vector<std::wstring> Names(const ZipInspection& inspection) {
  std::vector<std::wstring> names;
  for (const ZipEntryInfo& entry : inspection.entries) names.push_back(entry.name);
  return names;
}

TEST_F(ZipInspectionTest, GameRootIsStrippedWhenTheLauncherLiesBelowIt) {
  // The launcher lies under Game/, so the single top folder Game is the game root and is cut from
  // every name. The Game/ entry itself becomes the empty name.
  const InspectionRun run = Inspect(BuildZip({
      DirectoryEntry("Game/"),
      DirectoryEntry("Game/bin/"),
      Launcher("Game/bin/start.exe"),
      FileEntry("Game/data/a.txt", "abc"),
      FileEntry("Game/Readme.txt", std::string(5000, 'r')),
      FileEntry("Game/empty.txt", ""),
  }));
  ASSERT_TRUE(run.ok) << run.message;
  const ZipInspection& inspection = run.inspection;
  EXPECT_EQ(Names(inspection), (std::vector<std::wstring>{L"", L"bin", L"bin\\start.exe",
                                                          L"data\\a.txt", L"Readme.txt",
                                                          L"empty.txt"}));
  EXPECT_TRUE(inspection.entries[0].isDirectory);
  EXPECT_EQ(inspection.launcherRelativePath, L"bin\\start.exe");
  // The stripped root does not appear among the directories.
  EXPECT_EQ(inspection.directories, (std::vector<std::wstring>{L"bin", L"data"}));
  // The order ignores case: empty.txt comes before Readme.txt, although the entries list Readme
  // first.
  EXPECT_EQ(inspection.topLevelNames,
            (std::vector<std::wstring>{L"bin", L"data", L"empty.txt", L"Readme.txt"}));
  // 11 bytes of launcher data, 3 of a.txt, 5000 of Readme.txt and 0 of empty.txt.
  EXPECT_EQ(inspection.totalSize, 11u + 3u + 5000u);
  EXPECT_EQ(inspection.largestSize, 5000u);
}

TEST_F(ZipInspectionTest, LauncherMatchesDirectlyIgnoringCaseAndKeepsTheNames) {
  // The manifest path differs only in case from the archive path, so it matches as is and no root
  // is stripped.
  const InspectionRun run = Inspect(BuildZip({
      Launcher("Game/bin/start.exe"),
      FileEntry("Game/sub/deeper/x.dat", "x"),
  }), L"GAME\\Bin\\START.exe");
  ASSERT_TRUE(run.ok) << run.message;
  EXPECT_EQ(Names(run.inspection),
            (std::vector<std::wstring>{L"Game\\bin\\start.exe", L"Game\\sub\\deeper\\x.dat"}));
  // The relative path keeps the archive's spelling, not the manifest's.
  EXPECT_EQ(run.inspection.launcherRelativePath, L"Game\\bin\\start.exe");
  EXPECT_EQ(run.inspection.topLevelNames, (std::vector<std::wstring>{L"Game"}));
  // Implied directories, each after its parent.
  EXPECT_EQ(run.inspection.directories,
            (std::vector<std::wstring>{L"Game", L"Game\\bin", L"Game\\sub", L"Game\\sub\\deeper"}));
}

TEST_F(ZipInspectionTest, NamesAreDecodedByTheirFlag) {
  ZipWriterEntry utf8 = FileEntry("\xE9\x81\x8A\xE6\x88\xB2/\xE8\xAA\xAA\xE6\x98\x8E.txt", "u");
  utf8.flags = 0x800;
  // Without a flag, byte 0x82 decodes to U+00E9. With 0x800 the name is read as UTF-8, and the
  // slash comes out as a backslash.
  const InspectionRun run = Inspect(BuildZip({Launcher(), FileEntry("caf\x82.txt", "c"), utf8}));
  ASSERT_TRUE(run.ok) << run.message;
  EXPECT_EQ(run.inspection.entries[1].name, L"caf\u00E9.txt");
  EXPECT_EQ(run.inspection.entries[2].name, L"\u904A\u6232\\\u8AAA\u660E.txt");
}

TEST_F(ZipInspectionTest, DirectoryEntryAfterItsImpliedDirectoryIsAccepted) {
  // The explicit x/ entry meets x, already implied by x/y, without a conflict, and x is listed
  // once.
  const InspectionRun run = Inspect(BuildZip({Launcher(), FileEntry("x/y", "1"), DirectoryEntry("x/")}));
  ASSERT_TRUE(run.ok) << run.message;
  EXPECT_EQ(run.inspection.directories, (std::vector<std::wstring>{L"x", L"bin"}));
}

TEST_F(ZipInspectionTest, EveryRefusalHasItsMessage) {
  const std::string bigData(10, 'b');
  // Default options with an empty entry list give an archive with no entries.
  ZipWriterOptions zeroEntries;
  ZipWriterOptions otherDisk;
  otherDisk.diskNumber = 1;
  ZipWriterOptions directoryOnOtherDisk;
  directoryOnOtherDisk.centralDirectoryDisk = 1;
  ZipWriterOptions perDiskCountDiffers;
  perDiskCountDiffers.entriesOnDisk = 1;
  perDiskCountDiffers.entryCount = 2;
  ZipWriterOptions announcedMore;
  announcedMore.entryCount = 3;
  ZipWriterOptions announcedFewer;
  announcedFewer.entryCount = 1;
  // A one-byte file whose recorded uncompressed size is set through ZIP64 to the given value.
  const auto huge = [](std::uint64_t size) {
    return With(FileEntry("big.bin", "b"), [size](ZipWriterEntry& e) {
      e.uncompressedSize = size;
      e.zip64 = true;
    });
  };

  struct Case {
    const char* name;
    std::string zip;
    const wchar_t* message;
  };
  // The launcher comes first, so only the bad entry can cause the refusal.
  const auto refused = [&](const char* name, ZipWriterEntry bad) {
    return Case{name, BuildZip({Launcher(), bad}), kMsgZipUnsupportedEntry};
  };
  // The announced count works in both directions: fewer entries than announced is an unsupported
  // entry, more is a count mismatch.
  const Case cases[] = {
      {"no entries", BuildZip({}, zeroEntries), kMsgZipStructureInvalid},
      {"end record on disk 1", BuildZip({Launcher()}, otherDisk), kMsgZipStructureInvalid},
      {"directory on disk 1", BuildZip({Launcher()}, directoryOnOtherDisk),
       kMsgZipStructureInvalid},
      {"per-disk count differs", BuildZip({Launcher(), FileEntry("a", "1")}, perDiskCountDiffers),
       kMsgZipStructureInvalid},

      // The names every layer refuses: RefusedNamesAreUnsupportedEntries.
      refused("invalid UTF-8", With(FileEntry("\xFF.txt", "x"), [](ZipWriterEntry& e) { e.flags = 0x800; })),
      refused("encrypted", With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.flags = 1; })),
      refused("masked header", With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.flags = 0x2000; })),
      refused("bzip2", With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.method = 12; })),
      refused("symbolic link", With(FileEntry("l", "target"), [](ZipWriterEntry& e) {
                e.versionMadeBy = kMadeByUnix;
                e.externalAttributes = 0xA1FF0000;
              })),
      refused("link name", With(FileEntry("l", "x"), [](ZipWriterEntry& e) {
                // A link-name extra record alone is enough to refuse the entry.
                e.centralExtra = ExtraRecord(0x000D, std::string(12, '\0') + "/etc");
              })),
      refused("reparse point", With(FileEntry("l", "x"), [](ZipWriterEntry& e) {
                e.versionMadeBy = kMadeByNtfs;
                e.externalAttributes = 0x400;
              })),
      refused("FIFO", With(FileEntry("f", ""), [](ZipWriterEntry& e) {
                e.versionMadeBy = kMadeByUnix;
                e.externalAttributes = 0x11A40000;
              })),
      refused("directory with data", With(DirectoryEntry("d/"), [](ZipWriterEntry& e) { e.data = "abc"; })),
      refused("directory marked as regular file", With(DirectoryEntry("d/"), [](ZipWriterEntry& e) {
                e.versionMadeBy = kMadeByUnix;
                e.externalAttributes = 0x81A40000;
              })),
      refused("local header past the package",
              With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.localHeaderOffset = 1u << 20; })),
      refused("compressed size past the package",
              With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.compressedSize = 1u << 20; })),
      refused("entry on disk 1", With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.diskNumber = 1; })),
      {"fewer entries than announced", BuildZip({Launcher(), FileEntry("a", "1")}, announcedMore),
       kMsgZipUnsupportedEntry},

      {"more entries than announced", BuildZip({Launcher(), FileEntry("a", "1")}, announcedFewer),
       kMsgZipEntryCountMismatch},

      {"more than 2^40 bytes", BuildZip({Launcher(), huge(std::uint64_t{1} << 40)}), kMsgZipTooLarge},

      {"no launcher", BuildZip({FileEntry("Game/bin/other.exe", "x")}), kMsgZipLayoutOrLauncher},
      {"empty launcher", BuildZip({FileEntry("bin/start.exe", "")}), kMsgZipLayoutOrLauncher},
      {"launcher is a directory", BuildZip({DirectoryEntry("bin/start.exe/"), FileEntry("x", "1")}),
       kMsgZipLayoutOrLauncher},
      {"two top-level folders", BuildZip({Launcher("Game/bin/start.exe"), FileEntry("Other/x", "1")}),
       kMsgZipLayoutOrLauncher},
      {"file beside the game root", BuildZip({Launcher("Game/bin/start.exe"), FileEntry("Game", "1")}),
       kMsgZipLayoutOrLauncher},
      {"game root named twice", BuildZip({DirectoryEntry("Game/"), Launcher("Game/bin/start.exe"),
                                          DirectoryEntry("Game/")}),
       kMsgZipLayoutOrLauncher},
      {"game root differing in case", BuildZip({Launcher("Game/bin/start.exe"), FileEntry("GAME/x", "1")}),
       kMsgZipLayoutOrLauncher},

      {"folders differing in case", BuildZip({Launcher(), FileEntry("Data/a.txt", "1"), FileEntry("data/b.txt", "2")}),
       kMsgZipImpliedDirectoryConflict},
      {"file, then a file below it", BuildZip({Launcher(), FileEntry("x", "1"), FileEntry("x/y", "2")}),
       kMsgZipImpliedDirectoryConflict},

      {"names differing in case", BuildZip({Launcher(), FileEntry("a.txt", "1"), FileEntry("A.TXT", "2")}),
       kMsgZipPathConflict},
      // Cherokee A in capital and small form: the linguistic comparison
      // tells them apart, the file system's folding does not.
      {"names the file system folds together",
       BuildZip({Launcher(), Utf8Entry("\xE1\x8E\xA0.txt"), Utf8Entry("\xEA\xAD\xB0.txt")}),
       kMsgZipPathConflict},
      {"folders the file system folds together",
       BuildZip({Launcher(), Utf8Entry("\xE1\x8E\xA0/a.txt"), Utf8Entry("\xEA\xAD\xB0/b.txt")}),
       kMsgZipImpliedDirectoryConflict},
      {"file below, then the file", BuildZip({Launcher(), FileEntry("x/y", "1"), FileEntry("x", "2")}),
       kMsgZipPathConflict},
      {"duplicate file", BuildZip({Launcher(), FileEntry("a.txt", "1"), FileEntry("a.txt", "1")}),
       kMsgZipPathConflict},
      {"duplicate directory", BuildZip({Launcher(), DirectoryEntry("d/"), DirectoryEntry("d/")}),
       kMsgZipPathConflict},
      {"directory entry, then a file of its name", BuildZip({Launcher(), DirectoryEntry("d/"), FileEntry("D", "1")}),
       kMsgZipPathConflict},
  };
  // The Cherokee rows rest on a pair that only the file system's folding joins.
  ASSERT_NE(ComparePaths(L"\u13A0", L"\uAB70"), 0);
  // Conflicts are judged by the file system's ordinal folding, which joins these two names even
  // though ComparePaths keeps them apart.
  ASSERT_EQ(ComparePathsOrdinally(L"\u13A0", L"\uAB70"), 0);
  // Each refusal must carry exactly its own message; ok being false alone would not tell the
  // groups apart.
  for (const Case& c : cases) {
    const InspectionRun run = Inspect(c.zip);
    EXPECT_FALSE(run.ok) << c.name;
    EXPECT_EQ(run.message, c.message) << c.name;
  }
}

TEST_F(ZipInspectionTest, TotalSizeMayReachButNotPassTheLimit) {
  const auto sized = [](const char* name, std::uint64_t size) {
    return With(FileEntry(name, "b"), [size](ZipWriterEntry& e) {
      e.uncompressedSize = size;
      e.zip64 = true;
    });
  };
  // The launcher's 11 bytes plus limit - 11 reach 2^40 exactly and are accepted. One byte more
  // passes the limit.
  const std::uint64_t limit = std::uint64_t{1} << 40;
  EXPECT_TRUE(Inspect(BuildZip({Launcher(), sized("a", limit - 11)})).ok);
  const InspectionRun over = Inspect(BuildZip({Launcher(), sized("a", limit - 11), sized("b", 1)}));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.message, kMsgZipTooLarge);
}

TEST_F(ZipInspectionTest, PathLengthsAreCheckedInStageAndInstallDirectory) {
  // Names sized so that the stage path plus the name lands exactly on a limit.
  const std::size_t stage = paths_.stagePath.size() + 1;
  const auto fileOfLength = [](std::size_t length) {
    // The requested length includes the 4 characters of ".bin".
    return std::string(length - 4, 'f') + ".bin";
  };
  // The trailing slash is not counted, so the directory name alone has the requested length.
  const auto dirOfLength = [](std::size_t length) { return std::string(length, 'd') + "/"; };
  const struct {
    const char* name;
    ZipWriterEntry entry;
    bool ok;
  } cases[] = {
      {"file path of 259", FileEntry(fileOfLength(259 - stage), "x"), true},
      {"file path of 260", FileEntry(fileOfLength(260 - stage), "x"), false},
      {"directory path of 247", DirectoryEntry(dirOfLength(247 - stage)), true},
      {"directory path of 248", DirectoryEntry(dirOfLength(248 - stage)), false},
      {"implied directory of 247", FileEntry(dirOfLength(247 - stage) + "x", "x"), true},
      {"implied directory of 248", FileEntry(dirOfLength(248 - stage) + "x", "x"), false},
  };
  // In the implied rows the file path is only two longer than its directory (249 or 250), well
  // under 259, so only the directory limit can refuse.
  for (const auto& c : cases) {
    const InspectionRun run = Inspect(BuildZip({Launcher(), c.entry}));
    EXPECT_EQ(run.ok, c.ok) << c.name << ": " << run.message.size();
    // A passing case leaves the message empty.
    EXPECT_EQ(run.message, c.ok ? L"" : kMsgExtractPathTooLong) << c.name;
  }
}

TEST_F(ZipInspectionTest, LeftoverTopLevelItemInTheInstallDirectoryIsRefused) {
  // "BIN" exists beforehand and differs from the stripped top-level name "bin" only in case.
  ASSERT_TRUE(CreateDirectoryW(JoinPath(paths_.installDirectory, L"BIN").c_str(), nullptr));
  const InspectionRun run = Inspect(BuildZip({Launcher("Game/bin/start.exe"), FileEntry("Game/a", "1")}));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.message, kMsgTopLevelItemExists);
  // Nothing was written by the inspection.
  EXPECT_TRUE(IsPathAbsent(paths_.stagePath));
}

TEST_F(ZipInspectionTest, StopRequestFailsWithTheMessageUntouched) {
  // The stop event is set before the inspection begins.
  ASSERT_TRUE(SetEvent(stop_.handle.get()));
  ArchiveUnderTest file;
  ASSERT_EQ(file.Open(paths_.archivePath, BuildZip({Launcher()})), ZipResult::Ok);
  Manifest manifest;
  manifest.size = BuildZip({Launcher()}).size();
  manifest.launcher = kLauncher;
  ZipInspection inspection;
  std::wstring message = L"untouched";
  EXPECT_FALSE(InspectZip(file.archive(), manifest, paths_.installDirectory, paths_.stagePath,
                          stop_.handle.get(), inspection, message));
  // A stop returns false and leaves the message as it was, unlike the refusals, which each set
  // one.
  EXPECT_EQ(message, L"untouched");
}

TEST_F(ZipInspectionTest, HundredThousandEntriesPassAndOneMoreDoesNot) {
  const InspectionRun limit = Inspect(ManyEntries(100000));
  EXPECT_TRUE(limit.ok) << limit.message.size();
  EXPECT_EQ(limit.inspection.entries.size(), 100000u);
  // The entries spread over d0 to d99, plus the launcher's top folder, bin: 101 names.
  EXPECT_EQ(limit.inspection.topLevelNames.size(), 101u);

  const InspectionRun over = Inspect(ManyEntries(100001));
  EXPECT_FALSE(over.ok);
  // One entry past 100,000 is refused as a structure problem.
  EXPECT_EQ(over.message, kMsgZipStructureInvalid);
}

TEST(PathTree, HoldsAtMostTwoHundredThousandPaths) {
  PathTree tree;
  for (std::size_t i = 0; i < 200000; ++i) {
    // 200,000 distinct paths fill the tree to its limit.
    ASSERT_TRUE(AddPath(tree, L"p" + std::to_wstring(i), false, true));
  }
  // A path already present is still checked; a new one passes the limit.
  EXPECT_TRUE(AddPath(tree, L"p7", false, false));
  EXPECT_FALSE(AddPath(tree, L"new", true, false));
}

TEST(TargetVolume, RuleAsATable) {
  const std::uint64_t mib = 1024 * 1024;
  // The 16 MiB reserve comes on top of the rounded sizes.
  const std::uint64_t reserve = 16 * mib;
  ZipInspection inspection;
  inspection.directories = {L"a", L"a\\b"};
  inspection.entries = {{L"a", 0, true}, {L"a\\b", 0, true}, {L"a\\b\\one", 1, false},
                        {L"a\\b\\full", 4096, false}, {L"a\\empty", 0, false},
                        {L"a\\b\\big", 4294967295u, false}};
  // 4,294,967,295 bytes over 4,096-byte clusters is just under 1,048,576 clusters and rounds up to
  // that. The zero-size file takes none, and "full" fills exactly one.
  inspection.largestSize = 4294967295u;
  // Clusters of 4 KiB: 3 for the directories and the stage, 1 + 1 + 1,048,576
  // for the files, plus the reserve.
  const std::uint64_t needed = (3 + 2 + 1048576) * 4096ull + reserve;

  ZipInspection fourGiB = inspection;
  // 4,294,967,296 bytes, one more than the 4 GiB - 1 that the FAT32 row accepts.
  fourGiB.entries.back().size = 4294967296u;
  fourGiB.largestSize = 4294967296u;

  const struct {
    const char* name;
    // Name, sectors per cluster, bytes per sector and free bytes. 8 × 512 gives the 4,096-byte
    // clusters behind needed. With 128 × 512 = 65,536-byte clusters, every nonempty item takes at
    // least that much, and needed falls short. Lowercase "fat" is refused like FAT32. In the
    // absurd row the cluster size comes just under 2^64, and DiskFull shows the sum does not wrap
    // to a small number.
    VolumeFacts facts;
    const ZipInspection* inspection;
    const wchar_t* message;  // null: accepted
  } cases[] = {
      {"NTFS, exactly enough", {L"NTFS", 8, 512, needed}, &inspection, nullptr},
      {"NTFS, one byte short", {L"NTFS", 8, 512, needed - 1}, &inspection, kMsgDiskFull},
      {"FAT32, largest file 4 GiB - 1", {L"FAT32", 8, 512, needed}, &inspection, nullptr},
      {"FAT32, a 4 GiB file", {L"FAT32", 8, 512, 1ull << 50}, &fourGiB, kMsgFatFileTooLarge},
      {"FAT, a 4 GiB file", {L"fat", 8, 512, 1ull << 50}, &fourGiB, kMsgFatFileTooLarge},
      {"exFAT, a 4 GiB file", {L"exFAT", 8, 512, 1ull << 50}, &fourGiB, nullptr},
      {"NTFS, a 4 GiB file", {L"NTFS", 8, 512, 1ull << 50}, &fourGiB, nullptr},
      {"large clusters round up", {L"NTFS", 128, 512, needed}, &inspection, kMsgDiskFull},
      {"no sectors per cluster", {L"NTFS", 0, 512, 1ull << 50}, &inspection, kMsgVolumeUnreadable},
      {"no bytes per sector", {L"NTFS", 8, 0, 1ull << 50}, &inspection, kMsgVolumeUnreadable},
      {"absurd cluster size", {L"NTFS", 0xFFFFFFFF, 0xFFFFFFFF, 1ull << 62}, &inspection, kMsgDiskFull},
  };
  // An accepted case must leave the message empty.
  for (const auto& c : cases) {
    std::wstring message;
    EXPECT_EQ(JudgeTargetVolume(c.facts, *c.inspection, message), c.message == nullptr) << c.name;
    EXPECT_EQ(message, c.message ? c.message : L"") << c.name;
  }
}

TEST(TargetVolume, FactsComeFromTheRealVolume) {
  ScratchDirectory scratch(L"zip-volume");
  VolumeFacts facts;
  ASSERT_TRUE(ReadVolumeFacts(scratch.path(), facts));
  EXPECT_FALSE(facts.fileSystemName.empty());
  // The cluster size, as a product, must be positive.
  EXPECT_GT(facts.sectorsPerCluster * facts.bytesPerSector, 0u);
  EXPECT_GT(facts.availableBytes, 0u);

  ZipInspection small;
  small.entries = {{L"a", 10, false}};
  small.largestSize = 10;
  std::wstring message;
  EXPECT_TRUE(CheckTargetVolume(scratch.path(), small, message)) << message.size();

  // A drive letter that is not mapped in the test prefix.
  message.clear();
  EXPECT_FALSE(CheckTargetVolume(L"Q:\\Murelo", small, message));
  EXPECT_EQ(message, kMsgVolumeUnreadable);
}

// The shared table of names no package may carry, at the inspection.
TEST_F(ZipInspectionTest, RefusedNamesAreUnsupportedEntries) {
  // Each name from the shared table goes into a UTF-8 entry beside a valid launcher, so only the
  // name can cause the refusal.
  for (const RefusedName& refused : RefusedEntryNames()) {
    const InspectionRun run = Inspect(BuildZip({Launcher(), Utf8Entry(refused.name)}));
    EXPECT_FALSE(run.ok) << refused.why;
    EXPECT_EQ(run.message, kMsgZipUnsupportedEntry) << refused.why;
  }
}

}  // namespace
