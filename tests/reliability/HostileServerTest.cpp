// Hostile servers against the real download engine: a matrix of faults at the
// manifest fetch, the probe, the ranged chunks and the whole-file transfer.
// Each ends with its message, or recovers through the next mirror or a
// retry; after every run the cache holds nothing unverified: package.zip
// only with the package's exact bytes, and every chunk the resume record
// calls verified exactly as the package has it. Then sources that change
// between two jobs as real ones do, where the second job must neither fetch
// again what it holds nor stop at what no source can continue.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ProgressReporter.h"
#include "core/Utf8.h"
#include "download/DownloadCache.h"
#include "download/DownloadJobs.h"
#include "download/DownloadMessages.h"
#include "download/ResumeRecord.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "net/Sha256Hasher.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

constexpr std::uint64_t kChunk = kChunkBytes;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSmall = 256 * 1024;         // one chunk
constexpr std::uint64_t kTwoChunks = kChunk + kSmall;  // a verified chunk, then one more

std::string ManifestFor(const std::string& data, const std::vector<std::string>& urls, bool digests,
                        int connections = 1) {
  return ManifestJson().Package(data, digests).Sources(urls).Connections(connections).Text();
}

// Whatever a run ended with, the cache may hold only verified bytes.
std::string UnverifiedBytesKept(const std::wstring& installDirectory, const Manifest& manifest,
                                const std::string& data) {
  DownloadCache cache;
  std::wstring message;
  if (!OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Inspect)) {
    return "";  // no cache at all
  }
  std::string problems;
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileW((cache.directory + L"\\*").c_str(), &entry));
  if (find) {
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L".." && name != kOwnerLockName && name != kPackagePartName &&
          name != kProgressDatName && name != kPackageZipName) {
        problems += "unexpected file in the cache\n";
      }
    } while (FindNextFileW(find.get(), &entry));
  }
  const std::wstring zip = cache.PathOf(kPackageZipName);
  if (FileExists(zip) && ReadWholeFile(zip) != data) problems += "package.zip differs\n";
  ResumeRecord record;
  // Once promoted, package.part is gone and package.zip speaks for itself.
  if (FileExists(cache.PathOf(kPackagePartName)) &&
      LoadResumeRecord(cache, manifest, record, message, false) && !record.empty()) {
    const std::string part = ReadWholeFile(cache.PathOf(kPackagePartName));
    for (std::uint32_t i = 0; i < record.chunkStates.size(); ++i) {
      if (record.chunkStates[i] != kChunkVerified) continue;
      const std::uint64_t at = i * kChunk;
      if (part.size() < at + ChunkPlan::ChunkLength(data.size(), i) ||
          part.compare(at, ChunkPlan::ChunkLength(data.size(), i), data, at,
                       ChunkPlan::ChunkLength(data.size(), i)) != 0) {
        problems += "chunk " + std::to_string(i) + " is marked verified but differs\n";
      }
    }
  }
  return problems;
}

std::size_t VerifiedChunks(const std::wstring& installDirectory, const Manifest& manifest) {
  DownloadCache cache;
  std::wstring message;
  ResumeRecord record;
  if (!OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Inspect) ||
      !LoadResumeRecord(cache, manifest, record, message, false)) {
    return 0;
  }
  return static_cast<std::size_t>(std::count(record.chunkStates.begin(), record.chunkStates.end(), kChunkVerified));
}

// What a scenario's URLs are made from.
struct Served {
  std::string file;  // the package in the served folder
  std::string swap;  // a file of the same size with other bytes
  std::uint64_t size = 0;
  std::string key;   // counts this scenario's requests at the server
};

// An expected end: the exact message, or only its start for transfer
// failures whose end is libcurl's own text. Empty: the package arrives.
struct Ending {
  std::wstring message;
  bool prefixOnly = false;
};

const Ending kArrives{};
Ending Exactly(const wchar_t* message) { return {message, false}; }
Ending CurlFailure(int code) {
  return {std::wstring(kMsgSiteDownload) + kMsgTransferSiteSeparator + kMsgTransferFailed +
              kMsgTransferCodePrefix + std::to_wstring(code) + kMsgTransferCodeSuffix,
          true};
}

struct SourceScenario {
  const char* id;
  std::uint64_t size;
  bool digests;
  std::function<std::string(const Served&)> url;
  Ending alone;        // the hostile source as the only one
  Ending withMirror;   // then again, in the same folder, with a good mirror behind it
  bool runAlone = true;
};

