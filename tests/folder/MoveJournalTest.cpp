// The move-in journal on disk: a head written whole or not at all, entries
// appended one flushed write at a time, a torn last entry dropped, and
// anything else that cannot be trusted refused, since recovery moves what it
// names.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "core/RecordFields.h"
#include "core/Utf8.h"
#include "folder/MoveJournal.h"
#include "net/Sha256Hasher.h"
#include "tests/folder/BadInstallFields.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Both names keep the installer's own shape, a prefix and a braced GUID. The reader refuses a
// stage name such as .mure-stage-x and a shortcut entry naming any other file, so samples built on
// other names would fail for that reason alone.
constexpr wchar_t kStageName[] = L".mure-stage-{11111111-2222-3333-4444-555555555555}";
constexpr wchar_t kLinkName[] = L".mure-link-{00000000-0000-0000-0000-000000000001}.lnk";

// Three items, all still in the stage. The states vector runs parallel to items, one state per
// item, and every test that changes the items resizes it to match.
MoveJournal SampleJournal() {
  MoveJournal journal;
  journal.stageName = kStageName;
  journal.packageSha256 = std::string(64, 'a');
  journal.version = "1.4 測試";
  journal.launcherRelativePath = L"bin\\start.exe";
  journal.items = {L"bin", L"資料", L"readme.txt"};
  journal.states.assign(3, JournalItemState::InStage);
  return journal;
}

// Compares every field, length included, so two journals whose states agree still differ if one
// read or wrote a different number of bytes.
bool SameJournal(const MoveJournal& a, const MoveJournal& b) {
  return a.stageName == b.stageName && a.packageSha256 == b.packageSha256 &&
         a.version == b.version && a.launcherRelativePath == b.launcherRelativePath &&
         a.items == b.items && a.states == b.states &&
         a.shortcutTemporaryName == b.shortcutTemporaryName && a.shortcutMade == b.shortcutMade &&
         a.length == b.length;
}

// The head's size: the bytes up to and including its digest.
std::size_t HeadSize(const std::string& bytes) {
  FieldReader reader(bytes.data(), bytes.size());
  std::string skipped;
  EXPECT_TRUE(reader.Bytes(skipped, 4));
  // After the 4-byte magic come four length-prefixed fields: the stage name, then the package
  // hash, version and launcher path. Then come a 32-bit item count and one field per item. The 1
  // << 20 only caps each field for this reader.
  for (int field = 0; field < 4; ++field) EXPECT_TRUE(reader.Field(skipped, 1 << 20));
  std::uint32_t count = 0;
  EXPECT_TRUE(reader.U32(count));
  for (std::uint32_t i = 0; i < count; ++i) EXPECT_TRUE(reader.Field(skipped, 1 << 20));
  // The bytes consumed are the total less what the reader has left, and the 64 hex characters of
  // the head's digest follow them.
  return bytes.size() - reader.Left() + 64;
}

// An entry as a careless or hostile writer with the right digest could write
// it: kind, value, name, then SHA-256 of the head's digest and the entry.
std::string SignedEntry(const std::string& headDigest, std::uint32_t kind, std::uint32_t value,
                        const std::string& name) {
  std::string body;
  PutU32(body, kind);
  PutU32(body, value);
  PutField(body, name);
  std::string digest;
  // Hashing the head's digest ahead of the entry ties each entry to one head, so an entry signed
  // for another head is not applied.
  EXPECT_TRUE(Sha256Hex(headDigest + body, digest));
  return body + digest;
}

// The head with a fresh digest: only the reader's own rules can refuse it.
std::string ResignedHead(std::string head) {
  // The last 64 characters, a placeholder or an old digest, give way to the SHA-256 of everything
  // before them, magic included.
  head.resize(head.size() - 64);
  std::string digest;
  EXPECT_TRUE(Sha256Hex(head, digest));
  return head + digest;
}

class MoveJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // The folder carries kStageName because the reader takes a journal whose stage name differs
    // from the folder it lies in as damaged.
    stage_ = scratch_.path() + L"\\" + kStageName;
    ASSERT_TRUE(CreateDirectoryW(stage_.c_str(), nullptr));
  }
  std::wstring At(const wchar_t* name) const { return stage_ + L"\\" + name; }

  ScratchDirectory scratch_{L"journal"};
  std::wstring stage_;
};

