// Under Wine the embedded CA bundle is used even where the Windows version
// would let Schannel verify against the system store: Wine's Schannel checks
// no chain at all without a CA blob. This program runs in a prefix that
// reports Windows 10 to it (set by tools/wine-prefix).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/UniqueHandles.h"
#include "net/HttpsTransfer.h"
#include "net/TlsTrust.h"
#include "net/UniqueCurl.h"
#include "resources/resource_ids.h"
#include "tests/support/NetTestSupport.h"

namespace {

// RtlGetVersion, unlike VerifyVersionInfoW, is not held at 6.2 for programs
// without a compatibility manifest.
bool ReportsWindows10() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto getVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return getVersion != nullptr && getVersion(&version) == 0 && version.dwMajorVersion == 10;
}

CURLcode Fetch(const curl_blob& trust, TestListener listener) {
  UniqueCurlMulti multi(curl_multi_init());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  EXPECT_TRUE(ConfigureTransfer(multi.get(), transfer, TestUrl("/log/windows10", listener), trust,
                                true, 20));
  CURLcode code = CURLE_OK;
  EXPECT_TRUE(RunTransfer(multi.get(), transfer, stop.get(), code, nullptr));
  return code;
}

TEST(LoadTlsTrustOnWindows10, WineStillGetsTheEmbeddedBundle) {
  ASSERT_TRUE(ReportsWindows10()) << "the prefix does not report Windows 10 to this program";
  ASSERT_FALSE(IsWindows61());
  ASSERT_TRUE(IsRunningUnderWine());
  ASSERT_STREQ(curl_version_info(CURLVERSION_NOW)->ssl_version, "Schannel");

  curl_blob trust{};
  std::wstring message;
  ASSERT_TRUE(LoadTlsTrust(trust, message));
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(IDR_CA_BUNDLE), RT_RCDATA);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(trust.data, LockResource(LoadResource(self, resource)));
  EXPECT_EQ(trust.len, SizeofResource(self, resource));

  // With that trust the chain is really checked: the test CA (in this
  // program's bundle) passes, a self-signed certificate does not.
  EXPECT_EQ(Fetch(trust, LocalhostCertificate), CURLE_OK);
  EXPECT_EQ(Fetch(trust, SelfSignedCertificate), CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
