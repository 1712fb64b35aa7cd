// The mutation fuzzer shared by the fuzz targets.
#include "tests/reliability/Fuzz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

std::uint64_t Mutator::Next() {
  // xorshift64*: fast, and the same sequence on every machine.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1DULL;
}

std::string Mutator::Mutate(const std::string& seed, const std::vector<std::string>& corpus) {
  static const char* const kTokens[] = {
      "\"",  "\\", "\\u0000", "\\uDC00", "\\uD800", "{",  "}",  "[",  "]", ",", ":",
      "0",   "-1", "1e999",   "4.0",     "null",    "\xEF\xBB\xBF", "\xC0\x80", "\xFF",
      "18446744073709551616", "549755813889", "MRD1", "MRD2", "\x00\x00\x00\x00",
      "\xFF\xFF\xFF\xFF", "https://", "..", "CON", "%", "#"};
  std::string data = seed;
  const std::size_t edits = 1 + Below(8);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = Below(data.size() + 1);
    switch (Below(8)) {
      case 0:  // flip a bit
        if (!data.empty()) data[Below(data.size())] ^= static_cast<char>(1u << Below(8));
        break;
      case 1:  // set a byte
        if (!data.empty()) data[Below(data.size())] = static_cast<char>(Next());
        break;
      case 2:  // delete a run
        if (!data.empty()) data.erase(Below(data.size()), 1 + Below(16));
        break;
      case 3:  // insert random bytes
        for (std::size_t n = 1 + Below(8); n > 0; --n) {
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(Below(data.size() + 1)),
                      static_cast<char>(Next()));
        }
        break;
      case 4: {  // insert a token that parsers treat specially
        const char* token = kTokens[Below(sizeof kTokens / sizeof kTokens[0])];
        data.insert(at, token, token[0] == '\0' ? 4 : std::char_traits<char>::length(token));
        break;
      }
      case 5:  // duplicate a slice
        if (!data.empty()) {
          const std::size_t from = Below(data.size());
          data.insert(at, data.substr(from, 1 + Below(64)));
        }
        break;
      case 6:  // truncate
        data.resize(Below(data.size() + 1));
        break;
      default:  // splice with another seed
        if (!corpus.empty()) {
          const std::string& other = corpus[Below(corpus.size())];
          const std::size_t from = Below(other.size() + 1);
          data = data.substr(0, at) + other.substr(from);
        }
        break;
    }
  }
  return data;
}

std::size_t FuzzIterations() {
  const char* text = std::getenv("TALVORIA_FUZZ_ITERATIONS");
  if (text != nullptr) {
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    if (value > 0) return static_cast<std::size_t>(value);
  }
  return 100000;
}

void ReportSuite(const char* suite, std::size_t cases, std::size_t failures) {
  // A failure a suite counts fails its test, whatever else the test checks.
  EXPECT_EQ(failures, 0u) << "reliability " << suite << ": " << failures << " of " << cases;
  std::printf("reliability %s %zu %zu\n", suite, cases, failures);
  std::fflush(stdout);
  // CTest shows a passing test's output to nobody; tools/test prints this
  // file after the run so the counts reach the log.
  if (std::FILE* summary = std::fopen("T:\\reliability-summary.txt", "a")) {
    std::fprintf(summary, "reliability %s %zu %zu\n", suite, cases, failures);
    std::fclose(summary);
  }
}

namespace {

// The running test's failed assertions so far.
std::size_t FailedAssertions() {
  const testing::TestResult* result =
      testing::UnitTest::GetInstance()->current_test_info()->result();
  std::size_t failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) ++failed;
  }
  return failed;
}

}  // namespace

SuiteCases::~SuiteCases() {
  if (!reported_) Report();
}

void SuiteCases::Next() {
  EndCase();
  ++cases_;
  failedBefore_ = FailedAssertions();
  running_ = true;
}

void SuiteCases::Report() {
  EndCase();
  reported_ = true;
  ReportSuite(suite_, cases_, failures_);
}

void SuiteCases::EndCase() {
  if (running_ && FailedAssertions() > failedBefore_) ++failures_;
  running_ = false;
}
