// The byte-level rules as tables: entity tags, decimal numbers, Content-Range,
// single header lines as the header callback judges them, and the failure
// message of a transfer.
#include <gtest/gtest.h>

#include <string>

#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/TransferPredicates.h"

namespace {

// A strong tag is quoted and at most 1024 bytes with its quotes: 1022 x's plus 2 quotes pass, 1023
// plus 2 fail. Inside the quotes, '!' through '~' are allowed, except an inner quote; space, tab,
// DEL and non-ASCII bytes are not. W/ weak tags and unquoted or half-quoted text are refused,
// while "" is accepted.
TEST(IsStrongEtag, Table) {
  const struct {
    std::string tag;
    bool strong;
  } cases[] = {
      {"\"\"", true},
      {"\"abc-123\"", true},
      {"\"!~\"", true},
      {"\"" + std::string(1022, 'x') + "\"", true},
      {"\"" + std::string(1023, 'x') + "\"", false},
      {"", false},
      {"\"", false},
      {"abc", false},
      {"\"abc", false},
      {"abc\"", false},
      {"W/\"abc\"", false},
      {"\"a b\"", false},
      {"\"a\"b\"", false},
      {"\"a\tb\"", false},
      {"\"caf\xC3\xA9\"", false},
      {"\"\x7F\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStrongEtag(c.tag), c.strong) << c.tag;
}

// ParseDecimal reads digits from position and stops at the first non-digit, so "123abc" yields 123
// and end 3. Leading zeros are fine. Signs, a leading space, no digit at all, and a start at or
// past the end fail. The largest value accepted is 9223372036854775807; one more fails.
TEST(ParseDecimal, Table) {
  const struct {
    std::string text;
    std::size_t start;
    bool ok;
    std::uint64_t value;
    std::size_t end;
  } cases[] = {
      {"0", 0, true, 0, 1},
      {"007", 0, true, 7, 3},
      {"123abc", 0, true, 123, 3},
      {"x42/", 1, true, 42, 3},
      {"9223372036854775807", 0, true, 9223372036854775807ull, 19},
      {"9223372036854775808", 0, false, 0, 0},
      {"18446744073709551616", 0, false, 0, 0},
      {"", 0, false, 0, 0},
      {"-1", 0, false, 0, 0},
      {"+1", 0, false, 0, 0},
      {" 1", 0, false, 0, 0},
      {"12", 2, false, 0, 2},
      {"12", 5, false, 0, 5},
  };
  for (const auto& c : cases) {
    std::size_t position = c.start;
    // A sentinel of 99 shows that a failed parse writes neither value nor position.
    std::uint64_t value = 99;
    ASSERT_EQ(ParseDecimal(c.text, position, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(position, c.end) << c.text;
    } else {
      EXPECT_EQ(value, 99u) << c.text;
      EXPECT_EQ(position, c.start) << c.text;
    }
  }
}

// "bytes" matches in any letter case and must be followed by exactly one space. There must be no
// other whitespace and nothing after the total. The "*" forms fail, as does any number differing
// from first 0, last 99, total 1000. Leading zeros are read as the same numbers.
TEST(MatchesContentRange, Table) {
  const struct {
    std::string text;
    bool matches;
  } cases[] = {
      {"bytes 0-99/1000", true},
      {"BYTES 0-99/1000", true},
      {"Bytes 0-99/1000", true},
      {"bytes 0-99/1001", false},
      {"bytes 1-99/1000", false},
      {"bytes 0-98/1000", false},
      {"bytes 0-99/*", false},
      {"bytes */1000", false},
      {"bytes  0-99/1000", false},
      {"bytes 0 -99/1000", false},
      {"bytes 0-99 /1000", false},
      {"bytes 0-99/1000 ", false},
      {"bytes 0-99/1000x", false},
      {"bytes=0-99/1000", false},
      {"items 0-99/1000", false},
      {"bytes 0-99", false},
      {"bytes ", false},
      {"", false},
      {"bytes 00-099/01000", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesContentRange(c.text, 0, 99, 1000), c.matches) << c.text;
  }
  // The largest total ParseDecimal accepts, with a one-byte range at its last offset, still
  // matches.
  EXPECT_TRUE(MatchesContentRange("bytes 9223372036854775806-9223372036854775806/9223372036854775807",
                                  9223372036854775806ull, 9223372036854775806ull,
                                  9223372036854775807ull));
  EXPECT_FALSE(MatchesContentRange("bytes 0-0/9223372036854775808", 0, 0, 0));
}

// Feeds lines to the header callback the way libcurl does, without a network.
std::size_t Feed(HttpsTransfer& transfer, const std::string& line) {
  // The callback takes a writable buffer, so the line is copied. It is passed as count items of
  // size 1, as libcurl passes it; a return of 0 aborts, while returning the full length keeps the
  // transfer going.
  std::string copy = line;
  return OnHeaderLine(copy.data(), 1, copy.size(), &transfer);
}

// The status must be exactly three digits after a single space, then either the line end or a
// space and a reason. Bare LF and HTTP/2 are accepted. A tab, a doubled space or a fourth
// character fail.
TEST(OnHeaderLine, StatusLines) {
  const struct {
    std::string line;
    int status;  // 0: the line aborts the transfer
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200},
      {"HTTP/1.1 200\r\n", 200},
      {"HTTP/1.1 206 \r\n", 206},
      {"HTTP/1.0 404 Not Found\n", 404},
      {"HTTP/2 302 Found\r\n", 302},
      {"HTTP/1.1 2000 OK\r\n", 0},
      {"HTTP/1.1 20 OK\r\n", 0},
      {"HTTP/1.1 20\r\n", 0},
      {"HTTP/1.1\r\n", 0},
      {"HTTP/1.1 20x OK\r\n", 0},
      {"HTTP/1.1 200x\r\n", 0},
      {"HTTP/1.1 200\tOK\r\n", 0},
      {"HTTP/1.1  200 OK\r\n", 0},
  };
  for (const auto& c : cases) {
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    const std::size_t result = Feed(transfer, c.line);
    // An aborting line must also leave the status unset.
    if (c.status == 0) {
      EXPECT_EQ(result, 0u) << c.line;
      EXPECT_EQ(transfer.status, 0) << c.line;
    } else {
      EXPECT_EQ(result, c.line.size()) << c.line;
      EXPECT_EQ(transfer.status, c.status) << c.line;
    }
  }
}

// Header names match in any case, and spaces and tabs around the value are trimmed.
// Content-Length, Content-Range, Content-Encoding and ETag are each refused when empty or seen
// twice, whatever the case of the name. Folded continuation lines and lines without a colon are
// refused. Other headers pass even when empty. The length limit counts the CRLF: 7 + 16375 + 2 =
// 16384 bytes passes, 16385 fails. The NUL case gives its length, 29, so the string keeps the byte
// after "iden".
TEST(OnHeaderLine, HeaderLinesAfterAStatusLine) {
  const struct {
    const char* name;
    std::vector<std::string> lines;  // after "HTTP/1.1 200 OK"; the last one is judged
    bool accepted;
  } cases[] = {
      {"Plain", {"Content-Length: 12\r\n"}, true},
      {"NameCaseAndTabs", {"content-LENGTH:\t 12 \t\r\n"}, true},
      {"LengthWithLetter", {"Content-Length: 12x\r\n"}, false},
      {"LengthEmpty", {"Content-Length:\r\n"}, false},
      {"LengthNegative", {"Content-Length: -1\r\n"}, false},
      {"LengthTwoNumbers", {"Content-Length: 1 2\r\n"}, false},
      {"LengthTooLarge", {"Content-Length: 9223372036854775808\r\n"}, false},
      {"LengthTwice", {"Content-Length: 5\r\n", "Content-Length: 5\r\n"}, false},
      {"RangeEmpty", {"Content-Range: \r\n"}, false},
      {"RangeTwice", {"Content-Range: bytes 0-1/2\r\n", "content-range: bytes 0-1/2\r\n"}, false},
      {"EncodingEmpty", {"Content-Encoding:\r\n"}, false},
      {"EncodingTwice", {"Content-Encoding: identity\r\n", "Content-Encoding: identity\r\n"},
       false},
      {"EncodingWithNul", {std::string("Content-Encoding: iden\0tity\r\n", 29)}, false},
      {"EtagEmpty", {"ETag: \r\n"}, false},
      {"EtagTwice", {"ETag: \"a\"\r\n", "Etag: \"a\"\r\n"}, false},
      {"FoldedWithTab", {"X-Note: a\r\n", "\tcontinued\r\n"}, false},
      {"FoldedWithSpace", {"X-Note: a\r\n", " continued\r\n"}, false},
      {"NoColon", {"Content-Length 5\r\n"}, false},
      {"OtherHeaderEmpty", {"X-Other:\r\n"}, true},
      {"LineOfLimit", {"X-Pad: " + std::string(16384 - 9, 'a') + "\r\n"}, true},
      {"LineOverLimit", {"X-Pad: " + std::string(16384 - 8, 'a') + "\r\n"}, false},
  };
  for (const auto& c : cases) {
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    ASSERT_NE(Feed(transfer, "HTTP/1.1 200 OK\r\n"), 0u);
    // Every line but the last must be accepted, so the verdict belongs to the final line alone.
    for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
      ASSERT_NE(Feed(transfer, c.lines[i]), 0u) << c.name;
    }
    EXPECT_EQ(Feed(transfer, c.lines.back()) != 0, c.accepted) << c.name;
  }
}

TEST(OnHeaderLine, NameWithSpaceBeforeColonIsNotTheHeader) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  Feed(transfer, "HTTP/1.1 200 OK\r\n");
  // A space before the colon keeps the line from naming the header. It is accepted but recorded
  // nowhere, as the two checks below show.
  EXPECT_NE(Feed(transfer, "Content-Length : 5\r\n"), 0u);
  EXPECT_NE(Feed(transfer, "ETag : \"x\"\r\n"), 0u);
  EXPECT_FALSE(transfer.contentLengthSeen);
  EXPECT_TRUE(transfer.etag.empty());
}

TEST(OnHeaderLine, LinesOutsideAHeaderBlockAreIgnored) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  // Before any status line, lines are neither judged nor refused, even a bad length or a folded
  // line.
  EXPECT_NE(Feed(transfer, "Content-Length: nonsense\r\n"), 0u);
  EXPECT_NE(Feed(transfer, "\tfolded before any status\r\n"), 0u);
  ASSERT_NE(Feed(transfer, "HTTP/1.1 200 OK\r\n"), 0u);
  ASSERT_NE(Feed(transfer, "Content-Length: 4\r\n"), 0u);
  // The blank line ends the header block, marks it complete and accepts the response.
  ASSERT_NE(Feed(transfer, "\r\n"), 0u);
  EXPECT_TRUE(transfer.headersComplete);
  EXPECT_TRUE(transfer.accepted);
  // Trailers of a chunked body change nothing that was judged.
  EXPECT_NE(Feed(transfer, "Content-Length: 99\r\n"), 0u);
  EXPECT_NE(Feed(transfer, "Content-Encoding: gzip\r\n"), 0u);
  EXPECT_NE(Feed(transfer, "\r\n"), 0u);
  EXPECT_EQ(transfer.contentLength, 4u);
  EXPECT_TRUE(transfer.contentEncoding.empty());
  EXPECT_TRUE(transfer.accepted);
}

