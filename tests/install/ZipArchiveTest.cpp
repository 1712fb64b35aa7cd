// The ZIP reader on real files: end records with comments and ZIP64, the
// central-directory walk, entry kinds, data, and the data descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder/PathUtils.h"
#include "install/ZipArchive.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

class ZipArchiveTest : public ::testing::Test {
 protected:
  ZipResult Open(const std::string& zip) { return file_.Open(Path(), zip); }
  ZipArchive& archive() { return file_.archive(); }
  std::wstring Path() const { return JoinPath(scratch_.path(), L"archive.zip"); }

  // Every entry's data through a small buffer, as the extraction reads it.
  ZipResult ReadAll(std::string& data) {
    // Stale bytes from the previous entry are dropped, so data holds only this entry's bytes.
    data.clear();
    ZipResult result = archive().OpenEntry();
    if (result != ZipResult::Ok) return result;
    // A 1000-byte buffer splits larger entries over many reads: the 600,001-byte case takes 601
    // reads with data, then one that returns zero bytes.
    char buffer[1000];
    for (;;) {
      std::size_t n = 0;
      result = archive().ReadEntryData(buffer, sizeof buffer, n);
      if (result != ZipResult::Ok) return result;
      // Ok with zero bytes marks the end of the entry's data. Any error returns at once, and the
      // entry is then left open.
      if (n == 0) break;
      data.append(buffer, n);
    }
    // The close result is passed on, so a fault that only CloseEntry reports still fails ReadAll.
    return archive().CloseEntry();
  }

  // file_ is declared after scratch_, so it is destroyed first and its handle is closed before
  // scratch_ is torn down.
  ScratchDirectory scratch_{L"zip-reader"};
  ArchiveUnderTest file_;
};

TEST_F(ZipArchiveTest, EndRecordIsFoundBehindTheLongestCommentAndIgnoresFakeSignatures) {
  ZipWriterOptions options;
  // A comment that itself holds an end-record signature with a wrong length.
  options.comment = std::string("PK\x05\x06", 4) + std::string(65531, 'c');
  ASSERT_EQ(Open(BuildZip({FileEntry("a.txt", "hello")}, options)), ZipResult::Ok);
  EXPECT_EQ(archive().EndInfo().entryCount, 1u);
  EXPECT_FALSE(archive().EndInfo().zip64);
  // Finding the real record leads to the central directory, and its single entry must come out
  // intact.
  ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok);
  EXPECT_EQ(archive().CurrentEntry()->name, "a.txt");
}

TEST_F(ZipArchiveTest, ArchivesWithoutAReadableEndRecordDoNotOpen) {
  const std::string good = BuildZip({FileEntry("a.txt", "hello")});
  ZipWriterOptions trailing;
  trailing.trailer = "junk";  // the comment no longer reaches the end
  ZipWriterOptions outside;
  // The directory offset equals the whole archive's length, so the directory would start at or
  // beyond the end record.
  outside.centralDirectoryOffset = good.size();
  ZipWriterOptions badLocator;
  badLocator.zip64End = true;
  // 1 << 30 points a gigabyte into this small file, far past its end.
  badLocator.zip64RecordOffset = 1u << 30;
  ZipWriterOptions locatorAtWrongRecord;
  locatorAtWrongRecord.zip64End = true;
  // The offset names a real record, but of the wrong kind, so the locator passes and the ZIP64 end
  // record check fails instead.
  locatorAtWrongRecord.zip64RecordOffset = 0;  // a local header, not the ZIP64 record
  const struct {
    const char* name;
    std::string zip;
    ZipResult expected;
  } cases[] = {
      {"empty file", "", ZipResult::FileTooSmall},
      {"no end record", std::string(100, 'x'), ZipResult::EndRecordNotFound},
      {"bytes after the comment", BuildZip({FileEntry("a.txt", "hello")}, trailing),
       ZipResult::EndRecordNotFound},
      {"directory past its end record", BuildZip({FileEntry("a.txt", "hello")}, outside),
       ZipResult::CentralDirectoryOutOfBounds},
      {"locator outside", BuildZip({FileEntry("a.txt", "hello")}, badLocator),
       ZipResult::Zip64LocatorInvalid},
      {"locator at a wrong record", BuildZip({FileEntry("a.txt", "hello")}, locatorAtWrongRecord),
       ZipResult::Zip64EndRecordInvalid},
  };
  // Each case rewrites archive.zip, so no case sees bytes from another. The empty file fails on
  // its size before any search for the end record.
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.zip), c.expected) << c.name;
  }
}

