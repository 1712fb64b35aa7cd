// Real downloads from the scenario server into real cache folders: chunked
// and whole-file transfers, verification, pause and resume, source fallback
// and reuse of what is already on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/UniqueHandles.h"
#include "download/DownloadJobs.h"
#include "download/DownloadMessages.h"
#include "folder/InstallRecord.h"
#include "download/ResumeRecord.h"
#include "download/WholeDownload.h"
#include "net/ManifestParser.h"
#include "net/Sha256Hasher.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// kMiB is 2^20 bytes. kChunk is the engine's chunk size, which the ranges below show to be
// 33554432 bytes, or 32 MiB.
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kChunk = kChunkBytes;

// A package on the scenario server and the manifest that describes it.
struct Package {
  std::string name;
  std::string data;
  bool chunkDigests = true;
  int connections = 4;
  std::vector<std::string> urls;            // "url" then "mirrors"
  // A non-empty entry at index i replaces chunk i's digest. The loop stops at whichever list is
  // shorter, so extra entries are ignored.
  std::vector<std::string> wrongChunks;     // chunk index -> replaced digest, "" = keep

  // The manifest lists the sources and the connection count. Per-chunk digests are added only when
  // chunkDigests is set, and they take any replacements from wrongChunks.
  std::string Manifest() const {
    ManifestJson json;
    json.Package(data, false).Sources(urls).Connections(connections);
    if (chunkDigests) {
      std::vector<std::string> digests = ChunkDigestsOf(data);
      for (std::size_t i = 0; i < wrongChunks.size() && i < digests.size(); ++i) {
        if (!wrongChunks[i].empty()) digests[i] = wrongChunks[i];
      }
      json.ChunkDigests(digests);
    }
    return json.Text();
  }
};

// Collect is passed as a plain function pointer and ignores its context, so its state lives in
// globals. Once a Downloading report has reached gStopThreshold bytes, it sets gStopWhenReceived,
// which tests point at the job's stop event to pause a download at a known point.
std::vector<ProgressState> gProgress;
HANDLE gStopWhenReceived = nullptr;
std::uint64_t gStopThreshold = 0;

void Collect(const ProgressState& state, void*) {
  gProgress.push_back(state);
  if (gStopWhenReceived != nullptr && state.stage == Downloading && state.done >= gStopThreshold) {
    SetEvent(gStopWhenReceived);
  }
}
// Manifest information is of no interest to these tests.
void NoInfo(const Manifest&, void*) {}

class DownloadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test_ = info->name();
    ASSERT_FALSE(directory_.empty());
    // A manual-reset stop event, created unsignaled. Tests that run a second job clear it with
    // ResetEvent first.
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gProgress.clear();
    gStopWhenReceived = nullptr;
  }
  // The global is cleared again here, so a test left early by a failed ASSERT cannot have Collect
  // signal an event for the next test.
  void TearDown() override {
    gStopWhenReceived = nullptr;
  }

  // Serves the bytes as "<test>-<suffix>.bin" and returns its URL.
  std::string Serve(const std::string& data, const std::string& query = "",
                    const std::string& suffix = "p") {
    // The tag groups the server's request log, so LoggedRequests(test_ + "-" + suffix) counts only
    // this file's requests.
    const std::string name = test_ + "-" + suffix + ".bin";
    EXPECT_TRUE(WriteServedFile(name, data));
    return FileUrl(name, "tag=" + test_ + "-" + suffix + (query.empty() ? "" : "&" + query));
  }

  // The same, served so that its requests numbered after+1 to after+count
  // (the probe is the first) stop after `bytes` and wait for the client to
  // leave: a download paused in the middle however fast the machine is.
  std::string ServeHeld(const std::string& data, int after, int count, std::uint64_t bytes,
                        const std::string& query = "", const std::string& suffix = "p") {
    const std::string name = test_ + "-" + suffix + ".bin";
    EXPECT_TRUE(WriteServedFile(name, data));
    return HeldFileUrl(name, after, count, bytes,
                       "tag=" + test_ + "-" + suffix + (query.empty() ? "" : "&" + query));
  }

  // The manifest is served as the built-in one, then the download job runs to its end on this
  // thread, with the fixture's stop event and Collect.
  DownloadOutcome Run(const Package& package) {
    ServeBuiltinManifest(package.Manifest());
    return RunDownloadJob(directory_, stop_.get(), Collect, nullptr, NoInfo);
  }

  // The cache directory is named from the SHA-256 of the package bytes, the same hash the manifest
  // carries for the package.
  std::wstring CacheDir(const Package& package) const {
    const std::string hex = Sha256Of(package.data);
    return directory_ + L"\\.mure-installer-" + std::wstring(hex.begin(), hex.end());
  }

  // An empty cache directory with its lock file, as a first job leaves it.
  std::wstring MakeCache(const Package& package) {
    ::Manifest manifest;
    // The cache is destroyed when this returns, which releases the lock and leaves the directory
    // holding only its lock file.
    std::wstring message;
    EXPECT_TRUE(ParseManifest(package.Manifest(), manifest, message));
    DownloadCache cache;
    EXPECT_TRUE(OpenDownloadCache(directory_, manifest, cache, message, CacheMode::Create));
    return cache.directory;
  }

  // The record on disk, read as the next job will read it.
  ResumeRecord RecordOnDisk(const Package& package) {
    ::Manifest manifest;
    // The cache is opened in Inspect mode, so reading the record creates nothing, and the lock is
    // released again on return.
    std::wstring message;
    EXPECT_TRUE(ParseManifest(package.Manifest(), manifest, message));
    DownloadCache cache;
    EXPECT_TRUE(OpenDownloadCache(directory_, manifest, cache, message, CacheMode::Inspect));
    ResumeRecord record;
    EXPECT_TRUE(LoadResumeRecord(cache, manifest, record, message, false));
    return record;
  }

  std::string test_;
  ScratchDirectory scratch_{L"dl"};
  const std::wstring directory_ = scratch_.path();
  UniqueHandle stop_;
};