TEST(OnHeaderLine, EachStatusLineStartsAFreshResponse) {
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  // With redirects followed, the 302 body is counted in redirectBodyBytes and not kept. Returning
  // the full size from OnBodyData tells libcurl the bytes were taken.
  transfer.followRedirects = true;
  Feed(transfer, "HTTP/1.1 302 Found\r\n");
  Feed(transfer, "Content-Length: 10\r\n");
  Feed(transfer, "ETag: \"old\"\r\n");
  Feed(transfer, "Content-Encoding: gzip\r\n");
  Feed(transfer, "Content-Range: bytes 0-9/10\r\n");
  Feed(transfer, "\r\n");
  char dropped[10] = {};
  ASSERT_EQ(OnBodyData(dropped, 1, sizeof dropped, &transfer), sizeof dropped);
  EXPECT_EQ(transfer.redirectBodyBytes, 10u);

  // A new status line clears every value recorded for the previous response, including the
  // redirect byte count.
  ASSERT_NE(Feed(transfer, "HTTP/1.1 200 OK\r\n"), 0u);
  EXPECT_EQ(transfer.status, 200);
  EXPECT_FALSE(transfer.headersComplete);
  EXPECT_FALSE(transfer.contentLengthSeen);
  EXPECT_EQ(transfer.contentLength, 0u);
  EXPECT_EQ(transfer.redirectBodyBytes, 0u);
  EXPECT_TRUE(transfer.etag.empty());
  EXPECT_TRUE(transfer.contentEncoding.empty());
  EXPECT_TRUE(transfer.contentRange.empty());
  // The headers of the dropped response would have been refused as duplicates.
  EXPECT_NE(Feed(transfer, "Content-Length: 3\r\n"), 0u);
  EXPECT_NE(Feed(transfer, "ETag: \"new\"\r\n"), 0u);
  EXPECT_NE(Feed(transfer, "\r\n"), 0u);
  EXPECT_TRUE(transfer.accepted);
  EXPECT_EQ(transfer.etag, "\"new\"");
}

