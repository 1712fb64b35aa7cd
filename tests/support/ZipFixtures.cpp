// Test fixtures around the ZIP code: real files in a scratch directory.
#include "tests/support/ZipFixtures.h"

#include <algorithm>

#include <ostream>
#include <vector>

#include "folder/PathUtils.h"
#include "tests/support/TestEnvironment.h"

std::string MixedBytes(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The state advances on every byte, but only every fourth byte takes its top byte. The rest
    // are a letter that changes every 64 bytes and wraps after Z: byte 65 is B, and byte 1664 is A
    // again.
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<char>(i % 4 == 0 ? (seed >> 24) : 'A' + (i / 64) % 26);
  }
  return data;
}

// The content begins with MZ, the start of a Windows executable image.
ZipWriterEntry Launcher(const std::string& name) { return FileEntry(name, "MZ launcher"); }

GamePackageBuilder& GamePackageBuilder::RootEntry() {
  // An entry for the root folder itself; the trailing slash marks a directory in a zip.
  entries_.push_back(DirectoryEntry(root_ + "/"));
  return *this;
}

GamePackageBuilder& GamePackageBuilder::File(const std::string& path, const std::string& data,
                                             bool stored) {
  // Every path goes under root_; stored chooses StoredEntry over FileEntry.
  entries_.push_back(stored ? StoredEntry(root_ + "/" + path, data)
                            : FileEntry(root_ + "/" + path, data));
  std::wstring installed(path.begin(), path.end());  // the tests' paths are ASCII
  // The expected-file map is keyed by the Windows form of the relative path, so bin/a.txt becomes
  // bin\a.txt. A second File with the same path adds a second zip entry, but files_ keeps only the
  // later data.
  std::replace(installed.begin(), installed.end(), L'/', L'\\');
  files_[installed] = data;
  return *this;
}

// Builds from the entries in the order they were added.
std::string GamePackageBuilder::Zip() const { return BuildZip(entries_); }

// The entry is taken by value, so the caller's entry is untouched and the changed copy is
// returned.
ZipWriterEntry With(ZipWriterEntry entry, const std::function<void(ZipWriterEntry&)>& change) {
  change(entry);
  return entry;
}

ZipWriterEntry Utf8Entry(const std::string& name, const std::string& data) {
  ZipWriterEntry entry = FileEntry(name, data);
  // Sets the flags to exactly kFlagUtf8Name, replacing whatever FileEntry put there.
  entry.flags = kFlagUtf8Name;
  return entry;
}

const std::vector<RefusedName>& RefusedEntryNames() {
  // Built once, on the first call, and the returned reference stays valid for the rest of the
  // program. Each case pairs a label with a name. Names that hold a zero byte are built with an
  // explicit length, because a plain literal would end at the first zero.
  static const std::vector<RefusedName> names = {
      // Out of the stage.
      {"parent step", "../escape.txt"},
      {"parent steps after a folder", "bin/../../escape.txt"},
      {"parent steps deep", "a/b/../../../../escape.txt"},
      {"parent step in the middle", "a/../b"},
      {"parent step with a backslash", "..\\escape.txt"},
      {"parent step alone", ".."},
      {"current step alone", "."},
      {"current step first", "./a"},
      {"current step in the middle", "a/./b"},
      {"absolute", "/escape.txt"},
      {"absolute, short", "/abs"},
      {"absolute with a backslash", "\\escape.txt"},
      {"UNC", "//server/share/escape.txt"},
      {"long-path prefix", "\\\\?\\C:\\escape.txt"},
      {"drive letter", "C:/escape.txt"},
      {"drive letter, short", "C:/x"},
      {"drive-relative", "C:escape.txt"},
      {"another drive", "I:\\escape.txt"},
      {"doubled separator", "a//b"},
      {"doubled backslash separator", "a\\\\b"},
      // Devices.
      {"con", "con"},
      {"CON with an extension", "CON.txt"},
      {"con with an extension", "con.txt"},
      {"nul with two extensions", "nul.tar.gz"},
      {"aux", "aux.log"},
      {"prn", "prn"},
      {"com1", "com1.txt"},
      {"LPT9", "LPT9.dat"},
      {"com1 in a folder", "d/com1"},
      {"com with superscript one", "com\xC2\xB9.txt"},
      {"LPT with superscript two", "LPT\xC2\xB2"},
      {"com with superscript three", "com\xC2\xB3"},
      {"clock$", "clock$"},
      {"CLOCK$ with an extension", "CLOCK$.txt"},
      {"clock$ in a folder", "d/clock$.txt"},
      {"conin$", "conin$"},
      {"conout$", "conout$.log"},
      // The installer's own names.
      {"stage prefix", ".mure-stage-x"},
      {"stage prefix, short", ".mure-stage-1"},
      {"cache prefix in capitals", ".MURE-INSTALLER-0123/a"},
      {"cache prefix in capitals, short", ".MURE-INSTALLER-x/a"},
      {"stage prefix in a folder", "bin/.mure-stage-{0}"},
      // Streams.
      {"stream", "a.txt:evil"},
      {"data stream", "a.txt::$DATA"},
      {"stream of a folder", "bin:stream/x"},
      {"stream, short", "a:b"},
      // What Windows would change.
      {"trailing dot", "a."},
      {"folder with a trailing dot", "dir./x"},
      {"folder with a trailing dot, short", "x./y"},
      {"trailing space", "a "},
      {"folder with a trailing space", "dir /x"},
      {"folder with a trailing space, short", "x /y"},
      // Characters a name cannot hold.
      {"control character", "a\x01"},
      {"control character before an extension", "a\x01.txt"},
      {"less-than", "a<b"},
      {"greater-than", "a>b"},
      {"bar", "a|b"},
      {"quote", "a\"b"},
      {"question mark", "a?b"},
      {"star", "a*b"},
      {"zero byte", std::string("a\0b", 3)},
      {"zero byte before a parent step", std::string("a\0/../x", 7)},
      // Longer than any path.
      {"name longer than a path", std::string(200, 'a') + "/" + std::string(200, 'b')},
  };
  return names;
}

