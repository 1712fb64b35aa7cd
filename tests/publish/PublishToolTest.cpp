// The operator tool run as operators run it: a real process, its standard
// output and exit code, against real files and the scenario server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utf8.h"
#include "install/InstallMessages.h"
#include "net/NetMessages.h"
#include "net/Sha256Hasher.h"
#include "tests/publish/PublishToolRunner.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

constexpr wchar_t kTestCa[] = L"T:\\testca\\ca.pem";

std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }

std::string Sha256Of(const std::string& data) {
  std::string hex;
  EXPECT_TRUE(Sha256Hex(data, hex));
  return hex;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// A manifest for `package` served from `url`, with further sources.
std::string ManifestFor(const std::string& package, const std::string& url,
                        const std::vector<std::string>& mirrors = {}) {
  std::string json = "{\"version\":\"1.0\",\"size\":" + std::to_string(package.size()) +
                     ",\"zip_name\":\"game.zip\",\"sha256\":" + Quote(Sha256Of(package)) +
                     ",\"url\":" + Quote(url) + ",\"mirrors\":[";
  for (std::size_t i = 0; i < mirrors.size(); ++i) json += (i ? "," : "") + Quote(mirrors[i]);
  return json + "],\"launcher\":\"Game\\\\Start.exe\"}";
}

// Writes a scratch file on the sandbox drive and returns its path.
std::wstring ScratchFile(const std::wstring& name, const std::string& bytes) {
  CreateDirectoryW(L"I:\\publish-files", nullptr);
  const std::wstring path = L"I:\\publish-files\\" + name;
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  return path;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- manifest check ------------------------------------------------------

struct ManifestCheckCase {
  const char* name;
  std::string body;
  DWORD exitCode;
  std::wstring output;  // the one line printed
};

TEST(PublishManifestCheck, PrintsOkOrTheInstallersMessage) {
  const std::string valid = ManifestFor("abc", "https://cdn.example.com/game.zip");
  // The installer's fetch takes at most 2 MiB: exactly that parses, one
  // byte more is refused before the parser sees it.
  const std::size_t limit = 2097152;
  const std::string padded = valid + std::string(limit - valid.size(), ' ');
  const std::vector<ManifestCheckCase> cases = {
      {"valid", valid, 0, L"OK"},
      {"at-the-size-limit", padded, 0, L"OK"},
      {"above-the-size-limit", padded + " ", 1, kMsgFetchBadResponse},
      {"not-json", "{\"version\":\"1.0\",}", 1, kMsgManifestNotJson},
      {"duplicate-name", "{\"size\":1,\"size\":1}", 1, kMsgManifestBadNames},
      {"no-version", "{\"size\":3}", 1,
       std::wstring(kMsgManifestFieldPrefix) + L"version" + kMsgManifestFieldSuffix},
      {"bad-mirror", ManifestFor("abc", "https://cdn.example.com/g.zip", {"http://x/g.zip"}), 1,
       kMsgManifestBadMirror},
  };
  for (const ManifestCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = ScratchFile(Wide(c.name) + L".json", c.body);
    const PublishRun run = RunPublish({L"manifest", L"check", path});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, Utf8(c.output) + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// ---- usage errors --------------------------------------------------------

struct UsageCase {
  std::vector<std::wstring> arguments;
  std::string reason;  // first line on standard error
  bool showsUsage;
};

TEST(PublishUsage, MistakesExitWithTwoAndSayWhy) {
  const std::vector<UsageCase> cases = {
      {{}, "unknown command", true},
      {{L"manifest"}, "unknown command", true},
      {{L"manifest", L"verify", L"x.json"}, "unknown command", true},
      {{L"manifest", L"check"}, "wrong number of arguments", true},
      {{L"manifest", L"check", L"a.json", L"b.json"}, "wrong number of arguments", true},
      {{L"manifest", L"check", L"a.json", L"--ca", L"x"}, "unknown option: --ca", true},
      {{L"mirrors", L"check", L"a.json", L"--ca"}, "option needs a value: --ca", true},
      {{L"mirrors", L"check", L"a.json", L"--ca", L"x", L"--ca", L"y"},
       "option given more than once: --ca", true},
      {{L"install", L"http://localhost/installer/manifest.json", L"I:\\x"},
       "not a valid https:// manifest address: http://localhost/installer/manifest.json", true},
      {{L"manifest", L"check", L"I:\\publish-files\\absent.json"},
       "cannot read I:\\publish-files\\absent.json (Windows error 2)", false},
      {{L"mirrors", L"check", L"I:\\publish-files\\absent.json", L"--ca", L"I:\\no.pem"},
       "cannot read I:\\no.pem (Windows error 2)", false},
  };
  for (const UsageCase& c : cases) {
    std::string shown;
    for (const std::wstring& a : c.arguments) shown += Utf8(a) + " ";
    SCOPED_TRACE(shown);
    const PublishRun run = RunPublish(c.arguments);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.reason);
    EXPECT_EQ(Contains(run.err, "usage:"), c.showsUsage);
  }
}

TEST(PublishUsage, CaFileWithoutACertificateIsRefused) {
  const std::wstring manifest =
      ScratchFile(L"ca-test.json", ManifestFor("abc", "https://cdn.example.com/g.zip"));
  const std::wstring notPem = ScratchFile(L"not-a-cert.pem", "just text\n");
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", notPem});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no PEM certificate in " + Utf8(notPem) + "\n");
}

// ---- mirrors check -------------------------------------------------------

struct SourceBlock {
  std::string source, verdict, effectiveUrl, strongEtag, message;
};

std::vector<SourceBlock> ParseBlocks(const std::string& out) {
  std::vector<SourceBlock> blocks;
  const std::vector<std::string> lines = Lines(out);
  const auto after = [](const std::string& line, const std::string& label) {
    return line.compare(0, label.size(), label) == 0 ? line.substr(label.size()) : "<" + line + ">";
  };
  for (std::size_t i = 0; i + 4 < lines.size(); i += 5) {
    SourceBlock block;
    const std::size_t colon = lines[i].find(": ");
    block.source = colon == std::string::npos ? lines[i] : lines[i].substr(colon + 2);
    block.verdict = after(lines[i + 1], "  verdict: ");
    block.effectiveUrl = after(lines[i + 2], "  effective URL: ");
    block.strongEtag = after(lines[i + 3], "  strong ETag: ");
    block.message = after(lines[i + 4], "  message: ");
    blocks.push_back(block);
  }
  return blocks;
}

class PublishMirrorsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = PatternBytes(0, 3 << 20);
    ASSERT_TRUE(WriteServedFile("publish-mirrors.bin", package_));
  }
  std::string package_;
};

