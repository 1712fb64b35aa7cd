// The tool's command line through the real process: help for the tool and
// for each command, both option forms, usage errors (exit 2, reason and
// usage on standard error) and unreadable files in words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utf8.h"
#include "tests/publish/PublishFixtures.h"

namespace {

// The tool overview's first line, expected on standard output for help and as the usage line on
// standard error after a missing or unknown command.
const char kOverviewStart[] = "usage: talvoria-publish.exe COMMAND [ARGUMENTS]";

// One help request: firstLine must equal the output's first line exactly, while mentions need only
// appear somewhere and may span several lines through its embedded newlines.
struct HelpCase {
  std::vector<std::wstring> arguments;
  std::string firstLine;  // of standard output
  std::string mentions;   // somewhere in it
};

// Each case must exit with 0 and write nothing to standard error; only the first line and one
// fragment of standard output are checked.
TEST(PublishHelp, HelpForTheToolAndEveryCommandOnStandardOutput) {
  const std::vector<HelpCase> cases = {
      {{L"--help"}, kOverviewStart, "  install MANIFEST-URL DIR [--ca PEM]"},
      {{L"-h"}, kOverviewStart, "  package check PACKAGE.zip --launcher PATH [--strict]"},
      {{L"help"}, kOverviewStart, "Exit code: 0 accepted, 1 refused, 2 usage error"},
      {{L"--help"},
       kOverviewStart,
       "3 (install) another release stands in DIR,\n4 paused by Ctrl+C."},
      {{L"help"}, kOverviewStart, "  manifest digests PACKAGE.zip"},
      {{L"help", L"manifest"}, kOverviewStart, "  manifest check MANIFEST [--package PACKAGE.zip]"},
      {{L"manifest", L"--help"}, kOverviewStart, "  manifest make PACKAGE.zip"},
      {{L"manifest", L"make", L"--help"},
       "usage: talvoria-publish.exe manifest make PACKAGE.zip --url URL [--mirror URL]... "
       "--launcher PATH",
       "  --out FILE          the manifest to write; never the package itself"},
      {{L"help", L"manifest", L"check"},
       "usage: talvoria-publish.exe manifest check MANIFEST [--package PACKAGE.zip] [--ca PEM] "
       "[--strict]",
       "  --package PACKAGE.zip  also compare the package's size, SHA-256 and chunk"},
      // Every command's help ends with --json and the exit codes.
      {{L"manifest", L"digests", L"--help"},
       "usage: talvoria-publish.exe manifest digests PACKAGE.zip",
       "  --json     print the answer as one JSON object instead (the same facts)\n\nExit code: "
       "0 accepted, 1 refused, 2 usage error or unreadable input file,\n4 paused by Ctrl+C"},
      // --help anywhere among a command's arguments asks for its help.
      {{L"package", L"check", L"game.zip", L"--help"},
       "usage: talvoria-publish.exe package check PACKAGE.zip --launcher PATH [--strict]",
       "archiver junk (__MACOSX/, ._*, .DS_Store, Thumbs.db"},
      {{L"mirrors", L"check", L"-h"},
       "usage: talvoria-publish.exe mirrors check MANIFEST [--ca PEM] [--download] [--strict]",
       "(HTTP\nstatus, Content-Range, Content-Length"},
      {{L"install", L"--help"},
       "usage: talvoria-publish.exe install MANIFEST-URL DIR [--ca PEM]",
       "For install: 0 the release is installed (or already was), 3 another release\nstands in "
       "DIR and nothing was fetched, 4 paused (run it again to resume)."},
  };
  // The same command line is asked for more than once (--help, -h and help) so that each spelling
  // is shown to lead to the same overview.
  for (const HelpCase& c : cases) {
    std::string shown;
    // The arguments are joined, each followed by a space, so a failure names the case; an empty
    // argument list shows as an empty trace.
    for (const std::wstring& a : c.arguments) shown += Utf8(a) + " ";
    SCOPED_TRACE(shown);
    const PublishRun run = RunPublish(c.arguments);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.err, "");
    // ASSERT rather than EXPECT, because indexing the first line of empty output would read past
    // the vector; it ends the whole test, not just this case.
    ASSERT_FALSE(Lines(run.out).empty());
    EXPECT_EQ(Lines(run.out)[0], c.firstLine);
    EXPECT_TRUE(Contains(run.out, c.mentions)) << run.out;
  }
}

