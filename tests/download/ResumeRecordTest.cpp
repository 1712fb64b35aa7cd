// Resume record files written byte by byte in the test, then loaded; the
// choice between progress.dat and progress.new; saving and its failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "download/DownloadMessages.h"
#include "download/ResumeRecord.h"
#include "net/MirrorProbe.h"
#include "net/Sha256Hasher.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// One mebibyte; the chunk cases below show a chunk length of 32 of these, so 64 MiB splits into
// exactly two chunks.
constexpr std::uint64_t kMiB = 1048576;
// A strong entity tag, quoted and without the W/ prefix; the loader keeps partial bytes only under
// a tag like this, as the weak and empty cases below show.
const std::string kStrongTag = "\"v1-abc\"";
const std::string kUrl = "https://cdn.example.com/game.zip";

// Encodes v as four bytes, least significant first, so 5 becomes 05 00 00 00; the top byte needs
// no mask because a shift by 24 leaves only eight bits.
std::string U32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}
// A length-prefixed field: the four-byte size of the bytes, then the bytes themselves.
std::string Field(const std::string& bytes) { return U32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// A record file laid out field by field, independently of the code under test.
struct RecordFile {
  // MRD2 is the current form, which carries partial byte counts; MRD1 is the old form without
  // them.
  std::string magic = "MRD2";
  // For MRD1 this is wrapped with the identity inside one outer field, ahead of the identity
  // bytes.
  std::string oldTag;  // MRD1 only
  std::string identity;
  std::string sourceUrl = kUrl;
  std::string effectiveUrl = kUrl;
  std::string etag = kStrongTag;
  // These defaults describe two chunks; the fixture replaces them with a three-chunk layout to
  // match its manifest.
  std::string states = "10";
  std::vector<std::uint32_t> partials = {0, 5};
  std::string extra;  // bytes after field 7, before the trailer

  // Lays out the magic, the identity field, four text fields and then, only for MRD2, one
  // four-byte count per chunk with no count prefix, so the number of partials must follow from the
  // length of states.
  std::string Body() const {
    std::string body = magic;
    // In MRD1 the outer field holds the length-prefixed old tag followed by the raw identity, so
    // the identity has no length of its own there.
    body += magic == "MRD1" ? Field(Field(oldTag) + identity) : Field(identity);
    body += Field(sourceUrl) + Field(effectiveUrl) + Field(etag) + Field(states);
    if (magic != "MRD1") {
      for (std::uint32_t p : partials) body += U32(p);
    }
    // Extra bytes go after the last field and before the trailer, so the trailer computed in Bytes
    // still covers them.
    return body + extra;
  }
  // The trailer is the SHA-256 hex digest of the whole body; because every edit rebuilds it, a
  // rejected file fails on content and not on the checksum.
  std::string Bytes() const {
    std::string body = Body();
    std::string trailer;
    Sha256Hex(body, trailer);
    return body + trailer;
  }
};

class ResumeRecordTest : public ::testing::Test {
 protected:
  // Each test hashes its own name into the manifest digest, so each test's cache identity is
  // different.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // An empty root means the scratch directory could not be made; failing here stops the test
    // before any cache is opened.
    ASSERT_FALSE(root_.empty());
    // With 32 MiB chunks, the size 64 MiB + 1 gives chunk lengths of 32 MiB, 32 MiB and 1 byte.
    manifest_.size = 64 * kMiB + 1;  // three chunks, the last one byte
    Sha256Hex(info->name(), manifest_.sha256);
    ASSERT_TRUE(OpenDownloadCache(root_, manifest_, cache_, message_, CacheMode::Create));
    // The identity is copied from the opened cache, so base_ is accepted by this cache, while the
    // ForeignIdentity edit is not.
    base_.identity = cache_.identity;
    // Chunk 0 is verified, chunk 1 holds 5 bytes and chunk 2 is empty.
    base_.states = "100";
    base_.partials = {0, 5, 0};
  }
  void TearDown() override {
    // Releases the cache's owner lock before the fixture's members, and with them the scratch
    // directory, are destroyed.
    cache_.ownerLock.reset();
  }

  // An ASSERT in a void helper returns only from the helper; the failure is still recorded, but
  // the calling test goes on.
  void Put(const wchar_t* name, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(cache_.PathOf(name), bytes));
  }
  // Expects success with no message even when both files are unusable: such files give an empty
  // record, not a load failure.
  ResumeRecord Load(bool promote = false) {
    ResumeRecord record;
    message_.clear();
    EXPECT_TRUE(LoadResumeRecord(cache_, manifest_, record, message_, promote));
    EXPECT_EQ(message_, L"");
    return record;
  }

  ScratchDirectory scratch_{L"resume"};
  // It is initialised from scratch_, so it must stay declared after it.
  const std::wstring root_ = scratch_.path();
  Manifest manifest_;
  DownloadCache cache_;
  std::wstring message_;
  RecordFile base_;
};

