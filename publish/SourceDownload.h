// mirrors check --download: what a source serves, fetched as the installer
// fetches it and checked against the manifest's digests, with nothing
// written to disk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "core/Manifest.h"
#include "net/MirrorProbe.h"

struct SourceDownload {
  bool ok = false;
  bool stopped = false;
  bool chunks = false;      // fetched chunk by chunk, each against its digest
  std::uint64_t bytes = 0;  // accepted
  std::wstring message;     // the installer's, when the bytes are refused
  std::wstring error;       // why, in English
};

// A range-capable source of a manifest with chunk digests is fetched as
// 32 MiB ranges, each checked against its digest, as the ranged download
// checks them; any other source whole, over one connection, against the
// package's size and SHA-256.
SourceDownload DownloadSource(const ProbeResult& probe, ProbeVerdict verdict,
                              const Manifest& manifest, HANDLE stop, const curl_blob& trust);
