// What the operator tool's tests hand it and how they read its answer:
// scratch files on the sandbox drive, manifests, packages as real archivers
// write them (built with the tests' ZIP writer), and expected output.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "rapidjson/document.h"
#include "tests/publish/PublishToolRunner.h"

// The test program's own folder on the sandbox drive (I:\publish-files-{GUID}),
// made on first use and removed with everything in it when the program ends.
const std::wstring& PublishFolder();

// Writes a scratch file into PublishFolder() and returns its path.
std::wstring ScratchFile(const std::wstring& name, const std::string& bytes);

// A manifest for `package` served from `url`, with further sources; its
// launcher is Game\Start.exe.
std::string ManifestFor(const std::string& package, const std::string& url,
                        const std::vector<std::string>& mirrors = {});

// "伺服器設定缺少必要欄位或欄位內容無效（KEY）。"
std::wstring FieldMessage(const wchar_t* key);

bool Contains(const std::string& text, const std::string& part);

// A game package as operators make it: the launcher and data under Game/.
extern const std::string kLauncherBytes;
std::string GamePackage(const std::string& data);

// Game/ as macOS's Archive Utility zips it: Unix modes, UTF-8 names marked
// as such, Finder's .DS_Store, an AppleDouble file beside its file, and
// __MACOSX/ holding the resource forks of three files.
std::string MacPackage();

// 遊戲\ as Explorer's "compressed folder" zips it on a Traditional Chinese
// Windows: MS-DOS attributes, names in Big5 without the UTF-8 flag, and
// Explorer's Thumbs.db and desktop.ini. The launcher is 遊戲\Start.exe,
// beside 遊戲\啟動.exe (an updater with a Chinese name).
std::string ExplorerPackage();

// Game/ as Info-ZIP's zip writes it on Linux: UTF-8 names without the flag,
// the launcher Game/啟動.exe among them.
std::string InfoZipPackage();

// "  longest path while installing: ..." for a path inside the package (as
// installed, backslashes) whose full path in the stage of players' default
// folder may be at most `allowed` characters long.
std::string LongestPathLine(const std::string& path, std::size_t allowed);

// The tool's --json answer, parsed; a document that is not an object fails
// the test.
rapidjson::Document ParseAnswer(const PublishRun& run);

// The tool's exit code, its standard output line by line, nothing on
// standard error.
void ExpectOutput(const PublishRun& run, DWORD exitCode, const std::vector<std::string>& lines);

// The same for output whose lines after the first `count` are not compared.
void ExpectOutputStart(const PublishRun& run, DWORD exitCode,
                       const std::vector<std::string>& lines);
