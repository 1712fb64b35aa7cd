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
constexpr std::size_t kMaxMirrors = 8;
constexpr unsigned kMaxConnections = 8;

using FieldFault = ManifestFieldFault;

// Builds a fault whose other members keep their defaults; actual and limit stay 0 unless the
// broken rule has numbers, such as a length against its bound.
FieldFault Fault(ManifestFault fault, std::uint64_t actual = 0, std::uint64_t limit = 0) {
  FieldFault result;
  result.fault = fault;
  result.actual = actual;
  result.limit = limit;
  return result;
}

// Where a refusal goes: the installer's one message always, the facts
// behind it only when the operator tool asked for them.
struct Refusal {
  // Bound to the caller's output string, so every refusal writes straight into the message that
  // ParseManifest returns.
  std::wstring& message;
  // Null for the installer's overload, so each diagnosis write below is guarded.
  ManifestDiagnosis* diagnosis;

  // Returns false so callers can write `return refusal.Document(...)`. The offset is only
  // meaningful for faults tied to a byte position, such as a NUL or a syntax error.
  bool Document(const wchar_t* text, ManifestFault fault, std::size_t offset = 0) {
    message = text;
    if (diagnosis != nullptr) {
      diagnosis->refusal = Fault(fault);
      diagnosis->offset = offset;
    }
    return false;
  }

  // The field's own message, or `text` for an element of an array.
  bool Field(const char* key, FieldFault fault, const wchar_t* text = nullptr) {
    // Array elements pass their own text, so a bad mirror or chunk digest gets a message of its
    // own instead of the generic one built from the key.
    if (text != nullptr) {
      message = text;
    } else {
      // Without a text, the message is prefix + key + suffix, with the UTF-8 key widened. For
      // example, "size" is wrapped between the two parts.
      message = kMsgManifestFieldPrefix;
      message += Utf8ToWide(key);
      message += kMsgManifestFieldSuffix;
    }
    if (diagnosis != nullptr) {
      // The fault is moved in whole, so its text, component and element survive; only the field
      // name is added here.
      diagnosis->refusal = std::move(fault);
      diagnosis->refusal.field = key;
    }
    return false;
  }
};

bool ValidString(const rapidjson::Value& value) {
  return IsValidUtf8(value.GetString(), value.GetStringLength());
}

