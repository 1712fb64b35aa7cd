// Drawing resources and a plain rendering of the window: flat colours and the
// right panel's texts over a double-buffered surface. The artwork, carousel
// and styled buttons draw into the same structure.
#include "app/WindowPaint.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <string>

#include "app/AppMessages.h"
#include "app/WindowState.h"

namespace {

using Gdiplus::DllExports::GdipCreateBitmapFromStream;
using Gdiplus::DllExports::GdipDisposeImage;

// Resource number of each image slot, in loading order.
constexpr int kImageResources[kImageCount] = {111, 117, 110, 116, 118, 119, 120,
                                              112, 113, 114, 115};

struct FontSpec {
  int size;
  int weight;
  bool brushFace;
  bool underline;
};
constexpr FontSpec kFontSpecs[kFontCount] = {
    {12, FW_NORMAL, false, false}, {14, FW_NORMAL, false, false}, {16, FW_BOLD, false, false},
    {21, FW_BOLD, false, false},   {27, FW_BOLD, false, false},   {27, FW_NORMAL, true, false},
    {20, FW_BOLD, false, false},   {14, FW_NORMAL, false, true},
};

constexpr COLORREF kCream = RGB(241, 227, 203);
constexpr COLORREF kGold = RGB(230, 187, 116);
constexpr COLORREF kMuted = RGB(196, 181, 157);
constexpr COLORREF kDisabled = RGB(150, 134, 112);
constexpr COLORREF kLink = RGB(255, 244, 221);
constexpr COLORREF kLinkMissing = RGB(195, 181, 160);
constexpr COLORREF kBackground = RGB(0x20, 0x1D, 0x19);
constexpr COLORREF kBand = RGB(0x27, 0x22, 0x1C);
constexpr COLORREF kBandOutline = RGB(0x91, 0x6C, 0x41);
constexpr COLORREF kArtBackground = RGB(0x17, 0x14, 0x11);
constexpr COLORREF kButtonFace = RGB(0x3B, 0x31, 0x26);
constexpr COLORREF kTrack = RGB(0x14, 0x12, 0x10);
constexpr COLORREF kFill = RGB(0xB2, 0x81, 0x44);

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool IsFontInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, CountFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

void SelectFaces(HWND window, std::wstring& mainFace, std::wstring& brushFace) {
  mainFace = brushFace = L"Microsoft JhengHei";
  HDC dc = GetDC(window);
  if (dc == nullptr) return;
  if (!IsFontInstalled(dc, L"Microsoft JhengHei")) {
    mainFace = IsFontInstalled(dc, L"PMingLiU") ? L"PMingLiU" : L"Tahoma";
  }
  brushFace = IsFontInstalled(dc, L"DFKai-SB") ? L"DFKai-SB" : mainFace;
  ReleaseDC(window, dc);
}

HFONT FontOrDefault(const InstallerWindow& window, int index) {
  HFONT font = window.fonts[index];
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void Fill(HDC dc, const InstallerWindow& window, const RECT& designRect, COLORREF colour) {
  const RECT rect = ScaleRect(window, designRect);
  SetDCBrushColor(dc, colour);
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Outline(HDC dc, const InstallerWindow& window, const RECT& designRect, COLORREF colour) {
  const RECT rect = ScaleRect(window, designRect);
  SetDCBrushColor(dc, colour);
  FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Text(HDC dc, const InstallerWindow& window, const wchar_t* text, const RECT& designRect,
          int font, COLORREF colour, UINT align) {
  RECT rect = ScaleRect(window, designRect);
  HGDIOBJ old = SelectObject(dc, FontOrDefault(window, font));
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, &rect,
            align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
}

int PlainPercentage(const InstallerWindow& window) {
  if (window.uiState == Installed) return 100;
  const ProgressState& p = window.progressSnapshot;
  if (p.total == 0) return 0;
  const std::uint64_t held = p.done < p.total ? p.done : p.total;
  return static_cast<int>(held * 100 / p.total);
}

void PaintWindow(HDC dc, InstallerWindow& window) {
  Fill(dc, window, {0, 0, kDesignWidth, kDesignHeight}, kBackground);
  for (const RECT& band : {kHeaderRect, kFooterRect}) {
    Fill(dc, window, band, kBand);
    Outline(dc, window, band, kBandOutline);
  }
  Fill(dc, window, kArtRect, kArtBackground);
  Fill(dc, window, {530, 149, 756, 179}, RGB(0x1E, 0x1B, 0x17));
  Outline(dc, window, {530, 149, 756, 179}, RGB(0x7C, 0x6A, 0x51));

  const int percentage = PlainPercentage(window);
  Fill(dc, window, {530, 270, 831, 287}, kTrack);
  const int right = 533 + MulDiv(295, percentage, 100);
  if (right > 533) Fill(dc, window, {533, 273, right, 284}, kFill);

  SetBkMode(dc, TRANSPARENT);
  Text(dc, window, kTextLogoFallback, {29, 7, 177, 57}, 5, kGold, DT_LEFT);
  Text(dc, window, kTextWindowHeading, {211, 7, 753, 54}, 2, kCream, DT_LEFT);
  Text(dc, window, kSlideTitles[window.currentSlide], {24, 393, 123, 415}, 0, kCream, DT_CENTER);
  Text(dc, window, kTextPanelHeading, {530, 84, 831, 114}, 3, kCream, DT_LEFT);
  Text(dc, window, kTextInstallDirectoryLabel, {530, 122, 831, 145}, 1, kCream, DT_LEFT);
  Text(dc, window, StageLabel(window), {555, 231, 746, 264}, 2, kCream, DT_LEFT);
  const std::wstring percent = std::to_wstring(percentage) + L"%";
  Text(dc, window, percent.c_str(), {747, 230, 831, 265}, 4, kGold, DT_RIGHT);
  Text(dc, window, StatusLine(window), kStatusLineRect, 0, kMuted, DT_LEFT);

  std::wstring version = kTextVersionPrefix;
  if (!window.versionText.empty()) {
    version += window.versionText;
  } else {
    version += IsInfoLoading(window) ? kTextVersionLoading : kTextVersionUnavailable;
  }
  Text(dc, window, version.c_str(), {579, 487, 825, 532}, 0, kMuted, DT_RIGHT);
}

}  // namespace

void LoadWindowImages(InstallerWindow& window) {
  for (int slot = 0; slot < kImageCount; ++slot) {
    HRSRC resource =
        FindResourceW(window.hInstance, MAKEINTRESOURCEW(kImageResources[slot]), RT_RCDATA);
    if (resource == nullptr) continue;
    const DWORD size = SizeofResource(window.hInstance, resource);
    HGLOBAL loaded = LoadResource(window.hInstance, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) continue;
    // GDI+ reads the stream lazily for the bitmap's whole life, so the bytes
    // live in memory the stream owns.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) continue;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
      GlobalFree(memory);
      continue;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
      GlobalFree(memory);
      continue;
    }
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok || bitmap == nullptr) {
      stream->Release();
      continue;
    }
    window.images[slot] = {stream, bitmap};
  }
}

void FreeWindowImages(InstallerWindow& window) {
  for (InstallerImage& image : window.images) {
    if (image.bitmap != nullptr) GdipDisposeImage(image.bitmap);
    if (image.stream != nullptr) image.stream->Release();
    image = InstallerImage{};
  }
}

void CreateDrawingResources(InstallerWindow& window) {
  std::wstring mainFace, brushFace;
  SelectFaces(window.hwnd, mainFace, brushFace);
  for (int i = 0; i < kFontCount; ++i) {
    const FontSpec& spec = kFontSpecs[i];
    const std::wstring& face = spec.brushFace ? brushFace : mainFace;
    window.fonts[i] = CreateFontW(-Scale(window, spec.size), 0, 0, 0, spec.weight, FALSE,
                                  spec.underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                  face.c_str());
  }
  window.editBrush = CreateSolidBrush(RGB(30, 27, 23));
}

void FreeDrawingResources(InstallerWindow& window) {
  for (HFONT& font : window.fonts) {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
  }
  if (window.editBrush != nullptr) DeleteObject(window.editBrush);
  window.editBrush = nullptr;
}

void OnPaint(InstallerWindow& window) {
  PAINTSTRUCT paint;
  HDC windowDc = BeginPaint(window.hwnd, &paint);
  if (windowDc == nullptr) return;
  RECT client;
  GetClientRect(window.hwnd, &client);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = memoryDc != nullptr
                       ? CreateCompatibleBitmap(windowDc, client.right, client.bottom)
                       : nullptr;
  // Without an off-screen surface the window is drawn directly (it may flicker).
  HDC dc = bitmap != nullptr ? memoryDc : windowDc;
  HGDIOBJ oldBitmap = bitmap != nullptr ? SelectObject(memoryDc, bitmap) : nullptr;
  const RECT& update = paint.rcPaint;
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  if (!IsRectEmpty(&update)) PaintWindow(dc, window);
  if (bitmap != nullptr) {
    BitBlt(windowDc, update.left, update.top, update.right - update.left,
           update.bottom - update.top, memoryDc, update.left, update.top, SRCCOPY);
    SelectObject(memoryDc, oldBitmap);
    DeleteObject(bitmap);
  }
  if (memoryDc != nullptr) DeleteDC(memoryDc);
  EndPaint(window.hwnd, &paint);
}

void DrawButton(InstallerWindow& window, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT& rect = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const int id = static_cast<int>(item.CtlID);
  COLORREF face = kBand;
  if (id == kIdBrowse || id == kIdMainButton) {
    face = disabled ? RGB(0x28, 0x21, 0x1A) : pressed ? RGB(0x2E, 0x26, 0x1D) : kButtonFace;
  } else if (id >= kIdFirstSlideButton) {
    face = kArtBackground;
  } else if ((id == kIdMinimize || id == kIdClose) &&
             (pressed || (window.hoveredButton == item.hwndItem && !disabled))) {
    face = id == kIdClose ? RGB(0x79, 0x34, 0x2B) : RGB(0x65, 0x4E, 0x34);
  }
  SetDCBrushColor(dc, face);
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

  COLORREF textColour = disabled ? kDisabled : kCream;
  if (id == kIdDiscord) textColour = window.discordUrl.empty() ? kLinkMissing : kLink;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, textColour);
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  if (id == kIdMinimize || id == kIdClose) {
    const wchar_t* glyph = id == kIdClose ? L"\u00D7" : L"\u2013";
    RECT r = rect;
    HGDIOBJ old = SelectObject(dc, FontOrDefault(window, 2));
    DrawTextW(dc, glyph, -1, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
  } else if (id >= kIdFirstSlideButton) {
    const bool current = id - kIdFirstSlideButton == window.currentSlide;
    SetDCBrushColor(dc, current ? RGB(0xDF, 0xB0, 0x6C) : RGB(0x67, 0x59, 0x46));
    const RECT dot = {rect.left + w / 3, rect.top + h / 3, rect.right - w / 3, rect.bottom - h / 3};
    FillRect(dc, &dot, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  } else {
    wchar_t caption[40] = {};
    GetWindowTextW(item.hwndItem, caption, 40);
    RECT r = rect;
    UINT align = DT_CENTER;
    int font = id == kIdMainButton ? 6 : 1;
    if (id == kIdDiscord) {
      r.left += Scale(window, 40);
      align = DT_LEFT;
      font = window.discordUrl.empty() ? 1 : 7;
    }
    HGDIOBJ old = SelectObject(dc, FontOrDefault(window, font));
    DrawTextW(dc, caption, -1, &r,
              align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus = rect;
    InflateRect(&focus, -Scale(window, 2), -Scale(window, 2));
    DrawFocusRect(dc, &focus);
  }
}
