// package check through the real tool: the installer's inspection and its
// message, the operator's reason after it, warnings about names that install
// garbled and archiver junk (refused or not), and the layout an accepted
// package installs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

// One table row: the case label (also the scratch file's base name), the package bytes, the
// launcher path given on the command line, the expected exit code, and every expected line of
// standard output.
struct PackageCase {
  const char* name;
  std::string zip;
  std::wstring launcher;
  DWORD exitCode;
  std::vector<std::string> lines;
};

PublishRun Check(const std::string& name, const std::string& zip, const std::wstring& launcher,
                 std::vector<std::wstring> options = {}) {
  // The case name is UTF-8, so it is widened before it becomes part of a Windows path.
  const std::wstring path = ScratchFile(Utf8ToWide(name) + L".zip", zip);
  std::vector<std::wstring> arguments = {L"package", L"check", path, L"--launcher", launcher};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunPublish(arguments);
}

// Runs each case through Check with the same extra options. SCOPED_TRACE attaches the case name to
// any failed expectation, because all cases share one test body.
void RunCases(const std::vector<PackageCase>& cases, std::vector<std::wstring> options = {}) {
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ExpectOutput compares the exit code and the whole list of output lines, not just a prefix.
    ExpectOutput(Check(c.name, c.zip, c.launcher, options), c.exitCode, c.lines);
  }
}

// A refusal prints two lines: the installer's own message converted from wide text to UTF-8, then
// the tool's reason behind "error: ".
std::vector<std::string> Refused(const std::wstring& message, const std::string& reason) {
  return {Utf8(message), "error: " + reason};
}

// "package: N bytes, SHA-256 X", the first line after OK.
std::string PackageLine(const std::string& zip) {
  // The size is the byte count of the zip string itself. With a 1,000-byte zip the line reads "
  // package: 1000 bytes, SHA-256 " followed by the digest from Sha256Of.
  return "  package: " + std::to_string(zip.size()) + " bytes, SHA-256 " + Sha256Of(zip);
}

// Ending shared by refusals of an entry name the operator can fix by renaming a file before
// zipping again.
const std::string kRenameAndZip = ": rename it in the game folder and zip again";
// Advice shared by every warning or refusal about names that are not marked as UTF-8.
const std::string kRezipUtf8 =
    "re-zip with an archiver that marks UTF-8 names (7-Zip, bsdtar and Python's zipfile do; "
    "Info-ZIP's zip does not)";

// The same three-entry package is checked under three launcher spellings. The installed layout
// follows from how the launcher is given, not from the package alone.
TEST(PublishPackageCheck, OkSaysWhatTheInstallWillCreate) {
  const std::string good = GamePackage("level data");
  // The expected unpacked total is the launcher bytes plus the 10 bytes of "level data".
  const std::string unpacked = std::to_string(kLauncherBytes.size() + 10);
  // The longest path here is the folder Game\data, so it is held to the folder limit of 247, not
  // the file limit of 259.
  RunCases({
      {"good",
       good,
       L"Game\\Start.exe",
       0,
       {"OK", PackageLine(good), "  entries: 3, " + unpacked + " bytes unpacked",
        "  launcher as installed: INSTALL-DIR\\Game\\Start.exe",
        "  top-level items in INSTALL-DIR: Game\\", LongestPathLine("Game\\data", 247)}},
      // The same package under its inner launcher path installs without Game\.
      {"inner-launcher-path",
       good,
       L"Start.exe",
       0,
       {"OK", PackageLine(good), "  entries: 3, " + unpacked + " bytes unpacked",
        "  launcher as installed: INSTALL-DIR\\Start.exe",
        "  top-level folder taken off: Game\\ (its contents go straight into INSTALL-DIR)",
        "  top-level items in INSTALL-DIR: data\\, Start.exe", LongestPathLine("data", 247)}},
      {"slashes-in-launcher",
       good,
       L"Game/Start.exe",
       0,
       {"OK", PackageLine(good), "  entries: 3, " + unpacked + " bytes unpacked",
        "  launcher as installed: INSTALL-DIR\\Game\\Start.exe",
        "  top-level items in INSTALL-DIR: Game\\", LongestPathLine("Game\\data", 247)}},
  });
}

