// package check through the real tool: the installer's inspection and its
// message, the operator's reason after it, warnings about names that install
// garbled and archiver junk (refused or not), and the layout an accepted
// package installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utf8.h"
#include "install/InstallMessages.h"
#include "tests/publish/PublishFixtures.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipWriter.h"

namespace {

struct PackageCase {
  const char* name;
  std::string zip;
  std::wstring launcher;
  DWORD exitCode;
  std::vector<std::string> lines;
};

PublishRun Check(const std::string& name, const std::string& zip, const std::wstring& launcher,
                 std::vector<std::wstring> options = {}) {
  const std::wstring path = ScratchFile(Utf8ToWide(name) + L".zip", zip);
  std::vector<std::wstring> arguments = {L"package", L"check", path, L"--launcher", launcher};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunPublish(arguments);
}

void RunCases(const std::vector<PackageCase>& cases, std::vector<std::wstring> options = {}) {
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOutput(Check(c.name, c.zip, c.launcher, options), c.exitCode, c.lines);
  }
}

std::vector<std::string> Refused(const std::wstring& message, const std::string& reason) {
  return {Utf8(message), "error: " + reason};
}

// "package: N bytes, SHA-256 X", the first line after OK.
std::string PackageLine(const std::string& zip) {
  return "  package: " + std::to_string(zip.size()) + " bytes, SHA-256 " + Sha256Of(zip);
}

const std::string kRenameAndZip = ": rename it in the game folder and zip again";
const std::string kRezipUtf8 =
    "re-zip with an archiver that marks UTF-8 names (7-Zip, bsdtar and Python's zipfile do; "
    "Info-ZIP's zip does not)";

TEST(PublishPackageCheck, OkSaysWhatTheInstallWillCreate) {
  const std::string good = GamePackage("level data");
  const std::string unpacked = std::to_string(kLauncherBytes.size() + 10);
  RunCases({
      {"good",
       good,
       L"Game\\Start.exe",
       0,
       {"OK", PackageLine(good), "  entries: 3, " + unpacked + " bytes unpacked",
        "  launcher as installed: INSTALL-DIR\\Game\\Start.exe",
        "  top-level items in INSTALL-DIR: Game\\"}},
      // The same package under its inner launcher path installs without Game\.
      {"inner-launcher-path",
       good,
       L"Start.exe",
       0,
       {"OK", PackageLine(good), "  entries: 3, " + unpacked + " bytes unpacked",
        "  launcher as installed: INSTALL-DIR\\Start.exe",
        "  top-level folder taken off: Game\\ (its contents go straight into INSTALL-DIR)",
        "  top-level items in INSTALL-DIR: data\\, Start.exe"}},
      {"slashes-in-launcher",
       good,
       L"Game/Start.exe",
       0,
       {"OK", PackageLine(good), "  entries: 3, " + unpacked + " bytes unpacked",
        "  launcher as installed: INSTALL-DIR\\Game\\Start.exe",
        "  top-level items in INSTALL-DIR: Game\\"}},
  });
}

