// Flushes a file that a download is writing on a helper thread, a few MiB
// behind the data as it is written, so the flush that must come before every
// save of the resume record (a pause's included) finds little left to write.
// One thread writes and reports; the helper only flushes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "core/UniqueHandles.h"

class FlushBehind {
 public:
  // A flush is started each time this much more has arrived.
  static constexpr std::uint64_t kStepBytes = 8ull * 1024 * 1024;

  // Starts the helper. Without it (no event or thread to be had) nothing is
  // flushed ahead: each save then flushes everything, as it always may.
  explicit FlushBehind(HANDLE file);
  // Ends the helper, once the one flush it may be in has ended.
  ~FlushBehind();
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;

  // Another `bytes` were written to the file.
  void Wrote(std::uint64_t bytes);

 private:
  static unsigned __stdcall Main(void* self);

  HANDLE file_;
  UniqueHandle wake_;  // auto-reset: one flush per wake, however many came
  UniqueHandle thread_;
  std::atomic<bool> ending_{false};
  std::uint64_t unflushed_ = 0;  // written since the last flush was started; the writer's
};