// RapidJSON validates the raw bytes but decodes a lone low-surrogate escape
// (\uDC00) into bytes that are not UTF-8. Walk every name and string value,
// at any depth, with an explicit stack.
bool AllStringsAreUtf8(const rapidjson::Value& root) {
  // An explicit stack, so a deeply nested document cannot exhaust the call stack here either. The
  // walk stops at the first invalid name or value, and visiting order does not matter.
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

// Only called on the document root, which ParseDocument has already checked is an object, as
// FindMember requires. Returns null when the key is absent.
const rapidjson::Value* Find(const rapidjson::Value& root, const char* key) {
  const auto it = root.FindMember(key);
  return it == root.MemberEnd() ? nullptr : &it->value;
}

// Only `text` is folded to lower case, and only for ASCII letters, so `suffix` must be written in
// lower case. For example, "Game.ZIP" matches L".zip".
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

// Why GetBoundedString refuses a member (absent counts too), or None.
FieldFault StringFault(const rapidjson::Value* value, std::size_t limit) {
  // Repeats GetBoundedString's checks in the same order. It yields None exactly when
  // GetBoundedString would accept, so callers call it only after that function refused, to learn
  // why.
  if (value == nullptr) return Fault(ManifestFault::Missing);
  if (!value->IsString()) return Fault(ManifestFault::WrongType);
  const std::size_t length = value->GetStringLength();
  if (length > limit) return Fault(ManifestFault::TooLong, length, limit);
  if (std::memchr(value->GetString(), '\0', length) != nullptr) {
    return Fault(ManifestFault::ContainsNul);
  }
  return Fault(ManifestFault::None);
}

FieldFault NameComponentFault(const std::wstring& component) {
  FieldFault fault = Fault(ManifestFault::None);
  // What counts as a bad component is decided by CheckNameComponent alone; this only wraps its
  // result and keeps the offending component for the diagnosis.
  fault.name = CheckNameComponent(component);
  if (fault.name != NameFault::None) {
    fault.fault = ManifestFault::BadName;
    fault.component = component;
  }
  return fault;
}

FieldFault ReadZipName(const rapidjson::Value* value, std::wstring& zipName) {
  std::string utf8;
  // The limit is 1024 UTF-8 bytes, measured before widening.
  if (value == nullptr || !GetBoundedString(*value, utf8, kMaxNameBytes)) {
    return StringFault(value, kMaxNameBytes);
  }
  zipName = Utf8ToWide(utf8);
  FieldFault fault = NameComponentFault(zipName);
  // The text as written goes into the fault even when there is no fault, so the later overwrite at
  // the end keeps it in every case.
  fault.text = utf8;
  if (fault.fault != ManifestFault::None) return fault;
  // A name without any dot gets the default extension: "game" becomes "game.zip". A name with a
  // dot, such as "game.tar", is left alone and fails the extension check below.
  if (zipName.find(L'.') == std::wstring::npos) zipName += L".zip";
  // Checked again because the stored name is the one with the appended suffix.
  fault = NameComponentFault(zipName);
  // A size of at most 4 refuses a bare ".zip", which has no stem. "a.ZIP" passes because the
  // suffix comparison ignores case.
  if (fault.fault == ManifestFault::None &&
      (zipName.size() <= 4 || !EndsWithIgnoringCase(zipName, L".zip"))) {
    fault = Fault(ManifestFault::WrongExtension);
    fault.component = zipName;
  }
  fault.text = utf8;
  return fault;
}

// NormalizeMirrorUrl, with the rule the result breaks.
UrlFault NormalizeUrl(std::string& url) {
  std::size_t start = std::string::npos;
  for (std::size_t i = 8; i < url.size(); ++i) {
    if (url[i] == '/' || url[i] == '?') {
      start = i;
      break;
    }
  }
  if (start == std::string::npos) return CheckHttpsUrl(url);

  // Each byte of 0x80 or above becomes %XX in uppercase hex. For example, 0xE4 gives 0xE4 >> 4 =
  // 14 → 'E' and 0xE4 & 0x0F = 4 → '4', so the output is "%E4". ASCII bytes, including existing
  // escapes, are copied unchanged.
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
    // Checked after each byte because encoding triples every non-ASCII byte. A 2000-byte path of
    // such bytes would grow past the 4096-byte bound, and it is refused as soon as it does.
    if (copy.size() > kMaxUrlBytes) return UrlFault::TooLong;
  }
  const UrlFault fault = CheckHttpsUrl(copy);
  // The caller's URL changes only when the encoded form passes; on any fault it keeps the text as
  // written.
  if (fault == UrlFault::None) url = std::move(copy);
  return fault;
}

// Maps the URL result onto a field fault, keeping the original text for the diagnosis.
// UrlFault::None yields ManifestFault::None.
FieldFault UrlFaultOf(UrlFault url, const std::string& text) {
  FieldFault fault = Fault(url == UrlFault::None ? ManifestFault::None : ManifestFault::BadUrl);
  fault.url = url;
  fault.text = text;
  return fault;
}

// A string member that must be an address: why it is not one, or None.
FieldFault MirrorUrlFault(const rapidjson::Value* value, std::string& url) {
  // This applies the same 4096-byte bound as the mirrors, checked on the text before
  // percent-encoding.
  if (value == nullptr || !GetBoundedString(*value, url, kMaxUrlBytes)) {
    return StringFault(value, kMaxUrlBytes);
  }
  // Copied before NormalizeUrl can rewrite `url`, so the fault shows what the manifest actually
  // held.
  const std::string written = url;
  return UrlFaultOf(NormalizeUrl(url), written);
}

}  // namespace

// The path is changed in place: slashes become backslashes even when the check then fails.
ManifestFieldFault CheckLauncherPath(std::wstring& path) {
  const std::wstring written = path;
  // Every failure reports the field "launcher" and the path as written, before the separators were
  // replaced.
  const auto failed = [&](FieldFault fault) {
    fault.field = "launcher";
    fault.text = WideToUtf8(written);
    return fault;
  };
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  std::size_t begin = 0;
  // Splits on backslashes. Empty components produced by leading, trailing or doubled separators
  // are passed to NameComponentFault like any other component.
  while (true) {
    const std::size_t end = path.find(L'\\', begin);
    const std::wstring component =
        path.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    FieldFault fault = NameComponentFault(component);
    if (fault.fault != ManifestFault::None) return failed(std::move(fault));
    if (end == std::wstring::npos) break;
    begin = end + 1;
  }
  // The size check refuses a bare ".exe". The success result carries no field or text.
  if (path.size() > 4 && EndsWithIgnoringCase(path, L".exe")) return Fault(ManifestFault::None);
  FieldFault fault = Fault(ManifestFault::WrongExtension);
  fault.component = path;
  return failed(std::move(fault));
}