// 70,000 and 70,001 exceed the 16-bit count fields of the classic end record, so these counts can
// only come from the ZIP64 end record.
TEST_F(ZipArchiveTest, Zip64EndRecordAnnouncesDisksAndCounts) {
  ZipWriterOptions options;
  options.zip64End = true;
  options.diskNumber = 2;
  options.centralDirectoryDisk = 1;
  options.entriesOnDisk = 70000;
  options.entryCount = 70001;
  ASSERT_EQ(Open(BuildZip({FileEntry("a.txt", "x")}, options)), ZipResult::Ok);
  const ZipEndInfo& end = archive().EndInfo();
  EXPECT_TRUE(end.zip64);
  EXPECT_EQ(end.diskNumber, 2u);
  EXPECT_EQ(end.centralDirectoryDisk, 1u);
  EXPECT_EQ(end.entriesOnDisk, 70000u);
  EXPECT_EQ(end.entryCount, 70001u);
}

TEST_F(ZipArchiveTest, WalkFollowsTheDirectoryBytesNotTheAnnouncedCount) {
  ZipWriterOptions options;
  // The announced count of 1 must not cut the walk short.
  options.entryCount = 1;  // three are there
  ASSERT_EQ(Open(BuildZip({FileEntry("a", "1"), FileEntry("b", "2"), FileEntry("c", "3")}, options)),
            ZipResult::Ok);
  std::vector<std::string> names;
  ZipResult result = archive().GoToFirstEntry();
  // GoToFirstEntry, then GoToNextEntry until a result other than Ok. The loop's final result must
  // be EndOfList, not an error.
  for (; result == ZipResult::Ok; result = archive().GoToNextEntry()) {
    names.push_back(archive().CurrentEntry()->name);
  }
  EXPECT_EQ(result, ZipResult::EndOfList);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // Past the end, further calls keep returning EndOfList and no current entry remains.
  EXPECT_EQ(archive().GoToNextEntry(), ZipResult::EndOfList);
  EXPECT_EQ(archive().CurrentEntry(), nullptr);
}

// The first entry is always intact, so Open and GoToFirstEntry succeed and each fault shows only
// on the step to the second entry.
TEST_F(ZipArchiveTest, BrokenCentralEntriesStopTheWalk) {
  ZipWriterEntry badExtra = FileEntry("b", "2");
  // An extra record header with id 0x5455 and a length of 9, followed by only 3 bytes, so the
  // stated length runs past the record.
  badExtra.centralExtra = Le16(0x5455) + Le16(9) + "abc";  // claims 9 bytes, has 3
  ZipWriterEntry missingZip64 = FileEntry("b", "2");
  // 0xFFFFFFFF in a 32-bit size field calls for a ZIP64 record. With none present, the real size
  // cannot be read.
  missingZip64.compressedSize = 0xFFFFFFFF;  // saturated, no ZIP64 record
  ZipWriterOptions tail;
  // Two bytes left after the last entry are too few for a header, hence truncation rather than a
  // bad signature.
  tail.centralDirectoryTail = "PK";
  ZipWriterOptions garbageEntry;
  // 46 bytes match the fixed length of a central header, so the check gets past the length test
  // and fails on the signature.
  garbageEntry.centralDirectoryTail = std::string(46, 'z');
  const struct {
    const char* name;
    std::string zip;
    ZipResult second;
  } cases[] = {
      {"extra field overruns", BuildZip({FileEntry("a", "1"), badExtra}),
       ZipResult::ExtraFieldMalformed},
      {"saturated size without ZIP64", BuildZip({FileEntry("a", "1"), missingZip64}),
       ZipResult::Zip64FieldMissing},
      {"leftover bytes", BuildZip({FileEntry("a", "1")}, tail), ZipResult::CentralEntryTruncated},
      {"wrong signature", BuildZip({FileEntry("a", "1")}, garbageEntry),
       ZipResult::CentralSignatureInvalid},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Open(c.zip), ZipResult::Ok) << c.name;
    ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok) << c.name;
    EXPECT_EQ(archive().GoToNextEntry(), c.second) << c.name;
    // The walk does not resume: the second call repeats the same error.
    EXPECT_EQ(archive().GoToNextEntry(), c.second) << c.name << " (the walk stays stopped)";
  }
}

