// mirrors check and install through the real tool, against the scenario
// server: what each source answered and why one fails, and a headless
// install with the installer's message (and the operator's hint) on refusal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "folder/MoveJournal.h"
#include "install/InstallMessages.h"
#include "net/NetMessages.h"
#include "tests/publish/PublishFixtures.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Runs the publish tool as a separate process through RunPublish, with the test CA at kTestCa
// passed by --ca, and checks its exit code and output lines against the scenario server's files.
// ParseReport splits mirrors check output into one SourceBlock per source plus the trailing
// verdict lines. The mirrors tests then compare the blocks by index with the manifest's first URL
// followed by its extra sources. The install tests use PublishInstall's two scratch folders, one
// as DIR and one as the desktop. FetchLog shows whether a run asked the server for a package at
// all.
constexpr wchar_t kTestCa[] = L"T:\\testca\\ca.pem";

// ---- mirrors check -------------------------------------------------------

// One source's lines: "source N: URL", then "  label: value" lines, then
// the warnings printed after it.
struct SourceBlock {
  // The text after the first ": " of the "source N: URL" line; a URL's "://" has no space after
  // its colon, so it stays whole.
  std::string source;
  // Label to value, one entry per indented line; a repeated label keeps the last value.
  std::map<std::string, std::string> fields;
  // Each warning's text with its "warning: " prefix removed, kept in the order printed.
  std::vector<std::string> warnings;
};

// The report in output order: blocks in the order the tool probed the sources, then every line
// that fits no block.
struct MirrorsReport {
  std::vector<SourceBlock> blocks;
  std::vector<std::string> verdict;  // "OK" and its details, or the final error
};

// Reads line by line and keeps no state but the report. A "source " line with ": " starts a block,
// an indented "label: value" line fills the latest block, and a "warning: " line joins the latest
// block. Anything else, including lines before the first source, goes to the verdict.
MirrorsReport ParseReport(const std::string& out) {
  MirrorsReport report;
  for (const std::string& line : Lines(out)) {
    // The first ": " splits label from value, so a value that itself holds ": " (most error texts
    // do) stays in one piece.
    const std::size_t colon = line.find(": ");
    // compare(0, 7, ...) clamps its count to the line's length, so a line shorter than the prefix
    // simply fails to match.
    if (line.compare(0, 7, "source ") == 0 && colon != std::string::npos) {
      report.blocks.push_back({line.substr(colon + 2), {}, {}});
    } else if (line.compare(0, 2, "  ") == 0 && colon != std::string::npos &&
               report.verdict.empty() && !report.blocks.empty()) {
      // Fields are taken only until the verdict begins: after "OK", the indented "  sources
      // usable: 2 of 2" lands in the verdict, not in the last block. For "  strong ETag: yes", the
      // label runs from index 2 to the colon.
      report.blocks.back().fields[line.substr(2, colon - 2)] = line.substr(colon + 2);
    } else if (line.compare(0, 9, "warning: ") == 0 && !report.blocks.empty()) {
      // Warnings carry no verdict check, so a warning printed after the verdict still joins the
      // latest block.
      report.blocks.back().warnings.push_back(line.substr(9));
    } else {
      // Also takes lines that look like fields but come before any block, or any line once the
      // verdict has begun.
      report.verdict.push_back(line);
    }
  }
  return report;
}

// Each test starts with the same package served as publish-mirrors.bin; the ASSERT in SetUp stops
// the test if it cannot be written.
class PublishMirrorsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // 3 << 20 is 3,145,728 bytes, which the expected texts below use as the manifest's size.
    package_ = PatternBytes(0, 3 << 20);
    ASSERT_TRUE(WriteServedFile("publish-mirrors.bin", package_));
  }
  std::string package_;
  // Built from the same 3 << 20 rather than from package_, so the expected size text stands apart
  // from the served bytes.
  const std::string size_ = std::to_string(3 << 20);
};

// The warning after "source N " for a source that answers a range request with the whole file.
const std::string kNoRanges =
    "ignores byte ranges, so the installer can only download it whole, over one connection, "
    "starting again after any break: enable byte ranges on the server";
// The warning after "source N " for a source that serves ranges but whose answers cannot be
// checked chunk by chunk.
const std::string kWeakTag =
    "serves byte ranges, but its ETag is weak or missing and the manifest has no chunk digests, "
    "so ranges cannot be verified and the installer downloads it whole: make the manifest with "
    "chunk digests (without --no-chunk-digests), or serve a strong ETag";

