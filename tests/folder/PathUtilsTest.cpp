// The path helpers on real files of the test install drive: joining and
// splitting, deletion and inspection rules, unique names and the chain lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "core/HeldFileRetry.h"
#include "folder/PathUtils.h"
#include "tests/support/Junction.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(JoinPath, Table) {
  const struct {
    const wchar_t* directory;
    const wchar_t* name;
    const wchar_t* joined;
  } cases[] = {
      {L"D:\\Games", L"Murelo", L"D:\\Games\\Murelo"},
      {L"D:\\", L"Murelo", L"D:\\Murelo"},
      {L"D:\\Games\\", L"a.txt", L"D:\\Games\\a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory;
}

TEST(ParentPath, Table) {
  const struct {
    const wchar_t* path;
    const wchar_t* parent;
  } cases[] = {
      {L"D:\\Games\\Murelo", L"D:\\Games"},
      {L"D:\\Games", L"D:\\"},
      {L"D:\\", L"D:\\"},
      {L"D:\\Games\\", L"D:\\Games"},
      {L"Games", L""},
      {L"", L""},
      {L"\\Games", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
}

class PathUtilsOnDisk : public ScratchTest {
 protected:
  PathUtilsOnDisk() : ScratchTest(L"pathutils") {}
};

TEST_F(PathUtilsOnDisk, IsPathAbsent) {
  ASSERT_TRUE(WriteWholeFile(In(L"file"), "x"));
  EXPECT_FALSE(IsPathAbsent(scratch_.path()));
  EXPECT_FALSE(IsPathAbsent(In(L"file")));
  EXPECT_TRUE(IsPathAbsent(In(L"missing")));
  EXPECT_TRUE(IsPathAbsent(In(L"missing\\deeper")));
  // A name that cannot exist is not "absent": the caller must not create it.
  EXPECT_FALSE(IsPathAbsent(In(L"bad|name")));
}

TEST_F(PathUtilsOnDisk, DeleteRegularFile) {
  ASSERT_TRUE(WriteWholeFile(In(L"file"), "data"));
  EXPECT_TRUE(DeleteRegularFile(In(L"file")));
  EXPECT_TRUE(IsPathAbsent(In(L"file")));
  EXPECT_TRUE(DeleteRegularFile(In(L"file")));
  EXPECT_TRUE(DeleteRegularFile(In(L"missing\\file")));

  ASSERT_TRUE(CreateDirectoryW(In(L"dir").c_str(), nullptr));
  EXPECT_FALSE(DeleteRegularFile(In(L"dir")));
  EXPECT_FALSE(IsPathAbsent(In(L"dir")));
}

// What can never be removed fails at once with its own error, not with the
// access denied that a scanner's hold causes: a removal that meets it keeps
// the whole of its shared wait for the files another program really holds.
TEST_F(PathUtilsOnDisk, RemovalsThatCanNeverSucceedFailAtOnceAndSpendNoWait) {
  ASSERT_TRUE(CreateDirectoryW(In(L"dir").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(In(L"readonly"), "kept"));
  ASSERT_TRUE(SetFileAttributesW(In(L"readonly").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(In(L"full").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(In(L"full\\file"), "kept"));
  const struct {
    const char* what;
    std::wstring path;
    std::function<bool(const std::wstring&)> remove;
    DWORD error;
  } cases[] = {
      {"a directory given to a file removal", In(L"dir"), DeleteRegularFile,
       ERROR_DIRECTORY_NOT_SUPPORTED},
      {"a read-only file", In(L"readonly"), DeleteRegularFile, ERROR_FILE_READ_ONLY},
      {"a directory that is not empty", In(L"full"), RemoveEmptyDirectory, ERROR_DIR_NOT_EMPTY},
  };
  const std::wstring held = In(L"held.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldFileWait wait;
    const DWORD start = GetTickCount();
    EXPECT_FALSE(RetryWhileHeld(wait, [&] { return c.remove(c.path); }));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_LE(GetTickCount() - start, 500u);
    EXPECT_FALSE(IsPathAbsent(c.path));

    // The same removal goes on to a file a scanner holds: still waited out.
    ASSERT_TRUE(WriteWholeFile(held, "MZ"));
    ScannerHold scanner(held, 300);
    ASSERT_TRUE(scanner.holding());
    EXPECT_TRUE(RetryWhileHeld(wait, [&] { return DeleteRegularFile(held); }));
    EXPECT_TRUE(IsPathAbsent(held));
  }
  SetFileAttributesW(In(L"readonly").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows refuses to remove a read-only directory, with access denied.
TEST_F(PathUtilsOnDisk, ReadOnlyDirectoryIsRefusedWithItsOwnError) {
  ASSERT_TRUE(CreateDirectoryW(In(L"readonly-dir").c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesW(In(L"readonly-dir").c_str(), FILE_ATTRIBUTE_READONLY));
  if (!(GetFileAttributesW(In(L"readonly-dir").c_str()) & FILE_ATTRIBUTE_READONLY)) {
    GTEST_SKIP() << "Wine ignores the read-only attribute of a directory";
  }
  HeldFileWait wait;
  const DWORD start = GetTickCount();
  EXPECT_FALSE(RetryWhileHeld(wait, [&] { return RemoveEmptyDirectory(In(L"readonly-dir")); }));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_READ_ONLY));
  EXPECT_LE(GetTickCount() - start, 500u);
  SetFileAttributesW(In(L"readonly-dir").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PathUtilsOnDisk, InspectExistingPath) {
  BY_HANDLE_FILE_INFORMATION info = {};
  ASSERT_TRUE(InspectExistingPath(scratch_.path(), info));
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

  ASSERT_TRUE(WriteWholeFile(In(L"single"), "one"));
  BY_HANDLE_FILE_INFORMATION single = {};
  ASSERT_TRUE(InspectExistingPath(In(L"single"), single));
  EXPECT_EQ(single.nFileSizeLow, 3u);
  EXPECT_EQ(single.nNumberOfLinks, 1u);

  // Two names for one file: writing through one would change the other.
  ASSERT_TRUE(WriteWholeFile(In(L"linked"), "two"));
  ASSERT_TRUE(CreateHardLinkW(In(L"alias").c_str(), In(L"linked").c_str(), nullptr));
  EXPECT_FALSE(InspectExistingPath(In(L"linked"), info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_LINKS));
  EXPECT_FALSE(InspectExistingPath(In(L"alias"), info));

  EXPECT_FALSE(InspectExistingPath(In(L"missing"), info));
}

TEST_F(PathUtilsOnDisk, FileIdentityFollowsTheObjectNotTheName) {
  ASSERT_TRUE(WriteWholeFile(In(L"a"), "a"));
  ASSERT_TRUE(WriteWholeFile(In(L"b"), "b"));
  BY_HANDLE_FILE_INFORMATION a = {}, b = {}, moved = {};
  ASSERT_TRUE(InspectExistingPath(In(L"a"), a));
  ASSERT_TRUE(InspectExistingPath(In(L"b"), b));
  EXPECT_NE(IdentityOf(a), IdentityOf(b));
  ASSERT_TRUE(MoveFileW(In(L"a").c_str(), In(L"c").c_str()));
  ASSERT_TRUE(InspectExistingPath(In(L"c"), moved));
  EXPECT_EQ(IdentityOf(a), IdentityOf(moved));
}

TEST(MakeUniqueName, PrefixAndBracedGuid) {
  std::wstring first, second;
  ASSERT_TRUE(MakeUniqueName(L".mure-stage-", first));
  ASSERT_TRUE(MakeUniqueName(L".mure-stage-", second));
  ASSERT_EQ(first.size(), 12u + 38u);
  EXPECT_EQ(first.substr(0, 12), L".mure-stage-");
  EXPECT_EQ(first[12], L'{');
  EXPECT_EQ(first.back(), L'}');
  EXPECT_NE(first, second);
}

TEST_F(PathUtilsOnDisk, ChainLockHoldsEveryLevel) {
  const std::wstring deep = In(L"a\\b");
  ASSERT_TRUE(CreateDirectoryW(In(L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));

  DirectoryChainLock lock;
  ASSERT_TRUE(lock.Acquire(deep));
  EXPECT_TRUE(lock.IsHeld());
  BY_HANDLE_FILE_INFORMATION held = {}, named = {};
  ASSERT_TRUE(GetFileInformationByHandle(lock.TargetHandle(), &held));
  ASSERT_TRUE(InspectExistingPath(deep, named));
  EXPECT_EQ(IdentityOf(held), IdentityOf(named));

  // Files may still come and go below a held directory.
  EXPECT_TRUE(WriteWholeFile(JoinPath(deep, L"f"), "x"));
  EXPECT_TRUE(DeleteRegularFile(JoinPath(deep, L"f")));

  // Neither the directory nor an ancestor can be removed, renamed or
  // replaced while held.
  EXPECT_FALSE(RemoveDirectoryW(deep.c_str()));
  EXPECT_FALSE(MoveFileW(deep.c_str(), In(L"a\\moved").c_str()));
  EXPECT_FALSE(MoveFileW(In(L"a").c_str(), In(L"moved").c_str()));
  EXPECT_FALSE(MoveFileW(scratch_.path().c_str(), (scratch_.path() + L"-moved").c_str()));
  EXPECT_TRUE(IsPathAbsent(In(L"moved")));
  lock.Release();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(RemoveDirectoryW(deep.c_str()));
}

TEST_F(PathUtilsOnDisk, ChainLockRefusals) {
  ASSERT_TRUE(CreateDirectoryW(In(L"a").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(In(L"file"), "x"));
  const std::wstring refused[] = {
      L"",
      L"I:",
      L"I:games",
      L"games\\a",
      L"\\\\server\\share\\a",
      L"\\\\?\\I:\\a",
      In(L"missing"),
      In(L"missing\\a"),
      In(L"file"),
      In(L"file\\a"),
      In(L"a\\..\\a"),
      In(L"a\\.\\"),
      In(L"a/"),
      scratch_.path() + L"/a",
  };
  for (const auto& path : refused) {
    DirectoryChainLock lock;
    EXPECT_FALSE(lock.Acquire(path)) << path;
    EXPECT_FALSE(lock.IsHeld()) << path;
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << path;
  }
}

TEST_F(PathUtilsOnDisk, ChainLockAccepts) {
  ASSERT_TRUE(CreateDirectoryW(In(L"a").c_str(), nullptr));
  const std::wstring accepted[] = {L"I:\\", In(L"a"), In(L"a\\"), scratch_.path() + L"\\\\a"};
  for (const auto& path : accepted) {
    DirectoryChainLock lock;
    EXPECT_TRUE(lock.Acquire(path)) << path;
  }

  // A second acquisition replaces the first; a failed one holds nothing.
  DirectoryChainLock lock;
  ASSERT_TRUE(lock.Acquire(In(L"a")));
  EXPECT_FALSE(lock.Acquire(In(L"missing")));
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(RemoveDirectoryW(In(L"a").c_str()));
}

// A lock moved from folder to folder (as extraction moves it) holds exactly
// the new chain: the old branch can go, the new one cannot.
TEST_F(PathUtilsOnDisk, ChainLockFollowsItsTarget) {
  for (const wchar_t* folder : {L"a", L"a\\b", L"a\\b\\c", L"a\\d"}) {
    ASSERT_TRUE(CreateDirectoryW(In(folder).c_str(), nullptr)) << folder;
  }
  DirectoryChainLock lock;
  ASSERT_TRUE(lock.Acquire(In(L"a\\b\\c")));
  ASSERT_TRUE(lock.Acquire(In(L"a\\d")));
  BY_HANDLE_FILE_INFORMATION held = {}, named = {};
  ASSERT_TRUE(GetFileInformationByHandle(lock.TargetHandle(), &held));
  ASSERT_TRUE(InspectExistingPath(In(L"a\\d"), named));
  EXPECT_EQ(IdentityOf(held), IdentityOf(named));
  EXPECT_TRUE(RemoveDirectoryW(In(L"a\\b\\c").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(In(L"a\\b").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(In(L"a\\d").c_str()));

  // Moving up to a held level keeps it and lets go of what lay below it.
  ASSERT_TRUE(lock.Acquire(In(L"a")));
  EXPECT_TRUE(RemoveDirectoryW(In(L"a\\d").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(In(L"a").c_str()));

  // A failed move holds nothing, not even the levels it shared.
  EXPECT_FALSE(lock.Acquire(In(L"a\\missing")));
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(RemoveDirectoryW(In(L"a").c_str()));
}

TEST_F(PathUtilsOnDisk, JunctionsAreNeverFollowed) {
  ASSERT_TRUE(CreateDirectoryW(In(L"real").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(In(L"real\\inner").c_str(), nullptr));
  MAKE_JUNCTION_OR_SKIP(In(L"link"), In(L"real"));

  DirectoryChainLock lock;
  EXPECT_FALSE(lock.Acquire(In(L"link")));
  EXPECT_FALSE(lock.Acquire(In(L"link\\inner")));
  BY_HANDLE_FILE_INFORMATION info = {};
  EXPECT_FALSE(InspectExistingPath(In(L"link"), info));
  EXPECT_FALSE(DeleteRegularFile(In(L"link")));
  EXPECT_FALSE(IsPathAbsent(In(L"real\\inner")));
}

}  // namespace
