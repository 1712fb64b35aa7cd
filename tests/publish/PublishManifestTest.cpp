// manifest check and manifest make through the real tool: the installer's
// verdict and message, the operator's reason and fix after it, the warnings
// about what the installer passes over, and what an accepted manifest does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "install/InstallMessages.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "tests/publish/PublishFixtures.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipWriter.h"

namespace {

// Digest of the three bytes "abc", the package that ManifestFor("abc", url) describes. It is
// computed once, before any test runs.
const std::string kAbcSha256 = Sha256Of("abc");

// What manifest check says of ManifestFor("abc", url) after "OK".
std::vector<std::string> AbcDetails(const std::string& url) {
  // The eight detail lines, in the order the tool prints them. The package line reads game.zip and
  // 3 bytes, and chunk digests read none, because ManifestFor leaves the digests out.
  return {"  version: 1.0",
          "  package: game.zip, 3 bytes, SHA-256 " + kAbcSha256,
          "  chunk digests: none (ranged downloads need a strong ETag from the source)",
          "  source 1: " + url,
          "  launcher: Game\\Start.exe",
          "  connections: 4",
          "  discord: none",
          "  line: none"};
}

std::vector<std::string> Ok(std::vector<std::string> details) {
  // Takes the vector by value, so putting "OK" in front never changes the caller's copy.
  details.insert(details.begin(), "OK");
  return details;
}

// The installer's message, then the operator's line.
std::vector<std::string> Refused(const std::wstring& message, const std::string& reason) {
  // Converts the installer's wide message to UTF-8, because the tool's standard output is compared
  // as a byte string, line by line.
  return {Utf8(message), "error: " + reason};
}

// One run of manifest check. name labels the trace and also names the scratch file NAME.json, so
// it must be a valid Windows file name. Each case overwrites a file of the same name.
struct CheckCase {
  const char* name;
  std::string body;
  DWORD exitCode;
  std::vector<std::string> lines;
};

// Writes each case's body and runs manifest check on it, with the shared options placed after the
// path. The run must give the exit code and lines exactly, with nothing on standard error.
void RunCheckCases(const std::vector<CheckCase>& cases, std::vector<std::wstring> options = {}) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = ScratchFile(Utf8ToWide(c.name) + L".json", c.body);
    std::vector<std::wstring> arguments = {L"manifest", L"check", path};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ExpectOutput(RunPublish(arguments), c.exitCode, c.lines);
  }
}

// A document from the manifest builder with one member replaced.
std::string With(const std::string& key, const std::string& raw) {
  // raw is JSON text, not a value: a string must bring its own quotes inside it, and a number goes
  // without them.
  return ManifestJson().With(key, raw).Text();
}

// Each case runs the real tool, so the expected lines are its whole output: OK, then what the
// installer will use.
TEST(PublishManifestCheck, AcceptsWhatTheInstallerAcceptsAndSaysWhatItWillUse) {
  const std::string url = "https://cdn.example.com/game.zip";
  const std::string valid = ManifestFor("abc", url);
  // The installer's fetch takes at most 2 MiB: exactly that parses, one
  // byte more is refused before the parser sees it.
  const std::size_t limit = 2097152;
  // Spaces after the object are JSON whitespace, so padded parses to the same manifest and is
  // exactly 2097152 bytes. padded + " " is 2097153 bytes and is refused with the fetch's message,
  // as the installer's download would fail first.
  const std::string padded = valid + std::string(limit - valid.size(), ' ');
  // Chinese in a path is percent-encoded, as the installer requests it.
  const std::string full = ManifestJson()
                               .Package("abc", true)
                               .Sources({"https://cdn.example.com/\xE9\x81\x8A\xE6\x88\xB2/g.zip",
                                         "https://m.example.com/g.zip"})
                               .Launcher("Game/Start.exe")
                               .Connections(6)
                               .Discord("https://discord.gg/talvoria")
                               .Line("https://line.me/talvoria")
                               .Text();
  // every-field uses Package("abc", true), which adds the one chunk digest a 3-byte package needs,
  // shown as "1, one per 32 MiB". Its first source's Chinese path comes back percent-encoded.
  RunCheckCases({
      {"valid", valid, 0, Ok(AbcDetails(url))},
      {"at-the-size-limit", padded, 0, Ok(AbcDetails(url))},
      {"above-the-size-limit", padded + " ", 1,
       Refused(kMsgFetchBadResponse,
               "the file is larger than 2097152 bytes (2 MiB), more than the installer fetches "
               "of a manifest: leave out what the installer does not read")},
      {"every-field", full, 0,
       Ok({"  version: 1.0", "  package: game.zip, 3 bytes, SHA-256 " + kAbcSha256,
           "  chunk digests: 1, one per 32 MiB",
           "  source 1: https://cdn.example.com/%E9%81%8A%E6%88%B2/g.zip",
           "  source 2: https://m.example.com/g.zip", "  launcher: Game\\Start.exe",
           "  connections: 6", "  discord: https://discord.gg/talvoria",
           "  line: https://line.me/talvoria"})},
  });
}

