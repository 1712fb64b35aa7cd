// The install job's lock on the download cache and its removal, on caches
// laid out by the download engine's own operations.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "download/DownloadCache.h"
#include "install/PackageCache.h"
#include "install/PathUtils.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VerifiedPackage.h"

namespace {

class PackageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    games_ = JoinPath(scratch_.path(), L"Games");
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    ASSERT_TRUE(MakeVerifiedPackage(games_, "package bytes", L"start.exe", download_));
    // The cache directory is the folder that holds the verified package.zip.
    cacheDirectory_ = ParentPath(download_.packagePath);
  }

  std::wstring InCache(const wchar_t* name) const { return JoinPath(cacheDirectory_, name); }

  // Whether a download job could take the cache right now.
  bool CacheIsFree() const {
    // A new DownloadCache for each call, opened only to inspect. Success means no other holder
    // kept the download engine out.
    DownloadCache other;
    std::wstring message;
    return OpenDownloadCache(games_, download_.manifest, other, message, CacheMode::Inspect);
  }

  ScratchDirectory scratch_{L"pkgcache"};
  std::wstring games_;
  std::wstring cacheDirectory_;
  DownloadOutcome download_;
};

TEST_F(PackageCacheTest, LockHoldsOffEveryOtherUserOfTheCache) {
  {
    PackageCacheLock cache;
    ASSERT_TRUE(LockPackageCache(download_, cache));
    EXPECT_EQ(cache.directory, cacheDirectory_);
    // While the lock is held, even inspection by the download engine is refused.
    EXPECT_FALSE(CacheIsFree());
    PackageCacheLock second;
    // A second lock from the same process is also refused, so the lock cannot be taken twice even
    // within one program.
    EXPECT_FALSE(LockPackageCache(download_, second));
  }
  // Leaving the scope ends the lock, and the cache is free to a download job again.
  EXPECT_TRUE(CacheIsFree());
}

TEST_F(PackageCacheTest, RefusesAnOutcomeThatDoesNotNameItsOwnCache) {
  const struct {
    const char* what;
    std::function<void(DownloadOutcome&)> change;
  } cases[] = {
      {"not verified", [](DownloadOutcome& d) { d.status = Resumable; }},
      {"upper-case digest",
       [](DownloadOutcome& d) {
         // An upper-case digest no longer matches the lower-case hex name that the cache directory
         // carries.
         for (char& c : d.manifest.sha256) c = static_cast<char>(toupper(c));
       }},
      {"short digest", [](DownloadOutcome& d) { d.manifest.sha256.pop_back(); }},
      {"another package's digest",
       [](DownloadOutcome& d) { d.manifest.sha256 = std::string(64, 'a'); }},
      {"package.part instead of package.zip",
       [](DownloadOutcome& d) { d.packagePath = JoinPath(ParentPath(d.packagePath), L"package.part"); }},
      {"package.zip outside a cache",
       [](DownloadOutcome& d) {
         // Two levels up is the Games folder, so package.zip is named outside any cache directory.
         d.packagePath = JoinPath(ParentPath(ParentPath(d.packagePath)), L"package.zip");
       }},
      {"relative path", [](DownloadOutcome& d) { d.packagePath = L"package.zip"; }},
      {"empty path", [](DownloadOutcome& d) { d.packagePath.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadOutcome changed = download_;
    c.change(changed);
    PackageCacheLock cache;
    EXPECT_FALSE(LockPackageCache(changed, cache));
    // A refused lock keeps no owner lock and leaves the cache free for others.
    EXPECT_FALSE(cache.ownerLock);
    EXPECT_TRUE(CacheIsFree());
  }
  // Differences of case only name the same cache.
  DownloadOutcome upper = download_;
  // Upper-casing the whole path still locks, because the path compares equal to the cache's
  // without regard to case.
  for (wchar_t& c : upper.packagePath) c = towupper(c);
  PackageCacheLock cache;
  EXPECT_TRUE(LockPackageCache(upper, cache));
}

TEST_F(PackageCacheTest, RefusesAnOwnerLockThatIsNotTheCacheIdentity) {
  // The owner lock file must hold exactly these bytes. The cases below imply 22 of them, since 21
  // is one short.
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
         // Two levels up from the lock file is the Games folder, so the new link gives owner.lock
         // a second name outside the cache.
         return CreateHardLinkW((ParentPath(ParentPath(p)) + L"\\other-name").c_str(), p.c_str(),
                                nullptr) != 0;
       }},
  };
  const std::wstring lockPath = InCache(kOwnerLockName);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make(lockPath));
    PackageCacheLock cache;
    EXPECT_FALSE(LockPackageCache(download_, cache));
    // A refused lock also keeps no lock on the parent folder.
    EXPECT_FALSE(cache.parentLock.IsHeld());
    // A refused lock leaves the verified package as it was.
    EXPECT_EQ(ReadWholeFile(download_.packagePath), "package bytes");
    // Put the real lock file back for the next case.
    DeleteFileW((ParentPath(cacheDirectory_) + L"\\other-name").c_str());
    // RemoveTree also clears the directory that the "a directory" case put in place of the file.
    RemoveTree(lockPath);
    ASSERT_TRUE(WriteWholeFile(lockPath, identity));
  }
}

