// The install record: what is written reads back, and nothing the installer
// would not write is ever taken for a record, however well it is signed,
// since the record alone decides what counts as the installed game.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "folder/InstallRecord.h"
#include "folder/PathUtils.h"
#include "net/Sha256Hasher.h"
#include "tests/folder/BadInstallFields.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

InstallRecord SampleRecord() {
  InstallRecord record;
  record.packageSha256 = std::string(64, 'a');
  record.version = "1.4 測試";
  record.launcherRelativePath = L"bin\\start.exe";
  record.items = {L"bin", L"資料", L"readme.txt"};
  return record;
}

// The record file as any writer with the right trailer makes it: the magic,
// the fields, and the SHA-256 of both.
std::string SignedRecord(const std::string& body) {
  std::string trailer;
  EXPECT_TRUE(Sha256Hex(body, trailer));
  return body + trailer;
}

TEST(InstallRecordTest, WhatIsSavedLoadsBack) {
  ScratchDirectory scratch(L"record");
  ASSERT_FALSE(scratch.path().empty());
  const InstallRecord saved = SampleRecord();
  ASSERT_TRUE(SaveInstallRecord(scratch.path(), saved));
  InstallRecord loaded;
  ASSERT_EQ(LoadInstallRecord(scratch.path(), loaded), InstallRecordState::Loaded);
  EXPECT_EQ(loaded.packageSha256, saved.packageSha256);
  EXPECT_EQ(loaded.version, saved.version);
  EXPECT_EQ(loaded.launcherRelativePath, saved.launcherRelativePath);
  EXPECT_EQ(loaded.items, saved.items);
  EXPECT_EQ(ListFolder(scratch.path()), std::vector<std::wstring>{L".mure-installer-record"});
  // The form a hand-written record of the same fields takes is the writer's.
  EXPECT_EQ(ReadWholeFile(JoinPath(scratch.path(), L".mure-installer-record")),
            SignedRecord("MIR1" + HandWrittenInstallFields(saved)));
}

TEST(InstallRecordTest, WellSignedRecordsOfWhatNoInstallWritesAreDamaged) {
  ScratchDirectory scratch(L"badrecord");
  ASSERT_FALSE(scratch.path().empty());
  const std::wstring path = JoinPath(scratch.path(), L".mure-installer-record");
  for (const BadInstallFields& c : BadInstallFieldCases()) {
    SCOPED_TRACE(c.what);
    InstallRecord record = SampleRecord();
    c.change(record);
    std::string bytes;
    EXPECT_FALSE(SerializeInstallRecord(record, bytes)) << "the writer refuses it too";
    const std::string signedBytes = SignedRecord("MIR1" + HandWrittenInstallFields(record));
    InstallRecord parsed;
    EXPECT_FALSE(ParseInstallRecord(signedBytes, parsed));
    ASSERT_TRUE(WriteWholeFile(path, signedBytes));
    EXPECT_EQ(LoadInstallRecord(scratch.path(), parsed), InstallRecordState::Damaged);
  }

  // The frame around the fields, as well signed.
  const std::string fields = HandWrittenInstallFields(SampleRecord());
  const struct {
    const char* what;
    std::string bytes;
  } frames[] = {
      {"another magic", SignedRecord("MIR2" + fields)},
      {"a byte after the items", SignedRecord("MIR1" + fields + "x")},
      {"an item count beyond the items", [] {
         const InstallRecord r = SampleRecord();
         std::string body = "MIR1";
         PutField(body, r.packageSha256);
         PutField(body, r.version);
         PutField(body, WideToUtf8(r.launcherRelativePath));
         PutU32(body, 4);  // four announced, three written
         for (const std::wstring& item : r.items) PutField(body, WideToUtf8(item));
         return SignedRecord(body);
       }()},
      {"a trailer in capitals", [&] {
         std::string bytes = SignedRecord("MIR1" + fields);
         for (std::size_t i = bytes.size() - 64; i < bytes.size(); ++i) {
           bytes[i] = static_cast<char>(toupper(bytes[i]));
         }
         return bytes;
       }()},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    InstallRecord parsed;
    EXPECT_FALSE(ParseInstallRecord(f.bytes, parsed));
  }
  InstallRecord parsed;
  EXPECT_TRUE(ParseInstallRecord(SignedRecord("MIR1" + fields), parsed)) << "the frame itself";
}

}  // namespace