// Each case pins the position and the advice, not just the refusal, so a change in the parser's
// error reporting shows up here.
TEST(PublishManifestCheck, JsonErrorsSayWhereAndWhat) {
  RunCheckCases({
      // Said where the comma is, not at the brace the parser stopped at.
      {"trailing-comma", "{\n  \"version\": \"1.0\",\n  \"size\": 3,\n}\n", 1,
       Refused(kMsgManifestNotJson, "line 3, column 12: trailing comma: remove it")},
      {"trailing-comma-in-array", "{\"mirrors\": [\"https://a.example/g.zip\",]}", 1,
       Refused(kMsgManifestNotJson, "line 1, column 39: trailing comma: remove it")},
      {"comment", "{\n  // the release\n  \"version\": \"1.0\"\n}", 1,
       Refused(kMsgManifestNotJson,
               "line 2, column 3: comments are not allowed in JSON: remove it")},
      {"single-quotes", "{'version': '1.0'}", 1,
       Refused(kMsgManifestNotJson, "line 1, column 2: strings and names need double quotes")},
      {"missing-comma", "{\"version\": \"1.0\"\n \"size\": 3}", 1,
       Refused(kMsgManifestNotJson,
               "line 2, column 2: a ',' or '}' is missing after the value before")},
      // Columns count characters, not bytes, and a byte order mark is no column.
      {"columns-in-characters", "\xEF\xBB\xBF{\"version\": \"\xE7\xAC\xAC\xE4\xB8\x80\" x}", 1,
       Refused(kMsgManifestNotJson,
               "line 1, column 18: a ',' or '}' is missing after the value before")},
      {"saved-as-utf16", std::string("{\0}\0", 4), 1,
       Refused(kMsgManifestNotJson,
               "line 1, column 2: a NUL byte, so the file is not UTF-8 text (saved as UTF-16?): "
               "save it as UTF-8")},
      {"second-document", ManifestFor("abc", "https://a.example/g.zip") + "\n{}", 1,
       Refused(kMsgManifestNotJson,
               "line 2, column 1: more text after the end of the document: remove it")},
      {"empty-file", "", 1,
       Refused(kMsgManifestNotJson, "line 1, column 1: the file holds no JSON document")},
      {"latin1-text", "{\"version\": \"caf\xE9\"}", 1,
       Refused(kMsgManifestNotJson, "line 1, column 17: not valid UTF-8: save the file as UTF-8")},
      {"lone-surrogate", "{\"version\": \"\\uDC00\"}", 1,
       Refused(kMsgManifestNotJson,
               "a string holds a \\u escape of half a surrogate pair (\\uD800 to \\uDFFF), "
               "which is no character: write the character itself, or both halves of the pair")},
      {"root-array", "[]", 1,
       Refused(kMsgManifestNotJson,
               "the document must be one JSON object: { \"version\": ..., ... }")},
      {"duplicate-member", ManifestJson().Add("size", "100").Text(), 1,
       Refused(kMsgManifestBadNames,
               "the member \"size\" appears more than once (names are compared exactly): keep "
               "one")},
  });
}

