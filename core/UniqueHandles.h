// Single-owner wrappers for Windows handles: each frees its resource exactly
// once, on every path, and can hand ownership on with release().
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

// Owns a value of type T, freed by Traits::Close unless Traits::IsNone says
// it holds nothing; Traits::Invalid() is what an empty owner holds.
template <typename T, typename Traits>
class UniqueResource {
 public:
  UniqueResource() noexcept : value_(Traits::Invalid()) {}
  explicit UniqueResource(T value) noexcept : value_(value) {}
  ~UniqueResource() { reset(); }

  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return !Traits::IsNone(value_); }

  // For out-parameters of creating calls; frees what was held before.
  T* put() noexcept {
    reset();
    return &value_;
  }

  T release() noexcept { return std::exchange(value_, Traits::Invalid()); }

  void reset(T value = Traits::Invalid()) noexcept {
    T old = std::exchange(value_, value);
    if (!Traits::IsNone(old)) Traits::Close(old);
  }

 private:
  T value_;
};

// CreateFile fails with INVALID_HANDLE_VALUE, CreateEvent and threads with
// null: both mean "none", so an owner can take any of their results directly
// and is empty, and closes nothing, after a failed call.
struct HandleTraits {
  static HANDLE Invalid() noexcept { return nullptr; }
  static bool IsNone(HANDLE h) noexcept { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { CloseHandle(h); }
};

struct FindHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsNone(HANDLE h) noexcept { return h == INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { FindClose(h); }
};

struct HkeyTraits {
  static HKEY Invalid() noexcept { return nullptr; }
  static bool IsNone(HKEY key) noexcept { return key == nullptr; }
  static void Close(HKEY key) noexcept { RegCloseKey(key); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
using UniqueHkey = UniqueResource<HKEY, HkeyTraits>;

// Owns one reference to a COM interface and releases it exactly once.
template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // For the void** out-parameter of CoCreateInstance and QueryInterface;
  // releases what was held before.
  void** put_void() noexcept {
    reset();
    return reinterpret_cast<void**>(&ptr_);
  }

  // For a typed out-parameter (CreateStreamOnHGlobal); releases what was
  // held before.
  T** put() noexcept {
    reset();
    return &ptr_;
  }

  void reset() noexcept {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// A single-threaded COM apartment entered on this thread for the owner's
// lifetime: left again only when entering succeeded (one the thread already
// had counts, and is left as often as it was entered).
class ComApartment {
 public:
  ComApartment() noexcept
      : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (entered_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // False when the thread is in another kind of apartment, or COM failed.
  bool entered() const noexcept { return entered_; }

 private:
  bool entered_;
};

// Runs a callable when the scope ends, unless dismissed.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
  ~ScopeExit() {
    if (active_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  void Dismiss() noexcept { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};