// Six sources, one for each kind of answer, so a single run must report every one and exit 1 on
// the failures, with nothing on standard error.
TEST_F(PublishMirrorsCheck, ReportsWhatEverySourceAnsweredAndWhyOneFails) {
  const std::string ranged = FileUrl("publish-mirrors.bin");
  // The query parts shape the scenario server's answer, as the expected responses show:
  // ranges=ignore gives HTTP 200 with the whole length, and etag=weak gives a W/ tag.
  const std::string whole = FileUrl("publish-mirrors.bin", "ranges=ignore");
  const std::string weak = FileUrl("publish-mirrors.bin", "etag=weak");
  const std::string untrusted = TestUrl("/files/publish-mirrors.bin", SelfSignedCertificate);
  const std::string missing = FileUrl("publish-absent.bin");
  // total= makes the server announce 3,145,729 bytes in its Content-Range, one more than the
  // manifest says.
  const std::string resized =
      FileUrl("publish-mirrors.bin", "total=" + std::to_string((3 << 20) + 1));
  // ranged is the manifest's own URL and the rest are its extra sources, so the report's blocks
  // follow this order.
  const std::wstring manifest = ScratchFile(
      L"mirrors.json", ManifestFor(package_, ranged, {whole, weak, untrusted, missing, resized}));

  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.err, "");
  const MirrorsReport report = ParseReport(run.out);
  // Stops here if the count differs, since the loop below indexes blocks by position.
  ASSERT_EQ(report.blocks.size(), 6u) << run.out;
  struct Expected {
    std::string source, verdict, strongEtag, responseStart, error;
    std::vector<std::string> warnings;
  };
  // The probe asks for byte 0 only, so a range-capable source answers "bytes 0-0/3145728" with one
  // byte. Only the start of the ETag is checked, since its value varies: a bare quote marks a
  // strong tag and W/ a weak one.
  const std::string rangeOk =
      "HTTP 206, Content-Range: bytes 0-0/" + size_ + ", Content-Length: 1, ETag: ";
  const std::vector<Expected> expected = {
      {ranged, "range-capable", "yes", rangeOk + "\"", "", {}},
      {whole,
       "whole-file only",
       "yes",
       "HTTP 200, Content-Length: " + size_ + ", ETag: \"",
       "",
       {"source 2 " + kNoRanges}},
      // Ranges without chunk digests need a strong tag to be verified.
      {weak, "whole-file only", "no", rangeOk + "W/\"", "", {"source 3 " + kWeakTag}},
      // The extra CA widens the trust; a certificate nobody signed stays refused.
      {untrusted,
       "failed",
       "no",
       "none (curl 60)",
       "the server's certificate is not trusted: it names localhost; use a certificate from a "
       "public CA for this host (for a staging server, give its CA with --ca PEM)",
       {}},
      {missing,
       "failed",
       "no",
       "HTTP 404, Content-Length: 0, ETag: none",
       "the server answered HTTP 404 (not found): upload the package to this address, or correct "
       "the address",
       {}},
      {resized,
       "failed",
       "yes",
       "HTTP 206, Content-Range: bytes 0-0/" + std::to_string((3 << 20) + 1),
       "the file served there has " + std::to_string((3 << 20) + 1) + " bytes, the manifest says " +
           size_ +
           ": make the manifest again from the package that is served (manifest make), "
           "or serve the package the manifest was made from",
       {}},
  };
  // Block i is matched with expected[i], relying on the report keeping the manifest's order of
  // sources.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].source);
    const SourceBlock& block = report.blocks[i];
    EXPECT_EQ(block.source, expected[i].source);
    EXPECT_EQ(block.fields.at("verdict"), expected[i].verdict);
    EXPECT_EQ(block.fields.at("strong ETag"), expected[i].strongEtag);
    // A failed source shows the address libcurl reached last.
    EXPECT_EQ(block.fields.at("effective URL"), expected[i].source);
    // Compared only as a prefix, because what follows (the tag's value, further headers) is not
    // fixed.
    const std::string& response = block.fields.at("response");
    EXPECT_EQ(response.compare(0, expected[i].responseStart.size(), expected[i].responseStart), 0)
        << response;
    // Usable sources print no "error" line, and at() would throw on them, so a missing field is
    // taken as empty.
    EXPECT_EQ(block.fields.count("error") ? block.fields.at("error") : "", expected[i].error);
    EXPECT_EQ(block.warnings, expected[i].warnings);
  }
  // Block 3 is the self-signed source; its installer message is checked by substring, the same
  // text WithoutTheCaTheTestServerIsNotTrusted expects.
  EXPECT_TRUE(Contains(report.blocks[3].fields.at("message"),
                       Utf8(L"下載站：HTTPS 憑證驗證失敗（curl 60）。")));
  // The 404 source and the resized source both get the same installer message.
  for (std::size_t i : {4, 5}) {
    EXPECT_EQ(report.blocks[i].fields.at("message"), Utf8(kMsgProbeRangeMismatch));
  }
  // Only the ranged, whole and weak sources count as usable; their warnings do not make them fail.
  EXPECT_EQ(report.verdict,
            std::vector<std::string>{"error: a source failed (see its error above), and players' "
                                     "downloads meet it too; sources usable: 3 of 6"});
}

