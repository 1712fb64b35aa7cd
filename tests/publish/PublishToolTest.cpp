// The operator tool run as operators run it: a real process, its standard
// output and exit code, against real files and the scenario server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utf8.h"
#include "install/InstallMessages.h"
#include "install/MoveJournal.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "net/Sha256Hasher.h"
#include "tests/install/TestDesktop.h"
#include "tests/install/ZipWriter.h"
#include "tests/publish/PublishToolRunner.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Path of the CA certificate that tests pass with --ca when the tool talks to the scenario server
// over HTTPS. Without it, that server's certificate is refused with curl error 60, as
// WithoutTheCaTheTestServerIsNotTrusted shows.
constexpr wchar_t kTestCa[] = L"T:\\testca\\ca.pem";

// A manifest for `package` served from `url`, with further sources.
std::string ManifestFor(const std::string& package, const std::string& url,
                        const std::vector<std::string>& mirrors = {}) {
  // The manifest is built from the package bytes themselves, so callers pass the exact bytes that
  // will be served. The launcher is fixed at Game\Start.exe, which matches the layout GamePackage
  // builds.
  return ManifestJson()
      .Package(package, false)
      .Url(url)
      .Mirrors(mirrors)
      .Launcher("Game\\Start.exe")
      .Text();
}

// Writes a scratch file on the sandbox drive and returns its path.
std::wstring ScratchFile(const std::wstring& name, const std::string& bytes) {
  // The result is ignored because the folder already exists after the first call. Every caller can
  // therefore create it without checking.
  CreateDirectoryW(L"I:\\publish-files", nullptr);
  // Each case names its own file, so no two cases in one test share a path.
  const std::wstring path = L"I:\\publish-files\\" + name;
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  return path;
}

// Used where the output holds varying parts, such as transfer rates or curl details, so only a
// known fragment can be matched.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A game package as operators make it: the launcher and data under Game/.
const std::string kLauncherBytes = "MZ launcher of the test game";
// Builds a single top-level Game/ folder holding the launcher and one data file. Varying `data`
// gives each test a distinct package and so a distinct SHA-256 and cache folder.
std::string GamePackage(const std::string& data) {
  return BuildZip({DirectoryEntry("Game/"), FileEntry("Game/Start.exe", kLauncherBytes),
                   FileEntry("Game/data/level1.bin", data)});
}

// ---- manifest check ------------------------------------------------------

struct ManifestCheckCase {
  // Used both as the SCOPED_TRACE label and as the stem of the scratch file name.
  const char* name;
  std::string body;
  // Zero when the manifest is accepted, 1 when it is refused. The tool keeps 2 for usage mistakes.
  DWORD exitCode;
  std::wstring output;  // the one line printed
};

