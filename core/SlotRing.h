// A fixed ring of records that one side fills and another empties, in the
// order they were filled: the hand-off between a job and its helpers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// Each side waits only while the ring is full or empty, so the two sides
// overlap as long as neither falls a whole ring behind. The slots are made
// once, so nothing is allocated while the threads run. BeginPut/EndPut and
// BeginTake/EndTake hand out a slot to fill or empty in place and belong to
// one thread per side; Put and Take copy one record in or out at once, so
// several threads may share a side that uses them.
template <typename T>
class SlotRing {
 public:
  explicit SlotRing(std::size_t count) : slots_(count) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&notFull_);
    InitializeConditionVariable(&notEmpty_);
  }
  SlotRing(const SlotRing&) = delete;
  SlotRing& operator=(const SlotRing&) = delete;

  // Every slot, for giving them their buffers before either thread starts.
  std::vector<T>& Slots() { return slots_; }

  // Filling side: the next free slot, once there is one; null once shut.
  T* BeginPut() {
    AcquireSRWLockExclusive(&lock_);
    while (!shut_ && filled_ == slots_.size()) Wait(notFull_);
    T* slot = shut_ ? nullptr : &slots_[(first_ + filled_) % slots_.size()];
    ReleaseSRWLockExclusive(&lock_);
    return slot;
  }

  // Hands the slot of the last BeginPut to the emptying side.
  void EndPut() {
    AcquireSRWLockExclusive(&lock_);
    ++filled_;
    ReleaseAndWake(notEmpty_);
  }

  // Emptying side: the oldest filled slot, once there is one; null once
  // shut, and once closed with every filled slot taken.
  T* BeginTake() {
    AcquireSRWLockExclusive(&lock_);
    while (!shut_ && !closed_ && filled_ == 0) Wait(notEmpty_);
    T* slot = shut_ || filled_ == 0 ? nullptr : &slots_[first_];
    ReleaseSRWLockExclusive(&lock_);
    return slot;
  }

  // Frees the slot of the last BeginTake for filling again.
  void EndTake() {
    AcquireSRWLockExclusive(&lock_);
    first_ = (first_ + 1) % slots_.size();
    --filled_;
    ReleaseAndWake(notFull_);
  }

  // Filling side, for several threads: copies the record into the next free
  // slot, once there is one, and hands it on. False once shut.
  bool Put(const T& record) {
    AcquireSRWLockExclusive(&lock_);
    while (!shut_ && filled_ == slots_.size()) Wait(notFull_);
    const bool open = !shut_;
    if (open) {
      slots_[(first_ + filled_) % slots_.size()] = record;
      ++filled_;
    }
    ReleaseAndWake(notEmpty_);
    return open;
  }

  // Emptying side, for several threads: copies out the oldest filled record,
  // once there is one, and frees its slot. False once shut, and once closed
  // with every filled slot taken.
  bool Take(T& record) {
    AcquireSRWLockExclusive(&lock_);
    while (!shut_ && !closed_ && filled_ == 0) Wait(notEmpty_);
    const bool taken = !shut_ && filled_ > 0;
    if (taken) {
      record = slots_[first_];
      first_ = (first_ + 1) % slots_.size();
      --filled_;
    }
    ReleaseAndWake(notFull_);
    return taken;
  }

  // Nothing more will be filled: the emptying side takes what is there and
  // then gets null.
  void Close() {
    AcquireSRWLockExclusive(&lock_);
    closed_ = true;
    ReleaseAndWakeAll();
  }

  // Both sides get null from now on; whatever is filled stays untaken.
  void Shut() {
    AcquireSRWLockExclusive(&lock_);
    shut_ = true;
    ReleaseAndWakeAll();
  }

  // Whether a slot is filled and waiting, without waiting for one.
  bool HasFilled() {
    AcquireSRWLockShared(&lock_);
    const bool any = filled_ > 0;
    ReleaseSRWLockShared(&lock_);
    return any;
  }

 private:
  void Wait(CONDITION_VARIABLE& condition) {
    SleepConditionVariableSRW(&condition, &lock_, INFINITE, 0);
  }
  // One record or one slot more wakes one waiter of the other side: waking
  // every thread of a shared side for each file would cost more than the
  // hand-off itself.
  void ReleaseAndWake(CONDITION_VARIABLE& condition) {
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&condition);
  }
  void ReleaseAndWakeAll() {
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&notFull_);
    WakeAllConditionVariable(&notEmpty_);
  }

  std::vector<T> slots_;
  SRWLOCK lock_;
  CONDITION_VARIABLE notFull_;   // a filler waits here for a free slot
  CONDITION_VARIABLE notEmpty_;  // an emptier waits here for a filled slot
  std::size_t first_ = 0;   // the oldest filled slot
  std::size_t filled_ = 0;  // filled slots not yet freed, the one being emptied included
  bool closed_ = false;
  bool shut_ = false;
};
