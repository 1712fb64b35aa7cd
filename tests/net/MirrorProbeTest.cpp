// Source probing against the scenario server: which answers make a source
// range-capable, whole-file only, or unusable, and with which message.
#include <gtest/gtest.h>

#include <string>

#include "core/UniqueHandles.h"
#include "net/MirrorProbe.h"
#include "net/NetMessages.h"
#include "net/Sha256Hasher.h"
#include "tests/support/NetTestSupport.h"

namespace {

// Length of the served package, which is also manifest_.size, so a range answer's total can be
// checked against it.
constexpr std::uint64_t kPackageSize = 70000;
const char kPackageName[] = "probe-package.bin";

class MirrorProbeTest : public ::testing::Test {
 protected:
  // Writes the two served files once for the whole suite; every test below reads them by name.
  static void SetUpTestSuite() {
    ASSERT_TRUE(WriteServedFile(kPackageName, PatternBytes(0, kPackageSize)));
    ASSERT_TRUE(WriteServedFile("probe-one.bin", PatternBytes(0, 1)));
  }
  void SetUp() override {
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Matches the served file length. OneBytePackageAsksForByteZeroOfOne overrides it.
    manifest_.size = kPackageSize;
  }

  // Clears the outputs before each probe so that no earlier result can satisfy an expectation.
  // offset defaults to 0.
  ProbeVerdict Probe(const std::string& url, std::uint64_t offset = 0) {
    result_ = ProbeResult();
    message_.clear();
    return ProbeMirror(url, manifest_, offset, stop_.get(), TestCaTrust(), result_, message_);
  }

