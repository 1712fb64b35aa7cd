// Whole-package verification, promotion to package.zip, and the install
// job's reopening of the verified package.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "download/DownloadMessages.h"
#include "download/FileReadAhead.h"
#include "download/PackageVerification.h"
#include "net/Sha256Hasher.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadRefusal.h"

namespace {

// Verification reads, reports and looks for a stop once per MiB, and its
// helper reads at most four blocks ahead of the hashing: the figures the
// expectations below are written in, not the product's own constants.
constexpr std::uint64_t kBlock = 1048576;
constexpr std::uint64_t kBlocksReadAhead = 4;

std::vector<ProgressState> gReports;
HANDLE gStopAfterFirstBlock = nullptr;
// A second, writable handle that cuts the file short after the first block.
HANDLE gCutAfterFirstBlock = nullptr;
std::uint64_t gCutTo = 0;

void Collect(const ProgressState& state, void*) {
  gReports.push_back(state);
  if (gStopAfterFirstBlock != nullptr && state.done > 0) SetEvent(gStopAfterFirstBlock);
  if (gCutAfterFirstBlock != nullptr && state.done > 0) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(gCutTo);
    SetFilePointerEx(gCutAfterFirstBlock, at, nullptr, FILE_BEGIN);
    SetEndOfFile(gCutAfterFirstBlock);
    gCutAfterFirstBlock = nullptr;
  }
}

std::string Content(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

Manifest ManifestFor(const std::string& data) {
  Manifest manifest;
  manifest.size = data.size();
  Sha256Hex(data, manifest.sha256);
  return manifest;
}

// The read-ahead reads on a helper thread; when the system refuses to start
// one, the caller reads each block itself: the same blocks, and the same
// error where the file is shorter than it was told.
TEST(FileReadAhead, HelperRefusedReadsTheSameBlocksItself) {
  ScratchDirectory scratch(L"read-ahead");
  const std::wstring path = scratch.path() + L"\\package.zip";
  const std::string data = Content(300000);
  ASSERT_TRUE(WriteWholeFile(path, data));
  const DWORD kBlock = 65536;
  for (const bool refused : {false, true}) {
    for (const std::uint64_t told : {std::uint64_t{300000}, std::uint64_t{400000}}) {
      SCOPED_TRACE(std::string(refused ? "helper refused, " : "helper started, ") +
                   (told == data.size() ? "whole file" : "file shorter than told"));
      UniqueHandle file;
      ASSERT_TRUE(OpenPlainFile(file, path, GENERIC_READ, OPEN_EXISTING));
      FileReadAhead reader(file.get(), told, kBlock, 4);
      if (refused) {
        ThreadRefusal refusal;
        ASSERT_TRUE(refusal.Refusing());
        reader.Start();
      } else {
        reader.Start();
      }
      std::string read;
      DWORD error = ERROR_SUCCESS;
      while (read.size() < told && error == ERROR_SUCCESS) {
        const FileReadAhead::Block& block = reader.Next();
        read.append(reinterpret_cast<const char*>(block.data.get()), block.length);
        error = block.error;
        reader.Done();
      }
      EXPECT_EQ(read, data);
      EXPECT_EQ(error, told == data.size() ? static_cast<DWORD>(ERROR_SUCCESS)
                                           : static_cast<DWORD>(ERROR_HANDLE_EOF));
      const FileReadAhead::Block& after = reader.Next();
      EXPECT_EQ(after.length, 0u);
      EXPECT_EQ(after.error, static_cast<DWORD>(ERROR_HANDLE_EOF)) << "nothing follows";
      reader.Done();
    }
  }
}

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    gStopAfterFirstBlock = nullptr;
    gCutAfterFirstBlock = nullptr;
    ASSERT_FALSE(root_.empty());
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  void TearDown() override {
    gStopAfterFirstBlock = nullptr;
    gCutAfterFirstBlock = nullptr;
  }

  UniqueHandle OpenForReading(const std::wstring& path) {
    UniqueHandle file;
    EXPECT_TRUE(OpenPlainFile(file, path, GENERIC_READ, OPEN_EXISTING));
    return file;
  }

  StepResult Verify(const std::wstring& path, const Manifest& manifest) {
    UniqueHandle file = OpenForReading(path);
    ProgressReporter reporter(Collect, nullptr);
    return VerifyPackageFile(file.get(), manifest, stop_.get(), reporter, message_);
  }

  ScratchDirectory scratch_{L"verify"};
  const std::wstring root_ = scratch_.path();
  UniqueHandle stop_;
  std::wstring message_;
};

