// Release day as a player meets it, through the real prepare, download and
// install jobs against the built-in manifest address: the install folder
// holds the last release's package, its download paused part of the way or
// verified and never installed, when a manifest naming a new package comes
// out. No resume is offered for the old package, the new one downloads and
// installs, and the old package's cache goes with the next download job that
// finds no other installer holding it; nothing else of the folder is touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "download/DownloadCache.h"
#include "download/DownloadJobs.h"
#include "install/InstallJob.h"
#include "folder/PathUtils.h"
#include "net/ManifestParser.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

// One release on the scenario server: its package and its manifest.
struct Release {
  std::string zip;
  std::string json;
  Manifest manifest;
  std::string tag;  // the server logs every request for the package under it
};

struct Progress {
  std::vector<ProgressState> reports;
  HANDLE stopOnBytes = nullptr;  // set once bytes of the package arrive
};

void Record(const ProgressState& state, void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->reports.push_back(state);
  if (progress->stopOnBytes != nullptr && state.stage == Downloading && state.done > 0) {
    SetEvent(progress->stopOnBytes);
  }
}

void NoInfo(const Manifest&, void*) {}

// Every file below a folder with the SHA-256 of its bytes, and every folder
// (as "\").
void Collect(const std::wstring& root, const std::wstring& relative,
             std::map<std::wstring, std::string>& contents) {
  const std::wstring path = relative.empty() ? root : JoinPath(root, relative);
  for (const std::wstring& name : ListFolder(path)) {
    const std::wstring item = relative.empty() ? name : relative + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(JoinPath(root, item).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      contents[item + L"\\"] = "";
      Collect(root, item, contents);
    } else {
      contents[item] = Sha256Of(ReadWholeFile(JoinPath(root, item)));
    }
  }
}

