// A small seeded mutation fuzzer: deterministic for a seed, so a failing
// input can be reproduced from the printed seed and iteration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

  std::uint64_t Next();
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

  // One to eight random edits of a seed, sometimes spliced with another.
  std::string Mutate(const std::string& seed, const std::vector<std::string>& corpus);

 private:
  std::uint64_t state_;
};

// How many inputs each target gets: 100,000 by default, more from the
// environment variable TALVORIA_FUZZ_ITERATIONS (tools/stress sets it).
std::size_t FuzzIterations();

// Prints the line the reliability report collects, and fails the running
// test unless `failures` is 0.
void ReportSuite(const char* suite, std::size_t cases, std::size_t failures);

// The cases of a suite whose checks are the test's own assertions: a case
// failed when any assertion failed while it ran, so the line the suite
// prints is the assertions' verdict and never a second count kept by hand
// beside them. The line is printed by Report, or when the tally goes out of
// scope (a fatal assertion that ended the test early included).
class SuiteCases {
 public:
  explicit SuiteCases(const char* suite) : suite_(suite) {}
  ~SuiteCases();
  SuiteCases(const SuiteCases&) = delete;
  SuiteCases& operator=(const SuiteCases&) = delete;

  // Ends the case that ran, if any, and begins the next.
  void Next();
  void Report();

 private:
  void EndCase();

  const char* suite_;
  std::size_t cases_ = 0;
  std::size_t failures_ = 0;
  std::size_t failedBefore_ = 0;  // failed assertions when the running case began
  bool running_ = false;
  bool reported_ = false;
};
