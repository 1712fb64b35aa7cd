// Single owners for the GDI and GDI+ objects the window draws with and for the
// device contexts it borrows: each is given back once, on every path.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

#include "core/UniqueHandles.h"

// Fonts, brushes and bitmaps of the GDI Create* calls.
template <typename T>
struct GdiObjectTraits {
  static T Invalid() noexcept { return nullptr; }
  static bool IsNone(T object) noexcept { return object == nullptr; }
  static void Close(T object) noexcept { DeleteObject(object); }
};
using UniqueFont = UniqueResource<HFONT, GdiObjectTraits<HFONT>>;
using UniqueBrush = UniqueResource<HBRUSH, GdiObjectTraits<HBRUSH>>;
using UniqueBitmap = UniqueResource<HBITMAP, GdiObjectTraits<HBITMAP>>;

// A DC of CreateCompatibleDC.
struct MemoryDcTraits {
  static HDC Invalid() noexcept { return nullptr; }
  static bool IsNone(HDC dc) noexcept { return dc == nullptr; }
  static void Close(HDC dc) noexcept { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueResource<HDC, MemoryDcTraits>;

// Memory of GlobalAlloc, until whatever takes it over (a stream) is made.
struct GlobalMemoryTraits {
  static HGLOBAL Invalid() noexcept { return nullptr; }
  static bool IsNone(HGLOBAL memory) noexcept { return memory == nullptr; }
  static void Close(HGLOBAL memory) noexcept { GlobalFree(memory); }
};
using UniqueGlobalMemory = UniqueResource<HGLOBAL, GlobalMemoryTraits>;

// Selects an object into a DC and the previous one back when the scope ends:
// an object still selected into a DC cannot be deleted, and the DC is left
// as it was found. A null object selects nothing.
class SelectionGuard {
 public:
  SelectionGuard(HDC dc, HGDIOBJ object) noexcept
      : dc_(dc), previous_(object != nullptr ? SelectObject(dc, object) : nullptr) {}
  ~SelectionGuard() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
  }
  SelectionGuard(const SelectionGuard&) = delete;
  SelectionGuard& operator=(const SelectionGuard&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A window's DC of GetDC (the screen's for a null window), released to it.
class WindowDc {
 public:
  explicit WindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC get() const noexcept { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// The DC of BeginPaint, ended with EndPaint, which validates the update
// region also when painting stops early.
class PaintDc {
 public:
  explicit PaintDc(HWND window) noexcept : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ~PaintDc() {
    if (dc_ != nullptr) EndPaint(window_, &paint_);
  }
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;

  HDC get() const noexcept { return dc_; }
  // The part of the window to paint, in client coordinates.
  const RECT& area() const noexcept { return paint_.rcPaint; }

 private:
  HWND window_;
  PAINTSTRUCT paint_ = {};
  HDC dc_;
};

// GDI+ objects of the flat API, each freed by its own call.
struct GdipGraphicsDeleter {
  void operator()(Gdiplus::GpGraphics* graphics) const noexcept {
    Gdiplus::DllExports::GdipDeleteGraphics(graphics);
  }
};
struct GdipBrushDeleter {  // solid fills, textures and gradients alike
  void operator()(Gdiplus::GpBrush* brush) const noexcept {
    Gdiplus::DllExports::GdipDeleteBrush(brush);
  }
};
struct GdipPenDeleter {
  void operator()(Gdiplus::GpPen* pen) const noexcept { Gdiplus::DllExports::GdipDeletePen(pen); }
};
struct GdipImageAttributesDeleter {
  void operator()(Gdiplus::GpImageAttributes* attributes) const noexcept {
    Gdiplus::DllExports::GdipDisposeImageAttributes(attributes);
  }
};
struct GdipImageDeleter {
  void operator()(Gdiplus::GpImage* image) const noexcept {
    Gdiplus::DllExports::GdipDisposeImage(image);
  }
};

using UniqueGdipGraphics = std::unique_ptr<Gdiplus::GpGraphics, GdipGraphicsDeleter>;
template <typename Brush>
using UniqueGdipBrush = std::unique_ptr<Brush, GdipBrushDeleter>;
using UniqueGdipPen = std::unique_ptr<Gdiplus::GpPen, GdipPenDeleter>;
using UniqueGdipImageAttributes =
    std::unique_ptr<Gdiplus::GpImageAttributes, GdipImageAttributesDeleter>;
using UniqueGdipBitmap = std::unique_ptr<Gdiplus::GpBitmap, GdipImageDeleter>;