TEST(PublishPackageCheck, RefusalsNameTheEntryAndTheRule) {
  // Puts a valid Start.exe first, so the launcher check passes and the refusal can only come from
  // the entry under test. The vector is taken by value, so the insert never touches the caller's
  // list.
  const auto launcherFirst = [](std::vector<ZipWriterEntry> more) {
    more.insert(more.begin(), FileEntry("Start.exe", "MZ"));
    return BuildZip(more);
  };
  ZipWriterEntry link = FileEntry("lib/current", "lib/v1");
  // The Unix "made by" host tells the reader to take the high half of the external attributes as a
  // Unix mode.
  link.versionMadeBy = kMadeByUnix;
  // Octal 0120777 is the Unix symbolic-link file type with 0777 permissions. Zip keeps the Unix
  // mode in the upper 16 bits, hence the shift.
  link.externalAttributes = 0120777u << 16;
  ZipWriterEntry encrypted = FileEntry("data.bin", "secret");
  // Bit 0 of the general-purpose flags marks an entry as encrypted.
  encrypted.flags = 1;
  ZipWriterEntry lzma = FileEntry("data.bin", "lzma bytes");
  // Method 14 is LZMA; the expected reason says the installer reads only deflate and stored.
  lzma.method = 14;
  ZipWriterEntry beyond = FileEntry("data.bin", "data");
  // An offset of 1 MiB points far past the end of this small archive.
  beyond.localHeaderOffset = 1 << 20;
  // These writer options make the end record state a different entry count from the number of
  // central-directory entries actually written.
  ZipWriterOptions announcesThree;
  announcesThree.entryCount = 3;
  ZipWriterOptions announcesOne;
  announcesOne.entryCount = 1;
  // A nonzero disk number in the end record is how a split archive shows itself.
  ZipWriterOptions split;
  split.diskNumber = 1;
  split.centralDirectoryDisk = 1;
  // Shared opening of the launcher-missing reason. The tool echoes the launcher with forward
  // slashes even though it was given with a backslash.
  const std::string layout =
      "the launcher \"Game/Other.exe\" is neither at the top of the package "
      "nor inside its one top-level folder Game/";
  // Every case here is refused with exit code 1, and each expects exactly the installer message
  // plus one reason line naming the entry and the rule it breaks.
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
      // Not marked as UTF-8, and longer than the installer decodes.
      {"name-too-long", launcherFirst({FileEntry(std::string(265, 'n'), "x")}), L"Start.exe", 1,
       Refused(kMsgZipUnsupportedEntry,
               "entry \"" + std::string(265, 'n') +
                   "\" has a name of 265 characters, longer than the 260 the installer takes: "
                   "shorten it in the game folder and zip again")},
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

// Paths are judged where players install: in the stage inside the
// installer's default folder C:\Murelo, whatever this machine's folders are
// called. A file's path may be 259 characters long, a folder's 247.
TEST(PublishPackageCheck, PathLengthsAreJudgedForPlayersDefaultFolder) {
  // 60 characters: C:\Murelo\.mure-stage-{GUID}; a name below it starts at 62.
  const std::string file198(198, 'f');
  // 186 is the longest folder name that fits: 61 characters of stage plus separator, plus 186,
  // gives exactly the folder limit of 247.
  const std::string folder186(186, 'd');
  // One character more gives 248 and must be refused.
  const std::string folder187(187, 'd');
  // Total name length is 120 + 1 + 130 + 4 = 255. Behind the 61-character stage prefix that makes
  // 316, which is 57 over the file limit of 259.
  const std::string deep = std::string(120, 'd') + "/" + std::string(130, 'f') + ".bin";
  // Each package holds the launcher and one extra entry, so that entry's name alone decides the
  // longest path.
  const auto package = [](const std::string& name) {
    return BuildZip({FileEntry("Start.exe", "MZ"), FileEntry(name, "x")});
  };
  // The message shows the stage with a GUID of X's, so its length is fixed at 60:
  // "C:\Murelo\.mure-stage-{" is 23 characters, the GUID 36, and the brace 1.
  const std::string stage =
      "C:\\Murelo\\.mure-stage-{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, 60 characters, inside "
      "its default folder C:\\Murelo): shorten the folder and file names in the package by at "
      "least ";
  // Builds the expected refusal from the offending name, the path length it makes, the allowed
  // length and how much must be cut, for example 260, 259 and "1 character".
  const auto tooLong = [&](const std::string& name, std::size_t length, std::size_t allowed,
                           const std::string& shorter) {
    return Refused(kMsgExtractPathTooLong, "\"" + name + "\" makes a path of " +
                                               std::to_string(length) +
                                               " characters while installing, and Windows allows " +
                                               std::to_string(allowed) +
                                               " (the installer extracts into " + stage + shorter);
  };
  // 61 + 198 = 259, exactly the file limit, so this package is accepted.
  const std::string fits = package(file198);
  // The folder name of 186 makes the folder path exactly 247. The file "x" inside it gives 249,
  // which is still under 259.
  const std::string fitsNested = package(folder186 + "/x");
  const struct {
    const char* name;
    std::string zip;
    DWORD exitCode;
    // Only the tail is compared, because accepted runs print package, entry and layout lines
    // before the longest-path line.
    std::vector<std::string> tail;  // the last lines of standard output
  } cases[] = {
      {"file-at-the-limit", fits, 0, {LongestPathLine(file198, 259)}},
      {"file-one-over", package(file198 + "f"), 1, tooLong(file198 + "f", 260, 259, "1 character")},
      {"folder-at-the-limit", fitsNested, 0, {LongestPathLine(folder186, 247)}},
      {"folder-one-over", package(folder187 + "/x"), 1,
       tooLong(folder187, 248, 247, "1 character")},
      {"far-over", package(deep), 1, tooLong(deep, 316, 259, "57 characters")},
  };
  // An accepted run must end with the longest-path line, and a refused run with the message and
  // the reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PublishRun run = Check(c.name, c.zip, L"Start.exe");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    std::vector<std::string> lines = Lines(run.out);
    // ASSERT stops the case before the erase below could build an iterator before begin.
    ASSERT_GE(lines.size(), c.tail.size()) << run.out;
    // Drops everything except the last tail.size() lines.
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    EXPECT_EQ(lines, c.tail);
  }
}