TEST_F(ZipArchiveTest, Zip64FieldsReplaceSaturatedValues) {
  const std::string content = MixedBytes(5000);
  // The second local header starts after the first entry: 30 fixed header bytes, the 5-byte name
  // "first", then the deflated "1".
  const std::uint64_t secondOffset = 30 + 5 + Deflate("1").size();
  // central and local are bit masks choosing which fields each header moves into its ZIP64 record.
  // all puts every field there.
  const auto with = [&content](std::uint8_t central, std::uint8_t local, bool all = false) {
    ZipWriterEntry entry = FileEntry("big.bin", content);
    entry.centralZip64 = central;
    entry.localZip64 = local;
    entry.zip64 = all;
    return entry;
  };
  // Writers saturate what overflows, field by field.
  const struct {
    const char* name;
    ZipWriterEntry entry;
  } cases[] = {
      {"every field", with(0, 0, true)},
      {"only the offset (an entry past 4 GiB)", with(kZip64Offset, 0)},
      {"only the sizes (a file above 4 GiB)", with(kZip64Sizes, kZip64Sizes)},
      {"only the central uncompressed size", with(kZip64Size, kZip64Sizes)},
      {"only the compressed size", with(kZip64CompressedSize, kZip64CompressedSize)},
      {"only the local uncompressed size", with(0, kZip64Size)},
      {"the offset and the disk", with(kZip64Offset | kZip64Disk, 0)},
  };
  // Whatever the mix, every value read back must be the real one, and the data must match.
  for (const auto& c : cases) {
    ASSERT_EQ(Open(BuildZip({FileEntry("first", "1"), c.entry})), ZipResult::Ok) << c.name;
    ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok) << c.name;
    ASSERT_EQ(archive().GoToNextEntry(), ZipResult::Ok) << c.name;
    const ZipCentralEntry& central = *archive().CurrentEntry();
    // The central entry reports a ZIP64 record only where the case put one into the central
    // header.
    EXPECT_EQ(central.hasZip64Field, c.entry.zip64 || c.entry.centralZip64 != 0) << c.name;
    EXPECT_EQ(central.uncompressedSize, 5000u) << c.name;
    EXPECT_EQ(central.compressedSize, Deflate(content).size()) << c.name;
    EXPECT_EQ(central.localHeaderOffset, secondOffset) << c.name;
    // With the disk bit, the disk number also comes from ZIP64, and it is still 0.
    EXPECT_EQ(central.diskNumber, 0u) << c.name;
    std::string data;
    EXPECT_EQ(ReadAll(data), ZipResult::Ok) << c.name;
    EXPECT_EQ(data, content) << c.name;
    // LocalHeader is filled once OpenEntry, inside ReadAll, has read this entry's local header, so
    // it is checked after the data.
    const ZipLocalHeader& local = archive().LocalHeader();
    EXPECT_EQ(local.hasZip64Field, c.entry.zip64 || c.entry.localZip64 != 0) << c.name;
    EXPECT_EQ(local.uncompressedSize, 5000u) << c.name;
    EXPECT_EQ(local.compressedSize, Deflate(content).size()) << c.name;
  }
}

// A trailing slash or backslash makes a directory on any host. Attribute bits count only for their
// own host: DOS-style bits for DOS and NTFS, the Unix mode only for Unix. Link-name extras mark a
// link on any host.
TEST_F(ZipArchiveTest, EntryKindsFollowTheHostOfVersionMadeBy) {
  // Two extra records ending in the link target "target", one after 12 and one after 14 leading
  // zero bytes.
  const std::string linkExtraPkware = ExtraRecord(0x000D, std::string(12, '\0') + "target");
  const std::string linkExtraAsi = ExtraRecord(0x756E, std::string(14, '\0') + "target");
  const struct {
    const char* name;
    std::string entryName;
    std::uint16_t madeBy;
    std::uint32_t attributes;
    std::string extra;
    bool directory;
    bool link;
  } cases[] = {
      {"slash", "d/", kMadeByDos, 0, "", true, false},
      {"backslash", "d\\", kMadeByUnix, 0, "", true, false},
      {"DOS directory bit", "d", kMadeByDos, 0x10, "", true, false},
      {"NTFS directory bit", "d", kMadeByNtfs, 0x10, "", true, false},
      {"DOS bit on a Unix host", "d", kMadeByUnix, 0x10, "", false, false},
      {"Unix directory mode", "d", kMadeByUnix, 0x41ED0000, "", true, false},
      {"Unix mode on a DOS host", "d", kMadeByDos, 0x41ED0000, "", false, false},
      {"Unix regular file", "f", kMadeByUnix, 0x81A40000, "", false, false},
      {"Unix symbolic link", "l", kMadeByUnix, 0xA1FF0000, "", false, true},
      {"Windows reparse point", "l", kMadeByNtfs, 0x400, "", false, true},
      {"reparse bit on a Unix host", "l", kMadeByUnix, 0x400, "", false, false},
      {"PKWARE Unix link name", "l", kMadeByDos, 0, linkExtraPkware, false, true},
      {"ASi Unix link name", "l", kMadeByDos, 0, linkExtraAsi, false, true},
      {"Unix times without a link", "f", kMadeByUnix, 0, ExtraRecord(0x000D, std::string(12, 0)),
       false, false},
  };
  for (const auto& c : cases) {
    // The data is empty, so only the name, host and attributes decide the entry's kind.
    ZipWriterEntry entry = FileEntry(c.entryName, "");
    entry.versionMadeBy = c.madeBy;
    entry.externalAttributes = c.attributes;
    entry.centralExtra = c.extra;
    ASSERT_EQ(Open(BuildZip({entry})), ZipResult::Ok) << c.name;
    ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok) << c.name;
    EXPECT_EQ(IsDirectoryEntry(*archive().CurrentEntry()), c.directory) << c.name;
    EXPECT_EQ(IsLinkEntry(*archive().CurrentEntry()), c.link) << c.name;
  }
}