std::string Raw(const std::string& head, std::uint64_t body) {
  return RawResponseUrl(head + "\r\n", body);
}
std::string Phased(const Served& s, const std::string& query) {
  return TestUrl("/phased/" + s.file + "?key=" + s.key + "&tag=" + s.key + "&" + query);
}
std::string Files(const Served& s, const std::string& query) {
  return FileUrl(s.file, "tag=" + s.key + "&" + query);
}
std::string N(std::uint64_t value) { return std::to_string(value); }

const std::string kRange206 = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/";

std::vector<SourceScenario> SourceScenarios() {
  const Ending mismatch = Exactly(kMsgProbeRangeMismatch);
  const Ending chunks = Exactly(kMsgRangesMismatch);
  const Ending whole = Exactly(kMsgWholeMismatch);
  const Ending digest = Exactly(kMsgPackageDigestMismatch);
  return {
      // The probe: every request to the source is faulty.
      {"ProbeStatus404", kSmall, true, [](const Served&) { return Raw("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n", 9); }, mismatch, kArrives},
      {"ProbeStatus500", kSmall, true, [](const Served&) { return Raw("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n", 100); }, mismatch, kArrives},
      {"ProbeRangeForAnotherByte", kSmall, true, [](const Served& s) { return Files(s, "shift=1"); }, mismatch, kArrives},
      {"ProbeRangeNamingAnotherTotal", kSmall, true, [](const Served& s) { return Files(s, "total=" + N(s.size + 1)); }, mismatch, kArrives},
      {"ProbeLengthThatDoesNotFit", kSmall, true, [](const Served& s) { return Files(s, "length=2"); }, mismatch, kArrives},
      {"ProbeGzipEncoded", kSmall, true, [](const Served& s) { return Files(s, "encoding=gzip"); }, mismatch, kArrives},
      {"ProbeWholeAnswerOfAnotherLength", kSmall, true, [](const Served& s) { return Files(s, "ranges=ignore&length=" + N(s.size - 1)); }, mismatch, kArrives},
      {"ProbeHeaderLineAbove16KiB", kSmall, true, [](const Served& s) { return Phased(s, "padheader=16400"); }, mismatch, kArrives},
      {"ProbeFoldedHeader", kSmall, true, [](const Served& s) { return Phased(s, "inject=" + PercentEncode("X-A: 1\r\n\tfolded\r\n")); }, mismatch, kArrives},
      // libcurl refuses these itself, before the header callback sees them.
      {"ProbeHeaderWithoutColon", kSmall, true, [](const Served& s) { return Phased(s, "inject=" + PercentEncode("NoColonHere\r\n")); }, CurlFailure(8), kArrives},
      {"ProbeFourDigitStatus", kSmall, true, [](const Served& s) { return Raw("HTTP/1.1 2060 Partial\r\nContent-Range: bytes 0-0/" + N(s.size) + "\r\nContent-Length: 1\r\n", 1); }, CurlFailure(1), kArrives},
      {"ProbeTwoContentLengths", kSmall, true, [](const Served& s) { return Phased(s, "inject=" + PercentEncode("Content-Length: 1\r\n")); }, mismatch, kArrives},
      {"ProbeTwoEtags", kSmall, true, [](const Served& s) { return Phased(s, "inject=" + PercentEncode("ETag: \"x\"\r\n")); }, mismatch, kArrives},
      {"ProbeUnfollowedRedirectBodyAbove64KiB", kSmall, true, [](const Served&) { return Raw("HTTP/1.1 300 Multiple Choices\r\nContent-Length: 65537\r\n", 65537); }, mismatch, kArrives},
      // A followed redirect's body never reaches the callbacks: libcurl drops it.
      {"ProbeFollowedRedirectWithLargeBody", kSmall, true, [](const Served& s) { return TestUrl("/redirect/1/200000/files/" + s.file + "?tag=" + s.key); }, kArrives, kArrives},
      {"ProbeSixRedirects", kSmall, true, [](const Served& s) { return TestUrl("/redirect/6/0/files/" + s.file + "?tag=" + s.key); }, CurlFailure(47), kArrives},
      {"ProbeFiveRedirectsAreFine", kSmall, true, [](const Served& s) { return TestUrl("/redirect/5/100/files/" + s.file + "?tag=" + s.key); }, kArrives, kArrives},
      {"ProbeRedirectToHttp", kSmall, true, [](const Served& s) { return Raw("HTTP/1.1 302 Found\r\nLocation: http://localhost:" + N(kTestPort) + "/files/" + s.file + "\r\nContent-Length: 0\r\n", 0); }, Exactly(kMsgProbeBadRedirect), kArrives},
      {"ProbeConnectionReset", kSmall, true, [](const Served& s) { return Files(s, "reset=0"); }, CurlFailure(56), kArrives},
      // Below 1 byte/s: the probe's 20-second limit ends it, the mirror serves.
      {"ProbeStalled", kSmall, true, [](const Served& s) { return Files(s, "stall=0&stallfor=40"); }, kArrives, kArrives, false},

      // The chunks: the probe passes, the requests after it meet the fault.
      {"ChunkServerStartsIgnoringRanges", kSmall, true, [](const Served& s) { return Phased(s, "after=1&f.ranges=ignore"); }, chunks, kArrives},
      {"ChunkRangeShifted", kSmall, true, [](const Served& s) { return Phased(s, "after=1&f.shift=1"); }, chunks, kArrives},
      {"ChunkRangeNamingAnotherTotal", kSmall, true, [](const Served& s) { return Phased(s, "after=1&f.total=" + N(s.size * 2)); }, chunks, kArrives},
      {"ChunkLengthThatDoesNotFit", kSmall, true, [](const Served& s) { return Phased(s, "after=1&f.length=" + N(s.size - 1)); }, chunks, kArrives},
      {"ChunkGzipEncoded", kSmall, true, [](const Served& s) { return Phased(s, "after=1&f.encoding=gzip"); }, chunks, kArrives},
      {"ChunkEtagChangesBetweenChunks", kTwoChunks, true, [](const Served& s) { return Phased(s, "after=2&f.etag=%22changed%22"); }, chunks, kArrives},
      // Without chunk digests only the entity tag holds the chunks together:
      // the changed source is refused mid-download, keeping its verified
      // chunk; the next job finds the recorded source answering for another
      // copy, gives the held chunk up and fetches everything from it again
      // (the package's SHA-256 still checks the result).
      {"ChunkEtagChangesAndIfMatchIgnored", kTwoChunks, false, [](const Served& s) { return Phased(s, "after=2&f.etag=%22changed%22&f.noifmatch=1"); }, chunks, kArrives},
      {"ChunkMirrorStartsServingOtherBytes", kTwoChunks, true, [](const Served& s) { return Phased(s, "after=2&etag=%22same%22&f.swap=" + s.swap); }, chunks, kArrives},
      {"ChunkOtherBytesWithoutDigests", kTwoChunks, false, [](const Served& s) { return Phased(s, "after=2&etag=%22same%22&f.swap=" + s.swap); }, digest, kArrives},
      {"ChunkResetMidChunkEveryTime", kSmall, true, [](const Served& s) { return Phased(s, "after=1&f.reset=100000"); }, CurlFailure(56), kArrives},
      {"ChunkResetMidChunkOnce", kSmall, true, [](const Served& s) { return Phased(s, "after=1&count=1&f.reset=100000"); }, kArrives, kArrives},
      // Below 1 byte/s for 25 seconds ends the attempt; the retry finishes.
      {"ChunkStalledOnce", kSmall, true, [](const Served& s) { return Phased(s, "after=1&count=1&f.stall=100000&f.stallfor=40"); }, kArrives, kArrives},

      // The whole file: the source ignores ranges, the transfer meets the fault.
      {"WholeLengthThatDoesNotFit", kSmall, true, [](const Served& s) { return Phased(s, "ranges=ignore&after=1&f.length=" + N(s.size + 1)); }, whole, kArrives},
      {"WholeGzipEncoded", kSmall, true, [](const Served& s) { return Phased(s, "ranges=ignore&after=1&f.encoding=gzip"); }, whole, kArrives},
      {"WholeResetMidBody", kSmall, true, [](const Served& s) { return Phased(s, "ranges=ignore&after=1&f.reset=100000"); }, CurlFailure(56), kArrives},
      {"WholeResetOnce", kSmall, true, [](const Served& s) { return Phased(s, "ranges=ignore&after=1&count=1&f.reset=100000"); }, kArrives, kArrives},
      {"WholeOtherBytes", kSmall, true, [](const Served& s) { return Phased(s, "ranges=ignore&after=1&f.swap=" + s.swap); }, digest, kArrives},
      {"WholeBodyLongerThanThePackage", kSmall, true, [](const Served& s) { return Raw("HTTP/1.1 200 OK\r\n", s.size + 1000); }, whole, kArrives},
  };
}

