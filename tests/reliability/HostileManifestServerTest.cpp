// The manifest fetch of the download job against hostile answers at the
// built-in address: every fault ends the job with its message, and a failed
// fetch creates nothing in the install directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "core/UniqueHandles.h"
#include "download/DownloadJobs.h"
#include "net/NetMessages.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::string N(std::uint64_t value) { return std::to_string(value); }

// What the built-in address answers instead of the manifest.
struct ManifestScenario {
  const char* id;
  std::function<std::string()> path;  // what the built-in address answers
  std::wstring message;
  bool prefixOnly;
};

std::string RawPathOf(const std::string& head, std::uint64_t body) { return RawPath(head + "\r\n", body); }

std::wstring ConfigFailure(int code) {
  return std::wstring(kMsgSiteConfig) + kMsgTransferSiteSeparator + kMsgTransferFailed +
         kMsgTransferCodePrefix + std::to_wstring(code) + kMsgTransferCodeSuffix;
}

TEST(HostileManifestServer, EveryFaultEndsTheJobWithItsMessageAndCreatesNothing) {
  const std::wstring bad = kMsgFetchBadResponse;
  const ManifestScenario scenarios[] = {
      {"status 404", [] { return RawPathOf("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", 0); }, bad, false},
      {"status 206 with a range", [] { return RawPathOf("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-1/2\r\nContent-Length: 2\r\n", 2); }, bad, false},
      {"body above 2 MiB", [] { return RawPathOf("HTTP/1.1 200 OK\r\nContent-Length: 2097153\r\n", 2097153); }, bad, false},
      {"close-delimited body above 2 MiB", [] { return RawPathOf("HTTP/1.1 200 OK\r\n", 2097153); }, bad, false},
      {"gzip", [] { return RawPathOf("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n", 10); }, bad, false},
      {"header line above 16 KiB", [] { return RawPathOf("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(16400, 'a') + "\r\nContent-Length: 2\r\n", 2); }, bad, false},
      {"folded header", [] { return RawPathOf("HTTP/1.1 200 OK\r\nX-A: 1\r\n folded\r\nContent-Length: 2\r\n", 2); }, bad, false},
      // libcurl refuses these itself, before the header callback sees them.
      {"line without a colon", [] { return RawPathOf("HTTP/1.1 200 OK\r\nNoColon\r\nContent-Length: 2\r\n", 2); }, ConfigFailure(8), true},
      {"Content-Length with a letter", [] { return RawPathOf("HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n", 2); }, bad, false},
      {"two-digit status", [] { return RawPathOf("HTTP/1.1 20 OK\r\nContent-Length: 2\r\n", 2); }, ConfigFailure(1), true},
      {"unfollowed redirect body above 64 KiB", [] { return RawPathOf("HTTP/1.1 300 Multiple Choices\r\nContent-Length: 65537\r\n", 65537); }, bad, false},
      {"six redirects", [] { return std::string("/redirect/6/0/files/installer/none.json"); }, ConfigFailure(47), true},
      {"redirect to http", [] { return RawPathOf("HTTP/1.1 302 Found\r\nLocation: http://localhost:" + N(kTestPort) + "/x\r\nContent-Length: 0\r\n", 0); }, ConfigFailure(1), true},
      {"connection reset", [] { return RawPathOf("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n", 5000) + "&reset=100"; }, ConfigFailure(56), true},
  };
  const ScratchDirectory scratch(L"hostile-manifest");
  const std::wstring& directory = scratch.path();
  ASSERT_FALSE(directory.empty());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::size_t failures = 0;
  for (const ManifestScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.id);
    AliasBuiltinManifest(scenario.path());
    const DownloadOutcome outcome = RunDownloadJob(directory, stop.get(), nullptr, nullptr, nullptr);
    const bool matches = scenario.prefixOnly
                             ? outcome.message.compare(0, scenario.message.size(), scenario.message) == 0
                             : outcome.message == scenario.message;
    const bool empty = ListFolder(directory).empty();
    EXPECT_EQ(outcome.status, Failed);
    EXPECT_TRUE(matches) << testing::PrintToString(outcome.message);
    EXPECT_TRUE(empty) << "a failed fetch creates nothing";
    failures += outcome.status == Failed && matches && empty ? 0 : 1;
  }
  DeleteFileW(L"T:\\testdata\\www\\installer\\alias");
  ReportSuite("hostile-manifest-server", sizeof scenarios / sizeof scenarios[0], failures);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
