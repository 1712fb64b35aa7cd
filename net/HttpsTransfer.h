// One HTTPS request: a libcurl easy handle with the installer's fixed option
// set, driven through a multi handle, whose callbacks refuse every response
// that is not the one asked for before any of its body is kept.
#pragma once

#include <windows.h>
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/FlushBehind.h"
#include "core/WorkerJob.h"
#include "net/Sha256Hasher.h"

class ProgressReporter;

enum TransferKind : std::int32_t {
  Document = 0,    // manifest: body in memory, at most kDocumentBodyLimit
  RangeProbe = 1,  // mirror probe: body only counted
  RangeChunk = 2,  // one chunk of the ranged download, written at its offset
  WholeFile = 3,   // single-connection download, written from offset 0
};

inline constexpr std::uint64_t kDocumentBodyLimit = 2097152;
inline constexpr std::size_t kMaxHeaderLineBytes = 16384;
inline constexpr std::uint32_t kMaxRedirectBodyBytes = 65536;
inline constexpr long kMaxRedirects = 5;
inline constexpr long kConnectTimeoutSeconds = 12;
inline constexpr long kLowSpeedLimitBytes = 1;
inline constexpr long kLowSpeedTimeSeconds = 25;
inline constexpr long kRunPollMilliseconds = 100;
inline constexpr long kDataReceiveBufferBytes = 262144;  // package data transfers only

// Used for exactly one request. libcurl holds pointers into it (error
// buffer, callback context) while configured, so it never moves; it releases
// itself if the caller has not, which needs its multi handle still alive.
struct HttpsTransfer {
  HttpsTransfer() = default;
  ~HttpsTransfer();
  HttpsTransfer(const HttpsTransfer&) = delete;
  HttpsTransfer& operator=(const HttpsTransfer&) = delete;

  TransferKind kind = Document;
  CURL* easy = nullptr;                     // owned
  CURLM* multi = nullptr;                   // not owned; set once the easy handle is in it
  curl_slist* requestHeaders = nullptr;     // owned
  HANDLE outputFile = nullptr;              // not owned; RangeChunk and WholeFile only
  std::uint32_t chunkIndex = 0;
  std::uint64_t rangeStart = 0;
  std::uint64_t rangeEnd = 0;               // inclusive
  std::uint64_t expectedTotal = 0;
  std::uint64_t received = 0;               // accepted body bytes
  std::uint32_t redirectBodyBytes = 0;      // dropped body bytes of the current redirect
  std::int32_t status = 0;                  // of the current response; 0 before any
  bool headersComplete = false;
  bool accepted = false;
  bool contentLengthSeen = false;
  std::uint64_t contentLength = 0;
  std::string contentRange;
  std::string contentEncoding;
  std::string contentType;                  // as sent; never judged
  std::string etag;
  std::string expectedEtag;                 // sent as If-Match, must come back unchanged
  std::string expectedChunkSha256;          // non-empty: accepted bytes feed `hasher`
  std::string body;                         // Document only
  Sha256Hasher hasher;
  std::uint32_t writeError = 0;             // Windows error of a failed file write
  bool localError = false;                  // out of memory or hashing failure in a callback
  bool followRedirects = false;
  // A stop pauses the transfer before more body data is kept (the stop event
  // of the job running it; none by default).
  StopPoll stop{nullptr};
  FlushBehind* flushBehind = nullptr;       // flushes outputFile behind the writes (none by default)
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

// Releases whatever the transfer held, then makes it a fresh one of `kind`.
void InitTransfer(HttpsTransfer& transfer, TransferKind kind);

// Creates the easy handle with the fixed options and adds it to `multi`.
// `url` has passed IsValidHttpsUrl; `trust` comes from LoadTlsTrust (or a
// test's own CA); timeoutSeconds 0 means no overall limit. On false the
// caller still calls ReleaseTransfer.
bool ConfigureTransfer(CURLM* multi, HttpsTransfer& transfer, const std::string& url,
                       const curl_blob& trust, bool followRedirects, long timeoutSeconds);

// libcurl's header callback: judges every header line of every response.
std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* context);

// A status line: forget everything about the previous response.
void BeginResponse(HttpsTransfer& transfer, std::int32_t status);

// The blank line after a header block: is this the response that was asked for?
void EvaluateResponse(HttpsTransfer& transfer);

// libcurl's write callback: keeps the body of an accepted response only.
std::size_t OnBodyData(char* data, std::size_t size, std::size_t count, void* context);

// Drives the multi handle until this transfer ends. True: libcurl finished
// it and `curlCode` holds its result (which may be an error). False: stop
// requested, a multi call failed, or the multi handle ran dry.
bool RunTransfer(CURLM* multi, HttpsTransfer& transfer, HANDLE stopEvent, CURLcode& curlCode,
                 ProgressReporter* reporter);

// Takes the easy handle out of its multi handle and frees everything the
// transfer owns. Safe to call more than once.
void ReleaseTransfer(HttpsTransfer& transfer);

// The one message for a failed transfer: site, kind, curl code, libcurl's text.
std::wstring FormatTransferError(const std::wstring& sitePrefix, CURLcode curlCode,
                                 const char* errorBuffer);