TEST_F(DownloadEngineTest, MultiChunkPackageArrivesVerifiedOverSeveralConnections) {
  // 2 × 33554432 + 3 × 1048576 + 17 = 70254609 bytes, which makes three chunks. The last one runs
  // from 67108864 to 70254608.
  Package package;
  package.data = PackageBytes(2 * kChunk + 3 * kMiB + 17, 1);
  package.urls = {Serve(package.data)};
  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(outcome.message, L"");
  EXPECT_EQ(outcome.packagePath, CacheDir(package) + L"\\package.zip");
  EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  EXPECT_FALSE(FileExists(CacheDir(package) + L"\\package.part"));

  std::vector<std::string> ranges;
  for (const std::string& head : LoggedRequests(test_ + "-p")) ranges.push_back(RequestedRange(head));
  const std::string lastChunk = std::to_string(2 * kChunk) + "-" +
                                std::to_string(package.data.size() - 1);
  EXPECT_NE(std::find(ranges.begin(), ranges.end(), lastChunk), ranges.end());
  // Even with four connections allowed, there are only three chunks, so one probe plus three
  // ranges gives four requests.
  EXPECT_EQ(ranges.size(), 4u) << "one probe and three chunks";
  EXPECT_EQ(gProgress.front().stage, ReadingManifest);
  // The last report is VerifyingZip, and its done count equals the package size.
  EXPECT_EQ(gProgress.back().stage, VerifyingZip);
  EXPECT_EQ(gProgress.back().done, package.data.size());
}

TEST_F(DownloadEngineTest, OneConnectionFetchesChunksInAscendingOrder) {
  // 67108869 bytes make three chunks, the last of only 5 bytes. Request 0 is the probe, so the
  // chunks are requests 1 to 3.
  Package package;
  package.data = PackageBytes(2 * kChunk + 5, 2);
  package.connections = 1;
  package.chunkDigests = false;
  package.urls = {Serve(package.data)};
  ASSERT_EQ(Run(package).status, Verified);
  const std::vector<std::string> heads = LoggedRequests(test_ + "-p");
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(RequestedRange(heads[1]), "0-33554431");
  EXPECT_EQ(RequestedRange(heads[2]), "33554432-67108863");
  EXPECT_EQ(RequestedRange(heads[3]), "67108864-67108868");
  for (std::size_t i = 1; i < heads.size(); ++i) {
    EXPECT_NE(heads[i].find("If-Match: "), std::string::npos) << "a strong tag pins the copy";
  }
}

TEST_F(DownloadEngineTest, ChunkFailingItsDigestThreeTimesFailsTheSourceKeepingVerifiedChunks) {
  // kChunk + 1000 bytes make two chunks, and chunk 1's digest is replaced with one the data cannot
  // match. The record's "10" marks chunk 0 verified and chunk 1 not. There are 5 requests: the
  // probe, 1 for chunk 0, and 3 for chunk 1.
  Package package;
  package.data = PackageBytes(kChunk + 1000, 3);
  package.connections = 1;
  package.wrongChunks = {"", std::string(64, 'e')};
  package.urls = {Serve(package.data)};
  const DownloadOutcome outcome = Run(package);
  EXPECT_EQ(outcome.status, Failed);
  EXPECT_EQ(outcome.message, kMsgRangesMismatch);
  EXPECT_EQ(RecordOnDisk(package).chunkStates, "10");
  EXPECT_EQ(LoggedRequests(test_ + "-p").size(), 5u) << "a probe, chunk 0 once, chunk 1 three times";
}

TEST_F(DownloadEngineTest, StoredPrefixIsRehashedAndDroppedWhenTheChunkDigestFails) {
  Package package;
  package.data = PackageBytes(kChunk, 4);
  package.connections = 1;
  // %22 is the URL encoding of a double quote, so the server's tag equals the record's
  // "\"fixed-4\"". That is what allows the stored prefix to be continued.
  const std::string fixedTag = "%22fixed-4%22";
  package.urls = {Serve(package.data, "etag=" + fixedTag)};

  // A job that held 5 MiB whose stored bytes were damaged since.
  ::Manifest manifest;
  std::wstring message;
  ASSERT_TRUE(ParseManifest(package.Manifest(), manifest, message));
  {
    DownloadCache cache;
    ASSERT_TRUE(OpenDownloadCache(directory_, manifest, cache, message, CacheMode::Create));
    std::string part = package.data;
    // The flipped byte at offset 123 lies inside the 5 MiB prefix credited below. The continued
    // chunk therefore fails its digest.
    part[123] ^= 0x55;
    ASSERT_TRUE(WriteWholeFile(cache.PathOf(kPackagePartName), part));
    UniqueHandle handle;
    ASSERT_TRUE(OpenPlainFile(handle, cache.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                              OPEN_EXISTING));
    ResumeRecord record;
    record.sourceUrl = package.urls[0];
    record.effectiveUrl = package.urls[0];
    record.etag = "\"fixed-4\"";
    ResetResumeRecord(record, 1);
    // 5 MiB is 5242880 bytes. That is where the probe's single byte and the first continuation
    // start, before the failed digest sends the whole chunk 0-33554431 again.
    record.partialBytes[0] = 5 * kMiB;
    ASSERT_TRUE(SaveResumeRecord(cache, handle.get(), record, message));
  }
  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  const std::vector<std::string> heads = LoggedRequests(test_ + "-p");
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(RequestedRange(heads[0]), "5242880-5242880") << "probed at the first missing byte";
  EXPECT_EQ(RequestedRange(heads[1]), "5242880-33554431") << "the stored prefix was used first";
  EXPECT_EQ(RequestedRange(heads[2]), "0-33554431") << "then dropped with the failed digest";
}