TEST(PublishManifestCheck, PrintsOkOrTheInstallersMessage) {
  // Every case except the malformed-JSON ones starts from this one valid manifest, so each case
  // breaks exactly one rule.
  const std::string valid = ManifestFor("abc", "https://cdn.example.com/game.zip");
  // The installer's fetch takes at most 2 MiB: exactly that parses, one
  // byte more is refused before the parser sees it.
  const std::size_t limit = 2097152;
  // Trailing spaces after the JSON still parse, so padding reaches the limit without changing the
  // content. This needs valid.size() below the limit, or the unsigned subtraction wraps. One more
  // space gives 2097153 bytes, the "above" case.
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
      // libcurl alone would read the host as g.zip.
      {"empty-authority", ManifestFor("abc", "https:///g.zip"), 1,
       std::wstring(kMsgManifestFieldPrefix) + L"url" + kMsgManifestFieldSuffix},
      {"empty-authority-mirror",
       ManifestFor("abc", "https://cdn.example.com/g.zip", {"https:///g.zip"}), 1,
       kMsgManifestBadMirror},
  };
  // Stdout must be exactly the message followed by one newline, and stderr must be empty. A
  // refused manifest is reported on stdout, not as a usage error.
  for (const ManifestCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = ScratchFile(Utf8ToWide(c.name) + L".json", c.body);
    const PublishRun run = RunPublish({L"manifest", L"check", path});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, Utf8(c.output) + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// ---- usage errors --------------------------------------------------------

struct UsageCase {
  // Given straight to RunPublish. An empty vector runs the tool with no arguments at all.
  std::vector<std::wstring> arguments;
  std::string reason;  // first line on standard error
  // Tells whether "usage:" appears anywhere on stderr. A usage error prints it, while a missing
  // file prints only the reason line.
  bool showsUsage;
};

TEST(PublishUsage, MistakesExitWithTwoAndSayWhy) {
  // The expected reasons show the order in which the tool checks things. Option names are checked
  // before any file is read. The --ca file is read before the manifest, so the last case reports
  // I:\no.pem even though the manifest is missing too.
  const std::vector<UsageCase> cases = {
      {{}, "unknown command", true},
      {{L"manifest"}, "unknown command", true},
      {{L"manifest", L"verify", L"x.json"}, "unknown command", true},
      {{L"manifest", L"check"}, "wrong number of arguments", true},
      {{L"manifest", L"check", L"a.json", L"b.json"}, "wrong number of arguments", true},
      {{L"manifest", L"check", L"a.json", L"--ca", L"x"}, "unknown option: --ca", true},
      {{L"mirrors", L"check", L"a.json", L"--ca"}, "option needs a value: --ca", true},
      {{L"mirrors", L"check", L"a.json", L"--ca", L"x", L"--ca", L"y"},
       "option given more than once: --ca",
       true},
      {{L"install", L"http://localhost/installer/manifest.json", L"I:\\x"},
       "not a valid https:// manifest address: http://localhost/installer/manifest.json",
       true},
      {{L"manifest", L"check", L"I:\\publish-files\\absent.json"},
       "cannot read I:\\publish-files\\absent.json (Windows error 2)",
       false},
      {{L"mirrors", L"check", L"I:\\publish-files\\absent.json", L"--ca", L"I:\\no.pem"},
       "cannot read I:\\no.pem (Windows error 2)",
       false},
  };
  for (const UsageCase& c : cases) {
    std::string shown;
    // Joins the arguments with a trailing space so each trace names the failing case. The
    // empty-argument case gives an empty trace.
    for (const std::wstring& a : c.arguments) shown += Utf8(a) + " ";
    SCOPED_TRACE(shown);
    const PublishRun run = RunPublish(c.arguments);
    // Every mistake here exits with 2, whether the arguments are wrong or a named file cannot be
    // read.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    // ASSERT ends the whole test at the first case with no stderr, because lines[0] would
    // otherwise read past the end.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.reason);
    EXPECT_EQ(Contains(run.err, "usage:"), c.showsUsage);
  }
}

// A CA file that exists but holds no certificate counts as a usage error. It exits with 2 and
// prints only one reason line, without the usage text.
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
  // One field per line of a five-line source report. The source comes from the header line and the
  // rest from the labelled lines.
  std::string source, verdict, effectiveUrl, strongEtag, message;
};

// Reads the mirrors-check stdout as consecutive five-line blocks: a header ending in ": source",
// then verdict, effective URL, strong ETag and message.
std::vector<SourceBlock> ParseBlocks(const std::string& out) {
  std::vector<SourceBlock> blocks;
  const std::vector<std::string> lines = Lines(out);
  // If a line lacks the expected label, it comes back wrapped in angle brackets. The later
  // comparison then fails and shows the whole line instead of a cut fragment.
  const auto after = [](const std::string& line, const std::string& label) {
    return line.compare(0, label.size(), label) == 0 ? line.substr(label.size()) : "<" + line + ">";
  };
  // A trailing partial block is dropped. For example, 10 lines give blocks at 0 and 5, while 9
  // lines give only the block at 0. The size assertions then catch the shortfall.
  for (std::size_t i = 0; i + 4 < lines.size(); i += 5) {
    SourceBlock block;
    const std::size_t colon = lines[i].find(": ");
    // Splits at the first ": ". The "://" of a URL does not match, so the source keeps its full
    // address. A header with no ": " is taken whole.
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
    // Writes 3 << 20 = 3145728 pattern bytes. The same bytes are served and used to build the
    // manifest, so size and digest agree.
    package_ = PatternBytes(0, 3 << 20);
    // ASSERT in SetUp skips the test body if the file could not be served.
    ASSERT_TRUE(WriteServedFile("publish-mirrors.bin", package_));
  }
  std::string package_;
};

