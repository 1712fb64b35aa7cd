// The installer window's painting, read back as pixels from the screen under
// the test display: the artwork as loaded, every fallback with the artwork
// gone, the progress bar, the status dot, the carousel's cross-fade, the
// Discord button before the link is known and the close button's hover.
// Each state is also kept as a picture under build/artifacts/paint, and the
// states are pictured again, and their layout checked, at the scales of
// high-DPI screens. With high contrast on, the window paints with the
// system's colours.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/DrawingResources.h"
#include "app/WindowColours.h"
#include "app/WindowControls.h"
#include "app/WindowPaint.h"
#include "download/DownloadMessages.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/app/PaintTestSupport.h"
#include "tests/app/WindowTestSupport.h"

namespace {

constexpr COLORREF kCream = RGB(241, 227, 203);
constexpr COLORREF kGold = RGB(230, 187, 116);
constexpr COLORREF kDisabledText = RGB(150, 134, 112);
constexpr COLORREF kLink = RGB(255, 244, 221);
constexpr COLORREF kLinkMissing = RGB(195, 181, 160);

void EmptySlot(InstallerWindow& window, int slot) { window.images[slot] = InstallerImage{}; }

class PaintTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetScript();
    ASSERT_FALSE(scratch_.path().empty());
    RememberInstallDirectory(scratch_.path());
    // Away from the window, so that nothing is hovered by accident.
    SetCursorPos(0, 0);
    driver_ = std::make_unique<WindowDriver>(kScriptedBodies);
    ASSERT_TRUE(driver_->Open());
    ASSERT_TRUE(driver_->WaitForNoJob());
    // No slide may change and no fade run while pixels are compared.
    KillTimer(hwnd(), kTimerCarousel);
    KillTimer(hwnd(), kTimerCrossFade);
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  void TearDown() override {
    SetCursorPos(0, 0);
    driver_.reset();
  }

  HWND hwnd() { return driver_->hwnd(); }
  InstallerWindow& record() { return driver_->record(); }
  ClientPixels Capture() { return ClientPixels::Capture(hwnd()); }
  COLORREF At(const ClientPixels& pixels, int x, int y) { return pixels.AtDesign(record(), x, y); }

  void ShowProgress(UiState state, ProgressStage stage, std::uint64_t done,
                    std::uint64_t total, std::uint64_t rate = 0) {
    record().uiState = state;
    record().progressSnapshot.stage = stage;
    record().progressSnapshot.done = done;
    record().progressSnapshot.total = total;
    record().progressSnapshot.bytesPerSecond = rate;
    UpdateControls(record());
  }

  // Moves the real pointer onto a control and waits for the window to notice.
  bool HoverOver(int id) {
    HWND control = driver_->Control(id);
    RECT rect;
    GetWindowRect(control, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return driver_->PumpUntil([&] { return record().hoveredButton == control; }, 3000);
  }

  ScratchDirectory scratch_{WindowTestFolder(L"paint-" + TestName()), ScratchDirectory::Exact};
  std::unique_ptr<WindowDriver> driver_;
};

TEST_F(PaintTest, ArtworkSlotsHoldTheirPicturesAndMissingResourcesLeaveThemEmpty) {
  const struct {
    UINT width, height;
    bool alpha;
  } expected[kImageCount] = {{348, 126, false}, {1559, 103, false}, {266, 79, true},
                             {50, 37, true},    {550, 80, false},   {124, 53, false},
                             {305, 19, false},  {928, 739, false},  {928, 739, false},
                             {928, 739, false}, {928, 739, false}};
  for (int slot = 0; slot < kImageCount; ++slot) {
    Gdiplus::GpBitmap* bitmap = record().images[slot].bitmap.get();
    ASSERT_NE(bitmap, nullptr) << slot;
    EXPECT_NE(record().images[slot].stream.get(), nullptr) << slot;
    UINT width = 0, height = 0;
    Gdiplus::PixelFormat format = 0;
    Gdiplus::DllExports::GdipGetImageWidth(bitmap, &width);
    Gdiplus::DllExports::GdipGetImageHeight(bitmap, &height);
    Gdiplus::DllExports::GdipGetImagePixelFormat(bitmap, &format);
    EXPECT_EQ(width, expected[slot].width) << slot;
    EXPECT_EQ(height, expected[slot].height) << slot;
    if (expected[slot].alpha) {
      EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(format)) << slot;
    }
  }
  // A module without the artwork: every slot stays empty, nothing is held.
  InstallerWindow bare(GetModuleHandleW(L"kernel32.dll"), kScriptedBodies);
  LoadWindowImages(bare);
  for (const InstallerImage& image : bare.images) {
    EXPECT_EQ(image.bitmap.get(), nullptr);
    EXPECT_EQ(image.stream.get(), nullptr);
  }
}

