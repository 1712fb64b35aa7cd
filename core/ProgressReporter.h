// Fills ProgressState for a job body and measures the transfer rate over the
// last five one-second samples.
#pragma once

#include <cstdint>

#include "core/WorkerJob.h"

// Milliseconds since system start; replaceable so that tests can drive the
// one-second sampling exactly.
using TickSource = std::uint32_t (*)();

struct RateSample {
  std::uint64_t bytes = 0;
  std::uint64_t milliseconds = 0;
};

class ProgressReporter {
 public:
  static constexpr int kRingSize = 5;
  static constexpr std::uint32_t kSampleIntervalMs = 1000;

  ProgressReporter(ProgressCallbackFn callback, void* context, TickSource ticks = nullptr);

  void BeginStage(ProgressStage newStage);
  // counter is the transfer counter the rate is measured on; it may differ
  // from done (bytes already held on disk are not transfer speed).
  void Report(std::uint64_t done, std::uint64_t total, std::uint64_t counter);

  ProgressStage stage() const { return stage_; }
  std::uint64_t bytesPerSecond() const { return bytesPerSecond_; }

 private:
  void TakeRateSample(std::uint32_t now, std::uint64_t counter);

  ProgressCallbackFn callback_;
  void* context_;
  TickSource ticks_;
  std::uint32_t sampleTick_ = 0;
  std::uint64_t sampleCounter_ = 0;
  std::uint64_t bytesPerSecond_ = 0;
  ProgressStage stage_ = ReadingManifest;
  RateSample ring_[kRingSize];
  int ringIndex_ = 0;
  int ringCount_ = 0;
};
