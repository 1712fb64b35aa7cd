// The window with the installer's own job bodies against the scenario
// server: the prepare job's manifest information, a real download paused in
// one run and offered for resuming in the next, and the install that starts
// by itself once the package is verified.
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "app/JobBodies.h"
#include "app/WindowState.h"
#include "install/RememberedInstallDirectory.h"
#include "net/Sha256Hasher.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/install/TestDesktop.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, unsigned long value) {
  Put16(out, value & 0xFFFF);
  Put16(out, (value >> 16) & 0xFFFF);
}

// A ZIP archive of stored entries, as a game package would be.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string zip, directory;
  for (const auto& [name, data] : entries) {
    const unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const unsigned long offset = zip.size();
    std::string common;
    Put16(common, 20);     // version needed
    Put16(common, 0);      // flags
    Put16(common, 0);      // stored
    Put16(common, 0);      // time
    Put16(common, 0x21);   // 1980-01-01
    Put32(common, crc);
    Put32(common, data.size());
    Put32(common, data.size());
    Put16(common, name.size());
    Put16(common, 0);      // extra length
    Put32(zip, 0x04034b50);
    zip += common + name + data;
    Put32(directory, 0x02014b50);
    Put16(directory, 20);  // made by
    directory += common;
    Put16(directory, 0);   // comment length
    Put16(directory, 0);   // disk
    Put16(directory, 0);   // internal attributes
    Put32(directory, 0);   // external attributes
    Put32(directory, offset);
    directory += name;
  }
  const unsigned long directoryOffset = zip.size();
  zip += directory;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, entries.size());
  Put16(zip, entries.size());
  Put32(zip, directory.size());
  Put32(zip, directoryOffset);
  Put16(zip, 0);
  return zip;
}

TEST(InstallerWindowNetwork, DownloadsPausesResumesInALaterRunAndInstallsByItself) {
  ResetScript();
  const std::wstring directory = MakeTestDirectory(L"network-run");
  const std::wstring desktopFolder = MakeTestDirectory(L"network-desktop");
  TestDesktop desktop(desktopFolder);
  ASSERT_TRUE(desktop.ok());
  RememberInstallDirectory(directory);

  const std::string package =
      StoredZip({{"Game.exe", "MZ launcher"}, {"data/pack.bin", PatternBytes(0, 3 * 1048576)}});
  ASSERT_TRUE(WriteServedFile("window-network.zip", package));
  // Slow enough to be paused part of the way.
  const std::string url = FileUrl("window-network.zip", "rate=1000000");
  ServeBuiltinManifest("{\"version\":\"2.5.0\",\"size\":" + std::to_string(package.size()) +
                       ",\"zip_name\":\"game.zip\",\"sha256\":\"" + Sha256Of(package) +
                       "\",\"url\":\"" + url +
                       "\",\"mirrors\":[],\"launcher\":\"Game.exe\",\"connections\":2,"
                       "\"discord\":\"https://discord.gg/talvoria-test\",\"chunk_sha256\":[\"" +
                       Sha256Of(package) + "\"]}");
  std::uint64_t held = 0;
  {
    WindowDriver first(kInstallerJobBodies);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.WaitForNoJob(30000));
    InstallerWindow& record = first.record();
    EXPECT_EQ(record.versionText, L"2.5.0");
    EXPECT_EQ(record.discordUrl, L"https://discord.gg/talvoria-test");
    EXPECT_EQ(record.packageSize, package.size());
    EXPECT_EQ(record.uiState, Idle) << "nothing held yet";

    first.Press(kIdMainButton);
    ASSERT_EQ(record.uiState, DownloadRunning) << testing::PrintToString(record.statusText);
    ASSERT_TRUE(first.PumpUntil(
        [&] {
          return record.uiState != DownloadRunning ||
                 (record.progressSnapshot.stage == Downloading && record.progressSnapshot.done > 0);
        },
        30000));
    ASSERT_EQ(record.uiState, DownloadRunning)
        << "state " << record.uiState << " stage " << record.progressSnapshot.stage << " done "
        << record.progressSnapshot.done << " status " << testing::PrintToString(record.statusText);
    first.Press(kIdMainButton);
    EXPECT_EQ(record.uiState, Pausing);
    ASSERT_TRUE(first.WaitForNoJob(30000));
    EXPECT_EQ(record.uiState, Paused);
    EXPECT_EQ(record.statusText, L"已暫停。可以繼續下載或關閉安裝器。");
    EXPECT_EQ(first.Text(kIdMainButton), L"繼續下載");
    first.SaveScreenshot(L"network-paused");
  }

  WindowDriver second(kInstallerJobBodies);
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(second.WaitForNoJob(30000));
  InstallerWindow& record = second.record();
  ASSERT_EQ(record.uiState, Paused) << "the held download is offered in the next run";
  EXPECT_EQ(record.statusText, L"已讀取續傳紀錄，繼續時將核對下載來源。");
  held = record.progressSnapshot.done;
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, package.size());
  EXPECT_EQ(record.progressSnapshot.total, package.size());
  second.SaveScreenshot(L"network-resume-offered");

  second.Press(kIdMainButton);
  EXPECT_EQ(record.uiState, DownloadRunning);
  EXPECT_EQ(record.progressSnapshot.done, held) << "the held bytes show at once";
  ASSERT_TRUE(second.PumpUntil([&] { return record.uiState != DownloadRunning; }, 60000));
  ASSERT_EQ(record.uiState, Installing)
      << "a verified package is installed without a press; status: "
      << testing::PrintToString(record.statusText);
  ASSERT_TRUE(second.WaitForNoJob(60000));
  EXPECT_EQ(record.uiState, Installed) << testing::PrintToString(record.statusText);
  EXPECT_EQ(record.launcherPath, directory + L"\\Game.exe");
  EXPECT_EQ(ReadWholeFile(record.launcherPath), "MZ launcher");
  EXPECT_EQ(ListFolder(desktopFolder), std::vector<std::wstring>{L"Veyrendal.lnk"});
  second.SaveScreenshot(L"network-after-install");
}

}  // namespace
