// Mutated packages through the ZIP reader and InspectZip: nothing may crash,
// hang or throw, a refusal carries one of the inspection's messages, and an
// archive the inspection accepts holds only safe names whose data the
// reader delivers within the declared sizes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/UniqueHandles.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

const wchar_t kLauncher[] = L"bin\\start.exe";

std::string Text(std::size_t size, char seed) {
  std::string text;
  while (text.size() < size) text += std::string("talvoria ") + seed++ + " data line\n";
  text.resize(size);
  return text;
}

// Valid packages covering the reader's paths: a stripped game root, stored
// and deflated data, descriptors of every form, UTF-8 and CP437 names, ZIP64
// records, a comment.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  seeds.push_back(BuildZip({DirectoryEntry("Game/"), Launcher("Game/bin/start.exe"),
                            FileEntry("Game/data/a.txt", Text(300, 'a')),
                            DirectoryEntry("Game/data/empty/")}));

  const ZipWriterEntry stored = StoredEntry("readme.txt", Text(90, 'r'));
  ZipWriterEntry described = FileEntry("data/d.bin", Text(200, 'd'));
  described.descriptor = true;
  ZipWriterEntry bare = FileEntry("data/e.bin", Text(50, 'e'));
  bare.descriptor = true;
  bare.descriptorSignature = false;
  ZipWriterEntry utf8 = FileEntry("data/\xE9\x81\x8A\xE6\x88\xB2.txt", "game");
  utf8.flags = kFlagUtf8Name;
  ZipWriterEntry cp437 = FileEntry("data/caf\x82.txt", "cafe");
  ZipWriterOptions comment;
  comment.comment = "operator build 1";
  seeds.push_back(BuildZip({FileEntry("bin/start.exe", "MZ"), stored, described, bare, utf8, cp437},
                           comment));

  ZipWriterEntry wide = FileEntry("Game/bin/start.exe", Text(120, 'z'));
  wide.zip64 = true;
  ZipWriterEntry wideDescribed = FileEntry("Game/x.dat", Text(70, 'x'));
  wideDescribed.descriptor = true;
  wideDescribed.descriptor64 = true;
  ZipWriterEntry unixFile = FileEntry("Game/run.sh", "#!/bin/sh\n");
  unixFile.versionMadeBy = kMadeByUnix;
  unixFile.externalAttributes = 0x81A40000;
  ZipWriterOptions zip64;
  zip64.zip64End = true;
  seeds.push_back(BuildZip({wide, wideDescribed, unixFile}, zip64));
  return seeds;
}

// Structure-aware edits: a field of a record the reader parses gets a value
// that sits on a boundary.
std::string MutateField(Mutator& mutator, std::string data) {
  static const std::uint64_t kValues[] = {0,          1,          2,          29,
                                          30,         46,         0x7F,       0x80,
                                          0xFF,       0x7FFF,     0x8000,     0xFFFF,
                                          0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFE,
                                          0xFFFFFFFF, 1ULL << 32, 1ULL << 40, ~0ULL};
  std::vector<std::size_t> records;
  for (std::size_t at = data.find("PK"); at != std::string::npos; at = data.find("PK", at + 1)) {
    records.push_back(at);
  }
  const std::size_t edits = 1 + mutator.Below(3);
  for (std::size_t e = 0; e < edits && !data.empty(); ++e) {
    std::size_t at = records.empty() ? mutator.Below(data.size())
                                     : records[mutator.Below(records.size())] + mutator.Below(56);
    std::uint64_t value = kValues[mutator.Below(sizeof kValues / sizeof kValues[0])];
    if (mutator.Below(4) == 0) value = data.size() - mutator.Below(std::min<std::size_t>(data.size(), 64));
    const std::size_t width = std::size_t{1} << mutator.Below(4);
    for (std::size_t b = 0; b < width && at + b < data.size(); ++b) {
      data[at + b] = static_cast<char>(value >> (8 * b));
    }
  }
  return data;
}

// The package file, rewritten in place for every input: one handle and no
// file creation per input keeps 100,000 inputs fast under Wine.
class PackageFile {
 public:
  explicit PackageFile(const std::wstring& path)
      : handle_(UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))) {}
  bool ok() const { return static_cast<bool>(handle_); }
  HANDLE get() const { return handle_.get(); }

  bool Rewrite(const std::string& bytes) {
    LARGE_INTEGER zero{};
    DWORD wrote = 0;
    return SetFilePointerEx(handle_.get(), zero, nullptr, FILE_BEGIN) &&
           (bytes.empty() || (WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                        &wrote, nullptr) &&
                              wrote == bytes.size())) &&
           SetEndOfFile(handle_.get());
  }

 private:
  UniqueHandle handle_;
};