// One usage error: reason must equal the first line on standard error exactly, and usage is
// matched only as a prefix of the second.
struct UsageCase {
  std::vector<std::wstring> arguments;
  std::string reason;  // first line on standard error
  std::string usage;   // its second line starts with it; empty: no usage follows
};

// Each case must exit with 2 and leave standard output empty, since the whole complaint belongs on
// standard error.
TEST(PublishUsage, MistakesExitWithTwoAndSayWhy) {
  const std::string checkUsage = "usage: talvoria-publish.exe manifest check MANIFEST";
  const std::string mirrorsUsage = "usage: talvoria-publish.exe mirrors check MANIFEST";
  // Missing-file cases are built under this folder so that the Windows error 2 case can be told
  // apart from the missing-folder case on I:, which yields error 3.
  const std::wstring& folder = PublishFolder();
  const std::vector<UsageCase> cases = {
      {{}, "no command given", kOverviewStart},
      // An unknown command is met with the likely ones.
      {{L"manifest"},
       "unknown command: manifest; did you mean manifest make, manifest check or manifest "
       "digests?",
       kOverviewStart},
      {{L"manifest", L"verify", L"x.json"},
       "unknown command: manifest verify; did you mean manifest make, manifest check or "
       "manifest digests?",
       kOverviewStart},
      {{L"pakage", L"check", L"x.zip"},
       "unknown command: pakage check; did you mean package check?",
       kOverviewStart},
      {{L"mirror", L"check", L"m.json"},
       "unknown command: mirror check; did you mean mirrors check?",
       kOverviewStart},
      {{L"instal"}, "unknown command: instal; did you mean install?", kOverviewStart},
      {{L"publish"}, "unknown command: publish", kOverviewStart},
      {{L"manifest", L"check"}, "missing argument", checkUsage},
      {{L"manifest", L"check", L"a.json", L"b.json"}, "unexpected argument: b.json", checkUsage},
      {{L"manifest", L"check", L"a.json", L"--download"}, "unknown option: --download", checkUsage},
      // The option's value is missing, not the next option.
      {{L"manifest", L"check", L"a.json", L"--package", L"--strict"},
       "option needs a value: --package",
       checkUsage},

      {{L"manifest", L"check", L"a.json", L"--strict=yes"},
       "option takes no value: --strict",
       checkUsage},
      {{L"mirrors", L"check", L"a.json", L"--ca"}, "option needs a value: --ca", mirrorsUsage},
      {{L"mirrors", L"check", L"a.json", L"--ca", L"x", L"--ca=y"},
       "option given more than once: --ca",
       mirrorsUsage},
      {{L"install", L"http://localhost/installer/manifest.json", L"I:\\x"},
       "not a valid https:// manifest address: http://localhost/installer/manifest.json",
       "usage: talvoria-publish.exe install MANIFEST-URL DIR [--ca PEM]"},
      {{L"manifest", L"check", folder + L"\\absent.json"},
       "cannot read " + Utf8(folder) + "\\absent.json: no such file (Windows error 2)",
       ""},
      {{L"manifest", L"check", L"I:\\no-such-folder\\m.json"},
       "cannot read I:\\no-such-folder\\m.json: a folder on the way does not exist (Windows "
       "error 3)",
       ""},
      {{L"manifest", L"check", L"I:\\"}, "cannot read I:\\: it is a folder, not a file", ""},
      {{L"mirrors", L"check", folder + L"\\absent.json", L"--ca", L"I:\\no.pem"},
       "cannot read I:\\no.pem: no such file (Windows error 2)",
       ""},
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
    // Unreadable files give only the reason, so the test requires exactly one line there and no
    // usage text after it.
    if (c.usage.empty()) {
      EXPECT_EQ(lines.size(), 1u) << run.err;
    } else {
      ASSERT_GE(lines.size(), 2u);
      // compare(0, n, usage) == 0 means lines[1] starts with usage; for example, checkUsage
      // matches the full line, which goes on with "[--package PACKAGE.zip] ...".
      EXPECT_EQ(lines[1].compare(0, c.usage.size(), c.usage), 0) << lines[1];
    }
  }
}