TEST_F(PaintTest, EveryFallbackWhenAllArtworkIsMissing) {
  FreeWindowImages(record());
  const ClientPixels pixels = Capture();
  pixels.Save(L"no-artwork");

  const struct {
    const char* what;
    int x, y;
    unsigned colour;
  } flat[] = {
      {"background between art and panel", 510, 200, 0xFF201D19},
      {"background below the footer", 300, 538, 0xFF201D19},
      {"window outline", 0, 200, 0xFF493E32},
      {"window outline, bottom", 300, 539, 0xFF493E32},
      {"header band", 600, 30, 0xFF27221C},
      {"header outline, left", 4, 30, 0xFF916C41},
      {"header outline, top", 300, 3, 0xFF916C41},
      {"header outline, bottom", 300, 58, 0xFF916C41},
      {"footer band", 200, 510, 0xFF27221C},
      {"footer outline, right", 845, 510, 0xFF916C41},
      {"footer behind the Discord button", 27, 495, 0xFF27221C},
      {"header behind the close button", 806, 16, 0xFF27221C},
      {"empty art panel", 250, 200, 0xFF171411},
      {"art outline", 6, 200, 0xFF625441},
      {"art outline, right", 507, 200, 0xFF625441},
      {"path box", 535, 152, 0xFF1E1B17},
      {"path box outline", 530, 160, 0xFF7C6A51},
      {"progress track", 600, 278, 0xFF141210},
      {"progress track outline", 530, 278, 0xFF796953},
      {"flat main button", 533, 403, 0xFF3B3126},
      {"flat browse button", 765, 151, 0xFF3B3126},
      {"carousel button", 426, 444, 0xFF171411},
      {"divider", 193, 30, 0xFF978261},
  };
  for (const auto& p : flat) {
    const COLORREF seen = At(pixels, p.x, p.y);
    EXPECT_LE(ColourDistance(seen, Argb(p.colour)), 1)
        << p.what << " at (" << p.x << ", " << p.y << "): " << Describe(seen);
  }
  // The panel is a faint shade over the background.
  EXPECT_LE(ColourDistance(At(pixels, 520, 380), Blend(RGB(0, 0, 0), 0x16, Argb(0xFF201D19))), 1);
  // The caption tag: nearly opaque gold over the dark art panel.
  EXPECT_LE(ColourDistance(At(pixels, 26, 396), Blend(Argb(0xB48241), 0xF2, Argb(0xFF171411))), 1);

  // "Talvoria" stands in for the logo, in gold.
  int goldPixels = 0;
  for (int y = 11; y < 54; ++y) {
    for (int x = 29; x < 177; ++x) {
      if (ColourDistance(At(pixels, x, y), kGold) <= 12) ++goldPixels;
    }
  }
  EXPECT_GT(goldPixels, 40);
}

TEST_F(PaintTest, ProgressFillIsAbsentAtZeroAndEndsAt828AtFull) {
  FreeWindowImages(record());
  const COLORREF track = Argb(0xFF141210);
  const COLORREF fill = Argb(0xFFB28144);
  const int y = Scale(record(), 278);
  const int fillLeft = Scale(record(), 533);
  const struct {
    std::uint64_t done;
    int right;  // design units; 533 = no fill
  } cases[] = {{0, 533}, {500, 681}, {1000, 828}};
  for (const auto& c : cases) {
    ShowProgress(DownloadRunning, Downloading, c.done, 1000, 100);
    const ClientPixels pixels = Capture();
    pixels.Save(L"progress-" + std::to_wstring(c.done / 10));
    const int right = Scale(record(), c.right);
    for (int x = fillLeft; x < Scale(record(), 830); ++x) {
      const COLORREF expected = x < right ? fill : track;
      ASSERT_LE(ColourDistance(pixels.At(x, y), expected), 1)
          << c.done << " of 1000: x = " << x << " is " << Describe(pixels.At(x, y));
    }
    // The fill keeps inside the track: its rows above and below stay track.
    EXPECT_EQ(pixels.At(fillLeft + 1, Scale(record(), 272)), track);
    EXPECT_EQ(pixels.At(fillLeft + 1, Scale(record(), 284)), track);
  }
  // Installed reads as full whatever the snapshot holds.
  ShowProgress(Installed, Extracting, 0, 0);
  EXPECT_LE(ColourDistance(Capture().At(Scale(record(), 827), y), fill), 1);
}

