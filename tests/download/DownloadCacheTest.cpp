// The download cache in the test prefix: where it is made, when an existing
// directory is adopted or refused, and how the lock keeps others out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/DownloadCache.h"
#include "download/DownloadMessages.h"
#include "net/Sha256Hasher.h"
#include "tests/support/Junction.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The bytes a lock file must hold, built with the explicit size so that any zero bytes inside the
// identity are kept.
const std::string kIdentityBytes(kOwnerLockIdentity, kOwnerLockIdentitySize);

// Hashing the test's name gives each test its own 64-digit hex sha256, and so its own cache
// directory name. The size of 1073741824 is 1 GiB.
Manifest MakeManifest(const std::string& seed) {
  Manifest manifest;
  Sha256Hex(seed, manifest.sha256);
  manifest.size = 1073741824ULL;
  return manifest;
}

// The cache name is the prefix followed by the manifest's hex digest, widened one char at a time,
// which holds because hex digits are ASCII.
std::wstring CacheName(const Manifest& manifest) {
  return std::wstring(kCacheDirectoryPrefix) +
         std::wstring(manifest.sha256.begin(), manifest.sha256.end());
}

class DownloadCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_FALSE(root_.empty());
    manifest_ = MakeManifest(info->name());
    cacheDir_ = root_ + L"\\" + CacheName(manifest_);
  }

  // An empty directory argument means the scratch root. The message is cleared first, so each
  // check sees only this call's text.
  bool Open(DownloadCache& cache, CacheMode mode, const std::wstring& directory = L"") {
    message_.clear();
    return OpenDownloadCache(directory.empty() ? root_ : directory, manifest_, cache, message_,
                             mode);
  }

  // scratch_ is declared before root_, and members are initialized in declaration order, so the
  // directory exists when root_ reads its path.
  ScratchDirectory scratch_{L"cache"};
  const std::wstring root_ = scratch_.path();
  std::wstring cacheDir_;
  Manifest manifest_;
  std::wstring message_;
};

TEST_F(DownloadCacheTest, CreateModeMakesDirectoryAndLockThenInspectAdoptsIt) {
  {
    // The cache lives only inside this block. Destroying it releases the lock, so the later
    // Inspect open can take the lock again.
    DownloadCache cache;
    ASSERT_TRUE(Open(cache, CacheMode::Create)) << testing::PrintToString(message_);
    EXPECT_EQ(cache.directory, cacheDir_);
    EXPECT_TRUE(cache.ownerLock);
    std::string expected;
    ASSERT_TRUE(DownloadIdentity(manifest_, expected));
    EXPECT_EQ(cache.identity, expected);
  }
  // With the cache closed, the lock file holds exactly the identity bytes, no more and no fewer.
  EXPECT_EQ(ReadWholeFile(cacheDir_ + L"\\owner.lock"), kIdentityBytes);
  DownloadCache inspected;
  ASSERT_TRUE(Open(inspected, CacheMode::Inspect)) << testing::PrintToString(message_);
  EXPECT_EQ(inspected.directory, cacheDir_);
}

TEST_F(DownloadCacheTest, ABrokenSha256ProviderIsReportedWhenTheCacheOpens) {
  const struct {
    const char* what;
    std::vector<std::string> chunks;
  } cases[] = {
      {"without chunk digests", {}},
      {"with chunk digests", std::vector<std::string>(32, std::string(64, 'a'))},
  };
  for (const auto& c : cases) {
    manifest_.chunk_sha256 = c.chunks;
    DownloadCache cache;
    // The provider is switched off only around the open and switched back on before the checks, so
    // later cases and tests hash normally.
    SetSha256UnavailableForTesting(true);
    const bool opened = Open(cache, CacheMode::Create);
    SetSha256UnavailableForTesting(false);
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(message_, kMsgSha256Unavailable) << c.what;
    EXPECT_FALSE(cache.ownerLock) << c.what << ": the lock is let go";
  }
}

TEST_F(DownloadCacheTest, TrailingBackslashesGiveOneSeparator) {
  DownloadCache cache;
  // Two trailing backslashes on the parent still give exactly one separator before the cache name.
  ASSERT_TRUE(Open(cache, CacheMode::Create, root_ + L"\\\\"));
  EXPECT_EQ(cache.directory, cacheDir_);
}

