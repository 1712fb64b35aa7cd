// The operator's English about download sources and headless installs:
// what a probe saw, why a source fails, where an install's refusal points.
#include <cstdio>

#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "install/InstallMessages.h"
#include "net/NetMessages.h"
#include "publish/ExplanationText.h"
#include "publish/Explanations.h"

using namespace explain;

std::wstring DescribeResponse(const ProbeObservation& seen) {
  if (seen.status == 0) {
    return L"none" + (seen.curlCode != CURLE_OK
                          ? L" (curl " + N(static_cast<std::uint64_t>(seen.curlCode)) + L")"
                          : std::wstring());
  }
  std::wstring text = L"HTTP " + N(static_cast<std::uint64_t>(seen.status));
  if (!seen.contentRange.empty()) text += L", Content-Range: " + Utf8ToWide(seen.contentRange);
  if (seen.contentLengthSeen) text += L", Content-Length: " + N(seen.contentLength);
  if (!seen.contentEncoding.empty()) {
    text += L", Content-Encoding: " + Utf8ToWide(seen.contentEncoding);
  }
  text += L", ETag: " + (seen.etag.empty() ? std::wstring(L"none") : Utf8ToWide(seen.etag));
  return text;
}

namespace {

// "bytes FIRST-LAST/TOTAL" as numbers; false for any other form.
bool ReadContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last,
                      std::uint64_t& total) {
  unsigned long long a = 0, b = 0, c = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%c", &a, &b, &c, &end) != 3) return false;
  first = a;
  last = b;
  total = c;
  return true;
}

std::wstring TransferReason(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return L"the server's certificate is not trusted or names another host: use a "
             L"certificate from a public CA for this host (for a staging server, give its CA "
             L"with --ca PEM)";
    case CURLE_COULDNT_RESOLVE_HOST:
      return L"the host name does not resolve: check the address";
    case CURLE_COULDNT_CONNECT:
      return L"nothing accepts connections at that host and port: check the address and "
             L"the server";
    case CURLE_OPERATION_TIMEDOUT:
      return L"the server did not answer in time";
    case CURLE_SSL_CONNECT_ERROR:
      return L"the TLS handshake failed: the server must offer TLS 1.2 or newer";
    case CURLE_TOO_MANY_REDIRECTS:
      return L"more than 5 redirects: point the address nearer to the file";
    default:
      return L"the transfer failed (curl " + N(static_cast<std::uint64_t>(code)) +
             L"): see the message";
  }
}

}  // namespace

std::wstring ExplainProbeFailure(const ProbeObservation& seen, const Manifest& manifest,
                                 const std::wstring& message) {
  if (message == kMsgProbeFailed) return L"the probe could not be made";
  if (message == kMsgProbeBadRedirect) {
    return L"the source redirects to an address that is not a valid https:// URL: make its "
           L"redirects end at https://";
  }
  if (seen.status == 0) return TransferReason(seen.curlCode);
  const std::wstring status =
      L"the server answered HTTP " + N(static_cast<std::uint64_t>(seen.status));
  const std::wstring size = N(manifest.size);
  if (seen.status == 404 || seen.status == 410) {
    return status + L" (not found): upload the package to this address, or correct the address";
  }
  if (seen.status == 401 || seen.status == 403) {
    return status + L" (forbidden): allow anonymous downloads of the package";
  }
  if (seen.status == 416) {
    return status + L" (range not satisfiable, " + Utf8ToWide(seen.contentRange) +
           L"): the file served there is not the package of " + size + L" bytes; " +
           kMakeManifestAgain;
  }
  if (seen.status >= 500) return status + L" (server error): fix the server, then check again";
  if (!seen.contentEncoding.empty()) {
    return status + L" compressed as " + Utf8ToWide(seen.contentEncoding) +
           L": serve the package as it is, without Content-Encoding";
  }
  std::uint64_t first = 0, last = 0, total = 0;
  if (seen.status == 206 && ReadContentRange(seen.contentRange, first, last, total)) {
    if (total != manifest.size) {
      return L"the file served there has " + N(total) + L" bytes, the manifest says " + size +
             L": " + kMakeManifestAgain;
    }
    if (first != 0 || last != 0) {
      return status + L" with bytes " + N(first) + L"-" + N(last) +
             L" for the byte 0-0 it was asked: fix the server's range support, or remove the "
             L"source";
    }
    if (seen.contentLengthSeen && seen.contentLength != 1) {
      return status + L" with Content-Length " + N(seen.contentLength) +
             L" for one byte: fix the server's range support, or remove the source";
    }
  }
  if (seen.status == 200 && seen.contentLengthSeen && seen.contentLength != manifest.size) {
    return L"the server ignores byte ranges and sends a file of " + N(seen.contentLength) +
           L" bytes, the manifest says " + size + L": " + kMakeManifestAgain;
  }
  return status +
         L", not 206 with byte 0 of the package: serve the package's file there with "
         L"byte ranges, or remove the source";
}

