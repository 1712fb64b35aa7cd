// Every user-visible text of the download engine, in one place.
#pragma once

inline constexpr wchar_t kMsgDownloadUnavailable[] = L"下載功能尚未完成。";
