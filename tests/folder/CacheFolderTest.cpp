// The lock on a download cache and its removal, on caches laid out by the
// download engine's own operations.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "download/DownloadCache.h"
#include "folder/CacheFolder.h"
#include "folder/PathUtils.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VerifiedPackage.h"

namespace {

// Each test gets a Games folder inside a fresh scratch directory, with a verified package built
// there. The cache directory is taken as the parent of that package's path, so every test works on
// the cache exactly as the download engine laid it out.
class CacheFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    games_ = JoinPath(scratch_.path(), L"Games");
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    ASSERT_TRUE(MakeVerifiedPackage(games_, "package bytes", L"start.exe", download_));
    cacheDirectory_ = ParentPath(download_.packagePath);
  }

  std::wstring InCache(const wchar_t* name) const { return JoinPath(cacheDirectory_, name); }

  // Whether a download job could take the cache right now.
  bool CacheIsFree() const {
    // Succeeds only if a download job could open the cache right now. The DownloadCache is dropped
    // on return, so the check itself never keeps the cache held.
    DownloadCache other;
    std::wstring message;
    return OpenDownloadCache(games_, download_.manifest, other, message, CacheMode::Inspect);
  }

  // The cache of the verified package, as the install job locks it.
  bool Lock(CacheFolderLock& cache) const {
    return LockCacheFolder(cacheDirectory_, download_.manifest.sha256, cache);
  }

  ScratchDirectory scratch_{L"pkgcache"};
  std::wstring games_;
  std::wstring cacheDirectory_;
  DownloadOutcome download_;
};

// Ending the inner block destroys both locks. The check after it shows that destroying the held
// lock releases the cache.
TEST_F(CacheFolderTest, LockHoldsOffEveryOtherUserOfTheCache) {
  {
    CacheFolderLock cache;
    ASSERT_TRUE(Lock(cache));
    EXPECT_EQ(cache.directory, cacheDirectory_);
    EXPECT_FALSE(CacheIsFree());
    // A second lock on the same cache must fail while the first is still held.
    CacheFolderLock second;
    EXPECT_FALSE(Lock(second));
  }
  EXPECT_TRUE(CacheIsFree());
}

// The package path the download job hands on names its cache only as
// package.zip directly inside the cache folder of its own digest.
TEST_F(CacheFolderTest, APackagePathNamesItsCacheOnlyInsideTheCacheOfItsDigest) {
  const std::wstring& package = download_.packagePath;
  const std::string& sha256 = download_.manifest.sha256;
  std::string upper = sha256;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  const struct {
    const char* what;
    std::wstring packagePath;
    std::string sha256;
  } cases[] = {
      {"upper-case digest", package, upper},
      {"short digest", package, sha256.substr(0, 63)},
      {"another package's digest", package, std::string(64, 'a')},
      {"package.part instead of package.zip", JoinPath(cacheDirectory_, L"package.part"), sha256},
      {"package.zip outside a cache", JoinPath(games_, L"package.zip"), sha256},
      {"relative path", L"package.zip", sha256},
      {"empty path", L"", sha256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CacheFolderOfPackage(c.packagePath, c.sha256), L"");
    // Cases with the right digest differ only in the package path. Locking the real cache
    // directory under that digest would succeed, so only the wrong-digest cases are locked.
    if (c.sha256 == sha256) continue;
    // Nor is the cache locked under a digest not its own.
    CacheFolderLock cache;
    EXPECT_FALSE(LockCacheFolder(cacheDirectory_, c.sha256, cache));
    // A refused lock must leave neither the owner lock nor the parent lock behind, and the cache
    // must stay open to a download job.
    EXPECT_FALSE(cache.ownerLock);
    EXPECT_FALSE(cache.parentLock.IsHeld());
    EXPECT_TRUE(CacheIsFree());
  }
  EXPECT_EQ(CacheFolderOfPackage(package, sha256), cacheDirectory_);
  // Differences of case only name the same cache.
  std::wstring upperPath = package;
  for (wchar_t& c : upperPath) c = towupper(c);
  // The expected folder is the parent of the upper-cased path as given. Case is matched, not
  // rewritten.
  EXPECT_EQ(CacheFolderOfPackage(upperPath, sha256), ParentPath(upperPath));
  CacheFolderLock cache;
  EXPECT_TRUE(LockCacheFolder(ParentPath(upperPath), sha256, cache));
}

