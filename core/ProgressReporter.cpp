// Rate measurement for the progress line: one sample per second at most, the
// rate being the bytes of the last five samples over their duration.
#include "core/ProgressReporter.h"

#include <windows.h>

namespace {

std::uint32_t SystemTicks() { return GetTickCount(); }

}  // namespace

ProgressReporter::ProgressReporter(ProgressCallbackFn callback, void* context, TickSource ticks)
    : callback_(callback), context_(context), ticks_(ticks != nullptr ? ticks : SystemTicks) {
  sampleTick_ = ticks_();
}

void ProgressReporter::BeginStage(ProgressStage newStage) {
  sampleTick_ = ticks_();
  sampleCounter_ = 0;
  bytesPerSecond_ = 0;
  ringIndex_ = 0;
  ringCount_ = 0;
  stage_ = newStage;
}

void ProgressReporter::Report(std::uint64_t done, std::uint64_t total, std::uint64_t counter) {
  if (callback_ == nullptr) return;
  if (stage_ == Downloading) {
    const std::uint32_t now = ticks_();
    // Unsigned 32-bit difference: correct across the tick counter's wrap.
    if (static_cast<std::uint32_t>(now - sampleTick_) >= kSampleIntervalMs) {
      TakeRateSample(now, counter);
    }
  }
  ProgressState state;
  state.stage = stage_;
  state.done = done;
  state.total = total;
  state.bytesPerSecond = bytesPerSecond_;
  callback_(state, context_);
}

void ProgressReporter::TakeRateSample(std::uint32_t now, std::uint64_t counter) {
  RateSample& sample = ring_[ringIndex_];
  sample.bytes = counter - sampleCounter_;
  sample.milliseconds = static_cast<std::uint32_t>(now - sampleTick_);
  ringIndex_ = (ringIndex_ + 1) % kRingSize;
  if (ringCount_ < kRingSize) ++ringCount_;

  // The ring is filled from slot 0 and only emptied by BeginStage, so the
  // counted samples are always the first ringCount_ slots.
  std::uint64_t bytes = 0;
  std::uint64_t milliseconds = 0;
  for (int i = 0; i < ringCount_; ++i) {
    bytes += ring_[i].bytes;
    milliseconds += ring_[i].milliseconds;
  }
  bytesPerSecond_ = milliseconds != 0 ? bytes * 1000 / milliseconds : 0;
  sampleTick_ = now;
  sampleCounter_ = counter;
}
