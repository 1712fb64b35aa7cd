// Manifest validation. The document comes from the network, so the parser is
// iterative (no nesting depth can exhaust the stack) and every string is
// checked for valid UTF-8 after escapes were decoded.
#include "net/ManifestParser.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/ChunkPlan.h"
#include "core/Utf8.h"
#include "net/NetMessages.h"
#include "net/UrlRules.h"

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseValidateEncodingFlag;
constexpr std::size_t kMaxUrlBytes = 4096;
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxVersionBytes = 128;
constexpr std::size_t kMaxMirrors = 8;
constexpr unsigned kMaxConnections = 8;

bool Fail(std::wstring& message, const wchar_t* text) {
  message = text;
  return false;
}

bool FailField(std::wstring& message, const wchar_t* key) {
  message = kMsgManifestFieldPrefix;
  message += key;
  message += kMsgManifestFieldSuffix;
  return false;
}

bool ValidString(const rapidjson::Value& value) {
  return IsValidUtf8(value.GetString(), value.GetStringLength());
}

// RapidJSON validates the raw bytes but decodes a lone low-surrogate escape
// (\uDC00) into bytes that are not UTF-8. Walk every name and string value,
// at any depth, with an explicit stack.
bool AllStringsAreUtf8(const rapidjson::Value& root) {
  std::vector<const rapidjson::Value*> pending{&root};
  while (!pending.empty()) {
    const rapidjson::Value* value = pending.back();
    pending.pop_back();
    if (value->IsString()) {
      if (!ValidString(*value)) return false;
    } else if (value->IsObject()) {
      for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it) {
        if (!ValidString(it->name)) return false;
        pending.push_back(&it->value);
      }
    } else if (value->IsArray()) {
      for (auto it = value->Begin(); it != value->End(); ++it) pending.push_back(&*it);
    }
  }
  return true;
}

const rapidjson::Value* Find(const rapidjson::Value& root, const char* key) {
  const auto it = root.FindMember(key);
  return it == root.MemberEnd() ? nullptr : &it->value;
}

bool EndsWithIgnoringCase(const std::wstring& text, const wchar_t* suffix) {
  const std::size_t n = std::wcslen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    wchar_t c = text[text.size() - n + i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool ReadZipName(const rapidjson::Value* value, std::wstring& zipName) {
  std::string utf8;
  if (value == nullptr || !GetBoundedString(*value, utf8, kMaxNameBytes)) return false;
  zipName = Utf8ToWide(utf8);
  if (!IsValidNameComponent(zipName)) return false;
  if (zipName.find(L'.') == std::wstring::npos) zipName += L".zip";
  return zipName.size() > 4 && IsValidNameComponent(zipName) &&
         EndsWithIgnoringCase(zipName, L".zip");
}

}  // namespace

bool GetBoundedString(const rapidjson::Value& value, std::string& destination,
                      std::size_t limit) {
  if (!value.IsString()) return false;
  const std::size_t length = value.GetStringLength();
  if (length > limit) return false;
  if (std::memchr(value.GetString(), '\0', length) != nullptr) return false;
  destination.assign(value.GetString(), length);
  return true;
}

bool IsSha256Hex(const rapidjson::Value& value, std::string& destination) {
  std::string text;
  if (!GetBoundedString(value, text, 64) || text.size() != 64) return false;
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  destination = std::move(text);
  return true;
}

bool NormalizeMirrorUrl(std::string& url) {
  std::size_t start = std::string::npos;
  for (std::size_t i = 8; i < url.size(); ++i) {
    if (url[i] == '/' || url[i] == '?') {
      start = i;
      break;
    }
  }
  if (start == std::string::npos) return IsValidHttpsUrl(url);

  static const char kHex[] = "0123456789ABCDEF";
  std::string copy(url, 0, start);
  for (std::size_t i = start; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte < 0x80) {
      copy += static_cast<char>(byte);
    } else {
      copy += '%';
      copy += kHex[byte >> 4];
      copy += kHex[byte & 0x0F];
    }
    if (copy.size() > kMaxUrlBytes) return false;
  }
  if (!IsValidHttpsUrl(copy)) return false;
  url = std::move(copy);
  return true;
}

bool IsValidLauncherPath(std::wstring& path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = path.find(L'\\', begin);
    const std::wstring component =
        path.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    if (!IsValidNameComponent(component)) return false;
    if (end == std::wstring::npos) break;
    begin = end + 1;
  }
  return path.size() > 4 && EndsWithIgnoringCase(path, L".exe");
}

namespace {

// Strict JSON whose root is an object and whose every string is UTF-8.
bool ParseDocument(const std::string& body, rapidjson::Document& document) {
  if (body.find('\0') != std::string::npos) return false;
  // One byte order mark is skipped here. The reader then runs over the
  // terminated text: its overload for a pointer and a length would drop a
  // leading 0xEF, 0xBB and 0xBF once more, each on its own, and so let
  // stray bytes before the root pass. The body holds no NUL, so the
  // terminator is its end.
  std::size_t offset = 0;
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) offset = 3;
  document.Parse<kParseFlags>(body.c_str() + offset);
  return !document.HasParseError() && document.IsObject() && AllStringsAreUtf8(document);
}

// Names compare byte for byte, so "Size" beside "size" is no duplicate.
bool HasUniqueMemberNames(const rapidjson::Value& root) {
  std::set<std::string> names;
  for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) {
    std::string name(it->name.GetString(), it->name.GetStringLength());
    if (name.find('\0') != std::string::npos || !names.insert(std::move(name)).second) {
      return false;
    }
  }
  return true;
}