TEST(PublishManifestCheck, FieldRefusalsSayWhyAndWhatToDo) {
  // Builds a JSON array of nine distinct https addresses. Only the first element goes without a
  // leading comma, so the array stays valid and is one entry above the limit of 8.
  std::string nineMirrors = "[";
  for (int i = 0; i < 9; ++i) {
    nineMirrors +=
        (i ? ",\"https://m" : "\"https://m") + std::to_string(i) + ".example.com/g.zip\"";
  }
  nineMirrors += "]";
  // The shared start of every url message: the member's name and the opening quote of its value,
  // which each expected line then closes.
  const std::string field = "\"url\" \"";
  // Worked numbers: 549755813888 is 512 GiB, so 549755813889 is one byte over it. 33554433 is one
  // byte past 32 MiB, so chunk-count needs two digests while Package("abc") supplies one.
  RunCheckCases({
      {"version-missing", ManifestJson().Without("version").Text(), 1,
       Refused(FieldMessage(L"version"),
               "\"version\" is missing: add the version players see, e.g. \"version\": \"1.4\"")},
      {"version-with-tab", With("version", "\"1.4\\tbeta\""), 1,
       Refused(FieldMessage(L"version"),
               "\"version\" contains a tab or a line break: keep it on one line, without tabs")},
      {"version-number", With("version", "1.4"), 1,
       Refused(FieldMessage(L"version"), "\"version\" must be a JSON string")},
      {"version-too-long", With("version", JsonString(std::string(129, 'v'))), 1,
       Refused(FieldMessage(L"version"),
               "\"version\" is 129 bytes long, more than the 128 allowed: shorten it")},
      {"zip-name-with-colon", With("zip_name", "\"game:1.4.zip\""), 1,
       Refused(FieldMessage(L"zip_name"),
               "\"zip_name\" \"game:1.4.zip\" contains ':', which Windows does not allow in "
               "file names: rename the package file")},
      {"zip-name-device", With("zip_name", "\"con.zip\""), 1,
       Refused(FieldMessage(L"zip_name"),
               "\"zip_name\" \"con.zip\" uses \"con\", a Windows device name (CON, NUL, "
               "COM1 and the like): rename the package file")},
      {"zip-name-7z", With("zip_name", "\"game.7z\""), 1,
       Refused(FieldMessage(L"zip_name"),
               "\"zip_name\" \"game.7z\" does not end in .zip, and only a name without any dot "
               "gets .zip added: the package must be a ZIP archive named so, e.g. game-1.4.zip")},
      // A version after a dot is no extension, yet the installer reads it as one.
      {"zip-name-version", With("zip_name", "\"flat-1.4\""), 1,
       Refused(FieldMessage(L"zip_name"),
               "\"zip_name\" \"flat-1.4\" does not end in .zip, and only a name without any dot "
               "gets .zip added: write \"flat-1.4.zip\" and name the package file so")},
      {"size-zero", With("size", "0"), 1,
       Refused(FieldMessage(L"size"), "\"size\" is 0: a package cannot be empty")},
      {"size-fraction", With("size", "4.5"), 1,
       Refused(FieldMessage(L"size"),
               "\"size\" must be the package's size in bytes: a whole number without fraction, "
               "exponent or sign")},
      {"size-above-limit", With("size", "549755813889"), 1,
       Refused(FieldMessage(L"size"),
               "\"size\" is 549755813889 bytes, above the installer's limit of 549755813888 "
               "(512 GiB)")},
      {"sha256-short", With("sha256", JsonString(std::string(63, 'a'))), 1,
       Refused(FieldMessage(L"sha256"),
               "\"sha256\" must be exactly 64 hexadecimal digits (it has 63 characters): give "
               "the package's SHA-256 (manifest make computes it)")},
      {"plain-http", With("url", "\"http://cdn.example.com/g.zip\""), 1,
       Refused(FieldMessage(L"url"),
               field + "http://cdn.example.com/g.zip\" is plain http: the installer uses only "
                       "https://; serve it over HTTPS and write https://")},
      {"no-scheme", With("url", "\"cdn.example.com/g.zip\""), 1,
       Refused(FieldMessage(L"url"), field + "cdn.example.com/g.zip\" must start with https://, "
                                             "e.g. https://cdn.example.com/g.zip")},
      {"one-slash", With("url", "\"https:/cdn.example.com/g.zip\""), 1,
       Refused(FieldMessage(L"url"), field + "https:/cdn.example.com/g.zip\" must start with "
                                             "https://, e.g. https://cdn.example.com/g.zip")},
      {"no-scheme-with-port", With("url", "\"localhost:8443/g.zip\""), 1,
       Refused(FieldMessage(L"url"), field + "localhost:8443/g.zip\" must start with https://, "
                                             "e.g. https://localhost:8443/g.zip")},
      {"uppercase-scheme", With("url", "\"HTTPS://cdn.example.com/g.zip\""), 1,
       Refused(FieldMessage(L"url"),
               field + "HTTPS://cdn.example.com/g.zip\" must start with https:// in lowercase")},
      {"space", With("url", "\"https://cdn.example.com/game 1.4.zip\""), 1,
       Refused(FieldMessage(L"url"), field + "https://cdn.example.com/game 1.4.zip\" contains a "
                                             "space: encode spaces as %20")},
      {"fragment", With("url", "\"https://cdn.example.com/g.zip#latest\""), 1,
       Refused(FieldMessage(L"url"),
               field + "https://cdn.example.com/g.zip#latest\" has a #fragment, which is never "
                       "sent to the server: remove it, or encode # as %23")},
      {"user-name", With("url", "\"https://ops@cdn.example.com/g.zip\""), 1,
       Refused(FieldMessage(L"url"), field + "https://ops@cdn.example.com/g.zip\" names a user "
                                             "before the host (user@): remove it")},
      {"non-ascii-host", With("url", "\"https://\xE9\x81\x8A.example.com/g.zip\""), 1,
       Refused(FieldMessage(L"url"),
               field + "https://\xE9\x81\x8A.example.com/g.zip\" has non-ASCII characters in "
                       "its host name: write the host in its ASCII form (xn--...)")},
      {"mirrors-missing", ManifestJson().Without("mirrors").Text(), 1,
       Refused(FieldMessage(L"mirrors"),
               "\"mirrors\" is missing: give \"mirrors\": [] when there are none")},
      {"nine-mirrors", With("mirrors", nineMirrors), 1,
       Refused(FieldMessage(L"mirrors"),
               "\"mirrors\" has 9 entries: at most 8 mirrors besides \"url\"; drop the rest")},
      {"mirror-plain-http",
       With("mirrors", "[\"https://m.example.com/g.zip\", \"http://m2.example.com/g.zip\"]"), 1,
       Refused(kMsgManifestBadMirror,
               "\"mirrors\"[1] \"http://m2.example.com/g.zip\" is plain http: the installer uses "
               "only https://; serve it over HTTPS and write https://")},
      {"mirror-number", With("mirrors", "[3]"), 1,
       Refused(kMsgManifestBadMirror, "\"mirrors\"[0] must be a JSON string")},
      {"launcher-dot", With("launcher", "\"./Start.exe\""), 1,
       Refused(FieldMessage(L"launcher"),
               "\"launcher\" \"./Start.exe\" has a \".\" part: give the plain path inside the "
               "package, e.g. Game/Start.exe")},
      {"launcher-leading-slash", With("launcher", "\"/Game/Start.exe\""), 1,
       Refused(FieldMessage(L"launcher"),
               "\"launcher\" \"/Game/Start.exe\" starts with a separator: give the path inside "
               "the package without it, e.g. Game/Start.exe")},
      {"launcher-doubled-slash", With("launcher", "\"Game//Start.exe\""), 1,
       Refused(FieldMessage(L"launcher"),
               "\"launcher\" \"Game//Start.exe\" has an empty part (a doubled or a trailing "
               "separator)")},
      {"launcher-drive", With("launcher", "\"C:/Game/Start.exe\""), 1,
       Refused(FieldMessage(L"launcher"),
               "\"launcher\" \"C:/Game/Start.exe\" contains ':', which Windows does not allow "
               "in file names")},
      {"launcher-not-exe", With("launcher", "\"Game/Start.bat\""), 1,
       Refused(FieldMessage(L"launcher"),
               "\"launcher\" \"Game/Start.bat\" does not name an .exe file: give the game's .exe "
               "inside the package, e.g. Game/Start.exe")},
      {"line-http", ManifestJson().Line("http://line.me/x").Text(), 1,
       Refused(FieldMessage(L"line"),
               "\"line\" \"http://line.me/x\" is plain http: the "
               "installer uses only https://; serve it over HTTPS and "
               "write https://")},
      {"connections-zero", ManifestJson().Connections(0).Text(), 1,
       Refused(FieldMessage(L"connections"), "\"connections\" is 0: give 1 to 8")},
      {"connections-nine", ManifestJson().Connections(9).Text(), 1,
       Refused(FieldMessage(L"connections"), "\"connections\" is 9: give 1 to 8")},
      {"connections-string", ManifestJson().With("connections", "\"4\"").Text(), 1,
       Refused(FieldMessage(L"connections"), "\"connections\" must be a JSON number")},
      {"chunk-count", ManifestJson().Package("abc").With("size", "33554433").Text(), 1,
       Refused(FieldMessage(L"chunk_sha256"),
               "\"chunk_sha256\" has 1 digest, but a package of this size needs 2 (one per 32 "
               "MiB): make the manifest again with manifest make, or remove \"chunk_sha256\"")},
      {"chunk-digest-not-hex",
       ManifestJson()
           .Package("abc")
           .With("chunk_sha256", "[\"" + std::string(64, 'x') + "\"]")
           .Text(),
       1,
       Refused(kMsgManifestBadChunkSha,
               "\"chunk_sha256\"[0] must be exactly 64 hexadecimal digits: give the SHA-256 of "
               "that 32 MiB chunk")},
  });
}