class HostileSourceTest : public ::testing::TestWithParam<SourceScenario> {
 protected:
  void SetUp() override {
    const SourceScenario& scenario = GetParam();
    ASSERT_FALSE(directory_.empty());
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    served_.key = std::string(scenario.id) + "-" + std::to_string(GetTickCount());
    served_.file = std::string("hostile-") + scenario.id + ".bin";
    served_.swap = std::string("hostile-") + scenario.id + "-other.bin";
    served_.size = scenario.size;
    data_ = PackageBytes(scenario.size, static_cast<std::uint32_t>(scenario.size));
    ASSERT_TRUE(WriteServedFile(served_.file, data_));
    ASSERT_TRUE(WriteServedFile(served_.swap, PackageBytes(scenario.size, 99)));
  }
  void TearDown() override {
    DeleteFileW((L"T:\\testdata\\www\\" + Utf8ToWide(served_.file)).c_str());
    DeleteFileW((L"T:\\testdata\\www\\" + Utf8ToWide(served_.swap)).c_str());
  }

  // One download job's work on a manifest with these sources.
  StepResult Acquire(const std::vector<std::string>& urls, std::wstring& message) {
    manifest_ = Manifest();
    EXPECT_TRUE(ParseManifest(ManifestFor(data_, urls, GetParam().digests), manifest_, message));
    ProgressReporter reporter(nullptr, nullptr);
    std::wstring packagePath;
    message.clear();
    return AcquirePackage(directory_, manifest_, stop_.get(), TestCaTrust(), reporter, packagePath, message);
  }

