// Hostile packages through the whole install job: every archive that tries to
// write outside its place, hide a link, lie about its sizes or blow up is
// refused with its message. What the inspection can see is refused before a
// single byte is written; what only the extraction sees leaves no stage; and
// no drive of the prefix gains, loses or changes anything else. Overlapping
// entries are not refused: they stay within the declared sizes that the
// limit and the free-space check are computed from.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "install/InstallJob.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "tests/reliability/DriveSnapshot.h"
#include "tests/reliability/Fuzz.h"
#include "tests/reliability/OverlapBomb.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VerifiedPackage.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

// The launcher path that Prepare hands to MakeVerifiedPackage for every package, so each package
// carries a valid launcher and only its hostile entry can cause the refusal.
const wchar_t kLauncher[] = L"bin\\start.exe";

// Where the install job notices the fault.
enum class SeenBy {
  Inspection,  // before any byte is written: the drives do not change at all
  Extraction,  // after the stage exists: it must be gone again
};

// One case of the corpus: its label for SCOPED_TRACE, the package bytes, the exact message the
// install job must return, and the stage at which the job must notice the fault.
struct HostileArchive {
  std::string name;
  std::string zip;
  const wchar_t* message;
  SeenBy seenBy;
};

// A package with one hostile entry beside the launcher.
std::string WithLauncher(std::vector<ZipWriterEntry> entries, const ZipWriterOptions& options = {}) {
  // Inserting at the front makes the launcher the first entry; `entries` is taken by value, so the
  // caller's list stays unchanged.
  entries.insert(entries.begin(), Launcher());
  return BuildZip(entries, options);
}

