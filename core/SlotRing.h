// A fixed ring of records that one thread fills and one other thread empties,
// in the order they were filled: the hand-off between a job and its helper.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// Each side waits only while the ring is full or empty, so the two threads
// overlap as long as neither falls a whole ring behind. The slots are made
// once, so nothing is allocated while the threads run.
template <typename T>
class SlotRing {
 public:
  explicit SlotRing(std::size_t count) : slots_(count) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&changed_);
  }
  SlotRing(const SlotRing&) = delete;
  SlotRing& operator=(const SlotRing&) = delete;

  // Every slot, for giving them their buffers before either thread starts.
  std::vector<T>& Slots() { return slots_; }

  // Filling side: the next free slot, once there is one; null once shut.
  T* BeginPut() {
    AcquireSRWLockExclusive(&lock_);
    while (!shut_ && filled_ == slots_.size()) Wait();
    T* slot = shut_ ? nullptr : &slots_[(first_ + filled_) % slots_.size()];
    ReleaseSRWLockExclusive(&lock_);
    return slot;
  }

  // Hands the slot of the last BeginPut to the emptying side.
  void EndPut() {
    AcquireSRWLockExclusive(&lock_);
    ++filled_;
    ReleaseAndWake();
  }

  // Emptying side: the oldest filled slot, once there is one; null once
  // shut, and once closed with every filled slot taken.
  T* BeginTake() {
    AcquireSRWLockExclusive(&lock_);
    while (!shut_ && !closed_ && filled_ == 0) Wait();
    T* slot = shut_ || filled_ == 0 ? nullptr : &slots_[first_];
    ReleaseSRWLockExclusive(&lock_);
    return slot;
  }

  // Frees the slot of the last BeginTake for filling again.
  void EndTake() {
    AcquireSRWLockExclusive(&lock_);
    first_ = (first_ + 1) % slots_.size();
    --filled_;
    ReleaseAndWake();
  }

  // Nothing more will be filled: the emptying side takes what is there and
  // then gets null.
  void Close() {
    AcquireSRWLockExclusive(&lock_);
    closed_ = true;
    ReleaseAndWake();
  }

  // Both sides get null from now on; whatever is filled stays untaken.
  void Shut() {
    AcquireSRWLockExclusive(&lock_);
    shut_ = true;
    ReleaseAndWake();
  }

  // Whether a slot is filled and waiting, without waiting for one.
  bool HasFilled() {
    AcquireSRWLockShared(&lock_);
    const bool any = filled_ > 0;
    ReleaseSRWLockShared(&lock_);
    return any;
  }

 private:
  void Wait() { SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0); }
  // Two threads at most ever wait here, each for the other's change.
  void ReleaseAndWake() {
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
  }

  std::vector<T> slots_;
  SRWLOCK lock_;
  CONDITION_VARIABLE changed_;
  std::size_t first_ = 0;   // the oldest filled slot
  std::size_t filled_ = 0;  // filled slots not yet freed, the one being emptied included
  bool closed_ = false;
  bool shut_ = false;
};