TEST_F(PublishMirrorsCheck, ReportsEverySourceAndRefusesWhenOneFails) {
  const std::string ranged = FileUrl("publish-mirrors.bin");
  const std::string whole = FileUrl("publish-mirrors.bin", "ranges=ignore");
  const std::string weak = FileUrl("publish-mirrors.bin", "etag=weak");
  const std::string untrusted = TestUrl("/files/publish-mirrors.bin", SelfSignedCertificate);
  const std::wstring manifest = ScratchFile(
      L"mirrors.json", ManifestFor(package_, ranged, {whole, weak, untrusted}));

  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.err, "");
  const std::vector<SourceBlock> blocks = ParseBlocks(run.out);
  ASSERT_EQ(blocks.size(), 4u) << run.out;
  const std::vector<SourceBlock> expected = {
      {ranged, "range-capable", ranged, "yes", ""},
      {whole, "whole-file only", whole, "yes", ""},
      // Ranges without chunk digests need a strong tag to be verified.
      {weak, "whole-file only", weak, "no", ""},
      // A failed source shows the address libcurl reached last.
      {untrusted, "failed", untrusted, "no", blocks[3].message},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].source);
    EXPECT_EQ(blocks[i].source, expected[i].source);
    EXPECT_EQ(blocks[i].verdict, expected[i].verdict);
    EXPECT_EQ(blocks[i].effectiveUrl, expected[i].effectiveUrl);
    EXPECT_EQ(blocks[i].strongEtag, expected[i].strongEtag);
    EXPECT_EQ(blocks[i].message, expected[i].message);
  }
  // The extra CA widens the trust; a certificate nobody signed stays refused.
  EXPECT_TRUE(Contains(blocks[3].message, Utf8(L"下載站：HTTPS 憑證驗證失敗（curl 60）。")))
      << blocks[3].message;
}