// One range-capable source and one whole-file source: both usable, so the plain run exits 0. The
// same manifest with --strict then fails on the second source's warning alone.
TEST_F(PublishMirrorsCheck, AcceptsWhenEverySourceIsUsableAndStrictRefusesOnAWarning) {
  const std::string ranged = FileUrl("publish-mirrors.bin");
  const std::wstring manifest =
      ScratchFile(L"mirrors-good.json",
                  ManifestFor(package_, ranged, {FileUrl("publish-mirrors.bin", "ranges=ignore")}));
  PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  MirrorsReport report = ParseReport(run.out);
  EXPECT_EQ(report.blocks.size(), 2u);
  // The indented second line is part of the verdict, because ParseReport takes no fields once the
  // verdict has begun.
  EXPECT_EQ(report.verdict, (std::vector<std::string>{"OK", "  sources usable: 2 of 2"}));

  run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa, L"--strict"});
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  report = ParseReport(run.out);
  // at() rather than [] so that a missing second block fails the test instead of reading past the
  // vector.
  EXPECT_EQ(report.blocks.at(1).warnings, std::vector<std::string>{"source 2 " + kNoRanges});
  EXPECT_EQ(report.verdict,
            std::vector<std::string>{"error: 1 warning, and --strict refuses on any"});
}

// No --ca here, so the scenario server's certificate is checked against the default trust alone
// and the only source fails.
TEST_F(PublishMirrorsCheck, WithoutTheCaTheTestServerIsNotTrusted) {
  const std::wstring manifest =
      ScratchFile(L"mirrors-noca.json", ManifestFor(package_, FileUrl("publish-mirrors.bin")));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest});
  EXPECT_EQ(run.exitCode, 1u);
  const MirrorsReport report = ParseReport(run.out);
  ASSERT_EQ(report.blocks.size(), 1u) << run.out;
  EXPECT_EQ(report.blocks[0].fields.at("verdict"), "failed");
  EXPECT_TRUE(Contains(report.blocks[0].fields.at("message"),
                       Utf8(L"下載站：HTTPS 憑證驗證失敗（curl 60）。")));
}

// libcurl has one code for every certificate failure; the tool looks again
// and says whether the certificate is untrusted or for another host, with
// the names it holds.
TEST_F(PublishMirrorsCheck, CertificateFailuresSayUntrustedOrOtherHostWithTheirNames) {
  // Same server and file, reached by TestUrl's default certificate.
  const std::string path = "/files/publish-mirrors.bin";
  std::string byAddress = TestUrl(path);
  // Swaps the 9 characters of "localhost" for the loopback address, so the certificate's name no
  // longer matches the address used.
  byAddress.replace(byAddress.find("localhost"), 9, "127.0.0.1");
  // The advice that ends both "not trusted" errors below.
  const std::string publicCa =
      "use a certificate from a public CA for this host (for a staging server, give its CA with "
      "--ca PEM)";
  // Each URL paired with the exact error expected for it; the order here is the order of the
  // report's blocks.
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {TestUrl(path, OtherHostCertificate),
       "the server's certificate is trusted but is for another host: it names "
       "other.talvoria.test, not localhost; give the server a certificate for localhost, or use "
       "a name it holds in the address"},
      {byAddress,
       "the server's certificate is trusted but is for another host: it names localhost, not "
       "127.0.0.1; write the server's host name in the address, not its IP address"},
      {TestUrl(path, ExpiredCertificate),
       "the server's certificate is not trusted (it has expired, or is not valid yet): it names "
       "localhost; " +
           publicCa},
      {TestUrl(path, SelfSignedCertificate),
       "the server's certificate is not trusted: it names localhost; " + publicCa},
  };
  // The first case becomes the manifest's own URL and the rest its extra sources, keeping block i
  // aligned with cases[i].
  std::vector<std::string> mirrors;
  for (const auto& c : cases) mirrors.push_back(c.url);
  const std::string first = mirrors.front();
  mirrors.erase(mirrors.begin());
  const std::wstring manifest =
      ScratchFile(L"mirrors-certificates.json", ManifestFor(package_, first, mirrors));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 1u);
  const MirrorsReport report = ParseReport(run.out);
  // Stops before indexing blocks if the tool probed a different number of sources.
  ASSERT_EQ(report.blocks.size(), std::size(cases)) << run.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_EQ(report.blocks[i].fields.at("verdict"), "failed");
    EXPECT_EQ(report.blocks[i].fields.at("error"), cases[i].error);
  }
}