TEST(PublishPackageCheck, RefusalsNameTheEntryAndTheRule) {
  const auto launcherFirst = [](std::vector<ZipWriterEntry> more) {
    more.insert(more.begin(), FileEntry("Start.exe", "MZ"));
    return BuildZip(more);
  };
  ZipWriterEntry link = FileEntry("lib/current", "lib/v1");
  link.versionMadeBy = kMadeByUnix;
  link.externalAttributes = 0120777u << 16;
  ZipWriterEntry encrypted = FileEntry("data.bin", "secret");
  encrypted.flags = 1;
  ZipWriterEntry lzma = FileEntry("data.bin", "lzma bytes");
  lzma.method = 14;
  ZipWriterEntry beyond = FileEntry("data.bin", "data");
  beyond.localHeaderOffset = 1 << 20;
  ZipWriterOptions announcesThree;
  announcesThree.entryCount = 3;
  ZipWriterOptions announcesOne;
  announcesOne.entryCount = 1;
  ZipWriterOptions split;
  split.diskNumber = 1;
  split.centralDirectoryDisk = 1;
  const std::string layout =
      "the launcher \"Game/Other.exe\" is neither at the top of the package "
      "nor inside its one top-level folder Game/";
  RunCases({
      {"launcher-missing", GamePackage("x"), L"Game\\Other.exe", 1,
       Refused(kMsgZipLayoutOrLauncher,
               layout + ": its .exe files are Game/Start.exe; give the game's as the launcher")},
      {"launcher-elsewhere", BuildZip({FileEntry("Game/bin/Start.exe", "MZ")}), L"Start.exe", 1,
       Refused(kMsgZipLayoutOrLauncher,
               "the launcher \"Start.exe\" is neither at the top of the package nor inside its "
               "one top-level folder Game/: the package has Game/bin/Start.exe; give that path "
               "as the launcher")},
      {"launcher-empty", BuildZip({FileEntry("Start.exe", "")}), L"Start.exe", 1,
       Refused(kMsgZipLayoutOrLauncher,
               "the launcher \"Start.exe\" is an empty file (0 bytes) in the package: put the "
               "real launcher there")},
      {"two-top-level-folders",
       BuildZip({FileEntry("Game/Start.exe", "MZ"), FileEntry("Tools/x.exe", "MZ"),
                 FileEntry("game/y.txt", "y")}),
       L"Start.exe", 1,
       Refused(kMsgZipLayoutOrLauncher,
               "the launcher \"Start.exe\" is not at that path, and the package has 3 top-level "
               "items (Game/, Tools/, game/), so no single game folder is taken off the front; "
               "Game/ and game/ differ only in letter case and count as two: the package has "
               "Game/Start.exe; give that path as the launcher")},
      {"no-program", BuildZip({FileEntry("readme.txt", "x")}), L"Start.exe", 1,
       Refused(kMsgZipLayoutOrLauncher,
               "the launcher \"Start.exe\" is not at that path in the package: the package has "
               "no .exe file; zip the game's folder with its launcher")},
      {"launcher-not-allowed", GamePackage("x"), L"..\\Start.exe", 1,
       Refused(FieldMessage(L"launcher"),
               "\"launcher\" \"..\\Start.exe\" has a \"..\" part: give the plain path inside the "
               "package, e.g. Game/Start.exe")},
      {"escaping-entry", launcherFirst({FileEntry("../evil.txt", "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"../evil.txt\" has a \"..\" part, which could "
               "leave the install folder" +
                   kRenameAndZip)},
      {"absolute-entry", launcherFirst({FileEntry("/etc/x.txt", "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"/etc/x.txt\" has an empty part: a name starting "
               "with / (an absolute path) or a doubled /" +
                   kRenameAndZip)},
      {"drive-letter-entry", launcherFirst({FileEntry("C:/x.txt", "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"C:/x.txt\" contains ':', which Windows does not allow in file names (a "
               "drive letter, or a name made on macOS or Linux)" +
                   kRenameAndZip)},
      {"device-entry", launcherFirst({FileEntry("logs/con.txt", "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"logs/con.txt\" uses \"con\", a Windows device "
               "name (CON, NUL, COM1 and the like)" +
                   kRenameAndZip)},
      {"reserved-entry", launcherFirst({FileEntry(".mure-stage-1/x", "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \".mure-stage-1/x\" begins with \".mure-stage-\", which the installer keeps "
               "for its own folders" +
                   kRenameAndZip)},
      {"trailing-dot-entry", launcherFirst({FileEntry("notes./a.txt", "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"notes./a.txt\" has a name ending in a dot or a space (\"notes.\"), which "
               "Windows cannot keep" +
                   kRenameAndZip)},
      {"symbolic-link", launcherFirst({link}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"lib/current\" is a symbolic link, which the installer never installs: put "
               "the file itself into the package")},
      {"encrypted", launcherFirst({encrypted}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"data.bin\" is encrypted: make the package without a password")},
      {"lzma", launcherFirst({lzma}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"data.bin\" is compressed with method 14 (LZMA); the installer reads only "
               "deflate and stored: re-zip with deflate (7-Zip: -mm=Deflate)")},
      {"data-beyond-the-file", launcherFirst({beyond}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"data.bin\" claims data beyond the end of the file: the file is cut short "
               "or damaged; make or upload it again")},
      {"case-only-duplicate", launcherFirst({FileEntry("START.EXE", "MZ")}), L"Start.exe", 1,
       Refused(kMsgZipPathConflict,
               "\"START.EXE\" and \"Start.exe\" differ only in letter case, which Windows takes "
               "for one name: rename one and zip again")},
      {"exact-duplicate", launcherFirst({FileEntry("a.txt", "1"), FileEntry("a.txt", "2")}),
       L"Start.exe", 1,
       Refused(kMsgZipPathConflict,
               "\"a.txt\" is in the archive twice, or as both a file and a "
               "folder: zip the game's folder again")},
      {"file-then-folder", launcherFirst({FileEntry("x", "1"), FileEntry("x/y", "2")}),
       L"Start.exe", 1,
       Refused(kMsgZipImpliedDirectoryConflict,
               "\"x\" is a file in one entry and a folder in another: rename one and zip again")},
      {"folders-in-two-cases",
       launcherFirst({FileEntry("Data/a.txt", "1"), FileEntry("data/b.txt", "2")}), L"Start.exe", 1,
       Refused(kMsgZipImpliedDirectoryConflict,
               "\"data\" and \"Data\" differ only in letter case, which Windows takes for one "
               "name: rename one and zip again")},
      {"not-a-zip", PatternBytes(0, 5000), L"Start.exe", 1,
       Refused(kMsgZipOpenFailed,
               "the file is not a ZIP archive the installer can read (no "
               "end-of-central-directory record): make the package again "
               "with a ZIP archiver")},
      {"empty-zip", BuildZip({}), L"Start.exe", 1,
       Refused(kMsgZipStructureInvalid,
               "the archive holds no entries: zip the game's folder, with its launcher, again")},
      {"split-archive", BuildZip({FileEntry("Start.exe", "MZ")}, split), L"Start.exe", 1,
       Refused(kMsgZipStructureInvalid,
               "the archive is split into parts (disk 1): make the package as one ZIP file")},
      {"announces-more",
       BuildZip({FileEntry("Start.exe", "MZ"), FileEntry("a", "a")}, announcesThree), L"Start.exe",
       1,
       Refused(kMsgZipUnsupportedEntry,
               "the archive announces 3 entries but its central "
               "directory holds 2: the archive is damaged; make it "
               "again")},
      {"announces-fewer",
       BuildZip({FileEntry("Start.exe", "MZ"), FileEntry("a", "a")}, announcesOne), L"Start.exe", 1,
       Refused(kMsgZipEntryCountMismatch,
               "the archive announces 1 entry but its central "
               "directory holds 2: the archive is damaged; make it "
               "again")},
  });
}

TEST(PublishPackageCheck, PathTooLongNamesTheEntryAndTheLengths) {
  const std::string deep = std::string(120, 'd') + "/" + std::string(130, 'f') + ".bin";
  const PublishRun run = Check(
      "too-long", BuildZip({FileEntry("Start.exe", "MZ"), FileEntry(deep, "x")}), L"Start.exe");
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0], Utf8(kMsgExtractPathTooLong));
  const std::string start = "error: \"" + deep + "\" makes a path of ";
  EXPECT_EQ(lines[1].compare(0, start.size(), start), 0) << lines[1];
  EXPECT_TRUE(Contains(lines[1],
                       " characters while installing, and Windows allows fewer than "
                       "260 (the installer extracts into "))
      << lines[1];
  EXPECT_TRUE(Contains(lines[1], ": shorten the folder and file names in the package")) << lines[1];
}

// ---- packages as real archivers make them -------------------------------------

const std::string kMacJunk[] = {
    "warning: archiver junk: __MACOSX/ (4 entries) is macOS's copy of resource forks, which the "
    "installer would put into the game folder: re-zip without it",
    "warning: archiver junk: Game/.DS_Store is macOS Finder's folder settings, which the "
    "installer would put into the game folder: re-zip without it",
    "warning: archiver junk: Game/data/._level1.bin is a macOS resource fork (AppleDouble "
    "file), which the installer would put into the game folder: re-zip without it",
};

TEST(PublishPackageCheck, MacZipJunkIsNamedAndExplainsTheLayoutItBreaks) {
  const std::string mac = MacPackage();
  // Under the inner launcher path, __MACOSX/ is a second top-level item.
  ExpectOutput(Check("mac-inner", mac, L"Start.exe"), 1,
               {kMacJunk[0], kMacJunk[1], kMacJunk[2], Utf8(kMsgZipLayoutOrLauncher),
                "error: the launcher \"Start.exe\" is not at that path, and the package has 2 "
                "top-level items (Game/, __MACOSX/), so no single game folder is taken off the "
                "front; the archiver junk __MACOSX/ makes them more than one: re-zip without it"});
  // Under the full path it installs, junk and all.
  ExpectOutputStart(Check("mac-full", mac, L"Game/Start.exe"), 0,
                    {kMacJunk[0], kMacJunk[1], kMacJunk[2], "OK", PackageLine(mac)});
  const PublishRun accepted = Check("mac-full", mac, L"Game/Start.exe");
  EXPECT_EQ(Lines(accepted.out).back(), "  top-level items in INSTALL-DIR: __MACOSX\\, Game\\");
  ExpectOutput(
      Check("mac-strict", mac, L"Game/Start.exe", {L"--strict"}), 1,
      {kMacJunk[0], kMacJunk[1], kMacJunk[2], "error: 3 warnings, and --strict refuses on any"});
}

TEST(PublishPackageCheck, ExplorerZipNamesInstallGarbledAndItsJunkIsNamed) {
  const std::string explorer = ExplorerPackage();
  // Big5 read as code page 437, as the installer reads unmarked names.
  const std::wstring game = L"\u2563C\u2514\u2555";              // 遊戲
  const std::wstring updater = L"\u2592\u2565\u2591\u2569.exe";  // 啟動.exe
  const std::wstring data = L"\u2555\u03A9\u00AB\u255E";         // 資料
  const std::wstring readme = L"\u2557\u00ED\u2310\u00B7.txt";   // 說明.txt
  const auto unmarked = [](const std::wstring& installed) {
    return "warning: name not marked as UTF-8, installed as: " + Utf8(installed) + "; " +
           kRezipUtf8;
  };
  const auto junk = [&](const char* name, const char* kind) {
    return "warning: archiver junk: " + Utf8(game) + "/" + name + " is Windows Explorer's " + kind +
           ", which the installer would put into the game folder: re-zip without it";
  };
  // Accepted below its one top-level folder: the names as they install.
  ExpectOutputStart(Check("explorer", explorer, L"Start.exe"), 0,
                    {unmarked(updater), junk("Thumbs.db", "thumbnail cache"),
                     junk("desktop.ini", "folder settings"), unmarked(data),
                     unmarked(data + L"\\" + readme), "OK"});
  // A launcher with a Chinese name is not found, and the reason is said.
  ExpectOutput(
      Check("explorer-chinese-launcher", explorer, L"\u904A\u6232\\\u555F\u52D5.exe"), 1,
      {unmarked(game), unmarked(game + L"\\Start.exe"), unmarked(game + L"\\" + updater),
       junk("Thumbs.db", "thumbnail cache"), junk("desktop.ini", "folder settings"),
       unmarked(game + L"\\" + data), unmarked(game + L"\\" + data + L"\\" + readme),
       Utf8(kMsgZipLayoutOrLauncher),
       "error: the launcher is in the package as \"" + Utf8(L"\u904A\u6232/\u555F\u52D5.exe") +
           "\", but that name is not marked as UTF-8, so the installer reads it as \"" +
           Utf8(game + L"/" + updater) + "\": " + kRezipUtf8});
}

TEST(PublishPackageCheck, InfoZipChineseLauncherIsExplained) {
  const std::wstring garbled = L"Game\\\u03C3\u00F2\u0192\u03C3\u00EF\u00F2.exe";  // 啟動.exe
  ExpectOutput(
      Check("infozip", InfoZipPackage(), L"Game/\u555F\u52D5.exe"), 1,
      {"warning: name not marked as UTF-8, installed as: " + Utf8(garbled) + "; " + kRezipUtf8,
       Utf8(kMsgZipLayoutOrLauncher),
       "error: the launcher is in the package as \"" + Utf8(L"Game/\u555F\u52D5.exe") +
           "\", but that name is not marked as UTF-8, so the installer reads it as \"" +
           Utf8(L"Game/\u03C3\u00F2\u0192\u03C3\u00EF\u00F2.exe") + "\": " + kRezipUtf8});
}

// The archives the host's own archivers made of one game folder: all are
// accepted; only Info-ZIP's leave the Chinese names unmarked.
TEST(PublishPackageCheck, HostArchiversPackagesAreAcceptedAndInfoZipsNamesWarned) {
  const std::vector<std::string> infoZipWarnings = {
      "warning: name not marked as UTF-8, installed as: " +
          Utf8(L"\u03A6\u2502\u00E7\u00B5\u00FB\u00D6") + "; " + kRezipUtf8,
      "warning: name not marked as UTF-8, installed as: " +
          Utf8(L"\u03A6\u2502\u00E7\u00B5\u00FB\u00D6\\\u03A6\u00AC\u00AC\u00B5\u00FF\u00C4.txt") +
          "; " + kRezipUtf8,
  };
  for (const wchar_t* name :
       {L"python", L"python-stored-zip64", L"python-streamed", L"python-streamed-zip64", L"infozip",
        L"infozip-zip64", L"infozip-streamed", L"7z", L"7z-streamed", L"bsdtar", L"bsdtar-stored",
        L"bsdtar-zip64"}) {
    SCOPED_TRACE(Utf8(name));
    const PublishRun run = RunPublish(
        {L"package", L"check", L"T:\\testdata\\host-archives\\" + std::wstring(name) + L".zip",
         L"--launcher", L"bin/start.exe"});
    std::vector<std::string> start;
    if (std::wstring(name).compare(0, 7, L"infozip") == 0) start = infoZipWarnings;
    start.push_back("OK");
    ExpectOutputStart(run, 0, start);
    EXPECT_TRUE(Contains(run.out, "  launcher as installed: INSTALL-DIR\\bin\\start.exe\n"));
  }
}

TEST(PublishPackageCheck, NeedsTheLauncherAndAnExistingPackage) {
  const std::wstring& folder = PublishFolder();
  PublishRun run = RunPublish({L"package", L"check", folder + L"\\good.zip"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "missing option: --launcher");
  run = RunPublish({L"package", L"check", folder + L"\\absent.zip", L"--launcher", L"Start.exe"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.err,
            "cannot read " + Utf8(folder) + "\\absent.zip: no such file (Windows error 2)\n");
  run = RunPublish({L"package", L"check", folder, L"--launcher", L"Start.exe"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.err, "cannot read " + Utf8(folder) + ": it is a folder, not a file\n");
}

}  // namespace