// What the installer takes without a word, though it is not what was meant.
TEST(PublishManifestCheck, WarnsAboutWhatTheInstallerPassesOver) {
  const std::string url = "https://cdn.example.com/game.zip";
  const std::string mirror = "https://m.example.com/g.zip";
  // Each case copies base through ManifestJson(base), so the members one case adds never carry
  // over into the next.
  const ManifestJson base =
      ManifestJson().Package("abc", false).Url(url).Launcher("Game\\Start.exe");
  std::vector<std::string> twoSources = AbcDetails(url);
  // Index 4 is just after "source 1" (index 3 in AbcDetails). That is where the tool lists the one
  // mirror that survives the repeats.
  twoSources.insert(twoSources.begin() + 4, "  source 2: " + mirror);
  // The warnings, then OK and what the installer will use.
  const auto warned = [](std::vector<std::string> warnings, std::vector<std::string> details) {
    // Builds the expected output: each warning prefixed with "warning: ", then OK, then the
    // details the installer will use.
    for (std::string& warning : warnings) warning = "warning: " + warning;
    warnings.push_back("OK");
    warnings.insert(warnings.end(), details.begin(), details.end());
    return warnings;
  };
  // Shared endings of the expected warnings, so each case writes only the part that differs.
  const std::string ignored = " is not a member the installer reads, so its value is ignored: ";
  const std::string dropped =
      "; the installer drops it and shows the Discord button without a link";
  const std::string other = ", which the installer drops: give another mirror or remove it";
  // In repeated-sources, the empty mirror is warned about before the two repeats, so the order
  // pinned here is not index order. Only url and mirror survive as sources. In warned-and-refused,
  // no OK follows the warning, only the installer's message and the error.
  RunCheckCases({
      {"misspelt-keys",
       ManifestJson(base)
           .Add("conections", "8")
           .Add("Discord", "\"https://discord.gg/x\"")
           .Add("release_notes", "\"x\"")
           .Text(),
       0,
       warned({"\"conections\"" + ignored + "did you mean \"connections\"?",
               "\"Discord\"" + ignored + "did you mean \"discord\"?",
               "\"release_notes\"" + ignored + "remove it unless another tool reads it"},
              AbcDetails(url))},
      {"discord-without-scheme", ManifestJson(base).Discord("discord.gg/talvoria").Text(), 0,
       warned({"\"discord\" \"discord.gg/talvoria\" must start with https://, e.g. "
               "https://discord.gg/talvoria" +
               dropped},
              AbcDetails(url))},
      {"discord-plain-http", ManifestJson(base).Discord("http://discord.gg/talvoria").Text(), 0,
       warned({"\"discord\" \"http://discord.gg/talvoria\" is plain http: the installer uses "
               "only https://; serve it over HTTPS and write https://" +
               dropped},
              AbcDetails(url))},
      {"repeated-sources", ManifestJson(base).Mirrors({url, mirror, "", mirror}).Text(), 0,
       warned({"\"mirrors\"[2] is an empty string, which the installer skips: remove it",
               "\"mirrors\"[0] is the same address as \"url\" (" + url + ")" + other,
               "\"mirrors\"[3] is the same address as an earlier mirror (" + mirror + ")" + other},
              twoSources)},
      // Warnings are printed even when the document is refused.
      {"warned-and-refused",
       ManifestJson(base).Add("conections", "8").Connections(9).Text(),
       1,
       {"warning: \"conections\"" + ignored + "did you mean \"connections\"?",
        Utf8(FieldMessage(L"connections")), "error: \"connections\" is 9: give 1 to 8"}},
  });
}

// One misspelt key is enough: a single warning turns the exit code from 0 into 1.
TEST(PublishManifestCheck, StrictRefusesOnAnyWarning) {
  const std::string url = "https://cdn.example.com/game.zip";
  const ManifestJson clean =
      ManifestJson().Package("abc", false).Url(url).Launcher("Game\\Start.exe");
  const std::string misspelt = ManifestJson(clean).Add("conections", "8").Text();
  // The options go after every case. strict-clean shows that --strict changes nothing when there
  // is no warning.
  RunCheckCases(
      {
          {"strict-clean", clean.Text(), 0, Ok(AbcDetails(url))},
          {"strict-misspelt",
           misspelt,
           1,
           {"warning: \"conections\" is not a member the installer reads, so its value is "
            "ignored: did you mean \"connections\"?",
            "error: 1 warning, and --strict refuses on any"}},
      },
      {L"--strict"});
}

// ---- manifest check --package --------------------------------------------------

class PublishManifestWithPackage : public ::testing::Test {
 protected:
  // Writes both scratch files under fixed names, so each call overwrites the last. packageName
  // lets a test name the package file other than zip_name.
  PublishRun Check(const std::string& manifest, const std::string& package,
                   const std::wstring& packageName = L"with-package.zip") {
    const std::wstring manifestPath = ScratchFile(L"with-package.json", manifest);
    const std::wstring packagePath = ScratchFile(packageName, package);
    return RunPublish({L"manifest", L"check", manifestPath, L"--package", packagePath});
  }
  // Built once per test. Manifest() describes it through Package(package_), which includes chunk
  // digests, as the "1, one per 32 MiB" line below shows.
  const std::string package_ = GamePackage("level data");
  const std::string url_ = "https://cdn.example.com/with-package.zip";
  // ZipName matches Check's default file name, so the name warning appears only when a test passes
  // another name.
  ManifestJson Manifest() const {
    return ManifestJson()
        .Package(package_)
        .ZipName("with-package.zip")
        .Url(url_)
        .Launcher("Game/Start.exe");
  }
};

// Besides the manifest's details, the package itself is inspected: its entries, the installed
// launcher path and the top-level items.
TEST_F(PublishManifestWithPackage, MatchingPackageIsInspectedUnderTheManifestsLauncher) {
  const PublishRun run = Check(Manifest().Text(), package_);
  const std::string size = std::to_string(package_.size());
  const std::string sha = Sha256Of(package_);
  // The 10 in the unpacked size is the length of "level data". The longest path, Game\data, gives
  // 60 + 1 + 9 = 70 characters against the 247 allowed.
  ExpectOutput(
      run, 0,
      {"OK", "  version: 1.0", "  package: with-package.zip, " + size + " bytes, SHA-256 " + sha,
       "  chunk digests: 1, one per 32 MiB", "  source 1: " + url_, "  launcher: Game\\Start.exe",
       "  connections: 4", "  discord: none", "  line: none",
       "  package file: size, SHA-256 and chunk digests match",
       "  entries: 3, " + std::to_string(kLauncherBytes.size() + 10) + " bytes unpacked",
       "  launcher as installed: INSTALL-DIR\\Game\\Start.exe",
       "  top-level items in INSTALL-DIR: Game\\", LongestPathLine("Game\\data", 247)});
}

// Without chunk digests there are none to match, and none is said to.
TEST_F(PublishManifestWithPackage, ManifestWithoutChunkDigestsSaysWhatMatched) {
  // Package(package_, false) removes the chunk digests, while the size and the SHA-256 still match
  // the file.
  const PublishRun run = Check(Manifest().Package(package_, false).Text(), package_);
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_TRUE(Contains(run.out,
                       "\n  package file: size and SHA-256 match (the manifest has no chunk "
                       "digests)\n"))
      << run.out;
}