bool GetBoundedString(const rapidjson::Value& value, std::string& destination,
                      std::size_t limit) {
  // On any refusal `destination` keeps its earlier value; it is replaced only when the string is
  // accepted.
  if (!value.IsString()) return false;
  const std::size_t length = value.GetStringLength();
  if (length > limit) return false;
  if (std::memchr(value.GetString(), '\0', length) != nullptr) return false;
  destination.assign(value.GetString(), length);
  return true;
}

bool IsSha256Hex(const rapidjson::Value& value, std::string& destination) {
  std::string text;
  // The bound of 64 plus the exact-size test accept exactly 64 characters; 63 or 65 are both
  // refused.
  if (!GetBoundedString(value, text, 64) || text.size() != 64) return false;
  // Uppercase A–F is folded in place, so the stored digest is always lowercase. Any other
  // character refuses the whole string and leaves `destination` untouched.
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

bool NormalizeMirrorUrl(std::string& url) { return NormalizeUrl(url) == UrlFault::None; }

bool IsValidLauncherPath(std::wstring& path) {
  return CheckLauncherPath(path).fault == ManifestFault::None;
}

namespace {

// Strict JSON whose root is an object and whose every string is UTF-8.
bool ParseDocument(const std::string& body, rapidjson::Document& document, Refusal& refusal) {
  // Checked first, because the terminated text handed to the reader would otherwise end at this
  // byte and silently drop the rest of the body.
  const std::size_t nul = body.find('\0');
  if (nul != std::string::npos) {
    return refusal.Document(kMsgManifestNotJson, ManifestFault::NulByte, nul);
  }
  // One byte order mark is skipped here. The reader then runs over the
  // terminated text: its overload for a pointer and a length would drop a
  // leading 0xEF, 0xBB and 0xBF once more, each on its own, and so let
  // stray bytes before the root pass. The body holds no NUL, so the
  // terminator is its end.
  std::size_t offset = 0;
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) offset = 3;
  document.Parse<kParseFlags>(body.c_str() + offset);
  if (document.HasParseError()) {
    // The error offset is shifted by the skipped byte order mark, so it points into `body` itself.
    refusal.Document(kMsgManifestNotJson, ManifestFault::JsonSyntax,
                     offset + document.GetErrorOffset());
    if (refusal.diagnosis != nullptr) refusal.diagnosis->jsonError = document.GetParseError();
    return false;
  }
  if (!document.IsObject()) {
    return refusal.Document(kMsgManifestNotJson, ManifestFault::RootNotObject);
  }
  // Runs after the root check, once the whole tree has been built.
  if (!AllStringsAreUtf8(document)) {
    return refusal.Document(kMsgManifestNotJson, ManifestFault::InvalidString);
  }
  return true;
}

// Names compare byte for byte, so "Size" beside "size" is no duplicate.
bool HasUniqueMemberNames(const rapidjson::Value& root, Refusal& refusal) {
  // An ordered set of the names seen so far; the first repeat stops the scan.
  std::set<std::string> names;
  for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) {
    std::string name(it->name.GetString(), it->name.GetStringLength());
    const bool hasNul = name.find('\0') != std::string::npos;
    if (hasNul || names.count(name) != 0) {
      // Recorded before Document() returns, so the operator tool sees which name broke the rule.
      if (refusal.diagnosis != nullptr) refusal.diagnosis->member = name;
      return refusal.Document(kMsgManifestBadNames, hasNul ? ManifestFault::MemberNameNul
                                                           : ManifestFault::DuplicateMember);
    }
    names.insert(std::move(name));
  }
  return true;
}

// The root members the rules below never look at, in document order.
void NoteIgnoredMembers(const rapidjson::Value& root, ManifestDiagnosis& diagnosis) {
  for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) {
    const std::string name(it->name.GetString(), it->name.GetStringLength());
    bool known = false;
    // A linear scan over the 11 known keys. Duplicates have already been refused, so each ignored
    // name is listed once.
    for (const char* key : kManifestKeys) known = known || name == key;
    if (!known) diagnosis.ignoredMembers.push_back(name);
  }
}