TEST_F(MoveJournalTest, WrittenHeadAndAppendedEntriesReadBackAndLeaveNoSibling) {
  MoveJournal journal = SampleJournal();
  // Writing the head sets length to the file's size, and each later append continues from that
  // length.
  ASSERT_TRUE(WriteMoveJournal(stage_, journal));
  const std::uint64_t headLength = journal.length;
  EXPECT_EQ(ReadWholeFile(At(L".mure-stage-journal")).size(), headLength);

  ASSERT_TRUE(RecordItemState(stage_, journal, 0, JournalItemState::Moved));
  const std::uint64_t oneEntry = journal.length - headLength;
  ASSERT_TRUE(RecordItemState(stage_, journal, 1, JournalItemState::Moved));
  // A second entry for item 1 overrides the first: the last entry for an item decides its state on
  // load.
  ASSERT_TRUE(RecordItemState(stage_, journal, 1, JournalItemState::InStage));
  ASSERT_TRUE(RecordItemState(stage_, journal, 2, JournalItemState::Abandoned));
  // After four item entries costing oneEntry each, the shortcut entry adds 12 bytes of kind, value
  // and name length. Then come the link name, at one byte per ASCII character, and a 64-character
  // digest.
  ASSERT_TRUE(RecordShortcutPending(stage_, journal, kLinkName));
  // Linear: every item entry costs the same few bytes, whatever came before.
  EXPECT_EQ(journal.length, headLength + 4 * oneEntry + 64 + 12 + std::wstring(kLinkName).size());
  EXPECT_EQ(ReadWholeFile(At(L".mure-stage-journal")).size(), journal.length);

  MoveJournal loaded;
  ASSERT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Loaded);
  EXPECT_TRUE(SameJournal(loaded, journal));
  EXPECT_EQ(loaded.states, (std::vector<JournalItemState>{JournalItemState::Moved,
                                                          JournalItemState::InStage,
                                                          JournalItemState::Abandoned}));
  EXPECT_EQ(loaded.shortcutTemporaryName, kLinkName);

  // Appending through the loaded copy works because load sets length to the end of what it read.
  // The made entry also clears the pending name.
  ASSERT_TRUE(RecordShortcutMade(stage_, loaded));
  ASSERT_EQ(LoadMoveJournal(stage_, journal), JournalState::Loaded);
  EXPECT_TRUE(journal.shortcutMade);
  EXPECT_EQ(journal.shortcutTemporaryName, L"");
  // Only the journal is left, since no .mure-stage-journal.new sibling survives a whole write.
  EXPECT_EQ(ListFolder(stage_), std::vector<std::wstring>{L".mure-stage-journal"});

  // Rewritten whole, it restates the same state in fewer entries.
  MoveJournal compacted = journal;
  // A whole write starts from a fresh head. The states survive it in fewer entries, so the new
  // length is smaller.
  ASSERT_TRUE(WriteMoveJournal(stage_, compacted));
  EXPECT_LT(compacted.length, journal.length);
  ASSERT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Loaded);
  EXPECT_TRUE(SameJournal(loaded, compacted));
  EXPECT_EQ(loaded.states, journal.states);
  EXPECT_TRUE(loaded.shortcutMade);

  ASSERT_TRUE(DeleteMoveJournal(stage_));
  EXPECT_TRUE(ListFolder(stage_).empty());
  // With the file deleted, the stage reads as holding no journal at all, not as damaged.
  EXPECT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Absent);
}