// version, size and discord: an invalid value is left empty (or 0) here and
// refused later, except discord, whose button then simply has no link.
void ReadDisplayedFields(const rapidjson::Value& root, Manifest& manifest) {
  const rapidjson::Value* value = Find(root, "version");
  if (value == nullptr || !GetBoundedString(*value, manifest.version, kMaxVersionBytes) ||
      manifest.version.find_first_of("\r\n\t") != std::string::npos) {
    manifest.version.clear();
  }

  value = Find(root, "size");
  if (value != nullptr && value->IsUint64() && value->GetUint64() <= kMaxPackageSize) {
    manifest.size = value->GetUint64();
  }

  value = Find(root, "discord");
  if (value != nullptr && (!GetBoundedString(*value, manifest.discord, kMaxUrlBytes) ||
                           !IsValidHttpsUrl(manifest.discord))) {
    manifest.discord.clear();
  }
}

// What names the package, in the order the fields are checked.
bool CheckPackageFields(const rapidjson::Value& root, Manifest& manifest,
                        std::wstring& message) {
  if (manifest.version.empty()) return FailField(message, L"version");
  if (!ReadZipName(Find(root, "zip_name"), manifest.zip_name)) {
    return FailField(message, L"zip_name");
  }
  if (manifest.size == 0) return FailField(message, L"size");
  const rapidjson::Value* value = Find(root, "sha256");
  if (value == nullptr || !IsSha256Hex(*value, manifest.sha256)) {
    return FailField(message, L"sha256");
  }
  return true;
}

// The primary URL, then the mirrors in document order without duplicates.
bool ReadSources(const rapidjson::Value& root, Manifest& manifest, std::wstring& message) {
  std::string url;
  const rapidjson::Value* value = Find(root, "url");
  if (value == nullptr || !GetBoundedString(*value, url, kMaxUrlBytes) ||
      !NormalizeMirrorUrl(url)) {
    return FailField(message, L"url");
  }
  manifest.mirrors.push_back(url);

  value = Find(root, "mirrors");
  if (value == nullptr || !value->IsArray() || value->Size() > kMaxMirrors) {
    return FailField(message, L"mirrors");
  }
  for (auto it = value->Begin(); it != value->End(); ++it) {
    std::string mirror;
    if (!GetBoundedString(*it, mirror, kMaxUrlBytes)) return Fail(message, kMsgManifestBadMirror);
    if (mirror.empty()) continue;
    if (!NormalizeMirrorUrl(mirror)) return Fail(message, kMsgManifestBadMirror);
    bool known = false;
    for (const std::string& existing : manifest.mirrors) known = known || existing == mirror;
    if (!known) manifest.mirrors.push_back(std::move(mirror));
  }
  return true;
}

bool ReadLauncher(const rapidjson::Value& root, Manifest& manifest, std::wstring& message) {
  std::string launcher;
  const rapidjson::Value* value = Find(root, "launcher");
  if (value == nullptr || !GetBoundedString(*value, launcher, kMaxNameBytes)) {
    return FailField(message, L"launcher");
  }
  manifest.launcher = Utf8ToWide(launcher);
  if (!IsValidLauncherPath(manifest.launcher)) return FailField(message, L"launcher");
  return true;
}

// line and connections: absent is fine, present must be valid.
bool ReadOptionalFields(const rapidjson::Value& root, Manifest& manifest,
                        std::wstring& message) {
  const rapidjson::Value* value = Find(root, "line");
  if (value != nullptr && (!GetBoundedString(*value, manifest.line, kMaxUrlBytes) ||
                           (!manifest.line.empty() && !IsValidHttpsUrl(manifest.line)))) {
    return FailField(message, L"line");
  }

  value = Find(root, "connections");
  if (value != nullptr) {
    if (!value->IsUint() || value->GetUint() < 1 || value->GetUint() > kMaxConnections) {
      return FailField(message, L"connections");
    }
    manifest.connections = static_cast<std::int32_t>(value->GetUint());
  }
  return true;
}

// All or nothing: absent, or one digest for every chunk of the package.
bool ReadChunkDigests(const rapidjson::Value& root, Manifest& manifest,
                      std::wstring& message) {
  const rapidjson::Value* value = Find(root, "chunk_sha256");
  if (value == nullptr) return true;
  if (!value->IsArray() || value->Size() != ChunkPlan::ChunkCount(manifest.size)) {
    return FailField(message, L"chunk_sha256");
  }
  manifest.chunk_sha256.reserve(value->Size());
  for (auto it = value->Begin(); it != value->End(); ++it) {
    std::string digest;
    if (!IsSha256Hex(*it, digest)) return Fail(message, kMsgManifestBadChunkSha);
    manifest.chunk_sha256.push_back(std::move(digest));
  }
  return true;
}

}  // namespace

bool ParseManifest(const std::string& body, Manifest& manifest, std::wstring& message,
                   ManifestInfoCallbackFn infoCallback, void* context) {
  rapidjson::Document document;
  if (!ParseDocument(body, document)) return Fail(message, kMsgManifestNotJson);
  if (!HasUniqueMemberNames(document)) return Fail(message, kMsgManifestBadNames);

  // The window learns these before the rest is validated, whatever they hold.
  ReadDisplayedFields(document, manifest);
  if (infoCallback != nullptr) infoCallback(manifest, context);

  return CheckPackageFields(document, manifest, message) &&
         ReadSources(document, manifest, message) &&
         ReadLauncher(document, manifest, message) &&
         ReadOptionalFields(document, manifest, message) &&
         ReadChunkDigests(document, manifest, message);
}