// version, size and discord: an invalid value is left empty (or 0) here and
// refused later, except discord, whose button then simply has no link.
void ReadDisplayedFields(const rapidjson::Value& root, Manifest& manifest,
                         ManifestDiagnosis* diagnosis) {
  const rapidjson::Value* value = Find(root, "version");
  // A version that fails any check is cleared, even if GetBoundedString had already written it.
  // CheckPackageFields then treats the empty version as the signal to refuse.
  if (value == nullptr || !GetBoundedString(*value, manifest.version, kMaxVersionBytes) ||
      !IsValidVersionText(manifest.version)) {
    manifest.version.clear();
  }

  value = Find(root, "size");
  // The size is written only when it is an unsigned 64-bit integer within the package bound;
  // otherwise `manifest.size` is left as it was.
  if (value != nullptr && value->IsUint64() && value->GetUint64() <= kMaxPackageSize) {
    manifest.size = value->GetUint64();
  }

  value = Find(root, "discord");
  if (value != nullptr) {
    const bool bounded = GetBoundedString(*value, manifest.discord, kMaxUrlBytes);
    // When the string itself was refused, the URL result is unused; it is set to None only so both
    // cases share the test below.
    const UrlFault url = bounded ? CheckHttpsUrl(manifest.discord) : UrlFault::None;
    if (!bounded || url != UrlFault::None) {
      if (diagnosis != nullptr) {
        diagnosis->droppedDiscord =
            bounded ? UrlFaultOf(url, manifest.discord) : StringFault(value, kMaxUrlBytes);
        diagnosis->droppedDiscord.field = "discord";
      }
      manifest.discord.clear();
    }
  }
}

// Why ReadDisplayedFields left version empty.
FieldFault VersionFault(const rapidjson::Value* value) {
  // The string checks come first. If the string passed them, ReadDisplayedFields cleared it
  // because it was empty or IsValidVersionText refused it, and the latter is reported as
  // ControlCharacter.
  FieldFault fault = StringFault(value, kMaxVersionBytes);
  if (fault.fault != ManifestFault::None) return fault;
  const std::string text(value->GetString(), value->GetStringLength());
  if (text.empty()) return Fault(ManifestFault::Empty);
  return Fault(ManifestFault::ControlCharacter);
}

// Why ReadDisplayedFields left size at 0.
FieldFault SizeFault(const rapidjson::Value* value) {
  if (value == nullptr) return Fault(ManifestFault::Missing);
  if (!value->IsNumber()) return Fault(ManifestFault::WrongType);
  // Negative and fractional numbers land here. For example, -1 and 1.5 are numbers but not uint64.
  if (!value->IsUint64()) return Fault(ManifestFault::NotAnInteger);
  // Also reached by "size": 0, which is a valid uint64 within the bound but left the size at 0, so
  // it is reported as OutOfRange with actual 0.
  return Fault(ManifestFault::OutOfRange, value->GetUint64(), kMaxPackageSize);
}

// What names the package, in the order the fields are checked.
bool CheckPackageFields(const rapidjson::Value& root, Manifest& manifest, Refusal& refusal) {
  // The order of checks is version, zip_name, size, sha256; the first failure is the only one
  // reported.
  if (manifest.version.empty()) {
    return refusal.Field("version", VersionFault(Find(root, "version")));
  }
  FieldFault fault = ReadZipName(Find(root, "zip_name"), manifest.zip_name);
  if (fault.fault != ManifestFault::None) return refusal.Field("zip_name", std::move(fault));
  if (manifest.size == 0) return refusal.Field("size", SizeFault(Find(root, "size")));
  const rapidjson::Value* value = Find(root, "sha256");
  if (value == nullptr || !IsSha256Hex(*value, manifest.sha256)) {
    fault = StringFault(value, 64);
    // When the string is acceptable, or merely too long, the real fault is the digest format. For
    // example, 63 hex digits gives NotSha256Hex(63, 64) and 65 gives NotSha256Hex(65, 64). `value`
    // is non-null here because an absent member yields Missing.
    if (fault.fault == ManifestFault::None || fault.fault == ManifestFault::TooLong) {
      fault = Fault(ManifestFault::NotSha256Hex, value->GetStringLength(), 64);
    }
    return refusal.Field("sha256", std::move(fault));
  }
  return true;
}