TEST_F(PublishMirrorsCheck, ReportsEverySourceAndRefusesWhenOneFails) {
  // All four sources name the same served file. They differ only in the query options or, for the
  // last one, in the certificate the server presents.
  const std::string ranged = FileUrl("publish-mirrors.bin");
  const std::string whole = FileUrl("publish-mirrors.bin", "ranges=ignore");
  const std::string weak = FileUrl("publish-mirrors.bin", "etag=weak");
  const std::string untrusted = TestUrl("/files/publish-mirrors.bin", SelfSignedCertificate);
  const std::wstring manifest =
      ScratchFile(L"mirrors.json", ManifestFor(package_, ranged, {whole, weak, untrusted}));

  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  // One failed source among four is enough for exit code 1. Stderr stays empty because per-source
  // failures are reported on stdout.
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.err, "");
  const std::vector<SourceBlock> blocks = ParseBlocks(run.out);
  // Asserted before indexing, because `expected` below reads blocks[3].
  ASSERT_EQ(blocks.size(), 4u) << run.out;
  // Blocks come in manifest order: the url first, then each mirror. The untrusted source's message
  // is copied from the actual output, so its equality check always passes. Its content is checked
  // separately below.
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

// A whole-file-only mirror does not fail the check. Exit 0 needs only every source to be usable.
TEST_F(PublishMirrorsCheck, AcceptsWhenEverySourceIsUsable) {
  const std::string ranged = FileUrl("publish-mirrors.bin");
  const std::wstring manifest =
      ScratchFile(L"mirrors-good.json",
                  ManifestFor(package_, ranged, {FileUrl("publish-mirrors.bin", "ranges=ignore")}));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  // Two blocks for two sources: the url and its single mirror.
  EXPECT_EQ(ParseBlocks(run.out).size(), 2u);
}

// With no --ca, the server's own certificate is not trusted. Even the normal ranged source fails,
// and that single failure makes the exit code 1.
TEST_F(PublishMirrorsCheck, WithoutTheCaTheTestServerIsNotTrusted) {
  const std::wstring manifest =
      ScratchFile(L"mirrors-noca.json", ManifestFor(package_, FileUrl("publish-mirrors.bin")));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest});
  EXPECT_EQ(run.exitCode, 1u);
  const std::vector<SourceBlock> blocks = ParseBlocks(run.out);
  ASSERT_EQ(blocks.size(), 1u) << run.out;
  EXPECT_EQ(blocks[0].verdict, "failed");
  EXPECT_TRUE(Contains(blocks[0].message, Utf8(L"下載站：HTTPS 憑證驗證失敗（curl 60）。")))
      << blocks[0].message;
}

// A manifest missing "version" stops the tool before any source is contacted. Stdout holds just
// the parser's one line and no source blocks.
TEST_F(PublishMirrorsCheck, RefusedManifestProbesNothing) {
  const std::wstring manifest = ScratchFile(L"mirrors-bad.json", "{\"size\":3}");
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(
      run.out,
      Utf8(std::wstring(kMsgManifestFieldPrefix) + L"version" + kMsgManifestFieldSuffix) + "\n");
}

// ---- install -------------------------------------------------------------

struct InstallRefusalCase {
  const char* name;
  std::string manifestUrl;
  // The install target folder. A relative path here is expected to be refused with
  // kMsgNotLocalFolder.
  std::wstring directory;
  // When false, --ca is left out, so the HTTPS manifest fetch itself fails the certificate check.
  bool withCa;
  std::wstring messageStart;  // the last line printed starts with it
};

// The tool's install into a scratch folder, with the prefix's desktop at
// another, of releases the scenario server serves.
class PublishInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // These three members are built before SetUp runs. SetUp only confirms that both scratch
    // folders and the test desktop came up.
    ASSERT_FALSE(directory_.empty());
    ASSERT_FALSE(desktopFolder_.empty());
    ASSERT_TRUE(desktop_.ok());
  }

  // Serves `package` as NAME.zip (its requests logged under the tag NAME) and
  // its manifest as NAME.json; returns the tool's arguments that install it
  // into directory_.
  std::vector<std::wstring> Serve(const std::string& name, const std::string& package) {
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a value.
    // Only the package URL carries the tag, so FetchLog(name) shows package requests and not
    // manifest fetches.
    EXPECT_TRUE(WriteServedFile(name + ".zip", package));
    EXPECT_TRUE(WriteServedFile(name + ".json",
                                ManifestFor(package, FileUrl(name + ".zip", "tag=" + name))));
    // Includes --ca so the tool trusts the scenario server.
    return {L"install", Utf8ToWide(FileUrl(name + ".json")), directory_, L"--ca", kTestCa};
  }

  // Member order matters here. directory_ and desktopFolder_ read from the scratch objects
  // declared above them, and desktop_ uses desktopFolder_, so reordering would read unbuilt
  // members.
  ScratchDirectory scratch_{L"publish-install"};
  ScratchDirectory desktopScratch_{L"publish-desktop"};
  const std::wstring directory_ = scratch_.path();
  const std::wstring desktopFolder_ = desktopScratch_.path();
  TestDesktop desktop_{desktopFolder_};
};