bool NameIsSafe(const std::wstring& name) {
  if (name.empty()) return true;  // the stripped game root
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find(L'\\', start);
    if (!IsAllowedInstallComponent(name.substr(start, end - start))) return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}

// What an accepted inspection promises the extraction.
bool InspectionHolds(const ZipInspection& inspection, const ZipArchive& archive) {
  if (inspection.entries.size() != archive.EndInfo().entryCount) return false;
  if (inspection.topLevelNames.empty() || inspection.launcherRelativePath.empty()) return false;
  if (inspection.totalSize > (std::uint64_t{1} << 40)) return false;  // 1 TiB unpacked at most
  for (const ZipEntryInfo& entry : inspection.entries) {
    if (!NameIsSafe(entry.name) || (entry.isDirectory && entry.size != 0)) return false;
  }
  for (const std::wstring& name : inspection.topLevelNames) {
    if (name.find(L'\\') != std::wstring::npos || !NameIsSafe(name)) return false;
  }
  return true;
}

// Reads every entry's data the way the extraction does, into memory: the
// reader must never hand out more than the entry declares.
bool DataStaysWithinDeclaredSizes(ZipArchive& archive, const ZipInspection& inspection,
                                  std::vector<unsigned char>& buffer, std::size_t& intactEntries) {
  ZipResult position = archive.GoToFirstEntry();
  for (const ZipEntryInfo& info : inspection.entries) {
    if (position != ZipResult::Ok) return false;  // the inspection walked these same entries
    if (archive.OpenEntry() == ZipResult::Ok) {
      std::uint64_t produced = 0;
      bool intact = true;
      while (true) {
        std::size_t n = 0;
        if (archive.ReadEntryData(buffer.data(), buffer.size(), n) != ZipResult::Ok) {
          intact = false;
          break;
        }
        if (n == 0) break;
        if (n > buffer.size()) return false;
        produced += n;
        if (produced > info.size) {
          intact = false;
          break;
        }
      }
      const ZipCentralEntry* central = archive.CurrentEntry();
      if (intact && central && (central->flags & kFlagDataDescriptor) != 0) {
        intact = VerifyDataDescriptor(archive, archive.LocalHeader(), *central);
      }
      // What the extraction keeps: every check passed and exactly the
      // declared size arrived.
      intact = archive.CloseEntry() == ZipResult::Ok && intact && produced == info.size;
      intactEntries += intact ? 1 : 0;
    }
    position = archive.GoToNextEntry();
  }
  return true;
}

const std::set<std::wstring>& InspectionMessages() {
  static const std::set<std::wstring> messages = {
      kMsgZipStructureInvalid, kMsgZipUnsupportedEntry,      kMsgZipTooLarge,
      kMsgZipEntryCountMismatch, kMsgZipLayoutOrLauncher,    kMsgExtractPathTooLong,
      kMsgZipImpliedDirectoryConflict, kMsgZipPathConflict, kMsgTopLevelItemExists};
  return messages;
}

// Watches the fuzzing thread from beside it: an input that keeps that thread
// busy for a second of its own processor time is a hang in all but name (the
// seeds take well under a millisecond). Processor time rather than the
// clock, so that other programs on a loaded machine cannot make an input
// look slow; read a few times a second, since reading it costs more than an
// input under Wine.
class HangWatch {
 public:
  HangWatch() {
    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                    THREAD_QUERY_INFORMATION, FALSE, 0);
    fuzzing_.reset(thread);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~HangWatch() { Stop(); }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

  void Begin(std::size_t input) { input_.store(input, std::memory_order_relaxed); }

  // The inputs seen hanging.
  std::vector<std::size_t> Stop() {
    if (watcher_.joinable()) {
      SetEvent(stop_.get());
      watcher_.join();
    }
    return hung_;
  }

 private:
  static constexpr std::uint64_t kHangTicks = 10000000;  // one second in 100-ns units

  std::uint64_t ProcessorTime() const {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(fuzzing_.get(), &created, &exited, &kernel, &user)) return 0;
    const auto join = [](const FILETIME& t) {
      return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    return join(kernel) + join(user);
  }