// A login, error or parking page where the package should be: said to be a
// web page, not a package of another size to make a manifest of.
TEST_F(PublishMirrorsCheck, AWebPageIsToldApartFromAnotherPackage) {
  // The body is 34 bytes, the size the second and third errors report, against the package's
  // 3,145,728.
  ASSERT_TRUE(WriteServedFile("publish-login.html", "<html><body>Sign in</body></html>\n"));
  // A source answering with HTML headers and a Content-Length of 39, which the first error and
  // response repeat.
  const std::string html = RawResponseUrl(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
      "39\r\n\r\n",
      39);
  // Served without ranges it answers 200, served with them 206, and in both cases the report shows
  // no content type.
  const std::string page = FileUrl("publish-login.html", "ranges=ignore");
  const std::string rangedPage = FileUrl("publish-login.html");
  const std::wstring manifest =
      ScratchFile(L"mirrors-pages.json", ManifestFor(package_, html, {page, rangedPage}));
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 1u);
  const MirrorsReport report = ParseReport(run.out);
  ASSERT_EQ(report.blocks.size(), 3u) << run.out;
  // The shared tail of all three errors, naming the body size against the manifest's size.
  const std::string serve =
      " bytes), not the package of " + size_ +
      " bytes: a login, error or parking page? Serve the package's file at this address";
  EXPECT_EQ(report.blocks[0].fields.at("error"),
            "the server answered HTTP 200 with a web page (text/html; charset=utf-8, 39" + serve);
  EXPECT_EQ(report.blocks[0].fields.at("response"),
            "HTTP 200, Content-Length: 39, Content-Type: text/html; charset=utf-8, ETag: none");
  EXPECT_EQ(report.blocks[1].fields.at("error"),
            "the server answered HTTP 200 with a web page (no type, 34" + serve);
  EXPECT_EQ(report.blocks[2].fields.at("error"),
            "the server answered HTTP 206 with a web page (no type, 34" + serve);
}

// The manifest's own address instead of a file: fetched as the installer
// fetches it, and refused as the installer refuses it.
TEST_F(PublishMirrorsCheck, TheManifestMayBeGivenByItsAddress) {
  // The manifest is served rather than saved locally, and its single source is the served package.
  ASSERT_TRUE(WriteServedFile("publish-by-address.json",
                              ManifestFor(package_, FileUrl("publish-mirrors.bin"))));
  const std::wstring address = Utf8ToWide(FileUrl("publish-by-address.json"));
  // The manifest's URL is given where a file path would go.
  PublishRun run = RunPublish({L"mirrors", L"check", address, L"--ca", kTestCa});
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(ParseReport(run.out).verdict,
            (std::vector<std::string>{"OK", "  sources usable: 1 of 1"}));

  // manifest check fetches the same address: it passes, but warns that a localhost source would
  // point at each player's own PC.
  run = RunPublish({L"manifest", L"check", address, L"--ca", kTestCa});
  ExpectOutputStart(run, 0,
                    {"warning: source 1 " + FileUrl("publish-mirrors.bin") +
                         " names localhost, which on a player's PC is the player's own machine: "
                         "give the server's public host name",
                     "OK"});

  // Each refusal must give exactly two lines: the installer's message, then the tool's error.
  const struct {
    const char* name;
    std::wstring address;
    bool withCa;
    std::vector<std::string> lines;
  } refusals[] = {
      {"missing",
       Utf8ToWide(FileUrl("publish-absent.json")),
       true,
       {Utf8(kMsgFetchBadResponse),
        "error: the address answered HTTP 404 (not found): upload the manifest to this address, "
        "or correct the address"}},
      {"untrusted",
       address,
       false,
       {Utf8(L"設定站：HTTPS 憑證驗證失敗（curl 60）。"),
        "error: the server's certificate is not trusted: it names localhost; use a certificate "
        "from a public CA for this host (for a staging server, give its CA with --ca PEM)"}},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> arguments = {L"manifest", L"check", c.address};
    // The CA is left out only for the untrusted case, so its failure comes from the certificate
    // rather than the address.
    if (c.withCa) arguments.insert(arguments.end(), {L"--ca", kTestCa});
    run = RunPublish(arguments);
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    // Stops here if the output has another line count, before the two lines are indexed.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Only the start of the installer's message is compared, as it may carry details after it.
    EXPECT_EQ(lines[0].compare(0, c.lines[0].size(), c.lines[0]), 0) << lines[0];
    EXPECT_EQ(lines[1], c.lines[1]);
  }
}

