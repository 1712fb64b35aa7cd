// Loading of the window's artwork and fonts, once; the owners in the window
// record free every object with it.
#include "app/DrawingResources.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/WindowColours.h"
#include "resources/resource_ids.h"

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Resource number of each image slot, in loading order.
constexpr int kImageResources[kImageCount] = {
    IDR_ART_BACKGROUND,  IDR_ART_BAND,          IDR_ART_LOGO,      IDR_ART_DISCORD,
    IDR_ART_MAIN_BUTTON, IDR_ART_BROWSE_BUTTON, IDR_ART_HIGHLIGHT, IDR_ART_SLIDE_0,
    IDR_ART_SLIDE_1,     IDR_ART_SLIDE_2,       IDR_ART_SLIDE_3};

// Size in design units, scaled with the window; brushFace takes the second face chosen by
// SelectFaces instead of the main one.
struct FontSpec {
  int size;
  int weight;
  bool brushFace;
  bool underline;
};
// Indexed by the kFont constants: the two 27-unit fonts are kFontPercentage, bold in the main
// face, and kFontBrush in the brush face; only kFontLink is underlined.
constexpr FontSpec kFontSpecs[kFontCount] = {
    {12, FW_NORMAL, false, false}, {14, FW_NORMAL, false, false}, {16, FW_BOLD, false, false},
    {21, FW_BOLD, false, false},   {27, FW_BOLD, false, false},   {27, FW_NORMAL, true, false},
    {20, FW_BOLD, false, false},   {14, FW_NORMAL, false, true},
};

// One PNG resource decoded; empty when the resource is missing or broken.
InstallerImage DecodeArtwork(HINSTANCE instance, int resourceId) {
  HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
  if (resource == nullptr) return {};
  const DWORD size = SizeofResource(instance, resource);
  HGLOBAL loaded = LoadResource(instance, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  // A resource of zero bytes counts as missing.
  if (bytes == nullptr || size == 0) return {};
  // GDI+ reads the stream lazily for the bitmap's whole life, so the bytes
  // live in memory the stream owns.
  UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, size));
  if (!memory) return {};
  void* target = GlobalLock(memory.get());
  if (target == nullptr) return {};
  std::memcpy(target, bytes, size);
  GlobalUnlock(memory.get());
  InstallerImage image;
  // With TRUE the stream frees the memory when released; if the stream cannot be made, memory
  // still owns the bytes and frees them on return.
  if (FAILED(CreateStreamOnHGlobal(memory.get(), TRUE, image.stream.put()))) return {};
  memory.release();  // freed with the stream from here on
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromStream(image.stream.get(), &bitmap) != Ok || bitmap == nullptr) {
    // Returning empty destroys image, and its stream frees the copied bytes.
    return {};
  }
  image.bitmap.reset(bitmap);
  return image;
}

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // The first family found is enough; returning zero stops the enumeration.
  return 0;
}

bool IsFontInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  // The query is zeroed, so copying at most LF_FACESIZE - 1 characters keeps a terminating zero;
  // DEFAULT_CHARSET matches the face in any character set.
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, CountFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

void SelectFaces(HWND window, std::wstring& mainFace, std::wstring& brushFace) {
  // Both faces keep the preferred name when no DC can be had; otherwise the main face falls back
  // through two others, and the brush face to the main face.
  mainFace = brushFace = L"Microsoft JhengHei";
  const WindowDc dc(window);
  if (dc.get() == nullptr) return;
  if (!IsFontInstalled(dc.get(), L"Microsoft JhengHei")) {
    mainFace = IsFontInstalled(dc.get(), L"PMingLiU") ? L"PMingLiU" : L"Tahoma";
  }
  brushFace = IsFontInstalled(dc.get(), L"DFKai-SB") ? L"DFKai-SB" : mainFace;
}

}  // namespace

void LoadWindowImages(InstallerWindow& window) {
  for (int slot = 0; slot < kImageCount; ++slot) {
    InstallerImage image = DecodeArtwork(window.hInstance, kImageResources[slot]);
    // Only a decoded image replaces a slot, so a failed one keeps what it held.
    if (image.bitmap != nullptr) window.images[slot] = std::move(image);
  }
}

void FreeWindowImages(InstallerWindow& window) {
  for (InstallerImage& image : window.images) image = InstallerImage{};
}

void CreateDrawingResources(InstallerWindow& window) {
  std::wstring mainFace, brushFace;
  SelectFaces(window.hwnd, mainFace, brushFace);
  for (int i = 0; i < kFontCount; ++i) {
    const FontSpec& spec = kFontSpecs[i];
    const std::wstring& face = spec.brushFace ? brushFace : mainFace;
    // A negative height asks for the character height rather than the cell height; a font that
    // cannot be made stays null and FontOrDefault stands in for it.
    window.fonts[i].reset(CreateFontW(-Scale(window, spec.size), 0, 0, 0, spec.weight, FALSE,
                                      spec.underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                      face.c_str()));
  }
  // The edit brush is still empty on this first call, so the colours and brush are always set
  // here.
  RefreshWindowColours(window);
}

bool RefreshWindowColours(InstallerWindow& window) {
  const bool on = IsHighContrastOn();
  // The only case that changes nothing: high contrast off now and before, with a brush already
  // made.
  if (!on && !window.highContrast && window.editBrush) return false;
  window.highContrast = on;
  window.colours = on ? HighContrastColours() : DesignedColours();
  window.editBrush.reset(CreateSolidBrush(window.colours.editBackground));
  return true;
}

bool ShowsArt(const InstallerWindow& window, int slot) {
  if (window.images[slot].bitmap == nullptr) return false;
  // The Discord icon and the slides are drawn whenever loaded; every other slot only when the
  // palette allows artwork.
  const bool picture = slot == kSlotDiscordIcon || slot >= kSlotFirstSlide;
  return picture || window.colours.artwork;
}

HFONT FontOrDefault(const InstallerWindow& window, int index) {
  HFONT font = window.fonts[index].get();
  // The stock font needs no deleting.
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
