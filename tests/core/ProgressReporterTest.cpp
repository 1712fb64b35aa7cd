// The progress reporter's rate measurement, driven by an injected clock so
// that the one-second sampling and the five-sample window are exact.
#include <gtest/gtest.h>

#include <vector>

#include "core/ProgressReporter.h"

namespace {

std::uint32_t gNow = 0;
std::uint32_t FakeTicks() { return gNow; }

std::vector<ProgressState> gReports;
void Collect(const ProgressState& state, void*) { gReports.push_back(state); }

class ProgressReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 0;
    gReports.clear();
  }
  // Reports at time t with the given counter and returns the rate reported.
  std::uint64_t At(ProgressReporter& reporter, std::uint32_t t, std::uint64_t counter) {
    gNow = t;
    reporter.Report(counter, 1000000, counter);
    return gReports.back().bytesPerSecond;
  }
};

TEST_F(ProgressReporterTest, FirstRateAppearsAfterOneSecond) {
  ProgressReporter reporter(Collect, nullptr, FakeTicks);
  reporter.BeginStage(Downloading);
  EXPECT_EQ(At(reporter, 500, 400), 0u);
  EXPECT_EQ(At(reporter, 999, 900), 0u);
  EXPECT_EQ(At(reporter, 1000, 1000), 1000u);
  // Within the next second the rate stays as measured.
  EXPECT_EQ(At(reporter, 1500, 9000), 1000u);
  EXPECT_EQ(gReports.back().stage, Downloading);
  EXPECT_EQ(gReports.back().done, 9000u);
  EXPECT_EQ(gReports.back().total, 1000000u);
}

TEST_F(ProgressReporterTest, RateCoversTheLastFiveSamplesOnly) {
  ProgressReporter reporter(Collect, nullptr, FakeTicks);
  reporter.BeginStage(Downloading);
  // Samples of 1 s each: 10000, then 1000 bytes per second four times.
  EXPECT_EQ(At(reporter, 1000, 10000), 10000u);
  EXPECT_EQ(At(reporter, 2000, 11000), 5500u);
  EXPECT_EQ(At(reporter, 3000, 12000), 4000u);
  EXPECT_EQ(At(reporter, 4000, 13000), 3250u);
  EXPECT_EQ(At(reporter, 5000, 14000), 2800u);
  // The sixth sample pushes the fast first one out of the window.
  EXPECT_EQ(At(reporter, 6000, 15000), 1000u);
}

TEST_F(ProgressReporterTest, RateWeighsSamplesByTheirDuration) {
  ProgressReporter reporter(Collect, nullptr, FakeTicks);
  reporter.BeginStage(Downloading);
  EXPECT_EQ(At(reporter, 3000, 3000), 1000u);   // one slow 3 s sample
  EXPECT_EQ(At(reporter, 4000, 7000), 1750u);   // (3000 + 4000) * 1000 / 4000
}

TEST_F(ProgressReporterTest, TickWrapIsOneSecondNotFortyNineDays) {
  gNow = 0xFFFFFF00u;
  ProgressReporter reporter(Collect, nullptr, FakeTicks);
  reporter.BeginStage(Downloading);
  EXPECT_EQ(At(reporter, 0xFFFFFF00u + 999u, 10), 0u);
  EXPECT_EQ(At(reporter, 0xFFFFFF00u + 1000u, 2000), 2000u);
}

TEST_F(ProgressReporterTest, OtherStagesAlwaysReportZeroRate) {
  for (ProgressStage stage : {ReadingManifest, VerifyingZip, CheckingZip, Extracting, MovingFiles}) {
    ProgressReporter reporter(Collect, nullptr, FakeTicks);
    gNow = 0;
    reporter.BeginStage(stage);
    EXPECT_EQ(At(reporter, 5000, 50000), 0u) << "stage " << stage;
    EXPECT_EQ(gReports.back().stage, stage);
  }
}

TEST_F(ProgressReporterTest, BeginStageEmptiesTheRing) {
  ProgressReporter reporter(Collect, nullptr, FakeTicks);
  reporter.BeginStage(Downloading);
  EXPECT_EQ(At(reporter, 1000, 50000), 50000u);
  gNow = 1000;
  reporter.BeginStage(Downloading);
  EXPECT_EQ(At(reporter, 1999, 10), 0u);
  EXPECT_EQ(At(reporter, 2000, 100), 100u);
}

// A job run without a listener (the operator tool's checks) keeps its stage
// and measures no rate for nobody.
TEST_F(ProgressReporterTest, WithoutCallbackTheStageIsKeptAndNoRateMeasured) {
  ProgressReporter reporter(nullptr, nullptr, FakeTicks);
  reporter.BeginStage(Downloading);
  gNow = 2000;
  reporter.Report(1000, 2000, 1000);
  gNow = 3000;
  reporter.Report(2000, 2000, 2000);
  EXPECT_EQ(reporter.stage(), Downloading);
  EXPECT_EQ(reporter.bytesPerSecond(), 0u);
}

}  // namespace