// The primary URL, then the mirrors in document order without duplicates.
bool ReadSources(const rapidjson::Value& root, Manifest& manifest, Refusal& refusal) {
  std::string url;
  FieldFault fault = MirrorUrlFault(Find(root, "url"), url);
  if (fault.fault != ManifestFault::None) return refusal.Field("url", std::move(fault));
  // The primary URL becomes the first source, so mirrors are deduplicated against it too.
  manifest.mirrors.push_back(url);

  const rapidjson::Value* value = Find(root, "mirrors");
  if (value == nullptr) return refusal.Field("mirrors", Fault(ManifestFault::Missing));
  if (!value->IsArray()) return refusal.Field("mirrors", Fault(ManifestFault::WrongType));
  // The cap counts array elements as written, before empty and duplicate entries are skipped.
  if (value->Size() > kMaxMirrors) {
    return refusal.Field("mirrors",
                         Fault(ManifestFault::TooManyElements, value->Size(), kMaxMirrors));
  }
  ManifestDiagnosis* diagnosis = refusal.diagnosis;
  std::size_t index = 0;
  for (auto it = value->Begin(); it != value->End(); ++it, ++index) {
    std::string mirror;
    fault = StringFault(&*it, kMaxUrlBytes);
    if (fault.fault == ManifestFault::None) {
      // Cannot fail here, because StringFault has just accepted the same element with the same
      // bound.
      GetBoundedString(*it, mirror, kMaxUrlBytes);
      // An empty string is skipped rather than refused; only its index is noted.
      if (mirror.empty()) {
        if (diagnosis != nullptr) diagnosis->emptyMirrors.push_back(index);
        continue;
      }
      const std::string written = mirror;
      // Duplicates are compared after normalization, so two spellings that encode to the same URL
      // count as one.
      fault = UrlFaultOf(NormalizeUrl(mirror), written);
    }
    if (fault.fault != ManifestFault::None) {
      fault.element = static_cast<std::int64_t>(index);
      // A bad element uses the dedicated mirror message, and the diagnosis carries its array
      // index.
      return refusal.Field("mirrors", std::move(fault), kMsgManifestBadMirror);
    }
    std::size_t known = 0;
    while (known < manifest.mirrors.size() && manifest.mirrors[known] != mirror) ++known;
    if (known == manifest.mirrors.size()) {
      manifest.mirrors.push_back(std::move(mirror));
    } else if (diagnosis != nullptr) {
      // The pair is (array index, position in manifest.mirrors), and position 0 is the primary
      // URL. For example, mirrors ["", url] records {1, 0}.
      diagnosis->duplicateSources.push_back({index, known});
    }
  }
  return true;
}

bool ReadLauncher(const rapidjson::Value& root, Manifest& manifest, Refusal& refusal) {
  std::string launcher;
  const rapidjson::Value* value = Find(root, "launcher");
  // The 1024-byte bound applies to the UTF-8 text before it is widened.
  if (value == nullptr || !GetBoundedString(*value, launcher, kMaxNameBytes)) {
    return refusal.Field("launcher", StringFault(value, kMaxNameBytes));
  }
  manifest.launcher = Utf8ToWide(launcher);
  // Checks the stored path in place, so the manifest ends up holding the backslash form.
  FieldFault fault = CheckLauncherPath(manifest.launcher);
  if (fault.fault != ManifestFault::None) return refusal.Field("launcher", std::move(fault));
  return true;
}