TEST_F(PaintTest, StatusDotColourFollowsTheState) {
  FreeWindowImages(record());
  const struct {
    UiState state;
    unsigned colour;
  } cases[] = {{Idle, 0xFF716048},          {Paused, 0xFF716048},
               {DownloadFailed, 0xFFAE674D}, {InstallReady, 0xFFAE674D},
               {DownloadRunning, 0xFFB38243}, {Pausing, 0xFFB38243},
               {Installing, 0xFFB38243},      {Installed, 0xFFB38243}};
  for (const auto& c : cases) {
    ShowProgress(c.state, Downloading, 1, 2);
    const ClientPixels pixels = Capture();
    for (const POINT p : {POINT{533, 242}, POINT{538, 247}, POINT{543, 252}}) {
      EXPECT_LE(ColourDistance(At(pixels, p.x, p.y), Argb(c.colour)), 1)
          << "state " << c.state << " at (" << p.x << ", " << p.y << ")";
    }
    EXPECT_NE(At(pixels, 545, 247), Argb(c.colour)) << "state " << c.state;
  }
  // With the artwork the active dot carries the gold highlight strip.
  ShowProgress(DownloadRunning, Downloading, 1, 2);
  InstallerWindow& window = record();
  LoadWindowImages(window);
  const COLORREF lit = At(Capture(), 538, 247);
  EXPECT_GT(ColourDistance(lit, Argb(0xFFB38243)), 3) << Describe(lit);
}

TEST_F(PaintTest, CrossFadeHalfwayShowsBothSlidesEvenly) {
  // What each slide alone looks like.
  record().animating = false;
  record().currentSlide = 0;
  const ClientPixels first = Capture();
  first.Save(L"slide-0");
  record().currentSlide = 2;
  const ClientPixels second = Capture();
  second.Save(L"slide-2");

  // 120 of the fade's 240 ms have passed: the new slide is half risen over
  // the old one, which stays fully opaque underneath.
  record().previousSlide = 0;
  record().currentSlide = 2;
  record().animating = true;
  record().slideChangeTick = GetTickCount() - 120;
  const ClientPixels halfway = Capture();
  halfway.Save(L"cross-fade-halfway");

  // Where the two slides differ clearly, how far each channel has moved
  // from the old slide towards the new one. Fine details (sparks a pixel
  // wide) resample a little differently through the fade's colour matrix, so
  // the judgement is on the whole picture.
  std::vector<double> opacities;
  for (int y = 80; y < 360; y += 5) {
    for (int x = 12; x < 500; x += 5) {
      const COLORREF a = At(first, x, y);
      const COLORREF b = At(second, x, y);
      const COLORREF m = At(halfway, x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        const int va = (a >> shift) & 0xFF, vb = (b >> shift) & 0xFF, vm = (m >> shift) & 0xFF;
        if (std::abs(vb - va) >= 60) opacities.push_back(static_cast<double>(vm - va) / (vb - va));
      }
    }
  }
  ASSERT_GT(opacities.size(), 200u);
  std::sort(opacities.begin(), opacities.end());
  const double median = opacities[opacities.size() / 2];
  // The frame takes its time when it begins, a moment after the tick was set.
  EXPECT_GT(median, 0.46);
  EXPECT_LT(median, 0.6);
  const auto aroundHalf = std::count_if(opacities.begin(), opacities.end(),
                                  [](double o) { return o > 0.38 && o < 0.66; });
  EXPECT_GT(aroundHalf * 100 / static_cast<long>(opacities.size()), 95) << "median " << median;
}

TEST_F(PaintTest, SlideChangeFadesInAndEndsOnTheNewSlide) {
  record().currentSlide = 1;
  const ClientPixels target = Capture();
  target.Save(L"slide-1");
  record().currentSlide = 0;
  Capture();

  SelectSlide(record(), 1);
  EXPECT_EQ(record().previousSlide, 0);
  EXPECT_EQ(record().currentSlide, 1);
  // The fade's own timer ends it after about a quarter second.
  BOOL animation = TRUE;
  if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animation, 0) && !animation) {
    EXPECT_FALSE(record().animating);
  } else {
    EXPECT_TRUE(record().animating);
  }
  EXPECT_TRUE(driver_->PumpUntil([&] { return !record().animating; }, 2000));
  const ClientPixels after = Capture();
  for (int y = 80; y < 360; y += 23) {
    for (int x = 12; x < 500; x += 23) {
      ASSERT_LE(ColourDistance(At(after, x, y), At(target, x, y)), 1) << x << ", " << y;
    }
  }
  // Timer 2's step: the next slide, wrapping after the last.
  record().currentSlide = 3;
  OnCarouselTimer(record());
  EXPECT_EQ(record().currentSlide, 0);
  EXPECT_EQ(record().previousSlide, 3);
}