TEST_F(DownloadCacheTest, DriveRootKeepsItsOwnBackslash) {
  DownloadCache cache;
  // A drive root already ends in a separator, so the cache name follows it directly.
  ASSERT_TRUE(Open(cache, CacheMode::Create, L"I:\\")) << testing::PrintToString(message_);
  EXPECT_EQ(cache.directory, L"I:\\" + CacheName(manifest_));
  // The lock is released before the tree is removed, because the cache holds the lock file open.
  cache.ownerLock.reset();
  RemoveTree(cache.directory);
}

TEST_F(DownloadCacheTest, InspectModeCreatesNothing) {
  DownloadCache cache;
  // In Inspect mode a missing cache directory is reported as a conflict, and nothing is created on
  // disk.
  EXPECT_FALSE(Open(cache, CacheMode::Inspect));
  EXPECT_EQ(message_, kMsgCacheConflict);
  EXPECT_FALSE(FileExists(cacheDir_));
}

TEST_F(DownloadCacheTest, UnusableLocationsAreRefused) {
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\file", "x"));
  // Each case names a location refused before any directory is made. The last case is sized so its
  // length does the refusing: whatever the root, the parent is 259 - 20 - 16 - 64 - 1 = 158
  // characters beyond the root and separator, so 159 in all. With a separator and the 16 + 64
  // character cache name, the cache directory reaches 240.
  const struct {
    std::wstring directory;
    const wchar_t* message;
  } cases[] = {
      {L"\\\\server\\share\\games", kMsgCacheNotLocalDirectory},
      {L"I:\\" + std::wstring(300, L'a'), kMsgCacheNotLocalDirectory},
      {root_ + L"\\missing", kMsgCacheParentNotDirectory},
      {root_ + L"\\file", kMsgCacheParentNotDirectory},
      // 260 - 20 - prefix - hash leaves too little for the longest file name.
      {root_ + L"\\" + std::wstring(259 - 20 - 16 - 64 - root_.size() - 1, L'b'),
       kMsgCachePathTooLong},
  };
  // The long parent is created, so it is refused for its length and not for being missing.
  ASSERT_TRUE(CreateDirectoryW(cases[4].directory.c_str(), nullptr));
  for (const auto& c : cases) {
    DownloadCache cache;
    EXPECT_FALSE(Open(cache, CacheMode::Create, c.directory)) << testing::PrintToString(c.directory);
    EXPECT_EQ(message_, c.message) << testing::PrintToString(c.directory);
  }
}

TEST_F(DownloadCacheTest, NameTakenByAFileIsAConflict) {
  // A file already holds the cache's name. Both modes refuse it, and its content is left as it
  // was.
  ASSERT_TRUE(WriteWholeFile(cacheDir_, "not a directory"));
  for (CacheMode mode : {CacheMode::Create, CacheMode::Inspect}) {
    DownloadCache cache;
    EXPECT_FALSE(Open(cache, mode));
    EXPECT_EQ(message_, kMsgCacheConflict);
  }
  EXPECT_EQ(ReadWholeFile(cacheDir_), "not a directory");
}

// A junction in the cache's place would let a download write wherever it
// points: it is a conflict, and nothing is written through it.
TEST_F(DownloadCacheTest, JunctionAsCacheDirectoryIsAConflict) {
  const std::wstring elsewhere = root_ + L"\\elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  MAKE_JUNCTION_OR_SKIP(cacheDir_, elsewhere);
  for (CacheMode mode : {CacheMode::Create, CacheMode::Inspect}) {
    DownloadCache cache;
    EXPECT_FALSE(Open(cache, mode));
    EXPECT_EQ(message_, kMsgCacheConflict);
    EXPECT_FALSE(cache.ownerLock);
  }
  // The junction's target stays empty, so no lock file was written through it.
  EXPECT_TRUE(ListFolder(elsewhere).empty());
}

TEST_F(DownloadCacheTest, InterruptedFirstWriteIsAdoptedOnlyInCreateMode) {
  ASSERT_TRUE(CreateDirectoryW(cacheDir_.c_str(), nullptr));
  // Only the first 10 identity bytes are written, as a first write cut short would leave them.
  // Inspect refuses such a lock as an invalid identity. Create adopts it because nothing else is
  // in the directory, and rewrites the full identity.
  ASSERT_TRUE(WriteWholeFile(cacheDir_ + L"\\owner.lock", kIdentityBytes.substr(0, 10)));
  {
    DownloadCache cache;
    EXPECT_FALSE(Open(cache, CacheMode::Inspect));
    EXPECT_EQ(message_, kMsgCacheIdentityInvalid);
  }
  DownloadCache cache;
  ASSERT_TRUE(Open(cache, CacheMode::Create)) << testing::PrintToString(message_);
  cache.ownerLock.reset();
  EXPECT_EQ(ReadWholeFile(cacheDir_ + L"\\owner.lock"), kIdentityBytes);
}

