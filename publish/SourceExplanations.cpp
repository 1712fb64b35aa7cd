// The operator's English about download sources and headless installs:
// what a probe saw, why a source fails, where an install's refusal points.
#include <algorithm>
#include <cstdio>

#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "install/InstallMessages.h"
#include "net/NetMessages.h"
#include "publish/ExplanationText.h"
#include "publish/Explanations.h"

using namespace explain;

// Turns a probe's observation into one line for the operator. A status of 0 means no HTTP answer
// arrived, and the curl code is added only when it is not CURLE_OK, so status 0 with code 6 gives
// "none (curl 6)". Otherwise the headers follow in a fixed order and only when present, except
// ETag, which always appears. For example, 206 with Content-Range "bytes 0-0/1000", Content-Length
// 1 and no ETag gives "HTTP 206, Content-Range: bytes 0-0/1000, Content-Length: 1, ETag: none".
std::wstring DescribeResponse(const ProbeObservation& seen) {
  if (seen.status == 0) {
    return L"none" + (seen.curlCode != CURLE_OK
                          ? L" (curl " + N(static_cast<std::uint64_t>(seen.curlCode)) + L")"
                          : std::wstring());
  }
  std::wstring text = L"HTTP " + N(static_cast<std::uint64_t>(seen.status));
  if (!seen.contentRange.empty()) text += L", Content-Range: " + Utf8ToWide(seen.contentRange);
  // Content-Length is tested through contentLengthSeen rather than its value, so an explicit
  // "Content-Length: 0" is still shown, while an absent header leaves the part out.
  if (seen.contentLengthSeen) text += L", Content-Length: " + N(seen.contentLength);
  if (!seen.contentEncoding.empty()) {
    text += L", Content-Encoding: " + Utf8ToWide(seen.contentEncoding);
  }
  if (!seen.contentType.empty()) text += L", Content-Type: " + Utf8ToWide(seen.contentType);
  // The ETag part is never left out; "none" stands for a missing or empty ETag so that its absence
  // is visible in the line.
  text += L", ETag: " + (seen.etag.empty() ? std::wstring(L"none") : Utf8ToWide(seen.etag));
  return text;
}

namespace {

// "bytes FIRST-LAST/TOTAL" as numbers; false for any other form.
bool ReadContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last,
                      std::uint64_t& total) {
  // The fourth conversion, %c, only succeeds when a character follows TOTAL. So exactly 3
  // conversions means the text ends right after the total: "bytes 0-0/1048576" gives 3, while
  // "bytes 0-0/1048576x" gives 4 and is refused.
  unsigned long long a = 0, b = 0, c = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%c", &a, &b, &c, &end) != 3) return false;
  first = a;
  last = b;
  total = c;
  return true;
}

// The remedy appended whenever a certificate is reported as untrusted, both by TransferReason and
// by ExplainCertificate, so both give the same advice.
const wchar_t kUsePublicCa[] =
    L"use a certificate from a public CA for this host (for a staging server, give its CA with "
    L"--ca PEM)";

// Explains a transfer that produced no HTTP status, from its curl code alone, as a cause followed
// by what to do. Codes not listed fall to the default, which names the number so that it can be
// looked up in the message.
std::wstring TransferReason(CURLcode code, const CertificateLook* certificate) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      // The certificate look is optional: ExplainServedBytes passes null, and callers pass one
      // only when a failed certificate was fetched again. Without it the text cannot tell an
      // untrusted chain from a wrong host, so it names both.
      if (certificate != nullptr) return ExplainCertificate(*certificate);
      return L"the server's certificate is not trusted or names another host: " +
             std::wstring(kUsePublicCa);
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

// Smaller than this and than half the package, a body is a page, not the
// package: a login, error or parking page, whatever its type.
constexpr std::uint64_t kPageBytes = 1 << 20;

