// The system-awake request of a job's thread and its one process-wide count.
#include "app/KeepAwake.h"

#include <atomic>

namespace {

std::atomic<int> g_requestsHeld{0};

}  // namespace

// ES_DISPLAY_REQUIRED is left out on purpose: a download left running overnight
// needs the machine, not a lit screen.
SystemAwakeRequest::SystemAwakeRequest() noexcept
    : held_(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) {
  if (held_) ++g_requestsHeld;
}

SystemAwakeRequest::~SystemAwakeRequest() {
  if (!held_) return;
  SetThreadExecutionState(ES_CONTINUOUS);
  --g_requestsHeld;
}

int SystemAwakeRequestsHeld() { return g_requestsHeld.load(); }
