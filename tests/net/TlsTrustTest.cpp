// Which certificates are trusted: the choice of trust source, the embedded
// bundle and its refusals, and real TLS failures against the scenario
// server's wrong, expired and unknown certificates with their messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "net/HttpsTransfer.h"
#include "net/NetMessages.h"
#include "net/TlsTrust.h"
#include "net/UniqueCurl.h"
#include "resources/resource_ids.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(ChooseTrustSource, OnlySchannelOutsideWineAndWindows61UsesTheSystemStore) {
  const struct {
    const char* backend;
    bool windows61;
    bool wine;
    TrustSource source;
  } cases[] = {
      {"Schannel", false, false, TrustSource::SystemStore},
      {"Schannel", true, false, TrustSource::EmbeddedBundle},
      {"Schannel", false, true, TrustSource::EmbeddedBundle},
      {"Schannel", true, true, TrustSource::EmbeddedBundle},
      {"schannel", false, false, TrustSource::EmbeddedBundle},
      {"Schannel/1.0", false, false, TrustSource::EmbeddedBundle},
      {"OpenSSL/3.0.11", false, false, TrustSource::EmbeddedBundle},
      {"mbedTLS/3.4.0", false, false, TrustSource::EmbeddedBundle},
      {nullptr, false, false, TrustSource::EmbeddedBundle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseTrustSource(c.backend, c.windows61, c.wine), c.source)
        << (c.backend ? c.backend : "(none)") << " 6.1=" << c.windows61 << " wine=" << c.wine;
  }
}

// The default test prefix reports Windows 6.1 and runs under Wine: both
// choose the bundle of the program's own resources.
TEST(LoadTlsTrust, UsesTheEmbeddedBundleHere) {
  ASSERT_TRUE(IsRunningUnderWine()) << "these tests run under Wine";
  ASSERT_TRUE(IsWindows61()) << "the test prefix reports Windows 7";
  curl_blob trust{};
  std::wstring message;
  ASSERT_TRUE(LoadTlsTrust(trust, message));
  EXPECT_TRUE(message.empty());
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(IDR_CA_BUNDLE), RT_RCDATA);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(trust.data, LockResource(LoadResource(self, resource)));
  EXPECT_EQ(trust.len, SizeofResource(self, resource));
  EXPECT_EQ(trust.flags, static_cast<unsigned int>(CURL_BLOB_NOCOPY));
  const std::string bundle(static_cast<const char*>(trust.data), trust.len);
  EXPECT_EQ(bundle.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  // The test programs' bundle carries the test CA after the public roots.
  const std::string testCa = ReadWholeFile(L"T:\\testca\\ca.pem");
  ASSERT_FALSE(testCa.empty());
  EXPECT_NE(bundle.find(testCa), std::string::npos);
}