// Compares only the media type. It drops parameters after ';', trailing spaces and ASCII case, so
// "Text/HTML ; charset=utf-8" becomes "text/html" and matches. Leading spaces are not removed, so
// " text/html" does not match.
bool IsHtml(const std::string& contentType) {
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  // Only A to Z are lowered; every other byte, including UTF-8 sequences, is kept as it is.
  std::transform(type.begin(), type.end(), type.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return type == "text/html" || type == "application/xhtml+xml";
}

// A successful answer that is a web page rather than the package: a page
// type, or a body far smaller than the package.
bool ServesWebPage(const ProbeObservation& seen, const Manifest& manifest, std::uint64_t& bytes) {
  // Only 2xx answers can be a page served in place of the package; other statuses are explained by
  // their code in ExplainProbeFailure.
  if (seen.status < 200 || seen.status > 299) return false;
  std::uint64_t first = 0, last = 0, total = 0;
  // bytes starts as the Content-Length, but it counts only as known when the header was actually
  // seen.
  bool known = seen.contentLengthSeen;
  bytes = seen.contentLength;
  // A 206 body is only the one byte asked for, so the TOTAL of its Content-Range is taken as the
  // served file's size instead. When the range cannot be parsed, the Content-Length stays in bytes
  // and counts only if it was seen.
  if (seen.status == 206 && ReadContentRange(seen.contentRange, first, last, total)) {
    known = true;
    bytes = total;
  }
  // An HTML type marks a page whatever its size, even when no length is known.
  if (IsHtml(seen.contentType)) return true;
  // The body counts as a page only when its size is below both 1 MiB and half the package. For a
  // 1572864-byte package, half is 786432, so a 900000-byte body is not a page, though it is under
  // 1 MiB. With a 100 MiB package, a 206 whose total is 5000 is a page.
  return known && bytes < kPageBytes && bytes < manifest.size / 2;
}

}  // namespace

// Explains a certificate in one of two shapes. When the chain is trusted but the certificate
// doesn't name the host, the text says so. In every other case the certificate is reported as not
// trusted. The names it holds are joined with ", ".
std::wstring ExplainCertificate(const CertificateLook& look) {
  std::wstring names;
  for (std::size_t i = 0; i < look.names.size(); ++i) {
    names += (i == 0 ? L"" : L", ") + Utf8ToWide(look.names[i]);
  }
  const std::wstring host = Utf8ToWide(look.host);
  // held stays empty when the certificate was never seen, and the untrusted branch then leaves it
  // out.
  const std::wstring held =
      look.seen ? (names.empty() ? L"it names no host" : L"it names " + names) : std::wstring();
  // The host-mismatch text needs all three facts: a seen certificate, a trusted chain, and no
  // match for the host. A trusted certificate that does name the host still falls to the untrusted
  // text below.
  if (look.chainTrusted && look.seen && !look.namesHost) {
    const bool address = host.find_first_not_of(L"0123456789.") == std::wstring::npos ||
                         host.find(L':') != std::wstring::npos;
    return L"the server's certificate is trusted but is for another host: " + held + L", not " +
           host +
           (address ? L"; write the server's host name in the address, not its IP address"
                    : L"; give the server a certificate for " + host +
                          L", or use a name it holds in the address");
  }
  std::wstring reason = L"the server's certificate is not trusted";
  // The validity note is added only when the certificate was seen and found outside its validity
  // period.
  if (look.seen && look.outsideValidity) reason += L" (it has expired, or is not valid yet)";
  // An unseen certificate has no names to report, so only the remedy follows.
  if (!look.seen) return reason + L": " + kUsePublicCa;
  reason += L": " + held;
  // ", not HOST" appears only when the names miss the host. An untrusted certificate that does
  // name the host gets just its names and the remedy.
  if (!look.namesHost) reason += L", not " + host;
  return reason + L"; " + kUsePublicCa;
}

