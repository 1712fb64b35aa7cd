// Test fixtures around the ZIP code: the entries and contents the tests'
// archives share, archives written to real files in a scratch directory and
// opened, and an inspection run against them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "core/UniqueHandles.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "tests/support/ZipWriter.h"

// Bytes that deflate only in part, different per seed: every fourth byte is
// noise, the rest runs of letters.
std::string MixedBytes(std::size_t size, std::uint32_t seed = 7);

// The game's launcher ("MZ launcher") where the test packages keep it.
ZipWriterEntry Launcher(const std::string& name = "bin/start.exe");

// The one builder of the tests' game packages: every file under one root
// folder, which the inspection takes off, so that each file installs at the
// path it is given here; Files() is what the install must leave in the
// game's folder.
class GamePackageBuilder {
 public:
  explicit GamePackageBuilder(const std::string& root = "Veyrendal") : root_(root) {}

  // The root folder's own directory entry, which most archivers write.
  GamePackageBuilder& RootEntry();
  // A file at a '/'-separated path inside the game, deflated unless stored.
  GamePackageBuilder& File(const std::string& path, const std::string& data, bool stored = false);

  std::string Zip() const;
  // Installed path ('\'-separated) -> content.
  const std::map<std::wstring, std::string>& Files() const { return files_; }

 private:
  std::string root_;
  std::vector<ZipWriterEntry> entries_;
  std::map<std::wstring, std::string> files_;
};

// A copy of the entry with one change made, for tables of broken entries.
ZipWriterEntry With(ZipWriterEntry entry, const std::function<void(ZipWriterEntry&)>& change);

// A file whose name is marked as UTF-8.
ZipWriterEntry Utf8Entry(const std::string& name, const std::string& data = "u");

// Entry names a package may not carry, each refused as an unsupported entry
// (kMsgZipUnsupportedEntry): names that would leave the stage, name a device
// or a stream, be changed silently by Windows, or claim the installer's own
// prefixes. One table, read by every layer that judges a package (the
// inspection's own tests and the whole install job's hostile-archive suite),
// each name written as a UTF-8 entry beside the launcher.
struct RefusedName {
  const char* why;
  std::string name;
};
const std::vector<RefusedName>& RefusedEntryNames();

// The launcher and count - 1 stored one-byte files in a hundred folders, with
// a ZIP64 end record: the entry-count limit and one past it.
std::string ManyEntries(std::size_t count);

// An archive written to a file and opened through its handle, as the
// install job opens the package.
class ArchiveUnderTest {
 public:
  ZipResult Open(const std::wstring& path, const std::string& bytes);
  ZipArchive& archive() { return archive_; }
  // The handle the archive reads through (sought and read by the reader
  // alone): its position tells how far into the file the reader has come.
  HANDLE file() const { return file_.get(); }

 private:
  UniqueHandle file_;
  ZipArchive archive_;
};

// A manual-reset event standing in for the job's stop event.
struct StopEvent {
  StopEvent() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  UniqueHandle handle;
};

// An install directory and the archive's file inside one scratch folder.
struct InspectionRun {
  bool ok = false;
  std::wstring message;
  ZipInspection inspection;
};

// Paths used by an inspection: the install directory exists, the stage
// path does not (the inspection writes nothing).
struct InstallPaths {
  std::wstring installDirectory;
  std::wstring stagePath;
  std::wstring archivePath;
};

InstallPaths MakeInstallPaths(const std::wstring& scratch);

// Writes the archive, opens it and runs InspectZip with the given launcher.
InspectionRun InspectArchive(const InstallPaths& paths, const std::string& zip,
                             const std::wstring& launcher, ArchiveUnderTest& file,
                             HANDLE stopEvent);

// Test output names the reader's results.
void PrintTo(ZipResult result, std::ostream* out);
