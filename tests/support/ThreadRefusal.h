// The system refusing to start a thread, for real: idle threads with ever
// smaller stack reservations take the address space where stacks go until no
// thread can be started at all. The heap's memory already taken keeps
// working meanwhile, and releasing ends the idle threads.
#pragma once

#include <windows.h>

#include <vector>

#include "core/UniqueHandles.h"

class ThreadRefusal {
 public:
  ThreadRefusal();
  ~ThreadRefusal() { Release(); }
  ThreadRefusal(const ThreadRefusal&) = delete;
  ThreadRefusal& operator=(const ThreadRefusal&) = delete;

  // Whether a thread start with the default stack is refused now (a trial
  // thread, ended at once where it is not).
  bool Refusing() const;

  // Ends the idle threads, which gives their address space back.
  void Release();

 private:
  UniqueHandle release_;
  std::vector<HANDLE> idle_;
};
