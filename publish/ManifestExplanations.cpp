// The operator's English about manifests: why a document or a field is
// refused, what the parser passes over, and a package file that is not the
// one the manifest names.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "core/ChunkPlan.h"
#include "core/Utf8.h"
#include "net/ManifestParser.h"
#include "publish/ExplanationText.h"
#include "publish/Explanations.h"
#include "rapidjson/error/en.h"

using namespace explain;

namespace {

// Builds the label that leads most field messages: the quoted field name, followed by "[n]" when
// element is 0 or more. For example, field "mirrors" with element 2 gives the quoted name plus
// "[2]". A negative element means the fault concerns the whole field.
std::wstring FieldLabel(const ManifestFieldFault& fault) {
  std::wstring label = Quoted(fault.field);
  if (fault.element >= 0) label += L"[" + N(static_cast<std::uint64_t>(fault.element)) + L"]";
  return label;
}

// Gives the advice for a required field that is absent, keyed by the exact field name. Any name
// not listed here falls back to the bare "add it". The returned pointers are string literals, so
// callers may keep them.
const wchar_t* MissingFix(const std::string& field) {
  if (field == "version") return L"add the version players see, e.g. \"version\": \"1.4\"";
  if (field == "zip_name")
    return L"add the package's file name, e.g. \"zip_name\": \"game-1.4.zip\"";
  if (field == "size") return L"add the package's size in bytes (manifest make writes it)";
  if (field == "sha256") return L"add the package's SHA-256 (manifest make writes it)";
  if (field == "url") return L"add the package's https:// download address";
  if (field == "mirrors") return L"give \"mirrors\": [] when there are none";
  if (field == "launcher")
    return L"add the game's .exe inside the package, e.g. \"launcher\": \"Game/Start.exe\"";
  return L"add it";
}

// Gives the JSON type a field must have. Only whole fields (element below 0) can be a number or an
// array: size and connections are numbers, mirrors and chunk_sha256 are arrays. Everything else is
// a string, including any single entry such as mirrors[1] or chunk_sha256[0].
const wchar_t* JsonTypeOf(const ManifestFieldFault& fault) {
  if (fault.element < 0 && (fault.field == "size" || fault.field == "connections")) {
    return L"number";
  }
  if (fault.element < 0 && (fault.field == "mirrors" || fault.field == "chunk_sha256")) {
    return L"array";
  }
  return L"string";
}

// An address with its mistyped scheme taken off ("https:/host", "https:host"
// and "//host" give "host"), for the suggestion to put the right one before it.
std::string WithoutScheme(const std::string& text) {
  // Traces: "https:/host" has its colon at 5 and first slash at 6; "https" is all letters and a
  // slash follows, so start becomes 6 and the slashes are skipped, giving "host".
  // "localhost:8443/x" keeps start 0 because a digit follows the colon. "//host" has no colon, so
  // only the slashes are skipped.
  std::size_t start = 0;
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  // A colon counts as the end of a scheme only when it comes before the first slash, so a colon
  // later in the path is left alone.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    const std::string scheme = text.substr(0, colon);
    const bool letters =
        !scheme.empty() &&
        scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
            std::string::npos;
    // "localhost:8443/..." is a port, not a scheme.
    const bool port = colon + 1 < text.size() && text[colon + 1] >= '0' && text[colon + 1] <= '9';
    if (letters && !port) start = colon + 1;
  }
  while (start < text.size() && text[start] == '/') ++start;
  return text.substr(start);
}