// The brightest pixel of the caption and whether one of its rows is a line.
struct CaptionLook {
  COLORREF brightest = 0;
  bool underlined = false;
};

CaptionLook LookAtDiscordCaption(const InstallerWindow& window, const ClientPixels& pixels,
                                 COLORREF textColour) {
  CaptionLook look;
  int best = -1;
  const int left = Scale(window, 25 + 40), right = Scale(window, 160);
  for (int y = Scale(window, 495); y < Scale(window, 522); ++y) {
    int lineRun = 0, longestRun = 0;
    for (int x = left; x < right; ++x) {
      const COLORREF c = pixels.At(x, y);
      const int brightness = GetRValue(c) + GetGValue(c) + GetBValue(c);
      if (brightness > best) {
        best = brightness;
        look.brightest = c;
      }
      lineRun = ColourDistance(c, textColour) <= 24 ? lineRun + 1 : 0;
      longestRun = std::max(longestRun, lineRun);
    }
    if (longestRun >= Scale(window, 40)) look.underlined = true;
  }
  return look;
}

TEST_F(PaintTest, DiscordButtonIsDimmedUntilTheLinkIsKnown) {
  ASSERT_FALSE(record().discordUrl.empty());
  const ClientPixels known = Capture();
  known.Save(L"discord-link-known");
  const std::wstring link = record().discordUrl;
  record().discordUrl.clear();
  const ClientPixels dimmed = Capture();
  dimmed.Save(L"discord-link-missing");
  EmptySlot(record(), 3);
  const ClientPixels bare = Capture();

  // The icon at 0.8 opacity over the footer band.
  int compared = 0;
  for (int y = 499; y < 519; ++y) {
    for (int x = 28; x < 55; ++x) {
      const COLORREF icon = At(known, x, y);
      const COLORREF band = At(bare, x, y);
      if (ColourDistance(icon, band) < 60) continue;
      ++compared;
      ASSERT_LE(ColourDistance(At(dimmed, x, y), Blend(icon, 204, band)), 3) << x << ", " << y;
    }
  }
  EXPECT_GT(compared, 20);

  const CaptionLook withLink = LookAtDiscordCaption(record(), known, kLink);
  EXPECT_LE(ColourDistance(withLink.brightest, kLink), 8) << Describe(withLink.brightest);
  EXPECT_TRUE(withLink.underlined);
  const CaptionLook withoutLink = LookAtDiscordCaption(record(), dimmed, kLinkMissing);
  EXPECT_LE(ColourDistance(withoutLink.brightest, kLinkMissing), 8)
      << Describe(withoutLink.brightest);
  EXPECT_FALSE(withoutLink.underlined);
  record().discordUrl = link;
}

TEST_F(PaintTest, CloseButtonTintsOnHoverAndNotWhenDisabled) {
  const ClientPixels plain = Capture();
  const COLORREF plainInside = At(plain, 806, 17);

  ASSERT_TRUE(HoverOver(kIdClose));
  const ClientPixels hovered = Capture();
  hovered.Save(L"close-hovered");
  EXPECT_LE(ColourDistance(At(hovered, 806, 17), Blend(Argb(0x79342B), 0x82, plainInside)), 3)
      << Describe(At(hovered, 806, 17));
  // The outline lies over the tint.
  const COLORREF tintedEdge = Blend(Argb(0x79342B), 0x82, At(plain, 803, 30));
  EXPECT_LE(ColourDistance(At(hovered, 803, 30), Blend(Argb(0x9A4F40), 0xD2, tintedEdge)), 3);
  // The minimize button beside it is left alone.
  EXPECT_EQ(At(hovered, 780, 17), At(plain, 780, 17));

  // Moving off restores the plain band.
  SetCursorPos(0, 0);
  ASSERT_TRUE(driver_->PumpUntil([&] { return record().hoveredButton == nullptr; }, 3000));
  EXPECT_LE(ColourDistance(At(Capture(), 806, 17), plainInside), 1);

  // While closing the button is disabled: no tint under the pointer, a dim cross.
  record().closing = true;
  UpdateControls(record());
  ASSERT_FALSE(driver_->Enabled(kIdClose));
  HoverOver(kIdClose);
  EXPECT_EQ(record().hoveredButton, nullptr);
  const ClientPixels disabled = Capture();
  disabled.Save(L"close-disabled");
  EXPECT_LE(ColourDistance(At(disabled, 806, 17), plainInside), 1);
  const COLORREF cross = At(disabled, 820, 30);
  EXPECT_LT(ColourDistance(cross, kDisabledText), ColourDistance(cross, kCream))
      << Describe(cross);
  const COLORREF enabledCross = At(plain, 820, 30);
  EXPECT_LT(ColourDistance(enabledCross, kCream), ColourDistance(enabledCross, kDisabledText))
      << Describe(enabledCross);
  record().closing = false;
  UpdateControls(record());
}