  bool Ends(StepResult result, const std::wstring& message, const Ending& expected) {
    if (expected.message.empty()) {
      EXPECT_EQ(result, Completed) << testing::PrintToString(message);
      return result == Completed;
    }
    const bool matches = expected.prefixOnly ? message.compare(0, expected.message.size(), expected.message) == 0
                                             : message == expected.message;
    EXPECT_EQ(result, SourceFailed);
    EXPECT_TRUE(matches) << testing::PrintToString(message) << " expected "
                         << testing::PrintToString(expected.message);
    return result == SourceFailed && matches;
  }

  ScratchDirectory scratch_{L"hostile-server"};
  const std::wstring directory_ = scratch_.path();
  UniqueHandle stop_;
  Served served_;
  std::string data_;
  Manifest manifest_;  // of the last run; the cache's identity comes from it
};

TEST_P(HostileSourceTest, EndsWithItsMessageOrRecoversAndKeepsNothingUnverified) {
  const SourceScenario& scenario = GetParam();
  const std::string hostile = scenario.url(served_);
  const std::string mirror = FileUrl(served_.file, "tag=" + served_.key + "-mirror");
  bool ok = true;
  std::wstring message;
  if (scenario.runAlone) {
    const StepResult result = Acquire({hostile}, message);
    ok = Ends(result, message, scenario.alone) && ok;
    const std::string kept = UnverifiedBytesKept(directory_, manifest_, data_);
    EXPECT_EQ(kept, "") << "alone";
    ok = ok && kept.empty();
    std::printf("%s alone: %s, %zu verified chunks kept\n", scenario.id,
                result == Completed ? "arrived" : "refused", VerifiedChunks(directory_, manifest_));
  }
  const StepResult result = Acquire({hostile, mirror}, message);
  ok = Ends(result, message, scenario.withMirror) && ok;
  const std::string kept = UnverifiedBytesKept(directory_, manifest_, data_);
  EXPECT_EQ(kept, "") << "with a mirror";
  ok = ok && kept.empty();
  ReportSuite((std::string("hostile-server-") + scenario.id).c_str(), scenario.runAlone ? 2 : 1, ok ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Matrix, HostileSourceTest, ::testing::ValuesIn(SourceScenarios()),
                         [](const ::testing::TestParamInfo<SourceScenario>& info) {
                           return std::string(info.param.id);
                         });

// Sources that change between two jobs. The first job pauses once it holds
// `pauseAt` bytes, verified chunks and partial ones; the second runs against
// the sources as they are then.
class ChangingSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    key_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(GetTickCount());
    file_ = "changing-" + key_ + ".bin";
  }
  void TearDown() override { DeleteFileW((L"T:\\testdata\\www\\" + Utf8ToWide(file_)).c_str()); }

  void Serve(std::uint64_t size, std::uint32_t seed) {
    data_ = PackageBytes(size, seed);
    ASSERT_TRUE(WriteServedFile(file_, data_));
  }

  static void PauseWhenHeld(const ProgressState& state, void* context) {
    auto* self = static_cast<ChangingSourceTest*>(context);
    if (self->pauseAt_ != 0 && state.stage == Downloading && state.done >= self->pauseAt_) {
      SetEvent(self->stop_.get());
    }
  }

  StepResult Acquire(const std::vector<std::string>& urls, int connections,
                     std::uint64_t pauseAt, std::wstring& message) {
    manifest_ = Manifest();
    EXPECT_TRUE(ParseManifest(ManifestFor(data_, urls, false, connections), manifest_, message));
    ResetEvent(stop_.get());
    pauseAt_ = pauseAt;
    ProgressReporter reporter(PauseWhenHeld, this);
    std::wstring packagePath;
    message.clear();
    const StepResult result = AcquirePackage(directory_, manifest_, stop_.get(), TestCaTrust(),
                                             reporter, packagePath, message);
    EXPECT_EQ(UnverifiedBytesKept(directory_, manifest_, data_), "");
    return result;
  }

  // The first job: pauses holding at least `pauseAt` bytes; the record then.
  ResumeRecord PausedJob(const std::vector<std::string>& urls, int connections,
                         std::uint64_t pauseAt) {
    std::wstring message;
    EXPECT_EQ(Acquire(urls, connections, pauseAt, message), Stopped);
    DownloadCache cache;
    ResumeRecord record;
    EXPECT_TRUE(OpenDownloadCache(directory_, manifest_, cache, message, CacheMode::Inspect) &&
                LoadResumeRecord(cache, manifest_, record, message, false));
    EXPECT_GE(CountDoneBytes(record, data_.size()), pauseAt - 4 * kMiB);
    return record;
  }

  // The second job must finish with the package's exact bytes.
  void ExpectArrives(const std::vector<std::string>& urls, int connections) {
    std::wstring message;
    EXPECT_EQ(Acquire(urls, connections, 0, message), Completed) << testing::PrintToString(message);
    DownloadCache cache;
    ASSERT_TRUE(OpenDownloadCache(directory_, manifest_, cache, message, CacheMode::Inspect));
    EXPECT_EQ(ReadWholeFile(cache.PathOf(kPackageZipName)), data_);
  }

  // Whether a request logged under the tag asked for exactly this range.
  static bool AskedFor(const std::string& tag, const std::string& range) {
    for (const std::string& head : LoggedRequests(tag)) {
      if (RequestedRange(head) == range) return true;
    }
    return false;
  }

  void Report(const char* suite, std::size_t jobs) {
    ReportSuite(suite, jobs, HasFailure() ? 1 : 0);
  }

  ScratchDirectory scratch_{L"changing-source"};
  const std::wstring directory_ = scratch_.path();
  UniqueHandle stop_;
  std::string key_;
  std::string file_;
  std::string data_;
  Manifest manifest_;
  std::uint64_t pauseAt_ = 0;
};

