// The program players get, read as a data file: TalvoriaInstaller.exe as
// this build folder's configuration made it. Its CA bundle holds the public
// roots (and the configured extra CA, when there is one) but never the test
// CA; its manifest address is the configured one, never the test server's;
// its application manifest asks for asInvoker and declares nothing else.
// The test build of the same program (which the end-to-end tests drive) is
// read the same way, to show that the checks tell the two apart.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace {

// Set by the build from its configuration.
constexpr char kConfiguredHost[] = TALVORIA_CONFIGURED_MANIFEST_HOST;
constexpr bool kExtraCaConfigured = TALVORIA_EXTRA_CA_CONFIGURED != 0;
// A build given no address carries the placeholder, and refuses to download.
constexpr char kPlaceholderHost[] = "updates.talvoria.invalid";

constexpr wchar_t kShippedProgram[] = L"T:\\TalvoriaInstaller.exe";
constexpr wchar_t kTestProgram[] = L"T:\\tests\\e2e\\talvoria_installer_e2e.exe";

// The program's image mapped as data: nothing of it runs.
class ProgramData {
 public:
  explicit ProgramData(const wchar_t* path)
      : module_(LoadLibraryExW(path, nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)),
        bytes_(ReadWholeFile(path)) {}
  ~ProgramData() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ProgramData(const ProgramData&) = delete;
  ProgramData& operator=(const ProgramData&) = delete;

  bool ok() const { return module_ != nullptr && !bytes_.empty(); }
  const std::string& bytes() const { return bytes_; }