// A high-contrast scheme in the system's colours for as long as it lives
// (its own values, so that each role can be told apart), then the old ones.
class HighContrastScheme {
 public:
  static constexpr COLORREF kWindow = RGB(0, 0, 0);
  static constexpr COLORREF kText = RGB(255, 255, 255);
  static constexpr COLORREF kHighlight = RGB(26, 235, 255);
  static constexpr COLORREF kHighlightText = RGB(0, 0, 0);
  static constexpr COLORREF kGreyText = RGB(63, 242, 63);
  static constexpr COLORREF kButtonFace = RGB(0, 0, 96);
  static constexpr COLORREF kButtonText = RGB(255, 255, 128);
  static constexpr COLORREF kHyperlink = RGB(255, 255, 0);

  HighContrastScheme() {
    for (int i = 0; i < kCount; ++i) old_[i] = GetSysColor(kIndexes[i]);
    const COLORREF scheme[kCount] = {kWindow,    kText,       kHighlight,  kHighlightText,
                                     kGreyText,  kButtonFace, kButtonText, kHyperlink};
    SetSysColors(kCount, kIndexes, scheme);
  }
  ~HighContrastScheme() { SetSysColors(kCount, kIndexes, old_); }
  HighContrastScheme(const HighContrastScheme&) = delete;
  HighContrastScheme& operator=(const HighContrastScheme&) = delete;

 private:
  static constexpr int kCount = 8;
  static constexpr int kIndexes[kCount] = {COLOR_WINDOW,    COLOR_WINDOWTEXT, COLOR_HIGHLIGHT,
                                           COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT, COLOR_BTNFACE,
                                           COLOR_BTNTEXT,   COLOR_HOTLIGHT};
  COLORREF old_[kCount];
};

bool g_highContrastOn = false;
bool HighContrastAsSet() { return g_highContrastOn; }

// How many pixels of the design rectangle are (nearly) the colour.
int CountColour(const InstallerWindow& window, const ClientPixels& pixels, const RECT& design,
                COLORREF colour) {
  int count = 0;
  for (int y = Scale(window, design.top); y < Scale(window, design.bottom); ++y) {
    for (int x = Scale(window, design.left); x < Scale(window, design.right); ++x) {
      if (ColourDistance(pixels.At(x, y), colour) <= 8) ++count;
    }
  }
  return count;
}