// Explains why a source failed the probe. The order of the tests decides which cause is reported:
// first the installer's own messages, then a missing HTTP status, then status classes, a page
// served instead, compression, the three 206 range checks, a 200 of the wrong size, and finally a
// generic text. The fallback is reached by any answer that no earlier test explains.
std::wstring ExplainProbeFailure(const ProbeObservation& seen, const Manifest& manifest,
                                 const std::wstring& message, const CertificateLook* certificate) {
  // message is compared with the installer's constants by exact text, so it must be the unchanged
  // message the probe returned.
  if (message == kMsgProbeFailed) return L"the probe could not be made";
  if (message == kMsgProbeBadRedirect) {
    return L"the source redirects to an address that is not a valid https:// URL: make its "
           L"redirects end at https://";
  }
  // With no HTTP status only the curl code can tell what went wrong, and the certificate look, if
  // any, is passed on for a verification failure.
  if (seen.status == 0) return TransferReason(seen.curlCode, certificate);
  const std::wstring status =
      L"the server answered HTTP " + N(static_cast<std::uint64_t>(seen.status));
  const std::wstring size = N(manifest.size);
  if (seen.status == 404 || seen.status == 410) {
    return status + L" (not found): upload the package to this address, or correct the address";
  }
  if (seen.status == 401 || seen.status == 403) {
    return status + L" (forbidden): allow anonymous downloads of the package";
  }
  // The probe asks only for byte 0, so a 416 means the served file can't supply even that byte.
  // The Content-Range is shown as it came, even when it is empty.
  if (seen.status == 416) {
    return status + L" (range not satisfiable, " + Utf8ToWide(seen.contentRange) +
           L"): the file served there is not the package of " + size + L" bytes; " +
           kMakeManifestAgain;
  }
  // Any status of 500 or more counts as a server error, not only the standard ones.
  if (seen.status >= 500) return status + L" (server error): fix the server, then check again";
  std::uint64_t pageBytes = 0;
  // A page is looked for before Content-Encoding, so a compressed login page is reported as a
  // page. pageBytes receives the size that ServesWebPage judged, which for a 206 is the range's
  // total.
  if (ServesWebPage(seen, manifest, pageBytes)) {
    return status + L" with a web page (" +
           (seen.contentType.empty() ? std::wstring(L"no type") : Utf8ToWide(seen.contentType)) +
           L", " + N(pageBytes) + L" bytes), not the package of " + size +
           L" bytes: a login, error or parking page? Serve the package's file at this address";
  }
  if (!seen.contentEncoding.empty()) {
    return status + L" compressed as " + Utf8ToWide(seen.contentEncoding) +
           L": serve the package as it is, without Content-Encoding";
  }
  std::uint64_t first = 0, last = 0, total = 0;
  // The three checks on a parsed 206 run in this order. With a 1000-byte manifest, a total of 999
  // is reported as a different file. A total of 1000 with bytes 0-1023 is reported as bad range
  // support. A correct range whose Content-Length is not 1 is reported the same way.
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
    // The length check applies only when a Content-Length was seen; a missing header passes it.
    if (seen.contentLengthSeen && seen.contentLength != 1) {
      return status + L" with Content-Length " + N(seen.contentLength) +
             L" for one byte: fix the server's range support, or remove the source";
    }
  }
  // A 200 means the range was ignored. Its full Content-Length is compared with the manifest only
  // when seen, and an equal length falls to the generic text below.
  if (seen.status == 200 && seen.contentLengthSeen && seen.contentLength != manifest.size) {
    return L"the server ignores byte ranges and sends a file of " + N(seen.contentLength) +
           L" bytes, the manifest says " + size + L": " + kMakeManifestAgain;
  }
  return status +
         L", not 206 with byte 0 of the package: serve the package's file there with "
         L"byte ranges, or remove the source";
}

// Warns about a source that passed but can only be downloaded whole. sourceNumber is printed as
// given. The text depends only on whether the answer was a 206.
std::wstring WholeFileWarning(std::size_t sourceNumber, const ProbeObservation& seen) {
  const std::wstring source = L"source " + N(sourceNumber);
  // Any status other than 206, 200 included, is described as ignoring byte ranges.
  if (seen.status != 206) {
    return source +
           L" ignores byte ranges, so the installer can only download it whole, over "
           L"one connection, starting again after any break: enable byte ranges on the server";
  }
  // A 206 reaching this point has usable ranges but no way to verify them: the text assumes a weak
  // or missing ETag and no chunk digests.
  return source +
         L" serves byte ranges, but its ETag is weak or missing and the manifest has "
         L"no chunk digests, so ranges cannot be verified and the installer downloads it whole: "
         L"make the manifest with chunk digests (without --no-chunk-digests), or serve a "
         L"strong ETag";
}

// Explains a download that ended early. A status of 0 is a transfer failure and is explained by
// its curl code, without a certificate look. Otherwise the text reports how many bytes of the
// answer arrived before it ended.
std::wstring ExplainServedBytes(std::int32_t status, std::uint64_t received, CURLcode code) {
  if (status == 0) return TransferReason(code, nullptr);
  return L"the download ended after " + N(received) + L" bytes of the answer (HTTP " +
         N(static_cast<std::uint64_t>(status)) +
         L") without the bytes asked for: fix the server, or remove the source";
}