TEST_F(DownloadEngineTest, PauseCreditsPartialBytesOnlyAgainstAStrongTagAndResumes) {
  for (const bool strong : {true, false}) {
    SCOPED_TRACE(strong ? "strong tag" : "weak tag");
    RemoveTree(directory_);
    CreateDirectoryW(directory_.c_str(), nullptr);
    ResetEvent(stop_.get());
    gProgress.clear();
    Package package;
    package.data = PackageBytes(2 * kChunk, strong ? 5 : 6);
    const std::string suffix = strong ? "s" : "w";
    // Both chunk requests stop after 3 MiB: the pause lands while both are
    // in flight.
    package.urls = {ServeHeld(package.data, 1, 2, 3 * kMiB, strong ? "" : "etag=weak", suffix)};
    // Each held chunk request stops after 3 MiB, so at most 6 MiB can arrive. The stop fires at
    // the first Downloading report of at least 4 MiB, while both chunks are still open.
    gStopWhenReceived = stop_.get();
    gStopThreshold = 4 * kMiB;
    DownloadOutcome outcome = Run(package);
    gStopWhenReceived = nullptr;
    EXPECT_EQ(outcome.status, Resumable);
    EXPECT_EQ(outcome.message, kMsgPaused);
    ResumeRecord record = RecordOnDisk(package);
    ASSERT_EQ(record.chunkStates, "00");
    const std::uint64_t credited = record.partialBytes[0] + record.partialBytes[1];
    if (strong) {
      // Against a strong tag at least 2 MiB is credited, and chunk 0 is not complete. Against a
      // weak tag nothing is credited, and the pass ends there.
      EXPECT_GE(credited, 2 * kMiB);
      EXPECT_LT(record.partialBytes[0], kChunk);
    } else {
      EXPECT_EQ(credited, 0u);
      continue;
    }

    // The next job continues each chunk where the pause left it.
    ResetEvent(stop_.get());
    const std::size_t before = LoggedRequests(test_ + "-" + suffix).size();
    outcome = Run(package);
    ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
    EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
    const std::vector<std::string> heads = LoggedRequests(test_ + "-" + suffix);
    ASSERT_EQ(heads.size(), before + 3) << "a probe and the two unfinished chunks";
    std::vector<std::string> ranges;
    // The log index before is the second job's probe, so ranges start one after it. Chunk 1's
    // range starts at kChunk plus its credited bytes. Both lists are sorted because two
    // connections can log their requests in either order.
    for (std::size_t i = before + 1; i < heads.size(); ++i) ranges.push_back(RequestedRange(heads[i]));
    std::vector<std::string> expected = {
        std::to_string(record.partialBytes[0]) + "-33554431",
        std::to_string(kChunk + record.partialBytes[1]) + "-67108863"};
    std::sort(ranges.begin(), ranges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected);
  }
}

TEST_F(DownloadEngineTest, ServerIgnoringRangesGetsAWholeDownload) {
  Package package;
  package.data = PackageBytes(3 * kMiB + 7, 7);
  package.chunkDigests = false;
  package.urls = {Serve(package.data, "ranges=ignore")};
  // The probe finds no range support, so one plain GET fetches the whole file: two requests in
  // all.
  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  EXPECT_EQ(LoggedRequests(test_ + "-p").size(), 2u) << "the probe, then one plain GET";
}

TEST_F(DownloadEngineTest, WholeDownloadMakesThreeAttemptsEachFromZero) {
  Package package;
  package.data = PackageBytes(2 * kMiB, 8);
  package.chunkDigests = false;
  package.urls = {Serve(package.data, "ranges=ignore&reset=1000000")};
  // The query has the server cut the connection part of the way through. Every attempt asks for no
  // range, so each starts from byte zero.
  const DownloadOutcome outcome = Run(package);
  EXPECT_EQ(outcome.status, Failed);
  EXPECT_EQ(outcome.message.rfind(L"下載站：HTTPS 傳輸失敗（curl ", 0), 0u)
      << testing::PrintToString(outcome.message);
  const std::vector<std::string> heads = LoggedRequests(test_ + "-p");
  ASSERT_EQ(heads.size(), 4u) << "the probe and three attempts";
  for (std::size_t i = 1; i < heads.size(); ++i) EXPECT_EQ(RequestedRange(heads[i]), "");
  // After the three failures the record holds one unverified chunk and no entity tag.
  const ResumeRecord record = RecordOnDisk(package);
  EXPECT_EQ(record.chunkStates, "0");
  EXPECT_EQ(record.etag, "");
}