// --download fetches what each source serves, as the installer would, and
// catches the source that serves other bytes under the right size.
TEST_F(PublishMirrorsCheck, DownloadCatchesASourceServingOtherBytes) {
  // A copy with one bit flipped at byte 2 MiB + 5 = 2,097,157: same size, different digest, so
  // only a check of the bytes can tell it apart.
  std::string other = package_;
  other[(2 << 20) + 5] = static_cast<char>(other[(2 << 20) + 5] ^ 1);
  ASSERT_TRUE(WriteServedFile("publish-mirrors-other.bin", other));
  const std::string good = FileUrl("publish-mirrors.bin");
  const std::string otherRanged = FileUrl("publish-mirrors-other.bin");
  const std::string otherWhole = FileUrl("publish-mirrors-other.bin", "ranges=ignore");
  // The advice ending every digest error below.
  const std::string make =
      ": make the manifest again from the package that is served (manifest make), or serve the "
      "package the manifest was made from";
  struct Expected {
    std::string download, message, error;
  };
  // Writes the manifest, runs the check with --download, and expects exit 1 with one block per
  // expected source. Each block's download line, download message and error are compared; the last
  // two count as empty when absent.
  const auto check = [&](const std::string& manifestText, const std::vector<Expected>& expected) {
    const std::wstring manifest = ScratchFile(L"mirrors-download.json", manifestText);
    const PublishRun run =
        RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa, L"--download"});
    EXPECT_EQ(run.exitCode, 1u);
    const MirrorsReport report = ParseReport(run.out);
    ASSERT_EQ(report.blocks.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& fields = report.blocks[i].fields;
      EXPECT_EQ(fields.at("download"), expected[i].download);
      EXPECT_EQ(fields.count("download message") ? fields.at("download message") : "",
                expected[i].message);
      EXPECT_EQ(fields.count("error") ? fields.at("error") : "", expected[i].error);
    }
  };
  // The package is 3 MiB, so one 32 MiB chunk holds it all.
  const std::string chunksMatch = size_ + " bytes in 32 MiB chunks, each chunk's SHA-256 matches";
  // The error for a source whose whole download has the right size but another SHA-256.
  const std::string wrongSha =
      "the file served there has the manifest's size, but its SHA-256 is " + Sha256Of(other) +
      ", the manifest says " + Sha256Of(package_) + make;
  // With chunk digests, a ranged source is fetched chunk by chunk.
  check(ManifestJson()
            .Package(package_, true)
            .Sources({good, otherRanged, otherWhole})
            .Launcher("Game\\Start.exe")
            .Text(),
        {{chunksMatch, "", ""},
         {"failed", Utf8(kMsgRangesMismatch),
          "chunk 0 (bytes 0 to " + std::to_string(package_.size() - 1) + ") has SHA-256 " +
              Sha256Of(other) + ", \"chunk_sha256\"[0] says " + Sha256Of(package_) + make},
         {"failed", Utf8(kMsgPackageDigestMismatch), wrongSha}});
  // Without them, every source whole, against the SHA-256.
  check(ManifestFor(package_, good, {otherRanged}),
        {{size_ + " bytes whole, size and SHA-256 match", "", ""},
         {"failed", Utf8(kMsgPackageDigestMismatch), wrongSha}});
}

// The manifest lacks "version", so the tool prints the field message and error and probes no
// source.
TEST_F(PublishMirrorsCheck, RefusedManifestProbesNothing) {
  const std::wstring manifest = ScratchFile(L"mirrors-bad.json", "{\"size\":3}");
  ExpectOutput(RunPublish({L"mirrors", L"check", manifest, L"--ca", kTestCa}), 1,
               {Utf8(FieldMessage(L"version")),
                "error: \"version\" is missing: add the version players see, e.g. \"version\": "
                "\"1.4\""});
}

// ---- install -------------------------------------------------------------

struct InstallRefusalCase {
  // Names the case in SCOPED_TRACE.
  const char* name;
  // The URL passed to install as the manifest.
  std::string manifestUrl;
  // The DIR argument; the relative one is refused as not local.
  std::wstring directory;
  // Whether --ca is passed; without it the server's certificate fails.
  bool withCa;
  std::wstring messageStart;  // the installer's message starts with it
  std::string hint;           // the operator's line after it
};

// The tool's install into a scratch folder, with the prefix's desktop at
// another, of releases the scenario server serves.
class PublishInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    ASSERT_FALSE(desktopFolder_.empty());
    ASSERT_TRUE(desktop_.ok());
  }

  // Serves `package` as NAME.zip (its requests logged under the tag NAME) and
  // its manifest as NAME.json; returns the tool's arguments that install it
  // into directory_.
  std::vector<std::wstring> Serve(const std::string& name, const std::string& package) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(WriteServedFile(name + ".zip", package));
    // The manifest's source carries tag=NAME, which is the name FetchLog reads this package's
    // requests by.
    EXPECT_TRUE(WriteServedFile(name + ".json",
                                ManifestFor(package, FileUrl(name + ".zip", "tag=" + name))));
    // The tool's full argument list for installing this release into directory_ with the test CA.
    return {L"install", Utf8ToWide(FileUrl(name + ".json")), directory_, L"--ca", kTestCa};
  }

  // Members are built in declaration order, so each scratch folder exists before its path is read
  // and desktopFolder_ is set before desktop_ uses it.
  ScratchDirectory scratch_{L"publish-install"};
  ScratchDirectory desktopScratch_{L"publish-desktop"};
  const std::wstring directory_ = scratch_.path();
  const std::wstring desktopFolder_ = desktopScratch_.path();
  TestDesktop desktop_{desktopFolder_};
};