TEST_F(DownloadCacheTest, EmptyLockFileInEmptyDirectoryIsAdopted) {
  ASSERT_TRUE(CreateDirectoryW(cacheDir_.c_str(), nullptr));
  // The lock is named in capitals and is empty. The name is matched without regard to case, and an
  // empty lock in an otherwise empty directory is adopted.
  ASSERT_TRUE(WriteWholeFile(cacheDir_ + L"\\OWNER.LOCK", ""));
  DownloadCache cache;
  ASSERT_TRUE(Open(cache, CacheMode::Create)) << testing::PrintToString(message_);
}

TEST_F(DownloadCacheTest, ForeignOrDamagedLockFilesAreRefused) {
  const struct {
    const char* name;
    std::string lock;
    bool packagePartBeside;
  } cases[] = {
      {"ShortBesidePackagePart", kIdentityBytes.substr(0, 10), true},
      {"OtherText", "hello", false},
      {"OneByteTooMany", kIdentityBytes + "x", false},
      {"WrongLastByte", kIdentityBytes.substr(0, 21) + "x", false},
  };
  // Every case starts from a freshly made directory. Each lock is refused with the
  // invalid-identity message, and its bytes are left exactly as written.
  for (const auto& c : cases) {
    RemoveTree(cacheDir_);
    ASSERT_TRUE(CreateDirectoryW(cacheDir_.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(cacheDir_ + L"\\owner.lock", c.lock));
    if (c.packagePartBeside) {
      ASSERT_TRUE(WriteWholeFile(cacheDir_ + L"\\package.part", "data"));
    }
    DownloadCache cache;
    EXPECT_FALSE(Open(cache, CacheMode::Create)) << c.name;
    EXPECT_EQ(message_, kMsgCacheIdentityInvalid) << c.name;
    cache.ownerLock.reset();
    EXPECT_EQ(ReadWholeFile(cacheDir_ + L"\\owner.lock"), c.lock) << c.name << ": lock untouched";
  }
}

TEST_F(DownloadCacheTest, MissingLockIsRecreatedOnlyInAnEmptyDirectory) {
  ASSERT_TRUE(CreateDirectoryW(cacheDir_.c_str(), nullptr));
  {
    DownloadCache cache;
    ASSERT_TRUE(Open(cache, CacheMode::Create)) << testing::PrintToString(message_);
  }
  // The lock is removed and a part file put beside it. Since the directory is no longer empty,
  // Create does not recreate the lock; it reports ERROR_FILE_NOT_FOUND appended to the
  // lock-failure text.
  ASSERT_TRUE(DeleteFileW((cacheDir_ + L"\\owner.lock").c_str()));
  ASSERT_TRUE(WriteWholeFile(cacheDir_ + L"\\package.part", "data"));
  DownloadCache cache;
  EXPECT_FALSE(Open(cache, CacheMode::Create));
  EXPECT_EQ(message_, AppendWindowsError(kMsgCacheLockFailed, ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(FileExists(cacheDir_ + L"\\owner.lock"));
}

TEST_F(DownloadCacheTest, HardLinkedLockIsRefusedWithError5) {
  ASSERT_TRUE(CreateDirectoryW(cacheDir_.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(root_ + L"\\elsewhere", kIdentityBytes));
  // A lock file with a second hard link is refused with ERROR_ACCESS_DENIED, so the expected text
  // ends in code 5.
  ASSERT_TRUE(CreateHardLinkW((cacheDir_ + L"\\owner.lock").c_str(),
                              (root_ + L"\\elsewhere").c_str(), nullptr));
  DownloadCache cache;
  EXPECT_FALSE(Open(cache, CacheMode::Create));
  EXPECT_EQ(message_, AppendWindowsError(kMsgCacheLockFailed, ERROR_ACCESS_DENIED));
  EXPECT_EQ(message_, L"無法鎖定下載暫存目錄（Windows 錯誤 5）。");
}

TEST_F(DownloadCacheTest, SecondOpenerIsRefusedWithSharingViolation) {
  DownloadCache first;
  ASSERT_TRUE(Open(first, CacheMode::Create));
  // While the first cache holds the lock, both modes get sharing violation 32. Once the lock is
  // released, Inspect succeeds.
  for (CacheMode mode : {CacheMode::Create, CacheMode::Inspect}) {
    DownloadCache second;
    EXPECT_FALSE(Open(second, mode));
    EXPECT_EQ(message_, L"無法鎖定下載暫存目錄（Windows 錯誤 32）。");
  }
  first.ownerLock.reset();
  DownloadCache third;
  EXPECT_TRUE(Open(third, CacheMode::Inspect));
}

TEST_F(DownloadCacheTest, EmptinessIgnoresOnlyTheLockFileWhenAsked) {
  // The second argument only lets a file named like the lock, matched regardless of case, be
  // ignored. Any other entry, including a subdirectory, makes the folder non-empty.
  EXPECT_FALSE(IsCacheFolderEmpty(cacheDir_, false)) << "a missing directory is not an empty one";
  ASSERT_TRUE(CreateDirectoryW(cacheDir_.c_str(), nullptr));
  EXPECT_TRUE(IsCacheFolderEmpty(cacheDir_, false));
  ASSERT_TRUE(WriteWholeFile(cacheDir_ + L"\\Owner.Lock", ""));
  EXPECT_FALSE(IsCacheFolderEmpty(cacheDir_, false));
  EXPECT_TRUE(IsCacheFolderEmpty(cacheDir_, true));
  ASSERT_TRUE(CreateDirectoryW((cacheDir_ + L"\\sub").c_str(), nullptr));
  EXPECT_FALSE(IsCacheFolderEmpty(cacheDir_, true));
}

TEST_F(DownloadCacheTest, OpenPlainFileAcceptsOnlyRegularSingleLinkFiles) {
  const std::wstring file = root_ + L"\\plain";
  ASSERT_TRUE(WriteWholeFile(file, "abc"));
  UniqueHandle holder;
  // The first open shares nothing, so a second open of the same file fails with
  // ERROR_SHARING_VIOLATION until the holder is reset.
  ASSERT_TRUE(OpenPlainFile(holder, file, GENERIC_READ, OPEN_EXISTING));
  UniqueHandle second;
  EXPECT_FALSE(OpenPlainFile(second, file, GENERIC_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  holder.reset();

  // A directory is refused with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(OpenPlainFile(holder, root_, GENERIC_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Giving the file a second name makes it a two-link file. That is refused with
  // ERROR_ACCESS_DENIED, and the holder stays empty.
  ASSERT_TRUE(CreateHardLinkW((root_ + L"\\link").c_str(), file.c_str(), nullptr));
  EXPECT_FALSE(OpenPlainFile(holder, file, GENERIC_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(holder);

  EXPECT_FALSE(OpenPlainFile(holder, root_ + L"\\absent", GENERIC_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Each field is a 4-byte little-endian length followed by its bytes. First comes 0x40 = 64 for the
// hex hash. Then 0x13 = 19 for "1073741824/33554432" (10 + 1 + 8 characters). Last comes a zero
// length when there are no chunk digests.
TEST(DownloadIdentity, IsThreeLengthPrefixedFields) {
  Manifest manifest;
  manifest.sha256 = std::string(64, 'c');
  manifest.size = 1073741824ULL;
  std::string identity;
  ASSERT_TRUE(DownloadIdentity(manifest, identity));
  const std::string sizes = "1073741824/33554432";
  EXPECT_EQ(identity, std::string("\x40\0\0\0", 4) + manifest.sha256 +
                          std::string("\x13\0\0\0", 4) + sizes + std::string(4, '\0'));

  // With chunk digests, the third field becomes the SHA-256 hex of the digests joined together.
  // That makes the final 68 bytes of the identity: a 4-byte length of 64, then 64 hex digits.
  manifest.chunk_sha256 = {std::string(64, '1'), std::string(64, '2')};
  ASSERT_TRUE(DownloadIdentity(manifest, identity));
  std::string key;
  ASSERT_TRUE(Sha256Hex(manifest.chunk_sha256[0] + manifest.chunk_sha256[1], key));
  EXPECT_EQ(identity.substr(identity.size() - 68), std::string("\x40\0\0\0", 4) + key);
}

TEST(AppendWindowsError, QuotesTheCodeInDecimal) {
  // The code is written in decimal, up to the largest 32-bit value, 4294967295.
  EXPECT_EQ(AppendWindowsError(L"無法鎖定下載暫存目錄", 32), L"無法鎖定下載暫存目錄（Windows 錯誤 32）。");
  EXPECT_EQ(AppendWindowsError(L"x", 0xFFFFFFFFu), L"x（Windows 錯誤 4294967295）。");
}

}  // namespace
