// The manifest fetch from the built-in address (which, in test programs,
// is the scenario server) and the decision taken before any traffic.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/UniqueHandles.h"
#include "net/ManifestFetch.h"
#include "net/ManifestUrl.h"
#include "net/NetMessages.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"

namespace {

// A valid manifest shared by the success cases. The zip name "game" is expected back as
// "game.zip", with the version and Discord link unchanged.
const std::string kValid = ManifestJson()
                              .Version("2.1")
                              .Size(70000)
                              .Discord("https://discord.gg/t")
                              .ZipName("game")
                              .Sha256(std::string(64, 'b'))
                              .Url("https://cdn.example.com/g.zip")
                              .Text();

// Collects what the publish callback receives. A calls count of 0 means never published, and 1
// means published once.
struct Seen {
  int calls = 0;
  Manifest manifest;
};
// Publish callback handed to the fetch, with &seen_ as its context. The context must point to a
// Seen, because it is cast back without any check.
void Record(const Manifest& manifest, void* context) {
  auto* seen = static_cast<Seen*>(context);
  ++seen->calls;
  seen->manifest = manifest;
}

class ManifestFetchTest : public ::testing::Test {
 protected:
  // Manual-reset, initially unsignalled event. Once a test signals it, it stays signalled for
  // every later wait in that test.
  void SetUp() override { stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }
  bool Fetch() {
    // Outputs are reset before each call, so a value left by an earlier fetch cannot satisfy a
    // later expectation. seen_ is not reset, so its count builds up across fetches within one
    // test.
    manifest_ = Manifest();
    message_.clear();
    return FetchManifest(stop_.get(), TestCaTrust(), manifest_, message_, 10, Record, &seen_);
  }
  UniqueHandle stop_;
  Manifest manifest_;
  std::wstring message_;
  Seen seen_;
};

// A plain-http address, one with a fragment and an empty one all get the invalid-address message.
// The placeholder gets a message of its own.
TEST(ManifestUrlDecision, PlaceholderAndInvalidAddressesNeverReachTheNetwork) {
  std::wstring message;
  EXPECT_FALSE(CheckManifestUrl(kPlaceholderManifestUrl, message));
  EXPECT_EQ(message, kMsgFetchPlaceholderUrl);
  for (const char* url : {"http://updates.example.com/installer/manifest.json",
                          "https://updates.example.com/installer/manifest.json#x", ""}) {
    EXPECT_FALSE(CheckManifestUrl(url, message)) << url;
    EXPECT_EQ(message, kMsgFetchInvalidUrl) << url;
  }
  // Cleared first, so the empty expectation proves that an accepted address leaves no message
  // behind.
  message.clear();
  EXPECT_TRUE(CheckManifestUrl(kBuiltinManifestUrl, message));
  EXPECT_EQ(message, L"");
}

TEST_F(ManifestFetchTest, ValidManifestIsParsedAndPublished) {
  ServeBuiltinManifest(kValid);
  ASSERT_TRUE(Fetch()) << testing::PrintToString(message_);
  EXPECT_EQ(manifest_.version, "2.1");
  EXPECT_EQ(manifest_.zip_name, L"game.zip");
  EXPECT_EQ(seen_.calls, 1);
  EXPECT_EQ(seen_.manifest.discord, "https://discord.gg/t");
}

TEST_F(ManifestFetchTest, FetchFromAnotherAddressReadsOnlyThatAddress) {
  // The built-in address serves "{}", which has no version. Success here can therefore only come
  // from reading the other address.
  ServeBuiltinManifest("{}");
  ASSERT_TRUE(WriteServedFile("fetch-from.json", kValid));
  ASSERT_TRUE(FetchManifestFrom(FileUrl("fetch-from.json").c_str(), stop_.get(), TestCaTrust(),
                                manifest_, message_, 10, Record, &seen_))
      << testing::PrintToString(message_);
  EXPECT_EQ(manifest_.version, "2.1");
  EXPECT_EQ(seen_.calls, 1);
  // The same rules as for the built-in address decide before any traffic.
  EXPECT_FALSE(FetchManifestFrom(kPlaceholderManifestUrl, stop_.get(), TestCaTrust(), manifest_,
                                 message_, 10, Record, &seen_));
  EXPECT_EQ(message_, kMsgFetchPlaceholderUrl);
}

TEST_F(ManifestFetchTest, RejectedManifestStillPublishesItsEarlyFields) {
  // This document is missing zip_name. Version is valid and checked first, so zip_name is the
  // field the message names. The callback still runs once with the version and size.
  ServeBuiltinManifest("{\"version\":\"3.0\",\"size\":5,\"discord\":\"https://discord.gg/z\"}");
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(message_, L"伺服器設定缺少必要欄位或欄位內容無效（zip_name）。");
  EXPECT_EQ(seen_.calls, 1);
  EXPECT_EQ(seen_.manifest.version, "3.0");
  EXPECT_EQ(seen_.manifest.size, 5u);
}

TEST_F(ManifestFetchTest, DocumentSizeLimitIsExactlyTwoMebibytes) {
  std::string padded = kValid;
  // Pads with spaces, which are allowed as trailing whitespace, to exactly 2097152 bytes. One more
  // byte must turn into a bad response rather than a parse message.
  padded.resize(2097152, ' ');
  ServeBuiltinManifest(padded);
  EXPECT_TRUE(Fetch()) << testing::PrintToString(message_);
  padded += ' ';
  ServeBuiltinManifest(padded);
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(message_, kMsgFetchBadResponse);
}

TEST_F(ManifestFetchTest, UnexpectedAnswersAreBadResponsesNotCurlMessages) {
  // A 404 and a gzip-encoded body both count as bad responses. seen_.calls staying 0 across both
  // shows that no document reaches the publish callback.
  AliasBuiltinManifest(RawPath("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 0));
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(message_, kMsgFetchBadResponse);
  AliasBuiltinManifest(RawPath(
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", 10));
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(message_, kMsgFetchBadResponse);
  EXPECT_EQ(seen_.calls, 0);
}

TEST_F(ManifestFetchTest, TransferFailuresCarryTheSiteWord) {
  // A redirect to plain http fails inside curl with code 1, unsupported protocol. rfind at
  // position 0 checks only that the message starts with the site-word prefix.
  AliasBuiltinManifest(RawPath(
      "HTTP/1.1 302 Found\r\nLocation: http://localhost/x\r\nContent-Length: 0\r\n\r\n", 0));
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(message_.rfind(L"設定站：HTTPS 傳輸失敗（curl 1）。", 0), 0u)
      << testing::PrintToString(message_);

  // The second redirect leads to a server with an expired certificate, so curl reports 60, peer
  // verification failure.
  const std::string expired = TestUrl("/files/fetch.json", ExpiredCertificate);
  AliasBuiltinManifest(RawPath(
      "HTTP/1.1 302 Found\r\nLocation: " + expired + "\r\nContent-Length: 0\r\n\r\n", 0));
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(message_.rfind(L"設定站：HTTPS 憑證驗證失敗（curl 60）。", 0), 0u)
      << testing::PrintToString(message_);
}

// The server answers the head and then stays silent for 30 seconds; once it
// has the request, another thread asks the fetch to stop. The stop ends it
// (how soon is the benchmarks' figure), with room for a loaded machine.
TEST_F(ManifestFetchTest, StopWhileTheServerIsSilentEndsPromptly) {
  // A tick-based tag keeps this run's server log entry apart from those of earlier runs.
  const std::string tag = "fetch-silent-" + std::to_string(GetTickCount());
  AliasBuiltinManifest(RawPath("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 100,
                               "&stall=0&stallfor=30&tag=" + tag));
  ULONGLONG stoppedAt = 0;
  std::thread stopper([&] {
    // Polls the server log every 50 ms for at most 300 rounds, about 15 seconds. The stop is
    // signalled even if the request never shows up, so the fetch cannot wait out the whole
    // 30-second stall.
    for (int i = 0; i < 300 && FetchLog(tag).empty(); ++i) Sleep(50);
    stoppedAt = GetTickCount64();
    SetEvent(stop_.get());
  });
  EXPECT_FALSE(Fetch());
  const ULONGLONG ended = GetTickCount64();
  stopper.join();
  // Measured from the moment of signalling. An end within 10 seconds, well under the 30-second
  // stall, shows that the stop ended the transfer, not the server.
  EXPECT_LT(ended - stoppedAt, 10000u) << "the stop was not what ended the fetch";
  EXPECT_EQ(message_, kMsgFetchFailed);
}

}  // namespace