// The whole-file step on its own, against answers the probe cannot see.
TEST_F(DownloadEngineTest, WholeDownloadRefusesTooManyOrTooFewBytes) {
  const std::uint64_t size = 100000;
  ::Manifest manifest;
  manifest.size = size;
  manifest.sha256 = std::string(64, 'c');
  std::wstring message;
  DownloadCache cache;
  ASSERT_TRUE(OpenDownloadCache(directory_, manifest, cache, message, CacheMode::Create));
  UniqueHandle part;
  ASSERT_TRUE(OpenPlainFile(part, cache.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                            OPEN_ALWAYS));
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"MoreThanTheSize", RawResponseUrl("HTTP/1.1 200 OK\r\n\r\n", size + 10)},
      {"ShortChunkedBody",
       RawResponseUrl("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", size / 2,
                      "&chunked=1")},
      {"LengthOfAnotherFile",
       RawResponseUrl("HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n", 99999)},
      {"PartialContent",
       RawResponseUrl("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99999/100000\r\n"
                      "Content-Length: 100000\r\n\r\n", size)},
  };
  for (const auto& c : cases) {
    ProbeResult probe;
    probe.mirrorUrl = "https://cdn.example.com/game.zip";
    probe.effectiveUrl = c.url;
    ResumeRecord record;
    // This reporter is built without a clock argument.
    ProgressReporter reporter(Collect, nullptr);
    message.clear();
    EXPECT_EQ(DownloadWhole(probe, manifest, cache, part.get(), record, stop_.get(),
                            TestCaTrust(), reporter, message),
              SourceFailed)
        << c.name;
    // Every case fails the source with the whole-mismatch message. The record keeps chunk state
    // "0" and records the mirror URL, not the effective one, as its source.
    EXPECT_EQ(message, kMsgWholeMismatch) << c.name;
    EXPECT_EQ(record.chunkStates, "0") << c.name;
    EXPECT_EQ(record.sourceUrl, probe.mirrorUrl) << c.name;
  }
}

TEST_F(DownloadEngineTest, FailingFirstSourceFallsBackToTheNext) {
  // The first URL names a file that was never written. It is probed once, and the record then
  // names the second source.
  Package package;
  package.data = PackageBytes(kMiB, 9);
  package.urls = {FileUrl(test_ + "-absent.bin", "tag=" + test_ + "-a"), Serve(package.data)};
  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(LoggedRequests(test_ + "-a").size(), 1u);
  EXPECT_EQ(RecordOnDisk(package).sourceUrl, package.urls[1]);
}

TEST_F(DownloadEngineTest, RecordedSourceIsProbedFirst) {
  Package package;
  package.data = PackageBytes(kChunk + 24 * kMiB, 10);
  package.connections = 1;
  // A first job, with the third source only, secures chunk 0 and pauses
  // while the request for chunk 1 stops part of the way.
  const std::string third = ServeHeld(package.data, 2, 1, 2 * kMiB, "", "c");
  package.urls = {third};
  gStopWhenReceived = stop_.get();
  gStopThreshold = kChunk + kMiB;
  ASSERT_EQ(Run(package).status, Resumable);
  gStopWhenReceived = nullptr;
  ResetEvent(stop_.get());
  ASSERT_EQ(RecordOnDisk(package).chunkStates, "10");

  // The manifest now lists it third; the record's source still comes first.
  package.urls = {Serve(package.data, "", "a"), Serve(package.data, "", "b"), third};
  const std::size_t before = LoggedRequests(test_ + "-c").size();
  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(LoggedRequests(test_ + "-a").size(), 0u);
  EXPECT_EQ(LoggedRequests(test_ + "-b").size(), 0u);
  EXPECT_EQ(LoggedRequests(test_ + "-c").size(), before + 2) << "a probe and the rest of chunk 1";
}