// Builds every case. `named` adds a case the inspection must refuse before writing anything.
// `late` adds a case found only during extraction, placed after a 900000-byte entry that is
// already staged by then.
std::vector<HostileArchive> Corpus() {
  std::vector<HostileArchive> corpus;
  // Every case added through this lambda is SeenBy::Inspection; it captures the corpus by
  // reference and fills it in place.
  const auto named = [&corpus](const std::string& name, const std::string& zip, const wchar_t* message) {
    corpus.push_back({name, zip, message, SeenBy::Inspection});
  };

  // Names that would leave the stage, name a device or a stream, be
  // silently changed by Windows or claim the installer's own prefixes: the
  // table every layer reads.
  for (const RefusedName& refused : RefusedEntryNames()) {
    // One case per row of the shared refused-name table; the label carries the row's `why`, so a
    // failure names the rule that broke.
    named(std::string("name: ") + refused.why, WithLauncher({Utf8Entry(refused.name)}),
          kMsgZipUnsupportedEntry);
  }
  named("CP437 name decoding to a device", WithLauncher({FileEntry("com\xFD.txt", "x")}),
        kMsgZipUnsupportedEntry);

  // Case clashes, including pairs outside ASCII.
  const auto clash = [&named](const std::string& name, const std::string& a, const std::string& b,
                              const wchar_t* message) {
    // Both names go into one archive beside the launcher. The expected message depends on whether
    // the clash is between two files or involves a folder implied by a path.
    named("case clash " + name, WithLauncher({Utf8Entry(a), Utf8Entry(b)}), message);
  };
  clash("ASCII", "a.txt", "A.TXT", kMsgZipPathConflict);
  clash("Latin-1", "\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", kMsgZipPathConflict);
  clash("Greek", "\xCE\xA3.txt", "\xCF\x83.txt", kMsgZipPathConflict);
  // The two entries differ only in the case of their first path segment, which is an implied
  // folder; that is why the implied-directory message is expected here rather than the path one.
  clash("Cyrillic folders", "\xD0\x96/a", "\xD0\xB6/b", kMsgZipImpliedDirectoryConflict);
  clash("fullwidth", "\xEF\xBC\xA1.txt", "\xEF\xBD\x81.txt", kMsgZipPathConflict);
  // A file named "data" and the folder implied by "DATA/x" collide once case is ignored.
  clash("file against folder", "data", "DATA/x", kMsgZipImpliedDirectoryConflict);

  // Links, whichever way the archive marks them.
  named("symlink by Unix mode", WithLauncher({With(FileEntry("link", "../../escape"), [](ZipWriterEntry& e) {
          e.versionMadeBy = kMadeByUnix;
          e.externalAttributes = 0xA1FF0000;
        })}),
        kMsgZipUnsupportedEntry);
  named("symlink by reparse attribute", WithLauncher({With(FileEntry("link", "x"), [](ZipWriterEntry& e) {
          e.versionMadeBy = kMadeByNtfs;
          e.externalAttributes = kDosReparsePoint;
        })}),
        kMsgZipUnsupportedEntry);
  named("symlink by PKWARE Unix extra field", WithLauncher({With(FileEntry("link", "x"), [](ZipWriterEntry& e) {
          e.centralExtra = ExtraRecord(kExtraUnixPkware, std::string(12, '\0') + "C:\\Windows");
        })}),
        kMsgZipUnsupportedEntry);
  named("symlink by ASi Unix extra field", WithLauncher({With(FileEntry("link", "x"), [](ZipWriterEntry& e) {
          const std::string target = "/etc/passwd";
          e.centralExtra = ExtraRecord(kExtraUnixAsi, Le32(0) + Le16(0xA1FF) +
                                                           Le32(static_cast<std::uint32_t>(target.size())) +
                                                           Le16(0) + Le16(0) + target);
        })}),
        kMsgZipUnsupportedEntry);
  named("device file by Unix mode", WithLauncher({With(FileEntry("dev", ""), [](ZipWriterEntry& e) {
          e.versionMadeBy = kMadeByUnix;
          e.externalAttributes = 0x21B60000;
        })}),
        kMsgZipUnsupportedEntry);

  // Offsets and sizes the inspection can check against the package.
  named("local header offset past the end", WithLauncher({With(FileEntry("a", "x"), [](ZipWriterEntry& e) {
          // An offset of 2^30 lies far past the end of a package that holds only a few small
          // entries, so the inspection can refuse it from the file size alone.
          e.localHeaderOffset = 1u << 30;
        })}),
        kMsgZipUnsupportedEntry);
  named("compressed size past the end", WithLauncher({With(FileEntry("a", "x"), [](ZipWriterEntry& e) {
          e.compressedSize = 1u << 30;
        })}),
        kMsgZipUnsupportedEntry);
  named("ZIP64 offset past the end", WithLauncher({With(FileEntry("a", "x"), [](ZipWriterEntry& e) {
          e.zip64 = true;
          e.localHeaderOffset = std::uint64_t{1} << 50;
        })}),
        kMsgZipUnsupportedEntry);
  // All bits set gives 2^64 − 1, which is above both 2^63 and the 2^40 size limit.
  named("ZIP64 sizes above 2^63", WithLauncher({With(FileEntry("a", "x"), [](ZipWriterEntry& e) {
          e.zip64 = true;
          e.uncompressedSize = ~std::uint64_t{0};
        })}),
        kMsgZipUnsupportedEntry);
  ZipWriterOptions lyingCount;
  lyingCount.zip64End = true;
  // The archive holds two entries, the launcher and "a", while the ZIP64 end record states 5.
  lyingCount.entryCount = 5;
  named("ZIP64 end record announcing more entries", WithLauncher({FileEntry("a", "x")}, lyingCount),
        kMsgZipUnsupportedEntry);
  // BuildZip has already produced the previous package's bytes, so reusing lyingCount is harmless.
  // A count of 1 is fewer than the two entries written, and it draws the distinct count-mismatch
  // message.
  lyingCount.entryCount = 1;
  named("ZIP64 end record announcing fewer entries", WithLauncher({FileEntry("a", "x")}, lyingCount),
        kMsgZipEntryCountMismatch);
  ZipWriterOptions lyingLocator;
  lyingLocator.zip64End = true;
  lyingLocator.zip64RecordOffset = std::uint64_t{1} << 40;
  // A locator or directory offset beyond the file stops the archive from opening at all, so the
  // open-failure message is expected, not an entry message.
  named("ZIP64 locator past the end", WithLauncher({FileEntry("a", "x")}, lyingLocator), kMsgZipOpenFailed);
  ZipWriterOptions lyingDirectory;
  lyingDirectory.centralDirectoryOffset = 1u << 30;
  named("central directory past the end", WithLauncher({FileEntry("a", "x")}, lyingDirectory),
        kMsgZipOpenFailed);
  ZipWriterOptions split;
  // A nonzero disk number marks the archive as split across disks.
  split.diskNumber = 3;
  named("split archive", WithLauncher({FileEntry("a", "x")}, split), kMsgZipStructureInvalid);

  // Entries the installer does not unpack at all.
  named("encrypted entry", WithLauncher({With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.flags = kFlagEncrypted; })}),
        kMsgZipUnsupportedEntry);
  named("masked local headers", WithLauncher({With(FileEntry("a", "x"), [](ZipWriterEntry& e) { e.flags = kFlagMaskedHeader; })}),
        kMsgZipUnsupportedEntry);
  // Each method number becomes its own case, so the label identifies which method was accepted by
  // mistake.
  for (const std::uint16_t method : {1, 6, 9, 12, 14, 93, 95, 98, 99}) {
    named("compression method " + std::to_string(method),
          WithLauncher({With(FileEntry("a", "x"), [method](ZipWriterEntry& e) { e.method = method; })}),
          kMsgZipUnsupportedEntry);
  }

  // Counts and totals.
  named("100,001 entries", ManyEntries(100001), kMsgZipStructureInvalid);
  // The entry holds one byte of data ("b") but declares `size` in ZIP64. Only the declared size
  // can trip the limit, and the package stays tiny.
  const auto declared = [](const std::string& name, std::uint64_t size) {
    return With(FileEntry(name, "b"), [size](ZipWriterEntry& e) {
      e.uncompressedSize = size;
      e.zip64 = true;
    });
  };
  // 2^40 + 1 = 1099511627777 bytes: one byte over the 2^40 bound that the overlapping-entries test
  // also checks against.
  named("bomb declaring 2^40 + 1 bytes in one entry", WithLauncher({declared("bomb", (std::uint64_t{1} << 40) + 1)}),
        kMsgZipTooLarge);
  // 2^39 + 2^38 + 2^39 = 2^40 + 2^38. Each entry alone is below 2^40, so only the summed total can
  // be refused.
  named("bomb passing 2^40 over three entries",
        WithLauncher({declared("b1", std::uint64_t{1} << 39), declared("b2", std::uint64_t{1} << 38),
                      declared("b3", std::uint64_t{1} << 39)}),
        kMsgZipTooLarge);

  // What only reading the data shows: each fault follows a large entry that
  // is already in the stage when the fault is found.
  const std::string big = PackageBytes(900000, 7);
  // The package layout is launcher, data/big.bin, then the bad entry last. The default message is
  // the entry check failure.
  const auto late = [&corpus, &big](const std::string& name, ZipWriterEntry bad,
                                    const wchar_t* message = kMsgZipEntryCheckFailed) {
    corpus.push_back({name, BuildZip({Launcher(), FileEntry("data/big.bin", big), bad}), message,
                      SeenBy::Extraction});
  };
  const std::string data = PackageBytes(300000, 9);
  // Each late case changes exactly one aspect of the same 300000-byte entry named data/late.bin.
  const auto entry = [&data](const std::function<void(ZipWriterEntry&)>& change) {
    return With(FileEntry("data/late.bin", data), change);
  };
  late("central size smaller than the data", entry([](ZipWriterEntry& e) { e.uncompressedSize = 1000; }));
  // 300001 is one byte more than the data really holds.
  late("central size larger than the data", entry([](ZipWriterEntry& e) { e.uncompressedSize = 300001; }));
  late("stored data longer than declared", entry([](ZipWriterEntry& e) {
         // Method 0 stores data as-is, so all 300000 bytes run past the declared 100.
         e.method = 0;
         e.uncompressedSize = 100;
       }));
  late("ZIP64 size lying", entry([](ZipWriterEntry& e) {
         e.zip64 = true;
         e.uncompressedSize = 5000000;
       }));
  // The local header's size disagrees with the central directory's size for the same entry.
  late("local header size lying", entry([](ZipWriterEntry& e) { e.localUncompressedSize = 10; }));
  late("local name escaping", entry([](ZipWriterEntry& e) { e.localName = "../../escape.bin"; }));
  late("local link field", entry([](ZipWriterEntry& e) {
         e.localExtra = ExtraRecord(kExtraUnixPkware, std::string(12, '\0') + "C:\\Windows");
       }));
  late("wrong CRC", entry([](ZipWriterEntry& e) { e.crc = 0xDEADBEEF; }));
  late("data descriptor CRC lying", entry([](ZipWriterEntry& e) {
         e.descriptor = true;
         e.descriptorCrc = 1;
       }));
  late("data descriptor size lying", entry([](ZipWriterEntry& e) {
         e.descriptor = true;
         e.descriptorUncompressedSize = 7;
       }));
  late("ZIP64 data descriptor lying", entry([](ZipWriterEntry& e) {
         e.descriptor = true;
         e.descriptor64 = true;
         e.descriptorCompressedSize = 3;
       }));
  late("data descriptor missing", entry([](ZipWriterEntry& e) { e.descriptorMissing = true; }));
  late("bytes hidden behind the deflate stream", entry([](ZipWriterEntry& e) { e.trailingBytes = "MZ hidden"; }));
  late("deflate stream cut short", entry([](ZipWriterEntry& e) { e.cutCompressed = 40; }));
  late("corrupt deflate stream", entry([](ZipWriterEntry& e) { e.compressed = std::string(64, '\xFF'); }));
  // With its signature replaced, the local header cannot be read, which gives a header-read
  // message instead of the entry check failure.
  late("local header missing", entry([](ZipWriterEntry& e) { e.localSignature = 0x08074B50; }),
       kMsgReadZipEntryHeader);
  return corpus;
}