// Turns a URL fault into the words after the quoted address. sourceAddress only changes the
// NonAscii advice: for url and mirrors it points at the host name, while other fields are told to
// percent-encode.
std::wstring UrlReason(UrlFault url, const std::string& field, const std::string& text) {
  const bool sourceAddress = field == "url" || field == "mirrors";
  switch (url) {
    case UrlFault::TooShort:
      return L"is not an address: write https:// and the host, e.g. "
             L"https://cdn.example.com/game.zip";
    case UrlFault::TooLong:
      return L"is longer than 4096 bytes: use a shorter address";
    case UrlFault::NotHttps:
      if (StartsWith(text, "http://")) {
        return L"is plain http: the installer uses only https://; serve it over HTTPS and "
               L"write https://";
      }
      // CompareStringOrdinal is called with TRUE to ignore case, so equality here means only the
      // letter case of the scheme is wrong.
      if (text.size() >= 8 && CompareStringOrdinal(Utf8ToWide(text.substr(0, 8)).c_str(), 8,
                                                   L"https://", 8, TRUE) == CSTR_EQUAL) {
        return L"must start with https:// in lowercase";
      }
      if (text.find("://") == std::string::npos) {
        return L"must start with https://, e.g. " + Utf8ToWide("https://" + WithoutScheme(text));
      }
      return L"must start with https://";
    case UrlFault::EmptyAuthority:
      return L"has no host after https://";
    case UrlFault::Fragment:
      return L"has a #fragment, which is never sent to the server: remove it, or encode # as %23";
    case UrlFault::Backslash:
      return L"contains a backslash: addresses use /";
    case UrlFault::Space:
      return L"contains a space: encode spaces as %20";
    case UrlFault::ControlCharacter:
      return L"contains a control character (a tab or a line break): remove it";
    case UrlFault::NonAscii:
      return sourceAddress
                 ? L"has non-ASCII characters in its host name: write the host in its ASCII "
                   L"form (xn--...)"
                 : L"contains non-ASCII characters: percent-encode their UTF-8 bytes (%E9%81%8A)";
    case UrlFault::UserName:
      return L"names a user before the host (user@): remove it";
    case UrlFault::Unparsable:
      return L"is not an address the installer can parse: check the host name and the port";
    case UrlFault::EmptyHost:
      return L"has an empty host name";
    case UrlFault::None:
      break;
  }
  // Reached for None and for any value the switch does not list.
  return L"is not a valid https:// address";
}

// "flat-1.4" is a version, not an extension: it wants ".zip" after it.
// Another extension names another kind of archive, which the installer
// cannot read.
std::wstring ZipNameFix(const std::string& name) {
  // When the name has no dot, find_last_of returns npos, and npos + 1 wraps to 0, so the whole
  // name becomes the extension. Examples: "flat-1.4" gives "4", which is all digits, so the fix
  // suggests "flat-1.4.zip". "game.rar" gives "rar" and the generic ZIP advice. A name ending in a
  // dot gives an empty extension, which is not treated as a version.
  const std::string extension = name.substr(name.find_last_of('.') + 1);
  const bool version =
      !extension.empty() &&
      std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (version) return L"write " + Quoted(name + ".zip") + L" and name the package file so";
  return L"the package must be a ZIP archive named so, e.g. game-1.4.zip";
}

std::wstring BadNameText(const ManifestFieldFault& fault) {
  const std::wstring value = Utf8ToWide(fault.text);
  // The launcher is a path inside the package, so NameReason judges it as a path. Only the other
  // name fields get the advice to rename the package file.
  const bool isPath = fault.field == "launcher";
  const std::wstring reason = FieldLabel(fault) + L" " + Quoted(value) + L" " +
                              NameReason(fault.name, fault.component, isPath, value);
  return isPath ? reason : reason + L": rename the package file";
}