// One changed byte or a copy cut short: every player's installer reads the
// whole package only to fail extracting it, so the tool's three checks of a
// package read every entry's data as the extraction does, and refuse with
// its message and the entry.
TEST(PublishPackageCheck, DamagedDataIsRefusedByEveryCheckWithTheExtractionsMessage) {
  // 200,000 bytes is large enough that a deflate stream cut short has already produced much output
  // before it fails.
  const std::string data = PatternBytes(5, 200000);
  std::string flipped = data;
  // XOR with 0x20 flips one bit in the middle of the data, which changes its CRC-32 but not its
  // length.
  flipped[100000] = static_cast<char>(flipped[100000] ^ 0x20);
  // The first block's type made the reserved one: inflate fails at once.
  std::string deflated = Deflate(data);
  // In a deflate stream, bit 0 of the first byte is the final-block flag and bits 1–2 are the
  // block type. OR-ing 0x06 sets the type to 11.
  deflated[0] = static_cast<char>(deflated[0] | 0x06);
  // Builds a normal game package in which only level1.bin is damaged, by the callback each case
  // passes, before the writer lays out the archive.
  const auto level = [&](const std::function<void(ZipWriterEntry&)>& damage) {
    ZipWriterEntry entry = FileEntry("Game/data/level1.bin", data);
    damage(entry);
    return BuildZip({DirectoryEntry("Game/"), FileEntry("Game/Start.exe", kLauncherBytes), entry});
  };
  // Formats a CRC as eight zero-padded lowercase hex digits; the buffer of 9 holds those digits
  // plus the terminating NUL.
  const auto hex = [](std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return std::string(text);
  };
  // Every reason starts with the damaged entry's name and ends with the same advice to rebuild the
  // package.
  const std::string entry = "entry \"Game/data/level1.bin\"";
  const std::string remake =
      ": the package is damaged (a changed byte, or a copy cut short); make it again from the "
      "game's folder, and check the very file you upload";
  // Each case damages the data or one of its size and CRC records in a different way, and all must
  // yield the same installer message, kMsgZipEntryCheckFailed.
  const struct {
    const char* name;
    std::string zip;
    std::string reason;
  } cases[] = {
      {"stored-byte-changed", level([&](ZipWriterEntry& e) {
         // Stored (method 0) makes the compressed bytes the raw data, so the flipped byte is read
         // as is. The expected reason shows the central directory still carrying the CRC of the
         // intact data.
         e.method = 0;
         e.compressed = flipped;
       }),
       entry + ": its data has CRC-32 " + hex(Crc32(flipped)) + ", the central directory says " +
           hex(Crc32(data)) + remake},
      {"deflated-byte-changed", level([&](ZipWriterEntry& e) { e.compressed = deflated; }),
       entry + ": its data cannot be read after 0 bytes (the deflate stream is corrupt)" + remake},
      {"deflate-stream-cut-short", level([](ZipWriterEntry& e) { e.cutCompressed = 40; }),
       entry +
           ": its data cannot be read after 190656 bytes (the deflate stream needs more "
           "than the stored bytes)" +
           remake},
      {"crc-field-changed", level([](ZipWriterEntry& e) { e.crc = 0x12345678; }),
       entry + ": its data has CRC-32 " + hex(Crc32(data)) +
           ", the central directory says 12345678" + remake},
      {"descriptor-lies", level([](ZipWriterEntry& e) {
         // Writes a data descriptor after the entry's data but with an uncompressed size of 5, so
         // it disagrees with the central directory's 200,000.
         e.descriptor = true;
         e.descriptorUncompressedSize = 5;
       }),
       entry +
           ": the data descriptor after its data is missing or does not match the central "
           "directory" +
           remake},
      {"local-header-disagrees", level([](ZipWriterEntry& e) { e.localUncompressedSize = 7; }),
       entry + ": its local header gives another uncompressed size than the central directory" +
           remake},
  };
  // Each damaged package goes through package check, manifest check with --package, and manifest
  // make. All three must refuse with the same two lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> refused = Refused(kMsgZipEntryCheckFailed, c.reason);
    ExpectOutput(Check(c.name, c.zip, L"Game/Start.exe"), 1, refused);

    // The package is written again under the case's name, so the manifest commands read the same
    // bytes as the package check did.
    const std::wstring package = ScratchFile(Utf8ToWide(c.name) + L".zip", c.zip);
    // The manifest describes this very package by its bytes, zip name and launcher, so the only
    // thing that can fail is the damaged entry data.
    const std::wstring manifest =
        ScratchFile(L"damaged.json", ManifestJson()
                                         .Package(c.zip)
                                         .ZipName(std::string(c.name) + ".zip")
                                         .Launcher("Game/Start.exe")
                                         .Text());
    ExpectOutput(RunPublish({L"manifest", L"check", manifest, L"--package", package}), 1, refused);

    // The old output file is deleted first, so the FileExists check below proves this run wrote
    // nothing rather than passing on a leftover.
    const std::wstring out = PublishFolder() + L"\\damaged-made.json";
    DeleteFileW(out.c_str());
    ExpectOutput(
        RunPublish({L"manifest", L"make", package, L"--url", L"https://cdn.example.com/g.zip",
                    L"--launcher", L"Game/Start.exe", L"--version", L"1", L"--out", out}),
        1, refused);
    EXPECT_FALSE(FileExists(out)) << "nothing written";
  }
}