// Set when any progress report reaches the Extracting stage; this tells the two SeenBy groups
// apart.
struct ProgressLog {
  bool extracting = false;
};

void RecordProgress(const ProgressState& state, void* context) {
  if (state.stage == Extracting) static_cast<ProgressLog*>(context)->extracting = true;
}

// Makes paths printable in failure output: every character at or above 0x80 becomes '?', one path
// per line.
std::string Narrow(const std::vector<std::wstring>& paths) {
  std::string text;
  for (const std::wstring& path : paths) {
    for (wchar_t c : path) text += c < 0x80 ? static_cast<char>(c) : '?';
    text += "\n";
  }
  return text;
}

// Sums the sizes of snapshot items whose path starts with `folder` plus a backslash. The folder
// itself is not counted, and neither is a sibling such as "Games2".
std::uint64_t BytesUnder(const DriveSnapshot& snapshot, const std::wstring& folder) {
  std::uint64_t total = 0;
  for (const auto& [path, item] : snapshot) {
    if (path.compare(0, folder.size() + 1, folder + L"\\") == 0) total += item.size;
  }
  return total;
}

class HostileArchiveTest : public DesktopTest {
 protected:
  // The suite name passed to DesktopTest; scratch_ and desktop_ used below come from that base.
  HostileArchiveTest() : DesktopTest(L"hostile-archives") {}

