// The move-in journal on disk: written whole or not at all, and refused
// whenever a byte of it cannot be trusted, since recovery moves and deletes
// what it names.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "core/RecordFields.h"
#include "install/MoveJournal.h"
#include "net/Sha256Hasher.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Three items cover a plain folder name, a non-ASCII name and a file name. Only the middle one is
// in place, so a round trip has both item states to keep apart.
MoveJournal SampleJournal(const std::wstring& stage) {
  MoveJournal journal;
  journal.stagePath = stage;
  journal.packageSha256 = std::string(64, 'a');
  journal.launcherRelativePath = L"bin\\start.exe";
  journal.shortcutTemporaryName = L".mure-link-{00000000-0000-0000-0000-000000000001}.lnk";
  for (const wchar_t* name : {L"bin", L"資料", L"readme.txt"}) {
    JournalItem item;
    item.name = name;
    // The last identity member is the name's length in wide characters (3, 2 and 10), so no two
    // items share an identity and a swapped identity shows in SameJournal.
    item.identity = {0x1234, 7, static_cast<DWORD>(item.name.size())};
    journal.items.push_back(item);
  }
  journal.items[1].inPlace = true;
  return journal;
}

// Compares every field the journal carries, with items matched by position, so a reordering of
// items counts as a difference.
bool SameJournal(const MoveJournal& a, const MoveJournal& b) {
  if (a.stagePath != b.stagePath || a.packageSha256 != b.packageSha256 ||
      a.launcherRelativePath != b.launcherRelativePath ||
      a.shortcutTemporaryName != b.shortcutTemporaryName || a.shortcutMade != b.shortcutMade ||
      a.items.size() != b.items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (a.items[i].name != b.items[i].name || a.items[i].inPlace != b.items[i].inPlace ||
        a.items[i].identity != b.items[i].identity) {
      return false;
    }
  }
  return true;
}

// The bytes with a fresh trailer: what a careless or hostile writer could
// produce, which only the reader's own rules can refuse.
std::string Resigned(std::string bytes) {
  // Drops the last 64 bytes (the hex SHA-256 trailer) and appends the hex digest of what is left.
  // A changed byte then passes the digest check, and only the parser's field rules stand between
  // it and a loaded journal.
  bytes.resize(bytes.size() - 64);
  std::string trailer;
  EXPECT_TRUE(Sha256Hex(bytes, trailer));
  return bytes + trailer;
}

class MoveJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // The stage lies inside the scratch directory, so it goes with the scratch directory when the
    // test ends.
    stage_ = scratch_.path() + L"\\.mure-stage-{11111111-2222-3333-4444-555555555555}";
    ASSERT_TRUE(CreateDirectoryW(stage_.c_str(), nullptr));
  }
  std::wstring At(const wchar_t* name) const { return stage_ + L"\\" + name; }

  // Built before SetUp runs; its path is empty when creation failed, which SetUp checks before
  // using it.
  ScratchDirectory scratch_{L"journal"};
  std::wstring stage_;
};

TEST_F(MoveJournalTest, SavedJournalReadsBackWholeAndLeavesNoSibling) {
  MoveJournal journal = SampleJournal(stage_);
  ASSERT_TRUE(SaveMoveJournal(journal));
  journal.items[0].inPlace = true;
  journal.shortcutMade = true;
  journal.shortcutTemporaryName.clear();
  ASSERT_TRUE(SaveMoveJournal(journal));  // replaces the first

  // The second save must leave one name behind: a sibling left beside the journal would show here
  // as a second entry.
  EXPECT_EQ(ListFolder(stage_), std::vector<std::wstring>{L".mure-stage-journal"});
  MoveJournal loaded;
  ASSERT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Loaded);
  EXPECT_TRUE(SameJournal(loaded, journal));

  ASSERT_TRUE(DeleteMoveJournal(stage_));
  EXPECT_TRUE(ListFolder(stage_).empty());
  // Once the file is deleted the stage reads as Absent, not Damaged, so a finished move leaves
  // nothing recovery would act on.
  EXPECT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Absent);
}

TEST_F(MoveJournalTest, EveryChangedOrMissingByteIsRefused) {
  std::string bytes;
  ASSERT_TRUE(SerializeMoveJournal(SampleJournal(stage_), bytes));
  MoveJournal parsed;
  ASSERT_TRUE(ParseMoveJournal(bytes, parsed));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    // XOR with 0x20 always changes the byte, for example 'a' (0x61) to 'A' (0x41), so digest
    // letters and text fields are hit as well as lengths and flags.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(ParseMoveJournal(changed, parsed)) << "byte " << at << " changed";
    // At position 0 this is the empty string, so an empty file is among the refused prefixes.
    EXPECT_FALSE(ParseMoveJournal(bytes.substr(0, at), parsed)) << "cut at " << at;
  }
  EXPECT_FALSE(ParseMoveJournal(bytes + "x", parsed));
}