  // One resource's bytes; empty when it is missing.
  std::string Resource(const wchar_t* type, WORD id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return "";
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return "";
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

  // The names (numbers) of every resource of a type.
  std::vector<WORD> ResourceIds(const wchar_t* type) const {
    std::vector<WORD> ids;
    EnumResourceNamesW(module_, type, &CollectId, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
  }

 private:
  static BOOL CALLBACK CollectId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
    if (IS_INTRESOURCE(name)) {
      reinterpret_cast<std::vector<WORD>*>(list)->push_back(
          static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    }
    return TRUE;
  }

  HMODULE module_;
  std::string bytes_;
};

// Every "https://HOST/installer/manifest.json" among the program's bytes.
std::vector<std::string> ManifestAddresses(const std::string& bytes) {
  static const std::string kPath = "/installer/manifest.json";
  std::vector<std::string> found;
  for (std::size_t at = bytes.find(kPath); at != std::string::npos;
       at = bytes.find(kPath, at + 1)) {
    const std::size_t start = bytes.rfind("https://", at);
    if (start == std::string::npos || at - start > 300) continue;
    found.push_back(bytes.substr(start, at + kPath.size() - start));
  }
  return found;
}

// The base64 body of the first certificate of a PEM text, line breaks
// removed; a bundle holds the certificate when it holds this body.
std::string CertificateBody(const std::string& pem) {
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::size_t from = pem.find(begin);
  const std::size_t to = pem.find("-----END CERTIFICATE-----");
  if (from == std::string::npos || to == std::string::npos) return "";
  std::string body;
  for (std::size_t i = from + begin.size(); i < to; ++i) {
    if (pem[i] != '\r' && pem[i] != '\n') body += pem[i];
  }
  return body;
}

bool HoldsCertificate(const std::string& bundle, const std::string& pem) {
  std::string flat;
  for (const char c : bundle) {
    if (c != '\r' && c != '\n') flat += c;
  }
  const std::string body = CertificateBody(pem);
  return !body.empty() && flat.find(body) != std::string::npos;
}

std::size_t CertificateCount(const std::string& bundle) {
  std::size_t count = 0;
  for (std::size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  return count;
}

// The element names of an XML text in document order, attributes left out.
std::vector<std::string> ElementNames(const std::string& xml) {
  std::vector<std::string> names;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const char next = at + 1 < xml.size() ? xml[at + 1] : '\0';
    if (next == '?' || next == '/' || next == '!') continue;
    std::size_t end = at + 1;
    while (end < xml.size() && xml[end] != ' ' && xml[end] != '>' && xml[end] != '/' &&
           xml[end] != '\r' && xml[end] != '\n' && xml[end] != '\t') {
      ++end;
    }
    names.push_back(xml.substr(at + 1, end - at - 1));
  }
  return names;
}

TEST(ShippedProgram, EmbedsThePublicRootsAndNeverTheTestCa) {
  ProgramData shipped(kShippedProgram);
  ASSERT_TRUE(shipped.ok()) << GetLastError();
  const std::string testCa = ReadWholeFile(L"T:\\testca\\ca.pem");
  ASSERT_FALSE(CertificateBody(testCa).empty());

  const std::string bundle = shipped.Resource(RT_RCDATA, 101);
  EXPECT_GE(CertificateCount(bundle), 100u) << "Mozilla's public roots";
  EXPECT_FALSE(HoldsCertificate(bundle, testCa)) << "the test CA is in the shipped program";
  if (kExtraCaConfigured) {
    const std::string extra = ReadWholeFile(L"T:\\testdata\\extra-ca.pem");
    EXPECT_TRUE(HoldsCertificate(bundle, extra)) << "the configured extra CA is missing";
  }

  // The test build carries the test CA: the check above can see one.
  ProgramData test(kTestProgram);
  ASSERT_TRUE(test.ok()) << GetLastError();
  EXPECT_TRUE(HoldsCertificate(test.Resource(RT_RCDATA, 101), testCa));
}

TEST(ShippedProgram, AsksForTheConfiguredManifestAddressOnly) {
  ProgramData shipped(kShippedProgram);
  ASSERT_TRUE(shipped.ok()) << GetLastError();
  const std::string configured = std::string("https://") + kConfiguredHost + "/installer/manifest.json";
  const std::string placeholder =
      std::string("https://") + kPlaceholderHost + "/installer/manifest.json";
  // The placeholder is always there too: the installer compares its own
  // address with it to know a build that was never given one.
  for (const std::string& address : ManifestAddresses(shipped.bytes())) {
    EXPECT_TRUE(address == configured || address == placeholder) << address;
  }
  const std::vector<std::string> addresses = ManifestAddresses(shipped.bytes());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), configured), addresses.end())
      << configured;
  const std::string testHost = "localhost:" + std::to_string(TALVORIA_TEST_PORT);
  EXPECT_EQ(shipped.bytes().find(testHost), std::string::npos) << "the test server's address";
  if (std::string(kConfiguredHost) == kPlaceholderHost) {
    std::printf("this build folder is configured without a manifest host: the shipped program "
                "carries the placeholder %s and refuses to download\n",
                placeholder.c_str());
  }

  ProgramData test(kTestProgram);
  ASSERT_TRUE(test.ok()) << GetLastError();
  const std::vector<std::string> testAddresses = ManifestAddresses(test.bytes());
  EXPECT_NE(std::find(testAddresses.begin(), testAddresses.end(),
                      "https://" + testHost + "/installer/manifest.json"),
            testAddresses.end())
      << "the test build answers to the test server";
}

TEST(ShippedProgram, ItsApplicationManifestAsksForAsInvokerAndNothingElse) {
  ProgramData shipped(kShippedProgram);
  ASSERT_TRUE(shipped.ok()) << GetLastError();
  EXPECT_EQ(shipped.ResourceIds(RT_MANIFEST), std::vector<WORD>{1});
  const std::string manifest = shipped.Resource(RT_MANIFEST, 1);
  EXPECT_EQ(ElementNames(manifest),
            (std::vector<std::string>{"assembly", "trustInfo", "security", "requestedPrivileges",
                                      "requestedExecutionLevel"}))
      << manifest;
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
            std::string::npos)
      << manifest;
}

}  // namespace