TEST_F(PublishInstall, RefusalsEndWithTheInstallersMessage) {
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
    // Clears any folder left by a previous case so each refusal starts from the same state.
    RemoveTree(L"I:\\publish-refused");
    std::vector<std::wstring> arguments = {L"install", Utf8ToWide(c.manifestUrl), c.directory};
    // Without --ca, the tool refuses the manifest server's certificate before it ever looks at the
    // manifest.
    if (c.withCa) arguments.insert(arguments.end(), {L"--ca", kTestCa});
    const PublishRun run = RunPublish(arguments);
    EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    // Only the start of the last stdout line is matched, because the full message may carry more
    // text, such as curl details.
    EXPECT_EQ(lines.back().compare(0, Utf8(c.messageStart).size(), Utf8(c.messageStart)), 0)
        << lines.back();
  }
}

TEST_F(PublishInstall, InstallsTheReleaseEndToEnd) {
  // The data is (3 << 20) + 123 = 3145851 bytes, so the download spans several megabytes.
  const std::string data = PatternBytes(7, (3 << 20) + 123);
  const std::string package = GamePackage(data);
  const PublishRun run = RunPublish(Serve("publish-install", package));
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string size = std::to_string(package.size());
  // The verified package is cached under the install folder, in a folder named from the package's
  // SHA-256.
  const std::wstring cache = directory_ + L"\\.mure-installer-" + Utf8ToWide(Sha256Of(package));
  // The Downloading line is matched only up to "rate=", because the rate varies. The later stages
  // are matched only by name, because their counts are not fixed here.
  for (const std::string& expected :
       {"manifest: version 1.0, size " + size + "\n",
        std::string("stage=ReadingManifest done=0 total=0 rate=0\n"),
        "stage=Downloading done=" + size + " total=" + size + " rate=",
        "stage=VerifyingZip done=" + size + " total=" + size + " rate=0\n",
        "verified: " + Utf8(cache) + "\\package.zip\n", std::string("stage=CheckingZip "),
        std::string("stage=Extracting "), std::string("stage=MovingFiles ")}) {
    EXPECT_TRUE(Contains(run.out, expected)) << expected << " in\n" << run.out;
  }
  EXPECT_EQ(Lines(run.out).back(), "installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\Start.exe"), kLauncherBytes);
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\data\\level1.bin"), data);
  // A successful install removes the cache folder.
  EXPECT_FALSE(FileExists(cache));
  // Exactly one shortcut is on the test desktop.
  EXPECT_EQ(ListFolder(desktopFolder_).size(), 1u);
}

// Three runs in sequence. The first is refused before any fetch, the second fails after
// downloading, and the third reuses what the second verified.
TEST_F(PublishInstall, RefusedInstallKeepsThePackageForTheNextRun) {
  const std::vector<std::wstring> arguments = Serve("publish-retry", GamePackage("level data"));

  // A leftover game folder: refused before anything is fetched.
  ASSERT_TRUE(CreateDirectoryW((directory_ + L"\\Game").c_str(), nullptr));
  PublishRun run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), Utf8(kMsgTopLevelItemExists));
  // An empty log shows the package was never requested.
  EXPECT_EQ(FetchLog("publish-retry"), "");
  // RemoveDirectoryW needs an empty folder, which holds because the folder was created empty.
  ASSERT_TRUE(RemoveDirectoryW((directory_ + L"\\Game").c_str()));

  // A desktop that takes no shortcut: the install job undoes its move-in and
  // keeps the verified package.
  ASSERT_TRUE(RemoveTree(desktopFolder_));
  run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), Utf8(L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。"));
  // Records the package requests of the second run, so the third run can be shown to add none.
  const std::string requestsBefore = FetchLog("publish-retry");
  EXPECT_FALSE(requestsBefore.empty());

  // The verified package is used again: nothing more is fetched from its source.
  ASSERT_TRUE(CreateDirectoryW(desktopFolder_.c_str(), nullptr));
  run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  // An unchanged log means the cached, verified package was used.
  EXPECT_EQ(FetchLog("publish-retry"), requestsBefore);
}