// The message starts with the site prefix and a kind chosen by the curl code, then "(curl N)", a
// space and the buffer text. Code 60 becomes a domain mismatch when the buffer holds
// SEC_E_WRONG_PRINCIPAL or just its hex code 0x80090322; any other code 60 is a verification
// failure. Code 35 is a handshake failure, and other codes are a general transfer failure. The
// buffer is decoded as UTF-8.
TEST(FormatTransferError, KindsAndDetail) {
  const std::wstring kUntrusted = L"schannel: SEC_E_UNTRUSTED_ROOT (0x80090325)";
  const struct {
    CURLcode code;
    std::string buffer;
    std::wstring expected;
  } cases[] = {
      {CURLE_PEER_FAILED_VERIFICATION,
       "schannel: SNI or certificate check failed: SEC_E_WRONG_PRINCIPAL (0x80090322) - "
       "The target principal name is incorrect.",
       L"下載站：HTTPS 憑證網域不符（curl 60）。 schannel: SNI or certificate check failed: "
       L"SEC_E_WRONG_PRINCIPAL (0x80090322) - The target principal name is incorrect."},
      {CURLE_PEER_FAILED_VERIFICATION, "certificate check failed (0x80090322)",
       L"下載站：HTTPS 憑證網域不符（curl 60）。 certificate check failed (0x80090322)"},
      {CURLE_PEER_FAILED_VERIFICATION, "schannel: SEC_E_UNTRUSTED_ROOT (0x80090325)",
       L"下載站：HTTPS 憑證驗證失敗（curl 60）。 " + kUntrusted},
      {CURLE_SSL_CONNECT_ERROR, "schannel: failed to receive handshake",
       L"下載站：HTTPS 握手失敗（curl 35）。 schannel: failed to receive handshake"},
      // The host-mismatch words count only for code 60.
      {CURLE_SSL_CONNECT_ERROR, "SEC_E_WRONG_PRINCIPAL",
       L"下載站：HTTPS 握手失敗（curl 35）。 SEC_E_WRONG_PRINCIPAL"},
      {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 10000 milliseconds",
       L"下載站：HTTPS 傳輸失敗（curl 28）。 Operation timed out after 10000 milliseconds"},
      {CURLE_WRITE_ERROR, "\xE4\xB8\xAD",  // UTF-8 of 中
       L"下載站：HTTPS 傳輸失敗（curl 23）。 中"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTransferError(kMsgSiteDownload, c.code, c.buffer.c_str()), c.expected)
        << c.buffer;
  }
}

TEST(FormatTransferError, EmptyOrInvalidBufferFallsBackToLibcurlsText) {
  // The fallback text keeps the one leading space that separates it from the kind.
  const std::wstring strerror60 = L" SSL peer certificate or SSH remote key was not OK";
  EXPECT_EQ(FormatTransferError(kMsgSiteConfig, CURLE_PEER_FAILED_VERIFICATION, ""),
            L"設定站：HTTPS 憑證驗證失敗（curl 60）。" + strerror60);
  // "\xC3(" is not valid UTF-8, so the buffer is dropped like an empty one; a null buffer also
  // falls back.
  EXPECT_EQ(FormatTransferError(kMsgSiteConfig, CURLE_PEER_FAILED_VERIFICATION, "bad \xC3("),
            L"設定站：HTTPS 憑證驗證失敗（curl 60）。" + strerror60);
  EXPECT_EQ(FormatTransferError(kMsgSiteConfig, CURLE_COULDNT_CONNECT, nullptr),
            L"設定站：HTTPS 傳輸失敗（curl 7）。 Couldn't connect to server");
}

}  // namespace