TEST_F(VerifyTest, MatchingFileCompletesWithProgressPerBlock) {
  const std::string data = Content(3 * kBlock + 5);
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", data));
  EXPECT_EQ(Verify(root_ + L"\\p", ManifestFor(data)), Completed);
  ASSERT_EQ(gReports.size(), 5u);  // the start, then one per block
  EXPECT_EQ(gReports.front().done, 0u);
  EXPECT_EQ(gReports[1].done, kBlock);
  EXPECT_EQ(gReports.back().done, data.size());
  for (const ProgressState& state : gReports) {
    EXPECT_EQ(state.stage, VerifyingZip);
    EXPECT_EQ(state.total, data.size());
  }
}

TEST_F(VerifyTest, EmptyManifestSizeNeverMatchesAnEmptyFile) {
  // size 0 never passes the manifest rules; an empty file with a manifest
  // claiming one byte is a size mismatch, not a digest of nothing.
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", ""));
  Manifest manifest = ManifestFor("x");
  EXPECT_EQ(Verify(root_ + L"\\p", manifest), SourceFailed);
  EXPECT_EQ(message_, kMsgPackageSizeMismatch);
}

TEST_F(VerifyTest, WrongSizeIsRefusedBeforeAnyRead) {
  const std::string data = Content(1000);
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", data.substr(0, 999)));
  EXPECT_EQ(Verify(root_ + L"\\p", ManifestFor(data)), SourceFailed);
  EXPECT_EQ(message_, kMsgPackageSizeMismatch);
  EXPECT_TRUE(gReports.empty());
}

TEST_F(VerifyTest, WrongDigestIsASourceFailure) {
  std::string data = Content(kBlock + 1);
  const Manifest manifest = ManifestFor(data);
  data[kBlock] ^= 1;
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", data));
  EXPECT_EQ(Verify(root_ + L"\\p", manifest), SourceFailed);
  EXPECT_EQ(message_, kMsgPackageDigestMismatch);
}

TEST_F(VerifyTest, StopTakesEffectWithinOneBlock) {
  const std::string data = Content(8 * kBlock);
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", data));
  gStopAfterFirstBlock = stop_.get();
  EXPECT_EQ(Verify(root_ + L"\\p", ManifestFor(data)), Stopped);
  EXPECT_EQ(gReports.back().done, kBlock);
  EXPECT_EQ(ReadWholeFile(root_ + L"\\p"), data);
}

TEST_F(VerifyTest, StopLeavesNoReadAheadBehindOnTheHandle) {
  // The check reads ahead on a helper thread. When it returns Stopped the
  // helper has ended: it read at most its few blocks ahead, and the handle is
  // the caller's again, its position where the reads ended.
  const std::string data = Content(16 * kBlock);
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", data));
  UniqueHandle file = OpenForReading(root_ + L"\\p");
  gStopAfterFirstBlock = stop_.get();
  ProgressReporter reporter(Collect, nullptr);
  EXPECT_EQ(VerifyPackageFile(file.get(), ManifestFor(data), stop_.get(), reporter, message_),
            Stopped);
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  ASSERT_TRUE(SetFilePointerEx(file.get(), zero, &at, FILE_CURRENT));
  const auto position = static_cast<std::uint64_t>(at.QuadPart);
  EXPECT_EQ(position % kBlock, 0u);
  EXPECT_LE(position, (1 + kBlocksReadAhead) * kBlock);
  std::string rest(data.size() - position, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file.get(), rest.data(), static_cast<DWORD>(rest.size()), &read, nullptr));
  EXPECT_EQ(read, rest.size());
  EXPECT_TRUE(rest == data.substr(position)) << "another reader moved the position";
}