TEST_F(PublishManifestWithPackage, AnotherPackageIsRefusedAsTheDownloadWouldBe) {
  // Keeping the size equal lets the size check pass, so the SHA-256 comparison is what refuses
  // this package.
  const std::string other = GamePackage("level datA");  // same size, other bytes
  const std::string bigger = GamePackage("level data, longer");
  // Valid hex that is not the package's digest. The package is under 32 MiB, so its one chunk
  // covers bytes 0 to size - 1, and its true digest equals the whole file's SHA-256.
  const std::string wrongChunk = std::string(64, 'c');
  struct Case {
    const char* name;
    std::string manifest;
    std::string package;
    std::vector<std::string> lines;
  };
  // The fix shared by the three mismatch messages. The launcher case gives its own advice instead.
  const std::string make =
      "make the manifest again from the package that is served (manifest make), or serve the "
      "package the manifest was made from";
  const std::vector<Case> cases = {
      {"other-size", Manifest().Text(), bigger,
       Refused(kMsgPackageSizeMismatch, "the package file has " + std::to_string(bigger.size()) +
                                            " bytes, the manifest says " +
                                            std::to_string(package_.size()) + ": " + make)},
      {"other-bytes", Manifest().Text(), other,
       Refused(kMsgPackageDigestMismatch, "the package file's SHA-256 is " + Sha256Of(other) +
                                              ", the manifest says " + Sha256Of(package_) + ": " +
                                              make)},
      {"wrong-chunk-digest", Manifest().ChunkDigests({wrongChunk}).Text(), package_,
       Refused(kMsgRangesMismatch, "chunk 0 (bytes 0 to " + std::to_string(package_.size() - 1) +
                                       ") has SHA-256 " + Sha256Of(package_) +
                                       ", \"chunk_sha256\"[0] says " + wrongChunk + ": " + make)},
      {"launcher-not-in-package", Manifest().Launcher("Game/Other.exe").Text(), package_,
       Refused(kMsgZipLayoutOrLauncher,
               "the launcher \"Game/Other.exe\" is neither at the top of the package nor inside "
               "its one top-level folder Game/: its .exe files are Game/Start.exe; give the "
               "game's as the launcher")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every mismatch exits with 1, the same code as a refusal of the manifest itself.
    ExpectOutput(Check(c.manifest, c.package), 1, c.lines);
  }
}

TEST_F(PublishManifestWithPackage, WarnsWhenTheFileNameIsNotZipName) {
  // Only the warning and OK are compared. The details after them are those of the matching test.
  const PublishRun run = Check(Manifest().Text(), package_, L"game-1.3.zip");
  ExpectOutputStart(run, 0,
                    {"warning: \"zip_name\" is \"with-package.zip\" but the package file is "
                     "\"game-1.3.zip\": check that it is the package this manifest is for",
                     "OK"});
}

TEST_F(PublishManifestWithPackage, MissingPackageIsAnInputError) {
  // The package path names no file. A file the tool cannot read gives exit code 2, with the reason
  // on standard error and nothing on standard output, unlike the refusals' 1.
  const PublishRun run =
      RunPublish({L"manifest", L"check", ScratchFile(L"with-package.json", Manifest().Text()),
                  L"--package", PublishFolder() + L"\\absent.zip"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "cannot read " + Utf8(PublishFolder()) +
                         "\\absent.zip: no such file (Windows error 2)\n");
}

// ---- manifest make ----------------------------------------------------------------

class PublishManifestMake : public ::testing::Test {
 protected:
  // Runs manifest make on the package with the options, writing `out`.
  PublishRun Make(const std::wstring& package, std::vector<std::wstring> options) {
    // --out is appended after the caller's options, so every run writes to out_.
    std::vector<std::wstring> arguments = {L"manifest", L"make", package};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {L"--out", out_});
    return RunPublish(arguments);
  }
  // Removes a manifest left by an earlier test, so FileExists(out_) reflects only this test's
  // runs. The result is not checked, since the file is usually absent.
  void SetUp() override { DeleteFileW(out_.c_str()); }
  const std::wstring out_ = PublishFolder() + L"\\made.json";
};

// Checks both what make prints and the file it writes, read back through the installer's parser.
TEST_F(PublishManifestMake, WritesAManifestTheInstallerAcceptsAndSaysWhatItHolds) {
  // A stored entry makes the package span two 32 MiB chunks.
  const std::string package =
      BuildZip({FileEntry("Game/Start.exe", kLauncherBytes),
                StoredEntry("Game/data/big.bin", PatternBytes(3, (32 << 20) + 4096))});
  // The space in the file's name carries through to zip_name and to the package line.
  const std::wstring path = ScratchFile(L"release 1.zip", package);
  // Mixes the --option value and --option=value forms. The version holds quotes that the written
  // JSON must escape. The url's Chinese path comes back percent-encoded, while its %20 stays as it
  // is.
  const std::vector<std::wstring> options = {L"--url=https://cdn.example.com/遊戲/release%201.zip",
                                             L"--mirror",
                                             L"https://m1.example.com/release.zip",
                                             L"--mirror=https://m2.example.com/release.zip",
                                             L"--launcher",
                                             L"Game/Start.exe",
                                             L"--version",
                                             L"第 1 版 \"beta\"",
                                             L"--discord",
                                             L"https://discord.gg/talvoria",
                                             L"--line",
                                             L"https://line.me/talvoria",
                                             L"--connections=6"};
  const PublishRun run = Make(path, options);
  const std::string size = std::to_string(package.size());
  // The unpacked size is the launcher's bytes plus the 33558528-byte stored entry. The package
  // itself, being above 32 MiB, gets two chunk digests.
  ExpectOutput(run, 0,
               {"OK", "  written: " + Utf8(out_), Utf8(L"  version: 第 1 版 \"beta\""),
                "  package: release 1.zip, " + size + " bytes, SHA-256 " + Sha256Of(package),
                "  chunk digests: 2, one per 32 MiB",
                "  source 1: https://cdn.example.com/%E9%81%8A%E6%88%B2/release%201.zip",
                "  source 2: https://m1.example.com/release.zip",
                "  source 3: https://m2.example.com/release.zip", "  launcher: Game\\Start.exe",
                "  connections: 6", "  discord: https://discord.gg/talvoria",
                "  line: https://line.me/talvoria",
                "  entries: 2, " + std::to_string(kLauncherBytes.size() + (32 << 20) + 4096) +
                    " bytes unpacked",
                "  launcher as installed: INSTALL-DIR\\Game\\Start.exe",
                "  top-level items in INSTALL-DIR: Game\\", LongestPathLine("Game\\data", 247)});
  Manifest manifest;
  std::wstring message;
  // Reads the written file back with the installer's parser, so what make writes is checked the
  // way the installer will read it.
  ASSERT_TRUE(ParseManifest(ReadWholeFile(out_), manifest, message)) << Utf8(message);
  EXPECT_EQ(manifest.version, Utf8(L"第 1 版 \"beta\""));
  EXPECT_EQ(manifest.zip_name, L"release 1.zip");
  EXPECT_EQ(manifest.size, package.size());
  EXPECT_EQ(manifest.sha256, Sha256Of(package));
  // mirrors holds every source: --url first, then each --mirror in the order given.
  EXPECT_EQ(
      manifest.mirrors,
      (MirrorList{"https://cdn.example.com/%E9%81%8A%E6%88%B2/release%201.zip",
                  "https://m1.example.com/release.zip", "https://m2.example.com/release.zip"}));
  // The first digest covers bytes 0 to 33554431, the second everything after them.
  EXPECT_EQ(manifest.chunk_sha256, (std::vector<std::string>{Sha256Of(package.substr(0, 32 << 20)),
                                                             Sha256Of(package.substr(32 << 20))}));
  // The launcher was given as Game/Start.exe and comes back with a backslash.
  EXPECT_EQ(manifest.launcher, L"Game\\Start.exe");
  EXPECT_EQ(manifest.discord, "https://discord.gg/talvoria");
  EXPECT_EQ(manifest.line, "https://line.me/talvoria");
  EXPECT_EQ(manifest.connections, 6);
}

TEST_F(PublishManifestMake, OptionalFieldsStayOutWhenNotGiven) {
  const std::wstring path = ScratchFile(L"plain.zip", GamePackage("x"));
  // Start.exe is accepted even though the package holds Game/Start.exe, because the launcher may
  // name a file inside the one top-level folder.
  const PublishRun run = Make(path, {L"--url", L"https://cdn.example.com/plain.zip", L"--launcher",
                                     L"Start.exe", L"--version", L"2", L"--no-chunk-digests"});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string document = ReadWholeFile(out_);
  // Each key is searched for with its quotes, so only a member name, or a string equal to it,
  // would match.
  for (const char* key : {"discord", "line", "connections", "chunk_sha256"}) {
    EXPECT_FALSE(Contains(document, std::string("\"") + key + "\"")) << key;
  }
  Manifest manifest;
  std::wstring message;
  ASSERT_TRUE(ParseManifest(document, manifest, message)) << Utf8(message);
  EXPECT_EQ(manifest.mirrors, MirrorList{"https://cdn.example.com/plain.zip"});
  // With no connections member, the parsed manifest has 4, the same value the details show for
  // such manifests.
  EXPECT_EQ(manifest.connections, 4);
}

TEST_F(PublishManifestMake, RefusalsWriteNothing) {
  const std::wstring good = ScratchFile(L"make-good.zip", GamePackage("x"));
  // The ".." parts climb two levels from a/, past the archive's root. make must refuse this before
  // writing anything.
  const std::wstring escaping =
      ScratchFile(L"make-escaping.zip",
                  BuildZip({FileEntry("Start.exe", "MZ"), FileEntry("a/../../b.txt", "x")}));
  const std::wstring empty = ScratchFile(L"make-empty.zip", "");
  struct Case {
    const char* name;
    std::wstring package;
    std::vector<std::wstring> options;
    std::vector<std::string> lines;
  };
  // Adds the extra options after a fixed url and version. version-with-tab lists its options in
  // full because it needs a different version.
  const auto with = [](std::vector<std::wstring> extra) {
    std::vector<std::wstring> options = {L"--url", L"https://cdn.example.com/g.zip", L"--version",
                                         L"1"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
  };
  const std::string dropped =
      "; the installer drops it and shows the Discord button without a link";
  // In the two discord cases, no installer message comes before the error, unlike the others.
  // Where manifest check only warns about such a link, make refuses it.
  const std::vector<Case> cases = {
      {"launcher-not-in-package", good, with({L"--launcher", L"Game\\Other.exe"}),
       Refused(kMsgZipLayoutOrLauncher,
               "the launcher \"Game/Other.exe\" is neither at the top of the package nor inside "
               "its one top-level folder Game/: its .exe files are Game/Start.exe; give the "
               "game's as the launcher")},
      {"escaping-entry", escaping, with({L"--launcher", L"Start.exe"}),
       Refused(kMsgZipUnsupportedEntry,
               "entry \"a/../../b.txt\" has a \"..\" part, which could leave the install folder: "
               "rename it in the game folder and zip again")},
      {"too-many-connections", good, with({L"--launcher", L"Start.exe", L"--connections", L"9"}),
       Refused(FieldMessage(L"connections"), "\"connections\" is 9: give 1 to 8")},
      {"plain-http-mirror", good,
       with({L"--launcher", L"Start.exe", L"--mirror", L"http://m.example.com/g.zip"}),
       Refused(kMsgManifestBadMirror,
               "\"mirrors\"[0] \"http://m.example.com/g.zip\" is plain http: the installer uses "
               "only https://; serve it over HTTPS and write https://")},
      {"version-with-tab",
       good,
       {L"--url", L"https://cdn.example.com/g.zip", L"--version", L"1\t2", L"--launcher",
        L"Start.exe"},
       Refused(FieldMessage(L"version"),
               "\"version\" contains a tab or a line break: keep it on one line, without tabs")},
      {"empty-package", empty, with({L"--launcher", L"Start.exe"}),
       Refused(FieldMessage(L"size"), "\"size\" is 0: a package cannot be empty")},
      // The installer would drop these links without a word: refused, as
      // the operator asked for a link players would not get.
      {"discord-without-scheme",
       good,
       with({L"--launcher", L"Start.exe", L"--discord", L"discord.gg/x"}),
       {"error: \"discord\" \"discord.gg/x\" must start with https://, e.g. "
        "https://discord.gg/x" +
        dropped}},
      {"discord-plain-http",
       good,
       with({L"--launcher", L"Start.exe", L"--discord", L"http://discord.gg/x"}),
       {"error: \"discord\" \"http://discord.gg/x\" is plain http: the installer uses only "
        "https://; serve it over HTTPS and write https://" +
        dropped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOutput(Make(c.package, c.options), 1, c.lines);
    // Every refusal must leave no manifest behind.
    EXPECT_FALSE(FileExists(out_));
  }
}

TEST_F(PublishManifestMake, WarnsAboutRepeatedSourcesAndStrictWritesNothing) {
  const std::wstring path = ScratchFile(L"repeated.zip", GamePackage("x"));
  // One repeat of the url and one empty value. The empty value is warned about first, though it
  // comes second among the options.
  const std::vector<std::wstring> options = {L"--url",      L"https://cdn.example.com/g.zip",
                                             L"--mirror",   L"https://cdn.example.com/g.zip",
                                             L"--mirror",   L"",
                                             L"--launcher", L"Start.exe",
                                             L"--version",  L"1"};
  const std::vector<std::string> warnings = {
      "warning: an empty --mirror value (an unset variable?), which the installer skips: "
      "remove it",
      "warning: --mirror https://cdn.example.com/g.zip repeats an earlier source, which the "
      "installer drops: give another mirror or remove it"};
  PublishRun run = Make(path, options);
  // Without --strict, both warnings are printed, the manifest is written and the exit code stays
  // 0.
  ExpectOutputStart(run, 0, {warnings[0], warnings[1], "OK"});
  EXPECT_TRUE(FileExists(out_));

  // Removed first, so that FileExists afterwards shows the strict run wrote nothing.
  DeleteFileW(out_.c_str());
  std::vector<std::wstring> strict = options;
  strict.push_back(L"--strict");
  run = Make(path, strict);
  ExpectOutput(run, 1,
               {warnings[0], warnings[1], "error: 2 warnings, and --strict refuses on any"});
  EXPECT_FALSE(FileExists(out_));
}

// Writing the manifest over its own package would destroy the package, so each spelling is a usage
// error before anything is written.
TEST_F(PublishManifestMake, OutNamingThePackageIsRefusedAndThePackageKept) {
  const std::string package = GamePackage("x");
  const std::wstring path = ScratchFile(L"keep-me.zip", package);
  // An uppercased copy of the folder. The second spelling below differs from the package path only
  // in the case of its folder and file name.
  std::wstring shouted = PublishFolder();
  CharUpperBuffW(shouted.data(), static_cast<DWORD>(shouted.size()));
  // Three spellings of the package's own path: exact, in a different case, and with a "." part.
  // Each must be recognised as the package.
  for (const std::wstring& out : {path, shouted + L"\\Keep-Me.zip",
                                  PublishFolder() + L"\\.\\keep-me.zip"}) {
    SCOPED_TRACE(Utf8(out));
    const PublishRun run =
        RunPublish({L"manifest", L"make", path, L"--url", L"https://cdn.example.com/g.zip",
                    L"--launcher", L"Start.exe", L"--version", L"1", L"--out", out});
    // A usage error: exit code 2, with the reason on standard error.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err).at(0),
              "--out names the package itself, which the manifest would overwrite: give the "
              "manifest its own file, e.g. --out manifest.json");
    // The package must be unchanged, byte for byte.
    EXPECT_EQ(ReadWholeFile(path), package);
  }
}

// Addresses the installer accepts that no player's installer can use:
// warned about by manifest make and manifest check, refused with --strict.
TEST_F(PublishManifestMake, AddressesPlayersCannotUseAreWarnedAbout) {
  const std::wstring path = ScratchFile(L"addresses.zip", GamePackage("x"));
  // Shared endings of the expected warnings: one for names of the player's own machine, one for IP
  // addresses, and one for host names with an empty label.
  const std::string ownMachine =
      ", which on a player's PC is the player's own machine: give the server's public host name";
  const std::string byAddress =
      "); players' installers check the certificate against the host, and Windows' TLS refuses "
      "a certificate for an IP address: give the server's host name";
  const std::string emptyLabel =
      " (two dots in a row, or a dot at either end), which players' installers cannot match to "
      "a certificate: correct the host name";
  // The installer accepts each of these addresses. The warning is the part that follows "source 1
  // ADDRESS ".
  const struct {
    const char* url;
    std::string warning;
  } cases[] = {
      {"https://127.0.0.1/g.zip", "names 127.0.0.1" + ownMachine},
      {"https://localhost:8443/g.zip", "names localhost" + ownMachine},
      {"https://game.localhost/g.zip", "names game.localhost" + ownMachine},
      {"https://[::1]/g.zip", "names [::1]" + ownMachine},
      {"https://203.0.113.7/g.zip", "names its server by IP address (203.0.113.7" + byAddress},
      {"https://[2001:db8::7]/g.zip", "names its server by IP address ([2001:db8::7]" + byAddress},
      {"https://cdn..example.com/g.zip",
       "has an empty label in its host \"cdn..example.com\"" + emptyLabel},
      {"https://cdn.example.com./g.zip",
       "has an empty label in its host \"cdn.example.com.\"" + emptyLabel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The url is the only source, so every warning names source 1.
    const std::string warning = "warning: source 1 " + std::string(c.url) + " " + c.warning;
    const std::vector<std::wstring> options = {L"--url",     Utf8ToWide(c.url), L"--launcher",
                                               L"Start.exe", L"--version",      L"1"};
    // make warns yet still writes the file. Checking the written file repeats the same warning, so
    // both commands judge the address alike.
    ExpectOutputStart(Make(path, options), 0, {warning, "OK"});
    ASSERT_TRUE(FileExists(out_));
    // Kept before out_ is deleted, so the strict check below runs on the very manifest that make
    // wrote.
    const std::string made = ReadWholeFile(out_);
    ExpectOutputStart(RunPublish({L"manifest", L"check", out_}), 0, {warning, "OK"});

    DeleteFileW(out_.c_str());
    std::vector<std::wstring> strict = options;
    strict.push_back(L"--strict");
    ExpectOutput(Make(path, strict), 1, {warning, "error: 1 warning, and --strict refuses on any"});
    EXPECT_FALSE(FileExists(out_));
    // Written to a file of its own, since out_ was deleted before the strict make above.
    const std::wstring check = ScratchFile(L"addresses.json", made);
    ExpectOutput(RunPublish({L"manifest", L"check", check, L"--strict"}), 1,
                 {warning, "error: 1 warning, and --strict refuses on any"});
  }
  // The links players open are judged too.
  const std::wstring check =
      ScratchFile(L"address-links.json", ManifestJson()
                                             .Package("abc", false)
                                             .Url("https://cdn.example.com/g.zip")
                                             .Launcher("Start.exe")
                                             .Discord("https://localhost/invite")
                                             .Text());
  // The discord warning names the member and gives the address without quotes, unlike the source
  // warnings. It uses the same own-machine ending.
  ExpectOutputStart(
      RunPublish({L"manifest", L"check", check}), 0,
      {"warning: \"discord\" https://localhost/invite names localhost" + ownMachine, "OK"});
}

// The installer takes a zip_name without any dot as NAME.zip, and refuses
// one with a dot that does not end in .zip ("flat-1.4"): the manifest names
// a package file without .zip the way the installer takes it.
TEST_F(PublishManifestMake, PackageFileWithoutZipExtensionIsNamedWithIt) {
  // One name without a dot, and one with a dot that is not .zip. Both are written into the
  // manifest as NAME.zip.
  for (const wchar_t* name : {L"flat", L"flat-1.4"}) {
    SCOPED_TRACE(Utf8(name));
    // Each file holds a valid package, so only its name causes the warning.
    const std::wstring path = ScratchFile(name, GamePackage("x"));
    const PublishRun run = Make(path, {L"--url", L"https://cdn.example.com/g.zip", L"--launcher",
                                       L"Start.exe", L"--version", L"1"});
    ExpectOutputStart(run, 0,
                      {"warning: the package file \"" + Utf8(name) +
                           "\" does not end in .zip, so the manifest names it \"" + Utf8(name) +
                           ".zip\": rename the file to match",
                       "OK"});
    Manifest manifest;
    std::wstring message;
    ASSERT_TRUE(ParseManifest(ReadWholeFile(out_), manifest, message)) << Utf8(message);
    EXPECT_EQ(manifest.zip_name, std::wstring(name) + L".zip");
  }
}

TEST_F(PublishManifestMake, UsageMistakes) {
  const std::wstring good = ScratchFile(L"make-usage.zip", GamePackage("x"));
  // Run directly rather than through Make, which would always add --out.
  PublishRun run = RunPublish({L"manifest", L"make", good, L"--url", L"https://a.example/g.zip",
                               L"--launcher", L"Start.exe", L"--version", L"1"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "missing option: --out");
  // A value that is not a whole number is also a usage error, and the message names that value.
  run = Make(good, {L"--url", L"https://a.example/g.zip", L"--launcher", L"Start.exe", L"--version",
                    L"1", L"--connections", L"four"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "not a whole number: four");
  // An option left without its value does not take the next option for it.
  run = Make(good, {L"--url", L"--launcher", L"Start.exe", L"--version", L"1"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "option needs a value: --url");
  // None of the three runs wrote out_, which SetUp removed before them.
  EXPECT_FALSE(FileExists(out_));
}

// ---- manifest digests ---------------------------------------------------------------

// The members a hand-written manifest needs, ready to paste: pasted into
// one, the package passes manifest check --package.
TEST(PublishManifestDigests, PrintsTheMembersAHandWrittenManifestNeeds) {
  // The stored 33554532-byte entry pushes the package past 32 MiB, so it has two chunks.
  const std::string package =
      BuildZip({FileEntry("Game/Start.exe", kLauncherBytes),
                StoredEntry("Game/data/big.bin", PatternBytes(9, (32 << 20) + 100))});
  const std::wstring path = ScratchFile(L"digests-1.4.zip", package);
  const std::string first = Sha256Of(package.substr(0, 32 << 20));
  const std::string second = Sha256Of(package.substr(32 << 20));
  // Every member line ends with the comma it needs, except the last, so the lines can be pasted
  // between other members.
  PublishRun run = RunPublish({L"manifest", L"digests", path});
  ExpectOutput(run, 0,
               {"OK", "  \"zip_name\": \"digests-1.4.zip\",",
                "  \"size\": " + std::to_string(package.size()) + ",",
                "  \"sha256\": \"" + Sha256Of(package) + "\",", "  \"chunk_sha256\": [",
                "    \"" + first + "\",", "    \"" + second + "\"", "  ]"});

  std::string members;
  // Keeps every line except OK. The hand-written text adds the comma after the closing bracket,
  // before url.
  for (const std::string& line : Lines(run.out)) {
    if (line != "OK") members += line + "\n";
  }
  const std::wstring manifest = ScratchFile(
      L"hand-written.json", "{\n  \"version\": \"1.4\",\n" + members +
                                ",\n  \"url\": \"https://cdn.example.com/digests-1.4.zip\",\n"
                                "  \"mirrors\": [],\n  \"launcher\": \"Game/Start.exe\"\n}\n");
  // Exit code 0 shows that the pasted members match the package byte for byte.
  run = RunPublish({L"manifest", L"check", manifest, L"--package", path});
  EXPECT_EQ(run.exitCode, 0u) << run.out << ReadWholeFile(manifest);

  run = RunPublish({L"manifest", L"digests", path, L"--json"});
  EXPECT_EQ(run.exitCode, 0u);
  // --json gives the same values, as members of one object.
  const rapidjson::Document answer = ParseAnswer(run);
  EXPECT_STREQ(answer["zip_name"].GetString(), "digests-1.4.zip");
  EXPECT_EQ(answer["size"].GetUint64(), package.size());
  EXPECT_EQ(answer["sha256"].GetString(), Sha256Of(package));
  // An ASSERT, so a short array stops the test before [1] is read.
  ASSERT_EQ(answer["chunk_sha256"].Size(), 2u);
  EXPECT_EQ(answer["chunk_sha256"][1].GetString(), second);

  // An empty file is refused with the installer's size message and exit code 1.
  run = RunPublish({L"manifest", L"digests", ScratchFile(L"digests-empty.zip", "")});
  ExpectOutput(run, 1,
               {Utf8(FieldMessage(L"size")), "error: the file is empty; a package cannot be"});
}

}  // namespace