// Each case gives its own refusal, and the output must end with the installer's message followed
// by the operator's hint.
TEST_F(PublishInstall, RefusalsEndWithTheInstallersMessageAndWhereToLook) {
  // The trailing comma makes this manifest invalid JSON.
  ASSERT_TRUE(WriteServedFile("publish-refused.json", "{\"version\": \"1\",}"));
  // A manifest whose SHA-256 is not that of the file its source serves.
  const std::string served = GamePackage("served level");
  // A well-formed 64-digit SHA-256 that differs from the served file's, so the install fails only
  // after the download.
  const std::string otherSha256(64, 'a');
  ASSERT_TRUE(WriteServedFile("publish-other-bytes.zip", served));
  ASSERT_TRUE(
      WriteServedFile("publish-other-bytes.json", ManifestJson()
                                                      .Package(served, false)
                                                      .With("sha256", JsonString(otherSha256))
                                                      .Url(FileUrl("publish-other-bytes.zip"))
                                                      .Launcher("Game\\Start.exe")
                                                      .Text()));
  // Four cases share I:\publish-refused as DIR; the last gives a relative path to reach the
  // local-folder refusal.
  const std::vector<InstallRefusalCase> cases = {
      {"missing-manifest", FileUrl("publish-absent.json"), L"I:\\publish-refused", true,
       kMsgFetchBadResponse,
       "the manifest address did not answer 200 with a document of at most 2 MiB: check the "
       "address"},
      {"refused-manifest", FileUrl("publish-refused.json"), L"I:\\publish-refused", true,
       kMsgManifestNotJson,
       "the manifest at that address is refused: save it and run manifest check on it for the "
       "reason"},
      {"untrusted-server", FileUrl("publish-absent.json"), L"I:\\publish-refused", false,
       L"設定站：HTTPS 憑證驗證失敗（curl 60）。",
       "the server's certificate is not trusted: it names localhost; use a certificate from a "
       "public CA for this host (for a staging server, give its CA with --ca PEM)"},
      {"other-bytes-served", FileUrl("publish-other-bytes.json"), L"I:\\publish-refused", true,
       kMsgPackageDigestMismatch,
       "the downloaded file has the manifest's size but not its SHA-256 " + otherSha256 +
           ": a source serves another file; run mirrors check --download on the manifest for "
           "what each source serves"},
      {"relative-directory", FileUrl("publish-absent.json"), L"relative\\folder", true,
       kMsgNotLocalFolder,
       "DIR must be a folder on a drive letter (I:\\..., T:\\..., or a Windows path)"},
  };
  for (const InstallRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so what one case leaves in the folder cannot affect the next.
    RemoveTree(L"I:\\publish-refused");
    std::vector<std::wstring> arguments = {L"install", Utf8ToWide(c.manifestUrl), c.directory};
    if (c.withCa) arguments.insert(arguments.end(), {L"--ca", kTestCa});
    const PublishRun run = RunPublish(arguments);
    EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // At least two lines are needed, because the message is read from the second-to-last line and
    // the hint from the last.
    ASSERT_GE(lines.size(), 2u) << run.out;
    const std::string& message = lines[lines.size() - 2];
    EXPECT_EQ(message.compare(0, Utf8(c.messageStart).size(), Utf8(c.messageStart)), 0) << message;
    EXPECT_EQ(lines.back(), "error: " + c.hint);
  }
}