// Secured bytes whose source may still continue them are kept while only
// whole-file sources answer. Bytes whose source is gone from the manifest,
// or serves the whole file only now, can never be continued: they are given
// up for a whole-file download, which the package's SHA-256 checks, and the
// player is told nothing.
TEST_F(DownloadEngineTest, SecuredBytesAreKeptUnlessTheirSourceCanNeverContinueThem) {
  enum Change { Unreachable, Delisted, ServesWholeOnly };
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"recorded source unreachable for now", Unreachable},
      {"recorded source gone from the manifest", Delisted},
      {"recorded source serving the whole file only now", ServesWholeOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(directory_));
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
    ResetEvent(stop_.get());
    // The enum's value names this pass's served file and tags, so the three passes do not share
    // logs.
    const std::string id = std::to_string(c.change);
    Package package;
    package.data = PackageBytes(kChunk + kMiB, 11 + c.change);
    package.chunkDigests = false;
    package.connections = 1;
    // Answers ranges for the probe and the one chunk of the first job (which
    // stops after 12 MiB; the pause comes after 10), the whole file only
    // after that.
    const std::string file = test_ + "-" + id + ".bin";
    ASSERT_TRUE(WriteServedFile(file, package.data));
    // The tick count in the key keeps this URL's key different between runs of the suite.
    const std::string recorded =
        TestUrl("/phased/" + file + "?key=" + test_ + id + "-" + std::to_string(GetTickCount()) +
                "&tag=" + test_ + "-r" + id + "&after=2&f.ranges=ignore&p.stall=" +
                std::to_string(12 * kMiB));
    package.urls = {recorded};
    gStopWhenReceived = stop_.get();
    gStopThreshold = 10 * kMiB;
    ASSERT_EQ(Run(package).status, Resumable);
    gStopWhenReceived = nullptr;
    ResetEvent(stop_.get());
    const std::uint64_t secured = CountDoneBytes(RecordOnDisk(package), package.data.size());
    ASSERT_GE(secured, 10 * kMiB);
    const std::string partBefore = ReadWholeFile(CacheDir(package) + L"\\package.part");

    // Two sources that can serve the whole file: one ignores ranges, and one gives only a weak
    // tag.
    const std::string wholeOnly = Serve(package.data, "ranges=ignore", "w1-" + id);
    const std::string weakTag = Serve(package.data, "etag=weak", "w2-" + id);
    package.urls = {recorded, wholeOnly, weakTag};
    if (c.change == Unreachable) {
      // Deleting the served file leaves the recorded source unable to answer.
      ASSERT_TRUE(DeleteFileW((L"T:\\testdata\\www\\" + std::wstring(file.begin(), file.end())).c_str()));
    }
    if (c.change == Delisted) package.urls = {wholeOnly, weakTag};
    const DownloadOutcome outcome = Run(package);
    // While the recorded source is only unreachable, the job fails with the no-verifiable-source
    // text. The secured bytes, the part file and the record are unchanged, and the whole-file
    // source is probed but never downloaded.
    if (c.change == Unreachable) {
      EXPECT_EQ(outcome.status, Failed);
      EXPECT_EQ(outcome.message, kMsgNoVerifiableSource);
      EXPECT_EQ(CountDoneBytes(RecordOnDisk(package), package.data.size()), secured);
      EXPECT_EQ(ReadWholeFile(CacheDir(package) + L"\\package.part"), partBefore);
      EXPECT_EQ(LoggedRequests(test_ + "-w1-" + id).size(), 1u) << "probed, never downloaded";
      continue;
    }
    // A delisted source, or one now serving only whole files, gives up the secured bytes. The
    // package then arrives verified with an empty message.
    ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
    EXPECT_EQ(outcome.message, L"");
    EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  }
}

TEST_F(DownloadEngineTest, LeftoverPartWithoutRecordIsSizedAndRefetchedInPlace) {
  // Longer than the package (truncated, record reset), and of the right size
  // but with no record (every chunk fetched again into the existing file).
  for (const std::uint64_t leftover : {2 * kMiB, kMiB + 3}) {
    SCOPED_TRACE(leftover);
    RemoveTree(directory_);
    CreateDirectoryW(directory_.c_str(), nullptr);
    Package package;
    package.data = PackageBytes(kMiB + 3, static_cast<std::uint32_t>(leftover));
    package.urls = {Serve(package.data, "", std::to_string(leftover))};
    const std::wstring cache = MakeCache(package);
    // The cache has its lock file but no record, and the part is filled with 'x', so none of its
    // bytes can count as held.
    ASSERT_TRUE(WriteWholeFile(cache + L"\\package.part", std::string(leftover, 'x')));
    const DownloadOutcome outcome = Run(package);
    ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
    EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  }
}

TEST_F(DownloadEngineTest, VerifiedPackageIsReusedWithoutAnyRequestButTheManifest) {
  Package package;
  package.data = PackageBytes(kMiB, 14);
  package.urls = {Serve(package.data)};
  ASSERT_EQ(Run(package).status, Verified);
  const std::size_t before = LoggedRequests(test_ + "-p").size();
  gProgress.clear();
  const DownloadOutcome again = Run(package);
  ASSERT_EQ(again.status, Verified);
  // The second job sends no request to the package's URL. Its last report is still VerifyingZip,
  // because the zip on disk is checked again.
  EXPECT_EQ(LoggedRequests(test_ + "-p").size(), before);
  EXPECT_EQ(gProgress.back().stage, VerifyingZip);
}

TEST_F(DownloadEngineTest, StaleZipIsReplacedByACompletePart) {
  Package package;
  package.data = PackageBytes(kMiB, 15);
  package.urls = {Serve(package.data)};
  ASSERT_EQ(Run(package).status, Verified);
  const std::wstring cache = CacheDir(package);
  // A complete part with an all-verified record next to a damaged zip.
  ASSERT_TRUE(CopyFileW((cache + L"\\package.zip").c_str(), (cache + L"\\package.part").c_str(),
                        TRUE));
  ::Manifest manifest;
  std::wstring message;
  ASSERT_TRUE(ParseManifest(package.Manifest(), manifest, message));
  {
    DownloadCache opened;
    ASSERT_TRUE(OpenDownloadCache(directory_, manifest, opened, message, CacheMode::Create));
    UniqueHandle part;
    ASSERT_TRUE(OpenPlainFile(part, opened.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                              OPEN_EXISTING));
    ResumeRecord record;
    ResetResumeRecord(record, 1);
    record.chunkStates = "1";
    ASSERT_TRUE(SaveResumeRecord(opened, part.get(), record, message));
  }
  ASSERT_TRUE(WriteWholeFile(cache + L"\\package.zip", "stale"));
  const std::size_t before = LoggedRequests(test_ + "-p").size();
  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  // The complete part replaces the stale zip and is gone afterwards, and the package's URL gets no
  // new request.
  EXPECT_FALSE(FileExists(cache + L"\\package.part"));
  EXPECT_EQ(LoggedRequests(test_ + "-p").size(), before);
}