// Where in the document a byte offset lies, as an editor counts: lines from
// 1, columns in characters from 1, a byte order mark not counted.
std::wstring Position(const std::string& body, std::size_t offset) {
  // Offsets past the end are clamped to the body size, so a parser offset at end of input still
  // yields a position.
  offset = std::min(offset, body.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  // Lines are counted by '\n' alone. A "\r\n" pair therefore counts once, and its '\r' sits at the
  // end of the previous line.
  for (std::size_t i = 0; i < offset; ++i) {
    if (body[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  // The three-byte UTF-8 byte order mark can only precede the first line. It is capped at offset
  // so that an offset inside the mark gives column 1 rather than a start past the offset.
  if (lineStart == 0 && body.compare(0, 3, "\xEF\xBB\xBF") == 0)
    lineStart = std::min<std::size_t>(3, offset);
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < offset; ++i) {
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted. Example: in
    // "ab\nçx" the offset of x is 5; the line starts at 3; bytes C3 and A7 make up ç, and only C3
    // counts, so x is at column 2.
    if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80) ++column;
  }
  return L"line " + N(line) + L", column " + N(column);
}

// Where the comma is when the parser stopped at the '}' or ']' after a
// trailing one (perhaps lines further down); npos for any other error.
std::size_t TrailingCommaBefore(const std::string& body, std::size_t offset) {
  // Walks back from the stop offset over spaces, tabs and line breaks. Example: "[1,\n ]" stops at
  // ']' (index 5); the walk passes index 4 and 3 and finds ',' at 2, which is returned.
  const char at = offset < body.size() ? body[offset] : '\0';
  std::size_t before = offset;
  while (before > 0 && std::strchr(" \t\r\n", body[before - 1]) != nullptr) --before;
  if ((at == '}' || at == ']') && before > 0 && body[before - 1] == ',') return before - 1;
  return std::string::npos;
}

std::wstring JsonSyntaxReason(rapidjson::ParseErrorCode code, const std::string& body,
                              std::size_t offset) {
  // Trailing commas, comments and single quotes are recognised from the text itself before the
  // error code is looked at, whatever code the parser reported for them.
  const char at = offset < body.size() ? body[offset] : '\0';
  if (TrailingCommaBefore(body, offset) != std::string::npos) return L"trailing comma: remove it";
  if (at == '/') return L"comments are not allowed in JSON: remove it";
  if (at == '\'') return L"strings and names need double quotes";
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
      return L"the file holds no JSON document";
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return L"more text after the end of the document: remove it";
    case rapidjson::kParseErrorStringInvalidEncoding:
      return L"not valid UTF-8: save the file as UTF-8";
    case rapidjson::kParseErrorObjectMissName:
      return L"a member name in double quotes is expected";
    case rapidjson::kParseErrorObjectMissColon:
      return L"a ':' is missing after the member name";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return L"a ',' or '}' is missing after the value before";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return L"a ',' or ']' is missing after the value before";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return L"a string is not closed with '\"'";
    case rapidjson::kParseErrorStringEscapeInvalid:
      return L"an unknown escape after '\\' (write \\\\ for a backslash)";
    case rapidjson::kParseErrorValueInvalid:
      return L"not a JSON value (strings need double quotes; true, false and null are "
             L"lowercase; no NaN or Infinity)";
    default:
      break;
  }
  // Any other code falls back to rapidjson's English message. Its trailing periods are removed and
  // its first letter lowered, so it reads after "line n, column m: ".
  std::wstring text = Utf8ToWide(rapidjson::GetParseError_En(code));
  while (!text.empty() && text.back() == L'.') text.pop_back();
  if (!text.empty()) text[0] = static_cast<wchar_t>(towlower(text[0]));
  return text;
}

// Letters only, in lowercase: "Chunk-SHA256" and "chunk_sha256" meet.
std::string KeyShape(const std::string& name) {
  std::string shape;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z')
      shape += static_cast<char>(c - 'A' + 'a');
    else if (c != '_' && c != '-' && c != ' ')
      shape += c;
  }
  return shape;
}

