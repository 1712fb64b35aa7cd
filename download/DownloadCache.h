// The download engine's hold on the per-package download cache inside the
// install directory: opened (created if need be) under its lock and
// identity, and the one way every cache file is opened. The cache's name,
// files, identity and removal are the install folder's (folder/CacheFolder).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/Manifest.h"
#include "core/PlainFile.h"
#include "core/UniqueHandles.h"
#include "download/StepResult.h"
#include "folder/CacheFolder.h"

struct DownloadCache {
  std::wstring directory;
  UniqueHandle ownerLock;  // held, unshared, for the cache's whole use
  std::string identity;    // DownloadIdentity of the package

  std::wstring PathOf(const wchar_t* name) const { return JoinPath(directory, name); }
};

enum class CacheMode { Create, Inspect };

// The fixed text followed by "（Windows 錯誤 N）。".
std::wstring AppendWindowsError(const wchar_t* text, DWORD error);

// The package's identity: its SHA-256, "size/chunk size" and the chunk key,
// each length-prefixed. False when SHA-256 is unavailable.
bool DownloadIdentity(const Manifest& manifest, std::string& identity);

bool OpenDownloadCache(const std::wstring& installDirectory, const Manifest& manifest,
                       DownloadCache& cache, std::wstring& message, CacheMode mode);
