// Which certificates the installer trusts for HTTPS: the Windows store where
// Schannel verifies against it, the embedded Mozilla root bundle elsewhere.
#pragma once

#include <windows.h>
#include <curl/curl.h>

#include <string>

enum class TrustSource {
  SystemStore,     // Schannel on a Windows that verifies against its own store
  EmbeddedBundle,  // RCDATA 101 of the program, passed to libcurl from memory
};

// Schannel on Windows 6.1 may lack current roots, and Wine's Schannel checks
// no chain at all without a CA blob, so only Schannel on another Windows
// version, outside Wine, may use the system store.
TrustSource ChooseTrustSource(const char* tlsBackend, bool isWindows61, bool underWine);

// True on Windows 7 and Server 2008 R2 (version 6.1) only.
bool IsWindows61();

// True when the process runs under Wine (ntdll exports wine_get_version).
bool IsRunningUnderWine();

// Chooses the trust source for this process. On true, `trust` is empty for
// the system store or points at the embedded bundle; on false `message`
// says why the bundle was unusable.
bool LoadTlsTrust(curl_blob& trust, std::wstring& message);

// The bundle of `module` (RCDATA 101) as a blob that libcurl reads in place.
bool LoadEmbeddedCaBundle(HMODULE module, curl_blob& trust, std::wstring& message);