TEST_F(ResumeRecordTest, CurrentFormIsLoadedFieldByField) {
  Put(kProgressDatName, base_.Bytes());
  const ResumeRecord record = Load();
  EXPECT_EQ(record.sourceUrl, kUrl);
  EXPECT_EQ(record.effectiveUrl, kUrl);
  EXPECT_EQ(record.etag, kStrongTag);
  EXPECT_EQ(record.chunkStates, "100");
  EXPECT_EQ(record.partialBytes, (std::vector<std::uint32_t>{0, 5, 0}));
  // Chunk 0 contributes 32 MiB and chunk 1 contributes 5 partial bytes, giving 32 MiB + 5; the
  // first missing byte is at chunk 1's start plus 5, the same number.
  EXPECT_EQ(CountDoneBytes(record, manifest_.size), 32 * kMiB + 5);
  EXPECT_EQ(FirstMissingOffset(record), 32 * kMiB + 5);
}

TEST_F(ResumeRecordTest, OldFormIsLoadedWithoutPartialBytes) {
  RecordFile old = base_;
  old.magic = "MRD1";
  old.oldTag = "installer 0.9";
  Put(kProgressDatName, old.Bytes());
  const ResumeRecord record = Load();
  EXPECT_EQ(record.chunkStates, "100");
  // The old form has no partial counts, so the 5 bytes of chunk 1 are dropped and every count
  // loads as zero.
  EXPECT_EQ(record.partialBytes, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(ResumeRecordTest, UnusableFilesAreIgnoredWithoutAMessage) {
  // Each edit breaks one rule: a state other than 0 or 1; a chunk count that differs from the
  // manifest's three; partials kept under an empty or weak tag or an invalid address; a partial on
  // a verified chunk; a partial equal to the chunk length (33554432 is 32 MiB, and 1 for the
  // one-byte last chunk); a URL of 10 + 4087 = 4097 bytes; a tag of 1025 bytes.
  const struct {
    const char* name;
    std::function<void(RecordFile&)> change;
  } edits[] = {
      {"ForeignIdentity", [](RecordFile& f) { f.identity[10] ^= 1; }},
      {"UnknownMagic", [](RecordFile& f) { f.magic = "MRD3"; }},
      {"StateTwo", [](RecordFile& f) { f.states = "120"; }},
      {"TooFewChunks", [](RecordFile& f) { f.states = "10"; f.partials = {0, 0}; }},
      {"TooManyChunks", [](RecordFile& f) { f.states = "1000"; f.partials = {0, 0, 0, 0}; }},
      {"PartialWithEmptyTag", [](RecordFile& f) { f.etag.clear(); }},
      {"PartialWithWeakTag", [](RecordFile& f) { f.etag = "W/\"v1\""; }},
      {"PartialWithInvalidUrl", [](RecordFile& f) { f.effectiveUrl = "http://x.example/"; }},
      {"PartialOnVerifiedChunk", [](RecordFile& f) { f.partials = {1, 5, 0}; }},
      {"PartialOfWholeChunk", [](RecordFile& f) { f.partials = {0, 33554432, 0}; }},
      {"PartialOfOneByteChunk", [](RecordFile& f) { f.partials = {0, 0, 1}; }},
      {"MissingPartial", [](RecordFile& f) { f.partials = {0, 5}; }},
      {"ExtraByte", [](RecordFile& f) { f.extra = "x"; }},
      {"UrlOverLimit", [](RecordFile& f) { f.sourceUrl = "https://a/" + std::string(4087, 'a'); }},
      {"EtagOverLimit", [](RecordFile& f) { f.etag = "\"" + std::string(1023, 'e') + "\""; }},
  };
  for (const auto& edit : edits) {
    // Each edit starts from a fresh copy of base_, so only one rule is broken at a time.
    RecordFile file = base_;
    edit.change(file);
    Put(kProgressDatName, file.Bytes());
    EXPECT_TRUE(Load().empty()) << edit.name;
  }

  std::string changedLastByte = base_.Bytes();
  // Swapping between '0' and '1' keeps the trailer made of hex digits but no longer equal to the
  // digest.
  changedLastByte.back() = changedLastByte.back() == '0' ? '1' : '0';
  std::string changedBody = base_.Bytes();
  // One body bit is flipped while the old trailer is kept, so only the checksum reveals the
  // change.
  changedBody[20] ^= 1;
  for (const std::string& bytes :
       {changedLastByte, changedBody, std::string(67, 'x'), std::string(94209, 'x'),
        base_.Bytes().substr(0, 67)}) {
    Put(kProgressDatName, bytes);
    EXPECT_TRUE(Load().empty()) << bytes.size() << " bytes";
  }
}

TEST_F(ResumeRecordTest, LimitsAreInclusive) {
  RecordFile file = base_;
  file.sourceUrl = "https://a/" + std::string(4086, 'a');  // exactly 4096
  file.etag = "\"" + std::string(1022, 'e') + "\"";          // exactly 1024
  Put(kProgressDatName, file.Bytes());
  EXPECT_EQ(Load().sourceUrl.size(), 4096u);
}

TEST_F(ResumeRecordTest, NewerCandidateIsChosenExactlyWhenMoreAdvanced) {
  RecordFile older = base_;
  RecordFile moreChunks = base_;
  // Chunk 1 is now verified, so its partial count has to go back to zero to stay valid.
  moreChunks.states = "110";
  moreChunks.partials = {0, 0, 0};
  RecordFile otherTag = moreChunks;
  otherTag.etag = "\"v2\"";
  // A CDN signs a new address for every request: the same source still.
  RecordFile newlySigned = moreChunks;
  newlySigned.effectiveUrl = kUrl + "?signature=2";
  // Both the source and the address change, so neither one links this record to progress.dat.
  RecordFile otherSource = newlySigned;
  otherSource.sourceUrl = "https://mirror.example.com/game.zip";
  RecordFile fewerBytes = base_;
  fewerBytes.partials = {0, 4, 0};
  RecordFile lostChunk = base_;
  // Chunk 0 is no longer verified, which moves this record backwards even though its partial bytes
  // match.
  lostChunk.states = "000";
  lostChunk.partials = {0, 5, 0};

  // progress.new wins over progress.dat only when it keeps the same tag, shares the source or the
  // address, loses no verified chunk and no partial bytes, or when progress.dat is unusable; equal
  // content also counts as a win.
  const struct {
    const char* name;
    std::string dat;
    std::string fresh;
    bool newerChosen;
  } cases[] = {
      {"OneMoreVerifiedChunk", older.Bytes(), moreChunks.Bytes(), true},
      {"OtherEtag", older.Bytes(), otherTag.Bytes(), false},
      {"SameSourceNewlySigned", older.Bytes(), newlySigned.Bytes(), true},
      {"OtherSourceAndAddress", older.Bytes(), otherSource.Bytes(), false},
      {"FewerPartialBytes", older.Bytes(), fewerBytes.Bytes(), false},
      {"VerifiedChunkLost", older.Bytes(), lostChunk.Bytes(), false},
      {"SameContent", older.Bytes(), older.Bytes(), true},
      {"DatUnusable", "garbage", moreChunks.Bytes(), true},
      {"NewUnusable", older.Bytes(), "garbage", false},
  };
  for (const auto& c : cases) {
    // Each case runs once without and once with promotion, rewriting both files each time.
    for (bool promote : {false, true}) {
      Put(kProgressDatName, c.dat);
      Put(kProgressNewName, c.fresh);
      const ResumeRecord record = Load(promote);
      // Only a chosen, promoted progress.new replaces progress.dat; in every other run both files
      // are left exactly as written.
      const bool promoted = promote && c.newerChosen;
      EXPECT_EQ(FileExists(cache_.PathOf(kProgressNewName)), !promoted) << c.name;
      EXPECT_EQ(ReadWholeFile(cache_.PathOf(kProgressDatName)), promoted ? c.fresh : c.dat)
          << c.name << (promote ? " promoting" : "");
      // Every case has at least one usable file, so a record is always loaded.
      ASSERT_FALSE(record.empty()) << c.name;
      const RecordFile& expected = c.newerChosen ? moreChunks : older;
      // SameContent is chosen but holds older's states, not moreChunks', so the states check is
      // skipped for it.
      if (c.name == std::string("SameContent")) continue;
      EXPECT_EQ(record.chunkStates, expected.states) << c.name;
    }
  }
}

TEST_F(ResumeRecordTest, SaveWritesTheCurrentFormAndLoadsBack) {
  RecordFile old = base_;
  old.magic = "MRD1";
  // An MRD1 record with an empty old tag; saving it has to rewrite it in the current form.
  Put(kProgressDatName, old.Bytes());
  // SaveResumeRecord takes a handle to the package part file, which it flushes before writing the
  // record, as the last save test shows.
  Put(kPackagePartName, "part");
  UniqueHandle part;
  ASSERT_TRUE(OpenPlainFile(part, cache_.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                            OPEN_EXISTING));
  ResumeRecord record = Load();
  // 77 is below chunk 1's 32 MiB length, so the saved record stays valid.
  record.partialBytes[1] = 77;
  ASSERT_TRUE(SaveResumeRecord(cache_, part.get(), record, message_)) << testing::PrintToString(message_);
  // The save goes through progress.new, which must be gone afterwards.
  EXPECT_FALSE(FileExists(cache_.PathOf(kProgressNewName)));
  RecordFile expected = base_;
  expected.partials = {0, 77, 0};
  // Byte-for-byte equal to the layout built by the test, so the field order and trailer of the
  // save match RecordFile.
  EXPECT_EQ(ReadWholeFile(cache_.PathOf(kProgressDatName)), expected.Bytes());
  EXPECT_EQ(Load().partialBytes, record.partialBytes);
}

// A scanner opens progress.dat right after a save has renamed it into place,
// so the next save's replacement meets its hold: a short one is waited out;
// one longer than the wait fails as before, the newer record kept in
// progress.new for loading.
TEST_F(ResumeRecordTest, SaveWaitsOutAScannerHoldingTheRecord) {
  RecordFile advanced = base_;
  advanced.states = "110";
  advanced.partials = {0, 0, 0};
  Put(kPackagePartName, "part");
  UniqueHandle part;
  ASSERT_TRUE(OpenPlainFile(part, cache_.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                            OPEN_EXISTING));
  ResumeRecord record;
  // Sizes the record to three chunks with every state and count zeroed; setting the states to
  // "110" then makes its saved bytes equal to advanced.
  ResetResumeRecord(record, 3);
  record.chunkStates = "110";
  record.sourceUrl = record.effectiveUrl = kUrl;
  record.etag = kStrongTag;
  const struct {
    const char* what;
    DWORD holdMs;
    bool saved;
  } cases[] = {
      {"held briefly", 300, true},
      {"held for long", 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // progress.dat is reset before each case, so the failed case starts from the same file.
    Put(kProgressDatName, base_.Bytes());
    message_.clear();
    bool saved;
    {
      ScannerHold scanner(cache_.PathOf(kProgressDatName), c.holdMs);
      ASSERT_TRUE(scanner.holding());
      saved = SaveResumeRecord(cache_, part.get(), record, message_);
    }
    EXPECT_EQ(saved, c.saved);
    if (saved) {
      EXPECT_EQ(message_, L"");
      EXPECT_EQ(ReadWholeFile(cache_.PathOf(kProgressDatName)), advanced.Bytes());
      EXPECT_FALSE(FileExists(cache_.PathOf(kProgressNewName)));
    } else {
      // A hold on the replaced file reads as access denied or a sharing
      // violation, depending on the system.
      EXPECT_TRUE(message_ == AppendWindowsError(kMsgRecordMoveFailed, ERROR_ACCESS_DENIED) ||
                  message_ == AppendWindowsError(kMsgRecordMoveFailed, ERROR_SHARING_VIOLATION))
          << testing::PrintToString(message_);
      EXPECT_EQ(ReadWholeFile(cache_.PathOf(kProgressDatName)), base_.Bytes());
      EXPECT_EQ(ReadWholeFile(cache_.PathOf(kProgressNewName)), advanced.Bytes());
      // Promotion picks progress.new because it is further along than the base_ record left in
      // progress.dat.
      EXPECT_EQ(Load(true).chunkStates, "110") << "the newer record is found on loading";
    }
  }
}

TEST_F(ResumeRecordTest, ReadAndSaveFailuresCarryTheWindowsError) {
  UniqueHandle part;
  Put(kPackagePartName, "part");
  ASSERT_TRUE(OpenPlainFile(part, cache_.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                            OPEN_EXISTING));
  ResumeRecord record;
  ResetResumeRecord(record, 3);

  // A folder where a record file belongs can be neither read nor written.
  ASSERT_TRUE(CreateDirectoryW(cache_.PathOf(kProgressNewName).c_str(), nullptr));
  EXPECT_FALSE(SaveResumeRecord(cache_, part.get(), record, message_));
  // Windows error 5 is ERROR_ACCESS_DENIED, the result of opening a folder as a file.
  EXPECT_EQ(message_, L"無法寫入暫時續傳紀錄（Windows 錯誤 5）。");
  // A progress.new that cannot be opened makes the load fail with a message, unlike an unusable
  // file, which only gives an empty record.
  EXPECT_FALSE(LoadResumeRecord(cache_, manifest_, record, message_, true));
  EXPECT_EQ(message_, L"無法開啟續傳紀錄（Windows 錯誤 5）。");
  ASSERT_TRUE(RemoveDirectoryW(cache_.PathOf(kProgressNewName).c_str()));

  ASSERT_TRUE(CreateDirectoryW(cache_.PathOf(kProgressDatName).c_str(), nullptr));
  // A child folder keeps progress.dat from being replaced; the temporary record is written, and
  // then the move fails.
  ASSERT_TRUE(CreateDirectoryW((cache_.PathOf(kProgressDatName) + L"\\keep").c_str(), nullptr));
  EXPECT_FALSE(SaveResumeRecord(cache_, part.get(), record, message_));
  EXPECT_EQ(message_.rfind(kMsgRecordMoveFailed, 0), 0u) << testing::PrintToString(message_);
  EXPECT_TRUE(FileExists(cache_.PathOf(kProgressNewName))) << "the new record waits for loading";

  // Data that cannot be flushed is never claimed: with a package handle whose
  // flush fails (an event, refused by Windows and Wine alike) the saved
  // record stays as it was and no new one is written.
  ASSERT_TRUE(RemoveTree(cache_.PathOf(kProgressDatName)));
  ASSERT_TRUE(DeleteFileW(cache_.PathOf(kProgressNewName).c_str()));
  Put(kProgressDatName, base_.Bytes());
  // Error 6 below is ERROR_INVALID_HANDLE; the flush fails before any record is written, so both
  // record files stay as they were.
  const UniqueHandle notAFile(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(notAFile);
  EXPECT_FALSE(SaveResumeRecord(cache_, notAFile.get(), record, message_));
  EXPECT_EQ(message_, L"無法將下載資料寫入磁碟（Windows 錯誤 6）。");
  EXPECT_EQ(ReadWholeFile(cache_.PathOf(kProgressDatName)), base_.Bytes());
  EXPECT_FALSE(FileExists(cache_.PathOf(kProgressNewName)));
}

// The probe answers for the copy the record's bytes came from when the same
// strong tag comes from the same manifest entry, wherever it redirects now
// (a CDN signing a new address for every request), or from the same address.
TEST(ResumeRecordRules, RecordMatchesAProbeThroughTheSameStrongTagAndSource) {
  const std::string mirror = "https://mirror.example.com/game.zip";
  const std::string signedOnce = "https://cdn.example.net/game.zip?sig=1";
  const std::string signedAgain = "https://cdn.example.net/game.zip?sig=2";
  const struct {
    const char* what;
    std::string recordEtag, probeSource, probeAddress, probeEtag;
    bool matches;
  } cases[] = {
      {"same source, same address", kStrongTag, kUrl, signedOnce, kStrongTag, true},
      {"same source, newly signed address", kStrongTag, kUrl, signedAgain, kStrongTag, true},
      {"another source at the same address", kStrongTag, mirror, signedOnce, kStrongTag, true},
      {"another source, another address", kStrongTag, mirror, signedAgain, kStrongTag, false},
      {"same source, another tag", kStrongTag, kUrl, signedOnce, "\"v2\"", false},
      {"equal weak tags pin nothing", "W/\"v1\"", kUrl, signedOnce, "W/\"v1\"", false},
      {"no tags", "", kUrl, signedOnce, "", false},
  };
  // Each case uses the same record, with source kUrl and address signedOnce; a match needs equal
  // strong tags and either the same source or the same address.
  for (const auto& c : cases) {
    ResumeRecord record;
    record.sourceUrl = kUrl;
    record.effectiveUrl = signedOnce;
    record.etag = c.recordEtag;
    ProbeResult probe;
    probe.mirrorUrl = c.probeSource;
    probe.effectiveUrl = c.probeAddress;
    probe.etag = c.probeEtag;
    EXPECT_EQ(RecordMatchesProbe(record, probe), c.matches) << c.what;
  }
}

TEST(ChunkPlan, SizesAtTheChunkBoundaries) {
  // A size of zero gives no chunks at all.
  EXPECT_EQ(ChunkPlan::ChunkCount(0), 0u);
  const std::uint64_t kGiB = 1024 * kMiB;
  // For each size: the last chunk, and a record holding every chunk but the
  // last, of which it holds all but one byte.
  const struct {
    std::uint64_t size;
    std::uint32_t count;
    std::uint64_t lastStart;
    std::uint32_t lastLength;
  } cases[] = {
      {1, 1, 0, 1},
      {64 * kMiB, 2, 32 * kMiB, 32 * kMiB},
      {64 * kMiB + 1, 3, 64 * kMiB, 1},
      // Beyond 4 GiB, where 32-bit arithmetic would wrap.
      {5 * kGiB + 1, 161, 5 * kGiB, 1},
      {512 * kGiB, 16384, 512 * kGiB - 32 * kMiB, 32 * kMiB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChunkPlan::ChunkCount(c.size), c.count) << c.size;
    // ChunkStart takes only the index: the start is the index times the chunk length, computed in
    // 64 bits.
    EXPECT_EQ(ChunkPlan::ChunkStart(c.count - 1), c.lastStart) << c.size;
    EXPECT_EQ(ChunkPlan::ChunkLength(c.size, c.count - 1), c.lastLength) << c.size;
    ResumeRecord record;
    ResetResumeRecord(record, c.count);
    record.chunkStates.assign(c.count - 1, kChunkVerified);
    record.chunkStates += kChunkPending;
    // With the last chunk one byte short, both the first missing offset and the done bytes come to
    // size − 1; for size 1 that is 0, since there are no verified chunks and the partial count is
    // 0.
    record.partialBytes.back() = c.lastLength - 1;
    EXPECT_EQ(FirstMissingOffset(record), c.size - 1) << c.size;
    EXPECT_EQ(CountDoneBytes(record, c.size), c.size - 1) << c.size;
  }
}

TEST(ResumeRecordRules, ResetKeepsTheTextsAndClearsTheChunks) {
  ResumeRecord record;
  record.sourceUrl = kUrl;
  record.etag = kStrongTag;
  record.chunkStates = "11";
  record.partialBytes = {0, 0};
  // Resizes the states and counts to three zeroed entries and leaves the URLs and tag as they
  // were.
  ResetResumeRecord(record, 3);
  EXPECT_EQ(record.chunkStates, "000");
  EXPECT_EQ(record.partialBytes, (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_EQ(record.sourceUrl, kUrl);
  EXPECT_EQ(CountDoneBytes(record, 3), 0u);
  EXPECT_EQ(FirstMissingOffset(record), 0u);
  record.chunkStates = "111";
  // Even with every state set to verified, FirstMissingOffset still gives 0 here.
  EXPECT_EQ(FirstMissingOffset(record), 0u);
  // A default record has no chunks, so it counts no done bytes for any size.
  EXPECT_EQ(CountDoneBytes(ResumeRecord(), 100), 0u);
}

}  // namespace
