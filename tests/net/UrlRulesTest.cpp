// The URL rule and the file-name rule as tables, with the mirror
// normalisation and launcher rules built on them.
#include <gtest/gtest.h>

#include <string>

#include "net/ManifestParser.h"
#include "net/ManifestUrl.h"
#include "net/UrlRules.h"

namespace {

TEST(IsValidHttpsUrl, Table) {
  // 20 bytes of scheme and host plus 4076 give exactly 4096, the longest URL accepted; one byte
  // more is refused.
  const std::string longest = "https://example.com/" + std::string(4096 - 20, 'a');
  ASSERT_EQ(longest.size(), 4096u);
  const struct {
    std::string url;
    bool valid;
  } cases[] = {
      {"https://example.com/game.zip", true},
      {"https://example.com", true},
      {"https://example.com:8443/a?b=c", true},
      {"https://127.0.0.1/x", true},
      {"https://[::1]/x", true},
      {"https://example.com/%E9%81%8A", true},
      {longest, true},
      {longest + "a", false},
      {"https://", false},
      {"https:/", false},
      {"https:///g.zip", false},
      {"https:////g.zip", false},
      {"https:///", false},
      {"https://?g.zip", false},
      {"HTTPS://example.com/", false},
      {"http://example.com/", false},
      {"ftp://example.com/", false},
      {"https://example.com/a b", false},
      {"https://example.com/a#frag", false},
      {"https://example.com/a\\b", false},
      {"https://example.com/\xE9\x81\x8A", false},
      {"https://user@example.com/", false},
      {"https://user:pw@example.com/", false},
      {"https://example.com/\x7F", false},
      {"https://exa\tmple.com/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidHttpsUrl(c.url), c.valid) << c.url.substr(0, 80);
  }
}

// A name is 1 to 255 UTF-16 units, with no trailing dot or space, no character among <>:"/\|?* and
// nothing below 0x20. Device names fail in any case, with or without an extension, even with a
// space before the dot ("nul .zip"). COM and LPT followed by one digit (lpt0 included) or by
// superscript ¹, ² or ³ fail; ⁴, two digits, a letter, or the bare word pass.
TEST(IsValidNameComponent, Table) {
  const struct {
    std::wstring name;
    bool valid;
  } cases[] = {
      {L"Game", true},
      {L"Murelo Games", true},
      {L"遊戲", true},
      {L"a.b.c", true},
      {L"lpt10.zip", true},
      {L"COM", true},
      {L"CONSOLE", true},
      {L".hidden", true},
      {std::wstring(255, L'n'), true},
      {std::wstring(256, L'n'), false},
      {L"", false},
      {L"name.", false},
      {L"name ", false},
      {L"a<b", false},
      {L"a>b", false},
      {L"a:b", false},
      {L"a\"b", false},
      {L"a/b", false},
      {L"a\\b", false},
      {L"a|b", false},
      {L"a?b", false},
      {L"a*b", false},
      {L"a\x1F" L"b", false},
      {L"con", false},
      {L"CON.txt", false},
      {L"nul .zip", false},
      {L"Prn", false},
      {L"aux.tar.gz", false},
      {L"conin$", false},
      {L"CONOUT$.log", false},
      {L"com1", false},
      {L"LPT9.zip", false},
      {L"lpt0", false},
      {L"com\u00B9", false},
      {L"LPT\u00B2.zip", false},
      {L"com\u00B3", false},
      {L"com\u2074", true},
      {L"coma", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidNameComponent(c.name), c.valid) << testing::PrintToString(c.name);
  }
}

// Raw non-ASCII bytes in the path or query become uppercase %XX escapes, while existing escapes
// stay as they are. A non-ASCII host or a space still fails. The length limit applies after
// growth: 20 + 4074 + 3 = 4097 bytes fails.
TEST(NormalizeMirrorUrl, Table) {
  const struct {
    std::string in;
    bool valid;
    std::string out;
  } cases[] = {
      {"https://example.com", true, "https://example.com"},
      {"https://example.com/\xE9\x81\x8A.zip", true, "https://example.com/%E9%81%8A.zip"},
      {"https://example.com?q=\xC3\xA9", true, "https://example.com?q=%C3%A9"},
      {"https://example.com/%41/b", true, "https://example.com/%41/b"},
      {"https://\xE4\xB8\xAD.com/", false, ""},
      {"https://example.com/a b", false, ""},
      {"https://example.com/" + std::string(4076, 'a'), true,
       "https://example.com/" + std::string(4076, 'a')},
      // 4,074 ASCII bytes plus one byte that grows to three: 4,097 in all.
      {"https://example.com/" + std::string(4074, 'a') + "\xC3", false, ""},
  };
  for (const auto& c : cases) {
    std::string url = c.in;
    EXPECT_EQ(NormalizeMirrorUrl(url), c.valid) << c.in.substr(0, 60);
    // On failure the input string is left exactly as it was given.
    EXPECT_EQ(url, c.valid ? c.out : c.in) << "unchanged on failure";
  }
}

TEST(ManifestUrl, TestProgramsUseTheLocalScenarioServer) {
  // The built-in manifest URL is built from the test port, so test programs fetch from the local
  // scenario server.
  EXPECT_EQ(std::string(kBuiltinManifestUrl),
            "https://localhost:" + std::to_string(TALVORIA_TEST_PORT) +
                "/installer/manifest.json");
  EXPECT_TRUE(IsValidHttpsUrl(kBuiltinManifestUrl));
  // The placeholder is well-formed, so only the explicit comparison with it
  // can stop an unconfigured build; its host never resolves.
  EXPECT_TRUE(IsValidHttpsUrl(kPlaceholderManifestUrl));
  // .invalid is a reserved top-level domain, which is what keeps the placeholder host from
  // resolving.
  EXPECT_NE(std::string(kPlaceholderManifestUrl).find(".invalid/"), std::string::npos);
}

}  // namespace