// A crash while appending leaves a torn last entry: it is dropped, the
// entries before it stand, and the next entry is written over it.
TEST_F(MoveJournalTest, TornLastEntryIsDroppedAndWrittenOver) {
  MoveJournal journal = SampleJournal();
  ASSERT_TRUE(WriteMoveJournal(stage_, journal));
  ASSERT_TRUE(RecordItemState(stage_, journal, 0, JournalItemState::Moved));
  const std::uint64_t whole = journal.length;
  ASSERT_TRUE(RecordItemState(stage_, journal, 1, JournalItemState::Moved));
  const std::string full = ReadWholeFile(At(L".mure-stage-journal"));
  // Cuts run from the end of the first entry to one byte short of the full file. At whole there is
  // no tear, and past it only part of the second entry remains; both load the same.
  for (std::size_t cut = whole; cut < full.size(); ++cut) {
    ASSERT_TRUE(WriteWholeFile(At(L".mure-stage-journal"), full.substr(0, cut)));
    MoveJournal loaded;
    ASSERT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Loaded) << "cut at " << cut;
    EXPECT_EQ(loaded.length, whole);
    EXPECT_EQ(loaded.states[1], JournalItemState::InStage);
  }
  MoveJournal loaded;
  ASSERT_EQ(LoadMoveJournal(stage_, loaded), JournalState::Loaded);
  // Appending from the loaded length writes over the torn bytes, and the file then ends exactly at
  // the new length, so nothing torn is left behind the entry.
  ASSERT_TRUE(RecordItemState(stage_, loaded, 2, JournalItemState::Moved));
  ASSERT_EQ(LoadMoveJournal(stage_, journal), JournalState::Loaded);
  EXPECT_EQ(journal.states, (std::vector<JournalItemState>{JournalItemState::Moved,
                                                           JournalItemState::InStage,
                                                           JournalItemState::Moved}));
  EXPECT_EQ(ReadWholeFile(At(L".mure-stage-journal")).size(), journal.length);
}

TEST_F(MoveJournalTest, EveryChangedOrMissingByteOfTheHeadIsRefused) {
  MoveJournal journal = SampleJournal();
  std::string bytes;
  ASSERT_TRUE(SerializeMoveJournal(journal, bytes));
  MoveJournal parsed;
  ASSERT_TRUE(ParseMoveJournal(bytes, parsed));
  // The bytes hold only a head with no entries, so no cut can pass for a torn entry. XOR 0x20
  // turns a hex letter of the digest into its capital, which must be refused as well.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(ParseMoveJournal(changed, parsed)) << "byte " << at << " changed";
    EXPECT_FALSE(ParseMoveJournal(bytes.substr(0, at), parsed)) << "cut at " << at;
  }
}

TEST_F(MoveJournalTest, SignedJournalsNamingAnythingButPlainItemsAreRefused) {
  std::vector<BadInstallFields> cases = BadInstallFieldCases();
  // A null change marks the one case that alters the stage name rather than the install fields.
  cases.push_back({"a stage name not the installer's", nullptr});
  MoveJournal good = SampleJournal();
  std::string goodBytes;
  ASSERT_TRUE(SerializeMoveJournal(good, goodBytes));
  const std::size_t goodHead = HeadSize(goodBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoveJournal journal = SampleJournal();
    if (c.change) {
      InstallRecord fields = RecordOfMoveIn(journal);
      c.change(fields);
      journal.packageSha256 = fields.packageSha256;
      journal.version = fields.version;
      journal.launcherRelativePath = fields.launcherRelativePath;
      journal.items = fields.items;
      // States are resized to the changed item list, so the bad field is what gets refused, not a
      // count mismatch.
      journal.states.assign(journal.items.size(), JournalItemState::InStage);
    } else {
      journal.stageName = L".mure-stage-x";
    }
    std::string bytes;
    EXPECT_FALSE(SerializeMoveJournal(journal, bytes)) << "the writer refuses it too";
    // The same fields written by hand, with a right digest.
    std::string head(goodBytes.substr(0, 4));
    PutField(head, WideToUtf8(journal.stageName));
    head += HandWrittenInstallFields(RecordOfMoveIn(journal));
    MoveJournal parsed;
    EXPECT_FALSE(ParseMoveJournal(ResignedHead(head + std::string(64, '0')), parsed));
  }

  // Entries no writer makes, each with a right digest.
  const std::string headDigest = goodBytes.substr(goodHead - 64, 64);
  // Kind 1 carries an item index as its value and a state as its name; kind 2 carries a shortcut
  // name. With three items and three states, index 3 and state 3 are both out of range.
  const struct {
    const char* what;
    std::string entry;
  } entries[] = {
      {"an item state beyond the three", SignedEntry(headDigest, 1, 0, "3")},
      {"an item that is not in the head", SignedEntry(headDigest, 1, 3, "1")},
      {"a desktop file not the installer's", SignedEntry(headDigest, 2, 0, "Veyrendal.lnk")},
      {"an unknown kind", SignedEntry(headDigest, 9, 0, "")},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.what);
    MoveJournal parsed;
    EXPECT_FALSE(ParseMoveJournal(goodBytes + e.entry, parsed));
  }
  MoveJournal parsed;
  ASSERT_TRUE(ParseMoveJournal(goodBytes + SignedEntry(headDigest, 1, 2, "1"), parsed))
      << "a well-formed entry written by hand is read";
  EXPECT_EQ(parsed.states[2], JournalItemState::Moved);
  // An entry signed for another journal's head is not this journal's.
  ASSERT_TRUE(ParseMoveJournal(goodBytes + SignedEntry(std::string(64, 'f'), 1, 2, "1"), parsed));
  EXPECT_EQ(parsed.states[2], JournalItemState::InStage);
}

