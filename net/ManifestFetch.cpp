// The manifest fetch: one Document transfer to the built-in address (or the
// operator tool's) on a multi handle of its own, then the parser. No cache, no retry.
#include "net/ManifestFetch.h"

#include <cstring>

#include "net/HttpsTransfer.h"
#include "net/ManifestParser.h"
#include "net/ManifestUrl.h"
#include "net/NetMessages.h"
#include "net/UniqueCurl.h"
#include "net/UrlRules.h"

// The placeholder is compared before the URL rules, so an unconfigured build gets its own message
// even if the placeholder would also pass those rules.
bool CheckManifestUrl(const char* url, std::wstring& message) {
  // An unconfigured build must say so instead of failing a DNS lookup.
  if (std::strcmp(url, kPlaceholderManifestUrl) == 0) {
    message = kMsgFetchPlaceholderUrl;
    return false;
  }
  if (!IsValidHttpsUrl(url)) {
    message = kMsgFetchInvalidUrl;
    return false;
  }
  return true;
}

bool FetchManifest(HANDLE stopEvent, const curl_blob& trust, Manifest& manifest,
                   std::wstring& message, long timeoutSeconds, ManifestInfoCallbackFn info,
                   void* context) {
  // The built-in address goes through the same path as the operator tool's own addresses.
  return FetchManifestFrom(kBuiltinManifestUrl, stopEvent, trust, manifest, message, timeoutSeconds,
                           info, context);
}

bool FetchManifestFrom(const char* url, HANDLE stopEvent, const curl_blob& trust,
                       Manifest& manifest, std::wstring& message, long timeoutSeconds,
                       ManifestInfoCallbackFn info, void* context) {
  std::string body;
  // The parser runs only on a fetched body, and it reports its own refusal through `message`.
  return FetchManifestDocument(url, stopEvent, trust, body, message, timeoutSeconds) &&
         ParseManifest(body, manifest, message, info, context);
}

bool FetchManifestDocument(const char* url, HANDLE stopEvent, const curl_blob& trust,
                           std::string& body, std::wstring& message, long timeoutSeconds,
                           DocumentObservation* observation) {
  // A bad address is refused before any libcurl handle exists.
  if (!CheckManifestUrl(url, message)) return false;

  // Declared in this order so the transfer leaves the multi handle first.
  UniqueCurlMulti multi(curl_multi_init());
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  CURLcode code = CURLE_OK;
  // Redirects are followed for the manifest. A null multi handle, a failed setup or a run that
  // ends without completing all give false here.
  const bool finished = multi &&
                        ConfigureTransfer(multi.get(), transfer, url, trust, true, timeoutSeconds) &&
                        RunTransfer(multi.get(), transfer, stopEvent, code, nullptr);
  bool result = false;
  if (!finished) {
    // Stop, setup failures and multi-handle failures all get one generic message.
    message = kMsgFetchFailed;
  } else if (transfer.accepted && code == CURLE_OK) {
    // The body is used only when the response was accepted and libcurl reported success.
    body = std::move(transfer.body);
    result = true;
  } else if (code != CURLE_OK && code != CURLE_WRITE_ERROR) {
    // Network and TLS failures get the detailed message. CURLE_WRITE_ERROR is left out because it
    // is what libcurl reports when a callback here returns 0.
    message = FormatTransferError(kMsgSiteConfig, code, transfer.errorBuffer);
  } else {
    // This covers responses the callbacks refused, and also an accepted-false response with no
    // body, such as an empty 404 that ends with CURLE_OK.
    message = kMsgFetchBadResponse;
  }
  // The observation is filled whatever the outcome. The status is the last response's, or 0 when
  // no status line arrived.
  if (observation != nullptr) {
    observation->curlCode = code;
    observation->status = transfer.status;
    char* effective = nullptr;
    // The easy handle is null when setup failed before creating it, so there is no effective URL
    // to read.
    if (transfer.easy != nullptr &&
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
      observation->effectiveUrl = effective;
    }
  }
  return result;
}