std::map<std::wstring, std::string> Contents(const std::wstring& root) {
  std::map<std::wstring, std::string> contents;
  Collect(root, L"", contents);
  return contents;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::size_t RequestCount(const std::string& tag) {
  const std::string log = FetchLog(tag);
  std::size_t count = 0;
  for (std::size_t at = log.find("\r\n\r\n"); at != std::string::npos;
       at = log.find("\r\n\r\n", at + 4)) {
    ++count;
  }
  return count;
}

class ReleaseDayTest : public DesktopTest {
 protected:
  ReleaseDayTest() : DesktopTest(L"release") {}

  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    games_ = JoinPath(scratch_.path(), L"Games");
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    test_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // A release of the game, version `version`, served under its own name;
  // `held` makes its chunk request stop part of the way and wait.
  Release Publish(const std::string& version, std::uint32_t seed, bool held = false) {
    Release release;
    release.zip = BuildZip({Launcher("Veyrendal/bin/start.exe"),
                            StoredEntry("Veyrendal/data/world.pak", PackageBytes(3 * kMiB, seed)),
                            FileEntry("Veyrendal/readme.txt", "release " + version)});
    const std::string name = "release-" + test_ + "-" + version + ".zip";
    EXPECT_TRUE(WriteServedFile(name, release.zip));
    release.tag = "release-" + test_ + "-" + version + "-" + std::to_string(GetTickCount());
    const std::string url = held ? HeldFileUrl(name, 1, 1, kMiB, "tag=" + release.tag)
                                 : FileUrl(name, "tag=" + release.tag);
    release.json = ManifestJson()
                       .Version(version)
                       .Package(release.zip)
                       .Url(url)
                       .Launcher("bin\\start.exe")
                       .Connections(2)
                       .Text();
    std::wstring message;
    EXPECT_TRUE(ParseManifest(release.json, release.manifest, message));
    return release;
  }

  std::wstring CacheOf(const Release& release) const {
    return JoinPath(games_, L".mure-installer-" + Wide(release.manifest.sha256));
  }

  DownloadOutcome Download(Progress& progress) {
    return RunSettledDownloadJob(games_, stop_.get(), Record, &progress, NoInfo);
  }

  std::wstring games_;
  UniqueHandle stop_;
  std::string test_;
};

TEST_F(ReleaseDayTest, TheNewReleaseInstallsAndTheOldPackageGoesWhateverItsState) {
  enum class Left { Paused, Verified };
  for (const Left left : {Left::Paused, Left::Verified}) {
    const bool paused = left == Left::Paused;
    SCOPED_TRACE(paused ? "a download paused part of the way" : "a package verified, never installed");
    ASSERT_TRUE(RemoveTree(games_));
    ASSERT_TRUE(CreateDirectoryW(games_.c_str(), nullptr));
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
    ResetEvent(stop_.get());

    // Release 1.0, left in the folder.
    const Release old = Publish(paused ? "1.0" : "1.0v", paused ? 10 : 11, paused);
    ServeBuiltinManifest(old.json);
    Progress first;
    if (paused) first.stopOnBytes = stop_.get();
    const DownloadOutcome before = Download(first);
    ASSERT_EQ(before.status, paused ? Resumable : Verified) << testing::PrintToString(before.message);
    ResetEvent(stop_.get());
    const std::wstring oldCache = CacheOf(old);
    ASSERT_TRUE(FileExists(JoinPath(oldCache, paused ? L"progress.dat" : L"package.zip")));

    // What the folder may hold beside the last release's cache, none of
    // which the installer may touch: names that only look like a cache, a
    // cache of the installer's name that is not the installer's, one holding
    // a player's file, and one another installer is using right now.
    const std::string otherSha = Sha256Of("another package");
    DownloadCache held;  // another installer's download of yet another package
    {
      Manifest third;
      third.sha256 = Sha256Of("a third package");
      third.size = 5;
      std::wstring message;
      ASSERT_TRUE(OpenDownloadCache(games_, third, held, message, CacheMode::Create));
      ASSERT_TRUE(WriteWholeFile(held.PathOf(kPackagePartName), "12345"));
    }
    const std::wstring heldName = held.directory.substr(games_.size() + 1);
    std::wstring upper = Wide(otherSha);
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    const std::wstring foreignLock = L".mure-installer-" + Wide(Sha256Of("foreign lock"));
    const std::wstring playerFile = L".mure-installer-" + Wide(Sha256Of("player file"));
    const std::wstring folderInside = L".mure-installer-" + Wide(Sha256Of("folder inside"));
    const std::wstring fileNamed = L".mure-installer-" + Wide(Sha256Of("a file"));
    const auto identity = std::string(kOwnerLockIdentity, kOwnerLockIdentitySize);
    const struct {
      const char* what;
      std::wstring item;
      std::map<std::wstring, std::string> files;  // relative to the item; empty: a file itself
    } neighbours[] = {
        {"upper-case digits, a name the installer never gives", L".mure-installer-" + upper,
         {{L"owner.lock", identity}, {L"package.zip", "zip"}}},
        {"a player's backup folder", L".mure-installer-backup", {{L"package.zip", "mine"}}},
        {"a lock file that is not the installer's", foreignLock,
         {{L"owner.lock", "not an installer"}, {L"package.part", "part"}}},
        {"a cache holding a player's file", playerFile,
         {{L"owner.lock", identity}, {L"package.part", "part"}, {L"notes.txt", "my notes"}}},
        {"a folder where a cache file would be", folderInside,
         {{L"owner.lock", identity}, {L"package.zip\\inside.txt", "inside"}}},
        {"a file of a cache's name", fileNamed, {}},
    };
    for (const auto& n : neighbours) {
      const std::wstring item = JoinPath(games_, n.item);
      if (n.files.empty()) {
        ASSERT_TRUE(WriteWholeFile(item, "a file")) << n.what;
        continue;
      }
      ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr)) << n.what;
      for (const auto& [relative, content] : n.files) {
        const std::wstring path = JoinPath(item, relative);
        CreateDirectoryW(ParentPath(path).c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(path, content)) << n.what;
      }
    }
    const std::wstring oldInside = oldCache.substr(games_.size() + 1) + L"\\";
    std::map<std::wstring, std::string> untouched = Contents(games_);
    for (auto it = untouched.begin(); it != untouched.end();) {
      it = it->first.compare(0, oldInside.size(), oldInside) == 0 ? untouched.erase(it)
                                                                  : std::next(it);
    }
    const std::size_t oldRequests = RequestCount(old.tag);

    // Release 1.1 comes out.
    const Release next = Publish(paused ? "1.1" : "1.1v", paused ? 20 : 21);
    ServeBuiltinManifest(next.json);

    // Starting the installer offers no resume, and looks only.
    const std::map<std::wstring, std::string> atStart = Contents(games_);
    Progress prepare;
    const PrepareOutcome offered = RunPrepareJob(games_, stop_.get(), Record, NoInfo, &prepare);
    EXPECT_TRUE(prepare.reports.empty()) << "no resume offered for the old package";
    EXPECT_TRUE(offered.installedLauncherPath.empty());
    EXPECT_FALSE(offered.interruptedInstall);
    EXPECT_EQ(Contents(games_), atStart) << "the prepare job changes nothing";

    // The press: the new package downloads and installs.
    Progress second;
    const DownloadOutcome download = Download(second);
    ASSERT_EQ(download.status, Verified) << testing::PrintToString(download.message);
    EXPECT_EQ(download.manifest.sha256, next.manifest.sha256);
    EXPECT_FALSE(FileExists(oldCache)) << "the old package's cache is gone";
    EXPECT_EQ(RequestCount(old.tag), oldRequests) << "nothing of the old package was asked for";
    Progress third;
    const InstallOutcome installed = RunInstallJob(games_, download, stop_.get(), Record, &third);
    ASSERT_TRUE(installed.succeeded) << testing::PrintToString(installed.message);
    EXPECT_EQ(installed.message, L"");
    EXPECT_EQ(ReadWholeFile(JoinPath(games_, L"readme.txt")), "release " + next.manifest.version);
    EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});

    // Everything else stands as it stood, the held cache included.
    std::map<std::wstring, std::string> now = Contents(games_);
    for (const wchar_t* installedItem : {L".mure-installer-record", L"bin\\", L"bin\\start.exe",
                                         L"data\\", L"data\\world.pak", L"readme.txt"}) {
      EXPECT_EQ(now.erase(installedItem), 1u) << testing::PrintToString(std::wstring(installedItem));
    }
    EXPECT_EQ(now, untouched);

    // Once the other installer lets go, the next download job of this folder
    // (here one that finds the game installed) removes that cache too.
    held.ownerLock.reset();
    Progress fourth;
    EXPECT_EQ(Download(fourth).status, AlreadyInstalled);
    EXPECT_FALSE(FileExists(JoinPath(games_, heldName)));
    untouched.erase(heldName + L"\\");
    untouched.erase(heldName + L"\\owner.lock");
    untouched.erase(heldName + L"\\package.part");
    now = Contents(games_);
    for (const wchar_t* installedItem : {L".mure-installer-record", L"bin\\", L"bin\\start.exe",
                                         L"data\\", L"data\\world.pak", L"readme.txt"}) {
      now.erase(installedItem);
    }
    EXPECT_EQ(now, untouched);
  }
}

}  // namespace
