// The response rules through real libcurl, real TLS and the scenario server:
// which answers are taken, which are refused, and that a refused answer
// leaves nothing in memory or in the file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/ProgressReporter.h"
#include "core/UniqueHandles.h"
#include "net/HttpsTransfer.h"
#include "net/Sha256Hasher.h"
#include "net/UniqueCurl.h"
#include "tests/support/DocumentFaults.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Builds a raw response head from a status line and header lines that each already end in CRLF,
// then adds the empty line that closes the head. For example, Head("HTTP/1.1 204 No Content")
// gives "HTTP/1.1 204 No Content\r\n\r\n".
std::string Head(const std::string& statusLine, const std::string& headers = "") {
  return statusLine + "\r\n" + headers + "\r\n";
}

// Gives one whole header line with its own CRLF, so it can be joined to other header lines before
// Head; Length(100) gives "Content-Length: 100\r\n".
std::string Length(std::uint64_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

// Each test gets a fresh multi handle and stop event from SetUp, while its transfers are locals of
// the test body and so end before the fixture does.
class HttpsTransferTest : public ::testing::Test {
 protected:
  // The ASSERTs here end the test before its body runs if either handle could not be made.
  void SetUp() override {
    multi_.reset(curl_multi_init());
    ASSERT_TRUE(multi_);
    // A manual-reset event that starts unsignalled: once set it stays set, so a stop set before
    // RunTransfer begins is still seen (StopRequestedBeforeTheRunStartsNothing).
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(stop_);
  }

  // Configures and runs one transfer to its end with the test CA as trust.
  CURLcode Run(HttpsTransfer& transfer, const std::string& url, bool followRedirects = true,
               long timeoutSeconds = 60, ProgressReporter* reporter = nullptr) {
    // EXPECT rather than ASSERT, because gtest's ASSERTs only work in functions returning void; a
    // failed configure is recorded and the caller still checks the returned code.
    CURLcode code = CURLE_OK;
    EXPECT_TRUE(ConfigureTransfer(multi_.get(), transfer, url, TestCaTrust(), followRedirects,
                                  timeoutSeconds));
    // The url is added to any failure message so a looped case can be told apart.
    EXPECT_TRUE(RunTransfer(multi_.get(), transfer, stop_.get(), code, reporter)) << url;
    return code;
  }

  // A file of the scenario server's folder, filled with the pattern.
  static std::string Served(const std::string& name, std::size_t size) {
    // The file holds the pattern from offset 0, so a test can later check any range against
    // PatternBytes(start, length); only the name is returned, for FileUrl and the "files/" paths.
    EXPECT_TRUE(WriteServedFile(name, PatternBytes(0, size)));
    return name;
  }

  UniqueCurlMulti multi_;  // declared first: transfers are released before it
  // The event handed to every RunTransfer; the stop tests set it directly or from a progress
  // callback.
  UniqueHandle stop_;
};

// A refused answer: ended by libcurl (at the header or first body byte) with
// nothing accepted and nothing kept.
void ExpectRefused(const HttpsTransfer& transfer, CURLcode code, const std::string& what) {
  EXPECT_NE(code, CURLE_OK) << what;
  EXPECT_FALSE(transfer.accepted) << what;
  // Both the count and the stored body are checked: a refusal must neither count nor keep even one
  // byte.
  EXPECT_EQ(transfer.received, 0u) << what;
  EXPECT_TRUE(transfer.body.empty()) << what;
}

// The document answers of the shared table (tests/support/DocumentFaults),
// as the transfer layer takes or refuses them.
TEST_F(HttpsTransferTest, DocumentResponses) {
  // Each row of the shared table runs as its own Document transfer; fault.path picks the server's
  // scenario.
  for (const DocumentFault& fault : DocumentFaults()) {
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    const CURLcode code = Run(transfer, TestUrl(fault.path));
    switch (fault.verdict) {
      case DocumentVerdict::Taken:
        // errorBuffer is printed so a libcurl failure shows its own message.
        EXPECT_EQ(code, CURLE_OK) << fault.name << ": " << transfer.errorBuffer;
        EXPECT_TRUE(transfer.accepted) << fault.name;
        EXPECT_EQ(transfer.received, fault.bodyBytes) << fault.name;
        // The body must equal the pattern from offset 0 byte for byte, not just in length.
        EXPECT_TRUE(transfer.body == PatternBytes(0, fault.bodyBytes)) << fault.name;
        break;
      // The expected code is picked in order: the row's own curlCode if it is non-zero; otherwise
      // CURLE_WRITE_ERROR when the answer has a body (bodyBytes 5, say), or CURLE_OK when it has
      // none (bodyBytes 0).
      case DocumentVerdict::Refused:
        // The installer's checks end a transfer at its first body byte; an
        // answer without a body simply ends, unaccepted.
        EXPECT_EQ(code, fault.curlCode != 0  ? fault.curlCode
                        : fault.bodyBytes > 0 ? CURLE_WRITE_ERROR
                                              : CURLE_OK)
            << fault.name << ": " << transfer.errorBuffer;
        EXPECT_FALSE(transfer.accepted) << fault.name;
        EXPECT_EQ(transfer.received, 0u) << fault.name;
        EXPECT_TRUE(transfer.body.empty()) << fault.name;
        break;
      // A Cut answer passed the head checks (accepted) but its body ran past the Document limit,
      // so the count stays at or below 2097152 bytes (2 MiB) and libcurl reports a write error.
      case DocumentVerdict::Cut:
        EXPECT_EQ(code, CURLE_WRITE_ERROR) << fault.name;
        EXPECT_TRUE(transfer.accepted) << fault.name;
        EXPECT_LE(transfer.received, 2097152u) << fault.name;
        break;
      // A Broken answer fails with the row's network code, having delivered fewer bytes than its
      // head announced.
      case DocumentVerdict::Broken:
        EXPECT_EQ(code, fault.curlCode) << fault.name;
        EXPECT_LT(transfer.received, fault.bodyBytes) << fault.name;
        break;
    }
  }
}

// Both heads announce a 5-byte body: a 404, and a 200 with gzip encoding. headersComplete shows
// the whole head was read, and the write error shows the refusal came at the body.
TEST_F(HttpsTransferTest, RefusedAtTheFirstBodyByteIsAWriteError) {
  for (const char* head : {"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Encoding: gzip\r\n\r\n"}) {
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    EXPECT_EQ(Run(transfer, RawResponseUrl(head, 5)), CURLE_WRITE_ERROR) << head;
    EXPECT_TRUE(transfer.headersComplete);
    EXPECT_FALSE(transfer.accepted);
  }
}

// A 204 carries no body, so nothing reaches the body checks that would end the transfer; libcurl
// ends with CURLE_OK and only accepted stays false.
TEST_F(HttpsTransferTest, RefusedResponseWithoutBodyEndsCleanlyButUnaccepted) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  EXPECT_EQ(Run(transfer, RawResponseUrl(Head("HTTP/1.1 204 No Content"), 0)), CURLE_OK);
  EXPECT_EQ(transfer.status, 204);
  EXPECT_TRUE(transfer.headersComplete);
  EXPECT_FALSE(transfer.accepted);
}