// line and connections: absent is fine, present must be valid.
bool ReadOptionalFields(const rapidjson::Value& root, Manifest& manifest, Refusal& refusal) {
  const rapidjson::Value* value = Find(root, "line");
  if (value != nullptr) {
    if (!GetBoundedString(*value, manifest.line, kMaxUrlBytes)) {
      return refusal.Field("line", StringFault(value, kMaxUrlBytes));
    }
    // An empty line is accepted and stays empty. A non-empty one must pass CheckHttpsUrl and is
    // not percent-encoded.
    const UrlFault url = manifest.line.empty() ? UrlFault::None : CheckHttpsUrl(manifest.line);
    if (url != UrlFault::None) return refusal.Field("line", UrlFaultOf(url, manifest.line));
  }

  value = Find(root, "connections");
  if (value != nullptr) {
    if (!value->IsNumber()) return refusal.Field("connections", Fault(ManifestFault::WrongType));
    // IsUint also refuses negatives, values above the unsigned range, and numbers RapidJSON parsed
    // as doubles.
    if (!value->IsUint()) return refusal.Field("connections", Fault(ManifestFault::NotAnInteger));
    // Valid range is 1 to 8. For example, 0 gives OutOfRange(0, 8) and 9 gives OutOfRange(9, 8).
    if (value->GetUint() < 1 || value->GetUint() > kMaxConnections) {
      return refusal.Field("connections",
                           Fault(ManifestFault::OutOfRange, value->GetUint(), kMaxConnections));
    }
    // A value of at most 8 always fits in int32.
    manifest.connections = static_cast<std::int32_t>(value->GetUint());
  }
  return true;
}

// All or nothing: absent, or one digest for every chunk of the package.
bool ReadChunkDigests(const rapidjson::Value& root, Manifest& manifest, Refusal& refusal) {
  const rapidjson::Value* value = Find(root, "chunk_sha256");
  if (value == nullptr) return true;
  // Depends on `manifest.size` already being validated, which is why Parse runs this check last.
  const std::uint64_t count = ChunkPlan::ChunkCount(manifest.size);
  if (!value->IsArray()) return refusal.Field("chunk_sha256", Fault(ManifestFault::WrongType));
  // The count must match exactly; extra or missing digests are both refused.
  if (value->Size() != count) {
    return refusal.Field("chunk_sha256", Fault(ManifestFault::WrongCount, value->Size(), count));
  }
  manifest.chunk_sha256.reserve(value->Size());
  std::size_t index = 0;
  for (auto it = value->Begin(); it != value->End(); ++it, ++index) {
    std::string digest;
    if (!IsSha256Hex(*it, digest)) {
      FieldFault fault = Fault(ManifestFault::NotSha256Hex);
      // A non-string element is a type error; a string of the wrong length or content is a format
      // error.
      if (!it->IsString()) fault.fault = ManifestFault::WrongType;
      fault.element = static_cast<std::int64_t>(index);
      return refusal.Field("chunk_sha256", std::move(fault), kMsgManifestBadChunkSha);
    }
    manifest.chunk_sha256.push_back(std::move(digest));
  }
  return true;
}

bool Parse(const std::string& body, Manifest& manifest, std::wstring& message,
           ManifestInfoCallbackFn infoCallback, void* context, ManifestDiagnosis* diagnosis) {
  // Every helper below writes its refusal through this one object, so the first failure sets the
  // message and stops the chain.
  Refusal refusal{message, diagnosis};
  rapidjson::Document document;
  if (!ParseDocument(body, document, refusal)) return false;
  if (!HasUniqueMemberNames(document, refusal)) return false;
  // Only the operator tool gets the list of unread members; they never cause a refusal.
  if (diagnosis != nullptr) NoteIgnoredMembers(document, *diagnosis);

  // The window learns these before the rest is validated, whatever they hold.
  ReadDisplayedFields(document, manifest, diagnosis);
  // The callback sees the displayed fields even if the document is refused later, and the manifest
  // may be left partly filled in that case.
  if (infoCallback != nullptr) infoCallback(manifest, context);

  // `&&` short-circuits, so checks run in this order and stop at the first refusal.
  return CheckPackageFields(document, manifest, refusal) &&
         ReadSources(document, manifest, refusal) &&
         ReadLauncher(document, manifest, refusal) &&
         ReadOptionalFields(document, manifest, refusal) &&
         ReadChunkDigests(document, manifest, refusal);
}

}  // namespace

bool ParseManifest(const std::string& body, Manifest& manifest, std::wstring& message,
                   ManifestInfoCallbackFn infoCallback, void* context) {
  // The installer path: no diagnosis is collected, and the callback may be given.
  return Parse(body, manifest, message, infoCallback, context, nullptr);
}

bool ParseManifest(const std::string& body, Manifest& manifest, std::wstring& message,
                   ManifestDiagnosis& diagnosis) {
  // The operator-tool path: no callback, and every refusal also fills `diagnosis`.
  return Parse(body, manifest, message, nullptr, nullptr, &diagnosis);
}