TEST_F(PublishInstall, InstallsTheReleaseEndToEndAndSaysItInJson) {
  // 3 MiB plus 123 bytes, so the size in the output is not a round number.
  const std::string data = PatternBytes(7, (3 << 20) + 123);
  const std::string package = GamePackage(data);
  const PublishRun run = RunPublish(Serve("publish-install", package));
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string size = std::to_string(package.size());
  // The download cache sits in DIR under a name holding the package's SHA-256; it must be gone
  // after the install.
  const std::wstring cache = directory_ + L"\\.mure-installer-" + Utf8ToWide(Sha256Of(package));
  // Each is checked by substring; lines ending in "rate=" stop there because the measured rate
  // varies.
  for (const std::string& expected :
       {"manifest: version 1.0, size " + size + "\n",
        std::string("stage=ReadingManifest done=0 total=0 rate=0\n"),
        "stage=Downloading done=" + size + " total=" + size + " rate=",
        "stage=VerifyingZip done=" + size + " total=" + size + " rate=0\n",
        "verified: " + Utf8(cache) + "\\package.zip\n", std::string("stage=CheckingZip "),
        std::string("stage=Extracting "), std::string("stage=MovingFiles ")}) {
    EXPECT_TRUE(Contains(run.out, expected)) << expected << " in\n" << run.out;
  }
  // The last line names the launcher at DIR\Game\Start.exe.
  EXPECT_EQ(Lines(run.out).back(), "installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\Start.exe"), kLauncherBytes);
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\data\\level1.bin"), data);
  EXPECT_FALSE(FileExists(cache));
  // Exactly one new item on the desktop: the shortcut.
  EXPECT_EQ(ListFolder(desktopFolder_).size(), 1u);
  EXPECT_TRUE(Contains(
      run.out, "sources in order: " + FileUrl("publish-install.zip", "tag=publish-install") +
                   "; connections: 4\n"))
      << run.out;

  // Once more with --json: the game is found in place, said in one object,
  // and the progress lines go to standard error.
  std::vector<std::wstring> arguments = Serve("publish-install", package);
  // Same release, same DIR: the game is already in place, so the answer says already_installed.
  arguments.push_back(L"--json");
  const PublishRun again = RunPublish(arguments);
  EXPECT_EQ(again.exitCode, 0u) << again.out << again.err;
  // The single JSON object on standard output.
  const rapidjson::Document answer = ParseAnswer(again);
  EXPECT_STREQ(answer["command"].GetString(), "install");
  EXPECT_STREQ(answer["verdict"].GetString(), "accepted");
  EXPECT_EQ(answer["already_installed"].GetString(), Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(answer["connections"].GetUint64(), 4u);
  // With --json, the plain progress lines move to standard error.
  EXPECT_TRUE(Contains(again.err, "manifest: version 1.0, size " + size + "\n")) << again.err;
}