TEST_F(VerifyTest, FileCutShortWhileBeingReadAheadIsAReadFailure) {
  // The blocks are read ahead of the hashing. A file that another program
  // cuts short after the size check ends in the read message with the
  // short read's error, as when one thread read and hashed, never in a
  // digest verdict.
  const std::string data = Content(16 * kBlock);
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\p", data));
  const std::wstring path = root_ + L"\\p";
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  UniqueHandle reading(
      CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
  UniqueHandle cutting(
      CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reading && cutting);
  gCutAfterFirstBlock = cutting.get();
  gCutTo = 2 * kBlock + 7;
  ProgressReporter reporter(Collect, nullptr);
  EXPECT_EQ(VerifyPackageFile(reading.get(), ManifestFor(data), stop_.get(), reporter, message_),
            LocalError);
  EXPECT_EQ(message_, AppendWindowsError(kMsgPackageReadFailed, ERROR_HANDLE_EOF));
  EXPECT_LT(gReports.back().done, data.size());
}

class PromoteTest : public VerifyTest {
 protected:
  void SetUp() override {
    VerifyTest::SetUp();
    data_ = Content(2 * kBlock + 3);
    manifest_ = ManifestFor(data_);
    ASSERT_TRUE(OpenDownloadCache(root_, manifest_, cache_, message_, CacheMode::Create));
    ASSERT_TRUE(WriteWholeFile(cache_.PathOf(kPackagePartName), data_));
    ASSERT_TRUE(OpenPlainFile(part_, cache_.PathOf(kPackagePartName),
                              GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
  }
  void TearDown() override {
    part_.reset();
    cache_.ownerLock.reset();
    VerifyTest::TearDown();
  }

  StepResult Promote(bool replace) {
    ProgressReporter reporter(Collect, nullptr);
    return PromotePackage(cache_, part_, manifest_, stop_.get(), reporter, replace, path_,
                          message_);
  }

  std::string data_;
  Manifest manifest_;
  DownloadCache cache_;
  UniqueHandle part_;
  std::wstring path_;
};

TEST_F(PromoteTest, VerifiedPartBecomesPackageZip) {
  ASSERT_EQ(Promote(false), Completed) << testing::PrintToString(message_);
  EXPECT_FALSE(part_);
  EXPECT_EQ(path_, cache_.PathOf(kPackageZipName));
  EXPECT_EQ(ReadWholeFile(path_), data_);
  EXPECT_FALSE(FileExists(cache_.PathOf(kPackagePartName)));
}

TEST_F(PromoteTest, ExistingPackageZipIsReplacedOnlyWithTheFlag) {
  ASSERT_TRUE(WriteWholeFile(cache_.PathOf(kPackageZipName), "stale"));
  EXPECT_EQ(Promote(false), LocalError);
  EXPECT_EQ(message_, AppendWindowsError(kMsgPackageSaveFailed, ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadWholeFile(cache_.PathOf(kPackageZipName)), "stale");
  EXPECT_EQ(ReadWholeFile(cache_.PathOf(kPackagePartName)), data_);

  ASSERT_TRUE(OpenPlainFile(part_, cache_.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                            OPEN_EXISTING));
  ASSERT_EQ(Promote(true), Completed) << testing::PrintToString(message_);
  EXPECT_EQ(ReadWholeFile(cache_.PathOf(kPackageZipName)), data_);
}

TEST_F(PromoteTest, FailedVerificationKeepsThePartAndItsHandle) {
  manifest_.sha256[0] = manifest_.sha256[0] == '0' ? '1' : '0';
  EXPECT_EQ(Promote(false), SourceFailed);
  EXPECT_EQ(message_, kMsgPackageDigestMismatch);
  EXPECT_TRUE(part_);
  EXPECT_FALSE(FileExists(cache_.PathOf(kPackageZipName)));

  SetEvent(stop_.get());
  EXPECT_EQ(Promote(false), Stopped);
  EXPECT_TRUE(part_);
}

// A scanner opens package.part the moment the download closes it: the rename
// waits that out, and only a hold longer than its wait (or a pause) stops it.
TEST_F(PromoteTest, PartHeldByAScannerIsPromotedOnceReleased) {
  const struct {
    const char* what;
    DWORD holdMs;
    bool stop;
    StepResult result;
    const wchar_t* message;
  } cases[] = {
      {"held briefly", 300, false, Completed, L""},
      {"held for long", 5000, false, LocalError, L"無法儲存已驗證的 ZIP（Windows 錯誤 32）。"},
      {"paused while held", 5000, true, Stopped, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ResetEvent(stop_.get()));
    part_.reset();
    RemoveTree(cache_.PathOf(kPackageZipName));
    ASSERT_TRUE(WriteWholeFile(cache_.PathOf(kPackagePartName), data_));
    // The download's own handle, shared so that the scanner can open the file too.
    part_ = UniqueHandle(
        CreateFileW(cache_.PathOf(kPackagePartName).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(part_);
    message_.clear();
    gReports.clear();
    StepResult result;
    {
      ScannerHold scanner(cache_.PathOf(kPackagePartName), c.holdMs);
      ASSERT_TRUE(scanner.holding());
      // The pause comes once the verification is over and the download has
      // let go of the file (a look that refuses to share writing gets in
      // then, beside the scanner): the rename is waiting out the hold.
      std::thread pause;
      if (c.stop) {
        pause = std::thread([this] {
          for (int i = 0; i < 1000; ++i) {
            UniqueHandle look(CreateFileW(cache_.PathOf(kPackagePartName).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            if (look) break;
            Sleep(5);
          }
          SetEvent(stop_.get());
        });
      }
      result = Promote(false);
      if (pause.joinable()) pause.join();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(message_, c.message);
    if (result == Completed) {
      EXPECT_EQ(ReadWholeFile(cache_.PathOf(kPackageZipName)), data_);
      EXPECT_FALSE(FileExists(cache_.PathOf(kPackagePartName)));
    } else {
      EXPECT_EQ(ReadWholeFile(cache_.PathOf(kPackagePartName)), data_);
      EXPECT_FALSE(FileExists(cache_.PathOf(kPackageZipName)));
    }
  }
}

TEST_F(PromoteTest, InstallReopensTheVerifiedPackageExclusively) {
  ASSERT_EQ(Promote(false), Completed);
  DownloadOutcome outcome;
  outcome.status = Verified;
  outcome.manifest = manifest_;
  outcome.packagePath = path_;
  bool mustRedownload = true;
  UniqueHandle package =
      OpenVerifiedPackage(outcome, stop_.get(), Collect, nullptr, mustRedownload, message_);
  ASSERT_TRUE(package) << testing::PrintToString(message_);
  EXPECT_FALSE(mustRedownload);
  EXPECT_EQ(gReports.back().stage, VerifyingZip);
  UniqueHandle other;
  EXPECT_FALSE(OpenPlainFile(other, path_, GENERIC_READ, OPEN_EXISTING));
  package.reset();

  // A package that changed since its download must be fetched again.
  ASSERT_TRUE(WriteWholeFile(path_, data_.substr(1)));
  EXPECT_FALSE(OpenVerifiedPackage(outcome, stop_.get(), Collect, nullptr, mustRedownload,
                                   message_));
  EXPECT_TRUE(mustRedownload);
  EXPECT_EQ(message_, kMsgPackageSizeMismatch);

  // And one that is gone.
  ASSERT_TRUE(DeleteFileW(path_.c_str()));
  EXPECT_FALSE(OpenVerifiedPackage(outcome, stop_.get(), Collect, nullptr, mustRedownload,
                                   message_));
  EXPECT_TRUE(mustRedownload);
  EXPECT_EQ(message_, L"無法開啟安裝 ZIP（Windows 錯誤 2）。");
}

TEST_F(PromoteTest, StoppedInstallCheckDoesNotAskForRedownload) {
  ASSERT_EQ(Promote(false), Completed);
  DownloadOutcome outcome;
  outcome.manifest = manifest_;
  outcome.packagePath = path_;
  SetEvent(stop_.get());
  bool mustRedownload = true;
  EXPECT_FALSE(OpenVerifiedPackage(outcome, stop_.get(), Collect, nullptr, mustRedownload,
                                   message_));
  EXPECT_FALSE(mustRedownload);
  EXPECT_EQ(ReadWholeFile(path_), data_);
}

}  // namespace