// Each case is serialized and signed normally, so the trailer is valid and the refusal must come
// from the parser's rules. "BIN" against "bin" shows that names are compared without regard to
// case.
TEST_F(MoveJournalTest, SignedJournalsNamingAnythingButPlainItemsAreRefused) {
  const struct {
    const char* what;
    std::function<void(MoveJournal&)> change;
  } cases[] = {
      {"a name climbing out", [](MoveJournal& j) { j.items[0].name = L".."; }},
      {"a name with a separator", [](MoveJournal& j) { j.items[0].name = L"bin\\..\\..\\x"; }},
      {"a drive-relative name", [](MoveJournal& j) { j.items[0].name = L"C:x"; }},
      {"the installer's own folder", [](MoveJournal& j) { j.items[0].name = L".mure-installer-x"; }},
      {"a device name", [](MoveJournal& j) { j.items[0].name = L"NUL.txt"; }},
      {"an empty name", [](MoveJournal& j) { j.items[0].name = L""; }},
      {"one item twice", [](MoveJournal& j) { j.items[2].name = L"BIN"; }},
      {"a launcher outside", [](MoveJournal& j) { j.launcherRelativePath = L"..\\evil.exe"; }},
      {"an empty launcher", [](MoveJournal& j) { j.launcherRelativePath = L""; }},
      {"a digest in capitals", [](MoveJournal& j) { j.packageSha256 = std::string(64, 'A'); }},
      {"a short digest", [](MoveJournal& j) { j.packageSha256 = std::string(63, 'a'); }},
      {"a desktop file not the installer's",
       [](MoveJournal& j) { j.shortcutTemporaryName = L"Veyrendal.lnk"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoveJournal journal = SampleJournal(stage_);
    c.change(journal);
    std::string bytes;
    ASSERT_TRUE(SerializeMoveJournal(journal, bytes));
    MoveJournal parsed;
    EXPECT_FALSE(ParseMoveJournal(bytes, parsed));
  }

  // Flags and counts that no writer of this form produces.
  std::string bytes;
  ASSERT_TRUE(SerializeMoveJournal(SampleJournal(stage_), bytes));
  // Walks the serialized form to find byte offsets: a 4-byte header, then four fields, each a
  // 4-byte length followed by that many bytes.
  FieldReader reader(bytes.data(), bytes.size());
  std::string skipped;
  ASSERT_TRUE(reader.Bytes(skipped, 4));
  std::size_t offset = 4;
  for (int field = 0; field < 4; ++field) {
    // Each skipped field may be up to 1 << 20 (1048576) bytes, far more than the sample's fields
    // need.
    ASSERT_TRUE(reader.Field(skipped, 1 << 20));
    offset += 4 + skipped.size();
  }
  // The flag takes 4 bytes and the item count the next 4. The first item then starts at offset +
  // 8: its 4-byte length and the 3 bytes of "bin" lead to that item's state byte.
  const std::size_t flagAt = offset, countAt = offset + 4, firstStateAt = offset + 8 + 4 + 3;
  const struct {
    const char* what;
    std::size_t at;
    char value;
  } raw[] = {
      {"shortcut flag 2", flagAt, 2},
      {"one item more than written", countAt, 4},
      {"item state 2", firstStateAt, 2},
  };
  for (const auto& r : raw) {
    SCOPED_TRACE(r.what);
    std::string changed = bytes;
    changed[r.at] = r.value;
    MoveJournal parsed;
    // Resigned gives each changed copy a valid trailer, so only the bad flag, count or state can
    // cause the refusal.
    EXPECT_FALSE(ParseMoveJournal(Resigned(changed), parsed));
  }
  MoveJournal parsed;
  // The unchanged bytes, resigned, still parse, so each refusal above comes from the changed byte
  // and not from Resigned itself.
  EXPECT_TRUE(ParseMoveJournal(Resigned(bytes), parsed)) << "the offsets above are right";
}

TEST_F(MoveJournalTest, LoadTakesTheNewestWholeFile) {
  MoveJournal older = SampleJournal(stage_);
  MoveJournal newer = older;
  newer.items[0].inPlace = true;
  std::string olderBytes, newerBytes;
  ASSERT_TRUE(SerializeMoveJournal(older, olderBytes));
  ASSERT_TRUE(SerializeMoveJournal(newer, newerBytes));
  MoveJournal elsewhere = older;
  // Same content, but it names a stage other than stage_. Loading it from stage_ must report
  // Damaged rather than act on another folder.
  elsewhere.stagePath = scratch_.path() + L"\\.mure-stage-{99999999-2222-3333-4444-555555555555}";
  std::string elsewhereBytes;
  ASSERT_TRUE(SerializeMoveJournal(elsewhere, elsewhereBytes));
  // Half of a valid file: it fails its digest both as a journal and as a sibling.
  const std::string cut = newerBytes.substr(0, newerBytes.size() / 2);

  const struct {
    const char* what;
    const std::string* journal;  // null: absent
    const std::string* sibling;
    JournalState state;
    const MoveJournal* expected;
  } cases[] = {
      {"journal only", &olderBytes, nullptr, JournalState::Loaded, &older},
      {"a whole sibling not yet renamed over it", &olderBytes, &newerBytes, JournalState::Loaded,
       &newer},
      {"a sibling cut short", &olderBytes, &cut, JournalState::Loaded, &older},
      {"the first save cut short", nullptr, &cut, JournalState::Absent, nullptr},
      {"the first save not yet renamed", nullptr, &newerBytes, JournalState::Loaded, &newer},
      {"a damaged journal", &cut, nullptr, JournalState::Damaged, nullptr},
      {"a journal written for another folder", &elsewhereBytes, nullptr, JournalState::Damaged,
       nullptr},
      {"none", nullptr, nullptr, JournalState::Absent, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are cleared before each case so that none inherits the last case's files. The
    // results are ignored because either file may already be absent.
    DeleteFileW(At(L".mure-stage-journal").c_str());
    DeleteFileW(At(L".mure-stage-journal.new").c_str());
    if (c.journal) {
      ASSERT_TRUE(WriteWholeFile(At(L".mure-stage-journal"), *c.journal));
    }
    if (c.sibling) {
      ASSERT_TRUE(WriteWholeFile(At(L".mure-stage-journal.new"), *c.sibling));
    }
    MoveJournal loaded;
    ASSERT_EQ(LoadMoveJournal(stage_, loaded), c.state);
    if (c.expected) {
      EXPECT_TRUE(SameJournal(loaded, *c.expected));
    }
  }
}

}  // namespace