TEST_F(MoveJournalTest, LoadReadsTheJournalAndNeverItsSibling) {
  MoveJournal older = SampleJournal();
  std::string olderBytes;
  ASSERT_TRUE(SerializeMoveJournal(older, olderBytes));
  MoveJournal newer = SampleJournal();
  newer.states[0] = JournalItemState::Moved;
  std::string newerBytes;
  ASSERT_TRUE(SerializeMoveJournal(newer, newerBytes));
  MoveJournal elsewhere = SampleJournal();
  elsewhere.stageName = L".mure-stage-{99999999-2222-3333-4444-555555555555}";
  std::string elsewhereBytes;
  ASSERT_TRUE(SerializeMoveJournal(elsewhere, elsewhereBytes));
  // Half the older journal: a head cut short.
  const std::string cut = olderBytes.substr(0, olderBytes.size() / 2);

  // The .new sibling is never read. With the journal present it is ignored, and without the
  // journal the state is Absent even when the sibling is complete.
  const struct {
    const char* what;
    const std::string* journal;  // null: absent
    const std::string* sibling;
    JournalState state;
    const MoveJournal* expected;
  } cases[] = {
      {"journal only", &olderBytes, nullptr, JournalState::Loaded, &older},
      {"a compaction not yet renamed over it", &olderBytes, &newerBytes, JournalState::Loaded,
       &older},
      {"a compaction cut short", &olderBytes, &cut, JournalState::Loaded, &older},
      {"the first write cut short: nothing moved yet", nullptr, &cut, JournalState::Absent,
       nullptr},
      {"the first write not yet renamed: nothing moved yet", nullptr, &newerBytes,
       JournalState::Absent, nullptr},
      {"a damaged head", &cut, nullptr, JournalState::Damaged, nullptr},
      {"a journal written for another stage folder", &elsewhereBytes, nullptr,
       JournalState::Damaged, nullptr},
      {"none", nullptr, nullptr, JournalState::Absent, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with neither file, and a failure to delete a file that is not there is
    // ignored.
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
      EXPECT_EQ(loaded.states, c.expected->states);
    }
  }
}

// The largest journal the install can write, every item at the longest name
// and recorded as moved, with a shortcut pending, reads back: the reader's
// limit follows from the writer's.
TEST(MoveJournalBound, TheLargestJournalTheWriterMakesIsRead) {
  MoveJournal journal = SampleJournal();
  journal.items.clear();
  // Each name is six digits and 244 copies of a character that takes three UTF-8 bytes, so 738
  // bytes. With their 4-byte length prefixes, the 100000 names alone take 74.2 MB, and one entry
  // per moved item carries the file past 75 MB.
  const std::wstring longName(250, L'資');
  for (int i = 0; i < 100000; ++i) journal.items.push_back(std::to_wstring(100000 + i) + longName.substr(6));
  journal.items[0] = L"bin";
  journal.version = std::string(128, 'v');  // the longest version a manifest may give
  journal.states.assign(journal.items.size(), JournalItemState::Moved);
  journal.shortcutTemporaryName = kLinkName;
  std::string bytes;
  ASSERT_TRUE(SerializeMoveJournal(journal, bytes));
  EXPECT_GT(bytes.size(), 75u * 1000 * 1000);
  MoveJournal parsed;
  ASSERT_TRUE(ParseMoveJournal(bytes, parsed));
  EXPECT_EQ(parsed.items.size(), 100000u);
  EXPECT_EQ(parsed.states.back(), JournalItemState::Moved);
  EXPECT_EQ(parsed.shortcutTemporaryName, kLinkName);

  // A single item past the largest case makes the writer refuse, so the writer never produces a
  // journal beyond what the reader takes.
  journal.items.push_back(L"one-more");
  journal.states.push_back(JournalItemState::InStage);
  EXPECT_FALSE(SerializeMoveJournal(journal, bytes)) << "beyond the bound nothing is written";
}

}  // namespace