// Modules built beside this test: one without resources, one whose
// RCDATA 101 is empty.
HMODULE LoadSibling(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  path.erase(path.find_last_of(L'\\') + 1);
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

TEST(LoadEmbeddedCaBundle, MissingOrEmptyResourceIsRefused) {
  const struct {
    const wchar_t* module;
    const wchar_t* message;
  } cases[] = {
      {L"net_no_ca_bundle.dll", L"目前的 TLS 後端需要內嵌 CA 憑證資源。"},
      {L"net_empty_ca_bundle.dll", L"內嵌 CA 憑證資源無法讀取。"},
  };
  for (const auto& c : cases) {
    const HMODULE module = LoadSibling(c.module);
    ASSERT_NE(module, nullptr) << GetLastError();
    curl_blob trust{};
    trust.len = 7;
    std::wstring message;
    EXPECT_FALSE(LoadEmbeddedCaBundle(module, trust, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(trust.len, 0u);
    EXPECT_EQ(trust.data, nullptr);
    FreeLibrary(module);
  }
}

struct CertificateCase {
  const char* name;
  TestListener listener;
  bool foreignTrust;
  std::wstring message;
};

// libcurl verifies the chain itself when given a CA blob, so its texts are
// the same on Windows and under Wine. A host mismatch found this way does not
// name SEC_E_WRONG_PRINCIPAL, hence the general verification kind.

TEST(CertificateFailures, EndWithCode60AndTheVerificationMessage) {
  const CertificateCase cases[] = {
      {"UnknownCa", LocalhostCertificate, true,
       L"設定站：HTTPS 憑證驗證失敗（curl 60）。 schannel: CertGetCertificateChain trust error "
       L"CERT_TRUST_IS_PARTIAL_CHAIN"},
      {"SelfSigned", SelfSignedCertificate, false,
       L"設定站：HTTPS 憑證驗證失敗（curl 60）。 schannel: CertGetCertificateChain trust error "
       L"CERT_TRUST_IS_UNTRUSTED_ROOT"},
      {"WrongHost", OtherHostCertificate, false,
       L"設定站：HTTPS 憑證驗證失敗（curl 60）。 schannel: CertGetNameString() failed to match "
       L"connection hostname (localhost) against server certificate names"},
      {"Expired", ExpiredCertificate, false,
       L"設定站：HTTPS 憑證驗證失敗（curl 60）。 schannel: CertGetCertificateChain trust error "
       L"CERT_TRUST_IS_NOT_TIME_VALID"},
  };
  for (const auto& c : cases) {
    UniqueCurlMulti multi(curl_multi_init());
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HttpsTransfer transfer;
    InitTransfer(transfer, Document);
    ASSERT_TRUE(ConfigureTransfer(multi.get(), transfer, TestUrl("/log/x", c.listener),
                                  c.foreignTrust ? ForeignTrust() : TestCaTrust(), true, 20));
    CURLcode code = CURLE_OK;
    ASSERT_TRUE(RunTransfer(multi.get(), transfer, stop.get(), code, nullptr));
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION) << c.name;
    EXPECT_EQ(transfer.status, 0) << c.name;
    EXPECT_EQ(FormatTransferError(kMsgSiteConfig, code, transfer.errorBuffer), c.message)
        << c.name;
  }
}

// What a transfer over the listener's certificate ends with.
struct Verdict {
  CURLcode code = CURLE_OK;
  bool accepted = false;
  std::wstring message;
};

Verdict FetchOver(TestListener listener) {
  UniqueCurlMulti multi(curl_multi_init());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  Verdict verdict;
  EXPECT_TRUE(ConfigureTransfer(multi.get(), transfer, TestUrl("/log/x", listener),
                                TestCaTrust(), true, 20));
  EXPECT_TRUE(RunTransfer(multi.get(), transfer, stop.get(), verdict.code, nullptr));
  verdict.accepted = transfer.accepted;
  verdict.message = FormatTransferError(kMsgSiteConfig, verdict.code, transfer.errorBuffer);
  return verdict;
}

std::vector<BYTE> DerOfPem(const std::wstring& path) {
  const std::string pem = ReadWholeFile(path);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return {};
  }
  return der;
}

// The trust status that the system's chain check gives a test certificate
// when it checks the whole chain for revocation, as libcurl's Schannel code
// asks it to: for the chain as a whole, and for its first simple chain,
// which is the one libcurl reads.
struct ChainStatus {
  DWORD chain = 0;
  DWORD simpleChain = 0;
};

ChainStatus CheckChainOf(const wchar_t* certificateName) {
  ChainStatus status;
  const std::vector<BYTE> ca = DerOfPem(L"T:\\testca\\ca.pem");
  const std::vector<BYTE> leaf = DerOfPem(std::wstring(L"T:\\testca\\") + certificateName);
  EXPECT_FALSE(ca.empty());
  EXPECT_FALSE(leaf.empty());
  HCERTSTORE issuers =
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  PCCERT_CONTEXT certificate =
      CertCreateCertificateContext(X509_ASN_ENCODING, leaf.data(), static_cast<DWORD>(leaf.size()));
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  CERT_CHAIN_PARA parameters = {};
  parameters.cbSize = sizeof parameters;
  if (issuers != nullptr && certificate != nullptr &&
      CertAddEncodedCertificateToStore(issuers, X509_ASN_ENCODING, ca.data(),
                                       static_cast<DWORD>(ca.size()), CERT_STORE_ADD_ALWAYS,
                                       nullptr) &&
      CertGetCertificateChain(nullptr, certificate, nullptr, issuers, &parameters,
                              CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, &chain)) {
    status.chain = chain->TrustStatus.dwErrorStatus;
    status.simpleChain = chain->rgpChain[0]->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);
  }
  if (certificate != nullptr) CertFreeCertificateContext(certificate);
  if (issuers != nullptr) CertCloseStore(issuers, 0);
  return status;
}

constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// Behind captive portals and filtering gateways the revocation servers are
// out of reach; that alone must not stop the download.
TEST(Revocation, UnreachableRevocationServerDoesNotBlockTheTransfer) {
  // The system does try the distribution point and finds it offline.
  EXPECT_NE(CheckChainOf(L"crloffline.pem").chain & kRevocationUnknown, 0u);
  const Verdict verdict = FetchOver(RevocationUnreachableCertificate);
  EXPECT_EQ(verdict.code, CURLE_OK) << testing::PrintToString(verdict.message);
  EXPECT_TRUE(verdict.accepted);
}

// Only an unknown revocation status passes: a certificate its CA's CRL
// lists as revoked is refused like any other bad certificate.
TEST(Revocation, CertificateListedAsRevokedIsRefused) {
  // The unreachable distribution point gives a revocation result every
  // time (a CRL's verdict may come from a cache), so it shows whether such
  // results reach the status libcurl reads at all.
  const ChainStatus offline = CheckChainOf(L"crloffline.pem");
  if ((offline.simpleChain & kRevocationUnknown) == 0) {
    GTEST_SKIP() << "Wine's crypt32 marks revocation results (here the unreachable distribution "
                    "point's offline status) only on the chain context and its elements, never "
                    "on the simple chain whose status libcurl's Schannel check reads, so no "
                    "revocation result, a revoked certificate's included, reaches libcurl "
                    "under Wine";
  }
  EXPECT_NE(CheckChainOf(L"revoked.pem").simpleChain & CERT_TRUST_IS_REVOKED, 0u);
  const Verdict verdict = FetchOver(RevokedCertificate);
  EXPECT_EQ(verdict.code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(verdict.message,
            L"設定站：HTTPS 憑證驗證失敗（curl 60）。 schannel: CertGetCertificateChain trust error "
            L"CERT_TRUST_IS_REVOKED");
}

TEST(CertificateFailures, TheSameServerWithTheTestCaIsTrusted) {
  UniqueCurlMulti multi(curl_multi_init());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  ASSERT_TRUE(ConfigureTransfer(multi.get(), transfer, TestUrl("/log/x"), TestCaTrust(), true, 20));
  CURLcode code = CURLE_WRITE_ERROR;
  ASSERT_TRUE(RunTransfer(multi.get(), transfer, stop.get(), code, nullptr));
  EXPECT_EQ(code, CURLE_OK) << transfer.errorBuffer;
  EXPECT_TRUE(transfer.accepted);
}

}  // namespace