// One ranged answer: the exact head the server sends, the tag the transfer requires (empty for
// none), and whether it must be taken.
struct RangedCase {
  const char* name;
  std::string head;
  std::string expectedEtag;
  bool taken;
};

TEST_F(HttpsTransferTest, RangedResponses) {
  // The request is bytes 100-199 of a 1,000-byte package.
  const std::string ok = Length(100) + "Content-Range: bytes 100-199/1000\r\n";
  // Each refused row breaks one match with the request: total 1001 instead of 1000, start 101, an
  // unknown "*" total, length 99 instead of 199-100+1 = 100, no Content-Range, a 200 instead of
  // 206, a different, weak or missing ETag when "\"v1\"" is required, or gzip encoding. The two
  // taken rows show that a missing Content-Length (chunked) and a matching ETag are both fine.
  const RangedCase cases[] = {
      {"Exact", Head("HTTP/1.1 206 Partial Content", ok), "", true},
      {"WithoutLength", Head("HTTP/1.1 206 Partial Content",
                             "Content-Range: bytes 100-199/1000\r\nTransfer-Encoding: chunked\r\n"),
       "", true},
      {"MatchingEtag", Head("HTTP/1.1 206 Partial Content", ok + "ETag: \"v1\"\r\n"), "\"v1\"",
       true},
      {"OtherTotal", Head("HTTP/1.1 206 Partial Content",
                          Length(100) + "Content-Range: bytes 100-199/1001\r\n"), "", false},
      {"OtherStart", Head("HTTP/1.1 206 Partial Content",
                          Length(100) + "Content-Range: bytes 101-200/1000\r\n"), "", false},
      {"UnknownTotal", Head("HTTP/1.1 206 Partial Content",
                            Length(100) + "Content-Range: bytes 100-199/*\r\n"), "", false},
      {"OtherLength", Head("HTTP/1.1 206 Partial Content",
                           Length(99) + "Content-Range: bytes 100-199/1000\r\n"), "", false},
      {"NoContentRange", Head("HTTP/1.1 206 Partial Content", Length(100)), "", false},
      {"WholeFileInstead", Head("HTTP/1.1 200 OK", Length(100)), "", false},
      {"ForeignEtag", Head("HTTP/1.1 206 Partial Content", ok + "ETag: \"v2\"\r\n"), "\"v1\"",
       false},
      {"WeakEtag", Head("HTTP/1.1 206 Partial Content", ok + "ETag: W/\"v1\"\r\n"), "\"v1\"",
       false},
      {"NoEtag", Head("HTTP/1.1 206 Partial Content", ok), "\"v1\"", false},
      {"Gzip", Head("HTTP/1.1 206 Partial Content", ok + "Content-Encoding: gzip\r\n"), "", false},
  };
  // Every case runs for both ranged kinds; the probe is run with redirects followed, the chunk
  // without (kind == RangeProbe is the followRedirects argument).
  for (const TransferKind kind : {RangeProbe, RangeChunk}) {
    for (const RangedCase& c : cases) {
      HttpsTransfer transfer;
      InitTransfer(transfer, kind);
      transfer.rangeStart = 100;
      transfer.rangeEnd = 199;
      transfer.expectedTotal = 1000;
      transfer.expectedEtag = c.expectedEtag;
      // A head that names chunked encoding needs the server to chunk the body too, which the extra
      // "&chunked=1" query asks for.
      const bool chunked = c.head.find("chunked") != std::string::npos;
      const CURLcode code =
          Run(transfer, RawResponseUrl(c.head, 100, chunked ? "&chunked=1" : ""), kind == RangeProbe);
      const std::string what = std::string(c.name) + (kind == RangeProbe ? " probe" : " chunk");
      if (c.taken) {
        EXPECT_EQ(code, CURLE_OK) << what << ": " << transfer.errorBuffer;
        EXPECT_TRUE(transfer.accepted) << what;
        // A taken answer counts all 100 bytes of bytes 100-199.
        EXPECT_EQ(transfer.received, 100u) << what;
      } else {
        ExpectRefused(transfer, code, what);
        EXPECT_EQ(code, CURLE_WRITE_ERROR) << what;
      }
      // Neither ranged kind is expected to keep its bytes in body, taken or refused; no outputFile
      // is set here either.
      EXPECT_TRUE(transfer.body.empty()) << what;
    }
  }
}

