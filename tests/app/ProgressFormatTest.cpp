// The numbers of the right panel as tables: sizes, percentage, amount, rate
// and time left, and the labels that follow the stage.
#include <gtest/gtest.h>

#include <string>

#include "app/AppMessages.h"
#include "app/ProgressFormat.h"
#include "app/WindowPaint.h"

namespace {

// The window is built with no parent and no job bodies. These tests only set its fields and call
// the formatting functions.
const JobBodies kNoBodies = {nullptr, nullptr, nullptr};
const std::wstring kDash = L"\u2014";

// Units step at powers of 1000. Bytes are shown whole, KB with one decimal, MB and GB with two.
// The unit is chosen from the raw value, and GB is the largest unit, so huge sizes just gain
// digits. For example, 1049 is 1.049 and gives "1.0", while 1050 gives "1.1".
TEST(FormatSizeTest, DecimalUnitsAtTheirThresholds) {
  const struct {
    std::uint64_t value;
    const wchar_t* text;
  } cases[] = {
      {0, L"0 B"},
      {999, L"999 B"},
      {1000, L"1.0 KB"},
      {1049, L"1.0 KB"},
      {1050, L"1.1 KB"},
      {999949, L"999.9 KB"},
      // Just under a threshold the rounding of %f can reach the next unit's value.
      {999999, L"1000.0 KB"},
      {1000000, L"1.00 MB"},
      {1500000, L"1.50 MB"},
      {999999999, L"1000.00 MB"},
      {1000000000, L"1.00 GB"},
      {4294967296ULL, L"4.29 GB"},
      {1234567890123ULL, L"1234.57 GB"},
      {18446744073709551615ULL, L"18446744073.71 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSize(c.value), c.text) << c.value;
  }
}

// Seven fields set the window's state and snapshot, and the rest are the expected texts and
// labels. name becomes the test's name, so it must be unique and a valid identifier.
struct DisplayCase {
  const char* name;
  UiState state;
  ProgressStage stage;
  std::uint64_t done;
  std::uint64_t total;
  std::uint64_t rate;
  std::uint64_t packageSize;
  const wchar_t* percentage;
  const wchar_t* amount;
  const wchar_t* clientSize;
  const wchar_t* rateText;
  const wchar_t* timeLeft;
  const wchar_t* amountLabel;
  const wchar_t* rateLabel;
};

// Percentages truncate: 1230000000 / 4560000000 is 26.97%, shown as "26%". Time left rounds up:
// 3330000000 / 12340000 is 269.85 s, shown as 0:04:30. 4000000000 / 10000 is 400000 s, which is
// 111:06:40. Installed shows 100% whatever done is. A rate is shown only in DownloadRunning during
// Downloading. The labels switch for VerifyingZip and for Extracting and MovingFiles.
const DisplayCase kDisplayCases[] = {
    {"NothingReported", Idle, ReadingManifest, 0, 0, 0, 0, L"0%", L"\u2014", L"\u2014",
     L"\u2014", L"\u2014", L"已下載", L"下載速度"},
    {"ManifestKnown", DownloadRunning, ReadingManifest, 0, 0, 0, 4294967296ULL, L"0%",
     L"\u2014", L"4.29 GB", L"\u2014", L"\u2014", L"已下載", L"下載速度"},
    {"Downloading", DownloadRunning, Downloading, 1230000000, 4560000000ULL, 12340000,
     4560000000ULL, L"26%", L"1.23 GB / 4.56 GB", L"4.56 GB", L"12.34 MB/s", L"0:04:30",
     L"已下載", L"下載速度"},
    // 999 bytes at 5 bytes a second: 199.8 seconds round up to 200.
    {"TimeLeftRoundsUp", DownloadRunning, Downloading, 1, 1000, 5, 1000, L"0%",
     L"1 B / 1.0 KB", L"1.0 KB", L"5 B/s", L"0:03:20", L"已下載", L"下載速度"},
    {"HoursPast99", DownloadRunning, Downloading, 0, 4000000000ULL, 10000, 0, L"0%",
     L"0 B / 4.00 GB", L"\u2014", L"10.0 KB/s", L"111:06:40", L"已下載", L"下載速度"},
    {"AllHeld", DownloadRunning, Downloading, 1000, 1000, 250, 1000, L"100%",
     L"1.0 KB / 1.0 KB", L"1.0 KB", L"250 B/s", L"0:00:00", L"已下載", L"下載速度"},
    // A done beyond the total is shown as the total.
    {"DoneBeyondTotal", DownloadRunning, Downloading, 5000, 1000, 250, 0, L"100%",
     L"1.0 KB / 1.0 KB", L"\u2014", L"250 B/s", L"0:00:00", L"已下載", L"下載速度"},
    // A rate left over from the manifest reading is not shown.
    {"RateWhileReadingManifest", DownloadRunning, ReadingManifest, 400, 1000, 250, 0, L"40%",
     L"400 B / 1.0 KB", L"\u2014", L"\u2014", L"\u2014", L"已下載", L"下載速度"},
    {"RateWithoutTotal", DownloadRunning, Downloading, 0, 0, 250, 0, L"0%", L"\u2014",
     L"\u2014", L"250 B/s", L"\u2014", L"已下載", L"下載速度"},
    {"Verifying", DownloadRunning, VerifyingZip, 500000, 1000000, 0, 1000000, L"50%",
     L"500.0 KB / 1.00 MB", L"1.00 MB", L"\u2014", L"\u2014", L"已驗證", L"驗證速度"},
    {"ResumeOffered", Paused, Downloading, 400, 1000, 250, 1000, L"40%", L"400 B / 1.0 KB",
     L"1.0 KB", L"\u2014", L"\u2014", L"已下載", L"下載速度"},
    {"Pausing", Pausing, Downloading, 400, 1000, 250, 1000, L"40%", L"400 B / 1.0 KB",
     L"1.0 KB", L"\u2014", L"\u2014", L"已下載", L"下載速度"},
    {"InstallingChecks", Installing, CheckingZip, 0, 0, 0, 1000, L"0%", L"\u2014", L"1.0 KB",
     L"\u2014", L"\u2014", L"已下載", L"下載速度"},
    {"InstallingExtracts", Installing, Extracting, 3, 4, 250, 1000, L"75%", L"3 B / 4 B",
     L"1.0 KB", L"\u2014", L"\u2014", L"已解壓", L"下載速度"},
    {"InstallingMoves", Installing, MovingFiles, 1, 4, 0, 1000, L"25%", L"1 B / 4 B",
     L"1.0 KB", L"\u2014", L"\u2014", L"已解壓", L"下載速度"},
    {"InstalledIsWhole", Installed, MovingFiles, 1, 4, 0, 1000, L"100%", L"1 B / 4 B",
     L"1.0 KB", L"\u2014", L"\u2014", L"已解壓", L"下載速度"},
    {"InstalledWithNothing", Installed, ReadingManifest, 0, 0, 0, 0, L"100%", L"\u2014",
     L"\u2014", L"\u2014", L"\u2014", L"已下載", L"下載速度"},
};

class ProgressDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(ProgressDisplayTest, ShowsTheSnapshot) {
  const DisplayCase& c = GetParam();
  // Only the fields set below differ from a freshly built window.
  InstallerWindow window(nullptr, kNoBodies);
  window.uiState = c.state;
  window.progressSnapshot.stage = c.stage;
  window.progressSnapshot.done = c.done;
  window.progressSnapshot.total = c.total;
  window.progressSnapshot.bytesPerSecond = c.rate;
  window.packageSize = c.packageSize;
  const ProgressTexts texts = FormatProgress(window);
  EXPECT_EQ(texts.percentage, c.percentage);
  EXPECT_EQ(texts.amount, c.amount);
  EXPECT_EQ(texts.clientSize, c.clientSize);
  EXPECT_EQ(texts.rate, c.rateText);
  EXPECT_EQ(texts.timeLeft, c.timeLeft);
  EXPECT_STREQ(texts.amountLabel, c.amountLabel);
  EXPECT_STREQ(texts.rateLabel, c.rateLabel);
}

// Each instance is named after its case, for example Snapshots/ProgressDisplayTest.Downloading.
INSTANTIATE_TEST_SUITE_P(Snapshots, ProgressDisplayTest, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProgressBarTest, FillEndsFollowThePercentage) {
  InstallerWindow window(nullptr, kNoBodies);
  window.uiState = DownloadRunning;
  window.progressSnapshot.total = 1000;
  const struct {
    std::uint64_t done;
    int right;
  } cases[] = {{0, 533}, {9, 533}, {10, 536}, {500, 681}, {999, 825}, {1000, 828}, {4000, 828}};
  for (const auto& c : cases) {
    window.progressSnapshot.done = c.done;
    EXPECT_EQ(ProgressFillRight(window), c.right) << c.done;
  }
}

TEST(CrossFadeTest, NewSlideRisesOverAQuarterSecond) {
  InstallerWindow window(nullptr, kNoBodies);
  // The tick counter wraps after 49.7 days; the fade must not jump at the wrap.
  for (DWORD start : {1000UL, 0xFFFFFF00UL}) {
    window.slideChangeTick = start;
    EXPECT_FLOAT_EQ(CrossFadeOpacity(window, start), 0.0f);
    EXPECT_FLOAT_EQ(CrossFadeOpacity(window, start + 60), 0.25f);
    EXPECT_FLOAT_EQ(CrossFadeOpacity(window, start + 120), 0.5f);
    EXPECT_FLOAT_EQ(CrossFadeOpacity(window, start + 240), 1.0f);
    EXPECT_FLOAT_EQ(CrossFadeOpacity(window, start + 5000), 1.0f);
  }
}

}  // namespace