// Both forms of an option mean the same; a value may itself hold '='.
TEST(PublishUsage, OptionsTakeTheirValueAfterAnEqualsSign) {
  const std::wstring package = ScratchFile(L"equals.zip", GamePackage("x"));
  const PublishRun spaced =
      RunPublish({L"package", L"check", package, L"--launcher", L"Start.exe"});
  // The joined form must give byte-for-byte the same standard output as the spaced form, not just
  // the same exit code.
  const PublishRun joined = RunPublish({L"package", L"check", package, L"--launcher=Start.exe"});
  EXPECT_EQ(spaced.exitCode, 0u) << spaced.out << spaced.err;
  EXPECT_EQ(joined.out, spaced.out);
  EXPECT_EQ(joined.exitCode, 0u);

  const std::wstring made = PublishFolder() + L"\\equals.json";
  // Any manifest left by an earlier run is removed first; if none exists, the failed delete is
  // ignored.
  DeleteFileW(made.c_str());
  const PublishRun make =
      RunPublish({L"manifest", L"make", package, L"--url=https://cdn.example.com/g.zip?key=a=b",
                  L"--launcher=Start.exe", L"--version=1.4", L"--out=" + made});
  EXPECT_EQ(make.exitCode, 0u) << make.out << make.err;
  EXPECT_TRUE(Contains(make.out, "  source 1: https://cdn.example.com/g.zip?key=a=b\n"))
      << make.out;
}

// With --json a usage error is still explained on standard error, and the
// answer on standard output is the one object a script reads.
TEST(PublishUsage, JsonAnswersUsageErrorsToo) {
  // --json follows the arguments here and comes before the command further down, so both positions
  // are covered.
  PublishRun run = RunPublish({L"manifest", L"check", L"--json"});
  EXPECT_EQ(run.exitCode, 2u);
  // at(0) throws on empty output, which gtest reports as a failure instead of undefined behaviour.
  EXPECT_EQ(Lines(run.err).at(0), "missing argument");
  // The usage error still produces an object whose command, exit_code, verdict and error fields
  // repeat what standard error said.
  rapidjson::Document answer = ParseAnswer(run);
  EXPECT_STREQ(answer["command"].GetString(), "manifest check");
  EXPECT_EQ(answer["exit_code"].GetInt(), 2);
  EXPECT_STREQ(answer["verdict"].GetString(), "usage error");
  EXPECT_STREQ(answer["error"].GetString(), "missing argument");

  run = RunPublish({L"--json", L"manifest", L"check", PublishFolder() + L"\\absent.json"});
  EXPECT_EQ(run.exitCode, 2u);
  answer = ParseAnswer(run);
  // EXPECT_EQ compares contents here because the right-hand side is a std::string; with two C
  // strings it would compare pointers, hence EXPECT_STREQ elsewhere.
  EXPECT_EQ(answer["error"].GetString(), "cannot read " + Utf8(PublishFolder()) +
                                             "\\absent.json: no such file (Windows error 2)");

  // A misspelt command is echoed in "command" as typed, and the suggestion names only the closest
  // command, unlike the three offered for "manifest verify".
  run = RunPublish({L"manifest", L"chek", L"--json"});
  EXPECT_EQ(run.exitCode, 2u);
  answer = ParseAnswer(run);
  EXPECT_STREQ(answer["command"].GetString(), "manifest chek");
  EXPECT_STREQ(answer["error"].GetString(),
               "unknown command: manifest chek; did you mean manifest check?");
}

// The whole of standard error is compared, trailing newline included, so the refusal must be
// exactly one line with no usage after it.
TEST(PublishUsage, CaFileWithoutACertificateIsRefused) {
  const std::wstring manifest =
      ScratchFile(L"ca-test.json", ManifestFor("abc", "https://cdn.example.com/g.zip"));
  // The file exists and is readable, so the refusal comes from its content, not from a read error.
  const std::wstring notPem = ScratchFile(L"not-a-cert.pem", "just text\n");
  const PublishRun run = RunPublish({L"mirrors", L"check", manifest, L"--ca", notPem});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "no PEM certificate in " + Utf8(notPem) + "\n");
}

}  // namespace