TEST_F(CacheFolderTest, RefusesAnOwnerLockThatIsNotTheCacheIdentity) {
  // The cases below take the identity to be 22 bytes: 21 is one short and 22 is the same length.
  const std::string identity(kOwnerLockIdentity, kOwnerLockIdentitySize);
  const struct {
    const char* what;
    std::function<bool(const std::wstring& lockPath)> make;
  } cases[] = {
      {"missing", [](const std::wstring& p) { return DeleteFileW(p.c_str()) != 0; }},
      {"empty", [](const std::wstring& p) { return WriteWholeFile(p, ""); }},
      {"one byte short",
       [&](const std::wstring& p) { return WriteWholeFile(p, identity.substr(0, 21)); }},
      {"one byte long", [&](const std::wstring& p) { return WriteWholeFile(p, identity + "x"); }},
      {"other text of the same length",
       [](const std::wstring& p) { return WriteWholeFile(p, std::string(22, 'M')); }},
      {"a directory",
       [](const std::wstring& p) {
         return DeleteFileW(p.c_str()) && CreateDirectoryW(p.c_str(), nullptr);
       }},
      {"a second hard link",
       [](const std::wstring& p) {
         // The link goes two levels above the lock file, into the cache's parent, so the lock file
         // has two names. The cleanup below deletes that same path.
         return CreateHardLinkW((ParentPath(ParentPath(p)) + L"\\other-name").c_str(), p.c_str(),
                                nullptr) != 0;
       }},
  };
  const std::wstring lockPath = InCache(kOwnerLockName);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that cannot set up its bad lock file would test nothing, so the whole test stops
    // there.
    ASSERT_TRUE(c.make(lockPath));
    CacheFolderLock cache;
    EXPECT_FALSE(Lock(cache));
    EXPECT_FALSE(cache.parentLock.IsHeld());
    // A refused lock must not touch the package.
    EXPECT_EQ(ReadWholeFile(download_.packagePath), "package bytes");
    // Put the real lock file back for the next case.
    DeleteFileW((ParentPath(cacheDirectory_) + L"\\other-name").c_str());
    // RemoveTree also clears the directory case. The extra hard link is deleted first, so the
    // rewritten lock file has a single name again.
    RemoveTree(lockPath);
    ASSERT_TRUE(WriteWholeFile(lockPath, identity));
  }
}

TEST_F(CacheFolderTest, CacheInUseByADownloadCannotBeLocked) {
  DownloadCache download;
  std::wstring message;
  // An inspecting download job holding the cache is enough to keep the install job's lock away.
  ASSERT_TRUE(OpenDownloadCache(games_, download_.manifest, download, message, CacheMode::Inspect));
  CacheFolderLock cache;
  EXPECT_FALSE(Lock(cache));
}

TEST_F(CacheFolderTest, MissingCacheCannotBeLocked) {
  ASSERT_TRUE(RemoveTree(cacheDirectory_));
  CacheFolderLock cache;
  EXPECT_FALSE(Lock(cache));
}

TEST_F(CacheFolderTest, RemovalTakesEveryFileAndTheDirectory) {
  // The progress files make removal take more than the package alone.
  ASSERT_TRUE(WriteWholeFile(InCache(kProgressDatName), "record"));
  ASSERT_TRUE(WriteWholeFile(InCache(kProgressNewName), "record"));
  CacheFolderLock cache;
  ASSERT_TRUE(Lock(cache));
  EXPECT_TRUE(RemoveCacheFolder(cache));
  EXPECT_TRUE(IsPathAbsent(cacheDirectory_));
  // Removal stops at the cache folder and leaves the Games folder in place.
  EXPECT_FALSE(IsPathAbsent(games_));
}

TEST_F(CacheFolderTest, FileHeldByAnotherProgramKeepsLockFileAndDirectory) {
  ASSERT_TRUE(WriteWholeFile(InCache(kPackagePartName), "partial"));
  ASSERT_TRUE(WriteWholeFile(InCache(kProgressDatName), "record"));
  // Share mode 0 opens package.part exclusively, so it cannot be deleted while this handle lives.
  UniqueHandle other(CreateFileW(InCache(kPackagePartName).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  {
    CacheFolderLock cache;
    ASSERT_TRUE(Lock(cache));
    // Removal reports failure because package.part stays. The owner lock file is kept with its
    // exact identity bytes, so the cache can still be recognised afterwards.
    EXPECT_FALSE(RemoveCacheFolder(cache));
  }
  // Every file was attempted; what could go is gone.
  EXPECT_TRUE(IsPathAbsent(download_.packagePath));
  EXPECT_TRUE(IsPathAbsent(InCache(kProgressDatName)));
  EXPECT_FALSE(IsPathAbsent(InCache(kPackagePartName)));
  EXPECT_EQ(ReadWholeFile(InCache(kOwnerLockName)),
            std::string(kOwnerLockIdentity, kOwnerLockIdentitySize));
}

}  // namespace