  void Watch() {
    std::size_t watched = input_.load();
    std::uint64_t since = ProcessorTime();
    while (WaitForSingleObject(stop_.get(), 250) == WAIT_TIMEOUT) {
      const std::size_t now = input_.load();
      const std::uint64_t used = ProcessorTime();
      if (now != watched) {
        watched = now;
        since = used;
      } else if (used - since > kHangTicks && (hung_.empty() || hung_.back() != now)) {
        hung_.push_back(now);
      }
    }
  }

  UniqueHandle fuzzing_;
  UniqueHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<std::size_t> input_{0};
  std::vector<std::size_t> hung_;
  std::thread watcher_;
};

TEST(Fuzz, ZipReaderAndInspection) {
  ScratchDirectory scratch(L"zip-fuzz");
  ASSERT_FALSE(scratch.path().empty());
  const std::wstring installDirectory = JoinPath(scratch.path(), L"Game Install");
  ASSERT_TRUE(CreateDirectoryW(installDirectory.c_str(), nullptr));
  const std::wstring stagePath =
      JoinPath(installDirectory, L".mure-stage-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  PackageFile file(JoinPath(scratch.path(), L"package.zip"));
  ASSERT_TRUE(file.ok());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));

  const std::vector<std::string> corpus = Seeds();
  Manifest manifest;
  manifest.launcher = kLauncher;
  for (const std::string& seed : corpus) {
    ASSERT_TRUE(file.Rewrite(seed));
    ZipArchive archive;
    ASSERT_EQ(archive.Open(file.get()), ZipResult::Ok);
    manifest.size = seed.size();
    ZipInspection inspection;
    std::wstring message;
    ASSERT_TRUE(InspectZip(archive, manifest, installDirectory, stagePath, stop.get(), inspection,
                           message))
        << "seed must be accepted";
  }

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  HangWatch watch;
  std::vector<unsigned char> buffer(64 * 1024);
  Mutator mutator(20240611);
  const std::size_t iterations = FuzzIterations();
  std::size_t failures = 0, hangs = 0, unopened = 0, accepted = 0, intactEntries = 0;
  LONGLONG slowest = 0;
  for (std::size_t i = 0; i < iterations; ++i) {
    const std::string& seed = corpus[i % corpus.size()];
    const std::string input =
        mutator.Below(2) == 0 ? mutator.Mutate(seed, corpus) : MutateField(mutator, seed);
    if (!file.Rewrite(input)) {
      ADD_FAILURE() << "cannot rewrite the package file at iteration " << i;
      ++failures;
      break;
    }
    watch.Begin(i);
    LARGE_INTEGER started, ended;
    QueryPerformanceCounter(&started);
    try {
      ZipArchive archive;
      if (archive.Open(file.get()) != ZipResult::Ok) {
        ++unopened;
      } else {
        manifest.size = input.size();
        ZipInspection inspection;
        std::wstring message;
        if (InspectZip(archive, manifest, installDirectory, stagePath, stop.get(), inspection,
                       message)) {
          ++accepted;
          const char* broken = !message.empty()                      ? "message set"
                               : !InspectionHolds(inspection, archive) ? "inspection rule"
                               : !DataStaysWithinDeclaredSizes(archive, inspection, buffer,
                                                               intactEntries)
                                   ? "data past its size"
                                   : nullptr;
          if (broken != nullptr) {
            ADD_FAILURE() << "accepted input breaks a rule (" << broken << ") at iteration " << i;
            ++failures;
          }
        } else if (InspectionMessages().count(message) == 0) {
          ADD_FAILURE() << "refusal without an inspection message at iteration " << i;
          ++failures;
        }
      }
    } catch (...) {
      ADD_FAILURE() << "exception at iteration " << i;
      ++failures;
    }
    QueryPerformanceCounter(&ended);
    slowest = std::max(slowest, ended.QuadPart - started.QuadPart);
  }
  for (const std::size_t input : watch.Stop()) {
    ADD_FAILURE() << "input " << input << " kept the reader busy for over a second";
    ++hangs;
  }
  // Nothing of the inspection may have reached the install directory.
  EXPECT_TRUE(IsPathAbsent(stagePath));
  std::printf("zip fuzz: %zu inputs, %zu not opened, %zu accepted, %zu entries read intact, "
              "%zu hangs, slowest %lld us (wall clock)\n",
              iterations, unopened, accepted, intactEntries, hangs,
              static_cast<long long>(slowest * 1000000 / frequency.QuadPart));
  ReportSuite("fuzz-zip", iterations, failures + hangs);
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(hangs, 0u);
}

}  // namespace