// The key an unknown member was most likely meant to be, or null.
const char* LikelyKey(const std::string& name) {
  const std::string shape = KeyShape(name);
  const char* best = nullptr;
  std::size_t bestDistance = 3;  // more than two edits is another word
  for (const char* key : kManifestKeys) {
    const std::size_t distance = EditDistance(shape, KeyShape(key));
    if (distance < bestDistance) {
      best = key;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

// Levenshtein distance kept in one rolling row: row[j] holds the cost of turning a[0..i) into
// b[0..j), and diagonal saves the previous row's row[j-1] before it is overwritten. Insertion,
// deletion and substitution each cost 1. An empty a yields b.size(); "ab" against "ba" yields 2.
std::size_t explain::EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three options are deletion (row[j] from the row above), insertion (row[j-1] in this
      // row) and substitution or match (diagonal).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Why one name (a file name, or one part of a path) is not one Windows keeps.
std::wstring explain::NameReason(NameFault name, const std::wstring& component, bool isPath,
                                 const std::wstring& whole) {
  // component is the offending part and whole is the full value. whole is only used to tell a
  // leading separator apart from a doubled or trailing one.
  switch (name) {
    case NameFault::Empty:
      if (!isPath) return L"is empty";
      if (!whole.empty() && (whole[0] == L'/' || whole[0] == L'\\')) {
        return L"starts with a separator: give the path inside the package without it, e.g. "
               L"Game/Start.exe";
      }
      return L"has an empty part (a doubled or a trailing separator)";
    case NameFault::TooLong:
      return L"has a name longer than 255 characters";
    case NameFault::TrailingDotOrSpace:
      // In a path, "." and ".." parts reach this case because they end in a dot, so they get path
      // advice instead of the Windows naming rule.
      if (isPath && (component == L"." || component == L"..")) {
        return L"has a \"" + component +
               L"\" part: give the plain path inside the package, "
               L"e.g. Game/Start.exe";
      }
      return L"has a name ending in a dot or a space (" + Quoted(component) +
             L"), which Windows cannot keep";
    case NameFault::ForbiddenCharacter: {
      // Shows the first forbidden character in the part. If none is found, it prints '?'.
      const std::size_t at = component.find_first_of(kForbiddenNameCharacters);
      const std::wstring character = at == std::wstring::npos ? L"?" : component.substr(at, 1);
      return L"contains '" + character + L"', which Windows does not allow in file names";
    }
    case NameFault::ControlCharacter:
      return L"contains a control character";
    case NameFault::DeviceName: {
      // The device name is shown without its extension or trailing spaces. For example, "NUL .txt"
      // is reported as NUL.
      std::wstring base = component.substr(0, component.find(L'.'));
      while (!base.empty() && base.back() == L' ') base.pop_back();
      return L"uses " + Quoted(base) + L", a Windows device name (CON, NUL, COM1 and the like)";
    }
    case NameFault::None:
      break;
  }
  return L"is not a valid name";
}

std::wstring ExplainFieldFault(const ManifestFieldFault& fault) {
  // Every message starts with the field label except BadName, which builds its own text through
  // BadNameText.
  const std::wstring name = FieldLabel(fault);
  const bool isSize = fault.field == "size";
  switch (fault.fault) {
    case ManifestFault::Missing:
      return name + L" is missing: " + MissingFix(fault.field);
    case ManifestFault::WrongType:
      return name + L" must be a JSON " + JsonTypeOf(fault);
    case ManifestFault::Empty:
      return name + L" is empty: give the version players see";
    case ManifestFault::TooLong:
      return name + L" is " + N(fault.actual) + L" bytes long, more than the " + N(fault.limit) +
             L" allowed: shorten it";
    case ManifestFault::ContainsNul:
      return name + L" contains a NUL character (\\u0000): remove it";
    case ManifestFault::ControlCharacter:
      return name + L" contains a tab or a line break: keep it on one line, without tabs";
    // Size gets the advice for a byte count; any other integer field is told the 1 to 8 range.
    case ManifestFault::NotAnInteger:
      return isSize ? name +
                          L" must be the package's size in bytes: a whole number without "
                          L"fraction, exponent or sign"
                    : name + L" must be a whole number from 1 to 8, without fraction or exponent";
    case ManifestFault::OutOfRange:
      // A size of 0 is reported on its own; other out-of-range sizes quote the limit carried in
      // the fault.
      if (isSize && fault.actual == 0) return name + L" is 0: a package cannot be empty";
      if (isSize) {
        return name + L" is " + N(fault.actual) + L" bytes, above the installer's limit of " +
               N(fault.limit) + L" (512 GiB)";
      }
      return name + L" is " + N(fault.actual) + L": give 1 to " + N(fault.limit);
    case ManifestFault::TooManyElements:
      return name + L" has " + N(fault.actual) + L" entries: at most " + N(fault.limit) +
             L" mirrors besides \"url\"; drop the rest";
    case ManifestFault::WrongCount:
      // fault.limit is the expected number of chunk digests for the package's size, and
      // fault.actual is the number given.
      return name + L" has " + Count(fault.actual, L"digest", L"digests") +
             L", but a package of this size needs " + N(fault.limit) +
             L" (one per 32 MiB): make the manifest again with manifest make, "
             L"or remove \"chunk_sha256\"";
    case ManifestFault::BadUrl:
      return name + L" " + Quoted(fault.text) + L" " +
             UrlReason(fault.url, fault.field, fault.text);
    case ManifestFault::BadName:
      return BadNameText(fault);
    case ManifestFault::WrongExtension:
      if (fault.field == "launcher") {
        return name + L" " + Quoted(fault.text) +
               L" does not name an .exe file: give the game's "
               L".exe inside the package, e.g. Game/Start.exe";
      }
      return name + L" " + Quoted(fault.text) +
             L" does not end in .zip, and only a name without any dot gets .zip added: " +
             ZipNameFix(fault.text);
    case ManifestFault::NotSha256Hex:
      // The character count is added only when actual is nonzero. An element of 0 or more means a
      // single chunk digest, not the whole package's SHA-256.
      return name + L" must be exactly 64 hexadecimal digits" +
             (fault.actual != 0 ? L" (it has " + N(fault.actual) + L" characters)" : L"") +
             (fault.element >= 0 ? L": give the SHA-256 of that 32 MiB chunk"
                                 : L": give the package's SHA-256 (manifest make computes it)");
    default:
      break;
  }
  return name + L" is not valid";
}

// Faults about the document as a whole are worded here, using body to place them by line and
// column. Every other refusal is a field fault and goes to ExplainFieldFault.
std::wstring ExplainManifestRefusal(const ManifestDiagnosis& diagnosis, const std::string& body) {
  switch (diagnosis.refusal.fault) {
    case ManifestFault::NulByte:
      return Position(body, diagnosis.offset) +
             L": a NUL byte, so the file is not UTF-8 text (saved as UTF-16?): save it as UTF-8";
    case ManifestFault::JsonSyntax: {
      // A trailing comma is shown where it is, not at the brace after it.
      const std::size_t comma = TrailingCommaBefore(body, diagnosis.offset);
      return Position(body, comma != std::string::npos ? comma : diagnosis.offset) + L": " +
             JsonSyntaxReason(diagnosis.jsonError, body, diagnosis.offset);
    }
    case ManifestFault::InvalidString:
      return L"a string holds a \\u escape of half a surrogate pair (\\uD800 to \\uDFFF), "
             L"which is no character: write the character itself, or both halves of the pair";
    case ManifestFault::RootNotObject:
      return L"the document must be one JSON object: { \"version\": ..., ... }";
    case ManifestFault::MemberNameNul:
      return L"a member name contains \\u0000: remove it";
    case ManifestFault::DuplicateMember:
      return L"the member " + Quoted(diagnosis.member) +
             L" appears more than once (names are compared exactly): keep one";
    default:
      return ExplainFieldFault(diagnosis.refusal);
  }
}

// Not a refusal: the same field text is used, followed by what the installer does instead, and
// ManifestWarnings lists it as a warning.
std::wstring ExplainDroppedDiscord(const ManifestFieldFault& fault) {
  return ExplainFieldFault(fault) +
         L"; the installer drops it and shows the Discord button without a link";
}

// Warnings come in a fixed order: ignored members, then the dropped Discord field, then empty
// mirrors, then duplicate sources. An empty vector means nothing to warn about.
std::vector<std::wstring> ManifestWarnings(const ManifestDiagnosis& diagnosis,
                                           const Manifest& manifest) {
  std::vector<std::wstring> warnings;
  for (const std::string& member : diagnosis.ignoredMembers) {
    const char* likely = LikelyKey(member);
    warnings.push_back(
        Quoted(member) + L" is not a member the installer reads, so its value " + L"is ignored" +
        (likely != nullptr ? L": did you mean " + Quoted(std::string(likely)) + L"?"
                           : std::wstring(L": remove it unless another tool reads it")));
  }
  // A fault of None means the Discord field was kept, so no warning is added.
  if (diagnosis.droppedDiscord.fault != ManifestFault::None) {
    warnings.push_back(ExplainDroppedDiscord(diagnosis.droppedDiscord));
  }
  for (const std::size_t index : diagnosis.emptyMirrors) {
    warnings.push_back(L"\"mirrors\"[" + N(index) +
                       L"] is an empty string, which the installer skips: remove it");
  }
  for (const DuplicateSource& duplicate : diagnosis.duplicateSources) {
    // The shown address is read from manifest.mirrors at sameAs. When sameAs is out of range, the
    // parentheses are left empty instead of indexing past the end.
    const std::wstring address = duplicate.sameAs < manifest.mirrors.size()
                                     ? Utf8ToWide(manifest.mirrors[duplicate.sameAs])
                                     : std::wstring();
    warnings.push_back(L"\"mirrors\"[" + N(duplicate.element) + L"] is the same address as " +
                       (duplicate.sameAs == 0 ? L"\"url\"" : L"an earlier mirror") + L" (" +
                       address + L"), which the installer drops: give another mirror or remove it");
  }
  return warnings;
}

// Worded like the duplicate-mirror warning in ManifestWarnings, but it names the --mirror value
// instead of a manifest entry.
std::wstring DuplicateSourceWarning(const std::string& url) {
  return L"--mirror " + Utf8ToWide(url) +
         L" repeats an earlier source, which the installer drops: give another mirror or "
         L"remove it";
}

// Both byte counts are shown, followed by the shared advice in kMakeManifestAgain.
std::wstring ExplainSizeMismatch(std::uint64_t fileSize, std::uint64_t manifestSize) {
  return L"the package file has " + N(fileSize) + L" bytes, the manifest says " + N(manifestSize) +
         L": " + kMakeManifestAgain;
}

std::wstring ExplainSha256Mismatch(const std::string& fileSha256,
                                   const std::string& manifestSha256) {
  return L"the package file's SHA-256 is " + Utf8ToWide(fileSha256) + L", the manifest says " +
         Utf8ToWide(manifestSha256) + L": " + kMakeManifestAgain;
}

// Expects index to name a chunk that starts inside the package. The last byte shown is inclusive
// and clipped to the package end. For example, in a package 2.5 chunks long, chunk 2 runs from
// 2*ChunkSize to packageSize - 1.
std::wstring ExplainChunkMismatch(std::size_t index, std::uint64_t packageSize,
                                  const std::string& fileSha256,
                                  const std::string& manifestSha256) {
  const std::uint64_t first = static_cast<std::uint64_t>(index) * ChunkPlan::ChunkSize;
  const std::uint64_t last = std::min(first + ChunkPlan::ChunkSize, packageSize) - 1;
  return L"chunk " + N(index) + L" (bytes " + N(first) + L" to " + N(last) + L") has SHA-256 " +
         Utf8ToWide(fileSha256) + L", \"chunk_sha256\"[" + N(index) + L"] says " +
         Utf8ToWide(manifestSha256) + L": " + kMakeManifestAgain;
}

// Only a warning: the names differ, but the contents may still match, since size and digests are
// checked separately.
std::wstring ZipNameWarning(const std::wstring& zipName, const std::wstring& fileName) {
  return L"\"zip_name\" is " + Quoted(zipName) + L" but the package file is " + Quoted(fileName) +
         L": check that it is the package this manifest is for";
}

// fileName is the package file as found; zipName is the name the manifest gives it.
std::wstring UnzippedNameWarning(const std::wstring& fileName, const std::wstring& zipName) {
  return L"the package file " + Quoted(fileName) +
         L" does not end in .zip, so the manifest "
         L"names it " +
         Quoted(zipName) + L": rename the file to match";
}