// A CDN that redirects every request to a freshly signed address of the same
// copy (the same strong ETag), without chunk digests: paused after two
// chunks, the next job asks only for what the first did not secure, verified
// chunks and stored starts of chunks alike, from an address signed anew.
TEST_F(ChangingSourceTest, SignedAddressesKeepEveryVerifiedAndPartialByte) {
  const std::uint64_t size = 3 * kChunk + 8 * kMiB;
  Serve(size, 41);
  const std::string source = TestUrl("/sign/" + file_ + "?tag=" + key_ + "&rate=25000000");
  const ResumeRecord held = PausedJob({source}, 2, 2 * kChunk + 4 * kMiB);
  ASSERT_GE(std::count(held.chunkStates.begin(), held.chunkStates.end(), kChunkVerified), 2);
  const std::size_t signedAt = held.effectiveUrl.find("/signed/");
  ASSERT_NE(signedAt, std::string::npos) << held.effectiveUrl;
  const std::size_t signature = signedAt + 8;
  const std::string firstToken =
      held.effectiveUrl.substr(signature, held.effectiveUrl.find('/', signature) - signature);
  const std::size_t before = LoggedRequests(key_).size();

  ExpectArrives({source}, 2);
  std::uint64_t fetched = 0;
  const std::vector<std::string> heads = LoggedRequests(key_);
  for (std::size_t i = before; i < heads.size(); ++i) {
    if (heads[i].rfind("GET /signed/", 0) != 0) continue;  // the redirects
    EXPECT_EQ(heads[i].find(firstToken), std::string::npos) << "the address was signed anew";
    const std::string range = RequestedRange(heads[i]);
    ASSERT_FALSE(range.empty()) << heads[i];
    const std::uint64_t first = std::stoull(range.substr(0, range.find('-')));
    const std::uint64_t last = std::stoull(range.substr(range.find('-') + 1));
    fetched += last - first + 1;
    for (std::uint32_t c = 0; c < held.chunkStates.size(); ++c) {
      const std::uint64_t start = ChunkPlan::ChunkStart(c);
      const std::uint64_t securedEnd = start + (held.chunkStates[c] == kChunkVerified
                                                    ? ChunkPlan::ChunkLength(size, c)
                                                    : held.partialBytes[c]);
      EXPECT_FALSE(first < securedEnd && last >= start)
          << range << " fetches bytes of chunk " << c << " held since the pause";
    }
  }
  EXPECT_EQ(fetched, size - CountDoneBytes(held, size) + 1) << "the rest, and the probe's byte";
  Report("hostile-server-SignedAddresses", 2);
}