// The wording asserts that the sizes match, so it fits only once the served size has been found
// equal to the manifest's. Both digests are shown as given.
std::wstring ExplainServedSha256(const std::string& servedSha256,
                                 const std::string& manifestSha256) {
  return L"the file served there has the manifest's size, but its SHA-256 is " +
         Utf8ToWide(servedSha256) + L", the manifest says " + Utf8ToWide(manifestSha256) + L": " +
         kMakeManifestAgain;
}

// Explains why the manifest document could not be fetched, with the same steps as a probe failure:
// the fetch message, then a missing status, then status classes.
std::wstring ExplainDocumentFailure(const DocumentObservation& seen, const std::wstring& message,
                                    const CertificateLook* certificate) {
  if (message == kMsgFetchFailed) return L"the fetch could not be made";
  if (seen.status == 0) return TransferReason(seen.curlCode, certificate);
  const std::wstring status =
      L"the address answered HTTP " + N(static_cast<std::uint64_t>(seen.status));
  if (seen.status == 404 || seen.status == 410) {
    return status + L" (not found): upload the manifest to this address, or correct the address";
  }
  if (seen.status == 401 || seen.status == 403) {
    return status + L" (forbidden): allow anonymous downloads of the manifest";
  }
  if (seen.status >= 500) return status + L" (server error): fix the server, then check again";
  // Every other status apart from 200, including 3xx and 206, gets the generic advice.
  if (seen.status != 200) return status + L", not 200 with the manifest: serve it there";
  // A 200 reaching this point was refused for size or encoding, and the text names the limit of
  // 2097152 bytes.
  return status +
         L" with more than 2097152 bytes (2 MiB), or compressed: serve the manifest "
         L"itself there, without Content-Encoding";
}