// Without a Content-Length the body's own size is the last check: the byte
// that passes the kind's limit ends the transfer.
TEST_F(HttpsTransferTest, BodyBeyondTheLimitEndsTheTransfer) {
  // With no Content-Length in either head, only the body's own size can trip the limit.
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  {
    HttpsTransfer document;
    InitTransfer(document, Document);
    // 2097153 is one byte more than 2097152 (2 MiB), the Document limit this test checks.
    EXPECT_EQ(Run(document, RawResponseUrl(Head("HTTP/1.1 200 OK", chunked), 2097153,
                                           "&chunked=1")),
              CURLE_WRITE_ERROR);
    EXPECT_TRUE(document.accepted);
    EXPECT_LE(document.body.size(), 2097152u);
    // Every counted byte was also stored, up to the cut.
    EXPECT_EQ(document.received, document.body.size());
  }
  HttpsTransfer probe;
  InitTransfer(probe, RangeProbe);
  // The probe wants bytes 0-99 of 1000, and the head agrees, but the server sends all 1000 bytes
  // chunked; the byte after the 100th ends the transfer, so the count stays at or below 100.
  probe.rangeEnd = 99;
  probe.expectedTotal = 1000;
  const std::string head =
      Head("HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-99/1000\r\n" + chunked);
  EXPECT_EQ(Run(probe, RawResponseUrl(head, 1000, "&chunked=1")), CURLE_WRITE_ERROR);
  EXPECT_TRUE(probe.accepted);
  EXPECT_LE(probe.received, 100u);
}

// With expectedTotal 300, only a 200 with Content-Length 300 and no Content-Range is taken; a
// length of 299, a 206, or a 200 that carries Content-Range are each refused.
TEST_F(HttpsTransferTest, WholeFileResponses) {
  const struct {
    const char* name;
    std::string head;
    std::uint64_t bodyBytes;
    bool taken;
  } cases[] = {
      {"Exact", Head("HTTP/1.1 200 OK", Length(300)), 300, true},
      {"OtherLength", Head("HTTP/1.1 200 OK", Length(299)), 299, false},
      {"Partial", Head("HTTP/1.1 206 Partial Content",
                       Length(300) + "Content-Range: bytes 0-299/300\r\n"), 300, false},
      {"OkWithRange", Head("HTTP/1.1 200 OK", Length(300) + "Content-Range: bytes 0-299/300\r\n"),
       300, false},
  };
  for (const auto& c : cases) {
    HttpsTransfer transfer;
    InitTransfer(transfer, WholeFile);
    transfer.expectedTotal = 300;
    const CURLcode code = Run(transfer, RawResponseUrl(c.head, c.bodyBytes), false);
    if (c.taken) {
      EXPECT_EQ(code, CURLE_OK) << c.name << ": " << transfer.errorBuffer;
      EXPECT_EQ(transfer.received, 300u) << c.name;
    } else {
      ExpectRefused(transfer, code, c.name);
    }
  }
}

