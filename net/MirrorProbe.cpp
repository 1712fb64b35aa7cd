// Source probing: one byte of the package at the first offset not yet
// secured, which tells whether the source serves verifiable ranges.
#include "net/MirrorProbe.h"

#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/UniqueCurl.h"
#include "net/TransferPredicates.h"
#include "net/UrlRules.h"

namespace {

// Applies to the whole one-byte probe, through ConfigureTransfer.
constexpr long kProbeTimeoutSeconds = 20;

bool IsIdentityOrNone(const std::string& coding) {
  if (coding.empty()) return true;
  static const char kIdentity[] = "identity";
  // sizeof includes the terminator, so the required length is 8. Case is folded on the input only.
  if (coding.size() != sizeof kIdentity - 1) return false;
  for (std::size_t i = 0; i < coding.size(); ++i) {
    char c = coding[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kIdentity[i]) return false;
  }
  return true;
}

ProbeVerdict Judge(const HttpsTransfer& transfer, CURLcode code, const std::string& mirrorUrl,
                   const Manifest& manifest, ProbeResult& result, std::wstring& message) {
  char* effective = nullptr;
  // The address that redirects ended at must itself pass the HTTPS rules, otherwise nothing about
  // the probe is kept.
  if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      effective == nullptr || !IsValidHttpsUrl(effective)) {
    message = kMsgProbeBadRedirect;
    return ProbeFailed;
  }
  // `result` is filled only after the effective URL passes, so a redirect failure leaves it
  // unchanged.
  result.mirrorUrl = mirrorUrl;
  result.effectiveUrl = effective;
  // Weak tags are dropped, so `result.etag` is empty unless the server sent a strong one.
  if (IsStrongEtag(transfer.etag)) result.etag = transfer.etag;

  // A server that ignores Range: its 200 was refused at the first body byte
  // (result 23), so nothing of it was kept.
  if (transfer.headersComplete && transfer.status == 200 &&
      (code == CURLE_OK || code == CURLE_WRITE_ERROR) && transfer.contentRange.empty() &&
      (!transfer.contentLengthSeen || transfer.contentLength == manifest.size) &&
      IsIdentityOrNone(transfer.contentEncoding)) {
    // The length check allows an absent Content-Length, but a stated one must equal the package
    // size.
    return WholeOnly;
  }
  if (transfer.accepted && transfer.received == 1 && code == CURLE_OK) {
    // A single byte was served by range. With neither a strong ETag nor per-chunk digests, nothing
    // ties separate ranges to one version of the package, so only a whole download is trusted.
    return result.etag.empty() && manifest.chunk_sha256.empty() ? WholeOnly : RangeCapable;
  }
  // Transport failures get libcurl's code and text. A completed exchange that matched neither
  // verdict is a range mismatch.
  if (code != CURLE_OK && code != CURLE_WRITE_ERROR) {
    message = FormatTransferError(kMsgSiteDownload, code, transfer.errorBuffer);
  } else {
    message = kMsgProbeRangeMismatch;
  }
  return ProbeFailed;
}

}  // namespace

ProbeVerdict ProbeMirror(const std::string& mirrorUrl, const Manifest& manifest,
                         std::uint64_t probeOffset, HANDLE stopEvent, const curl_blob& trust,
                         ProbeResult& result, std::wstring& message,
                         ProbeObservation* observation) {
  // Declared in this order so the transfer leaves the multi handle first.
  UniqueCurlMulti multi(curl_multi_init());
  // A one-byte range: start and end are both the probe offset.
  HttpsTransfer transfer;
  InitTransfer(transfer, RangeProbe);
  transfer.rangeStart = probeOffset;
  transfer.rangeEnd = probeOffset;
  // The package size from the manifest is given to the transfer as the expected total.
  transfer.expectedTotal = manifest.size;
  CURLcode code = CURLE_OK;
  // Any step's failure, including a null multi handle, skips the rest and leaves `finished` false.
  const bool finished = multi &&
                        ConfigureTransfer(multi.get(), transfer, mirrorUrl, trust, true,
                                          kProbeTimeoutSeconds) &&
                        RunTransfer(multi.get(), transfer, stopEvent, code, nullptr);
  ProbeVerdict verdict = ProbeFailed;
  if (finished) {
    verdict = Judge(transfer, code, mirrorUrl, manifest, result, message);
  } else {
    // Setup and run failures share one generic message; no libcurl detail is given.
    message = kMsgProbeFailed;
  }
  // Filled whether or not the transfer finished, so status stays 0 when no response arrived.
  if (observation != nullptr) {
    observation->curlCode = code;
    observation->status = transfer.status;
    observation->contentRange = transfer.contentRange;
    observation->contentLengthSeen = transfer.contentLengthSeen;
    observation->contentLength = transfer.contentLength;
    observation->contentEncoding = transfer.contentEncoding;
    observation->contentType = transfer.contentType;
    observation->etag = transfer.etag;
  }
  return verdict;
}
