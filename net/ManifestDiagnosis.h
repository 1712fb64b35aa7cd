// Why the parser refused a manifest, and what in an accepted one it passed
// over, as facts for the operator tool. The installer never asks for these:
// its rules and its one message per refusal do not depend on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/UrlRules.h"
#include "rapidjson/error/error.h"

enum class ManifestFault : std::int32_t {
  None = 0,
  // The document as a whole (offset says where).
  NulByte,
  JsonSyntax,         // jsonError
  InvalidString,      // a string that is not UTF-8 once its escapes are decoded
  RootNotObject,
  // Root member names (member says which).
  MemberNameNul,
  DuplicateMember,
  // A field's value (field, and element inside an array).
  Missing,
  WrongType,
  Empty,
  TooLong,            // actual bytes, limit
  ContainsNul,
  ControlCharacter,   // CR, LF or TAB
  NotAnInteger,       // a fraction, an exponent, a sign or beyond 64 bits
  OutOfRange,         // actual value, limit the largest (or 0 read as too small)
  TooManyElements,    // actual count, limit
  WrongCount,         // actual count, limit the count required
  BadUrl,             // url
  BadName,            // name, component
  WrongExtension,     // component the whole name
  NotSha256Hex,
};

struct ManifestFieldFault {
  ManifestFault fault = ManifestFault::None;
  std::string field;               // the member's key
  std::int64_t element = -1;       // index inside an array member, else -1
  std::uint64_t actual = 0;
  std::uint64_t limit = 0;
  UrlFault url = UrlFault::None;
  NameFault name = NameFault::None;
  std::wstring component;          // the name, or the part of a path, at fault
  std::string text;                // the value at fault (UTF-8), where it is text
};

// A source the parser dropped because an earlier one is the same address.
struct DuplicateSource {
  std::size_t element = 0;   // index inside "mirrors"
  std::size_t sameAs = 0;    // index in the source list: 0 is "url"
};

struct ManifestDiagnosis {
  // Set when the document was refused: the first rule broken.
  ManifestFieldFault refusal;
  std::size_t offset = 0;  // byte offset in the body, for NulByte and JsonSyntax
  rapidjson::ParseErrorCode jsonError = rapidjson::kParseErrorNone;
  std::string member;      // for MemberNameNul and DuplicateMember

  // Passed over without a word; filled as far as the parser got.
  std::vector<std::string> ignoredMembers;   // root names the installer does not read
  ManifestFieldFault droppedDiscord;         // an invalid "discord", cleared
  std::vector<std::size_t> emptyMirrors;     // indexes of empty strings in "mirrors"
  std::vector<DuplicateSource> duplicateSources;
};
