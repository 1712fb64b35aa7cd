// The flush-behind helper of a file being written.
#include "core/FlushBehind.h"

#include <process.h>

FlushBehind::FlushBehind(HANDLE file) : file_(file) {
  wake_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!wake_) return;
  thread_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Main, this, 0, nullptr)));
}

FlushBehind::~FlushBehind() {
  if (!thread_) return;
  ending_.store(true);
  SetEvent(wake_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
}

void FlushBehind::Wrote(std::uint64_t bytes) {
  if (!thread_) return;
  unflushed_ += bytes;
  if (unflushed_ < kStepBytes) return;
  unflushed_ = 0;
  SetEvent(wake_.get());
}

unsigned __stdcall FlushBehind::Main(void* self) {
  auto* behind = static_cast<FlushBehind*>(self);
  for (;;) {
    WaitForSingleObject(behind->wake_.get(), INFINITE);
    if (behind->ending_.load()) return 0;
    // Only ahead of the saves, which flush again and report a failure: one
    // here changes nothing that they rely on.
    FlushFileBuffers(behind->file_);
  }
}
