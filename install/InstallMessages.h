// Every user-visible text of the installation code, in one place.
#pragma once

#include "core/GameTitle.h"
// The download job refuses a folder the move-in would clash with in the
// inspection's own words (kMsgTopLevelItemExists), before any download.
#include "download/DownloadMessages.h"

// Install directory rules.
inline constexpr wchar_t kMsgNotLocalFolder[] = L"請選擇本機磁碟上的遊戲資料夾。";
inline constexpr wchar_t kMsgReservedDirectoryName[] = L"安裝目錄包含無效或保留的名稱。";
inline constexpr wchar_t kMsgDirectoryUnusable[] =
    L"無法使用此安裝目錄，請選擇可寫入且沒有連結的本機資料夾。";

// Archive inspection and the target volume check.
inline constexpr wchar_t kMsgZipStructureInvalid[] = L"ZIP 結構無效、分卷或項目過多。";
inline constexpr wchar_t kMsgZipUnsupportedEntry[] = L"ZIP 含不支援的項目、危險路徑或連結。";
inline constexpr wchar_t kMsgZipTooLarge[] = L"ZIP 解壓後的容量超過上限。";
inline constexpr wchar_t kMsgZipEntryCountMismatch[] = L"ZIP 中央目錄的項目數不符。";
inline constexpr wchar_t kMsgZipLayoutOrLauncher[] =
    L"ZIP 目錄結構不符，或找不到指定的遊戲登入器。";
inline constexpr wchar_t kMsgExtractPathTooLong[] = L"解壓路徑過長，請選擇較短的安裝目錄。";
inline constexpr wchar_t kMsgZipImpliedDirectoryConflict[] = L"ZIP 內的檔案與目錄名稱有衝突。";
inline constexpr wchar_t kMsgZipPathConflict[] = L"ZIP 有重複或互相衝突的路徑。";
inline constexpr wchar_t kMsgVolumeUnreadable[] = L"無法檢查安裝磁碟的可用空間。";
inline constexpr wchar_t kMsgFatFileTooLarge[] = L"ZIP 內有超過 FAT 檔案大小上限的檔案。";
inline constexpr wchar_t kMsgDiskFull[] = L"磁碟空間不足，請騰出空間或改選其他目錄。";

// Extraction into the staging directory.
inline constexpr wchar_t kMsgCreateStageSubdirectory[] = L"無法建立解壓子目錄，請檢查路徑與權限。";
inline constexpr wchar_t kMsgReadZipEntry[] = L"無法讀取 ZIP 項目。";
inline constexpr wchar_t kMsgCreateStageFile[] = L"無法建立解壓檔案，請檢查名稱、空間與權限。";
inline constexpr wchar_t kMsgReadZipEntryHeader[] = L"無法讀取 ZIP 的檔案標頭。";
inline constexpr wchar_t kMsgWriteStageFile[] = L"無法寫入解壓檔案，請檢查空間與權限。";
inline constexpr wchar_t kMsgZipEntryCheckFailed[] = L"ZIP 項目的標頭、長度或 CRC 校驗失敗。";
inline constexpr wchar_t kMsgFlushStageFile[] = L"無法儲存解壓檔案，請檢查安裝磁碟。";

// Desktop shortcut: the description stored in the link.
inline constexpr wchar_t kShortcutDescription[] = L"啟動" GAME_FULL_TITLE_TEXT;

// The install job.
inline constexpr wchar_t kMsgComUnavailable[] = L"無法初始化桌面捷徑元件。";
inline constexpr wchar_t kMsgInstallDirectoryNotLockable[] =
    L"安裝目錄必須是已存在且沒有連結的本機資料夾。";
inline constexpr wchar_t kMsgVerifiedPackageMissing[] = L"已驗證的 ZIP 不在快取中，請重新下載。";
inline constexpr wchar_t kMsgPackageCacheLocked[] =
    L"無法鎖定 ZIP 快取，請關閉使用相同快取的安裝器後重試。";
inline constexpr wchar_t kMsgStageNameFailed[] = L"無法產生解壓暫存目錄名稱。";
inline constexpr wchar_t kMsgInstallPathTooLong[] = L"安裝目錄太長，請選擇較短的路徑。";
inline constexpr wchar_t kMsgZipOpenFailed[] = L"無法開啟 ZIP 中央目錄，請確認遊戲封包。";
inline constexpr wchar_t kMsgStageCreateFailed[] = L"無法建立解壓暫存目錄，請檢查安裝目錄權限。";
inline constexpr wchar_t kMsgMovePlanFailed[] =
    L"安裝目錄出現同名項目或暫存內容異常，已停止安裝。";
inline constexpr wchar_t kMsgMoveFailed[] = L"無法移入遊戲檔案，請檢查同名項目或目錄權限後重試。";
inline constexpr wchar_t kMsgShortcutFailed[] = L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。";
// Followed directly by the stage path.
inline constexpr wchar_t kMsgRollbackIncomplete[] =
    L"無法完整復原本次移入的檔案。請檢查安裝目錄與暫存目錄：";
// Followed directly by the path of the staging folder that stays as it is.
inline constexpr wchar_t kMsgRecoveryUnsettled[] =
    L"上次中斷的安裝無法自動完成或復原，請檢查安裝目錄與暫存目錄：";
// Followed directly by the path of a staging folder with a move-in to finish
// that another program (another installer, a console, a viewer) holds open.
inline constexpr wchar_t kMsgStageInUse[] = L"暫存目錄正由其他程式使用，請關閉該程式後重試：";
// The install record names another release, complete in this folder.
inline constexpr wchar_t kMsgOtherReleaseInFolder[] =
    L"此資料夾已安裝其他版本的遊戲，請選擇其他資料夾。";
inline constexpr wchar_t kMsgInstallStopped[] = L"安裝已停止，ZIP 已保留，可重新安裝。";
inline constexpr wchar_t kMsgInstallIncomplete[] = L"無法完成安裝，ZIP 已保留，可重新安裝。";
inline constexpr wchar_t kMsgInstallError[] = L"安裝程序發生錯誤，已保留下載的 ZIP。";
inline constexpr wchar_t kMsgInstalledWithLeftovers[] = L"遊戲與捷徑已建立，部分暫存檔無法清除。";
inline constexpr wchar_t kMsgInstalledCleanupError[] = L"遊戲已安裝，部分暫存檔無法清除。";
