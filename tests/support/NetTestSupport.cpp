// What the network tests share; also initialises libcurl once per test
// program, as the installer's process entry does.
#include "tests/support/NetTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "net/HttpsTransfer.h"
#include "net/UniqueCurl.h"
#include "tests/support/TestEnvironment.h"

namespace {

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};

::testing::Environment* const gCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Kept for the life of the process: libcurl reads blobs in place.
const std::string& CaPem() {
  static const std::string* pem = new std::string(ReadWholeFile(L"T:\\testca\\ca.pem"));
  return *pem;
}

const std::string& SelfSignedPem() {
  static const std::string* pem =
      new std::string(ReadWholeFile(L"T:\\testca\\selfsigned.pem"));
  return *pem;
}

curl_blob BlobOf(const std::string& pem) {
  curl_blob blob{};
  blob.data = const_cast<char*>(pem.data());
  blob.len = pem.size();
  blob.flags = CURL_BLOB_NOCOPY;
  return blob;
}

// Read with every kind of sharing, so that another process's replacement of
// the file is never refused because of this look.
bool HoldsExactly(const std::wstring& path, const std::string& data) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size) ||
      static_cast<std::uint64_t>(size.QuadPart) != data.size()) {
    return false;
  }
  std::string held(data.size(), '\0');
  std::size_t offset = 0;
  while (offset < held.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(held.size() - offset, 1 << 24));
    DWORD read = 0;
    if (!ReadFile(file.get(), &held[offset], want, &read, nullptr) || read == 0) return false;
    offset += read;
  }
  return held == data;
}

}  // namespace

std::string TestUrl(const std::string& pathAndQuery, TestListener listener) {
  return "https://localhost:" + std::to_string(kTestPort + listener) + pathAndQuery;
}

std::string HeldFileUrl(const std::string& name, int after, int count, std::uint64_t bytes,
                        const std::string& query) {
  // The scenario server counts requests per key for its whole run, which
  // outlives a test program: the key carries the process and a counter.
  static std::atomic<unsigned> calls{0};
  const std::string key = "held-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount()) + "-" + std::to_string(++calls);
  return TestUrl("/phased/" + name + "?key=" + key + "&after=" + std::to_string(after) +
                 "&count=" + std::to_string(count) + "&f.stall=" + std::to_string(bytes) +
                 (query.empty() ? "" : "&" + query));
}

std::string PercentEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string RawPath(const std::string& head, std::uint64_t bodyBytes,
                    const std::string& extraQuery) {
  return "/raw?head=" + PercentEncode(head) + "&body=" + std::to_string(bodyBytes) + extraQuery;
}

std::string RawResponseUrl(const std::string& head, std::uint64_t bodyBytes,
                           const std::string& extraQuery) {
  return TestUrl(RawPath(head, bodyBytes, extraQuery));
}

void ServeBuiltinManifest(const std::string& body) {
  CreateDirectoryW(L"T:\\testdata\\www\\installer", nullptr);
  DeleteFileW(L"T:\\testdata\\www\\installer\\alias");
  ASSERT_TRUE(WriteServedFile("installer/manifest.json", body));
}

void AliasBuiltinManifest(const std::string& pathAndQuery) {
  CreateDirectoryW(L"T:\\testdata\\www\\installer", nullptr);
  ASSERT_TRUE(WriteServedFile("installer/alias", pathAndQuery));
}

std::string FileUrl(const std::string& name, const std::string& query) {
  return TestUrl("/files/" + name + (query.empty() ? "" : "?" + query));
}

std::string PatternBytes(std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((offset + i) % 251);
  return bytes;
}

bool WriteServedFile(const std::string& name, const std::string& data) {
  std::wstring path = L"T:\\testdata\\www";
  CreateDirectoryW(L"T:\\testdata", nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
  path += L'\\';
  // Folders named in the file's name are made on the way.
  const std::wstring relative = Utf8ToWide(name);
  if (relative.empty()) return false;
  for (const wchar_t c : relative) {
    if (c == L'/' || c == L'\\') {
      CreateDirectoryW(path.c_str(), nullptr);
      path += L'\\';
    } else {
      path += c;
    }
  }
  // Tests of one suite run as parallel processes and each writes the files
  // it serves. The same bytes are left as they stand: a new copy would give
  // a transfer of the other process a new entity tag halfway through.
  if (HoldsExactly(path, data)) return true;
  // Written in place, a file could be read by the server half rewritten (a
  // probe then meets a short body or a reset connection) or be refused to
  // the second writer. A private sibling moved over the name gives every
  // reader one whole copy.
  const std::wstring sibling = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".new";
  if (WriteWholeFile(sibling, data) &&
      MoveFileExW(sibling.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  DeleteFileW(sibling.c_str());  // a write cut short leaves no stray copy to be served
  return false;
}

curl_blob TestCaTrust() {
  const std::string& pem = CaPem();
  EXPECT_FALSE(pem.empty()) << "T:\\testca\\ca.pem is missing";
  return BlobOf(pem);
}

curl_blob ForeignTrust() {
  const std::string& pem = SelfSignedPem();
  EXPECT_FALSE(pem.empty()) << "T:\\testca\\selfsigned.pem is missing";
  return BlobOf(pem);
}

std::string FetchLog(const std::string& tag) {
  UniqueCurlMulti multi(curl_multi_init());
  HttpsTransfer transfer;
  InitTransfer(transfer, Document);
  UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  CURLcode code = CURLE_OK;
  if (!ConfigureTransfer(multi.get(), transfer, TestUrl("/log/" + PercentEncode(tag)),
                         TestCaTrust(), false, 30) ||
      !RunTransfer(multi.get(), transfer, never.get(), code, nullptr) || code != CURLE_OK) {
    ADD_FAILURE() << "request log of " << tag << " unavailable";
  }
  std::string body = transfer.body;
  ReleaseTransfer(transfer);
  return body;
}

std::vector<std::string> LoggedRequests(const std::string& tag) {
  std::vector<std::string> heads;
  const std::string log = FetchLog(tag);
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n\r\n", start);
    if (end == std::string::npos) break;
    heads.push_back(log.substr(start, end - start));
    start = end + 4;
  }
  return heads;
}

std::string RequestedRange(const std::string& head) {
  const std::size_t at = head.find("Range: bytes=");
  if (at == std::string::npos) return "";
  return head.substr(at + 13, head.find("\r\n", at) - at - 13);
}
