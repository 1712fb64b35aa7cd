// Probing a download source with a one-byte range: whether it works, where
// its redirects end, whether it serves verifiable ranges of this package.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "core/Manifest.h"

struct ProbeResult {
  std::string mirrorUrl;     // the manifest entry, as listed
  std::string effectiveUrl;  // where its redirects ended; data requests go here
  std::string etag;          // strong entity tag of the response, else empty
};

enum ProbeVerdict : std::int32_t {
  ProbeFailed = 0,
  RangeCapable = 1,  // ranges of exactly this package, verifiable
  WholeOnly = 2,     // only a whole-file download can be trusted
};

// What the source's last response said, for the operator tool to show
// beside the verdict; the verdict never depends on it.
struct ProbeObservation {
  CURLcode curlCode = CURLE_OK;
  std::int32_t status = 0;  // 0 when no response arrived
  std::string contentRange;
  bool contentLengthSeen = false;
  std::uint64_t contentLength = 0;
  std::string contentEncoding;
  std::string contentType;
  std::string etag;         // as sent, weak or strong
};

ProbeVerdict ProbeMirror(const std::string& mirrorUrl, const Manifest& manifest,
                         std::uint64_t probeOffset, HANDLE stopEvent, const curl_blob& trust,
                         ProbeResult& result, std::wstring& message,
                         ProbeObservation* observation = nullptr);