// The player turns high contrast on (Wine cannot: its answer comes from the
// test hook here, and the colours are the system's own, set for the test).
// The window repaints itself in the system's colours, without its artwork
// but with its pictures, and turned off again it is the designed window to
// the pixel.
TEST_F(PaintTest, HighContrastPaintsWithTheSystemColoursAndOffRestoresTheDesign) {
  using Scheme = HighContrastScheme;
  ShowProgress(DownloadRunning, Downloading, 500, 1000, 100);
  const ClientPixels designed = Capture();
  const Scheme scheme;
  gHighContrastTestHook = HighContrastAsSet;
  g_highContrastOn = true;
  SendMessageW(hwnd(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_TRUE(record().highContrast);
  // Repainted by itself: the window and its buttons are due to be painted.
  EXPECT_TRUE(GetUpdateRect(hwnd(), nullptr, FALSE));
  EXPECT_TRUE(GetUpdateRect(driver_->Control(kIdMainButton), nullptr, FALSE));
  const ClientPixels on = Capture();
  on.Save(L"high-contrast-downloading");

  const struct {
    const char* what;
    int x, y;
    COLORREF colour;
  } flat[] = {
      {"background between art and panel", 510, 200, Scheme::kWindow},
      {"window outline", 0, 200, Scheme::kText},
      {"header band", 600, 30, Scheme::kWindow},
      {"header outline", 4, 30, Scheme::kText},
      {"footer band behind the Discord button", 27, 495, Scheme::kWindow},
      {"art panel below the titles", 250, 466, Scheme::kWindow},
      {"art outline", 6, 200, Scheme::kText},
      {"caption tag", 26, 396, Scheme::kHighlight},
      {"panel", 520, 380, Scheme::kWindow},
      {"path box", 535, 152, Scheme::kWindow},
      {"path box outline", 530, 160, Scheme::kText},
      {"edit box", 541, 157, Scheme::kWindow},
      {"status dot, active", 538, 247, Scheme::kHighlight},
      {"progress fill", 600, 278, Scheme::kHighlight},
      {"progress track", 700, 278, Scheme::kWindow},
      {"progress track outline", 530, 278, Scheme::kText},
      {"main button face", 533, 403, Scheme::kButtonFace},
      {"main button outline", 530, 420, Scheme::kButtonText},
      {"browse button face", 765, 151, Scheme::kButtonFace},
      {"carousel dot", 451, 453, Scheme::kText},
      {"carousel bar", 430, 453, Scheme::kHighlight},
  };
  for (const auto& p : flat) {
    const COLORREF seen = At(on, p.x, p.y);
    EXPECT_LE(ColourDistance(seen, p.colour), 1)
        << p.what << " at (" << p.x << ", " << p.y << "): " << Describe(seen);
  }
  // The slide itself stays a picture.
  EXPECT_GT(ColourDistance(At(on, 250, 200), Scheme::kWindow), 8);
  // The texts in the window's text colour, the percentage too; the logo's
  // stand-in in place of the logo; the captions in the button text colour;
  // the Discord link in the hyperlink colour; none of the designed colours.
  const struct {
    const char* what;
    RECT rect;
    COLORREF colour;
  } texts[] = {
      {"stage label", kStageLabelRect, Scheme::kText},
      {"percentage", kPercentageRect, Scheme::kText},
      {"rate", kRateRect, Scheme::kText},
      {"logo's stand-in", {29, 11, 177, 54}, Scheme::kText},
      {"main button caption", kMainButtonRect, Scheme::kButtonText},
      {"Discord caption", {65, 495, 160, 522}, Scheme::kHyperlink},
  };
  for (const auto& t : texts) {
    EXPECT_GT(CountColour(record(), on, t.rect, t.colour), 20) << t.what;
    for (COLORREF designedText : {kCream, kGold}) {
      EXPECT_EQ(CountColour(record(), on, t.rect, designedText), 0) << t.what;
    }
  }

  // A disabled button's caption in grey text; the title-bar button under the
  // pointer in the highlight colour.
  ShowProgress(Pausing, Downloading, 500, 1000);
  ASSERT_TRUE(HoverOver(kIdClose));
  const ClientPixels pausing = Capture();
  pausing.Save(L"high-contrast-pausing");
  EXPECT_GT(CountColour(record(), pausing, kMainButtonRect, Scheme::kGreyText), 20);
  EXPECT_LE(ColourDistance(At(pausing, 806, 17), Scheme::kHighlight), 1);
  SetCursorPos(0, 0);
  ASSERT_TRUE(driver_->PumpUntil([&] { return record().hoveredButton == nullptr; }, 3000));
  ShowProgress(Installed, MovingFiles, 1000, 1000);
  Capture().Save(L"high-contrast-installed");

  // The scheme changed while on (another high-contrast theme): repainted in it.
  const int index = COLOR_HIGHLIGHT;
  const COLORREF other = RGB(200, 40, 160);
  const COLORREF was = GetSysColor(index);
  SetSysColors(1, &index, &other);
  EXPECT_LE(ColourDistance(At(Capture(), 600, 278), other), 1);
  SetSysColors(1, &index, &was);

  g_highContrastOn = false;
  SendMessageW(hwnd(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  gHighContrastTestHook = nullptr;
  EXPECT_FALSE(record().highContrast);
  ShowProgress(DownloadRunning, Downloading, 500, 1000, 100);
  const ClientPixels off = Capture();
  int differing = 0;
  for (int y = 0; y < off.height(); ++y) {
    for (int x = 0; x < off.width(); ++x) {
      if (ColourDistance(off.At(x, y), designed.At(x, y)) > 1) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "the designed window again";
}

// The switch itself, thrown as the player throws it: Windows tells every
// window, and the installer repaints in the system's colours.
TEST_F(PaintTest, TheSystemsHighContrastSwitchRepaintsTheWindow) {
  HIGHCONTRASTW contrast = {};
  contrast.cbSize = sizeof contrast;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0));
  const DWORD flags = contrast.dwFlags;
  contrast.dwFlags |= HCF_HIGHCONTRASTON;
  if (!SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, SPIF_SENDCHANGE)) {
    GTEST_SKIP() << "this system cannot turn high contrast on (Wine 8 refuses "
                    "SPI_SETHIGHCONTRAST with error "
                 << GetLastError()
                 << " and always answers that it is off); the painting with it on is checked "
                    "by HighContrastPaintsWithTheSystemColoursAndOffRestoresTheDesign";
  }
  driver_->PumpFor(500);
  EXPECT_TRUE(record().highContrast);
  EXPECT_LE(ColourDistance(At(Capture(), 510, 200), GetSysColor(COLOR_WINDOW)), 1);
  contrast.dwFlags = flags;
  SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, SPIF_SENDCHANGE);
  driver_->PumpFor(500);
  EXPECT_FALSE(record().highContrast);
}

// The size of one line of the text in one of the window's fonts, laid out
// as the window lays it out, in pixels.
SIZE LineSize(const InstallerWindow& window, const PlacedText& placed) {
  HDC dc = GetDC(window.hwnd);
  HGDIOBJ old = SelectObject(dc, window.fonts[placed.font].get());
  RECT extent = {};
  DrawTextW(dc, placed.text.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window.hwnd, dc);
  // The glyphs' height: the line's own leading may spill over.
  return {extent.right, metrics.tmHeight - metrics.tmInternalLeading};
}

// Every text fits its rectangle at the window's scale, so none is cut off
// with an ellipsis or clipped at its top or bottom.
void ExpectTextsFit(const InstallerWindow& window, const std::string& state) {
  for (const PlacedText& placed : TextsOf(window)) {
    const RECT rect = ScaleRect(window, placed.rect);
    const SIZE size = LineSize(window, placed);
    EXPECT_LE(size.cx, rect.right - rect.left)
        << state << ": " << placed.what << " is cut at " << window.dpi << " dpi";
    EXPECT_LE(size.cy, rect.bottom - rect.top)
        << state << ": " << placed.what << " is clipped at " << window.dpi << " dpi";
  }
}

// Each font's character height is its size from the design at the window's
// scale: text grows and shrinks with the layout around it.
void ExpectFontsScaled(const InstallerWindow& window) {
  constexpr int kFontSizes[kFontCount] = {12, 14, 16, 21, 27, 27, 20, 14};
  HDC dc = GetDC(window.hwnd);
  for (int font = 0; font < kFontCount; ++font) {
    HGDIOBJ old = SelectObject(dc, window.fonts[font].get());
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, Scale(window, kFontSizes[font]), 1)
        << "font " << font << " at " << window.dpi << " dpi";
  }
  ReleaseDC(window.hwnd, dc);
}

// The 850 x 540 design at `dpi`, each side rounded to whole pixels.
bool IsDesignAt(int dpi, int width, int height) {
  return std::abs(width - 850.0 * dpi / 96) <= 0.5 && std::abs(height - 540.0 * dpi / 96) <= 0.5;
}

// The window's scale fits its work area: it is inside it, centred, as large
// as the screen's own scale allows or as the work area allows.
void ExpectWindowFitsTheWorkArea(const InstallerWindow& window) {
  RECT frame = {};
  GetWindowRect(window.hwnd, &frame);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_TRUE(IsDesignAt(window.dpi, frame.right - frame.left, frame.bottom - frame.top))
      << frame.right - frame.left << " x " << frame.bottom - frame.top << " at " << window.dpi;
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right);
  EXPECT_LE(frame.bottom, work.bottom);
  EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
  EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);
  const int screenDpi = ScreenDpi();
  EXPECT_LE(window.dpi, screenDpi);
  if (window.dpi < screenDpi) {
    // Shrunk: one step larger would not fit.
    const double wider = 850.0 * (window.dpi + 1) / 96;
    const double taller = 540.0 * (window.dpi + 1) / 96;
    EXPECT_TRUE(wider > work.right - work.left || taller > work.bottom - work.top)
        << window.dpi << " dpi on a " << screenDpi << " dpi screen";
  }
  RECT client = {};
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.right, frame.right - frame.left);
  EXPECT_EQ(client.bottom, frame.bottom - frame.top);
}