// The source the held bytes came from leaves the manifest, and the mirror
// left cannot vouch for them (no chunk digests, another address): they are
// given up and the package comes from the mirror, checked by its SHA-256.
TEST_F(ChangingSourceTest, RecordedSourceLeavingTheManifestLeavesTheRestToTheMirror) {
  Serve(kChunk + 8 * kMiB, 42);
  const std::string leaving = FileUrl(file_, "tag=" + key_ + "-leaving&rate=20000000");
  const std::string mirror = FileUrl(file_, "tag=" + key_ + "-mirror");
  EXPECT_EQ(PausedJob({leaving, mirror}, 1, 10 * kMiB).sourceUrl, leaving);
  ExpectArrives({mirror}, 1);
  EXPECT_TRUE(AskedFor(key_ + "-mirror", "0-" + std::to_string(kChunk - 1)))
      << "the chunk held in part is fetched whole";
  Report("hostile-server-RecordedSourceLeavesTheManifest", 2);
}

// The source the held bytes came from answers whole-file only now: the next
// job fetches the whole file from it, or with a range mirror behind it
// continues there in ranges; either way it does not stop at the held bytes.
TEST_F(ChangingSourceTest, RecordedSourceServingTheWholeFileOnlyIsNoDeadEnd) {
  Serve(kChunk + 8 * kMiB, 43);
  for (const bool withMirror : {false, true}) {
    SCOPED_TRACE(withMirror ? "with a range mirror" : "alone");
    ASSERT_TRUE(RemoveTree(directory_));
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
    const std::string tag = key_ + (withMirror ? "-m" : "-a");
    // Ranges for the probe and the chunk of the first job, then whole only.
    const std::string changing = TestUrl("/phased/" + file_ + "?key=" + tag + "&tag=" + tag +
                                         "&after=2&f.ranges=ignore&rate=20000000");
    const std::string mirror = FileUrl(file_, "tag=" + tag + "-mirror");
    PausedJob({changing}, 1, 10 * kMiB);
    ExpectArrives(withMirror ? std::vector<std::string>{changing, mirror}
                             : std::vector<std::string>{changing},
                  1);
    // From the mirror the chunk held in part comes whole; alone, the source
    // is asked for the whole file in one request.
    const std::vector<std::string> heads = LoggedRequests(tag);
    ASSERT_FALSE(heads.empty());
    EXPECT_TRUE(withMirror ? AskedFor(tag + "-mirror", "0-" + std::to_string(kChunk - 1))
                           : RequestedRange(heads.back()).empty());
  }
  Report("hostile-server-RecordedSourceServesWholeOnly", 4);
}

}  // namespace