TEST_F(DownloadEngineTest, StopBeforeTheStartLeavesTheDiskUntouched) {
  Package package;
  package.data = PackageBytes(kMiB, 16);
  package.urls = {Serve(package.data)};
  // With the stop set before the job starts, it ends Resumable with the pause text, and no cache
  // directory is made.
  SetEvent(stop_.get());
  const DownloadOutcome outcome = Run(package);
  EXPECT_EQ(outcome.status, Resumable);
  EXPECT_EQ(outcome.message, kMsgPaused);
  EXPECT_FALSE(FileExists(CacheDir(package)));
}

// Where a progress report throws, and what.
struct ThrowAt {
  ProgressStage stage;
  std::uint64_t done;  // the first report of the stage with at least this many bytes
  bool outOfMemory;    // std::bad_alloc, or else an int
};
// Points at the current case's ThrowAt while a job runs, and is null otherwise, so
// ThrowingProgress stays quiet.
const ThrowAt* gThrowAt = nullptr;

// The throw happens at the first report that matches both the stage and the byte threshold.
void ThrowingProgress(const ProgressState& state, void*) {
  if (gThrowAt != nullptr && state.stage == gThrowAt->stage && state.done >= gThrowAt->done) {
    if (gThrowAt->outOfMemory) throw std::bad_alloc();
    throw 7;
  }
}

// No exception leaves the download job: one from a progress report (the
// window's copy of the progress running out of memory, say) ends the job
// Failed with its fixed text. At the first report nothing has been made
// yet; later, what is on disk is only what was verified, and the next job
// finishes from it.
TEST_F(DownloadEngineTest, AProgressReportThatThrowsEndsTheJobWithItsFixedText) {
  const struct {
    const char* what;
    ThrowAt at;
    const wchar_t* message;
  } cases[] = {
      {"out of memory at the first report", {ReadingManifest, 0, true},
       L"記憶體不足，無法繼續下載。"},
      {"anything else at the first report", {ReadingManifest, 0, false},
       L"下載程序發生未預期的錯誤。"},
      {"out of memory while chunks arrive", {Downloading, 1, true}, L"記憶體不足，無法繼續下載。"},
      {"anything else during the verification", {VerifyingZip, 1, false},
       L"下載程序發生未預期的錯誤。"},
  };
  // The seed grows by one for each case, giving every case its own bytes, URL suffix and request
  // log.
  int seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(directory_));
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
    Package package;
    package.data = PackageBytes(kChunk + 3 * kMiB, ++seed);
    package.urls = {Serve(package.data, "", std::to_string(seed))};
    ServeBuiltinManifest(package.Manifest());
    gThrowAt = &c.at;
    const DownloadOutcome outcome =
        RunDownloadJob(directory_, stop_.get(), ThrowingProgress, nullptr, NoInfo);
    gThrowAt = nullptr;
    EXPECT_EQ(outcome.status, Failed);
    EXPECT_EQ(outcome.message, c.message);
    // A throw at the first report leaves the folder empty. In the other cases no zip exists, and a
    // second, normal job finishes from what the record holds.
    if (c.at.stage == ReadingManifest) {
      EXPECT_TRUE(ListFolder(directory_).empty()) << "nothing made";
      continue;
    }
    EXPECT_FALSE(FileExists(CacheDir(package) + L"\\package.zip"));
    const std::size_t before = LoggedRequests(test_ + "-" + std::to_string(seed)).size();
    const std::string held = RecordOnDisk(package).chunkStates;
    const DownloadOutcome next = Run(package);
    ASSERT_EQ(next.status, Verified) << testing::PrintToString(next.message);
    EXPECT_EQ(ReadWholeFile(next.packagePath), package.data);
    if (c.at.stage == VerifyingZip) {
      // A throw during verification comes after both chunks were verified: the record says "11",
      // and the next job requests nothing.
      EXPECT_EQ(held, "11");
      EXPECT_EQ(LoggedRequests(test_ + "-" + std::to_string(seed)).size(), before)
          << "every chunk was held: nothing is fetched again";
    }
  }
}

TEST_F(DownloadEngineTest, PrepareJobReportsHeldBytesAndCreatesNothing) {
  Package package;
  package.data = PackageBytes(kChunk + kMiB, 17);
  package.connections = 1;
  package.wrongChunks = {"", std::string(64, 'e')};
  package.urls = {Serve(package.data)};
  ServeBuiltinManifest(package.Manifest());

  // Without a cache: nothing is reported and nothing is made.
  RunPrepareJob(directory_, stop_.get(), Collect, NoInfo, nullptr);
  EXPECT_TRUE(gProgress.empty());
  EXPECT_FALSE(FileExists(CacheDir(package)));

  ASSERT_EQ(Run(package).status, Failed);  // secures chunk 0 only
  gProgress.clear();
  RunPrepareJob(directory_, stop_.get(), Collect, NoInfo, nullptr);
  // Exactly one report: Downloading, with done equal to one chunk, total equal to the package
  // size, and a rate of 0.
  ASSERT_EQ(gProgress.size(), 1u);
  EXPECT_EQ(gProgress[0].stage, Downloading);
  EXPECT_EQ(gProgress[0].done, kChunk);
  EXPECT_EQ(gProgress[0].total, package.data.size());
  EXPECT_EQ(gProgress[0].bytesPerSecond, 0u);
}

}  // namespace