std::wstring WholeFileWarning(std::size_t sourceNumber, const ProbeObservation& seen) {
  const std::wstring source = L"source " + N(sourceNumber);
  if (seen.status != 206) {
    return source +
           L" ignores byte ranges, so the installer can only download it whole, over "
           L"one connection, starting again after any break: enable byte ranges on the server";
  }
  return source +
         L" serves byte ranges, but its ETag is weak or missing and the manifest has "
         L"no chunk digests, so ranges cannot be verified and the installer downloads it whole: "
         L"make the manifest with chunk digests (without --no-chunk-digests), or serve a "
         L"strong ETag";
}

std::wstring ExplainInstallRefusal(const std::wstring& message) {
  const std::wstring fieldPrefix = kMsgManifestFieldPrefix;
  if (message == kMsgManifestNotJson || message == kMsgManifestBadNames ||
      message == kMsgManifestBadMirror || message == kMsgManifestBadChunkSha ||
      StartsWith(message, fieldPrefix)) {
    return L"the manifest at that address is refused: save it and run manifest check on it "
           L"for the reason";
  }
  if (message == kMsgFetchBadResponse) {
    return L"the manifest address did not answer 200 with a document of at most 2 MiB: check "
           L"the address";
  }
  const std::wstring certificate =
      std::wstring(kMsgTransferSiteSeparator) + kMsgTransferCertificateFailed;
  if (message.find(certificate) != std::wstring::npos) {
    return L"the server's certificate is not trusted: use one from a public CA (for a staging "
           L"server, give its CA with --ca PEM)";
  }
  if (message == kMsgProbeRangeMismatch || message == kMsgRangesMismatch ||
      message == kMsgWholeMismatch || message == kMsgNoVerifiableSource ||
      message == kMsgProbeBadRedirect) {
    return L"a source does not serve the manifest's package as it must: run mirrors check on "
           L"the manifest for each source's response";
  }
  if (message == kMsgPackageSizeMismatch || message == kMsgPackageDigestMismatch) {
    return L"the downloaded file is not the manifest's package: " +
           std::wstring(kMakeManifestAgain);
  }
  if (StartsWith(message, L"ZIP ") || message == kMsgZipOpenFailed ||
      message == kMsgExtractPathTooLong) {
    return L"the installer's inspection refuses the package: run package check on it for the "
           L"reason";
  }
  if (message == kMsgTopLevelItemExists) {
    return L"DIR already holds an item of the package: choose an empty folder";
  }
  if (StartsWith(message, kMsgStageInUse)) {
    return L"another program holds the staging folder of an interrupted install in DIR: close it "
           L"and run again";
  }
  if (StartsWith(message, kMsgRecoveryUnsettled)) {
    return L"an interrupted install in DIR cannot be finished: see what stands in DIR and in the "
           L"staging folder named";
  }
  if (message == kMsgDiskFull || message == kMsgNotEnoughSpace) {
    return L"not enough free space on DIR's drive: free space or choose another drive";
  }
  if (message == kMsgNotLocalFolder) {
    return L"DIR must be a folder on a drive letter (I:\\..., T:\\..., or a Windows path)";
  }
  return std::wstring();
}
