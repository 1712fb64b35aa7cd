// Fetching the manifest from the installer's one built-in address.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "core/Manifest.h"
#include "core/WorkerJob.h"

inline constexpr long kPrepareManifestTimeoutSeconds = 10;
inline constexpr long kDownloadManifestTimeoutSeconds = 30;

// True when the manifest was fetched and is complete and valid.
bool FetchManifest(HANDLE stopEvent, const curl_blob& trust, Manifest& manifest,
                   std::wstring& message, long timeoutSeconds, ManifestInfoCallbackFn info,
                   void* context);

// The same fetch from another address: what FetchManifest does with the
// built-in one. Only the operator tool names an address of its own.
bool FetchManifestFrom(const char* url, HANDLE stopEvent, const curl_blob& trust,
                       Manifest& manifest, std::wstring& message, long timeoutSeconds,
                       ManifestInfoCallbackFn info, void* context);

// What the manifest's address answered, for the operator tool to explain a
// failed fetch; the installer never asks.
struct DocumentObservation {
  CURLcode curlCode = CURLE_OK;
  std::int32_t status = 0;  // 0 when no response arrived
  std::string effectiveUrl;
};

// The fetch alone: the document's bytes as FetchManifestFrom hands them to
// the parser, or false with the message it would show.
bool FetchManifestDocument(const char* url, HANDLE stopEvent, const curl_blob& trust,
                           std::string& body, std::wstring& message, long timeoutSeconds,
                           DocumentObservation* observation = nullptr);

// The decision taken before any network traffic: false with a message for a
// build left at the placeholder address or carrying an invalid one.
bool CheckManifestUrl(const char* url, std::wstring& message);