namespace {

// An empty host returns false. Any mix of digits and dots returns true, "1..2" included, so such a
// host is reported as an IP address before the empty-label test below.
bool IsDigitsAndDots(const std::string& host) {
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

// Lowers only A to Z and leaves other bytes as they are. The string is taken by value and changed
// in place.
std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// What is wrong with an address's host for players; empty when nothing.
std::wstring HostProblem(const std::string& url) {
  // An address with no "://" produces no warning at all; the manifest's parser decides elsewhere
  // whether it is valid.
  std::size_t start = url.find("://");
  if (start == std::string::npos) return std::wstring();
  start += 3;
  // The authority ends at the first '/', '?' or '#' after the scheme, or at the end of the string
  // when none follows.
  const std::size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  std::string host;
  // A bracketed IPv6 host is kept with its brackets, up to and including ']'. With no ']', find
  // returns npos, npos+1 wraps to 0, and the host is empty, so the empty-label test reports it.
  if (!authority.empty() && authority[0] == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    // A port is cut at the first colon, so "example.com:8443" yields "example.com". The lowered
    // form is used for the tests, and the original spelling for the text.
    host = authority.substr(0, authority.find(':'));
  }
  const std::string lower = Lowercase(host);
  const std::wstring shown = Utf8ToWide(host);
  const bool ipv6 = !lower.empty() && lower[0] == '[';
  // A name longer than 10 characters that ends in ".localhost", such as "app.localhost", counts as
  // loopback. ".localhost" itself has exactly 10 characters, so it fails here and is reported for
  // its leading dot instead.
  const bool loopbackName =
      lower == "localhost" || lower == "localhost.localdomain" || lower == "ip6-localhost" ||
      lower == "ip6-loopback" ||
      (lower.size() > 10 && lower.compare(lower.size() - 10, 10, ".localhost") == 0);
  // 127.x counts only when the whole host is digits and dots, so "127.example.com" is judged as a
  // name and not as loopback.
  const bool loopbackAddress = (IsDigitsAndDots(lower) && lower.compare(0, 4, "127.") == 0) ||
                               lower == "0.0.0.0" || lower == "[::1]" || lower == "[::]";
  if (loopbackName || loopbackAddress) {
    return L"names " + shown +
           L", which on a player's PC is the player's own machine: give the server's public host "
           L"name";
  }
  // Any bracketed host, or any digits-and-dots host, is reported as an IP address.
  if (ipv6 || IsDigitsAndDots(lower)) {
    return L"names its server by IP address (" + shown +
           L"); players' installers check the certificate against the host, and Windows' TLS "
           L"refuses a certificate for an IP address: give the server's host name";
  }
  if (lower.empty() || lower.front() == '.' || lower.back() == '.' ||
      lower.find("..") != std::string::npos) {
    return L"has an empty label in its host " + Quoted(host) +
           L" (two dots in a row, or a dot at either end), which players' installers cannot "
           L"match to a certificate: correct the host name";
  }
  return std::wstring();
}

}  // namespace

// Collects host warnings for every source of the manifest, numbered from 1 in manifest order,
// followed by those for the two link fields. An empty result means no address raised a warning.
std::vector<std::wstring> AddressWarnings(const Manifest& manifest) {
  std::vector<std::wstring> warnings;
  for (std::size_t i = 0; i < manifest.mirrors.size(); ++i) {
    const std::wstring problem = HostProblem(manifest.mirrors[i]);
    if (!problem.empty()) {
      warnings.push_back(L"source " + N(i + 1) + L" " + Utf8ToWide(manifest.mirrors[i]) + L" " +
                         problem);
    }
  }
  // The keys label the links in the warnings, and the pointers refer to the manifest's own
  // strings, which are only read here.
  const std::pair<const char*, const std::string*> links[] = {{"discord", &manifest.discord},
                                                              {"line", &manifest.line}};
  for (const auto& [key, link] : links) {
    // Empty links are skipped, since an empty link is not an address to warn about.
    const std::wstring problem = link->empty() ? std::wstring() : HostProblem(*link);
    if (!problem.empty()) {
      warnings.push_back(Quoted(std::string(key)) + L" " + Utf8ToWide(*link) + L" " + problem);
    }
  }
  return warnings;
}

std::wstring ExplainDownloadedSha256(const std::string& manifestSha256) {
  return L"the downloaded file has the manifest's size but not its SHA-256 " +
         Utf8ToWide(manifestSha256) +
         L": a source serves another file; run mirrors check --download on the manifest for "
         L"what each source serves";
}

// Points an operator from the installer's player-facing refusal to the cause and to the tool
// command that explains it. The tests run in order and the first match wins. An empty string is
// returned for any message that no branch recognizes.
std::wstring ExplainInstallRefusal(const std::wstring& message,
                                   const CertificateLook* certificate) {
  const std::wstring fieldPrefix = kMsgManifestFieldPrefix;
  // Field errors are matched by prefix, since the pinned prefix and suffix surround a field's
  // name, and an exact comparison would miss them.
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
  // Searching for the separator followed by the failure text matches it whatever site label comes
  // before the separator.
  const std::wstring failedCertificate =
      std::wstring(kMsgTransferSiteSeparator) + kMsgTransferCertificateFailed;
  const std::wstring otherHost = std::wstring(kMsgTransferSiteSeparator) + kMsgTransferHostMismatch;
  if (message.find(failedCertificate) != std::wstring::npos ||
      message.find(otherHost) != std::wstring::npos) {
    // A certificate look, when given, replaces the generic text with one that names the
    // certificate's fault.
    if (certificate != nullptr) return ExplainCertificate(*certificate);
    return L"a server's certificate is not trusted or names another host: run mirrors check on "
           L"the manifest for each source's certificate";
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
  // Most of the pinned ZIP inspection messages begin with "ZIP ". The two that don't are listed by
  // name.
  if (StartsWith(message, L"ZIP ") || message == kMsgZipOpenFailed ||
      message == kMsgExtractPathTooLong) {
    return L"the installer's inspection refuses the package: run package check on it for the "
           L"reason";
  }
  if (message == kMsgTopLevelItemExists) {
    return L"DIR already holds an item of the package: choose an empty folder";
  }
  // StartsWith is used because the pinned text ends in a full-width colon and the refusal carries
  // more after it, which an exact comparison would miss. The same holds for the unsettled-recovery
  // message below.
  if (StartsWith(message, kMsgStageInUse)) {
    return L"another program holds the staging folder of an interrupted install in DIR: close it "
           L"and run again";
  }
  if (StartsWith(message, kMsgRecoveryUnsettled)) {
    return L"an interrupted install in DIR cannot be finished: see what stands in DIR and in the "
           L"staging folder named";
  }
  // Both the downloader's and the extractor's out-of-space messages lead to the same advice.
  if (message == kMsgDiskFull || message == kMsgNotEnoughSpace) {
    return L"not enough free space on DIR's drive: free space or choose another drive";
  }
  if (message == kMsgNotLocalFolder) {
    return L"DIR must be a folder on a drive letter (I:\\..., T:\\..., or a Windows path)";
  }
  return std::wstring();
}