// Every control sits exactly on its scaled rectangle, inside the window.
void ExpectControlsInTheirRectangles(const InstallerWindow& window) {
  std::vector<std::pair<int, RECT>> controls = {
      {kIdInstallDirectory, kEditRect}, {kIdBrowse, kBrowseRect},
      {kIdMainButton, kMainButtonRect}, {kIdDiscord, kDiscordRect},
      {kIdMinimize, kMinimizeRect},     {kIdClose, kCloseRect}};
  for (int i = 0; i < kSlideCount; ++i) {
    controls.push_back({kIdFirstSlideButton + i, SlideButtonRect(i)});
  }
  RECT client = {};
  GetClientRect(window.hwnd, &client);
  for (const auto& [id, design] : controls) {
    RECT placed = {};
    GetWindowRect(GetDlgItem(window.hwnd, id), &placed);
    MapWindowPoints(HWND_DESKTOP, window.hwnd, reinterpret_cast<POINT*>(&placed), 2);
    const RECT expected = ScaleRect(window, design);
    EXPECT_TRUE(EqualRect(&placed, &expected))
        << "control " << id << " at " << window.dpi << " dpi";
    RECT inside = {};
    IntersectRect(&inside, &placed, &client);
    EXPECT_TRUE(EqualRect(&inside, &placed)) << "control " << id << " leaves the window";
  }
  // The edit box's text fits its height.
  HDC dc = GetDC(window.hwnd);
  HGDIOBJ old = SelectObject(dc, window.fonts[1].get());
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window.hwnd, dc);
  const RECT edit = ScaleRect(window, kEditRect);
  EXPECT_LE(metrics.tmHeight - metrics.tmInternalLeading, edit.bottom - edit.top);
}

