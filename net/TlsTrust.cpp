// Choosing the TLS trust source and reading the embedded CA bundle.
#include "net/TlsTrust.h"

#include <cstring>

#include "net/NetMessages.h"
#include "resources/resource_ids.h"

// Only the exact backend text "Schannel" counts. A null pointer, which comes when libcurl gives no
// version data, or any other backend text leads to the embedded bundle, as do Windows 6.1 and
// Wine.
TrustSource ChooseTrustSource(const char* tlsBackend, bool isWindows61, bool underWine) {
  const bool schannel = tlsBackend != nullptr && std::strcmp(tlsBackend, "Schannel") == 0;
  if (schannel && !isWindows61 && !underWine) return TrustSource::SystemStore;
  return TrustSource::EmbeddedBundle;
}

bool IsWindows61() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 1;
  DWORDLONG condition = 0;
  // Both the major and the minor version must equal the values set above, so 6.0 and 6.2 give
  // false. The mask starts from zero and covers only these two fields.
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

bool IsRunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool LoadEmbeddedCaBundle(HMODULE module, curl_blob& trust, std::wstring& message) {
  // Cleared first, so that on either failure the caller holds an empty blob rather than a
  // half-filled one.
  trust = curl_blob{};
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(IDR_CA_BUNDLE), RT_RCDATA);
  if (resource == nullptr) {
    message = kMsgCaBundleMissing;
    return false;
  }
  const DWORD size = SizeofResource(module, resource);
  const HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  // A resource that is found but holds zero bytes counts as unreadable. An empty blob would look
  // like the system-store choice, which the certificate check detects by a length of zero.
  if (data == nullptr || size == 0) {
    message = kMsgCaBundleUnreadable;
    return false;
  }
  // Resource memory lives as long as the module, so libcurl may read it in place.
  trust.data = const_cast<void*>(data);
  trust.len = size;
  trust.flags = CURL_BLOB_NOCOPY;
  return true;
}

bool LoadTlsTrust(curl_blob& trust, std::wstring& message) {
  // Stays empty on the system-store path, which is how callers tell the two sources apart. The
  // certificate check sets CURLOPT_CAINFO_BLOB only when the length is not zero.
  trust = curl_blob{};
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const char* backend = info != nullptr ? info->ssl_version : nullptr;
  if (ChooseTrustSource(backend, IsWindows61(), IsRunningUnderWine()) ==
      TrustSource::SystemStore) {
    return true;
  }
  // The bundle is read from the executable's own module, whose resource memory the blob then
  // points into.
  return LoadEmbeddedCaBundle(GetModuleHandleW(nullptr), trust, message);
}