// A script reads the same facts from --json: one object on standard output.
TEST(PublishPackageCheck, JsonHoldsTheSameFacts) {
  // The JSON fields must carry the same facts as the text lines of the first case in
  // OkSaysWhatTheInstallWillCreate.
  const std::string good = GamePackage("level data");
  PublishRun run = Check("json-good", good, L"Game/Start.exe", {L"--json"});
  EXPECT_EQ(run.exitCode, 0u);
  // With --json, standard error stays empty on success; the whole answer is one object on standard
  // output.
  EXPECT_EQ(run.err, "");
  rapidjson::Document answer = ParseAnswer(run);
  EXPECT_STREQ(answer["command"].GetString(), "package check");
  EXPECT_EQ(answer["exit_code"].GetInt(), 0);
  EXPECT_STREQ(answer["verdict"].GetString(), "accepted");
  EXPECT_TRUE(answer["warnings"].IsArray() && answer["warnings"].Empty());
  EXPECT_TRUE(answer["message"].IsNull());
  EXPECT_TRUE(answer["error"].IsNull());
  EXPECT_EQ(answer["package"]["size"].GetUint64(), good.size());
  EXPECT_EQ(answer["package"]["sha256"].GetString(), Sha256Of(good));
  EXPECT_EQ(answer["entries"].GetUint64(), 3u);
  EXPECT_STREQ(answer["launcher_installed"].GetString(), "Game\\Start.exe");
  EXPECT_TRUE(answer["folder_taken_off"].IsNull());
  ASSERT_EQ(answer["top_level_items"].Size(), 1u);
  EXPECT_STREQ(answer["top_level_items"][0].GetString(), "Game\\");
  EXPECT_STREQ(answer["longest_path"]["install_folder"].GetString(), "C:\\Murelo");
  // 61 characters of stage plus Game\data (9 characters) make 70. Room is 247 - 70 = 177.
  EXPECT_EQ(answer["longest_path"]["length"].GetUint64(), 70u);
  EXPECT_EQ(answer["longest_path"]["allowed"].GetUint64(), 247u);
  EXPECT_EQ(answer["longest_path"]["room"].GetUint64(), 177u);

  // Refused: the installer's message and the reason; warnings as they came.
  run = Check("json-mac", MacPackage(), L"Start.exe", {L"--json"});
  EXPECT_EQ(run.exitCode, 1u);
  answer = ParseAnswer(run);
  EXPECT_STREQ(answer["verdict"].GetString(), "refused");
  EXPECT_EQ(answer["warnings"].Size(), 3u);
  EXPECT_EQ(answer["message"].GetString(), Utf8(kMsgZipLayoutOrLauncher));
  // Only part of the error is checked; the full text is pinned in
  // MacZipJunkIsNamedAndExplainsTheLayoutItBreaks.
  EXPECT_TRUE(Contains(answer["error"].GetString(), "the archiver junk __MACOSX/"));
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

// One package gives three outcomes: refused under the inner launcher path, accepted under the full
// path, and refused under --strict because of its warnings.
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
  // The package is checked again to search the whole output. The junk folder really is installed
  // as a top-level item next to Game\.
  const PublishRun accepted = Check("mac-full", mac, L"Game/Start.exe");
  EXPECT_TRUE(Contains(accepted.out, "\n  top-level items in INSTALL-DIR: __MACOSX\\, Game\\\n"));
  // Under --strict the refusal has no installer message line, only the error counting the
  // warnings, and the exit code is 1.
  ExpectOutput(
      Check("mac-strict", mac, L"Game/Start.exe", {L"--strict"}), 1,
      {kMacJunk[0], kMacJunk[1], kMacJunk[2], "error: 3 warnings, and --strict refuses on any"});
}