// The target is a 64-byte served file; judging by the case names, the first number in
// "/redirect/N/B/" is how many redirects lead to it and the second is the body size of each.
TEST_F(HttpsTransferTest, Redirects) {
  const std::string target = "files/" + Served("redirect-target.bin", 64);
  const struct {
    const char* name;
    std::string path;
    bool followRedirects;
    CURLcode code;
  } cases[] = {
      {"ChainOfFive", "/redirect/5/0/" + target, true, CURLE_OK},
      {"ChainOfSix", "/redirect/6/0/" + target, true, CURLE_TOO_MANY_REDIRECTS},
      // libcurl reads and drops the bodies of the redirects it follows itself.
      {"LargeBodiesFollowed", "/redirect/3/200000/" + target, true, CURLE_OK},
      {"NotFollowedWithBody", "/redirect/1/1/" + target, false, CURLE_WRITE_ERROR},
      {"NotFollowedWithoutBody", "/redirect/1/0/" + target, false, CURLE_OK},
  };
  for (const auto& c : cases) {
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    const CURLcode code = Run(transfer, TestUrl(c.path), c.followRedirects);
    EXPECT_EQ(code, c.code) << c.name << ": " << transfer.errorBuffer;
    // Only a chain that ends with CURLE_OK while redirects are followed reaches the target;
    // NotFollowedWithoutBody also ends with CURLE_OK, but on the redirect itself, so it stays
    // unaccepted.
    const bool reachedTarget = c.code == CURLE_OK && c.followRedirects;
    EXPECT_EQ(transfer.accepted, reachedTarget) << c.name;
    // Even the 200000-byte redirect bodies leave nothing behind; the body holds exactly the
    // target's 64 bytes or nothing.
    EXPECT_TRUE(transfer.body == (reachedTarget ? PatternBytes(0, 64) : std::string())) << c.name;
  }
}

// Redirect answers that libcurl does not follow reach the body callback: a
// body of up to 64 KiB is dropped, a larger one ends the transfer.
TEST_F(HttpsTransferTest, UnfollowedRedirectBodies) {
  const struct {
    const char* name;
    int status;
    std::uint64_t bodyBytes;
    bool followRedirects;
    CURLcode code;
  } cases[] = {
      {"OfTheLimit", 300, 65536, true, CURLE_OK},
      {"OverTheLimit", 300, 65537, true, CURLE_WRITE_ERROR},
      {"LastRedirectCode", 399, 65536, true, CURLE_OK},
      {"RedirectsNotFollowed", 300, 1, false, CURLE_WRITE_ERROR},
  };
  // OfTheLimit sends exactly 65536 bytes and ends well, while 65537 is one byte over and ends with
  // a write error. 399 shows that the top of the 3xx range follows the same rule. With redirects
  // not followed, even a single body byte is a write error.
  for (const auto& c : cases) {
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    const std::string head = Head("HTTP/1.1 " + std::to_string(c.status) + " Choices",
                                  Length(c.bodyBytes));
    EXPECT_EQ(Run(transfer, RawResponseUrl(head, c.bodyBytes), c.followRedirects), c.code)
        << c.name;
    EXPECT_FALSE(transfer.accepted) << c.name;
    EXPECT_TRUE(transfer.body.empty()) << c.name;
    // The count of dropped redirect bytes never passes 65536, even when the transfer was cut; on
    // success it equals the whole body, so each dropped byte was counted.
    EXPECT_LE(transfer.redirectBodyBytes, 65536u) << c.name;
    if (c.code == CURLE_OK) {
      EXPECT_EQ(transfer.redirectBodyBytes, c.bodyBytes) << c.name;
    }
  }
}