  void SetUp() override {
    DesktopTest::SetUp();
    // A manual-reset event that starts unsignalled and is never set, so no job is asked to stop.
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }

  // A fresh install directory with the package cached in it, as a finished
  // download leaves it.
  bool Prepare(const std::string& zip, std::wstring& games, DownloadOutcome& download) {
    // Removing the previous case's folder first means each case starts from an empty Games folder
    // holding only the newly cached package.
    games = JoinPath(scratch_.path(), L"Games");
    RemoveTree(games);
    return CreateDirectoryW(games.c_str(), nullptr) &&
           MakeVerifiedPackage(games, zip, kLauncher, download);
  }

  UniqueHandle stop_;
};

TEST_F(HostileArchiveTest, EveryHostileArchiveIsRefusedAndNothingOutsideTheStageChanges) {
  const std::vector<HostileArchive> corpus = Corpus();
  // `failures` counts failing cases for ReportSuite; the other two counters count passing cases of
  // each group for the printed summary.
  std::size_t failures = 0, beforeAnyByte = 0, stageRemoved = 0;
  for (const HostileArchive& hostile : corpus) {
    SCOPED_TRACE(hostile.name);
    std::wstring games;
    DownloadOutcome download;
    // A package that cannot be cached counts as a failed case, and the job is not run for it.
    if (!Prepare(hostile.zip, games, download)) {
      ADD_FAILURE() << "could not cache the package";
      ++failures;
      continue;
    }
    // Changes are compared with no excluded folders, so any change on the prefix's drives fails
    // the case, including a leftover inside Games.
    const DriveSnapshot before = TakeSnapshot();
    // A stage that is created and removed again leaves both snapshots equal, but it still moves
    // the folder's write time; this catches it.
    const std::uint64_t folderTime = FolderWriteTime(games);
    ProgressLog log;
    const InstallOutcome outcome = RunInstallJob(games, download, stop_.get(), RecordProgress, &log);
    const std::vector<std::wstring> changes = CompareSnapshots(before, TakeSnapshot());

    bool ok = true;
    // Each condition is reported through EXPECT_TRUE and folded into `ok`, so a case counts once
    // however many of its conditions fail.
    const auto check = [&ok](bool condition, const std::string& what) {
      EXPECT_TRUE(condition) << what;
      ok = ok && condition;
    };
    check(!outcome.succeeded, "refused");
    check(outcome.message == hostile.message, "its message");
    // The refusal must not throw away the cached verified package; the same cache has to stay
    // installable.
    check(!outcome.mustRedownload, "the verified package stays usable");
    check(changes.empty(), "drives unchanged:\n" + Narrow(changes));
    if (hostile.seenBy == SeenBy::Inspection) {
      // Nothing was even created and removed again in the install directory.
      check(!log.extracting && FolderWriteTime(games) == folderTime, "refused before any byte");
      beforeAnyByte += ok ? 1 : 0;
    } else {
      // An extraction case must really have reached extraction, otherwise it would not be testing
      // stage removal.
      check(log.extracting, "refused while extracting");
      stageRemoved += ok ? 1 : 0;
    }
    failures += ok ? 0 : 1;
  }
  std::printf("hostile archives: %zu refused before any byte, %zu after extraction began with the "
              "stage removed\n",
              beforeAnyByte, stageRemoved);
  ReportSuite("hostile-archives", corpus.size(), failures);
  EXPECT_EQ(failures, 0u);
}