TEST_F(ZipArchiveTest, StoredAndDeflatedDataRoundTripAndCountConsumedBytes) {
  // Method 0 is stored and 8 is deflate. The sizes cover empty, one byte, just under the read
  // buffer, and several hundred thousand bytes.
  for (std::uint16_t method : {0, 8}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{999},
                             std::size_t{300000}, std::size_t{600001}}) {
      ZipWriterEntry entry = FileEntry("f", MixedBytes(size));
      entry.method = method;
      const std::string zip = BuildZip({entry});
      ASSERT_EQ(Open(zip), ZipResult::Ok);
      ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok);
      std::string data;
      EXPECT_EQ(ReadAll(data), ZipResult::Ok) << method << "/" << size;
      EXPECT_EQ(data, entry.data) << method << "/" << size;
      // After a full read, the reader has taken exactly the entry's recorded compressed size from
      // the file.
      EXPECT_EQ(archive().CompressedBytesConsumed(), archive().CurrentEntry()->compressedSize);
    }
  }
}

TEST_F(ZipArchiveTest, BadDataIsReportedWhileReadingOrOnClose) {
  // 70,000 bytes, so the data spans many reads through ReadAll's buffer.
  const std::string content = MixedBytes(70000);
  ZipWriterEntry cut = FileEntry("f", content);
  cut.cutCompressed = 100;
  ZipWriterEntry corrupt = FileEntry("f", content);
  // Four 0xFF bytes placed before an otherwise valid stream make inflation fail.
  corrupt.compressed = std::string("\xff\xff\xff\xff", 4) + Deflate(content);
  ZipWriterEntry wrongCrc = FileEntry("f", content);
  // Flipping the lowest bit gives a CRC that cannot match the data.
  wrongCrc.crc = Crc32(content) ^ 1;
  ZipWriterEntry trailing = FileEntry("f", content);
  trailing.trailingBytes = "left over";
  ZipWriterEntry encrypted = FileEntry("f", content);
  encrypted.flags = 1;
  ZipWriterEntry bzip2 = FileEntry("f", content);
  bzip2.method = 12;
  ZipWriterEntry outside = FileEntry("f", content);
  // 1 << 30 bytes of compressed data run past the end of the file.
  outside.compressedSize = 1u << 30;
  ZipWriterEntry noLocal = FileEntry("f", content);
  // A local header whose signature the reader does not accept.
  noLocal.localSignature = 0x12345678;
  const struct {
    const char* name;
    ZipWriterEntry entry;
    ZipResult expected;
  } cases[] = {
      {"deflate stream cut short", cut, ZipResult::DeflateStreamTruncated},
      {"corrupt deflate stream", corrupt, ZipResult::InflateFailed},
      {"wrong CRC", wrongCrc, ZipResult::CrcMismatch},
      {"encrypted", encrypted, ZipResult::EntryEncrypted},
      {"unsupported method", bzip2, ZipResult::UnsupportedMethod},
      {"data past the package", outside, ZipResult::EntryDataOutOfBounds},
      {"no local header", noLocal, ZipResult::LocalSignatureInvalid},
  };
  // Each expected code is the first failure that ReadAll reports, whether from OpenEntry, a read
  // or CloseEntry.
  for (const auto& c : cases) {
    ASSERT_EQ(Open(BuildZip({c.entry})), ZipResult::Ok) << c.name;
    ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok) << c.name;
    std::string data;
    EXPECT_EQ(ReadAll(data), c.expected) << c.name;
  }

  // Bytes behind the end of the deflate stream are not consumed.
  ASSERT_EQ(Open(BuildZip({trailing})), ZipResult::Ok);
  ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok);
  std::string data;
  EXPECT_EQ(ReadAll(data), ZipResult::Ok);
  EXPECT_EQ(data, content);
  // "left over" is 9 bytes, so the consumed count stops 9 short of the recorded compressed size.
  EXPECT_EQ(archive().CompressedBytesConsumed() + 9, archive().CurrentEntry()->compressedSize);
}