  UniqueHandle stop_;
  Manifest manifest_;
  ProbeResult result_;
  std::wstring message_;
};

const std::wstring kMismatch = kMsgProbeRangeMismatch;

struct VerdictCase {
  const char* name;
  std::string query;     // misbehaviour of the file route
  bool chunkDigests;     // does the manifest list chunk digests?
  ProbeVerdict verdict;
  bool strongTag;        // is an entity tag expected in the result?
  std::wstring message;  // for ProbeFailed
};

// Combines the fixture with the case table, so each case gets a fresh stop event and manifest.
class ProbeVerdicts : public MirrorProbeTest, public ::testing::WithParamInterface<VerdictCase> {};

// Probes from offset 1000. On success, both URLs must equal the requested one, since FileUrl
// involves no redirect. An entity tag must be present only where strongTag says so.
TEST_P(ProbeVerdicts, Table) {
  const VerdictCase& c = GetParam();
  if (c.chunkDigests) manifest_.chunk_sha256 = {std::string(64, 'a')};
  const std::string url = FileUrl(kPackageName, c.query);
  EXPECT_EQ(Probe(url, 1000), c.verdict) << testing::PrintToString(message_);
  if (c.verdict == ProbeFailed) {
    EXPECT_EQ(message_, c.message);
    return;
  }
  EXPECT_EQ(result_.mirrorUrl, url);
  EXPECT_EQ(result_.effectiveUrl, url);
  EXPECT_EQ(!result_.etag.empty(), c.strongTag);
}

// A strong tag makes a source range-capable on its own. A weak or missing tag needs chunk digests,
// or only whole-file download is allowed. A server that ignores the range is whole-file only when
// its length is the package size, and it keeps a strong tag. Any other length, gzip encoding, a
// wrong total or the shift=1 answer fails with the mismatch message. Identity encoding is accepted
// in capitals.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeVerdicts,
    ::testing::Values(
        VerdictCase{"StrongTag", "", false, RangeCapable, true, L""},
        VerdictCase{"WeakTagWithoutDigests", "etag=weak", false, WholeOnly, false, L""},
        VerdictCase{"WeakTagWithDigests", "etag=weak", true, RangeCapable, false, L""},
        VerdictCase{"NoTagWithDigests", "etag=none", true, RangeCapable, false, L""},
        VerdictCase{"NoTagWithoutDigests", "etag=none", false, WholeOnly, false, L""},
        VerdictCase{"IgnoresRangeSameLength", "ranges=ignore", false, WholeOnly, true, L""},
        VerdictCase{"IgnoresRangeWeakTag", "ranges=ignore&etag=weak", true, WholeOnly, false, L""},
        VerdictCase{"IgnoresRangeOtherLength", "ranges=ignore&length=69999", false, ProbeFailed,
                    false, kMismatch},
        VerdictCase{"IgnoresRangeGzip", "ranges=ignore&encoding=gzip", false, ProbeFailed, false,
                    kMismatch},
        VerdictCase{"RangeGzip", "encoding=gzip", false, ProbeFailed, false, kMismatch},
        VerdictCase{"RangeIdentityInCapitals", "encoding=IDENTITY", false, RangeCapable, true, L""},
        VerdictCase{"WrongTotal", "total=70001", false, ProbeFailed, false, kMismatch},
        VerdictCase{"WrongByte", "shift=1", false, ProbeFailed, false, kMismatch}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// With size 1 and offset 0, the only range the probe can ask for is byte 0.
TEST_F(MirrorProbeTest, OneBytePackageAsksForByteZeroOfOne) {
  manifest_.size = 1;
  EXPECT_EQ(Probe(FileUrl("probe-one.bin")), RangeCapable) << testing::PrintToString(message_);
}

// Five redirects are followed, and the result keeps the requested address as mirrorUrl and the
// final one as effectiveUrl. A sixth makes curl stop with 47, too many redirects, under the
// download-site prefix rather than the manifest fetch's.
TEST_F(MirrorProbeTest, FiveRedirectsArriveSixFail) {
  const std::string five = TestUrl(std::string("/redirect/5/0/files/") + kPackageName);
  EXPECT_EQ(Probe(five), RangeCapable) << testing::PrintToString(message_);
  EXPECT_EQ(result_.mirrorUrl, five);
  EXPECT_EQ(result_.effectiveUrl, FileUrl(kPackageName));

  EXPECT_EQ(Probe(TestUrl(std::string("/redirect/6/0/files/") + kPackageName)), ProbeFailed);
  EXPECT_EQ(message_.rfind(L"下載站：HTTPS 傳輸失敗（curl 47）。", 0), 0u)
      << testing::PrintToString(message_);
}

TEST_F(MirrorProbeTest, EffectiveUrlOverTheLimitIsRefused) {
  // 4100 padding characters push the address reached by the redirect over the limit. That gives
  // the bad-redirect message rather than a curl one.
  const std::string target =
      "/files/" + std::string(kPackageName) + "?pad=" + std::string(4100, 'p');
  const std::string head =
      "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(Probe(RawResponseUrl(head, 0)), ProbeFailed);
  EXPECT_EQ(message_, kMsgProbeBadRedirect);
}

TEST_F(MirrorProbeTest, TransferFailuresCarryTheSiteWord) {
  // An expired certificate gives curl 60 under the download-site prefix.
  EXPECT_EQ(Probe(TestUrl(std::string("/files/") + kPackageName, ExpiredCertificate)),
            ProbeFailed);
  EXPECT_EQ(message_.rfind(L"下載站：HTTPS 憑證驗證失敗（curl 60）。", 0), 0u)
      << testing::PrintToString(message_);
  // A missing file answers 404, which counts as a mismatch rather than a transfer failure.
  EXPECT_EQ(Probe(TestUrl("/files/probe-absent.bin")), ProbeFailed);
  EXPECT_EQ(message_, kMismatch) << "a 404 is an answer that does not fit";
}

TEST_F(MirrorProbeTest, StopRequestGivesTheProbeMessage) {
  // The event is set before the call, and the stopped probe reports the general probe-failure
  // message.
  SetEvent(stop_.get());
  EXPECT_EQ(Probe(FileUrl(kPackageName)), ProbeFailed);
  EXPECT_EQ(message_, kMsgProbeFailed);
}

}  // namespace
