// The numbers of the right panel: sizes, percentage, amount, rate and time
// left, and the labels that follow the stage, all from the window's record.
#pragma once

#include <cstdint>
#include <string>

#include "app/InstallerWindow.h"

// Decimal units: B, KB with one decimal, MB and GB with two.
std::wstring FormatSize(std::uint64_t value);

// 0 to 100: held of total, truncated; 100 once installed.
int ProgressPercentage(const InstallerWindow& window);

struct ProgressTexts {
  std::wstring percentage;
  std::wstring amount;
  std::wstring clientSize;
  std::wstring rate;
  std::wstring timeLeft;
  const wchar_t* amountLabel;
  const wchar_t* rateLabel;
};

// Every text of the progress display; an absent value is an em dash.
ProgressTexts FormatProgress(const InstallerWindow& window);