TEST_F(ZipArchiveTest, DataDescriptorIsVerifiedInEveryForm) {
  const std::string content = MixedBytes(3000);
  // The appended bytes make the CRC of forged equal the value passed, the one the case names call
  // the signature. The first word after the data then looks the same with or without a signature.
  const std::string forged = content + ForgeCrcSuffix(content, 0x08074B50);
  // Every case sets descriptor, then applies its own change before the entry is returned.
  auto with = [](const std::string& data, auto&& change) {
    ZipWriterEntry entry = FileEntry("f", data);
    entry.descriptor = true;
    change(entry);
    return entry;
  };
  const struct {
    const char* name;
    ZipWriterEntry entry;
    bool verified;
  } cases[] = {
      {"signature, 32-bit", with(content, [](ZipWriterEntry&) {}), true},
      {"no signature, 32-bit", with(content, [](ZipWriterEntry& e) { e.descriptorSignature = false; }),
       true},
      {"signature, 64-bit", with(content, [](ZipWriterEntry& e) { e.zip64 = true; }), true},
      {"no signature, 64-bit",
       with(content, [](ZipWriterEntry& e) { e.zip64 = true; e.descriptorSignature = false; }), true},
      // A streaming writer that learns of a size above 4 GiB only once the
      // data is written: no local record, 64-bit sizes behind the data.
      {"64-bit after a size above 4 GiB without a local record",
       with(content, [](ZipWriterEntry& e) {
         // Only the central header carries ZIP64 sizes, and the real uncompressed size is 5 GiB.
         // The descriptor behind the data must then be read with 64-bit sizes.
         e.centralZip64 = kZip64Sizes;
         e.uncompressedSize = std::uint64_t{5} << 30;
       }),
       true},
      // ZIP64 in the directory alone does not widen the descriptor.
      {"32-bit after ZIP64 sizes in the directory only",
       with(content, [](ZipWriterEntry& e) { e.centralZip64 = kZip64Sizes; }), true},
      {"32-bit after a ZIP64 offset only",
       with(content, [](ZipWriterEntry& e) { e.centralZip64 = kZip64Offset; }), true},
      {"CRC equal to the signature, without signature",
       with(forged, [](ZipWriterEntry& e) { e.descriptorSignature = false; }), true},
      {"CRC equal to the signature, with signature", with(forged, [](ZipWriterEntry&) {}), true},
      {"wrong CRC", with(content, [](ZipWriterEntry& e) { e.descriptorCrc = 7; }), false},
      {"wrong compressed size",
       with(content, [](ZipWriterEntry& e) { e.descriptorCompressedSize = 1; }), false},
      {"wrong uncompressed size",
       with(content, [](ZipWriterEntry& e) { e.descriptorUncompressedSize = 1; }), false},
      {"32-bit sizes where 64 are due",
       with(content, [](ZipWriterEntry& e) { e.localExtra = ExtraRecord(1, Le64(0) + Le64(0)); }),
       false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Open(BuildZip({c.entry})), ZipResult::Ok) << c.name;
    ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok) << c.name;
    // The entry is opened so that LocalHeader holds its header. Its data is left unread before the
    // descriptor check.
    ASSERT_EQ(archive().OpenEntry(), ZipResult::Ok) << c.name;
    EXPECT_EQ(VerifyDataDescriptor(archive(), archive().LocalHeader(), *archive().CurrentEntry()),
              c.verified)
        << c.name;
  }

  // Flag bit 3 without a descriptor: the central directory follows the data.
  ZipWriterEntry missing = FileEntry("f", content);
  missing.descriptorMissing = true;
  ASSERT_EQ(Open(BuildZip({missing})), ZipResult::Ok);
  ASSERT_EQ(archive().GoToFirstEntry(), ZipResult::Ok);
  ASSERT_EQ(archive().OpenEntry(), ZipResult::Ok);
  // Central directory bytes stand where the descriptor should be, so verification fails.
  EXPECT_FALSE(VerifyDataDescriptor(archive(), archive().LocalHeader(), *archive().CurrentEntry()));
}

}  // namespace
