// Every English reason and warning of the operator tool: what broke which
// rule, and what the operator does about it. The installer's own messages
// stay as they are; these lines follow them.
#include "publish/Explanations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "core/ChunkPlan.h"
#include "core/ReservedNames.h"
#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "install/InstallMessages.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "rapidjson/error/en.h"

namespace {

// At most this many names are spelled out by ListOf; with 9 names the text shows six of them and
// then "and 3 more".
constexpr std::size_t kListedNames = 6;  // names listed before "and N more"
// The code page that LauncherUnderUnmarkedName falls back to when an unmarked archive name is not
// valid UTF-8.
constexpr UINT kCodePageBig5 = 950;      // what Explorer writes on a Traditional Chinese Windows

// A shared closing remedy, appended by UnmarkedNameWarning and LauncherUnderUnmarkedName whenever
// a name lacks the UTF-8 flag.
const wchar_t kRezipForUtf8[] =
    L"re-zip with an archiver that marks UTF-8 names (7-Zip, bsdtar and Python's zipfile "
    L"do; Info-ZIP's zip does not)";
// The shared remedy for every case where the served file and the manifest disagree: size, whole
// SHA-256, a chunk digest, or the size a probe reports.
const wchar_t kMakeManifestAgain[] =
    L"make the manifest again from the package that is served (manifest make), or serve "
    L"the package the manifest was made from";

// Decimal text for an unsigned value; callers with signed values, such as FieldLabel with element,
// check for negatives before casting.
std::wstring N(std::uint64_t value) { return std::to_wstring(value); }

// "1 entry", "3 entries".
std::wstring Count(std::uint64_t value, const wchar_t* one, const wchar_t* many) {
  // Only exactly 1 takes the singular, so Count(0, L"entry", L"entries") gives "0 entries".
  return N(value) + L" " + (value == 1 ? one : many);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }
// UTF-8 text from the manifest is widened first, so manifest values and archive names are quoted
// the same way.
std::wstring Quoted(const std::string& utf8) { return Quoted(Utf8ToWide(utf8)); }

// Takes the path by value and returns it with every backslash turned to a slash, e.g.
// Game\Start.exe is shown as Game/Start.exe.
std::wstring Slashed(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

// compare clamps the length to the text, so text shorter than the prefix compares unequal instead
// of reading past its end.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The same prefix test for wide text; an empty prefix always matches.
bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Equal means ComparePaths returns 0; all launcher, top-level and same-name matching below goes
// through this one test.
bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ComparePaths(a, b) == 0;
}

// "a, b, c and 4 more".
std::wstring ListOf(const std::vector<std::wstring>& names) {
  // An empty vector gives an empty string; 8 names give "a, b, c, d, e, f and 2 more".
  std::wstring list;
  for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i) {
    if (i > 0) list += L", ";
    list += names[i];
  }
  if (names.size() > kListedNames) list += L" and " + N(names.size() - kListedNames) + L" more";
  return list;
}

// ---- the manifest ----------------------------------------------------------------

std::wstring FieldLabel(const ManifestFieldFault& fault) {
  // A negative element marks a fault on the member as a whole; element 2 of "mirrors" is labelled
  // "mirrors"[2].
  std::wstring label = Quoted(fault.field);
  if (fault.element >= 0) label += L"[" + N(static_cast<std::uint64_t>(fault.element)) + L"]";
  return label;
}

// Each required member has its own remedy with an example; any other field name gets the generic
// "add it".
const wchar_t* MissingFix(const std::string& field) {
  if (field == "version") return L"add the version players see, e.g. \"version\": \"1.4\"";
  if (field == "zip_name") return L"add the package's file name, e.g. \"zip_name\": \"game-1.4.zip\"";
  if (field == "size") return L"add the package's size in bytes (manifest make writes it)";
  if (field == "sha256") return L"add the package's SHA-256 (manifest make writes it)";
  if (field == "url") return L"add the package's https:// download address";
  if (field == "mirrors") return L"give \"mirrors\": [] when there are none";
  if (field == "launcher") return L"add the game's .exe inside the package, e.g. \"launcher\": \"Game/Start.exe\"";
  return L"add it";
}

// With element >= 0 the fault is on an array element, which is always a string, so "mirrors"[1]
// reports string while "mirrors" itself reports array.
const wchar_t* JsonTypeOf(const ManifestFieldFault& fault) {
  if (fault.element < 0 && (fault.field == "size" || fault.field == "connections")) {
    return L"number";
  }
  if (fault.element < 0 && (fault.field == "mirrors" || fault.field == "chunk_sha256")) {
    return L"array";
  }
  return L"string";
}

// sourceAddress separates the download addresses ("url" and "mirrors") from other URL fields, and
// only changes the NonAscii advice: those need an ASCII host, the others percent-encoding.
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
      if (text.size() >= 8 && CompareStringOrdinal(Utf8ToWide(text.substr(0, 8)).c_str(), 8,
                                                   L"https://", 8, TRUE) == CSTR_EQUAL) {
        return L"must start with https:// in lowercase";
      }
      if (text.find("://") == std::string::npos) {
        return L"must start with https://, e.g. " + Utf8ToWide("https://" + text);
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
  // Reached for UrlFault::None and for any value not named in the switch.
  return L"is not a valid https:// address";
}

