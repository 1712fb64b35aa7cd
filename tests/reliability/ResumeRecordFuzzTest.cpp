// Mutated resume records: the reader must never crash or throw, and a record
// it accepts must fit the package exactly, whatever bytes were on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/ResumeRecord.h"
#include "net/Sha256Hasher.h"
#include "tests/reliability/Fuzz.h"

namespace {

constexpr std::uint64_t kSize = 2 * 33554432ULL + 1000;  // three chunks

// Only size and sha256 are set, and the same identity is passed to serialization and decoding, so
// the seeds match it.
std::string Identity() {
  Manifest manifest;
  manifest.size = kSize;
  manifest.sha256 = std::string(64, 'd');
  std::string identity;
  DownloadIdentity(manifest, identity);
  return identity;
}

// Appends the 64-character SHA-256 hex of the body; the loop strips those last 64 characters
// before re-signing a mutated input.
std::string Signed(const std::string& body) {
  std::string trailer;
  Sha256Hex(body, trailer);
  return body + trailer;
}

// A 4-byte little-endian length prefix followed by the bytes. For example, Field("s") is 01 00 00
// 00 's'.
std::string Field(const std::string& bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)} + bytes;
}

// An empty record means the reader dropped the input and always fits. Otherwise there is one state
// and one partial count per chunk, each state pending or verified, and a verified chunk has no
// partial bytes. Each partial count is shorter than its chunk, and done bytes never exceed kSize.
bool FitsThePackage(const ResumeRecord& record) {
  if (record.empty()) return true;
  if (record.chunkStates.size() != ChunkPlan::ChunkCount(kSize) ||
      record.partialBytes.size() != record.chunkStates.size()) {
    return false;
  }
  for (std::uint32_t i = 0; i < record.chunkStates.size(); ++i) {
    const char state = record.chunkStates[i];
    if (state != kChunkPending && state != kChunkVerified) return false;
    if (state == kChunkVerified && record.partialBytes[i] != 0) return false;
    if (record.partialBytes[i] >= ChunkPlan::ChunkLength(kSize, i)) return false;
  }
  return CountDoneBytes(record, kSize) <= kSize;
}

TEST(Fuzz, ResumeRecordReader) {
  const std::string identity = Identity();
  ResumeRecord sample;
  sample.sourceUrl = sample.effectiveUrl = "https://cdn.example.com/game.zip";
  sample.etag = "\"abc\"";
  sample.chunkStates = "100";
  sample.partialBytes = {0, 4096, 7};
  std::string current;
  ASSERT_TRUE(SerializeResumeRecord(identity, sample, current));
  // A hand-built record: the MRD1 magic, nested fields and a signature, so the decoder's second
  // layout is a seed too.
  const std::string old = Signed("MRD1" + Field(Field("tag") + identity) + Field("s") +
                                 Field("https://e.example/") + Field("") + Field("010"));
  const std::vector<std::string> corpus = {current, old};
  for (const std::string& seed : corpus) {
    ResumeRecord record;
    std::wstring message;
    // Both seeds must decode to a usable record, or mutations would start from inputs the reader
    // already drops.
    ASSERT_TRUE(DecodeResumeRecord(seed, identity, kSize, record, message));
    ASSERT_FALSE(record.empty()) << "seed must be usable";
  }

  Mutator mutator(424242);
  const std::size_t iterations = FuzzIterations();
  std::size_t failures = 0;
  std::size_t usable = 0;
  for (std::size_t i = 0; i < iterations; ++i) {
    std::string input = mutator.Mutate(corpus[i % corpus.size()], corpus);
    // Most mutations break the trailer; re-sign half of them so that the
    // field reader behind it sees hostile content too.
    if (i % 2 == 0 && input.size() >= 64) input = Signed(input.substr(0, input.size() - 64));
    ResumeRecord record;
    std::wstring message;
    try {
      // Decoding must return true for any bytes. An unusable input shows up as an empty record,
      // which FitsThePackage accepts.
      if (!DecodeResumeRecord(input, identity, kSize, record, message) || !FitsThePackage(record)) {
        ADD_FAILURE() << "iteration " << i;
        ++failures;
      }
    } catch (...) {
      ADD_FAILURE() << "exception at iteration " << i;
      ++failures;
    }
    // Runs after an exception as well, counting whatever the record holds by then.
    usable += record.empty() ? 0 : 1;
  }
  std::printf("resume record fuzz: %zu inputs, %zu usable\n", iterations, usable);
  ReportSuite("fuzz-resume-record", iterations, failures);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