std::string ManyEntries(std::size_t count) {
  std::vector<ZipWriterEntry> entries;
  entries.reserve(count);
  // The launcher counts toward count: ManyEntries(3) holds the launcher, d1/f1 and d2/f2, and a
  // count of 0 still yields the launcher alone.
  entries.push_back(Launcher());
  for (std::size_t i = 1; i < count; ++i) {
    // Entries spread over the folders d0 to d99, by i modulo 100.
    entries.push_back(StoredEntry("d" + std::to_string(i % 100) + "/f" + std::to_string(i), "x"));
  }
  ZipWriterOptions options;
  // The end of the archive is written in its zip64 form whatever the count.
  options.zip64End = true;
  return BuildZip(entries, options);
}

ZipResult ArchiveUnderTest::Open(const std::wstring& path, const std::string& bytes) {
  // The earlier handle is closed first; it was opened with no sharing, so the file could not be
  // replaced while it is held.
  file_.reset();
  if (!WriteWholeFile(path, bytes)) return ZipResult::ReadFailed;
  // No sharing, so nothing else can change the file while the archive reads it.
  file_ = UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) return ZipResult::ReadFailed;
  // file_ stays open after this returns, because archive_ reads through its handle.
  return archive_.Open(file_.get());
}

InstallPaths MakeInstallPaths(const std::wstring& scratch) {
  InstallPaths paths;
  paths.installDirectory = JoinPath(scratch, L"Game Install");
  // The result is ignored, so an install folder left by an earlier call is reused.
  CreateDirectoryW(paths.installDirectory.c_str(), nullptr);
  // A fixed stage name inside the install folder, so tests can expect its exact path.
  paths.stagePath =
      JoinPath(paths.installDirectory, L".mure-stage-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // The archive sits beside the install folder, not inside it.
  paths.archivePath = JoinPath(scratch, L"package.zip");
  return paths;
}

InspectionRun InspectArchive(const InstallPaths& paths, const std::string& zip,
                             const std::wstring& launcher, ArchiveUnderTest& file,
                             HANDLE stopEvent) {
  InspectionRun run;
  const ZipResult opened = file.Open(paths.archivePath, zip);
  // On failure the run comes back with only its message set.
  if (opened != ZipResult::Ok) {
    run.message = L"open failed";
    return run;
  }
  Manifest manifest;
  // Only the size and launcher are set; the manifest carries no name or hash here.
  manifest.size = zip.size();
  manifest.launcher = launcher;
  // The stage path and stopEvent pass straight through to InspectZip, which fills the inspection
  // and message of the run.
  run.ok = InspectZip(file.archive(), manifest, paths.installDirectory, paths.stagePath,
                      stopEvent, run.inspection, run.message);
  return run;
}

// Google Test finds this overload through argument-dependent lookup, so a failed check prints a
// ZipResult as its description rather than as a raw number.
void PrintTo(ZipResult result, std::ostream* out) { *out << DescribeZipResult(result); }