// Why one name (a file name, or one part of a path) is not one Windows keeps.
std::wstring NameReason(NameFault name, const std::wstring& component, bool isPath,
                        const std::wstring& whole) {
  // isPath is true for the launcher and for archive components; whole is the full value and is
  // only used to spot a leading separator.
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
      // "." and ".." end in a dot and so arrive under this fault; in a path they get advice about
      // the path rather than about trailing dots.
      if (isPath && (component == L"." || component == L"..")) {
        return L"has a \"" + component + L"\" part: give the plain path inside the package, "
               L"e.g. Game/Start.exe";
      }
      return L"has a name ending in a dot or a space (" + Quoted(component) +
             L"), which Windows cannot keep";
    case NameFault::ForbiddenCharacter: {
      // The first forbidden character in the component is shown; if the lookup finds none, "?" is
      // shown in its place.
      const std::size_t at = component.find_first_of(kForbiddenNameCharacters);
      const std::wstring character = at == std::wstring::npos ? L"?" : component.substr(at, 1);
      return L"contains '" + character + L"', which Windows does not allow in file names";
    }
    case NameFault::ControlCharacter:
      return L"contains a control character";
    case NameFault::DeviceName: {
      // The device name is the part before the first dot with trailing spaces removed, so "NUL
      // .txt" is reported as "NUL".
      std::wstring base = component.substr(0, component.find(L'.'));
      while (!base.empty() && base.back() == L' ') base.pop_back();
      return L"uses " + Quoted(base) + L", a Windows device name (CON, NUL, COM1 and the like)";
    }
    case NameFault::None:
      break;
  }
  return L"is not a valid name";
}

std::wstring BadNameText(const ManifestFieldFault& fault) {
  // Only "launcher" is treated as a path; any other name fault is on the package's file name, so
  // the remedy is to rename that file.
  const std::wstring value = Utf8ToWide(fault.text);
  const bool isPath = fault.field == "launcher";
  const std::wstring reason = FieldLabel(fault) + L" " + Quoted(value) + L" " +
                              NameReason(fault.name, fault.component, isPath, value);
  return isPath ? reason : reason + L": rename the package file";
}

// Where in the document a byte offset lies, as an editor counts: lines from
// 1, columns in characters from 1, a byte order mark not counted.
std::wstring Position(const std::string& body, std::size_t offset) {
  // An offset past the end is clamped, so the position then points just after the last byte of the
  // body.
  offset = std::min(offset, body.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (body[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  // A byte order mark can only open the first line; the min with offset keeps an offset inside the
  // mark at column 1.
  if (lineStart == 0 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) lineStart = std::min<std::size_t>(3, offset);
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < offset; ++i) {
    if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80) ++column;
  }
  return L"line " + N(line) + L", column " + N(column);
}

std::wstring JsonSyntaxReason(rapidjson::ParseErrorCode code, const std::string& body,
                              std::size_t offset) {
  // The byte at the error and the last non-space byte before it are checked first, because
  // hand-written mistakes are named more plainly that way than by the parser code.
  const char at = offset < body.size() ? body[offset] : '\0';
  std::size_t before = offset;
  while (before > 0 && std::strchr(" \t\r\n", body[before - 1]) != nullptr) --before;
  const char previous = before > 0 ? body[before - 1] : '\0';
  // A trailing comma shows as '}' or ']' right after ','; for "[1, 2, ]" the error lands on ']'
  // with ',' before it.
  if ((at == '}' || at == ']') && previous == ',') return L"trailing comma: remove it";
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
  // For parser codes not handled above, rapidjson's English text is used with its trailing periods
  // removed and its first letter lowercased, so it reads on after "line N, column M: ".
  std::wstring text = Utf8ToWide(rapidjson::GetParseError_En(code));
  while (!text.empty() && text.back() == L'.') text.pop_back();
  if (!text.empty()) text[0] = static_cast<wchar_t>(towlower(text[0]));
  return text;
}

// Letters only, in lowercase: "Chunk-SHA256" and "chunk_sha256" meet.
std::string KeyShape(const std::string& name) {
  // Uppercase ASCII is lowered and '_', '-' and ' ' are dropped; digits and all other bytes stay,
  // so "Chunk-SHA256" becomes "chunksha256".
  std::string shape;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') shape += static_cast<char>(c - 'A' + 'a');
    else if (c != '_' && c != '-' && c != ' ') shape += c;
  }
  return shape;
}

