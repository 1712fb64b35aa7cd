// The HTTPS transfer: fixed libcurl options, the response rules applied in
// libcurl's callbacks, the run loop, and the failure message.
#include "net/HttpsTransfer.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/ProgressReporter.h"
#include "core/Utf8.h"
#include "core/WorkerJob.h"
#include "net/NetMessages.h"
#include "net/TransferPredicates.h"

namespace {

// Folds only A–Z in `text` and compares it with `lower` byte for byte, so the literal must already
// be lowercase. A length mismatch returns false before any byte is read, so "ETag" matches "etag"
// and "ETags" does not.
bool EqualsIgnoringAsciiCase(const std::string& text, const char* lower) {
  const std::size_t length = std::strlen(lower);
  if (text.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The most body bytes TakeBody may keep for this kind. The range kinds allow exactly the inclusive
// span, so start 100 and end 199 give 100 bytes. WholeFile allows the expected file size.
std::uint64_t BodyLimit(const HttpsTransfer& transfer) {
  switch (transfer.kind) {
    case Document:
      return kDocumentBodyLimit;
    case RangeProbe:
    case RangeChunk:
      // A reversed range allows nothing rather than wrapping to almost 2^64.
      if (transfer.rangeEnd < transfer.rangeStart) return 0;
      return transfer.rangeEnd - transfer.rangeStart + 1;
    case WholeFile:
      return transfer.expectedTotal;
  }
  // Reached only for a value outside the four enumerators, and it allows no body at all.
  return 0;
}

// Returns 0 (abort) or the line's length (accept).
std::size_t JudgeHeaderLine(HttpsTransfer& transfer, const char* data, std::size_t length) {
  // The limit counts the raw line, CR LF included, and the line is refused before it is copied.
  if (length > kMaxHeaderLineBytes) return 0;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();

  // Each response after a redirect brings its own status line, and BeginResponse wipes what the
  // previous one set. For "HTTP/1.1 206 Partial Content" the space is at 8, the digits "206" run
  // from 9 to 12, and position 12 holds a space, so the line passes.
  if (line.compare(0, 5, "HTTP/") == 0) {
    const std::size_t space = line.find(' ');
    // Fewer than three characters after the first space cannot hold a status code.
    if (space == std::string::npos || line.size() - space < 4) return 0;
    std::size_t position = space + 1;
    std::uint64_t code = 0;
    // Exactly three digits must be consumed, so "HTTP/1.1 2000" is refused. Three digits also keep
    // the value within int32 for the cast below.
    if (!ParseDecimal(line, position, code) || position - (space + 1) != 3) return 0;
    // The code must end the line or be followed by a space before the reason phrase, so "HTTP/1.1
    // 200x" aborts.
    if (position != line.size() && line[position] != ' ') return 0;
    BeginResponse(transfer, static_cast<std::int32_t>(code));
    return length;
  }
  // Lines before any status line, and trailers after the header block, carry
  // nothing the rules look at.
  if (transfer.status == 0 || transfer.headersComplete) return length;
  // The blank line ends the header block. The response is judged here once, before libcurl hands
  // any of its body to TakeBody.
  if (line.empty()) {
    EvaluateResponse(transfer);
    return length;
  }
  // Obsolete line folding would let a header's value continue where the
  // checks below no longer see it.
  if (IsSpaceOrTab(line[0])) return 0;

  // A header line with no colon is malformed and ends the transfer.
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return 0;
  // Not trimmed: "Content-Length :" must not pass for Content-Length.
  const std::string name = line.substr(0, colon);
  // Only spaces and tabs are trimmed from the value, on both sides. The name keeps any padding it
  // has.
  std::size_t first = colon + 1;
  std::size_t last = line.size();
  while (first < last && IsSpaceOrTab(line[first])) ++first;
  while (last > first && IsSpaceOrTab(line[last - 1])) --last;
  std::string value = line.substr(first, last - first);

  // A second copy of any judged header could contradict the first, so it
  // ends the transfer instead of being chosen between.
  if (EqualsIgnoringAsciiCase(name, "content-range")) {
    // A second or empty Content-Range aborts. The stored value is what EvaluateResponse later
    // passes to MatchesContentRange.
    if (!transfer.contentRange.empty() || value.empty()) return 0;
    transfer.contentRange = std::move(value);
  } else if (EqualsIgnoringAsciiCase(name, "content-length")) {
    // The whole value must be digits, so "12 34" or "12abc" leaves position short of the end and
    // aborts, as does a second Content-Length.
    std::size_t position = 0;
    std::uint64_t number = 0;
    if (transfer.contentLengthSeen || !ParseDecimal(value, position, number) ||
        position != value.size()) {
      return 0;
    }
    transfer.contentLength = number;
    transfer.contentLengthSeen = true;
  } else if (EqualsIgnoringAsciiCase(name, "content-encoding")) {
    // A duplicate, empty or NUL-carrying encoding aborts. Any stored value other than "identity"
    // later keeps the response from being accepted.
    if (!transfer.contentEncoding.empty() || value.empty() ||
        value.find('\0') != std::string::npos) {
      return 0;
    }
    transfer.contentEncoding = std::move(value);
  } else if (EqualsIgnoringAsciiCase(name, "content-type")) {
    // Never judged: only the operator tool shows it, to tell a web page
    // from a package.
    if (transfer.contentType.empty()) transfer.contentType = std::move(value);
  } else if (EqualsIgnoringAsciiCase(name, "etag")) {
    // A duplicate or empty ETag aborts. When expectedEtag is set, the stored value must equal it
    // exactly for a range response to be accepted.
    if (!transfer.etag.empty() || value.empty()) return 0;
    transfer.etag = std::move(value);
  }
  // Headers not named above are accepted without being read.
  return length;
}

// Body bytes reach this only after EvaluateResponse has run for the current response. Returning
// anything other than n makes libcurl end the transfer with a write error.
std::size_t TakeBody(HttpsTransfer& transfer, const char* data, std::size_t n) {
  if (transfer.accepted) {
    // libcurl goes on reading as long as a socket holds data, which from a
    // fast source is many buffers in one call: a stop pauses the transfer
    // here, before the data is kept, so the job sees the stop at once.
    if (transfer.stop.Requested()) return CURL_WRITEFUNC_PAUSE;
    // The check compares n with the room left rather than adding it to received, so it cannot
    // overflow. With limit 100, received 90 and n 20, 20 > 10 aborts.
    const std::uint64_t limit = BodyLimit(transfer);
    if (transfer.received > limit || n > limit - transfer.received) return 0;
    // Only a Document keeps bytes in memory. The other kinds write to the file or, for a probe,
    // only count.
    if (transfer.kind == Document) transfer.body.append(data, n);
    if (transfer.outputFile != nullptr) {
      LARGE_INTEGER offset;
      // Each byte lands at rangeStart plus what this transfer already stored. WholeFile keeps
      // rangeStart at 0 from InitTransfer, so it writes from the file's start.
      offset.QuadPart = static_cast<LONGLONG>(transfer.rangeStart + transfer.received);
      DWORD written = 0;
      // The file pointer is set before every write, so the write goes to the computed offset
      // whatever position the handle held before.
      if (!SetFilePointerEx(transfer.outputFile, offset, nullptr, FILE_BEGIN) ||
          !WriteFile(transfer.outputFile, data, static_cast<DWORD>(n), &written, nullptr)) {
        transfer.writeError = GetLastError();
        return 0;
      }
      // A short write sets no Windows error of its own, so a fixed one is recorded for the caller.
      if (written != n) {
        transfer.writeError = ERROR_WRITE_FAULT;
        return 0;
      }
      // The flusher is told only of bytes actually written.
      if (transfer.flushBehind != nullptr) transfer.flushBehind->Wrote(written);
    }
    // Hashing runs only when a chunk hash is expected. A hasher failure is marked as a local error
    // so it can be told apart from a network fault.
    if (!transfer.expectedChunkSha256.empty() && !transfer.hasher.Update(data, n)) {
      transfer.localError = true;
      return 0;
    }
    // `received` advances only after every step above succeeded, so it counts bytes actually
    // stored and sets the next write offset.
    transfer.received += n;
    return n;
  }
  // A followed redirect may carry a short body; it is read and dropped so
  // that libcurl can go on, but never kept.
  if (transfer.followRedirects && transfer.status >= 300 && transfer.status <= 399 &&
      static_cast<std::uint64_t>(transfer.redirectBodyBytes) + n <= kMaxRedirectBodyBytes) {
    // Dropped redirect bytes are counted per response, since BeginResponse resets the count, and
    // the sum above is taken in 64 bits. With 60000 bytes already dropped, 8000 more exceed 65536
    // and end the transfer.
    transfer.redirectBodyBytes += static_cast<std::uint32_t>(n);
    return n;
  }
  // The body of a refused response is never read; libcurl ends the transfer with a write error.
  return 0;
}

}  // namespace

// Releasing removes the easy handle from `multi`, so the multi handle must still exist at this
// point.
HttpsTransfer::~HttpsTransfer() { ReleaseTransfer(*this); }

void InitTransfer(HttpsTransfer& transfer, TransferKind kind) {
  // Releasing first frees handles, header lists and strings from an earlier use; that is why the
  // strings are not reset below.
  ReleaseTransfer(transfer);
  transfer.kind = kind;
  transfer.outputFile = nullptr;
  transfer.chunkIndex = 0;
  transfer.rangeStart = 0;
  transfer.rangeEnd = 0;
  transfer.expectedTotal = 0;
  transfer.received = 0;
  transfer.redirectBodyBytes = 0;
  transfer.status = 0;
  transfer.headersComplete = false;
  transfer.accepted = false;
  transfer.contentLengthSeen = false;
  transfer.contentLength = 0;
  transfer.writeError = 0;
  transfer.localError = false;
  transfer.followRedirects = false;
  // The stop is cleared here, and RunTransfer installs the job's stop event.
  transfer.stop = StopPoll(nullptr);
  transfer.flushBehind = nullptr;
  // Leftover text from an earlier failure must not show up in this transfer's message.
  std::memset(transfer.errorBuffer, 0, sizeof transfer.errorBuffer);
}

bool ConfigureTransfer(CURLM* multi, HttpsTransfer& transfer, const std::string& url,
                       const curl_blob& trust, bool followRedirects, long timeoutSeconds) {
  // String building below can throw, and any exception becomes a plain false return.
  try {
    transfer.followRedirects = followRedirects;
    transfer.easy = curl_easy_init();
    // After any false return the caller runs ReleaseTransfer, which frees whatever was created up
    // to that point.
    if (transfer.easy == nullptr) return false;

    // Compressed bodies could not be checked against sizes, ranges or hashes.
    curl_slist* headers = curl_slist_append(transfer.requestHeaders, "Accept-Encoding: identity");
    // The new list head is stored before the next step, so a later failure still leaves it owned
    // and freed by ReleaseTransfer.
    if (headers == nullptr) return false;
    transfer.requestHeaders = headers;
    if (!transfer.expectedEtag.empty()) {
      // Under HTTP's If-Match rule the server should refuse the request if the entity changed.
      // EvaluateResponse checks the returned ETag as well.
      const std::string ifMatch = "If-Match: " + transfer.expectedEtag;
      headers = curl_slist_append(transfer.requestHeaders, ifMatch.c_str());
      if (headers == nullptr) return false;
      transfer.requestHeaders = headers;
    }

    CURL* const easy = transfer.easy;
    bool ok = true;
    // After the first option that fails, every later option is skipped, and the single check of
    // `ok` below reports it.
    auto set = [&](CURLoption option, auto value) {
      if (ok) ok = curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Behind captive portals and filtering gateways the revocation servers
    // are often out of reach; a certificate known to be revoked is still
    // refused, but an unknown revocation status must not stop every download.
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(CURLOPT_TIMEOUT, timeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytes);
    set(CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSeconds);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, transfer.requestHeaders);
    set(CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &OnBodyData);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    // With an empty blob no CA blob is set, and libcurl's default trust applies.
    if (trust.len != 0) set(CURLOPT_CAINFO_BLOB, &trust);
    // The range string is inclusive, so 0 to 1048575 asks for exactly 1048576 bytes, the same span
    // BodyLimit allows.
    if (transfer.kind == RangeProbe || transfer.kind == RangeChunk) {
      const std::string range =
          std::to_string(transfer.rangeStart) + "-" + std::to_string(transfer.rangeEnd);
      set(CURLOPT_RANGE, range.c_str());  // libcurl keeps its own copy
    }
    // Under Wine every socket read is costly; a 256 KiB receive buffer makes
    // package data arrive in far fewer, larger reads (about 4x the throughput).
    if (transfer.kind == RangeChunk || transfer.kind == WholeFile) {
      set(CURLOPT_BUFFERSIZE, kDataReceiveBufferBytes);
    }
    if (!ok) return false;

    // `multi` is recorded only once the add succeeded, so ReleaseTransfer removes only a handle
    // that is really in it.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return false;
    transfer.multi = multi;
    return true;
  } catch (...) {
    return false;
  }
}

// Exceptions must not pass into libcurl's C code. Returning 0 aborts the transfer, and localError
// records the cause.
std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<HttpsTransfer*>(context);
  try {
    return JudgeHeaderLine(transfer, data, size * count);
  } catch (...) {
    transfer.localError = true;
    return 0;
  }
}

// Range bounds, the running byte count and the expected values are not reset: they belong to the
// request, not to one response.
void BeginResponse(HttpsTransfer& transfer, std::int32_t status) {
  transfer.status = status;
  transfer.headersComplete = false;
  transfer.accepted = false;
  transfer.contentLengthSeen = false;
  transfer.contentLength = 0;
  transfer.redirectBodyBytes = 0;
  transfer.contentRange.clear();
  transfer.contentEncoding.clear();
  transfer.contentType.clear();
  transfer.etag.clear();
}

// headersComplete is set first so that trailer lines are ignored. A non-identity encoding returns
// with `accepted` still false, so the body is refused.
void EvaluateResponse(HttpsTransfer& transfer) {
  transfer.headersComplete = true;
  if (!transfer.contentEncoding.empty() &&
      !EqualsIgnoringAsciiCase(transfer.contentEncoding, "identity")) {
    return;
  }
  switch (transfer.kind) {
    case RangeProbe:
    case RangeChunk:
      // A range response needs status 206, a Content-Range that MatchesContentRange accepts for
      // this span and total, and a Content-Length equal to the span when one is sent. For span 0
      // to 99 that length is 100. Its ETag must equal any expected one.
      transfer.accepted =
          transfer.status == 206 &&
          MatchesContentRange(transfer.contentRange, transfer.rangeStart, transfer.rangeEnd,
                              transfer.expectedTotal) &&
          (!transfer.contentLengthSeen || (transfer.rangeEnd >= transfer.rangeStart &&
                                           transfer.contentLength ==
                                               transfer.rangeEnd - transfer.rangeStart + 1)) &&
          (transfer.expectedEtag.empty() || transfer.etag == transfer.expectedEtag);
      break;
    case WholeFile:
      // A whole file needs status 200, no Content-Range, and a Content-Length, if one is sent,
      // equal to the expected file size.
      transfer.accepted = transfer.status == 200 && transfer.contentRange.empty() &&
                          (!transfer.contentLengthSeen ||
                           transfer.contentLength == transfer.expectedTotal);
      break;
    case Document:
      // A document needs status 200 and no Content-Range. A declared length over the limit is
      // refused here, and an undeclared one is capped in TakeBody.
      transfer.accepted = transfer.status == 200 && transfer.contentRange.empty() &&
                          (!transfer.contentLengthSeen ||
                           transfer.contentLength <= kDocumentBodyLimit);
      break;
  }
}

// The same exception guard as the header callback: libcurl sees 0 and localError holds the cause.
std::size_t OnBodyData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<HttpsTransfer*>(context);
  try {
    return TakeBody(transfer, data, size * count);
  } catch (...) {
    transfer.localError = true;
    return 0;
  }
}