// Unmarked names are shown as the installer would decode them, and the launcher is looked up by
// that decoded name, not by the name the operator intended.
TEST(PublishPackageCheck, ExplorerZipNamesInstallGarbledAndItsJunkIsNamed) {
  const std::string explorer = ExplorerPackage();
  // Big5 read as code page 437, as the installer reads unmarked names.
  const std::wstring game = L"\u2563C\u2514\u2555";              // 遊戲
  const std::wstring updater = L"\u2592\u2565\u2591\u2569.exe";  // 啟動.exe
  const std::wstring data = L"\u2555\u03A9\u00AB\u255E";         // 資料
  const std::wstring readme = L"\u2557\u00ED\u2310\u00B7.txt";   // 說明.txt
  // Builds a warning for one unmarked name, given as it installs, with backslashes between its
  // parts.
  const auto unmarked = [](const std::wstring& installed) {
    return "warning: name not marked as UTF-8, installed as: " + Utf8(installed) + "; " +
           kRezipUtf8;
  };
  // Junk warnings name the entry with its garbled top-level folder and forward slashes.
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
  // Expected installed form of the launcher name, with a backslash as the separator.
  const std::wstring garbled = L"Game\\\u03C3\u00F2\u0192\u03C3\u00EF\u00F2.exe";  // 啟動.exe
  // The single warning is for the launcher entry itself, and the reason shows the name as given
  // next to the name the installer reads.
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
  // Only archives whose names start with "infozip" expect these two warnings, one for the folder
  // and one for the text file inside it, ahead of "OK".
  const std::vector<std::string> infoZipWarnings = {
      "warning: name not marked as UTF-8, installed as: " +
          Utf8(L"\u03A6\u2502\u00E7\u00B5\u00FB\u00D6") + "; " + kRezipUtf8,
      "warning: name not marked as UTF-8, installed as: " +
          Utf8(L"\u03A6\u2502\u00E7\u00B5\u00FB\u00D6\\\u03A6\u00AC\u00AC\u00B5\u00FF\u00C4.txt") +
          "; " + kRezipUtf8,
  };
  // Each name is a prepared archive under T:\testdata\host-archives, covering stored, streamed and
  // zip64 variants of the same game folder.
  for (const wchar_t* name :
       {L"python", L"python-stored-zip64", L"python-streamed", L"python-streamed-zip64", L"infozip",
        L"infozip-zip64", L"infozip-streamed", L"7z", L"7z-streamed", L"bsdtar", L"bsdtar-stored",
        L"bsdtar-zip64"}) {
    SCOPED_TRACE(Utf8(name));
    const PublishRun run = RunPublish(
        {L"package", L"check", L"T:\\testdata\\host-archives\\" + std::wstring(name) + L".zip",
         L"--launcher", L"bin/start.exe"});
    std::vector<std::string> start;
    // A seven-character prefix comparison covers infozip, infozip-zip64 and infozip-streamed.
    if (std::wstring(name).compare(0, 7, L"infozip") == 0) start = infoZipWarnings;
    start.push_back("OK");
    ExpectOutputStart(run, 0, start);
    // The launcher is given with a forward slash but installs under INSTALL-DIR with backslashes.
    EXPECT_TRUE(Contains(run.out, "  launcher as installed: INSTALL-DIR\\bin\\start.exe\n"));
  }
}

// Command-line and file-reading problems exit with 2, apart from a refusal (1) and acceptance (0).
// The text goes to standard error.
TEST(PublishPackageCheck, NeedsTheLauncherAndAnExistingPackage) {
  const std::wstring& folder = PublishFolder();
  PublishRun run = RunPublish({L"package", L"check", folder + L"\\good.zip"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(Lines(run.err).at(0), "missing option: --launcher");
  // The reason includes the Windows error code; 2 is ERROR_FILE_NOT_FOUND.
  run = RunPublish({L"package", L"check", folder + L"\\absent.zip", L"--launcher", L"Start.exe"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.err,
            "cannot read " + Utf8(folder) + "\\absent.zip: no such file (Windows error 2)\n");
  // A folder passed where the package belongs gets its own message instead of a Windows error.
  run = RunPublish({L"package", L"check", folder, L"--launcher", L"Start.exe"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.err, "cannot read " + Utf8(folder) + ": it is a folder, not a file\n");
}

}  // namespace