// The window in each state, kept for a person to look at (with the scale in
// the name when it is not 100 %): the texts drawn must be there and fit, the
// controls must sit where they belong, the window must fit the screen.
TEST_F(PaintTest, PicturesOfEachState) {
  if (RequestedDpi() != 0) {
    ASSERT_EQ(ScreenDpi(), RequestedDpi()) << "the child run did not start at its DPI";
  }
  const int screenDpi = ScreenDpi();
  const std::wstring scale =
      screenDpi == kDesignDpi ? L"" : L"-" + std::to_wstring(screenDpi) + L"dpi";
  InstallerWindow& window = record();
  ExpectWindowFitsTheWorkArea(window);
  ExpectControlsInTheirRectangles(window);
  ExpectFontsScaled(window);
  window.packageSize = 4294967296ULL;
  const struct {
    const wchar_t* name;
    UiState state;
    ProgressStage stage;
    std::uint64_t done;
    std::uint64_t rate;
    const wchar_t* status;
    int slide;
  } states[] = {
      {L"idle", Idle, ReadingManifest, 0, 0, L"", 0},
      {L"reading-manifest", DownloadRunning, ReadingManifest, 0, 0, L"", 1},
      {L"downloading", DownloadRunning, Downloading, 1717986918ULL, 12345678, L"", 2},
      {L"paused", Paused, Downloading, 1717986918ULL, 0, kMsgPaused, 3},
      {L"verifying", DownloadRunning, VerifyingZip, 3000000000ULL, 0, L"", 0},
      {L"download-failed", DownloadFailed, Downloading, 858993459ULL, 0,
       kMsgRangesMismatch, 1},
      {L"installing", Installing, Extracting, 2000000000ULL, 0, L"", 2},
      {L"installed", Installed, MovingFiles, 4294967296ULL, 0, L"", 3},
  };
  for (const auto& s : states) {
    window.uiState = s.state;
    window.progressSnapshot.stage = s.stage;
    window.progressSnapshot.done = s.done;
    window.progressSnapshot.total = 4294967296ULL;
    window.progressSnapshot.bytesPerSecond = s.rate;
    window.statusText = s.status;
    window.currentSlide = s.slide;
    UpdateControls(window);
    const ClientPixels pixels = Capture();
    pixels.Save(s.name + scale);
    // The percentage is drawn in gold.
    int gold = 0;
    for (int y = 232; y < 263; ++y) {
      for (int x = 760; x < 831; ++x) {
        if (ColourDistance(At(pixels, x, y), kGold) <= 16) ++gold;
      }
    }
    const std::string state(s.name, s.name + wcslen(s.name));
    EXPECT_GT(gold, 20) << state;
    ExpectTextsFit(window, state);
  }
  window.closing = true;
  UpdateControls(window);
  Capture().Save(L"closing" + scale);
  window.closing = false;
  UpdateControls(window);
}

// The same pictures and checks at the scales of high-DPI screens (125 %,
// 150 % and 200 %; on the 1600 x 1000 test screen 200 % does not fit, so the
// window shrinks to the work area). Each scale is a run of this program
// started at that DPI.
class HighDpiTest : public testing::TestWithParam<int> {};

TEST_P(HighDpiTest, PicturesOfEachState) {
  const ChildRun run = RunAtDpi(GetParam(), L"PaintTest.PicturesOfEachState");
  ASSERT_TRUE(run.tookDpi) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scales, HighDpiTest, testing::Values(120, 144, 192),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Dpi" + std::to_string(info.param);
                         });

}  // namespace