bool RunTransfer(CURLM* multi, HttpsTransfer& transfer, HANDLE stopEvent, CURLcode& curlCode,
                 ProgressReporter* reporter) {
  // A stop already signalled ends the run before any traffic.
  if (IsStopRequested(stopEvent)) return false;
  // From here on TakeBody pauses the transfer as soon as the event is set.
  transfer.stop = StopPoll(stopEvent);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
    if (reporter != nullptr) {
      // Progress is reported after every perform step, whether or not data arrived.
      reporter->Report(transfer.received, transfer.expectedTotal, transfer.received);
    }
    int pending = 0;
    // All queued messages are drained. Only this handle's completion ends the run, and messages
    // for other handles are dropped.
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy) {
        curlCode = message->data.result;
        return true;
      }
    }
    // A stop paused the transfer: nothing more comes until it is released.
    if (running == 0 || transfer.stop.Requested()) return false;
    // Each wait lasts at most the poll interval, so a stop is noticed within that time even when
    // no socket is ready. A paused transfer is handled by the return just above.
    if (curl_multi_poll(multi, nullptr, 0, kRunPollMilliseconds, nullptr) != CURLM_OK) {
      return false;
    }
    // The event is checked here as well, because a stop that arrives while no body data comes
    // would never reach TakeBody.
    if (IsStopRequested(stopEvent)) return false;
  }
}