// Levenshtein distance kept in a single row; diagonal holds the previous row's value at j-1 before
// it is overwritten. "size" and "sise" are 1 apart.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key an unknown member was most likely meant to be, or null.
const char* LikelyKey(const std::string& name) {
  const std::string shape = KeyShape(name);
  const char* best = nullptr;
  // Starting at 3 means only keys within two edits are ever proposed, and the strict < keeps the
  // first of equally close keys in kManifestKeys.
  std::size_t bestDistance = 3;  // more than two edits is another word
  for (const char* key : kManifestKeys) {
    // Both sides are shaped, so "Zip-Name" is 0 edits from zip_name and is proposed as that key.
    const std::size_t distance = EditDistance(shape, KeyShape(key));
    if (distance < bestDistance) {
      best = key;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

// One sentence per fault: the field label, then the reason and the remedy; fault.actual and
// fault.limit mean a length, a value or a count depending on the fault.
std::wstring ExplainFieldFault(const ManifestFieldFault& fault) {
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
    case ManifestFault::NotAnInteger:
      // size and the other integer member get different wording; the other one is described as a
      // whole number from 1 to 8.
      return isSize ? name + L" must be the package's size in bytes: a whole number without "
                             L"fraction, exponent or sign"
                    : name + L" must be a whole number from 1 to 8, without fraction or exponent";
    case ManifestFault::OutOfRange:
      // A size of 0 is handled before the upper limit so it gets its own reason instead of "above
      // the limit".
      if (isSize && fault.actual == 0) return name + L" is 0: a package cannot be empty";
      if (isSize) {
        return name + L" is " + N(fault.actual) + L" bytes, above the installer's limit of " +
               N(fault.limit) + L" (512 GiB)";
      }
      // Other out-of-range integers take both numbers from the fault, e.g. actual 12 and limit 8
      // give "is 12: give 1 to 8".
      return name + L" is " + N(fault.actual) + L": give 1 to " + N(fault.limit);
    case ManifestFault::TooManyElements:
      return name + L" has " + N(fault.actual) + L" entries: at most " + N(fault.limit) +
             L" mirrors besides \"url\"; drop the rest";
    case ManifestFault::WrongCount:
      // The expected digest count arrives in fault.limit; the text only states the one-per-32 MiB
      // rule and does not compute the count.
      return name + L" has " + N(fault.actual) + L" digests, but a package of this size needs " +
             N(fault.limit) + L" (one per 32 MiB): make the manifest again with manifest make, "
             L"or remove \"chunk_sha256\"";
    case ManifestFault::BadUrl:
      return name + L" " + Quoted(fault.text) + L" " + UrlReason(fault.url, fault.field, fault.text);
    case ManifestFault::BadName:
      return BadNameText(fault);
    case ManifestFault::WrongExtension:
      if (fault.field == "launcher") {
        return name + L" " + Quoted(fault.text) + L" does not name an .exe file: give the game's "
               L".exe inside the package, e.g. Game/Start.exe";
      }
      return name + L" " + Quoted(fault.text) + L" does not end in .zip after a name: rename "
             L"the package file, e.g. game-1.4.zip";
    case ManifestFault::NotSha256Hex:
      // An actual of 0 leaves out the length clause; element >= 0 means the fault is on one
      // "chunk_sha256" entry, not on the package's digest.
      return name + L" must be exactly 64 hexadecimal digits" +
             (fault.actual != 0 ? L" (it has " + N(fault.actual) + L" characters)" : L"") +
             (fault.element >= 0 ? L": give the SHA-256 of that 32 MiB chunk"
                                 : L": give the package's SHA-256 (manifest make computes it)");
    default:
      break;
  }
  // Reached for faults that have no case above, including the document-level faults that
  // ExplainManifestRefusal handles itself.
  return name + L" is not valid";
}

// Document-level faults are explained here, using body to turn diagnosis.offset into a line and
// column; every other fault goes through ExplainFieldFault.
std::wstring ExplainManifestRefusal(const ManifestDiagnosis& diagnosis, const std::string& body) {
  switch (diagnosis.refusal.fault) {
    case ManifestFault::NulByte:
      return Position(body, diagnosis.offset) +
             L": a NUL byte, so the file is not UTF-8 text (saved as UTF-16?): save it as UTF-8";
    case ManifestFault::JsonSyntax:
      return Position(body, diagnosis.offset) + L": " +
             JsonSyntaxReason(diagnosis.jsonError, body, diagnosis.offset);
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

std::wstring ExplainDroppedDiscord(const ManifestFieldFault& fault) {
  // The same field explanation, followed by a note that the installer drops the member instead of
  // refusing the manifest.
  return ExplainFieldFault(fault) +
         L"; the installer drops it and shows the Discord button without a link";
}

// Warnings come out in a fixed order: unknown members, the dropped member, empty mirrors, then
// repeated sources.
std::vector<std::wstring> ManifestWarnings(const ManifestDiagnosis& diagnosis,
                                           const Manifest& manifest) {
  std::vector<std::wstring> warnings;
  for (const std::string& member : diagnosis.ignoredMembers) {
    // LikelyKey returns null when no key is within two edits, and the text then asks to remove the
    // member.
    const char* likely = LikelyKey(member);
    warnings.push_back(Quoted(member) + L" is not a member the installer reads, so its value " +
                       L"is ignored" +
                       (likely != nullptr ? L": did you mean " + Quoted(std::string(likely)) + L"?"
                                          : std::wstring(L": remove it unless another tool reads it")));
  }
  if (diagnosis.droppedDiscord.fault != ManifestFault::None) {
    warnings.push_back(ExplainDroppedDiscord(diagnosis.droppedDiscord));
  }
  for (const std::size_t index : diagnosis.emptyMirrors) {
    warnings.push_back(L"\"mirrors\"[" + N(index) +
                       L"] is an empty string, which the installer skips: remove it");
  }
  for (const DuplicateSource& duplicate : diagnosis.duplicateSources) {
    // sameAs indexes manifest.mirrors for the address that is shown; an index past the list leaves
    // the parentheses empty, and index 0 is worded as "url".
    const std::wstring address =
        duplicate.sameAs < manifest.mirrors.size() ? Utf8ToWide(manifest.mirrors[duplicate.sameAs])
                                                   : std::wstring();
    warnings.push_back(L"\"mirrors\"[" + N(duplicate.element) + L"] is the same address as " +
                       (duplicate.sameAs == 0 ? L"\"url\"" : L"an earlier mirror") + L" (" +
                       address + L"), which the installer drops: give another mirror or remove it");
  }
  return warnings;
}

// The --mirror counterpart of the duplicate-source warning in ManifestWarnings, for addresses
// given on the command line.
std::wstring DuplicateSourceWarning(const std::string& url) {
  return L"--mirror " + Utf8ToWide(url) +
         L" repeats an earlier source, which the installer drops: give another mirror or "
         L"remove it";
}

std::wstring ExplainSizeMismatch(std::uint64_t fileSize, std::uint64_t manifestSize) {
  return L"the package file has " + N(fileSize) + L" bytes, the manifest says " +
         N(manifestSize) + L": " + kMakeManifestAgain;
}

std::wstring ExplainSha256Mismatch(const std::string& fileSha256,
                                   const std::string& manifestSha256) {
  return L"the package file's SHA-256 is " + Utf8ToWide(fileSha256) + L", the manifest says " +
         Utf8ToWide(manifestSha256) + L": " + kMakeManifestAgain;
}

std::wstring ExplainChunkMismatch(std::size_t index, std::uint64_t packageSize,
                                  const std::string& fileSha256,
                                  const std::string& manifestSha256) {
  // The bytes are an inclusive range and the last chunk is cut at the package's end: chunk 2 of a
  // package ending inside it spans 2*ChunkSize to packageSize-1.
  const std::uint64_t first = static_cast<std::uint64_t>(index) * ChunkPlan::ChunkSize;
  const std::uint64_t last = std::min(first + ChunkPlan::ChunkSize, packageSize) - 1;
  return L"chunk " + N(index) + L" (bytes " + N(first) + L" to " + N(last) + L") has SHA-256 " +
         Utf8ToWide(fileSha256) + L", \"chunk_sha256\"[" + N(index) + L"] says " +
         Utf8ToWide(manifestSha256) + L": " + kMakeManifestAgain;
}

std::wstring ZipNameWarning(const std::wstring& zipName, const std::wstring& fileName) {
  // Only a warning: a package file named differently from "zip_name" may still be the right
  // package.
  return L"\"zip_name\" is " + Quoted(zipName) + L" but the package file is " + Quoted(fileName) +
         L": check that it is the package this manifest is for";
}

// ---- the package ------------------------------------------------------------------

std::wstring UnmarkedNameWarning(const std::wstring& installedName) {
  // installedName is the name as the installer will write it, shown so the operator can see the
  // garbled result.
  return L"name not marked as UTF-8, installed as: " + installedName + L"; " + kRezipForUtf8;
}

// kind stays "archiver junk" for ArchiverJunk::None; the entry count is shown only above 1, e.g. a
// junk folder holding 5 entries.
std::wstring JunkWarning(const std::wstring& archiveName, ArchiverJunk junk, std::size_t entries) {
  const wchar_t* kind = L"archiver junk";
  switch (junk) {
    case ArchiverJunk::MacFolder:
      kind = L"macOS's copy of resource forks";
      break;
    case ArchiverJunk::AppleDouble:
      kind = L"a macOS resource fork (AppleDouble file)";
      break;
    case ArchiverJunk::MacFinder:
      kind = L"macOS Finder's folder settings";
      break;
    case ArchiverJunk::WindowsThumbnails:
      kind = L"Windows Explorer's thumbnail cache";
      break;
    case ArchiverJunk::WindowsFolderSettings:
      kind = L"Windows Explorer's folder settings";
      break;
    case ArchiverJunk::None:
      break;
  }
  return L"archiver junk: " + archiveName +
         (entries > 1 ? L" (" + N(entries) + L" entries)" : std::wstring()) + L" is " + kind +
         L", which the installer would put into the game folder: re-zip without it";
}

namespace {

std::wstring EntryLabel(const ArchiveWalk& walk, std::uint64_t index) {
  // Indexes inside the walk show the entry's name; others fall back to a 1-based position, so
  // index 7 of 5 walked entries reads "entry 8".
  if (index < walk.entries.size()) return Quoted(ArchiveName(walk.entries[index]));
  return L"entry " + N(index + 1);
}

// ZIP compression method numbers from the entry header; 0 and 8 are not listed, and any number not
// listed reads "unknown".
const wchar_t* MethodName(std::uint16_t method) {
  switch (method) {
    case 1: return L"shrink";
    case 6: return L"implode";
    case 9: return L"Deflate64";
    case 12: return L"BZIP2";
    case 14: return L"LZMA";
    case 93: return L"Zstandard";
    case 95: return L"XZ";
    case 98: return L"PPMd";
    case 99: return L"AES encryption";
    default: return L"unknown";
  }
}

std::wstring ComponentReason(const std::wstring& component) {
  // The component is checked again here to learn which name fault it has; the wording then speaks
  // of archive entries rather than manifest values.
  const NameFault name = CheckNameComponent(component);
  switch (name) {
    case NameFault::Empty:
      return L"has an empty part: a name starting with / (an absolute path) or a doubled /";
    case NameFault::TrailingDotOrSpace:
      if (component == L"." || component == L"..") {
        return L"has a \"" + component + L"\" part, which could leave the install folder";
      }
      break;
    // The extra note suggests where a forbidden character comes from: a drive letter's ':' or a
    // name made on another system.
    case NameFault::ForbiddenCharacter:
      return NameReason(name, component, true, component) +
             L" (a drive letter, or a name made on macOS or Linux)";
    case NameFault::None:
      // A component with no name fault is compared case-insensitively with each reserved prefix
      // over the prefix's length, so "ABcd" matches a prefix "ab".
      for (const wchar_t* prefix : kReservedInstallPrefixes) {
        // The size check comes first so the counted comparison never runs past the end of a
        // shorter component.
        if (component.size() >= std::wcslen(prefix) &&
            CompareStringOrdinal(component.c_str(), static_cast<int>(std::wcslen(prefix)), prefix,
                                 -1, TRUE) == CSTR_EQUAL) {
          return L"begins with " + Quoted(std::wstring(prefix)) +
                 L", which the installer keeps for its own folders";
        }
      }
      return L"uses " + Quoted(component) + L", a Windows device name";
    default:
      break;
  }
  // Faults with no archive-specific wording, and dot-ending names other than "." and "..", use the
  // manifest wording with isPath set.
  return NameReason(name, component, true, component);
}

// The count the end record announces against the entries the directory holds.
std::wstring ExplainEntryCount(const ArchiveWalk& walk) {
  // If the walk reached the end of the list, only the count is reported; otherwise it stopped on a
  // read error, which is named too.
  const std::wstring found =
      walk.endResult == ZipResult::EndOfList
          ? N(walk.entries.size())
          : L"only " + N(walk.entries.size()) + L" readable (then: " +
                Utf8ToWide(DescribeZipResult(walk.endResult)) + L")";
  return L"the archive announces " + Count(walk.end.entryCount, L"entry", L"entries") +
         L" but its central directory holds " + found + L": the archive is damaged; make it again";
}

std::wstring EntryFaultReason(const ZipInspectionFault& fault, const ArchiveWalk& walk) {
  const std::wstring entry = L"entry " + EntryLabel(walk, fault.entryIndex);
  switch (fault.fault) {
    case ZipEntryFault::Unreadable:
      // An Unreadable fault with EndOfList means the directory ended before the announced count,
      // which is the entry-count case.
      if (fault.readResult == ZipResult::EndOfList) return ExplainEntryCount(walk);
      // entryIndex is 0-based, so 1 is added to number entries the way an archiver lists them.
      return L"central-directory entry " + N(fault.entryIndex + 1) + L" cannot be read (" +
             Utf8ToWide(DescribeZipResult(fault.readResult)) +
             L"): the archive is damaged; make it again";
    case ZipEntryFault::OtherDisk:
      return entry + L" lies on another part of a split archive: make the package as one file";
    case ZipEntryFault::OutsidePackage:
      return entry + L" claims data beyond the end of the file: the file is cut short or "
             L"damaged; make or upload it again";
    case ZipEntryFault::Encrypted:
      return entry + L" is encrypted: make the package without a password";
    case ZipEntryFault::UnsupportedMethod:
      return entry + L" is compressed with method " + N(fault.method) + L" (" +
             MethodName(fault.method) + L"); the installer reads only deflate and stored: "
             L"re-zip with deflate (7-Zip: -mm=Deflate)";
    case ZipEntryFault::BadNameLength:
      return entry + L" has an empty name, a name longer than 1039 bytes or a zero byte in "
             L"its name: re-zip it";
    case ZipEntryFault::Link:
      return entry + L" is a symbolic link, which the installer never installs: put the file "
             L"itself into the package";
    case ZipEntryFault::SpecialFile:
      return entry + L" is neither a file nor a folder (a device, a pipe or a socket): leave "
             L"it out";
    case ZipEntryFault::UndecodableName:
      return entry + L" is marked as UTF-8 but its name is not valid UTF-8, or is longer than "
             L"260 characters: re-zip it";
    case ZipEntryFault::FileNamedAsDirectory:
      return entry + L" is a file whose name ends in /: re-zip it";
    case ZipEntryFault::DirectoryWithData:
      return entry + L" is a folder that carries data: re-zip it";
    case ZipEntryFault::BadComponent:
      return entry + L" " + ComponentReason(fault.component) +
             L": rename it in the game folder and zip again";
    case ZipEntryFault::TotalTooLarge:
      return L"the entries unpack to more than 1099511627776 bytes (1 TiB), the installer's "
             L"limit";
    default:
      break;
  }
  return std::wstring();
}

// One name at the top of the package; folder is true if any entry is a directory there or lies
// beneath it.
struct TopLevelItem {
  std::wstring name;
  bool folder = false;
};

// The first parts of the names, exactly as written, in order of appearance.
std::vector<TopLevelItem> TopLevelItems(const ArchiveWalk& walk) {
  std::vector<TopLevelItem> items;
  for (const WalkedEntry& entry : walk.entries) {
    if (!entry.nameAccepted) continue;
    const std::wstring& name = entry.info.name;
    const std::size_t slash = name.find(L'\\');
    const std::wstring first = name.substr(0, slash);
    const bool folder = slash != std::wstring::npos || entry.info.isDirectory;
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const TopLevelItem& item) { return item.name == first; });
    if (found == items.end()) {
      items.push_back({first, folder});
    } else {
      // A name met first as a file and later with a path beneath it becomes a folder; the flag is
      // never cleared.
      found->folder = found->folder || folder;
    }
  }
  return items;
}

std::wstring Shown(const TopLevelItem& item) { return item.name + (item.folder ? L"/" : L""); }

// A name the installer reads as code page 437 that, read as the archiver
// meant it, is the launcher.
std::wstring LauncherUnderUnmarkedName(const ArchiveWalk& walk, const std::wstring& launcher) {
  for (const WalkedEntry& entry : walk.entries) {
    const std::string& raw = entry.rawName;
    const bool plainAscii = std::all_of(raw.begin(), raw.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if ((entry.flags & kFlagUtf8Name) != 0 || plainAscii) continue;
    std::wstring meant;
    if (IsValidUtf8(raw.data(), raw.size())) {
      meant = Utf8ToWide(raw);
    } else {
      // MB_ERR_INVALID_CHARS makes the first call fail on bytes the code page cannot map, and the
      // entry is skipped; otherwise the second call fills the sized buffer.
      const int length = MultiByteToWideChar(kCodePageBig5, MB_ERR_INVALID_CHARS, raw.data(),
                                             static_cast<int>(raw.size()), nullptr, 0);
      if (length <= 0) continue;
      meant.resize(static_cast<std::size_t>(length));
      MultiByteToWideChar(kCodePageBig5, MB_ERR_INVALID_CHARS, raw.data(),
                          static_cast<int>(raw.size()), meant.data(), length);
    }
    // Slashes become backslashes so the name compares in the same form as the launcher.
    std::replace(meant.begin(), meant.end(), L'/', L'\\');
    // A match is the whole name or a suffix after a backslash: launcher Game\Start.exe matches
    // Top\Game\Start.exe but not Top\MyGame\Start.exe.
    const bool isLauncher =
        EqualIgnoringCase(meant, launcher) ||
        (meant.size() > launcher.size() && meant[meant.size() - launcher.size() - 1] == L'\\' &&
         EqualIgnoringCase(meant.substr(meant.size() - launcher.size()), launcher));
    if (isLauncher) {
      return L"the launcher is in the package as " + Quoted(Slashed(meant)) +
             L", but that name is not marked as UTF-8, so the installer reads it as " +
             Quoted(ArchiveName(entry)) + L": " + kRezipForUtf8;
    }
  }
  return std::wstring();
}

std::wstring ExplainLayout(const ArchiveWalk& walk, const std::wstring& launcher) {
  // An unmarked name that hides the launcher is the most specific reason, so it wins over every
  // layout explanation below.
  const std::wstring unmarked = LauncherUnderUnmarkedName(walk, launcher);
  if (!unmarked.empty()) return unmarked;

  const std::vector<TopLevelItem> top = TopLevelItems(walk);
  // A single top-level folder is the one case where the launcher may also sit under that folder's
  // name.
  const bool oneFolder = top.size() == 1 && top[0].folder;
  const std::wstring shownLauncher = Quoted(Slashed(launcher));
  // find_last_of returns npos for a launcher without a backslash, and npos + 1 wraps to 0, so the
  // whole launcher is the file name.
  const std::wstring fileName = launcher.substr(launcher.find_last_of(L'\\') + 1);
  std::vector<std::wstring> sameName;
  std::vector<std::wstring> programs;
  for (const WalkedEntry& entry : walk.entries) {
    if (!entry.nameAccepted) continue;
    const ZipEntryInfo& info = entry.info;
    const bool atLauncher =
        EqualIgnoringCase(info.name, launcher) ||
        (oneFolder && EqualIgnoringCase(info.name, top[0].name + L"\\" + launcher));
    // A folder or an empty file at the launcher's path returns at once, since the path itself is
    // right.
    if (atLauncher && info.isDirectory) {
      return L"the launcher " + shownLauncher + L" is a folder in the package, not a file: "
             L"give the game's .exe";
    }
    if (atLauncher && info.size == 0) {
      return L"the launcher " + shownLauncher + L" is an empty file (0 bytes) in the package: "
             L"put the real launcher there";
    }
    // Folders and empty files are left out of both hint lists.
    if (info.isDirectory || info.size == 0) continue;
    const std::wstring last = info.name.substr(info.name.find_last_of(L'\\') + 1);
    if (EqualIgnoringCase(last, fileName)) sameName.push_back(Slashed(info.name));
    // The length test keeps a file named just ".exe" out of the program list.
    if (last.size() > 4 && EqualIgnoringCase(last.substr(last.size() - 4), L".exe")) {
      programs.push_back(Slashed(info.name));
    }
  }

  std::wstring reason;
  if (oneFolder) {
    reason = L"the launcher " + shownLauncher +
             L" is neither at the top of the package nor inside its one top-level folder " +
             Shown(top[0]);
  } else if (top.size() == 1) {
    reason = L"the launcher " + shownLauncher + L" is not at that path in the package";
  } else {
    std::vector<std::wstring> names;
    std::vector<std::wstring> junk;
    for (const TopLevelItem& item : top) {
      names.push_back(Shown(item));
      if (JunkOf(item.name) != ArchiverJunk::None) junk.push_back(Shown(item));
    }
    reason = L"the launcher " + shownLauncher + L" is not at that path, and the package has " +
             N(top.size()) + L" top-level items (" + ListOf(names) +
             L"), so no single game folder is taken off the front";
    for (std::size_t i = 0; i < top.size(); ++i) {
      for (std::size_t j = i + 1; j < top.size(); ++j) {
        if (EqualIgnoringCase(top[i].name, top[j].name)) {
          reason += L"; " + Shown(top[i]) + L" and " + Shown(top[j]) +
                    L" differ only in letter case and count as two";
        }
      }
    }
    // Exactly one item that is not junk means that removing the junk would leave a single
    // top-level item, e.g. Game/ plus one junk folder.
    if (!junk.empty() && junk.size() + 1 == top.size()) {
      return reason + L"; the archiver junk " + ListOf(junk) +
             L" makes them more than one: re-zip without it";
    }
  }
  // Files with the launcher's own file name are the better hint, so they are offered before the
  // list of all .exe files.
  if (!sameName.empty()) {
    return reason + L": the package has " + ListOf(sameName) + L"; give that path as the launcher";
  }
  if (!programs.empty()) {
    return reason + L": its .exe files are " + ListOf(programs) +
           L"; give the game's as the launcher";
  }
  return reason + L": the package has no .exe file; zip the game's folder with its launcher";
}

}  // namespace

// Maps the installer's refusal message to an operator explanation from fault and walk; an unknown
// message gives an empty string.
std::wstring ExplainPackageRefusal(const std::wstring& message, const ZipInspectionFault& fault,
                                   const ArchiveWalk& walk, const Manifest& manifest,
                                   const std::wstring& stageDirectory) {
  if (message == kMsgZipOpenFailed) {
    return L"the file is not a ZIP archive the installer can read (" +
           Utf8ToWide(DescribeZipResult(walk.openResult)) +
           L"): make the package again with a ZIP archiver";
  }
  if (message == kMsgZipStructureInvalid) {
    const ZipEndInfo& end = walk.end;
    // All three zero means an empty archive; a count above the limit that matches the per-disk
    // count means too many entries; anything else is read as a split archive.
    if (end.entryCount == 0 && end.entriesOnDisk == 0 && end.diskNumber == 0) {
      return L"the archive holds no entries: zip the game's folder, with its launcher, again";
    }
    if (end.entryCount > kMaxZipEntries && end.entriesOnDisk == end.entryCount) {
      return L"the archive holds " + N(end.entryCount) + L" entries, more than the " +
             N(kMaxZipEntries) + L" the installer takes: pack the game into fewer files";
    }
    return L"the archive is split into parts (disk " + N(end.diskNumber) +
           L"): make the package as one ZIP file";
  }
  if (message == kMsgZipUnsupportedEntry || message == kMsgZipTooLarge) {
    return EntryFaultReason(fault, walk);
  }
  if (message == kMsgZipEntryCountMismatch) return ExplainEntryCount(walk);
  if (message == kMsgZipLayoutOrLauncher) return ExplainLayout(walk, manifest.launcher);
  if (message == kMsgExtractPathTooLong) {
    // The stage directory and its length are shown so the operator can see how much of the path
    // the install location itself uses.
    return Quoted(Slashed(fault.path)) + L" makes a path of " + N(fault.length) +
           L" characters while installing, and Windows allows fewer than " + N(fault.limit) +
           L" (the installer extracts into " + stageDirectory + L", " +
           N(stageDirectory.size()) +
           L" characters, inside the install folder): shorten the folder and file names in the "
           L"package";
  }
  if (message == kMsgZipImpliedDirectoryConflict || message == kMsgZipPathConflict) {
    const std::wstring path = Quoted(Slashed(fault.path));
    // An empty existingPath is how the fault reports that the path tree reached kMaxPathTreePaths,
    // not a name clash.
    if (fault.existingPath.empty()) {
      return L"the archive holds more than " + N(kMaxPathTreePaths) +
             L" files and folders, the installer's limit: pack the game into fewer files";
    }
    // Two spellings of the same path differ only in letter case; equal spellings are a true repeat
    // or a file/folder clash.
    if (fault.existingPath != fault.path) {
      return path + L" and " + Quoted(Slashed(fault.existingPath)) +
             L" differ only in letter case, which Windows takes for one name: rename one and "
             L"zip again";
    }
    return message == kMsgZipImpliedDirectoryConflict
               ? path + L" is a file in one entry and a folder in another: rename one and zip "
                        L"again"
               : path + L" is in the archive twice, or as both a file and a folder: zip the "
                        L"game's folder again";
  }
  return std::wstring();
}

// ---- download sources ----------------------------------------------------------------

std::wstring DescribeResponse(const ProbeObservation& seen) {
  // A status of 0 means no HTTP response came; the curl code is added only when the transfer
  // reported one.
  if (seen.status == 0) {
    return L"none" + (seen.curlCode != CURLE_OK
                          ? L" (curl " + N(static_cast<std::uint64_t>(seen.curlCode)) + L")"
                          : std::wstring());
  }
  std::wstring text = L"HTTP " + N(static_cast<std::uint64_t>(seen.status));
  if (!seen.contentRange.empty()) text += L", Content-Range: " + Utf8ToWide(seen.contentRange);
  if (seen.contentLengthSeen) text += L", Content-Length: " + N(seen.contentLength);
  if (!seen.contentEncoding.empty()) {
    text += L", Content-Encoding: " + Utf8ToWide(seen.contentEncoding);
  }
  // The ETag is always listed, as "none" when empty, since WholeFileWarning and the range checks
  // depend on it.
  text += L", ETag: " + (seen.etag.empty() ? std::wstring(L"none") : Utf8ToWide(seen.etag));
  return text;
}

namespace {

// "bytes FIRST-LAST/TOTAL" as numbers; false for any other form.
bool ReadContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last,
                      std::uint64_t& total) {
  unsigned long long a = 0, b = 0, c = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%c", &a, &b, &c, &end) != 3) return false;
  first = a;
  last = b;
  total = c;
  return true;
}

std::wstring TransferReason(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return L"the server's certificate is not trusted or names another host: use a "
             L"certificate from a public CA for this host (for a staging server, give its CA "
             L"with --ca PEM)";
    case CURLE_COULDNT_RESOLVE_HOST:
      return L"the host name does not resolve: check the address";
    case CURLE_COULDNT_CONNECT:
      return L"nothing accepts connections at that host and port: check the address and "
             L"the server";
    case CURLE_OPERATION_TIMEDOUT:
      return L"the server did not answer in time";
    case CURLE_SSL_CONNECT_ERROR:
      return L"the TLS handshake failed: the server must offer TLS 1.2 or newer";
    case CURLE_TOO_MANY_REDIRECTS:
      return L"more than 5 redirects: point the address nearer to the file";
    default:
      return L"the transfer failed (curl " + N(static_cast<std::uint64_t>(code)) +
             L"): see the message";
  }
}

}  // namespace

std::wstring ExplainProbeFailure(const ProbeObservation& seen, const Manifest& manifest,
                                 const std::wstring& message) {
  // Messages that say what failed are answered before any status checks.
  if (message == kMsgProbeFailed) return L"the probe could not be made";
  if (message == kMsgProbeBadRedirect) {
    return L"the source redirects to an address that is not a valid https:// URL: make its "
           L"redirects end at https://";
  }
  // Without an HTTP status only the transfer error code can explain the failure.
  if (seen.status == 0) return TransferReason(seen.curlCode);
  const std::wstring status = L"the server answered HTTP " + N(static_cast<std::uint64_t>(seen.status));
  const std::wstring size = N(manifest.size);
  if (seen.status == 404 || seen.status == 410) {
    return status + L" (not found): upload the package to this address, or correct the address";
  }
  if (seen.status == 401 || seen.status == 403) {
    return status + L" (forbidden): allow anonymous downloads of the package";
  }
  if (seen.status == 416) {
    return status + L" (range not satisfiable, " + Utf8ToWide(seen.contentRange) +
           L"): the file served there is not the package of " + size + L" bytes; " +
           kMakeManifestAgain;
  }
  if (seen.status >= 500) return status + L" (server error): fix the server, then check again";
  if (!seen.contentEncoding.empty()) {
    return status + L" compressed as " + Utf8ToWide(seen.contentEncoding) +
           L": serve the package as it is, without Content-Encoding";
  }
  std::uint64_t first = 0, last = 0, total = 0;
  // The probe asked for byte 0 only, so a good 206 names the manifest's size as the total, starts
  // and ends at 0, and has a Content-Length of 1.
  if (seen.status == 206 && ReadContentRange(seen.contentRange, first, last, total)) {
    // The total is checked first: "bytes 0-0/5000" against a manifest size of 6000 is reported as
    // a different file, not a range error.
    if (total != manifest.size) {
      return L"the file served there has " + N(total) + L" bytes, the manifest says " + size +
             L": " + kMakeManifestAgain;
    }
    if (first != 0 || last != 0) {
      return status + L" with bytes " + N(first) + L"-" + N(last) +
             L" for the byte 0-0 it was asked: fix the server's range support, or remove the "
             L"source";
    }
    if (seen.contentLengthSeen && seen.contentLength != 1) {
      return status + L" with Content-Length " + N(seen.contentLength) +
             L" for one byte: fix the server's range support, or remove the source";
    }
  }
  // A 200 reply sends the whole file, so its Content-Length is the served file's size and is
  // compared with the manifest.
  if (seen.status == 200 && seen.contentLengthSeen && seen.contentLength != manifest.size) {
    return L"the server ignores byte ranges and sends a file of " + N(seen.contentLength) +
           L" bytes, the manifest says " + size + L": " + kMakeManifestAgain;
  }
  return status + L", not 206 with byte 0 of the package: serve the package's file there with "
         L"byte ranges, or remove the source";
}

std::wstring WholeFileWarning(std::size_t sourceNumber, const ProbeObservation& seen,
                              const Manifest& manifest) {
  const std::wstring source = L"source " + N(sourceNumber);
  // Any status other than 206 is taken to mean that ranges are ignored; the weak-ETag text assumes
  // ranges were served.
  if (seen.status != 206) {
    return source + L" ignores byte ranges, so the installer can only download it whole, over "
           L"one connection, starting again after any break: enable byte ranges on the server";
  }
  (void)manifest;
  return source + L" serves byte ranges, but its ETag is weak or missing and the manifest has "
         L"no chunk digests, so ranges cannot be verified and the installer downloads it whole: "
         L"make the manifest with chunk digests (without --no-chunk-digests), or serve a "
         L"strong ETag";
}

// ---- install ----------------------------------------------------------------------------

std::wstring ExplainInstallRefusal(const std::wstring& message) {
  // Every manifest refusal, including each message that starts with the field prefix, sends the
  // operator to manifest check instead of repeating the reason.
  const std::wstring fieldPrefix = kMsgManifestFieldPrefix;
  if (message == kMsgManifestNotJson || message == kMsgManifestBadNames ||
      message == kMsgManifestBadMirror || message == kMsgManifestBadChunkSha ||
      StartsWith(message, fieldPrefix)) {
    return L"the manifest at that address is refused: save it and run manifest check on it "
           L"for the reason";
  }
  if (message == kMsgFetchBadResponse) {
    return L"the manifest address did not answer 200 with a document of at most 2 MiB: check "
           L"the address";
  }
  // The certificate failure is found as a substring after the site separator, since the
  // installer's message carries the site before it.
  const std::wstring certificate = std::wstring(kMsgTransferSiteSeparator) +
                                   kMsgTransferCertificateFailed;
  if (message.find(certificate) != std::wstring::npos) {
    return L"the server's certificate is not trusted: use one from a public CA (for a staging "
           L"server, give its CA with --ca PEM)";
  }
  if (message == kMsgProbeRangeMismatch || message == kMsgRangesMismatch ||
      message == kMsgWholeMismatch || message == kMsgNoVerifiableSource ||
      message == kMsgProbeBadRedirect) {
    return L"a source does not serve the manifest's package as it must: run mirrors check on "
           L"the manifest for each source's response";
  }
  if (message == kMsgPackageSizeMismatch || message == kMsgPackageDigestMismatch) {
    return L"the downloaded file is not the manifest's package: " + std::wstring(kMakeManifestAgain);
  }
  // Messages starting with "ZIP " cover the whole ZIP family, so package check is pointed to
  // without listing each message.
  if (StartsWith(message, L"ZIP ") || message == kMsgZipOpenFailed ||
      message == kMsgExtractPathTooLong) {
    return L"the installer's inspection refuses the package: run package check on it for the "
           L"reason";
  }
  if (message == kMsgTopLevelItemExists) {
    // DIR stands for the target folder the operator chose for the install.
    return L"DIR already holds an item of the package: choose an empty folder";
  }
  if (message == kMsgDiskFull || message == kMsgNotEnoughSpace) {
    return L"not enough free space on DIR's drive: free space or choose another drive";
  }
  if (message == kMsgNotLocalFolder) {
    return L"DIR must be a folder on a drive letter (I:\\..., T:\\..., or a Windows path)";
  }
  return std::wstring();
}
