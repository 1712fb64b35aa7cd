// Turns the manifest document into a validated Manifest, or refuses it with
// one message naming the first rule it broke.
#pragma once

#include <cstddef>
#include <string>

#include "core/Manifest.h"
#include "core/WorkerJob.h"
#include "net/ManifestDiagnosis.h"
#include "rapidjson/document.h"

inline constexpr std::uint64_t kMaxPackageSize = 549755813888ULL;  // 512 GiB

// Every root member the parser reads; any other is passed over.
inline constexpr const char* kManifestKeys[] = {
    "version", "size", "discord", "zip_name", "sha256", "url",
    "mirrors", "launcher", "line", "connections", "chunk_sha256"};

// infoCallback, when given, sees version, size and discord as soon as they
// were read, before the rest is validated.
bool ParseManifest(const std::string& body, Manifest& manifest, std::wstring& message,
                   ManifestInfoCallbackFn infoCallback = nullptr, void* context = nullptr);

// The same rules and message, for the operator tool: `diagnosis` also gets
// the facts behind a refusal and what an accepted document holds in vain.
bool ParseManifest(const std::string& body, Manifest& manifest, std::wstring& message,
                   ManifestDiagnosis& diagnosis);

// A string of at most limit bytes without NUL replaces destination.
bool GetBoundedString(const rapidjson::Value& value, std::string& destination,
                      std::size_t limit);

// Exactly 64 hex digits; stored lowercase.
bool IsSha256Hex(const rapidjson::Value& value, std::string& destination);

// Percent-encodes non-ASCII bytes of the path and query, then applies
// IsValidHttpsUrl. The URL is replaced only on success.
bool NormalizeMirrorUrl(std::string& url);

// Relative launcher path of valid components ending in ".exe"; '/' becomes '\'.
bool IsValidLauncherPath(std::wstring& path);
// The same rule, with the reason a path breaks it (fault None when it holds).
ManifestFieldFault CheckLauncherPath(std::wstring& path);
