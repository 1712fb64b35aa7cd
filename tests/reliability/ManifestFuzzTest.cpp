// Mutated manifests: the parser must never crash, hang or throw, and what it
// accepts must still satisfy every rule the rest of the installer relies on.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/ChunkPlan.h"
#include "net/ManifestParser.h"
#include "net/UrlRules.h"
#include "tests/reliability/Fuzz.h"

namespace {

// A 64-character lowercase hex string, so it meets the digest rule in HoldsTheRules; it serves as
// the whole-package digest and as every per-chunk digest.
const std::string kDigest(64, 'a');

// The test asserts that all three seeds are accepted. They reach different parser paths: non-ASCII
// text, an empty mirror, chunk digests and 8 connections in the first. The second has a leading
// byte order mark, uppercase hex and an unknown nested field. The third has an escaped surrogate
// pair, the 512 GiB maximum size, a bracketed host with a port and query, a backslash launcher and
// a non-string discord value.
std::vector<std::string> Seeds() {
  const std::string base =
      "{\"version\":\"1.0 \xE6\xAD\xA3\xE5\xBC\x8F\",\"size\":70000000,"
      "\"discord\":\"https://discord.gg/abc\",\"zip_name\":\"game\",\"sha256\":\"" + kDigest +
      "\",\"url\":\"https://cdn.example.com/\xE9\x81\x8A.zip\",\"mirrors\":[\"\","
      "\"https://m.example.com/g.zip\"],\"launcher\":\"Game/Launcher.exe\","
      "\"line\":\"\",\"connections\":8,\"chunk_sha256\":[\"" + kDigest + "\",\"" + kDigest +
      "\",\"" + kDigest + "\"]}";
  return {
      base,
      "\xEF\xBB\xBF{\"version\":\"2\",\"size\":1,\"zip_name\":\"a.zip\",\"sha256\":\"" +
          std::string(64, 'F') + "\",\"url\":\"https://a.b\",\"mirrors\":[],"
          "\"launcher\":\"x.exe\",\"extra\":[[[{\"\\u00e9\":null}]]]}",
      "{\"version\":\"\\uD83C\\uDFAE\",\"size\":549755813888,\"zip_name\":\"lpt10.zip\","
      "\"sha256\":\"" + kDigest + "\",\"url\":\"https://[::1]:8443/p?q=1\",\"mirrors\":[],"
      "\"launcher\":\"a\\\\b\\\\c.EXE\",\"discord\":3}",
  };
}

// What every accepted manifest must hold, whatever bytes it came from.
bool HoldsTheRules(const Manifest& m) {
  // Version length must be 1 to 128, size 1 to 512 GiB, and the digest exactly 64 lowercase hex
  // digits.
  if (m.version.empty() || m.version.size() > 128) return false;
  if (m.size == 0 || m.size > 549755813888ULL) return false;  // 512 GiB at most
  if (m.sha256.size() != 64 || m.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return false;
  }
  // From 1 to 9 mirrors, each passing IsValidHttpsUrl; discord is either empty or also a valid
  // https URL.
  if (m.mirrors.empty() || m.mirrors.size() > 9) return false;
  for (const std::string& url : m.mirrors) {
    if (!IsValidHttpsUrl(url)) return false;
  }
  if (!m.discord.empty() && !IsValidHttpsUrl(m.discord)) return false;
  if (m.connections < 1 || m.connections > 8) return false;
  // Chunk digests are optional, but when present there must be exactly one per chunk of the
  // declared size.
  if (!m.chunk_sha256.empty() &&
      m.chunk_sha256.size() != ChunkPlan::ChunkCount(m.size)) {
    return false;
  }
  // The zip name must be longer than 4 characters. The launcher must be too, and must be
  // backslash-separated with no leading or trailing separator; the third seed's a\b\c.EXE, 9
  // characters, passes.
  if (m.zip_name.size() <= 4 || !IsValidNameComponent(m.zip_name)) return false;
  return m.launcher.size() > 4 && m.launcher.find(L'/') == std::wstring::npos &&
         m.launcher.front() != L'\\' && m.launcher.back() != L'\\';
}

TEST(Fuzz, ManifestParser) {
  const std::vector<std::string> corpus = Seeds();
  for (const std::string& seed : corpus) {
    Manifest manifest;
    std::wstring message;
    // A seed the parser refuses would leave the mutations around it testing little beyond
    // rejection, so the test stops here.
    ASSERT_TRUE(ParseManifest(seed, manifest, message)) << "seed must be valid";
  }
  // The fixed seed makes every run repeat the same inputs. Iteration i mutates seed i % 3, and the
  // whole corpus is also passed to Mutate.
  Mutator mutator(20261212);
  const std::size_t iterations = FuzzIterations();
  std::size_t failures = 0;
  std::size_t accepted = 0;
  DWORD slowest = 0;
  for (std::size_t i = 0; i < iterations; ++i) {
    const std::string input = mutator.Mutate(corpus[i % corpus.size()], corpus);
    Manifest manifest;
    std::wstring message;
    // GetTickCount gives wall-clock milliseconds; the unsigned subtraction stays correct across a
    // counter wrap.
    const DWORD started = GetTickCount();
    bool ok = false;
    try {
      ok = ParseManifest(input, manifest, message);
    } catch (...) {
      ADD_FAILURE() << "exception at iteration " << i;
      ++failures;
      continue;
    }
    const DWORD took = GetTickCount() - started;
    if (took > slowest) slowest = took;
    // Three kinds of failure: parsing for over 2000 ms, accepting a manifest that breaks a rule,
    // and refusing without a message.
    if (took > 2000 || (ok && !HoldsTheRules(manifest)) || (!ok && message.empty())) {
      ADD_FAILURE() << "iteration " << i << ": " << (ok ? "accepted a manifest breaking a rule"
                                                        : "refused without a message");
      ++failures;
    }
    accepted += ok ? 1 : 0;
  }
  std::printf("manifest fuzz: %zu inputs, %zu accepted, slowest %lu ms\n", iterations, accepted,
              static_cast<unsigned long>(slowest));
  ReportSuite("fuzz-manifest", iterations, failures);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