// The handle leaves its multi handle before it is cleaned up. The null checks and resets make a
// second call do nothing.
void ReleaseTransfer(HttpsTransfer& transfer) {
  if (transfer.multi != nullptr && transfer.easy != nullptr) {
    curl_multi_remove_handle(transfer.multi, transfer.easy);
  }
  transfer.multi = nullptr;
  if (transfer.easy != nullptr) curl_easy_cleanup(transfer.easy);
  transfer.easy = nullptr;
  curl_slist_free_all(transfer.requestHeaders);
  transfer.requestHeaders = nullptr;
  // A fresh hasher drops any partial digest state.
  transfer.hasher = Sha256Hasher();
  // Swapping with empty strings frees their storage, not just their contents.
  std::string().swap(transfer.contentRange);
  std::string().swap(transfer.contentEncoding);
  std::string().swap(transfer.contentType);
  std::string().swap(transfer.etag);
  std::string().swap(transfer.expectedEtag);
  std::string().swap(transfer.expectedChunkSha256);
  std::string().swap(transfer.body);
}

std::wstring FormatTransferError(const std::wstring& sitePrefix, CURLcode curlCode,
                                 const char* errorBuffer) {
  // The read is bounded by CURL_ERROR_SIZE, so the buffer need not hold a terminating NUL.
  const std::string buffer =
      errorBuffer != nullptr ? std::string(errorBuffer, strnlen(errorBuffer, CURL_ERROR_SIZE))
                             : std::string();
  const wchar_t* kindText = kMsgTransferFailed;
  // A verification failure is split into host mismatch and other certificate faults by searching
  // libcurl's error text for either of two markers.
  if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
    const bool wrongHost = buffer.find("SEC_E_WRONG_PRINCIPAL") != std::string::npos ||
                           buffer.find("0x80090322") != std::string::npos;
    kindText = wrongHost ? kMsgTransferHostMismatch : kMsgTransferCertificateFailed;
  } else if (curlCode == CURLE_SSL_CONNECT_ERROR) {
    kindText = kMsgTransferHandshakeFailed;
  }
  // The message is built from the site, the kind of failure and the numeric curl code between its
  // prefix and suffix, then libcurl's detail text.
  std::wstring message = sitePrefix + kMsgTransferSiteSeparator + kindText +
                         kMsgTransferCodePrefix + std::to_wstring(static_cast<int>(curlCode)) +
                         kMsgTransferCodeSuffix;
  std::wstring detail = Utf8ToWide(buffer);
  // When the error buffer is empty, libcurl's generic text for the code is used instead.
  if (detail.empty()) detail = Utf8ToWide(curl_easy_strerror(curlCode));
  if (!detail.empty()) message += L" " + detail;
  return message;
}
