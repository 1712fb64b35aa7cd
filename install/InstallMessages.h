// Every user-visible text of the installation code, in one place.
#pragma once

inline constexpr wchar_t kMsgInstallUnavailable[] = L"安裝功能尚未完成。";

// Install directory rules.
inline constexpr wchar_t kMsgNotLocalFolder[] = L"請選擇本機磁碟上的遊戲資料夾。";
inline constexpr wchar_t kMsgReservedDirectoryName[] = L"安裝目錄包含無效或保留的名稱。";
inline constexpr wchar_t kMsgDirectoryUnusable[] =
    L"無法使用此安裝目錄，請選擇可寫入且沒有連結的本機資料夾。";

// Desktop shortcut: the description stored in the link.
inline constexpr wchar_t kShortcutDescription[] = L"啟動Veyrendal";