// A folder holding another release: the tool fetches the manifest, names
// both versions and the launcher in place, downloads nothing, and exits with
// a code of its own so that a script can tell this from an install or a
// refusal.
TEST_F(PublishInstall, AnotherReleaseInTheFolderIsNamedWithItsOwnExitCode) {
  // The first install uses ManifestFor, whose default version appears as 1.0 in the expected line
  // below.
  ASSERT_EQ(RunPublish(Serve("publish-old", GamePackage("old level"))).exitCode, 0u);
  const std::string newer = GamePackage("new level");
  ASSERT_TRUE(WriteServedFile("publish-new.zip", newer));
  ASSERT_TRUE(WriteServedFile("publish-new.json",
                              ManifestJson()
                                  .Version("1.1")
                                  .Package(newer, false)
                                  .Url(FileUrl("publish-new.zip", "tag=publish-new"))
                                  .Launcher("Game\\Start.exe")
                                  .Text()));
  const PublishRun run = RunPublish(
      {L"install", Utf8ToWide(FileUrl("publish-new.json")), directory_, L"--ca", kTestCa});
  // 3 is distinct from 0 (installed), 1 (refused) and 2 (usage).
  EXPECT_EQ(run.exitCode, 3u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "other release installed: 1.0 (manifest 1.1): " +
                                       Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(FetchLog("publish-new"), "") << "the new package was not asked for";
  // The installed release is left untouched.
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\data\\level1.bin"), "old level");
}

// Run again after a kill in the move-in, the tool finishes what the killed
// run began; run once more, it finds the game and asks for no package.
TEST_F(PublishInstall, RunAgainItFinishesAnInterruptedMoveInThenFindsTheGameInstalled) {
  const std::string package = GamePackage("level data");
  const std::vector<std::wstring> arguments = Serve("publish-again", package);
  ASSERT_EQ(RunPublish(arguments).exitCode, 0u);

  // What a kill right after the move-in's journal leaves: the game's folder
  // still in its stage, the journal naming it there, no shortcut yet.
  const std::wstring stage = directory_ + L"\\.mure-stage-{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  ASSERT_TRUE(CreateDirectoryW(stage.c_str(), nullptr));
  // With flags 0, MoveFileExW fails if the target exists. The stage is new, so Game is moved into
  // it.
  ASSERT_TRUE(MoveFileExW((directory_ + L"\\Game").c_str(), (stage + L"\\Game").c_str(), 0));
  MoveJournal journal;
  journal.stageName = L".mure-stage-{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  journal.packageSha256 = Sha256Of(package);
  journal.launcherRelativePath = L"Game\\Start.exe";
  journal.items = {L"Game"};
  // Items and states are parallel lists, with one state per item.
  journal.states = {JournalItemState::InStage};
  ASSERT_TRUE(WriteMoveJournal(stage, journal));
  // Removing the install record and the shortcut makes the folder look as it would at the kill.
  // The rerun must recreate both.
  ASSERT_TRUE(DeleteFileW((directory_ + L"\\.mure-installer-record").c_str()));
  for (const std::wstring& name : ListFolder(desktopFolder_)) {
    ASSERT_TRUE(DeleteFileW((desktopFolder_ + L"\\" + name).c_str()));
  }

  // Finished from the stage before anything is fetched: no second download.
  std::string requestsBefore = FetchLog("publish-again");
  PublishRun run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(Lines(run.out).back(),
            "already installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(FetchLog("publish-again"), requestsBefore) << "the package was not asked for";
  // The stage, the journal and any cache folder are gone. Only the record and the game remain.
  EXPECT_EQ(ListFolder(directory_),
            (std::vector<std::wstring>{L".mure-installer-record", L"Game"}))
      << "no stage, no cache";
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\Start.exe"), kLauncherBytes);
  EXPECT_EQ(ListFolder(desktopFolder_).size(), 1u);

  // A second rerun, now with the record present, must neither fetch the package nor add a second
  // shortcut.
  requestsBefore = FetchLog("publish-again");
  run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(Lines(run.out).back(),
            "already installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(FetchLog("publish-again"), requestsBefore) << "the package was not asked for";
  EXPECT_EQ(ListFolder(desktopFolder_).size(), 1u);
}

// ---- package check -------------------------------------------------------

struct PackageCase {
  const char* name;
  std::string zip;
  std::wstring launcher;
  DWORD exitCode;
  std::wstring output;
};

// Builds the installer's message for an invalid manifest field by placing the field name between
// the shared prefix and suffix.
std::wstring FieldMessage(const wchar_t* key) {
  return std::wstring(kMsgManifestFieldPrefix) + key + kMsgManifestFieldSuffix;
}

// Info-ZIP on Linux writes UTF-8 names without the flag that says so: the
// installer reads them as code page 437.
const std::wstring kUnmarkedNameWarning = L"warning: name not marked as UTF-8, installed as: "
                                          L"Docs\\\u03A6\u00AC\u00AC\u00B5\u00FF\u00C4.txt";

// Only the unmarked name with non-ASCII bytes gets a warning. Docs/plain.txt is ASCII, so it reads
// the same under either encoding. The marked entry is decoded as UTF-8.
std::string PackageWithUnmarkedNames() {
  ZipWriterEntry marked = FileEntry("Docs/\xE8\xAE\x80\xE6\x88\x91.txt", "b");  // Docs/讀我.txt
  // Bit 11 (0x800) is the ZIP general-purpose flag that declares the entry name as UTF-8.
  marked.flags = 0x800;
  const ZipWriterEntry unmarked = FileEntry("Docs/\xE8\xAA\xAA\xE6\x98\x8E.txt", "a");  // 說明
  return BuildZip(
      {FileEntry("Start.exe", "MZ"), unmarked, marked, FileEntry("Docs/plain.txt", "c")});
}

TEST(PublishPackageCheck, PrintsOkOrTheInstallersMessage) {
  const std::string good = GamePackage("level data");
  const std::vector<PackageCase> cases = {
      {"good", good, L"Game\\Start.exe", 0, L"OK"},
      // Below a single top-level folder the launcher is found by its inner path.
      {"inner-launcher-path", good, L"Start.exe", 0, L"OK"},
      {"slashes-in-launcher", good, L"Game/Start.exe", 0, L"OK"},
      {"launcher-missing", good, L"Game\\Other.exe", 1, kMsgZipLayoutOrLauncher},
      {"launcher-not-allowed", good, L"..\\Start.exe", 1, FieldMessage(L"launcher")},
      {"escaping-entry", BuildZip({FileEntry("Start.exe", "MZ"), FileEntry("../evil.txt", "x")}),
       L"Start.exe", 1, kMsgZipUnsupportedEntry},
      {"duplicate-entry", BuildZip({FileEntry("Start.exe", "MZ"), FileEntry("START.EXE", "MZ")}),
       L"Start.exe", 1, kMsgZipPathConflict},
      {"not-a-zip", PatternBytes(0, 5000), L"Start.exe", 1, kMsgZipOpenFailed},
      // Accepted, with a warning for the one name that installs garbled.
      {"unmarked-utf8-name", PackageWithUnmarkedNames(), L"Start.exe", 0,
       kUnmarkedNameWarning + L"\nOK"},
  };
  // Stderr is not compared here. It is shown only when the exit code differs.
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = ScratchFile(Utf8ToWide(c.name) + L".zip", c.zip);
    const PublishRun run = RunPublish({L"package", L"check", path, L"--launcher", c.launcher});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, Utf8(c.output) + "\n");
  }
}

TEST(PublishPackageCheck, NeedsTheLauncherAndAnExistingPackage) {
  // No --launcher option at all is a usage error with exit code 2, not a package refusal.
  PublishRun run = RunPublish({L"package", L"check", L"I:\\publish-files\\good.zip"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "missing option: --launcher");
  run = RunPublish(
      {L"package", L"check", L"I:\\publish-files\\absent.zip", L"--launcher", L"Start.exe"});
  EXPECT_EQ(run.exitCode, 2u);
  // An unreadable package prints one reason line with no usage text, so stderr equals exactly that
  // line.
  EXPECT_EQ(run.err, "cannot read I:\\publish-files\\absent.zip (Windows error 2)\n");
}

// ---- manifest make --------------------------------------------------------

class PublishManifestMake : public ::testing::Test {
 protected:
  // Runs manifest make on the package with the options, writing `out`.
  PublishRun Make(const std::wstring& package, std::vector<std::wstring> options) {
    // --out is always added last, so callers pass only the other options.
    std::vector<std::wstring> arguments = {L"manifest", L"make", package};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {L"--out", out_});
    return RunPublish(arguments);
  }
  // Removes a manifest left by an earlier test, so FileExists reflects only this run. A failure
  // when the file is absent is ignored.
  void SetUp() override { DeleteFileW(out_.c_str()); }
  const std::wstring out_ = L"I:\\publish-files\\made.json";
};

// The stored (uncompressed) entry holds (32 << 20) + 4096 bytes. The package therefore exceeds one
// 32 MiB chunk and gets two chunk digests: one for the first 33554432 bytes and one for the rest.
TEST_F(PublishManifestMake, WritesAManifestTheInstallerAccepts) {
  // A stored entry makes the package span two 32 MiB chunks.
  const std::string package =
      BuildZip({FileEntry("Game/Start.exe", kLauncherBytes),
                StoredEntry("Game/data/big.bin", PatternBytes(3, (32 << 20) + 4096))});
  // The file name contains a space. zip_name keeps it, unlike the URL below, which must encode it.
  const std::wstring path = ScratchFile(L"release 1.zip", package);
  const auto options = [](const std::wstring& url) {
    return std::vector<std::wstring>{L"--url",         url,
                                     L"--mirror",      L"https://m1.example.com/release.zip",
                                     L"--mirror",      L"https://m2.example.com/release.zip",
                                     L"--launcher",    L"Game/Start.exe",
                                     L"--version",     L"第 1 版 \"beta\"",
                                     L"--discord",     L"https://discord.gg/talvoria",
                                     L"--line",        L"https://line.me/talvoria",
                                     L"--connections", L"6"};
  };
  // A space in the URL's path is not allowed: the installer's message says so.
  const PublishRun run = Make(path, options(L"https://cdn.example.com/遊戲/release 1.zip"));
  // A refused make writes no output file.
  EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
  EXPECT_EQ(run.out, Utf8(FieldMessage(L"url")) + "\n");
  EXPECT_FALSE(FileExists(out_));

  // The literal non-ASCII path is accepted. The written manifest percent-encodes its UTF-8 bytes,
  // as the first mirror entry below shows.
  const PublishRun good = Make(path, options(L"https://cdn.example.com/遊戲/release%201.zip"));
  ASSERT_EQ(good.exitCode, 0u) << good.out << good.err;
  EXPECT_EQ(good.out, "OK\n");
  Manifest manifest;
  std::wstring message;
  ASSERT_TRUE(ParseManifest(ReadWholeFile(out_), manifest, message)) << Utf8(message);
  // Quotes and non-ASCII characters in the version survive JSON writing and parsing.
  EXPECT_EQ(manifest.version, Utf8(L"第 1 版 \"beta\""));
  EXPECT_EQ(manifest.zip_name, L"release 1.zip");
  EXPECT_EQ(manifest.size, package.size());
  EXPECT_EQ(manifest.sha256, Sha256Of(package));
  // The url comes first, followed by each --mirror in the order given.
  EXPECT_EQ(
      manifest.mirrors,
      (MirrorList{"https://cdn.example.com/%E9%81%8A%E6%88%B2/release%201.zip",
                  "https://m1.example.com/release.zip", "https://m2.example.com/release.zip"}));
  EXPECT_EQ(manifest.chunk_sha256, (std::vector<std::string>{Sha256Of(package.substr(0, 32 << 20)),
                                                             Sha256Of(package.substr(32 << 20))}));
  // The launcher given as Game/Start.exe is stored with backslashes.
  EXPECT_EQ(manifest.launcher, L"Game\\Start.exe");
  EXPECT_EQ(manifest.discord, "https://discord.gg/talvoria");
  EXPECT_EQ(manifest.line, "https://line.me/talvoria");
  EXPECT_EQ(manifest.connections, 6);
}

// --no-chunk-digests leaves out chunk_sha256. Absent options leave out their keys, and connections
// defaults to 4 on parsing.
TEST_F(PublishManifestMake, OptionalFieldsStayOutWhenNotGiven) {
  const std::wstring path = ScratchFile(L"plain.zip", GamePackage("x"));
  const PublishRun run = Make(path, {L"--url", L"https://cdn.example.com/plain.zip", L"--launcher",
                                     L"Start.exe", L"--version", L"2", L"--no-chunk-digests"});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string document = ReadWholeFile(out_);
  // The key is searched with its quotes, so that "line" does not match text inside some other
  // value.
  for (const char* key : {"discord", "line", "connections", "chunk_sha256"}) {
    EXPECT_FALSE(Contains(document, std::string("\"") + key + "\"")) << key;
  }
  Manifest manifest;
  std::wstring message;
  ASSERT_TRUE(ParseManifest(document, manifest, message)) << Utf8(message);
  // With no --mirror given, the mirror list holds only the url.
  EXPECT_EQ(manifest.mirrors, MirrorList{"https://cdn.example.com/plain.zip"});
  EXPECT_EQ(manifest.connections, 4);
}

TEST_F(PublishManifestMake, WarnsAboutNamesThatInstallGarbledAndWritesTheManifest) {
  const std::wstring path = ScratchFile(L"unmarked.zip", PackageWithUnmarkedNames());
  const PublishRun run = Make(path, {L"--url", L"https://cdn.example.com/unmarked.zip",
                                     L"--launcher", L"Start.exe", L"--version", L"1"});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // The warning is printed before OK, and the manifest is still written.
  EXPECT_EQ(run.out, Utf8(kUnmarkedNameWarning) + "\nOK\n");
  EXPECT_TRUE(FileExists(out_));
}

TEST_F(PublishManifestMake, RefusalsWriteNothing) {
  const std::wstring good = ScratchFile(L"make-good.zip", GamePackage("x"));
  const std::wstring escaping =
      ScratchFile(L"make-escaping.zip",
                  BuildZip({FileEntry("Start.exe", "MZ"), FileEntry("a/../../b.txt", "x")}));
  // An empty file is refused through the size field, not as an unreadable zip.
  const std::wstring empty = ScratchFile(L"make-empty.zip", "");
  struct Case {
    const char* name;
    std::wstring package;
    std::vector<std::wstring> options;
    std::wstring output;
  };
  const std::vector<std::wstring> base = {L"--url", L"https://cdn.example.com/g.zip", L"--version",
                                          L"1"};
  // Puts the shared --url and --version in front of each case's own options.
  const auto with = [&](std::vector<std::wstring> extra) {
    extra.insert(extra.begin(), base.begin(), base.end());
    return extra;
  };
  const std::vector<Case> cases = {
      {"launcher-not-in-package", good, with({L"--launcher", L"Game\\Other.exe"}),
       kMsgZipLayoutOrLauncher},
      {"escaping-entry", escaping, with({L"--launcher", L"Start.exe"}), kMsgZipUnsupportedEntry},
      {"too-many-connections", good, with({L"--launcher", L"Start.exe", L"--connections", L"9"}),
       FieldMessage(L"connections")},
      {"plain-http-mirror", good,
       with({L"--launcher", L"Start.exe", L"--mirror", L"http://m.example.com/g.zip"}),
       kMsgManifestBadMirror},
      {"version-with-tab",
       good,
       {L"--url", L"https://cdn.example.com/g.zip", L"--version", L"1\t2", L"--launcher",
        L"Start.exe"},
       FieldMessage(L"version")},
      {"empty-package", empty, with({L"--launcher", L"Start.exe"}), FieldMessage(L"size")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PublishRun run = Make(c.package, c.options);
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    EXPECT_EQ(run.out, Utf8(c.output) + "\n");
    // No refusal leaves a manifest file behind.
    EXPECT_FALSE(FileExists(out_));
  }
}

TEST_F(PublishManifestMake, UsageMistakes) {
  const std::wstring good = ScratchFile(L"make-usage.zip", GamePackage("x"));
  // RunPublish is called directly because Make would always add --out.
  PublishRun run = RunPublish({L"manifest", L"make", good, L"--url", L"https://a.example/g.zip",
                               L"--launcher", L"Start.exe", L"--version", L"1"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "missing option: --out");
  run = Make(good, {L"--url", L"https://a.example/g.zip", L"--launcher", L"Start.exe", L"--version",
                    L"1", L"--connections", L"four"});
  EXPECT_EQ(run.exitCode, 2u);
  // A connections value that is not a number is a usage error with exit code 2, not a field
  // refusal with exit code 1. No file is written.
  EXPECT_EQ(Lines(run.err).at(0), "not a whole number: four");
  EXPECT_FALSE(FileExists(out_));
}

}  // namespace
