// The installer window's one state record, its control and timer numbers, and
// the design-unit geometry every layout rectangle is given in.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/GdiOwners.h"
#include "app/TaskbarButton.h"
#include "app/WindowColours.h"
#include "core/WorkerJob.h"

// The main button's state machine; the values are part of the record's layout.
enum UiState : std::int32_t {
  Idle = 0,
  DownloadRunning = 1,
  Pausing = 2,
  Paused = 3,
  DownloadFailed = 4,
  Installing = 5,
  InstallReady = 6,
  Installed = 7,
};

enum ControlId : int {
  kIdInstallDirectory = 201,
  kIdBrowse = 202,
  kIdMainButton = 203,
  kIdDiscord = 204,
  kIdMinimize = 205,
  kIdClose = 206,
  kIdFirstSlideButton = 207,
  kIdLastSlideButton = 210,
};

enum TimerId : UINT_PTR {
  kTimerPollJob = 1,
  kTimerCarousel = 2,
  kTimerCrossFade = 3,
};

inline constexpr UINT kPollJobPeriodMs = 150;
inline constexpr UINT kCarouselPeriodMs = 6500;
inline constexpr UINT kCrossFadePeriodMs = 33;

inline constexpr int kImageCount = 11;
inline constexpr int kFontCount = 8;
inline constexpr int kSlideCount = 4;

// Design size: every rectangle below is in units of this 850 x 540 layout.
inline constexpr int kDesignWidth = 850;
inline constexpr int kDesignHeight = 540;
inline constexpr int kDesignDpi = 96;

inline constexpr RECT kEditRect = {539, 155, 749, 174};
inline constexpr RECT kBrowseRect = {763, 149, 831, 179};
inline constexpr RECT kMainButtonRect = {530, 400, 831, 445};
inline constexpr RECT kDiscordRect = {25, 493, 160, 524};
inline constexpr RECT kMinimizeRect = {766, 13, 802, 47};
inline constexpr RECT kCloseRect = {803, 13, 837, 47};
inline constexpr int kTitleBandHeight = 59;
inline constexpr RECT kTextColumnRect = {530, 79, 831, 470};
inline constexpr RECT kStatusLineRect = {530, 446, 831, 469};
inline constexpr RECT kHeaderRect = {4, 3, 846, 59};
inline constexpr RECT kFooterRect = {4, 483, 846, 536};
inline constexpr RECT kArtRect = {6, 70, 508, 471};

// The lines of the right panel that describe the job: painted there, and
// read from there by a screen reader.
inline constexpr RECT kClientSizeLabelRect = {530, 187, 661, 213};
inline constexpr RECT kClientSizeRect = {662, 187, 831, 213};
inline constexpr RECT kStageLabelRect = {555, 231, 746, 264};
inline constexpr RECT kPercentageRect = {747, 230, 831, 265};
inline constexpr RECT kTrackRect = {530, 270, 831, 287};
inline constexpr RECT kAmountLabelRect = {530, 294, 651, 322};
inline constexpr RECT kAmountRect = {652, 294, 831, 322};
inline constexpr RECT kRateLabelRect = {538, 337, 666, 358};
inline constexpr RECT kTimeLeftLabelRect = {703, 337, 831, 358};
inline constexpr RECT kRateRect = {538, 358, 666, 383};
inline constexpr RECT kTimeLeftRect = {703, 358, 831, 383};
inline constexpr RECT kVersionRect = {579, 487, 825, 532};

// Slide button i covers (425 + 18 i, 442, 443 + 18 i, 463).
inline constexpr RECT SlideButtonRect(int i) { return {425 + 18 * i, 442, 443 + 18 * i, 463}; }

// Tooltip tool 1 is the status line; the edit box is identified by its handle.
inline constexpr UINT_PTR kStatusLineToolId = 1;
inline constexpr int kTooltipTextChars = 512;
inline constexpr int kEditTextLimit = 259;
// Read buffers for the edit box text: a path plus its terminator.
inline constexpr int kEditReadChars = 260;

// One piece of artwork. GDI+ reads the bitmap from its stream for the
// bitmap's whole life, so the bitmap always goes first.
struct InstallerImage {
  InstallerImage() = default;
  InstallerImage(InstallerImage&&) = default;
  InstallerImage& operator=(InstallerImage&& other) noexcept {
    bitmap.reset();
    stream = std::move(other.stream);
    bitmap = std::move(other.bitmap);
    return *this;
  }

  ComPtr<IStream> stream;
  UniqueGdipBitmap bitmap;  // declared after the stream: destroyed before it
};

struct InstallerWindow {
  InstallerWindow(HINSTANCE instance, const JobBodies& jobBodies);
  // Waits for a job that is still held; the owners below then free the job,
  // the fonts, the brush and the images: nothing the record owns outlives it.
  ~InstallerWindow();
  InstallerWindow(const InstallerWindow&) = delete;
  InstallerWindow& operator=(const InstallerWindow&) = delete;

  HINSTANCE hInstance;
  std::int32_t dpi = kDesignDpi;
  std::array<InstallerImage, kImageCount> images{};
  std::array<UniqueFont, kFontCount> fonts{};
  UniqueBrush editBrush;
  HICON smallIcon = nullptr;  // shared resource icon, never destroyed
  HWND tooltip = nullptr;
  HWND hoveredButton = nullptr;
  wchar_t tooltipText[kTooltipTextChars] = {};
  UniqueJob job;
  // Staging folders stopped installs left, removed once the window is gone.
  std::vector<std::wstring> stoppedStages;
  DownloadOutcome downloadOutcome;  // empty = no verified package
  ProgressState progressSnapshot;
  std::uint64_t packageSize = 0;
  std::wstring versionText;
  std::wstring discordUrl;
  std::wstring statusText;
  std::wstring launcherPath;
  std::int32_t currentSlide = 0;
  std::int32_t previousSlide = 0;
  DWORD slideChangeTick = 0;
  UiState uiState = Idle;
  bool infoTaken = false;
  bool startPending = false;
  bool animating = false;
  bool closing = false;
  // Windows is ending the session: no job may start any more, not even the
  // install that a verified download starts by itself.
  bool sessionEnded = false;

  // The main window, set when it is created; null before and after.
  HWND hwnd = nullptr;
  // The window's button on the taskbar: its progress bar and its flashing.
  TaskbarButton taskbarButton;
  // The job bodies every job of this window runs.
  const JobBodies* bodies;
  // The message a second start of the installer sends this window to bring
  // it forward (SessionInstance); 0 when this window holds no session claim
  // and answers none.
  UINT secondStartMessage = 0;
  // The control that gets the focus back when the window is activated again
  // (WindowFocus); none at first, which means the main button.
  HWND focusedControl = nullptr;
  // A focused control that was disabled and the one it handed the focus to,
  // until it is enabled again.
  HWND focusHandedFrom = nullptr;
  HWND focusHandedTo = nullptr;
  // The client area's accessible object, made when a screen reader first
  // asks (WindowAccessibility), and what its lines read when they were last
  // announced.
  ComPtr<IAccessible> accessible;
  std::vector<std::wstring> announcedLines;
  // Whether the player has high contrast on, and the colours that go with it.
  bool highContrast = false;
  WindowColours colours = DesignedColours();
};

// One design unit in pixels at the window's scale, rounded.
int Scale(const InstallerWindow& window, int value);
RECT ScaleRect(const InstallerWindow& window, const RECT& rect);
