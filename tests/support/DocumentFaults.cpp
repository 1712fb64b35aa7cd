// The rows of the document answers, each with what it should come to.
#include "tests/support/DocumentFaults.h"

#include "tests/support/NetTestSupport.h"

namespace {

// Each header passed in already ends in CRLF, so only the blank line that ends the head is added.
// For example, Head("HTTP/1.1 200 OK", Length(5)) gives "HTTP/1.1 200 OK\r\nContent-Length:
// 5\r\n\r\n".
std::string Head(const std::string& statusLine, const std::string& headers = "") {
  return statusLine + "\r\n" + headers + "\r\n";
}

// Length(5) gives "Content-Length: 5\r\n", a whole header line, so rows can place it before or
// after another header or repeat it.
std::string Length(std::uint64_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

// The body count serves twice: RawPath puts it in the /raw query, and bodyBytes keeps it for the
// layers that compare against it. The query is appended right after "&body=N", so it must begin
// with "&". A curlCode of 0 means the installer's own checks decide the row.
DocumentFault Row(const char* name, const std::string& head, std::uint64_t body,
                  DocumentVerdict verdict, int curlCode = 0, const std::string& query = "") {
  // The order of the fields follows the DocumentFault declaration: name, path, bodyBytes, verdict,
  // curlCode.
  return DocumentFault{name, RawPath(head, body, query), body, verdict, curlCode};
}

}  // namespace

// The table is built once, on the first call, and every caller gets the same vector by reference,
// so the rows and their order are the same in each layer's test.
const std::vector<DocumentFault>& DocumentFaults() {
  using V = DocumentVerdict;
  // The limit rows use 2097152 (2 × 1024 × 1024) and 2097153, one byte past it; 65537 is one byte
  // past 64 KiB; 16400 'a's make a line longer than 16384. The close-delimited row has no length,
  // so its size shows only as the body streams in, which is why it is Cut, not Refused. The "six
  // redirects" row is written out in full because its path is a /redirect chain rather than a /raw
  // answer.
  static const std::vector<DocumentFault> rows = {
      // Answers the transfer takes.
      Row("plain", Head("HTTP/1.1 200 OK", Length(5)), 5, V::Taken),
      Row("no reason phrase", Head("HTTP/1.1 200", Length(5)), 5, V::Taken),
      Row("identity in capitals", Head("HTTP/1.1 200 OK", Length(5) + "Content-Encoding: IDENTITY\r\n"),
          5, V::Taken),
      Row("chunked without a length", Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n"),
          40000, V::Taken, 0, "&chunked=1"),
      Row("exactly the 2 MiB limit", Head("HTTP/1.1 200 OK", Length(2097152)), 2097152, V::Taken),

      // Statuses and ranges a document never has.
      Row("404 with a body", Head("HTTP/1.1 404 Not Found", Length(5)), 5, V::Refused),
      Row("404 without a body", Head("HTTP/1.1 404 Not Found", Length(0)), 0, V::Refused),
      Row("206 with a range", Head("HTTP/1.1 206 Partial", Length(5) + "Content-Range: bytes 0-4/5\r\n"),
          5, V::Refused),
      Row("206 of two bytes", Head("HTTP/1.1 206 Partial", "Content-Range: bytes 0-1/2\r\n" + Length(2)),
          2, V::Refused),
      Row("200 with a range", Head("HTTP/1.1 200 OK", Length(5) + "Content-Range: bytes 0-4/5\r\n"),
          5, V::Refused),
      Row("four-digit status", Head("HTTP/1.1 2000 OK", Length(5)), 5, V::Refused, 1),
      Row("two-digit status", Head("HTTP/1.1 20 OK", Length(5)), 5, V::Refused, 1),
      Row("two-digit status, two bytes", Head("HTTP/1.1 20 OK", Length(2)), 2, V::Refused, 1),

      // Sizes and encodings.
      Row("one byte over the limit", Head("HTTP/1.1 200 OK", Length(2097153)), 2097153, V::Refused),
      Row("close-delimited body over the limit", Head("HTTP/1.1 200 OK"), 2097153, V::Cut),
      Row("gzip", Head("HTTP/1.1 200 OK", Length(5) + "Content-Encoding: gzip\r\n"), 5, V::Refused),
      Row("gzip of ten bytes", Head("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n" + Length(10)), 10,
          V::Refused),
      Row("two lengths", Head("HTTP/1.1 200 OK", Length(5) + Length(5)), 5, V::Refused),
      Row("length with a letter", Head("HTTP/1.1 200 OK", "Content-Length: 5x\r\n"), 5, V::Refused),
      Row("length with a letter, two bytes", Head("HTTP/1.1 200 OK", "Content-Length: 2x\r\n"), 2,
          V::Refused),

      // Header lines.
      Row("folded with a tab", Head("HTTP/1.1 200 OK", Length(5) + "X-Note: a\r\n\tb\r\n"), 5,
          V::Refused),
      Row("folded with a space", Head("HTTP/1.1 200 OK", "X-A: 1\r\n folded\r\n" + Length(2)), 2,
          V::Refused),
      Row("line above 16 KiB", Head("HTTP/1.1 200 OK", Length(5) + "X-Pad: " + std::string(16400, 'a') + "\r\n"),
          5, V::Refused),
      Row("line above 16 KiB first", Head("HTTP/1.1 200 OK", "X-Pad: " + std::string(16400, 'a') + "\r\n" + Length(2)),
          2, V::Refused),
      Row("two entity tags", Head("HTTP/1.1 200 OK", Length(5) + "ETag: \"a\"\r\nETag: \"a\"\r\n"), 5,
          V::Refused),
      // libcurl refuses this one itself, before the installer's checks see it.
      Row("line without a colon", Head("HTTP/1.1 200 OK", "NoColon\r\n" + Length(2)), 2, V::Refused, 8),

      // Redirects.
      Row("unfollowed redirect body above 64 KiB", Head("HTTP/1.1 300 Multiple Choices", Length(65537)),
          65537, V::Refused),
      DocumentFault{"six redirects", "/redirect/6/0/files/installer/none.json", 0, V::Refused, 47},
      Row("redirect to http",
          Head("HTTP/1.1 302 Found",
               "Location: http://localhost:" + std::to_string(kTestPort) + "/x\r\n" + Length(0)),
          0, V::Refused, 1),

      // The connection.
      Row("connection reset", Head("HTTP/1.1 200 OK", Length(5000)), 5000, V::Broken, 56, "&reset=100"),
  };
  return rows;
}
