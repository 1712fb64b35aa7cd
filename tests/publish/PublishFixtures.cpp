// Fixtures of the operator tool's tests.
#include "tests/publish/PublishFixtures.h"

#include <gtest/gtest.h>

#include "core/Utf8.h"
#include "net/NetMessages.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

// Set on every entry MacEntry makes. ExplorerPackage and InfoZipPackage build their entries
// without it, so their names reach the tool unmarked.
constexpr std::uint16_t kUtf8NameFlag = 0x800;
constexpr std::uint16_t kMadeByMac = 0x0315;  // Unix host, version 2.1
// The Unix mode goes in the upper 16 bits of an entry's external attributes. The folder value also
// sets the low bit 0x10.
constexpr std::uint32_t kUnixFile = 0100644u << 16;
constexpr std::uint32_t kUnixFolder = (040755u << 16) | 0x10;

// An entry as Archive Utility writes it: Unix mode, UTF-8 flag.
ZipWriterEntry MacEntry(const std::string& name, const std::string& data) {
  ZipWriterEntry entry = FileEntry(name, data);
  entry.versionMadeBy = kMadeByMac;
  entry.flags = kUtf8NameFlag;
  // A name ending in '/' is a folder: it takes the folder attributes and method 0, so it is stored
  // rather than compressed.
  entry.externalAttributes = name.back() == '/' ? kUnixFolder : kUnixFile;
  if (name.back() == '/') entry.method = 0;
  return entry;
}

// Explorer's names are in the system's ANSI code page, unmarked.
const std::string kGameBig5 = "\xB9\x43\xC0\xB8";         // 遊戲
const std::string kUpdaterBig5 = "\xB1\xD2\xB0\xCA.exe";  // 啟動.exe
const std::string kDataBig5 = "\xB8\xEA\xAE\xC6";         // 資料
const std::string kReadmeBig5 = "\xBB\xA1\xA9\xFA.txt";   // 說明.txt

}  // namespace

// A function-local static, so every test in the program shares one folder. It is made on the first
// call and destroyed when the program exits.
const std::wstring& PublishFolder() {
  static const ScratchDirectory folder(L"publish-files");
  return folder.path();
}

// A failed write records a test failure but still returns the path. The caller then goes on and
// fails on what the tool says.
std::wstring ScratchFile(const std::wstring& name, const std::string& bytes) {
  const std::wstring path = PublishFolder() + L"\\" + name;
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  return path;
}

// Package(package, false) leaves chunk digests out, which is why the expected details of these
// manifests read "chunk digests: none".
std::string ManifestFor(const std::string& package, const std::string& url,
                        const std::vector<std::string>& mirrors) {
  return ManifestJson()
      .Package(package, false)
      .Url(url)
      .Mirrors(mirrors)
      .Launcher("Game\\Start.exe")
      .Text();
}