// OverlappingBomb fills `declared` with the total size the entries claim; the package itself is
// far smaller.
TEST_F(HostileArchiveTest, OverlappingEntriesStayWithinTheirDeclaredSizes) {
  std::uint64_t declared = 0;
  const std::string zip = OverlappingBomb(24, 2 * 1024 * 1024, declared);
  std::wstring games;
  DownloadOutcome download;
  ASSERT_TRUE(Prepare(zip, games, download));

  // What the limit and the free-space check are computed from.
  ZipInspection inspection;
  {
    UniqueHandle file(CreateFileW(download.packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ZipArchive archive;
    ASSERT_EQ(archive.Open(file.get()), ZipResult::Ok);
    std::wstring message;
    ASSERT_TRUE(InspectZip(archive, download.manifest, games,
                           JoinPath(games, L".mure-stage-{00000000-0000-0000-0000-000000000000}"),
                           stop_.get(), inspection, message));
  }
  // The inspection's total must equal the bomb's own sum and stay within 2^40, so the job accepts
  // the package.
  EXPECT_EQ(inspection.totalSize, declared);
  EXPECT_LE(inspection.totalSize, std::uint64_t{1} << 40);

  const DriveSnapshot before = TakeSnapshot();
  ProgressLog log;
  const InstallOutcome outcome = RunInstallJob(games, download, stop_.get(), RecordProgress, &log);
  const DriveSnapshot after = TakeSnapshot();
  ASSERT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.message);
  // Only the game, the shortcut and the removed cache differ; the game holds
  // exactly the declared bytes, however small the package was.
  const std::vector<std::wstring> changes = CompareSnapshots(before, after, {games + L"\\", desktop_ + L"\\"});
  EXPECT_TRUE(changes.empty()) << Narrow(changes);
  // Beside the game only the install record, the installer's own account of it.
  const std::uint64_t recordBytes = ReadWholeFile(games + L"\\.mure-installer-record").size();
  EXPECT_GT(recordBytes, 0u);
  // What the game folder holds beyond the record must equal exactly the declared total: each
  // overlapping entry is written out in full, never more.
  EXPECT_EQ(BytesUnder(after, games) - recordBytes, declared);
  std::printf("overlapping entries: a %zu-byte package declares and writes %llu bytes (ratio %llu), "
              "all counted by the size limit and the free-space check\n",
              zip.size(), static_cast<unsigned long long>(declared),
              static_cast<unsigned long long>(declared / zip.size()));
  // One case, failed if any assertion in this test failed.
  ReportSuite("overlapping-entries", 1, HasFailure() ? 1 : 0);
}

}  // namespace