TEST_F(DownloadEngineTest, RecordedSourceAnsweringForAnotherCopyStartsOverAndFinishes) {
  Package package;
  package.data = PackageBytes(kChunk + 8 * kMiB, 18);
  package.chunkDigests = false;
  package.connections = 1;
  // The first three requests (the probe and both chunks of the first job)
  // see the copy as it was; from the fourth on the source answers for a
  // re-uploaded copy of the same bytes under a new entity tag.
  const std::string key = test_ + "-p";
  ASSERT_TRUE(WriteServedFile(test_ + ".bin", package.data));
  package.urls = {TestUrl("/phased/" + test_ + ".bin?key=" + key + "-" +
                          std::to_string(GetTickCount()) + "&tag=" + key +
                          "&after=3&f.etag=%22reuploaded%22&rate=20000000")};
  gStopWhenReceived = stop_.get();
  gStopThreshold = kChunk + kMiB;
  ASSERT_EQ(Run(package).status, Resumable);
  gStopWhenReceived = nullptr;
  ResetEvent(stop_.get());
  ASSERT_EQ(RecordOnDisk(package).chunkStates, "10");
  const std::size_t before = LoggedRequests(key).size();

  const DownloadOutcome outcome = Run(package);
  ASSERT_EQ(outcome.status, Verified) << testing::PrintToString(outcome.message);
  EXPECT_EQ(ReadWholeFile(outcome.packagePath), package.data);
  std::vector<std::string> ranges;
  const std::vector<std::string> heads = LoggedRequests(key);
  for (std::size_t i = before; i < heads.size(); ++i) ranges.push_back(RequestedRange(heads[i]));
  // The probe asks for one byte where the held data ends; then the held
  // chunk is fetched again, and the rest from its start.
  ASSERT_EQ(ranges.size(), 3u);
  // Where the held data ends depends on when the pause landed, so the probe's start is read from
  // the log rather than fixed. It must ask for exactly one byte.
  const std::string probeStart = ranges[0].substr(0, ranges[0].find('-'));
  EXPECT_EQ(ranges[0], probeStart + "-" + probeStart);
  // Under the new tag, nothing held can be trusted. Chunk 0 is fetched whole, and chunk 1 from its
  // start.
  EXPECT_EQ(ranges[1], "0-" + std::to_string(kChunk - 1));
  EXPECT_EQ(ranges[2], std::to_string(kChunk) + "-" + std::to_string(package.data.size() - 1));
}