// The Location points to plain http on the test port; CURLE_UNSUPPORTED_PROTOCOL shows the
// transfer's setup leaves http out of the schemes a redirect may reach.
TEST_F(HttpsTransferTest, RedirectToPlainHttpIsNotFollowed) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  const std::string location =
      "Location: http://localhost:" + std::to_string(kTestPort) + "/files/x\r\n";
  const CURLcode code =
      Run(transfer, RawResponseUrl(Head("HTTP/1.1 302 Found", location + Length(0)), 0));
  EXPECT_EQ(code, CURLE_UNSUPPORTED_PROTOCOL) << transfer.errorBuffer;
  EXPECT_FALSE(transfer.accepted);
  // The status kept is the redirect's own 302, since no second response was fetched.
  EXPECT_EQ(transfer.status, 302);
}

// The probe's request carries the tag "probe-headers"; a second Document transfer then fetches the
// server's log for that tag and checks the text of the request as it arrived.
TEST_F(HttpsTransferTest, RequestCarriesOnlyTheFixedHeadersAndTheRange) {
  const std::string name = Served("request-headers.bin", 1000);
  {
    HttpsTransfer probe;
    InitTransfer(probe, RangeProbe);
    probe.rangeStart = 0;
    probe.rangeEnd = 9;
    probe.expectedTotal = 1000;
    probe.expectedEtag = "\"v1\"";
    EXPECT_EQ(Run(probe, FileUrl(name, "etag=%22v1%22&tag=probe-headers")), CURLE_OK)
        << probe.errorBuffer;
  }
  HttpsTransfer log;
  InitTransfer(log, Document);
  ASSERT_EQ(Run(log, TestUrl("/log/probe-headers")), CURLE_OK);
  const std::string& request = log.body;
  // The query string must reach the server unchanged after the file path.
  EXPECT_NE(request.find("GET /files/" + name + "?etag=%22v1%22&tag=probe-headers HTTP/1.1\r\n"),
            std::string::npos) << request;
  // The Range header comes from rangeStart and rangeEnd as an inclusive pair: 0 and 9 give
  // bytes=0-9, ten bytes.
  EXPECT_NE(request.find("\r\nRange: bytes=0-9\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << request;
  // The expected tag is sent as If-Match, and the request carries no User-Agent header at all.
  EXPECT_NE(request.find("\r\nIf-Match: \"v1\"\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
}

// A file opened like the download engine's package file.
UniqueHandle OpenOutput(const std::wstring& path, const std::string& initial) {
  // CREATE_ALWAYS empties any earlier file of the same name, so each caller starts from exactly
  // `initial`; after the write the file pointer sits at its end.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  EXPECT_TRUE(file);
  EXPECT_TRUE(WriteFile(file.get(), initial.data(), static_cast<DWORD>(initial.size()), &written,
                        nullptr));
  return file;
}

// Seeks to the start first, because earlier writes moved the file pointer; a single ReadFile into
// a buffer of 4 << 20 = 4194304 bytes covers the largest file here (3 MiB + 17), and the string is
// then cut to what was read.
std::string ReadAll(HANDLE file) {
  LARGE_INTEGER zero{};
  SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
  std::string data(4 << 20, '\0');
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr));
  data.resize(read);
  return data;
}

// The size is 3145745 bytes. With start 1048581 and end 3145742, the chunk is 2097162 bytes. The
// file is filled with zeros first, so any byte written outside the range would show in the final
// comparison.
TEST_F(HttpsTransferTest, ChunkGoesToItsOffsetAndIntoTheHasher) {
  const std::size_t size = 3 * 1024 * 1024 + 17;
  const std::string name = Served("chunk-source.bin", size);
  const std::wstring path = L"T:\\testdata\\chunk-output.bin";
  const std::string zeros(size, '\0');
  UniqueHandle file = OpenOutput(path, zeros);

  const std::uint64_t start = 1048576 + 5;
  const std::uint64_t end = size - 3;
  std::string expectedHash;
  // The digest the chunk must match is computed here from the same pattern bytes; the transfer's
  // own hasher must end with the same hex.
  ASSERT_TRUE(Sha256Hex(PatternBytes(start, end - start + 1), expectedHash));
  HttpsTransfer transfer;
  InitTransfer(transfer, RangeChunk);
  transfer.outputFile = file.get();
  transfer.rangeStart = start;
  transfer.rangeEnd = end;
  transfer.expectedTotal = size;
  transfer.expectedChunkSha256 = expectedHash;
  ASSERT_EQ(Run(transfer, FileUrl(name), false), CURLE_OK) << transfer.errorBuffer;
  EXPECT_TRUE(transfer.accepted);
  EXPECT_EQ(transfer.received, end - start + 1);
  std::string hash;
  ASSERT_TRUE(transfer.hasher.HexDigest(hash));
  EXPECT_EQ(hash, expectedHash);

  std::string expected = zeros;
  // The expected file: all zeros, except the pattern at exactly bytes start through end.
  expected.replace(start, end - start + 1, PatternBytes(start, end - start + 1));
  EXPECT_TRUE(ReadAll(file.get()) == expected);
}

TEST_F(HttpsTransferTest, WholeFileIsWrittenFromTheStartAndReported) {
  // 2 MiB + 1 = 2097153 bytes, written into an empty file opened like the package file.
  const std::size_t size = 2 * 1024 * 1024 + 1;
  const std::string name = Served("whole-source.bin", size);
  UniqueHandle file = OpenOutput(L"T:\\testdata\\whole-output.bin", "");
  struct Seen {
    ProgressState last;
    int calls = 0;
  } seen;
  // A lambda without captures, passed as the callback, with &seen as its context; it counts calls
  // and keeps the last state it saw.
  ProgressReporter reporter(
      [](const ProgressState& state, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->last = state;
        ++s->calls;
      },
      &seen);
  reporter.BeginStage(Downloading);

  HttpsTransfer transfer;
  InitTransfer(transfer, WholeFile);
  transfer.outputFile = file.get();
  transfer.expectedTotal = size;
  // A timeout of 0 is passed here, and the reporter is handed to RunTransfer.
  ASSERT_EQ(Run(transfer, FileUrl(name), false, 0, &reporter), CURLE_OK) << transfer.errorBuffer;
  EXPECT_TRUE(ReadAll(file.get()) == PatternBytes(0, size));
  EXPECT_GT(seen.calls, 0);
  // The last report must carry the whole size as its total, and never more done than that.
  EXPECT_EQ(seen.last.total, size);
  EXPECT_LE(seen.last.done, size);
}

TEST_F(HttpsTransferTest, RefusedResponsesLeaveTheFileUntouched) {
  // Each query changes the server's answer to a request for bytes 1000-150999 (150000 bytes) of a
  // 200000-byte file, as the case names say: range ignored, total 200001, start shifted, length
  // one short, gzip encoding.
  const std::size_t size = 200000;
  const std::string name = Served("refused-source.bin", size);
  const std::string initial(size, 'x');
  const struct {
    const char* name;
    std::string query;
    std::string expectedEtag;
  } cases[] = {
      {"RangeIgnored", "ranges=ignore", ""},
      {"WrongTotal", "total=200001", ""},
      {"ShiftedRange", "shift=1", ""},
      {"LengthTooShort", "length=149999", ""},
      {"Compressed", "encoding=gzip", ""},
  };
  for (const auto& c : cases) {
    // Opened again with CREATE_ALWAYS for each case, so one case's file cannot carry over into the
    // next.
    UniqueHandle file = OpenOutput(L"T:\\testdata\\refused-output.bin", initial);
    HttpsTransfer transfer;
    InitTransfer(transfer, RangeChunk);
    transfer.outputFile = file.get();
    transfer.rangeStart = 1000;
    transfer.rangeEnd = 150999;
    transfer.expectedTotal = size;
    transfer.expectedEtag = c.expectedEtag;
    // A chunk digest is required, so the hasher is in use; its HexDigest failing below shows it
    // never received a byte.
    transfer.expectedChunkSha256 = std::string(64, 'a');
    const CURLcode code = Run(transfer, FileUrl(name, c.query), false);
    ExpectRefused(transfer, code, c.name);
    EXPECT_EQ(code, CURLE_WRITE_ERROR) << c.name;
    std::string digest;
    EXPECT_FALSE(transfer.hasher.HexDigest(digest)) << c.name << ": the hasher saw bytes";
    EXPECT_TRUE(ReadAll(file.get()) == initial) << c.name;
  }
}

TEST_F(HttpsTransferTest, IfMatchOfAnotherTagGets412AndNothingIsWritten) {
  const std::string name = Served("if-match-source.bin", 5000);
  const std::string initial(5000, 'x');
  UniqueHandle file = OpenOutput(L"T:\\testdata\\if-match-output.bin", initial);
  HttpsTransfer transfer;
  InitTransfer(transfer, RangeChunk);
  transfer.outputFile = file.get();
  // rangeStart is left as InitTransfer set it; a tag the file does not have is required.
  transfer.rangeEnd = 4999;
  transfer.expectedTotal = 5000;
  transfer.expectedEtag = "\"not-the-tag\"";
  // The 412 has no body, so libcurl ends well and only `accepted` refuses it.
  EXPECT_EQ(Run(transfer, FileUrl(name), false), CURLE_OK);
  EXPECT_EQ(transfer.status, 412);
  EXPECT_FALSE(transfer.accepted);
  EXPECT_EQ(transfer.received, 0u);
  // The file still holds its 5000 'x' bytes.
  EXPECT_TRUE(ReadAll(file.get()) == initial);
}

TEST_F(HttpsTransferTest, IfMatchOfTheCurrentTagIsServed) {
  const std::string name = Served("etag-source.bin", 5000);
  std::string etag;
  {
    HttpsTransfer probe;
    InitTransfer(probe, RangeProbe);
    // A one-byte probe (rangeEnd 0) is enough to learn the file's current ETag from probe.etag.
    probe.rangeEnd = 0;
    probe.expectedTotal = 5000;
    ASSERT_EQ(Run(probe, FileUrl(name)), CURLE_OK);
    ASSERT_TRUE(probe.accepted);
    etag = probe.etag;
  }
  ASSERT_FALSE(etag.empty());
  HttpsTransfer chunk;
  InitTransfer(chunk, RangeChunk);
  chunk.rangeStart = 10;
  chunk.rangeEnd = 4999;
  chunk.expectedTotal = 5000;
  chunk.expectedEtag = etag;
  EXPECT_EQ(Run(chunk, FileUrl(name), false), CURLE_OK) << chunk.errorBuffer;
  EXPECT_TRUE(chunk.accepted);
  // Bytes 10-4999 inclusive are 4990 bytes.
  EXPECT_EQ(chunk.received, 4990u);
}

TEST_F(HttpsTransferTest, FailedWriteKeepsTheWindowsError) {
  const std::string name = Served("write-fail-source.bin", 1000);
  // This call only creates the file; the handle used below is a second one opened for reading
  // only, so every WriteFile on it fails.
  OpenOutput(L"T:\\testdata\\read-only-output.bin", "");
  UniqueHandle readOnly(CreateFileW(L"T:\\testdata\\read-only-output.bin", GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
  ASSERT_TRUE(readOnly);
  HttpsTransfer transfer;
  InitTransfer(transfer, WholeFile);
  transfer.outputFile = readOnly.get();
  transfer.expectedTotal = 1000;
  EXPECT_EQ(Run(transfer, FileUrl(name), false), CURLE_WRITE_ERROR);
  // The head passed, so the transfer was accepted; the first write failed with
  // ERROR_ACCESS_DENIED, that code is kept in writeError, and no byte is counted.
  EXPECT_TRUE(transfer.accepted);
  EXPECT_EQ(transfer.writeError, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(transfer.received, 0u);
}

TEST_F(HttpsTransferTest, HashingFailureIsALocalError) {
  const std::string name = Served("hash-fail-source.bin", 1000);
  // Hashing is made to fail while a chunk digest is required. The flag is reset right after Run,
  // before any check, so later tests hash normally.
  SetSha256UnavailableForTesting(true);
  HttpsTransfer transfer;
  InitTransfer(transfer, RangeChunk);
  transfer.rangeEnd = 999;
  transfer.expectedTotal = 1000;
  transfer.expectedChunkSha256 = std::string(64, 'a');
  const CURLcode code = Run(transfer, FileUrl(name), false);
  SetSha256UnavailableForTesting(false);
  EXPECT_EQ(code, CURLE_WRITE_ERROR);
  // localError marks the failure as local to the machine, not a refusal of the answer.
  EXPECT_TRUE(transfer.localError);
  EXPECT_EQ(transfer.received, 0u);
}

TEST_F(HttpsTransferTest, BrokenConnections) {
  // The cases are: a reset or a stall after byte 100000 of a 300000-byte file (the stall case has
  // a 2-second timeout); a reset 10 bytes into a raw 5000-byte body; and a reset at byte 5000 of a
  // body with no Content-Length.
  const std::string name = Served("broken-source.bin", 300000);
  const struct {
    const char* name;
    std::string url;
    long timeoutSeconds;
  } cases[] = {
      {"ResetMidBody", FileUrl(name, "reset=100000"), 60},
      {"StallMidBodyTimesOut", FileUrl(name, "stall=100000"), 2},
      {"ResetInRawBody", RawResponseUrl(Head("HTTP/1.1 200 OK", Length(5000)), 5000, "&reset=10"),
       60},
      // A body that only the end of the connection delimits must not count
      // as complete when the connection is cut instead of closed.
      {"CloseDelimitedCutByReset", RawResponseUrl(Head("HTTP/1.1 200 OK"), 5000, "&reset=5000"),
       60},
  };
  for (const auto& c : cases) {
    HttpsTransfer transfer;
    InitTransfer(transfer, WholeFile);
    // URLs containing "raw", the raw cases, expect 5000 bytes; the served file expects 300000.
    transfer.expectedTotal = c.url.find("raw") == std::string::npos ? 300000 : 5000;
    const CURLcode code = Run(transfer, c.url, false, c.timeoutSeconds);
    EXPECT_NE(code, CURLE_OK) << c.name;
    // CURLE_WRITE_ERROR is the code refusals end with, so a cut connection must surface as some
    // other failure code.
    EXPECT_NE(code, CURLE_WRITE_ERROR) << c.name << ": a network failure, not a refusal";
    EXPECT_LE(transfer.received, transfer.expectedTotal) << c.name;
  }
}

// Sets the stop event from the transfer's own progress report once `bytes`
// have arrived, and notes when.
struct StopOnBytes {
  HANDLE stop;
  std::uint64_t bytes;
  // Stays 0 until the stop is set, then holds that moment's GetTickCount64 in milliseconds.
  ULONGLONG stoppedAt = 0;
};

void StopWhenReceived(const ProgressState& state, void* context) {
  auto* stopper = static_cast<StopOnBytes*>(context);
  // The check on stoppedAt sets the event and records the time once, no matter how many later
  // reports arrive.
  if (stopper->stoppedAt == 0 && state.done >= stopper->bytes) {
    stopper->stoppedAt = GetTickCount64();
    SetEvent(stopper->stop);
  }
}

// The server sends 1000 bytes and then holds the connection for 30 seconds;
// the stop, set once those bytes are in, ends the run. How soon is measured
// by the benchmarks (tools/bench); here only that the stop ended it, long
// before the server's hold or the transfer's own limits would have, with
// room for a loaded machine.
TEST_F(HttpsTransferTest, StopRequestEndsTheRunPromptly) {
  const std::string name = Served("stall-source.bin", 100000);
  HttpsTransfer transfer;
  InitTransfer(transfer, WholeFile);
  transfer.expectedTotal = 100000;
  // Configure and run are called directly rather than through Run, because a stopped run must make
  // RunTransfer return false, and Run expects true.
  ASSERT_TRUE(ConfigureTransfer(multi_.get(), transfer, FileUrl(name, "stall=1000&stallfor=30"),
                                TestCaTrust(), false, 0));
  StopOnBytes stopper{stop_.get(), 1000};
  ProgressReporter reporter(StopWhenReceived, &stopper);
  CURLcode code = CURLE_OK;
  EXPECT_FALSE(RunTransfer(multi_.get(), transfer, stop_.get(), code, &reporter));
  const ULONGLONG ended = GetTickCount64();
  ASSERT_NE(stopper.stoppedAt, 0u) << "the 1000 bytes never arrived";
  // 10000 ms leaves room for a loaded machine and is still far below the server's 30-second hold.
  EXPECT_LT(ended - stopper.stoppedAt, 10000u) << "the stop was not what ended the run";
  // Exactly the 1000 bytes sent before the stall were counted, nothing more.
  EXPECT_EQ(transfer.received, 1000u);
}

TEST_F(HttpsTransferTest, StopRequestedBeforeTheRunStartsNothing) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  ASSERT_TRUE(ConfigureTransfer(multi_.get(), transfer, TestUrl("/log/never"), TestCaTrust(),
                                true, 10));
  // The stop is set before the run begins; status 0 below means no response was ever read.
  SetEvent(stop_.get());
  CURLcode code = CURLE_OK;
  EXPECT_FALSE(RunTransfer(multi_.get(), transfer, stop_.get(), code, nullptr));
  EXPECT_EQ(transfer.status, 0);
}

TEST_F(HttpsTransferTest, ReleaseTakesTheHandleOutOfTheMulti) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  ASSERT_TRUE(ConfigureTransfer(multi_.get(), transfer, TestUrl("/log/none"), TestCaTrust(), true,
                                10));
  // After configuring, the transfer keeps the multi it was added to.
  EXPECT_EQ(transfer.multi, multi_.get());
  ReleaseTransfer(transfer);
  EXPECT_EQ(transfer.easy, nullptr);
  EXPECT_EQ(transfer.multi, nullptr);
  EXPECT_EQ(transfer.requestHeaders, nullptr);
  // After the first release the easy, multi and requestHeaders fields are all null, so the second
  // release finds nothing to free.
  ReleaseTransfer(transfer);  // a second release is harmless
  int running = -1;
  // curl_multi_perform reporting 0 running handles shows the easy handle is no longer in the
  // multi.
  EXPECT_EQ(curl_multi_perform(multi_.get(), &running), CURLM_OK);
  EXPECT_EQ(running, 0);
}

}  // namespace
