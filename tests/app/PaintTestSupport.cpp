// Screen captures of the installer window and the watcher that answers its
// modal dialogs while the test thread sits in their message loops.
#include "tests/app/PaintTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

void LetDisplayCatchUp() {
  GdiFlush();
  // The display driver hands finished window surfaces to the screen while
  // the thread looks at its queue: let it, without dispatching anything that
  // could change the window.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_PAINT);
  Sleep(40);
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_PAINT);
}

}  // namespace

ClientPixels ClientPixels::Capture(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ClientPixels last = Grab(window);
  // A screen still showing part of the previous frame would mix two states:
  // the capture counts once two in a row agree.
  for (int attempt = 0; attempt < 20; ++attempt) {
    LetDisplayCatchUp();
    ClientPixels next = Grab(window);
    if (next.pixels_ == last.pixels_) return next;
    last = std::move(next);
  }
  return last;
}

ClientPixels ClientPixels::Grab(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  ClientPixels capture;
  capture.width_ = client.right;
  capture.height_ = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = capture.width_;
  info.bmiHeader.biHeight = -capture.height_;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, capture.width_, capture.height_, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const DWORD* source = static_cast<const DWORD*>(bits);
  capture.pixels_.assign(source, source + capture.width_ * capture.height_);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return capture;
}

COLORREF ClientPixels::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  const DWORD p = pixels_[static_cast<size_t>(y) * width_ + x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

COLORREF ClientPixels::AtDesign(const InstallerWindow& window, int x, int y) const {
  return At(Scale(window, x), Scale(window, y));
}

void ClientPixels::Save(const std::wstring& name) const {
  CreateDirectoryW(L"T:\\artifacts", nullptr);
  CreateDirectoryW(L"T:\\artifacts\\paint", nullptr);
  const std::wstring path = L"T:\\artifacts\\paint\\" + name + L".png";
  Gdiplus::GpBitmap* image = nullptr;
  std::vector<DWORD> copy = pixels_;
  // PNG encoder of GDI+.
  const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(width_, height_, width_ * 4,
                                                     PixelFormat32bppRGB,
                                                     reinterpret_cast<BYTE*>(copy.data()),
                                                     &image) == Gdiplus::Ok) {
    Gdiplus::DllExports::GdipSaveImageToFile(image, path.c_str(), &png, nullptr);
    Gdiplus::DllExports::GdipDisposeImage(image);
  }
}

COLORREF Argb(unsigned argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

int ColourDistance(COLORREF a, COLORREF b) {
  return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                   std::abs(GetBValue(a) - GetBValue(b))});
}

COLORREF Blend(COLORREF top, int alpha, COLORREF bottom) {
  auto mix = [alpha](int t, int b) { return (t * alpha + b * (255 - alpha) + 127) / 255; };
  return RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
             mix(GetBValue(top), GetBValue(bottom)));
}

std::string Describe(COLORREF colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

namespace {

struct DialogSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK FindOwnedDialog(HWND candidate, LPARAM param) {
  auto& search = *reinterpret_cast<DialogSearch*>(param);
  wchar_t className[16] = {};
  GetClassNameW(candidate, className, 16);
  if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(candidate) &&
      GetWindow(candidate, GW_OWNER) == search.owner) {
    search.found = candidate;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

DialogWatcher::DialogWatcher(HWND owner, std::function<void(HWND)> inspect, int answer,
                             DWORD settleMs) {
  const DWORD ownerThread = GetWindowThreadProcessId(owner, nullptr);
  thread_ = std::thread([this, owner, ownerThread, inspect, answer, settleMs] {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 15000) {
      DialogSearch search = {owner, nullptr};
      EnumThreadWindows(ownerThread, FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) {
        Sleep(settleMs);
        inspect(search.found);
        found_ = true;
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        return;
      }
      Sleep(20);
    }
  });
}

DialogWatcher::~DialogWatcher() { Finish(); }

bool DialogWatcher::Finish() {
  if (thread_.joinable()) thread_.join();
  return found_;
}

namespace {

// Control numbers of the message box's text and icon.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kMessageBoxIconId = 0x440;

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

}  // namespace

bool PressAndReadMessageBox(HWND window, int buttonId, MessageBoxSeen& seen) {
  DialogWatcher watcher(window, [&seen, window](HWND box) {
    seen.caption = WindowText(box);
    seen.text = WindowText(GetDlgItem(box, kMessageBoxTextId));
    seen.owned = GetWindow(box, GW_OWNER) == window;
    const HICON icon = reinterpret_cast<HICON>(
        SendDlgItemMessageW(box, kMessageBoxIconId, STM_GETICON, 0, 0));
    seen.informationIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_INFORMATION);
    seen.errorIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_ERROR);
  });
  HWND button = GetDlgItem(window, buttonId);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  return watcher.Finish();
}