// What already stands in the directory, told from the install record alone,
// decides the prepare and download jobs before any byte of the package is
// asked for: this release is offered to start, another release is named
// with its version, a folder whose move-in would certainly clash is refused,
// and a move-in waiting for recovery is announced. Only a folder with room
// for the game downloads.
TEST_F(DownloadEngineTest, WhatStandsInTheDirectoryIsToldBeforeAnyDownload) {
  Package package;
  package.data = PackageBytes(kMiB, 19);
  package.urls = {Serve(package.data)};
  const std::string sha256 = Sha256Of(package.data);
  const std::wstring launcher = directory_ + L"\\Game.exe";
  const std::wstring stage = directory_ + L"\\.mure-stage-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  // Writes an install record listing Game.exe and data, with both present on disk, for the given
  // package hash and version.
  const auto record = [&](const std::string& packageSha256, const std::string& version) {
    InstallRecord installed;
    installed.packageSha256 = packageSha256;
    installed.version = version;
    installed.launcherRelativePath = L"Game.exe";
    installed.items = {L"Game.exe", L"data"};
    ASSERT_TRUE(CreateDirectoryW((directory_ + L"\\data").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(launcher, "MZ game"));
    ASSERT_TRUE(SaveInstallRecord(directory_, installed));
  };
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::int32_t status;
    bool offered;  // by the prepare job, at start-up
    const char* installedVersion;
    const wchar_t* message;
  } cases[] = {
      {"this release recorded and in place", [&] { record(sha256, "1.0"); }, AlreadyInstalled,
       true, "", L""},
      {"this release with its cache left beside it",
       [&] {
         record(sha256, "1.0");
         ASSERT_TRUE(WriteWholeFile(MakeCache(package) + L"\\package.zip", package.data));
       },
       AlreadyInstalled, false, "", L""},
      {"another release recorded and in place", [&] { record(std::string(64, 'b'), "0.9"); },
       OtherReleaseInstalled, true, "0.9", L""},
      {"a player's own file at the launcher's path",
       [&] { ASSERT_TRUE(WriteWholeFile(launcher, "MZ not the game")); }, Failed, false, "",
       L"安裝目錄已有同名項目，請選擇其他資料夾。"},
      {"this release recorded, its launcher gone, another item left",
       [&] {
         record(sha256, "1.0");
         ASSERT_TRUE(DeleteFileW(launcher.c_str()));
       },
       Failed, false, "", L"安裝目錄已有同名項目，請選擇其他資料夾。"},
      {"this release recorded, a folder where the launcher was",
       [&] {
         record(sha256, "1.0");
         ASSERT_TRUE(DeleteFileW(launcher.c_str()));
         ASSERT_TRUE(CreateDirectoryW(launcher.c_str(), nullptr));
       },
       Failed, false, "", L"安裝目錄已有同名項目，請選擇其他資料夾。"},
      {"a damaged record beside a launcher",
       [&] {
         record(sha256, "1.0");
         const std::wstring path = directory_ + L"\\.mure-installer-record";
         std::string bytes = ReadWholeFile(path);
         // Flipping one bit of byte 8 damages the record file, which is then treated like no
         // record beside the launcher.
         bytes[8] ^= 1;
         ASSERT_TRUE(WriteWholeFile(path, bytes));
       },
       Failed, false, "", L"安裝目錄已有同名項目，請選擇其他資料夾。"},
      {"a move-in waiting for recovery",
       [&] {
         // A staging folder holding a journal marks a move-in waiting for recovery. The job still
         // downloads, and prepare reports the interrupted install.
         ASSERT_TRUE(CreateDirectoryW(stage.c_str(), nullptr));
         ASSERT_TRUE(WriteWholeFile(stage + L"\\.mure-stage-journal", "journal"));
       },
       Verified, false, "", L""},
      {"an empty folder", nullptr, Verified, false, "", L""},
  };
  // Each case starts from an emptied directory. The prepare job runs first and must leave the
  // listing unchanged, then the download job runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(directory_));
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
    if (c.arrange) c.arrange();
    const std::vector<std::wstring> before = ListFolder(directory_);
    const std::size_t requests = LoggedRequests(test_ + "-p").size();

    ServeBuiltinManifest(package.Manifest());
    const PrepareOutcome prepared = RunPrepareJob(directory_, stop_.get(), Collect, NoInfo, nullptr);
    // Only the two cases marked offered report the launcher path. otherRelease and
    // installedVersion are set only when the offered release is not this one.
    EXPECT_EQ(prepared.installedLauncherPath, c.offered ? launcher : L"");
    EXPECT_EQ(prepared.otherRelease, c.offered && c.status == OtherReleaseInstalled);
    EXPECT_EQ(prepared.installedVersion, c.offered ? c.installedVersion : "");
    // Only the staging case both arranges something and still downloads, so it alone reports
    // interruptedInstall.
    EXPECT_EQ(prepared.interruptedInstall, c.arrange != nullptr && c.status == Verified);
    EXPECT_EQ(ListFolder(directory_), before) << "the prepare job only looks";

    const DownloadOutcome outcome = Run(package);
    EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(outcome.message);
    EXPECT_EQ(outcome.message, c.message);
    // Verified cases do ask the server for the package. Every other status leaves the request log
    // and the directory exactly as they were.
    if (c.status == Verified) {
      EXPECT_GT(LoggedRequests(test_ + "-p").size(), requests);
      continue;
    }
    EXPECT_EQ(LoggedRequests(test_ + "-p").size(), requests) << "the package was never asked for";
    EXPECT_EQ(ListFolder(directory_), before);
    // AlreadyInstalled and OtherReleaseInstalled both return the launcher path and the recorded
    // version, with an empty message.
    if (c.status != Failed) {
      EXPECT_EQ(outcome.launcherPath, launcher);
      EXPECT_EQ(outcome.installedVersion, c.installedVersion);
    }
  }
}

// Offline, a complete install of any release is still offered and found:
// playing needs no manifest. Without a record, nothing is offered.
TEST_F(DownloadEngineTest, OfflineTheRecordedGameIsStillOffered) {
  // Port 1 on localhost gives a manifest URL that cannot be reached, so both jobs run without a
  // manifest.
  const std::string unreachable = "https://localhost:1/installer/manifest.json";
  const std::wstring launcher = directory_ + L"\\bin\\Game.exe";
  ASSERT_TRUE(CreateDirectoryW((directory_ + L"\\bin").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(launcher, "MZ game"));

  PrepareOutcome prepared = RunPrepareJobFrom(unreachable.c_str(), nullptr, directory_,
                                               stop_.get(), Collect, NoInfo, nullptr);
  EXPECT_EQ(prepared.installedLauncherPath, L"") << "a launcher without a record is not the game";
  DownloadOutcome outcome = RunDownloadJobFrom(unreachable.c_str(), nullptr, directory_,
                                               stop_.get(), Collect, nullptr, NoInfo);
  EXPECT_EQ(outcome.status, Failed);
  EXPECT_FALSE(outcome.message.empty());

  InstallRecord installed;
  // The recorded hash matches no manifest, yet offline the record alone is enough: the launcher is
  // offered, otherRelease stays false, and the download job reports AlreadyInstalled.
  installed.packageSha256 = std::string(64, 'c');
  installed.version = "2.0";
  installed.launcherRelativePath = L"bin\\Game.exe";
  installed.items = {L"bin"};
  ASSERT_TRUE(SaveInstallRecord(directory_, installed));
  prepared = RunPrepareJobFrom(unreachable.c_str(), nullptr, directory_, stop_.get(), Collect,
                               NoInfo, nullptr);
  EXPECT_EQ(prepared.installedLauncherPath, launcher);
  EXPECT_FALSE(prepared.otherRelease);
  outcome = RunDownloadJobFrom(unreachable.c_str(), nullptr, directory_, stop_.get(), Collect,
                               nullptr, NoInfo);
  EXPECT_EQ(outcome.status, AlreadyInstalled);
  EXPECT_EQ(outcome.launcherPath, launcher);
  EXPECT_EQ(outcome.message, L"");
}