TEST_F(PublishMirrorsCheck, AcceptsWhenEverySourceIsUsable) {
  const std::string ranged = FileUrl("publish-mirrors.bin");
  const std::wstring manifest = ScratchFile(
      L"mirrors-good.json",
      ManifestFor(package_, ranged, {FileUrl("publish-mirrors.bin", "ranges=ignore")}));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(ParseBlocks(run.out).size(), 2u);
}

TEST_F(PublishMirrorsCheck, WithoutTheCaTheTestServerIsNotTrusted) {
  const std::wstring manifest = ScratchFile(
      L"mirrors-noca.json", ManifestFor(package_, FileUrl("publish-mirrors.bin")));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest});
  EXPECT_EQ(run.exitCode, 1u);
  const std::vector<SourceBlock> blocks = ParseBlocks(run.out);
  ASSERT_EQ(blocks.size(), 1u) << run.out;
  EXPECT_EQ(blocks[0].verdict, "failed");
  EXPECT_TRUE(Contains(blocks[0].message, Utf8(L"下載站：HTTPS 憑證驗證失敗（curl 60）。")))
      << blocks[0].message;
}

TEST_F(PublishMirrorsCheck, RefusedManifestProbesNothing) {
  const std::wstring manifest = ScratchFile(L"mirrors-bad.json", "{\"size\":3}");
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.out,
            Utf8(std::wstring(kMsgManifestFieldPrefix) + L"version" + kMsgManifestFieldSuffix) +
                "\n");
}

// ---- install -------------------------------------------------------------

struct InstallRefusalCase {
  const char* name;
  std::string manifestUrl;
  std::wstring directory;
  bool withCa;
  std::wstring messageStart;  // the last line printed starts with it
};

TEST(PublishInstall, RefusalsEndWithTheInstallersMessage) {
  const std::vector<InstallRefusalCase> cases = {
      {"missing-manifest", FileUrl("publish-absent.json"), L"I:\\publish-refused", true,
       kMsgFetchBadResponse},
      {"untrusted-server", FileUrl("publish-absent.json"), L"I:\\publish-refused", false,
       L"設定站：HTTPS 憑證驗證失敗（curl 60）。"},
      {"relative-directory", FileUrl("publish-absent.json"), L"relative\\folder", true,
       kMsgNotLocalFolder},
  };
  for (const InstallRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(L"I:\\publish-refused");
    std::vector<std::wstring> arguments = {L"install", Wide(c.manifestUrl), c.directory};
    if (c.withCa) arguments.insert(arguments.end(), {L"--ca", kTestCa});
    const PublishRun run = RunPublish(arguments);
    EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().compare(0, Utf8(c.messageStart).size(), Utf8(c.messageStart)), 0)
        << lines.back();
  }
}

TEST(PublishInstall, DownloadsAndVerifiesThePackageFromTheGivenManifest) {
  const std::wstring directory = FreshDirectory(L"publish-install");
  const std::string package = PatternBytes(7, (5 << 20) + 123);
  ASSERT_TRUE(WriteServedFile("publish-install.bin", package));
  ASSERT_TRUE(WriteServedFile("publish-install.json",
                              ManifestFor(package, FileUrl("publish-install.bin"))));

  const PublishRun run =
      RunPublish({L"install", Wide(FileUrl("publish-install.json")), directory, L"--ca", kTestCa});
  const std::string size = std::to_string(package.size());
  const std::wstring cache = directory + L"\\.mure-installer-" + Wide(Sha256Of(package));
  EXPECT_TRUE(Contains(run.out, "manifest: version 1.0, size " + size + "\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "stage=ReadingManifest done=0 total=0 rate=0\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "stage=Downloading done=" + size + " total=" + size)) << run.out;
  EXPECT_TRUE(Contains(run.out, "stage=VerifyingZip done=" + size + " total=" + size)) << run.out;
  EXPECT_TRUE(Contains(run.out, "verified: " + Utf8(cache) + "\\package.zip\n")) << run.out;
  EXPECT_EQ(ReadWholeFile(cache + L"\\package.zip"), package);
  // The install job itself is not part of this build yet.
  EXPECT_EQ(Lines(run.out).back(), Utf8(kMsgInstallUnavailable));
  EXPECT_EQ(run.exitCode, 1u);
  RemoveTree(directory);
}

}  // namespace
