// Every user-visible text of the installation code, in one place.
#pragma once

inline constexpr wchar_t kMsgInstallUnavailable[] = L"安裝功能尚未完成。";
