// Formatting of the progress display. The buffer sizes bound what a corrupt
// snapshot could print; nothing here reads anything but the record.
#include "app/ProgressFormat.h"

#include <cwchar>

#include "app/AppMessages.h"

namespace {

// The buffer lengths below are in wide characters and include the terminating null, as
// std::swprintf counts them.
constexpr int kSizeChars = 32;
constexpr int kAmountChars = 80;
constexpr int kPercentageChars = 16;
constexpr int kRateChars = 40;
constexpr int kTimeLeftChars = 48;

// A done beyond the total is shown as the total.
std::uint64_t Held(const ProgressState& progress) {
  return progress.done < progress.total ? progress.done : progress.total;
}

// Rate and time left appear only while a download runs past the manifest stage with a measured
// rate; the nonzero rate is also what keeps FormatTimeLeft from dividing by zero.
bool ShowsRate(const InstallerWindow& window) {
  const ProgressState& progress = window.progressSnapshot;
  return window.uiState == DownloadRunning && progress.stage != ReadingManifest &&
         progress.bytesPerSecond != 0;
}

// Seconds round up, so a remainder always shows at least one second: 2500 bytes at 1000 B/s gives
// 2 s plus 1, printed "0:00:03"; 3725 s prints "1:02:05". Hours are not wrapped, so 100 hours
// prints "100:00:00".
std::wstring FormatTimeLeft(std::uint64_t remaining, std::uint64_t bytesPerSecond) {
  const std::uint64_t seconds =
      remaining / bytesPerSecond + (remaining % bytesPerSecond != 0 ? 1 : 0);
  wchar_t text[kTimeLeftChars];
  std::swprintf(text, kTimeLeftChars, L"%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

// The unit is chosen from the raw byte count, in powers of 1000: 999 gives "999 B", 1500 gives
// "1.5 KB", 1500000 gives "1.50 MB".
std::wstring FormatSize(std::uint64_t value) {
  wchar_t text[kSizeChars];
  const double v = static_cast<double>(value);
  if (value >= 1000000000ULL) {
    std::swprintf(text, kSizeChars, L"%.2f GB", v / 1000000000.0);
  } else if (value >= 1000000ULL) {
    std::swprintf(text, kSizeChars, L"%.2f MB", v / 1000000.0);
  } else if (value >= 1000ULL) {
    std::swprintf(text, kSizeChars, L"%.1f KB", v / 1000.0);
  } else {
    std::swprintf(text, kSizeChars, L"%llu B", static_cast<unsigned long long>(value));
  }
  return text;
}

// Truncation means 999 of 1000 shows 99, so 100 appears only when the held amount reaches the
// total or the window is installed.
int ProgressPercentage(const InstallerWindow& window) {
  if (window.uiState == Installed) return 100;
  const ProgressState& progress = window.progressSnapshot;
  if (progress.total == 0) return 0;
  return static_cast<int>(Held(progress) * 100 / progress.total);
}

ProgressTexts FormatProgress(const InstallerWindow& window) {
  const ProgressState& progress = window.progressSnapshot;
  ProgressTexts texts;
  wchar_t percentage[kPercentageChars];
  std::swprintf(percentage, kPercentageChars, L"%d%%", ProgressPercentage(window));
  texts.percentage = percentage;

  // Without a known total the amount and the time left both stay as the no-value text.
  if (progress.total != 0) {
    wchar_t amount[kAmountChars];
    std::swprintf(amount, kAmountChars, L"%ls / %ls", FormatSize(Held(progress)).c_str(),
                  FormatSize(progress.total).c_str());
    texts.amount = amount;
  } else {
    texts.amount = kTextNoValue;
  }
  // The client size comes from the window, not the snapshot, so it stays shown between stages.
  texts.clientSize = window.packageSize != 0 ? FormatSize(window.packageSize) : kTextNoValue;

  texts.rate = kTextNoValue;
  texts.timeLeft = kTextNoValue;
  if (ShowsRate(window)) {
    wchar_t rate[kRateChars];
    std::swprintf(rate, kRateChars, L"%ls/s", FormatSize(progress.bytesPerSecond).c_str());
    texts.rate = rate;
    if (progress.total != 0) {
      // The remaining amount uses the held value, so a done beyond the total leaves 0 and prints
      // "0:00:00".
      texts.timeLeft = FormatTimeLeft(progress.total - Held(progress), progress.bytesPerSecond);
    }
  }

  // The download labels are the defaults; the switch replaces them only for the extracting, moving
  // and verifying stages.
  texts.amountLabel = kTextAmountDownloaded;
  texts.rateLabel = kTextRateDownload;
  switch (progress.stage) {
    case Extracting:
    case MovingFiles:
      texts.amountLabel = kTextAmountExtracted;
      break;
    case VerifyingZip:
      texts.amountLabel = kTextAmountVerified;
      texts.rateLabel = kTextRateVerify;
      break;
    case ReadingManifest:
    case Downloading:
    case CheckingZip:
      break;
  }
  return texts;
}
