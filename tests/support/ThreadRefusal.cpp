// Idle threads that take the address space, largest stacks first, and end
// together when released.
#include "tests/support/ThreadRefusal.h"

#include <process.h>

namespace {

unsigned __stdcall WaitForRelease(void* release) {
  WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
  return 0;
}

unsigned __stdcall EndAtOnce(void*) { return 0; }

// A 32-bit process has 2 GiB: a few dozen threads fill it.
constexpr std::size_t kMostIdleThreads = 4096;

}  // namespace

ThreadRefusal::ThreadRefusal() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!release_) return;
  // Reserved up front: growing the list later might need memory that is gone.
  idle_.reserve(kMostIdleThreads);
  for (unsigned stack = 256u << 20; stack >= 64u << 10; stack /= 4) {
    while (idle_.size() < kMostIdleThreads) {
      const auto thread = reinterpret_cast<HANDLE>(
          _beginthreadex(nullptr, stack, WaitForRelease, release_.get(),
                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
      if (thread == nullptr) break;
      idle_.push_back(thread);
    }
  }
}

bool ThreadRefusal::Refusing() const {
  const auto thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndAtOnce, nullptr, 0, nullptr));
  if (thread == nullptr) return true;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return false;
}

void ThreadRefusal::Release() {
  if (release_) SetEvent(release_.get());
  for (HANDLE thread : idle_) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  idle_.clear();
}
