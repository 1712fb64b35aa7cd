// The operator tool's look at a certificate that failed verification: two
// handshakes with libcurl (CONNECT_ONLY), and the certificate's names read
// with CryptoAPI from the copy libcurl hands over (CURLINFO_CERTINFO).
#include "publish/CertificateCheck.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>

#include "core/Utf8.h"
#include "net/HttpsTransfer.h"

namespace {

// Owns one easy handle. The init can give null, which Handshake reports as CURLE_OUT_OF_MEMORY
// instead of using the handle.
struct EasyHandle {
  CURL* easy = curl_easy_init();
  ~EasyHandle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

// Owns the CryptoAPI certificate that ReadCertificate creates, and frees it when the look ends.
struct CertificateContext {
  PCCERT_CONTEXT context = nullptr;
  ~CertificateContext() {
    if (context != nullptr) CertFreeCertificateContext(context);
  }
};

// One TLS handshake with the server and no request. `verifyPeer`: the
// chain must lead to the trust, as in every transfer of the installer.
CURLcode Handshake(EasyHandle& handle, const std::string& url, const curl_blob& trust,
                   bool verifyPeer) {
  CURL* easy = handle.easy;
  if (easy == nullptr) return CURLE_OUT_OF_MEMORY;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  // Connect and handshake only: curl_easy_perform returns once TLS is up, without sending a
  // request.
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Revocation checks that cannot reach their source do not fail the handshake.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Host-name checking is off in both handshakes, so a trusted chain issued for another host still
  // succeeds. Names are compared afterwards by CertificateNameCovers.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verifyPeer ? 1L : 0L);
  // The chain is collected only in the unverified handshake, the one ReadCertificate reads from.
  curl_easy_setopt(easy, CURLOPT_CERTINFO, verifyPeer ? 0L : 1L);
  // An empty blob stands for the system store, as LoadTlsTrust leaves it, so libcurl's default
  // trust applies.
  if (trust.len != 0) curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trust);
  return curl_easy_perform(easy);
}

std::string HostOf(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  char* part = nullptr;
  // If any step fails, `host` stays empty.
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = part;
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  // An IPv6 host comes back in brackets, as in "[::1]". They are stripped so the text parses as an
  // address; a bare "[]" is kept, since the size must exceed 2.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

// An IP address in its usual text; empty for anything else.
std::string AddressText(int family, const void* bytes) {
  // 64 wide characters hold any IPv4 or IPv6 text form, whose longest is 45 characters plus the
  // terminator.
  wchar_t text[64] = {};
  if (InetNtopW(family, const_cast<void*>(bytes), text, 64) == nullptr) return std::string();
  return WideToUtf8(text);
}

// The host as an address is written back the usual way, so that "::0:1"
// meets "::1"; a name is lowercased.
std::string CanonicalHost(const std::string& host) {
  const std::wstring wide = Utf8ToWide(host);
  unsigned char bytes[16];
  if (InetPtonW(AF_INET, wide.c_str(), bytes) == 1) return AddressText(AF_INET, bytes);
  if (InetPtonW(AF_INET6, wide.c_str(), bytes) == 1) return AddressText(AF_INET6, bytes);
  std::string lower = host;
  // Only ASCII letters are lowered; the other bytes of a UTF-8 name pass unchanged.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

// The server's own certificate, first of the chain libcurl read.
bool ReadCertificate(CURL* easy, CertificateContext& certificate) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
      info->num_of_certs < 1) {
    return false;
  }
  // certinfo[0] is the server's own certificate. Its first "Cert:" field ends the search, whether
  // decoding succeeds or not, and no such field gives false.
  for (curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
    if (std::strncmp(field->data, "Cert:", 5) != 0) continue;
    const char* pem = field->data + 5;
    DWORD size = 0;
    // The first call sizes the DER buffer and the second decodes into it.
    // CRYPT_STRING_BASE64HEADER takes the PEM text with its BEGIN and END lines.
    if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr)) {
      return false;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                              nullptr)) {
      return false;
    }
    certificate.context =
        CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size);
    return certificate.context != nullptr;
  }
  return false;
}