TEST_F(PackageCacheTest, CacheInUseByADownloadCannotBeLocked) {
  DownloadCache download;
  std::wstring message;
  // Any download-side user of the cache, even one that only inspects, keeps the install job from
  // locking it.
  ASSERT_TRUE(OpenDownloadCache(games_, download_.manifest, download, message, CacheMode::Inspect));
  PackageCacheLock cache;
  EXPECT_FALSE(LockPackageCache(download_, cache));
}

TEST_F(PackageCacheTest, MissingCacheCannotBeLocked) {
  ASSERT_TRUE(RemoveTree(cacheDirectory_));
  PackageCacheLock cache;
  EXPECT_FALSE(LockPackageCache(download_, cache));
}

TEST_F(PackageCacheTest, RemovalTakesEveryFileAndTheDirectory) {
  ASSERT_TRUE(WriteWholeFile(InCache(kProgressDatName), "record"));
  ASSERT_TRUE(WriteWholeFile(InCache(kProgressNewName), "record"));
  PackageCacheLock cache;
  ASSERT_TRUE(LockPackageCache(download_, cache));
  // Removal takes package.zip, the progress record and its new sibling, the lock file and then the
  // directory. It leaves the Games folder that held them.
  EXPECT_TRUE(RemovePackageCache(cache));
  EXPECT_TRUE(IsPathAbsent(cacheDirectory_));
  EXPECT_FALSE(IsPathAbsent(games_));
}

TEST_F(PackageCacheTest, FileHeldByAnotherProgramKeepsLockFileAndDirectory) {
  ASSERT_TRUE(WriteWholeFile(InCache(kPackagePartName), "partial"));
  ASSERT_TRUE(WriteWholeFile(InCache(kProgressDatName), "record"));
  // Share mode 0 denies delete access to others, so removal cannot delete package.part while this
  // handle stays open.
  UniqueHandle other(CreateFileW(InCache(kPackagePartName).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  {
    PackageCacheLock cache;
    ASSERT_TRUE(LockPackageCache(download_, cache));
    // Removal reports failure, but it still goes on to the remaining files.
    EXPECT_FALSE(RemovePackageCache(cache));
  }
  // Every file was attempted; what could go is gone.
  EXPECT_TRUE(IsPathAbsent(download_.packagePath));
  EXPECT_TRUE(IsPathAbsent(InCache(kProgressDatName)));
  EXPECT_FALSE(IsPathAbsent(InCache(kPackagePartName)));
  // The lock file stays with its identity bytes, so the folder is still recognisable as a cache
  // and its directory remains.
  EXPECT_EQ(ReadWholeFile(InCache(kOwnerLockName)),
            std::string(kOwnerLockIdentity, kOwnerLockIdentitySize));
}

}  // namespace
