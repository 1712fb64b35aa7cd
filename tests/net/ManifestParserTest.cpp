// Manifest validation: documents and the message each one must get, and the
// values a valid document is stored as.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "tests/support/ManifestJson.h"

namespace {

// Lower-case 64-digit digest. Upper-case input is expected to be stored in this form.
const std::string kDigest(64, 'a');

// The document every case starts from, with a Discord link; each case
// states only what it changes.
ManifestJson Doc() {
  // The launcher uses a forward slash, which a successful parse stores as a backslash.
  return ManifestJson().Version("1.0.0").Discord("https://discord.gg/abc").Launcher(
      "Game/Launcher.exe");
}

// Expected refusal text for one field. For example, Field(L"size") is the prefix, then "size",
// then the suffix.
std::wstring Field(const wchar_t* key) {
  return std::wstring(kMsgManifestFieldPrefix) + key + kMsgManifestFieldSuffix;
}

// Gives depth opening brackets followed by as many closing ones. For example, Nested(2) is "[[]]",
// arrays nested depth levels deep.
std::string Nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// name becomes the gtest case suffix through the naming lambdas. It must therefore be unique
// within its suite and hold only letters, digits or underscores.
struct RefusalCase {
  const char* name;
  std::string body;
  std::wstring message;
};

class ManifestRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Every case parses into a fresh Manifest and message, so only the refusal text is compared.
TEST_P(ManifestRefusal, GetsItsMessage) {
  Manifest manifest;
  std::wstring message;
  EXPECT_FALSE(ParseManifest(GetParam().body, manifest, message));
  EXPECT_EQ(message, GetParam().message);
}

// The four shared messages are copied into wstrings once, so the case tables can hold them as
// plain values.
const std::wstring kNotJson = kMsgManifestNotJson;
const std::wstring kBadNames = kMsgManifestBadNames;
const std::wstring kBadMirror = kMsgManifestBadMirror;
const std::wstring kBadChunk = kMsgManifestBadChunkSha;

// Broken JSON syntax and broken UTF-8 all get the not-JSON message. This includes lone surrogates
// buried in members the parser otherwise ignores, and any byte-order mark other than one at the
// very start. Embedded NUL bytes are built with explicit lengths, since a C-string constructor
// would stop at them.
INSTANTIATE_TEST_SUITE_P(
    Document, ManifestRefusal,
    ::testing::Values(
        RefusalCase{"NulByte", Doc().Text() + std::string(1, '\0'), kNotJson},
        RefusalCase{"NulInsideString", Doc().With("version", std::string("\"1\0\"", 4)).Text(),
                    kNotJson},
        RefusalCase{"TrailingComma", "{\"version\":\"1\",}", kNotJson},
        RefusalCase{"Comment", "{/* c */\"version\":\"1\"}", kNotJson},
        RefusalCase{"SecondTopLevelValue", Doc().Text() + " {}", kNotJson},
        RefusalCase{"RootArray", "[" + Doc().Text() + "]", kNotJson},
        RefusalCase{"Empty", "", kNotJson},
        RefusalCase{"NaN", Doc().With("size", "NaN").Text(), kNotJson},
        RefusalCase{"RawInvalidUtf8", Doc().With("version", "\"\xC3\x28\"").Text(), kNotJson},
        RefusalCase{"EncodedSurrogate", Doc().With("version", "\"\xED\xA0\x80\"").Text(),
                    kNotJson},
        RefusalCase{"LoneLowSurrogateDeepInIgnoredMember",
                    Doc().Add("extra", "{\"a\":[[{\"b\":\"\\uDC00\"}]]}").Text(), kNotJson},
        RefusalCase{"LoneLowSurrogateInNestedName",
                    Doc().Add("extra", "{\"\\uDC00\":1}").Text(), kNotJson},
        RefusalCase{"LoneHighSurrogate", Doc().With("version", "\"\\uD800x\"").Text(), kNotJson},
        RefusalCase{"BomInTheMiddle", " \xEF\xBB\xBF" + Doc().Text(), kNotJson},
        RefusalCase{"TwoBoms", "\xEF\xBB\xBF\xEF\xBB\xBF" + Doc().Text(), kNotJson},
        RefusalCase{"LoneBomMiddleByte", "\xBB" + Doc().Text(), kNotJson},
        RefusalCase{"BomWithoutItsMiddleByte", "\xEF\xBF" + Doc().Text(), kNotJson}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Any duplicate member name refuses the document, even with equal values or with a name the parser
// ignores. A name holding an escaped NUL is refused too.
INSTANTIATE_TEST_SUITE_P(
    Names, ManifestRefusal,
    ::testing::Values(
        RefusalCase{"DuplicateEqualValues", Doc().Add("size", "100").Text(), kBadNames},
        RefusalCase{"DuplicateIgnoredName", Doc().Add("x", "1").Add("x", "1").Text(), kBadNames},
        RefusalCase{"EscapedNulInName", Doc().Add("a\\u0000b", "1").Text(), kBadNames}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Each case names the first field that fails, and version is checked before zip_name. Size must be
// a bare positive integer no larger than 549755813888, so 4.0, 1e3, a string or 2^64 all fail.
// Version is a string of at most 128 characters with no tab, newline or escaped NUL. sha256 needs
// exactly 64 hex digits, and url must be https with an ASCII host and no space. Bad mirror or
// chunk elements get their own messages rather than the field message.
INSTANTIATE_TEST_SUITE_P(
    Fields, ManifestRefusal,
    ::testing::Values(
        RefusalCase{"VersionMissing", Doc().Without("version").Text(), Field(L"version")},
        RefusalCase{"VersionWithTab", Doc().With("version", "\"1.0\\t\"").Text(),
                    Field(L"version")},
        RefusalCase{"VersionWithNewline", Doc().With("version", "\"1.0\\n\"").Text(),
                    Field(L"version")},
        RefusalCase{"VersionTooLong", Doc().With("version", JsonString(std::string(129, 'v'))).Text(),
                    Field(L"version")},
        RefusalCase{"VersionNumber", Doc().With("version", "1").Text(), Field(L"version")},
        RefusalCase{"VersionWithEscapedNul", Doc().With("version", "\"1\\u0000\"").Text(),
                    Field(L"version")},
        // The order of checks: version comes before everything else.
        RefusalCase{"VersionBeforeZipName",
                    Doc().Without("version").Without("zip_name").Text(), Field(L"version")},
        RefusalCase{"ZipNameMissing", Doc().Without("zip_name").Text(), Field(L"zip_name")},
        RefusalCase{"ZipName7z", Doc().With("zip_name", "\"game.7z\"").Text(), Field(L"zip_name")},
        RefusalCase{"ZipNameTarGz", Doc().With("zip_name", "\"game.tar.gz\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameCon", Doc().With("zip_name", "\"con.zip\"").Text(), Field(L"zip_name")},
        RefusalCase{"ZipNameLpt1", Doc().With("zip_name", "\"lpt1.zip\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameLpt0", Doc().With("zip_name", "\"lpt0.zip\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameComSuperscript", Doc().With("zip_name", "\"COM\xC2\xB9.zip\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameOnlyExtension", Doc().With("zip_name", "\".zip\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameTrailingDot", Doc().With("zip_name", "\"game.zip.\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameTrailingSpace", Doc().With("zip_name", "\"game.zip \"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameWithSeparator", Doc().With("zip_name", "\"a/game.zip\"").Text(),
                    Field(L"zip_name")},
        RefusalCase{"ZipNameEmpty", Doc().With("zip_name", "\"\"").Text(), Field(L"zip_name")},
        RefusalCase{"ZipNameTooLong", Doc().With("zip_name", JsonString(std::string(252, 'g') + ".zip")).Text(),
                    Field(L"zip_name")},
        RefusalCase{"SizeMissing", Doc().Without("size").Text(), Field(L"size")},
        RefusalCase{"SizeZero", Doc().With("size", "0").Text(), Field(L"size")},
        RefusalCase{"SizeNegative", Doc().With("size", "-1").Text(), Field(L"size")},
        RefusalCase{"SizeAboveLimit", Doc().With("size", "549755813889").Text(), Field(L"size")},
        RefusalCase{"SizeFraction", Doc().With("size", "4.0").Text(), Field(L"size")},
        RefusalCase{"SizeExponent", Doc().With("size", "1e3").Text(), Field(L"size")},
        RefusalCase{"SizeAbove64Bits", Doc().With("size", "18446744073709551616").Text(),
                    Field(L"size")},
        RefusalCase{"SizeString", Doc().With("size", "\"100\"").Text(), Field(L"size")},
        RefusalCase{"Sha256Missing", Doc().Without("sha256").Text(), Field(L"sha256")},
        RefusalCase{"Sha256Short", Doc().With("sha256", JsonString(std::string(63, 'a'))).Text(),
                    Field(L"sha256")},
        RefusalCase{"Sha256NotHex", Doc().With("sha256", JsonString(std::string(63, 'a') + "g")).Text(),
                    Field(L"sha256")},
        RefusalCase{"UrlMissing", Doc().Without("url").Text(), Field(L"url")},
        RefusalCase{"UrlPlainHttp", Doc().With("url", "\"http://cdn.example.com/g.zip\"").Text(),
                    Field(L"url")},
        RefusalCase{"UrlWithSpace", Doc().With("url", "\"https://cdn.example.com/a b\"").Text(),
                    Field(L"url")},
        RefusalCase{"UrlNonAsciiHost", Doc().With("url", "\"https://\xE4\xB8\xAD.com/g.zip\"").Text(),
                    Field(L"url")},
        RefusalCase{"MirrorsMissing", Doc().Without("mirrors").Text(), Field(L"mirrors")},
        RefusalCase{"MirrorsNotArray", Doc().With("mirrors", "\"https://m.example.com/\"").Text(),
                    Field(L"mirrors")},
        RefusalCase{"MirrorsNineEvenIfEmpty",
                    Doc().With("mirrors", "[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]").Text(),
                    Field(L"mirrors")},
        RefusalCase{"MirrorElementNumber", Doc().With("mirrors", "[1]").Text(), kBadMirror},
        RefusalCase{"MirrorElementNull", Doc().With("mirrors", "[null]").Text(), kBadMirror},
        RefusalCase{"MirrorElementHttp", Doc().With("mirrors", "[\"http://m.example.com/g\"]").Text(),
                    kBadMirror},
        RefusalCase{"MirrorElementWithFragment",
                    Doc().With("mirrors", "[\"https://m.example.com/g#x\"]").Text(), kBadMirror},
        RefusalCase{"LauncherMissing", Doc().Without("launcher").Text(), Field(L"launcher")},
        RefusalCase{"LauncherLeadingSeparator", Doc().With("launcher", "\"/Game.exe\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherParent", Doc().With("launcher", "\"../Game.exe\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherDot", Doc().With("launcher", "\"./Game.exe\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherEmptyComponent", Doc().With("launcher", "\"a//Game.exe\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherDriveLetter", Doc().With("launcher", "\"C:\\\\Game.exe\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherSpaceAfterExtension", Doc().With("launcher", "\"Game.exe \"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherNotExe", Doc().With("launcher", "\"Game.bat\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LauncherOnlyExtension", Doc().With("launcher", "\".exe\"").Text(),
                    Field(L"launcher")},
        RefusalCase{"LineNull", Doc().Add("line", "null").Text(), Field(L"line")},
        RefusalCase{"LineHttp", Doc().Add("line", "\"http://line.me/x\"").Text(), Field(L"line")},
        RefusalCase{"ConnectionsZero", Doc().Add("connections", "0").Text(), Field(L"connections")},
        RefusalCase{"ConnectionsNine", Doc().Add("connections", "9").Text(), Field(L"connections")},
        RefusalCase{"ConnectionsFraction", Doc().Add("connections", "2.5").Text(),
                    Field(L"connections")},
        RefusalCase{"ConnectionsString", Doc().Add("connections", "\"4\"").Text(),
                    Field(L"connections")},
        RefusalCase{"ConnectionsHuge", Doc().Add("connections", "4294967297").Text(),
                    Field(L"connections")},
        RefusalCase{"ChunksTooMany",
                    Doc().Add("chunk_sha256", "[" + JsonString(kDigest) + "," + JsonString(kDigest) + "]").Text(),
                    Field(L"chunk_sha256")},
        RefusalCase{"ChunksTooFew",
                    Doc().With("size", "33554433").Add("chunk_sha256", "[" + JsonString(kDigest) + "]").Text(),
                    Field(L"chunk_sha256")},
        RefusalCase{"ChunksNotArray", Doc().Add("chunk_sha256", JsonString(kDigest)).Text(),
                    Field(L"chunk_sha256")},
        RefusalCase{"ChunkElementBad",
                    Doc().Add("chunk_sha256", "[" + JsonString(std::string(64, 'x')) + "]").Text(),
                    kBadChunk}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Expects success and prints the refusal text if the parse fails. The Manifest is returned either
// way, so a failed parse also shows up in the caller's field checks.
Manifest ParseOk(const std::string& body) {
  Manifest manifest;
  std::wstring message;
  EXPECT_TRUE(ParseManifest(body, manifest, message)) << "message: " << testing::PrintToString(message);
  return manifest;
}

// With size 33554433, two chunk digests are accepted. The refusal table shows that the builder's
// default size takes exactly one digest, and that this size with one digest is too few. Upper-case
// hex in sha256 and chunk_sha256 is stored lower-case. The empty mirror entry is dropped and url
// leads the mirror list.
TEST(ManifestParse, StoresEveryFieldOfAFullDocument) {
  const std::string upper(64, 'A');
  const Manifest m = ParseOk(Doc()
                                 .With("version", "\"2.0 \xE6\xAD\xA3\xE5\xBC\x8F\xE7\x89\x88\"")
                                 .With("size", "33554433")
                                 .With("sha256", JsonString(upper))
                                 .With("mirrors", "[\"https://m1.example.com/game.zip\",\"\"]")
                                 .Add("line", "\"https://line.me/R/ti/p/x\"")
                                 .Add("connections", "8")
                                 .Add("chunk_sha256", "[" + JsonString(upper) + "," + JsonString(kDigest) + "]")
                                 .Text());
  EXPECT_EQ(m.version, "2.0 \xE6\xAD\xA3\xE5\xBC\x8F\xE7\x89\x88");
  EXPECT_EQ(m.zip_name, L"game.zip");
  EXPECT_EQ(m.size, 33554433u);
  EXPECT_EQ(m.sha256, kDigest);
  EXPECT_EQ(m.mirrors, (MirrorList{"https://cdn.example.com/game.zip",
                                   "https://m1.example.com/game.zip"}));
  EXPECT_EQ(m.chunk_sha256, (std::vector<std::string>{kDigest, kDigest}));
  EXPECT_EQ(m.launcher, L"Game\\Launcher.exe");
  EXPECT_EQ(m.discord, "https://discord.gg/abc");
  EXPECT_EQ(m.line, "https://line.me/R/ti/p/x");
  EXPECT_EQ(m.connections, 8);
}

// Without optional members, connections defaults to 4 and chunk digests, discord and line stay
// empty. For connections, the refusal table rejects 0, 9, fractions, strings and huge values,
// while 8 is accepted.
TEST(ManifestParse, DefaultsOfOptionalFields) {
  const Manifest m = ParseOk(Doc().Without("discord").Text());
  EXPECT_EQ(m.connections, 4);
  EXPECT_TRUE(m.chunk_sha256.empty());
  EXPECT_TRUE(m.discord.empty());
  EXPECT_TRUE(m.line.empty());
}

// A single leading byte-order mark and surrounding whitespace are accepted. An escaped surrogate
// pair is stored as its four UTF-8 bytes. 128 characters is the version's limit, with 129 refused
// in the table above.
TEST(ManifestParse, AcceptedForms) {
  EXPECT_EQ(ParseOk("\xEF\xBB\xBF" + Doc().Text()).version, "1.0.0");
  EXPECT_EQ(ParseOk(" \r\n\t" + Doc().Text() + " \r\n\t").version, "1.0.0");
  EXPECT_EQ(ParseOk(Doc().With("version", "\"\\uD83C\\uDFAE\"").Text()).version,
            "\xF0\x9F\x8E\xAE");
  EXPECT_EQ(ParseOk(Doc().With("version", JsonString(std::string(128, 'v'))).Text()).version.size(),
            128u);
  // Names compare byte for byte: "Size" is another, ignored, member.
  EXPECT_EQ(ParseOk(Doc().Add("Size", "\"x\"").Text()).size, 100u);
  // Unknown members are ignored whatever they hold, however deep.
  EXPECT_EQ(ParseOk(Doc().Add("deep", Nested(100000)).Text()).size, 100u);
  // 549755813888 is the largest accepted size; one more is refused as SizeAboveLimit.
  EXPECT_EQ(ParseOk(Doc().With("size", "549755813888").Text()).size, 549755813888ULL);
  // An empty line string is accepted and stored empty, unlike null, which is refused.
  EXPECT_EQ(ParseOk(Doc().Add("line", "\"\"").Text()).line, "");
}

// A bare "game" gets .zip appended, and the extension's case is kept. lpt10 is not treated as
// reserved, and UTF-8 names are stored as wide text. Refusals cover con, lpt0 and lpt1, a name
// that is only ".zip", trailing dots or spaces, separators, and 256 characters.
TEST(ManifestParse, ZipNameForms) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"game", L"game.zip"},
      {"game.ZIP", L"game.ZIP"},
      {"lpt10.zip", L"lpt10.zip"},
      {"\xE9\x81\x8A\xE6\x88\xB2.zip", L"遊戲.zip"},
  };
  for (const auto& [raw, stored] : cases) {
    EXPECT_EQ(ParseOk(Doc().With("zip_name", JsonString(raw)).Text()).zip_name, stored) << raw;
  }
}

// Forward slashes and an escaped backslash both become single backslashes, and an upper-case EXE
// is kept. The refusal table requires a relative path with no empty, "." or ".." component and no
// drive letter. It must also have a name before a final .exe with nothing after it.
TEST(ManifestParse, LauncherForms) {
  EXPECT_EQ(ParseOk(Doc().With("launcher", "\"a/b/GAME.EXE\"").Text()).launcher,
            L"a\\b\\GAME.EXE");
  EXPECT_EQ(ParseOk(Doc().With("launcher", "\"a\\\\Game.exe\"").Text()).launcher,
            L"a\\Game.exe");
}

// The url holds raw non-ASCII bytes and the first mirror is its percent-encoded form; the two end
// up as one entry in encoded form. Empty entries are dropped, and repeats collapse to their first
// occurrence. Existing escapes such as %41 are kept rather than decoded, so that entry stays
// distinct. Empty entries still count toward the limit: nine are refused.
TEST(ManifestParse, MirrorsAreNormalisedAndDeduplicated) {
  const Manifest m = ParseOk(
      Doc()
          .With("url", "\"https://cdn.example.com/\xE9\x81\x8A\xE6\x88\xB2.zip?v=\xC3\xA9\"")
          .With("mirrors",
                "[\"https://cdn.example.com/%E9%81%8A%E6%88%B2.zip?v=%C3%A9\",\"\","
                "\"https://m.example.com\",\"https://m.example.com\",\"https://m.example.com/%41\"]")
          .Text());
  EXPECT_EQ(m.mirrors, (MirrorList{"https://cdn.example.com/%E9%81%8A%E6%88%B2.zip?v=%C3%A9",
                                   "https://m.example.com",
                                   "https://m.example.com/%41"}));
}

// Unlike line, which refuses a bad value, an invalid discord is dropped to empty and the parse
// still succeeds.
TEST(ManifestParse, InvalidDiscordIsDroppedSilently) {
  for (const char* raw : {"\"http://discord.gg/x\"", "null", "3", "\"\""}) {
    EXPECT_EQ(ParseOk(Doc().With("discord", raw).Text()).discord, "") << raw;
  }
}

// Copies only the fields the callback can see before validation finishes.
struct SeenInfo {
  int calls = 0;
  std::string version;
  std::uint64_t size = 0;
  std::string discord;
};

void RecordInfo(const Manifest& manifest, void* context) {
  auto* seen = static_cast<SeenInfo*>(context);
  ++seen->calls;
  seen->version = manifest.version;
  seen->size = manifest.size;
  seen->discord = manifest.discord;
}

// The version holding a tab is refused, and launcher is missing as well, yet the message names
// version. The callback has still run once, with size and discord filled and version left empty,
// so an invalid version is not passed on.
TEST(ManifestParse, InfoCallbackSeesTheEarlyFieldsBeforeValidation) {
  SeenInfo seen;
  Manifest manifest;
  std::wstring message;
  EXPECT_FALSE(ParseManifest(Doc().With("version", "\"1\\t\"").Without("launcher").Text(),
                             manifest, message, RecordInfo, &seen));
  EXPECT_EQ(message, Field(L"version"));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.version, "");
  EXPECT_EQ(seen.size, 100u);
  EXPECT_EQ(seen.discord, "https://discord.gg/abc");

  // With only launcher missing, the valid version does reach the callback, even though the parse
  // then fails.
  SeenInfo late;
  Manifest other;
  EXPECT_FALSE(ParseManifest(Doc().Without("launcher").Text(), other, message, RecordInfo, &late));
  EXPECT_EQ(message, Field(L"launcher"));
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(late.version, "1.0.0");

  // A document that is not JSON never reaches the callback.
  SeenInfo none;
  Manifest broken;
  EXPECT_FALSE(ParseManifest("{", broken, message, RecordInfo, &none));
  EXPECT_EQ(none.calls, 0);
}

}  // namespace