// Its subject alternative names, or without them its common name.
std::vector<std::string> NamesOf(PCCERT_CONTEXT certificate) {
  std::vector<std::string> names;
  const CERT_INFO* info = certificate->pCertInfo;
  const PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  CERT_ALT_NAME_INFO* alternatives = nullptr;
  DWORD size = 0;
  if (extension != nullptr &&
      CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                          extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &alternatives,
                          &size)) {
    // Only DNS names and IP addresses of 4 or 16 bytes are taken. Other alternative-name kinds,
    // and addresses of other lengths, are skipped.
    for (DWORD i = 0; i < alternatives->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr) {
        names.push_back(WideToUtf8(entry.pwszDNSName));
      } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        const CRYPT_DATA_BLOB& address = entry.IPAddress;
        const std::string text = address.cbData == 4    ? AddressText(AF_INET, address.pbData)
                                 : address.cbData == 16 ? AddressText(AF_INET6, address.pbData)
                                                        : std::string();
        if (!text.empty()) names.push_back(text);
      }
    }
    // The decode allocated the structure itself, because of CRYPT_DECODE_ALLOC_FLAG, so it is
    // freed with LocalFree.
    LocalFree(alternatives);
  }
  // The common name is used only when no DNS name or IP address was collected, including when the
  // extension exists but holds neither.
  if (names.empty()) {
    wchar_t common[256] = {};
    // The returned count includes the terminator, so more than 1 means a non-empty name. Longer
    // names are cut to fit the 256-character buffer.
    if (CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0,
                           const_cast<char*>(szOID_COMMON_NAME), common, 256) > 1) {
      names.push_back(WideToUtf8(common));
    }
  }
  return names;
}

}  // namespace

bool CertificateNameCovers(const std::string& name, const std::string& host) {
  const std::string pattern = CanonicalHost(name);
  const std::string target = CanonicalHost(host);
  // Both sides are made canonical first, so "Example.COM" covers "example.com" and "::0:1" covers
  // "::1".
  if (pattern == target) return true;
  // "*.example.com" stands for exactly one more label on the left.
  if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0) {
    const std::size_t dot = target.find('.');
    // "*.example.com" covers "a.example.com", where the dot is at 1 and ".example.com" is equal.
    // It does not cover "a.b.example.com", which leaves ".b.example.com", nor "example.com", which
    // leaves ".com". The dot > 0 test refuses a target that starts with a dot.
    return dot != std::string::npos && dot > 0 && target.substr(dot) == pattern.substr(1);
  }
  return false;
}

CertificateLook LookAtCertificate(const std::string& url, const curl_blob& trust) {
  CertificateLook look;
  look.host = HostOf(url);
  {
    // This sits in its own block so the first connection is closed before the second opens.
    EasyHandle verified;
    // This is decided on its own, whether or not the certificate can be read afterwards.
    look.chainTrusted = Handshake(verified, url, trust, true) == CURLE_OK;
  }
  EasyHandle unverified;
  CertificateContext certificate;
  // On failure here the look keeps only host and chainTrusted, with seen left false.
  if (Handshake(unverified, url, trust, false) != CURLE_OK ||
      !ReadCertificate(unverified.easy, certificate)) {
    return look;
  }
  look.seen = true;
  // Nonzero means the current time lies before the certificate's start or after its end.
  look.outsideValidity = CertVerifyTimeValidity(nullptr, certificate.context->pCertInfo) != 0;
  look.names = NamesOf(certificate.context);
  // The names are compared against the host parsed from the URL.
  look.namesHost = std::any_of(look.names.begin(), look.names.end(), [&](const std::string& name) {
    return CertificateNameCovers(name, look.host);
  });
  return look;
}