// Wraps the key in the installer's own prefix and suffix. FieldMessage(L"size") gives the prefix,
// size and the suffix, the exact text the tool prints first when that field is refused.
std::wstring FieldMessage(const wchar_t* key) {
  return std::wstring(kMsgManifestFieldPrefix) + key + kMsgManifestFieldSuffix;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Tests add its length to their data's to predict the "bytes unpacked" line, e.g. plus 10 for
// "level data".
const std::string kLauncherBytes = "MZ launcher of the test game";

std::string GamePackage(const std::string& data) {
  return GamePackageBuilder("Game")
      .RootEntry()
      .File("Start.exe", kLauncherBytes)
      .File("data/level1.bin", data)
      .Zip();
}

std::string MacPackage() {
  // The explicit length of 4 is needed because the first byte is NUL. Built from the literal
  // alone, the string would stop there and lose the rest.
  const std::string fork = std::string("\x00\x05\x16\x07", 4) + "Mac OS X        resource fork";
  return BuildZip({
      MacEntry("Game/", ""),
      MacEntry("Game/Start.exe", kLauncherBytes),
      MacEntry("Game/.DS_Store", "Bud1 finder settings"),
      MacEntry("Game/\xE8\xAA\xAA\xE6\x98\x8E.txt", "readme"),  // Game/說明.txt
      MacEntry("Game/data/", ""),
      MacEntry("Game/data/level1.bin", "level data"),
      MacEntry("Game/data/._level1.bin", fork),
      MacEntry("__MACOSX/", ""),
      MacEntry("__MACOSX/Game/", ""),
      MacEntry("__MACOSX/Game/._Start.exe", fork),
      MacEntry("__MACOSX/Game/._\xE8\xAA\xAA\xE6\x98\x8E.txt", fork),
  });
}

std::string ExplorerPackage() {
  const std::string game = kGameBig5 + "/";
  return BuildZip({
      DirectoryEntry(game),
      FileEntry(game + "Start.exe", kLauncherBytes),
      FileEntry(game + kUpdaterBig5, "MZ updater"),
      FileEntry(game + "Thumbs.db", "thumbnails"),
      FileEntry(game + "desktop.ini", "[.ShellClassInfo]"),
      DirectoryEntry(game + kDataBig5 + "/"),
      FileEntry(game + kDataBig5 + "/" + kReadmeBig5, "readme"),
  });
}

std::string InfoZipPackage() {
  // Built with FileEntry's flags, so its UTF-8 name carries no UTF-8 flag. Only this entry's
  // versionMadeBy is changed; the other two keep their defaults.
  ZipWriterEntry launcher = FileEntry("Game/\xE5\x95\x9F\xE5\x8B\x95.exe", kLauncherBytes);
  launcher.versionMadeBy = 0x031E;  // Unix, version 3.0
  return BuildZip({DirectoryEntry("Game/"), launcher, FileEntry("Game/data.bin", "data")});
}

std::string LongestPathLine(const std::string& path, std::size_t allowed) {
  // The braces hold 36 X's, as many characters as a GUID's text form, so the stage is 60
  // characters long, like a real stage folder's.
  const std::string stage = "C:\\Murelo\\.mure-stage-{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // Worked example for Game\data: 60 + 1 for the separator + 9 = 70. With allowed 247, the line
  // says players' folders may be 177 characters longer than C:\Murelo.
  const std::size_t length = stage.size() + 1 + path.size();
  return "  longest path while installing: " + stage + "\\" + path + ", " + std::to_string(length) +
         " characters (Windows allows " + std::to_string(allowed) +
         "): players' folders may be up to " + std::to_string(allowed - length) +
         " characters longer than C:\\Murelo";
}

rapidjson::Document ParseAnswer(const PublishRun& run) {
  rapidjson::Document answer;
  answer.Parse(run.out.c_str());
  EXPECT_FALSE(answer.HasParseError()) << run.out;
  EXPECT_TRUE(answer.IsObject()) << run.out;
  // Replaces a failed parse with an empty object, so callers always get an object. The EXPECTs
  // above have already recorded the failure.
  if (answer.HasParseError() || !answer.IsObject()) answer.SetObject();
  return answer;
}

void ExpectOutput(const PublishRun& run, DWORD exitCode, const std::vector<std::string>& lines) {
  EXPECT_EQ(run.exitCode, exitCode) << run.out << run.err;
  // Compares every line, so an extra or a missing line fails. The streamed output shows what the
  // tool actually printed.
  EXPECT_EQ(Lines(run.out), lines) << run.out;
  EXPECT_EQ(run.err, "");
}

void ExpectOutputStart(const PublishRun& run, DWORD exitCode,
                       const std::vector<std::string>& lines) {
  EXPECT_EQ(run.exitCode, exitCode) << run.out << run.err;
  std::vector<std::string> start = Lines(run.out);
  // Cuts the output to as many lines as expected. Output with fewer lines still fails, since the
  // two sizes then differ.
  if (start.size() > lines.size()) start.resize(lines.size());
  EXPECT_EQ(start, lines) << run.out;
  EXPECT_EQ(run.err, "");
}