TEST_F(PublishInstall, RefusedInstallKeepsThePackageForTheNextRun) {
  // One served release; three runs with the same arguments test a refusal before any fetch, a
  // failure after it, and a reuse of the package.
  const std::vector<std::wstring> arguments = Serve("publish-retry", GamePackage("level data"));

  // A leftover game folder: refused before anything is fetched.
  ASSERT_TRUE(CreateDirectoryW((directory_ + L"\\Game").c_str(), nullptr));
  // DIR already holds Game, an item of the package.
  PublishRun run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  // The installer's message is the second-to-last line, and the operator's hint the last.
  EXPECT_EQ(lines[lines.size() - 2], Utf8(kMsgTopLevelItemExists));
  EXPECT_EQ(lines.back(),
            "error: DIR already holds an item of the package: choose an empty folder");
  // An empty log shows that this refusal came before any request to the server.
  EXPECT_EQ(FetchLog("publish-retry"), "");
  // With Game removed, the next run can get as far as the shortcut.
  ASSERT_TRUE(RemoveDirectoryW((directory_ + L"\\Game").c_str()));

  // A desktop that takes no shortcut: the install job undoes its move-in and
  // keeps the verified package.
  ASSERT_TRUE(RemoveTree(desktopFolder_));
  // The desktop folder no longer exists, so the shortcut cannot be made and the run exits 1.
  run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, Utf8(L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。\n"))) << run.out;
  // This run did fetch the package; the log now shows those requests.
  const std::string requestsBefore = FetchLog("publish-retry");
  EXPECT_FALSE(requestsBefore.empty());

  // The verified package is used again: nothing more is fetched from its source.
  ASSERT_TRUE(CreateDirectoryW(desktopFolder_.c_str(), nullptr));
  // The desktop is back, so the install can finish.
  run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  // The log is unchanged: the package kept from the failed run was used without asking the server.
  EXPECT_EQ(FetchLog("publish-retry"), requestsBefore);
}

// A folder holding another release: the tool fetches the manifest, names
// both versions and the launcher in place, downloads nothing, and exits with
// a code of its own so that a script can tell this from an install or a
// refusal.
TEST_F(PublishInstall, AnotherReleaseInTheFolderIsNamedWithItsOwnExitCode) {
  // Installs the old release first; its manifest from ManifestFor has version 1.0, as the expected
  // line below shows.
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
  // The newer manifest, version 1.1, into the same DIR.
  const PublishRun run = RunPublish(
      {L"install", Utf8ToWide(FileUrl("publish-new.json")), directory_, L"--ca", kTestCa});
  // Exit code 3, apart from 0 for installed and 1 for refused.
  EXPECT_EQ(run.exitCode, 3u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "other release installed: 1.0 (manifest 1.1): " +
                                       Utf8(directory_) + "\\Game\\Start.exe");
  // Only the manifest was fetched; the newer package's tag has no requests.
  EXPECT_EQ(FetchLog("publish-new"), "") << "the new package was not asked for";
  // The old files stand untouched.
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\data\\level1.bin"), "old level");

  // The same case with --json gives the same exit code and names both versions in the answer.
  const PublishRun json = RunPublish({L"install", Utf8ToWide(FileUrl("publish-new.json")),
                                      directory_, L"--ca", kTestCa, L"--json"});
  EXPECT_EQ(json.exitCode, 3u);
  const rapidjson::Document answer = ParseAnswer(json);
  EXPECT_EQ(answer["exit_code"].GetInt(), 3);
  EXPECT_STREQ(answer["verdict"].GetString(), "other release installed");
  EXPECT_STREQ(answer["other_release"]["installed_version"].GetString(), "1.0");
  EXPECT_STREQ(answer["other_release"]["manifest_version"].GetString(), "1.1");
}

// A staging folder whose journal cannot be trusted: the tool refuses before
// fetching anything, names the folder in the installer's words and says
// where to look.
TEST_F(PublishInstall, InterruptedInstallThatCannotBeFinishedIsNamed) {
  // The release is served, but the runs below must refuse before fetching it.
  const std::vector<std::wstring> arguments = Serve("publish-unsettled", GamePackage("level"));
  // A staging folder named like the installer's: the prefix and a GUID.
  const std::wstring stage = directory_ + L"\\.mure-stage-{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  ASSERT_TRUE(CreateDirectoryW(stage.c_str(), nullptr));
  // A journal file whose contents do not parse as a journal.
  ASSERT_TRUE(WriteWholeFile(stage + L"\\.mure-stage-journal", "not a journal"));
  const PublishRun run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  // The message is kMsgRecoveryUnsettled followed directly by the staging folder's full path.
  EXPECT_EQ(lines[lines.size() - 2], Utf8(kMsgRecoveryUnsettled + stage));
  EXPECT_EQ(lines.back(),
            "error: an interrupted install in DIR cannot be finished: see what stands in DIR and "
            "in the staging folder named");
  // Nothing requested: the refusal comes before any download.
  EXPECT_EQ(FetchLog("publish-unsettled"), "");
  // The refusal leaves the journal file as it was.
  EXPECT_EQ(ReadWholeFile(stage + L"\\.mure-stage-journal"), "not a journal");
}

// Run again after a kill in the move-in, the tool finishes what the killed
// run began from the stage, without asking for the package again; run once
// more, it finds the game and asks for nothing either.
TEST_F(PublishInstall, RunAgainItFinishesAnInterruptedMoveInThenFindsTheGameInstalled) {
  // Installs normally first, so the package's requests are already in the log before the kill is
  // simulated.
  const std::string package = GamePackage("level data");
  const std::vector<std::wstring> arguments = Serve("publish-again", package);
  ASSERT_EQ(RunPublish(arguments).exitCode, 0u);

  // What a kill right after the move-in's journal leaves: the game's folder
  // still in its stage, the journal naming it there, no shortcut yet.
  const std::wstring stage = directory_ + L"\\.mure-stage-{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  // Same staging name as the journal's stageName below, so the journal points at this folder.
  ASSERT_TRUE(CreateDirectoryW(stage.c_str(), nullptr));
  // Moves the installed game back into the stage.
  ASSERT_TRUE(MoveFileExW((directory_ + L"\\Game").c_str(), (stage + L"\\Game").c_str(), 0));
  // A journal naming the stage, the package digest, the launcher, and its one item Game as still
  // in the stage.
  MoveJournal journal;
  journal.stageName = L".mure-stage-{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  journal.packageSha256 = Sha256Of(package);
  journal.launcherRelativePath = L"Game\\Start.exe";
  journal.items = {L"Game"};
  journal.states = {JournalItemState::InStage};
  ASSERT_TRUE(WriteMoveJournal(stage, journal));
  // Removes the installer record and any desktop shortcuts, so that DIR and the desktop hold only
  // what the simulated kill leaves.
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
  // After finishing, DIR holds only the record and Game: neither the stage nor a cache is left,
  // and the record is back.
  EXPECT_EQ(ListFolder(directory_),
            (std::vector<std::wstring>{L".mure-installer-record", L"Game"}))
      << "no stage, no cache";
  EXPECT_EQ(ReadWholeFile(directory_ + L"\\Game\\Start.exe"), kLauncherBytes);
  // One shortcut again.
  EXPECT_EQ(ListFolder(desktopFolder_).size(), 1u);

  // A third run with the game in place asks for nothing either and makes no second shortcut.
  requestsBefore = FetchLog("publish-again");
  run = RunPublish(arguments);
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "already installed: " + Utf8(directory_) + "\\Game\\Start.exe");
  EXPECT_EQ(FetchLog("publish-again"), requestsBefore) << "the package was not asked for";
  EXPECT_EQ(ListFolder(desktopFolder_).size(), 1u);
}

}  // namespace
