// Every text a player or an operator reads, pinned to its exact wording: one
// table of every message constant of every library, each text written out
// here rather than taken from the constant, so that a slip in a message
// header (a changed character, a lost full stop, a swapped bracket) fails
// here even where the product and its other tests share the constant. The
// table is checked against the names the headers declare (listed at build
// time), so a new message cannot go unpinned.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/AppMessages.h"
#include "core/GameTitle.h"
#include "download/DownloadMessages.h"
#include "install/InstallMessages.h"
#include "net/NetMessages.h"
#include "publish/ExplanationText.h"
#include "publish/PublishMessages.h"

namespace {

// One row of the wording table. Its name is used both in failure output and in the check against
// the names the headers declare.
struct Pin {
  const char* name;  // as declared; an array's element carries its index
  // Read through the message constant itself, so the header's actual text is what gets tested.
  const wchar_t* text;
  // Written out here character by character, with full-width punctuation and trailing spaces
  // included, because it is compared with text as an exact wide string.
  const wchar_t* expected;
};

// Each constant appears once, except that arrays get one row per element. Adding a message to a
// header needs a row here, or the declared-names test fails. A row whose name string doesn't match
// a declared name also fails. Removing a constant breaks compilation here until its row goes.
const Pin kPins[] = {
    // net: manifest, fetch, probe, TLS trust, transfer errors
    {"kMsgManifestNotJson", kMsgManifestNotJson, L"伺服器設定不是有效的 UTF-8 JSON。"},
    {"kMsgManifestBadNames", kMsgManifestBadNames, L"伺服器設定含有無效或重複的欄位名稱。"},
    {"kMsgManifestFieldPrefix", kMsgManifestFieldPrefix, L"伺服器設定缺少必要欄位或欄位內容無效（"},
    {"kMsgManifestFieldSuffix", kMsgManifestFieldSuffix, L"）。"},
    {"kMsgManifestBadMirror", kMsgManifestBadMirror, L"伺服器設定含有無效的 HTTPS 備援網址。"},
    {"kMsgManifestBadChunkSha", kMsgManifestBadChunkSha, L"伺服器設定含有無效的分段 SHA-256。"},
    {"kMsgFetchPlaceholderUrl", kMsgFetchPlaceholderUrl, L"請先在 Download 設定正式的 HTTPS manifest 網址。"},
    {"kMsgFetchInvalidUrl", kMsgFetchInvalidUrl, L"安裝器內建的 manifest 網址無效。"},
    {"kMsgFetchFailed", kMsgFetchFailed, L"無法讀取伺服器設定。"},
    {"kMsgFetchBadResponse", kMsgFetchBadResponse, L"伺服器設定回應無效或超出大小上限。"},
    {"kMsgProbeFailed", kMsgProbeFailed, L"無法探測下載站點。"},
    {"kMsgProbeBadRedirect", kMsgProbeBadRedirect, L"下載站點重新導向至無效的 HTTPS 網址。"},
    {"kMsgProbeRangeMismatch", kMsgProbeRangeMismatch, L"下載站點的 HTTP Range 回應與設定不符。"},
    {"kMsgCaBundleMissing", kMsgCaBundleMissing, L"目前的 TLS 後端需要內嵌 CA 憑證資源。"},
    {"kMsgCaBundleUnreadable", kMsgCaBundleUnreadable, L"內嵌 CA 憑證資源無法讀取。"},
    {"kMsgSiteConfig", kMsgSiteConfig, L"設定站"},
    {"kMsgSiteDownload", kMsgSiteDownload, L"下載站"},
    {"kMsgTransferSiteSeparator", kMsgTransferSiteSeparator, L"："},
    {"kMsgTransferHostMismatch", kMsgTransferHostMismatch, L"HTTPS 憑證網域不符"},
    {"kMsgTransferCertificateFailed", kMsgTransferCertificateFailed, L"HTTPS 憑證驗證失敗"},
    {"kMsgTransferHandshakeFailed", kMsgTransferHandshakeFailed, L"HTTPS 握手失敗"},
    {"kMsgTransferFailed", kMsgTransferFailed, L"HTTPS 傳輸失敗"},
    {"kMsgTransferCodePrefix", kMsgTransferCodePrefix, L"（curl "},
    {"kMsgTransferCodeSuffix", kMsgTransferCodeSuffix, L"）。"},
    // download: orchestration, ranges, whole file, cache, record, verification
    {"kMsgPackageZipOpenFailed", kMsgPackageZipOpenFailed, L"無法開啟已下載的 ZIP"},
    {"kMsgPartOpenFailed", kMsgPartOpenFailed, L"無法開啟下載暫存檔"},
    {"kMsgFreeSpaceFailed", kMsgFreeSpaceFailed, L"無法取得磁碟可用空間"},
    {"kMsgNotEnoughSpace", kMsgNotEnoughSpace, L"磁碟空間不足，無法儲存完整的下載檔案。"},
    {"kMsgPartSizeFailed", kMsgPartSizeFailed, L"無法配置下載暫存檔"},
    {"kMsgNoVerifiableSource", kMsgNoVerifiableSource, L"下載站暫無可核對的續傳來源，已保留本機進度。"},
    {"kMsgPaused", kMsgPaused, L"已暫停。可以繼續下載或關閉安裝器。"},
    {"kMsgDownloadFailed", kMsgDownloadFailed, L"下載失敗。"},
    {"kMsgDownloadOutOfMemory", kMsgDownloadOutOfMemory, L"記憶體不足，無法繼續下載。"},
    {"kMsgDownloadUnexpected", kMsgDownloadUnexpected, L"下載程序發生未預期的錯誤。"},
    {"kMsgTopLevelItemExists", kMsgTopLevelItemExists, L"安裝目錄已有同名項目，請選擇其他資料夾。"},
    {"kMsgRangesInitFailed", kMsgRangesInitFailed, L"無法初始化並行下載。"},
    {"kMsgRangesLimitFailed", kMsgRangesLimitFailed, L"無法設定並行下載連線數。"},
    {"kMsgRangesRehashFailed", kMsgRangesRehashFailed, L"無法驗證續傳分段的本機資料。"},
    {"kMsgRangesSetupFailed", kMsgRangesSetupFailed, L"無法建立下載分段的 HTTPS 連線。"},
    {"kMsgRangesPerformFailed", kMsgRangesPerformFailed, L"並行下載連線中斷。"},
    {"kMsgPartWriteFailed", kMsgPartWriteFailed, L"寫入下載暫存檔失敗"},
    {"kMsgRangesLocalError", kMsgRangesLocalError, L"處理下載分段時發生本機錯誤。"},
    {"kMsgRangesDigestFailed", kMsgRangesDigestFailed, L"無法取得下載分段的 SHA-256。"},
    {"kMsgRangesMismatch", kMsgRangesMismatch, L"下載分段的回應範圍、大小或 SHA-256 驗證失敗。"},
    {"kMsgRangesStalled", kMsgRangesStalled, L"並行下載連線無法繼續。"},
    {"kMsgWholeSetupFailed", kMsgWholeSetupFailed, L"無法建立單連線下載。"},
    {"kMsgWholeLocalError", kMsgWholeLocalError, L"處理下載資料時發生本機錯誤。"},
    {"kMsgWholeMismatch", kMsgWholeMismatch, L"單連線下載的 HTTP 回應或檔案大小不符。"},
    {"kMsgCacheNotLocalDirectory", kMsgCacheNotLocalDirectory, L"請選擇本機磁碟上的有效目錄。"},
    {"kMsgCacheNeedsLocalDisk", kMsgCacheNeedsLocalDisk, L"下載暫存需要本機磁碟。"},
    {"kMsgCacheParentNotDirectory", kMsgCacheParentNotDirectory, L"下載暫存位置必須是已存在的普通目錄。"},
    {"kMsgCachePathTooLong", kMsgCachePathTooLong, L"下載暫存路徑太長。請選擇較短的目錄。"},
    {"kMsgCacheCreateFailed", kMsgCacheCreateFailed, L"無法建立下載暫存目錄"},
    {"kMsgCacheConflict", kMsgCacheConflict, L"下載暫存目錄有衝突。請選擇其他目錄。"},
    {"kMsgCacheIdentityInvalid", kMsgCacheIdentityInvalid, L"暫存目錄識別資料無效。請選擇其他目錄。"},
    {"kMsgCacheLockFailed", kMsgCacheLockFailed, L"無法鎖定下載暫存目錄"},
    {"kMsgCacheIdentityWriteFailed", kMsgCacheIdentityWriteFailed, L"無法寫入暫存目錄識別資料"},
    {"kMsgSha256Unavailable", kMsgSha256Unavailable, L"無法初始化 SHA-256。"},
    {"kMsgRecordFlushFailed", kMsgRecordFlushFailed, L"無法將下載資料寫入磁碟"},
    {"kMsgRecordHashFailed", kMsgRecordHashFailed, L"無法計算續傳紀錄的 SHA-256。"},
    {"kMsgRecordWriteFailed", kMsgRecordWriteFailed, L"無法寫入暫時續傳紀錄"},
    {"kMsgRecordMoveFailed", kMsgRecordMoveFailed, L"無法更新續傳紀錄"},
    {"kMsgRecordOpenFailed", kMsgRecordOpenFailed, L"無法開啟續傳紀錄"},
    {"kMsgRecordSizeFailed", kMsgRecordSizeFailed, L"無法讀取續傳紀錄大小"},
    {"kMsgRecordReadFailed", kMsgRecordReadFailed, L"無法讀取續傳紀錄"},
    {"kMsgRecordVerifyHashFailed", kMsgRecordVerifyHashFailed, L"無法驗證續傳紀錄的 SHA-256。"},
    {"kMsgRecordPromoteFailed", kMsgRecordPromoteFailed, L"無法復原續傳紀錄"},
    {"kMsgPackageReadSetupFailed", kMsgPackageReadSetupFailed, L"無法讀取 ZIP 檔案"},
    {"kMsgPackageSizeMismatch", kMsgPackageSizeMismatch, L"ZIP 檔案大小與設定不符。"},
    {"kMsgPackageReadFailed", kMsgPackageReadFailed, L"讀取 ZIP 檔案失敗"},
    {"kMsgPackageHashFailed", kMsgPackageHashFailed, L"無法計算 ZIP 的 SHA-256。"},
    {"kMsgPackageDigestFailed", kMsgPackageDigestFailed, L"無法取得 ZIP 的 SHA-256。"},
    {"kMsgPackageDigestMismatch", kMsgPackageDigestMismatch, L"ZIP 的 SHA-256 與設定不符。"},
    {"kMsgPackageSaveFailed", kMsgPackageSaveFailed, L"無法儲存已驗證的 ZIP"},
    {"kMsgPackageOpenFailed", kMsgPackageOpenFailed, L"無法開啟安裝 ZIP"},
    {"kMsgWindowsErrorOpen", kMsgWindowsErrorOpen, L"（Windows 錯誤 "},
    {"kMsgWindowsErrorClose", kMsgWindowsErrorClose, L"）。"},
    // install: directory rules, inspection, extraction, the install job
    {"kMsgNotLocalFolder", kMsgNotLocalFolder, L"請選擇本機磁碟上的遊戲資料夾。"},
    {"kMsgReservedDirectoryName", kMsgReservedDirectoryName, L"安裝目錄包含無效或保留的名稱。"},
    {"kMsgDirectoryUnusable", kMsgDirectoryUnusable, L"無法使用此安裝目錄，請選擇可寫入且沒有連結的本機資料夾。"},
    {"kMsgZipStructureInvalid", kMsgZipStructureInvalid, L"ZIP 結構無效、分卷或項目過多。"},
    {"kMsgZipUnsupportedEntry", kMsgZipUnsupportedEntry, L"ZIP 含不支援的項目、危險路徑或連結。"},
    {"kMsgZipTooLarge", kMsgZipTooLarge, L"ZIP 解壓後的容量超過上限。"},
    {"kMsgZipEntryCountMismatch", kMsgZipEntryCountMismatch, L"ZIP 中央目錄的項目數不符。"},
    {"kMsgZipLayoutOrLauncher", kMsgZipLayoutOrLauncher, L"ZIP 目錄結構不符，或找不到指定的遊戲登入器。"},
    {"kMsgExtractPathTooLong", kMsgExtractPathTooLong, L"解壓路徑過長，請選擇較短的安裝目錄。"},
    {"kMsgZipImpliedDirectoryConflict", kMsgZipImpliedDirectoryConflict, L"ZIP 內的檔案與目錄名稱有衝突。"},
    {"kMsgZipPathConflict", kMsgZipPathConflict, L"ZIP 有重複或互相衝突的路徑。"},
    {"kMsgVolumeUnreadable", kMsgVolumeUnreadable, L"無法檢查安裝磁碟的可用空間。"},
    {"kMsgFatFileTooLarge", kMsgFatFileTooLarge, L"ZIP 內有超過 FAT 檔案大小上限的檔案。"},
    {"kMsgDiskFull", kMsgDiskFull, L"磁碟空間不足，請騰出空間或改選其他目錄。"},
    {"kMsgCreateStageSubdirectory", kMsgCreateStageSubdirectory, L"無法建立解壓子目錄，請檢查路徑與權限。"},
    {"kMsgReadZipEntry", kMsgReadZipEntry, L"無法讀取 ZIP 項目。"},
    {"kMsgCreateStageFile", kMsgCreateStageFile, L"無法建立解壓檔案，請檢查名稱、空間與權限。"},
    {"kMsgReadZipEntryHeader", kMsgReadZipEntryHeader, L"無法讀取 ZIP 的檔案標頭。"},
    {"kMsgWriteStageFile", kMsgWriteStageFile, L"無法寫入解壓檔案，請檢查空間與權限。"},
    {"kMsgZipEntryCheckFailed", kMsgZipEntryCheckFailed, L"ZIP 項目的標頭、長度或 CRC 校驗失敗。"},
    {"kMsgFlushStageFile", kMsgFlushStageFile, L"無法儲存解壓檔案，請檢查安裝磁碟。"},
    {"kShortcutDescription", kShortcutDescription, L"啟動Veyrendal"},
    {"kMsgComUnavailable", kMsgComUnavailable, L"無法初始化桌面捷徑元件。"},
    {"kMsgInstallDirectoryNotLockable", kMsgInstallDirectoryNotLockable, L"安裝目錄必須是已存在且沒有連結的本機資料夾。"},
    {"kMsgVerifiedPackageMissing", kMsgVerifiedPackageMissing, L"已驗證的 ZIP 不在快取中，請重新下載。"},
    {"kMsgPackageCacheLocked", kMsgPackageCacheLocked, L"無法鎖定 ZIP 快取，請關閉使用相同快取的安裝器後重試。"},
    {"kMsgStageNameFailed", kMsgStageNameFailed, L"無法產生解壓暫存目錄名稱。"},
    {"kMsgInstallPathTooLong", kMsgInstallPathTooLong, L"安裝目錄太長，請選擇較短的路徑。"},
    {"kMsgZipOpenFailed", kMsgZipOpenFailed, L"無法開啟 ZIP 中央目錄，請確認遊戲封包。"},
    {"kMsgStageCreateFailed", kMsgStageCreateFailed, L"無法建立解壓暫存目錄，請檢查安裝目錄權限。"},
    {"kMsgMovePlanFailed", kMsgMovePlanFailed, L"安裝目錄出現同名項目或暫存內容異常，已停止安裝。"},
    {"kMsgMoveFailed", kMsgMoveFailed, L"無法移入遊戲檔案，請檢查同名項目或目錄權限後重試。"},
    {"kMsgShortcutFailed", kMsgShortcutFailed, L"無法建立桌面捷徑，請檢查桌面寫入權限後重試。"},
    {"kMsgRollbackIncomplete", kMsgRollbackIncomplete, L"無法完整復原本次移入的檔案。請檢查安裝目錄與暫存目錄："},
    {"kMsgRecoveryUnsettled", kMsgRecoveryUnsettled, L"上次中斷的安裝無法自動完成或復原，請檢查安裝目錄與暫存目錄："},
    {"kMsgStageInUse", kMsgStageInUse, L"暫存目錄正由其他程式使用，請關閉該程式後重試："},
    {"kMsgOtherReleaseInFolder", kMsgOtherReleaseInFolder, L"此資料夾已安裝其他版本的遊戲，請選擇其他資料夾。"},
    {"kMsgInstallStopped", kMsgInstallStopped, L"安裝已停止，ZIP 已保留，可重新安裝。"},
    {"kMsgInstallIncomplete", kMsgInstallIncomplete, L"無法完成安裝，ZIP 已保留，可重新安裝。"},
    {"kMsgInstallError", kMsgInstallError, L"安裝程序發生錯誤，已保留下載的 ZIP。"},
    {"kMsgInstalledWithLeftovers", kMsgInstalledWithLeftovers, L"遊戲與捷徑已建立，部分暫存檔無法清除。"},
    {"kMsgInstalledCleanupError", kMsgInstalledCleanupError, L"遊戲已安裝，部分暫存檔無法清除。"},
    // core: the game's names
    {"kGameName", kGameName, L"Talvoria"},
    {"kGameFullTitle", kGameFullTitle, L"Veyrendal"},
    // app: the window
    {"kMsgAppTitle", kMsgAppTitle, L"Talvoria安裝器"},
    {"kMsgCurlInitFailed", kMsgCurlInitFailed, L"無法初始化下載函式庫。"},
    {"kMsgWindowInitFailed", kMsgWindowInitFailed, L"無法初始化安裝器視窗。"},
    {"kMsgInstallerStillClosing", kMsgInstallerStillClosing, L"安裝器仍在關閉，請稍後再試。"},
    {"kCaptionBrowse", kCaptionBrowse, L"瀏覽…"},
    {"kCaptionDiscord", kCaptionDiscord, L"Discord 社群"},
    {"kCaptionMinimize", kCaptionMinimize, L"最小化"},
    {"kCaptionClose", kCaptionClose, L"關閉"},
    {"kSlideTitles[0]", kSlideTitles[0], L"江湖主視覺"},
    {"kSlideTitles[1]", kSlideTitles[1], L"經典武俠世界"},
    {"kSlideTitles[2]", kSlideTitles[2], L"戰鬥體驗"},
    {"kSlideTitles[3]", kSlideTitles[3], L"遊戲特色"},
    {"kCaptionStartInstall", kCaptionStartInstall, L"開始安裝"},
    {"kCaptionPauseDownload", kCaptionPauseDownload, L"暫停下載"},
    {"kCaptionPausing", kCaptionPausing, L"正在暫停…"},
    {"kCaptionResumeDownload", kCaptionResumeDownload, L"繼續下載"},
    {"kCaptionRetryDownload", kCaptionRetryDownload, L"重試下載"},
    {"kCaptionInstalling", kCaptionInstalling, L"正在安裝…"},
    {"kCaptionReinstall", kCaptionReinstall, L"重新安裝"},
    {"kCaptionLaunchGame", kCaptionLaunchGame, L"立即啟動遊戲"},
    {"kCaptionPreparingDownload", kCaptionPreparingDownload, L"準備下載…"},
    {"kStageClosing", kStageClosing, L"正在關閉"},
    {"kStageWaiting", kStageWaiting, L"等待下載"},
    {"kStagePausing", kStagePausing, L"正在暫停"},
    {"kStageVerifyPaused", kStageVerifyPaused, L"驗證已暫停"},
    {"kStageDownloadPaused", kStageDownloadPaused, L"下載已暫停"},
    {"kStageManifestFailed", kStageManifestFailed, L"讀取設定失敗"},
    {"kStageVerifyFailed", kStageVerifyFailed, L"校驗失敗"},
    {"kStageDownloadFailed", kStageDownloadFailed, L"下載失敗"},
    {"kStageInstallFailed", kStageInstallFailed, L"安裝失敗"},
    {"kStageInstalled", kStageInstalled, L"安裝完成"},
    {"kStageReadingManifest", kStageReadingManifest, L"讀取伺服器設定"},
    {"kStageVerifyingZip", kStageVerifyingZip, L"正在驗證 ZIP"},
    {"kStageCheckingZip", kStageCheckingZip, L"正在檢查 ZIP 結構"},
    {"kStageExtracting", kStageExtracting, L"解壓安裝中"},
    {"kStageMovingFiles", kStageMovingFiles, L"正在移入遊戲檔案"},
    {"kStageDownloading", kStageDownloading, L"下載中"},
    {"kMsgNonAsciiPath", kMsgNonAsciiPath, L"路徑含中文或特殊字元，舊版登入器可能無法啟動。"},
    {"kMsgStoppingJob", kMsgStoppingJob, L"正在停止目前作業，請稍候。"},
    {"kMsgShortcutCreated", kMsgShortcutCreated, L"桌面捷徑已建立，可立即啟動遊戲。"},
    {"kMsgVerifiedForNewDirectory", kMsgVerifiedForNewDirectory, L"可將已驗證的 ZIP 安裝到新選擇的目錄。"},
    {"kMsgChooseInstallDirectory", kMsgChooseInstallDirectory, L"請選擇遊戲安裝目錄。"},
    {"kMsgJobStartFailed", kMsgJobStartFailed, L"無法啟動背景作業，請重試。"},
    {"kMsgJobAllocationFailed", kMsgJobAllocationFailed, L"無法配置背景作業所需的資源。"},
    {"kMsgGameAlreadyInstalled", kMsgGameAlreadyInstalled, L"遊戲已安裝在此資料夾，可立即啟動。"},
    {"kMsgOtherReleaseVersionPrefix", kMsgOtherReleaseVersionPrefix, L"此資料夾已安裝版本 "},
    {"kMsgOtherReleaseLatestPrefix", kMsgOtherReleaseLatestPrefix, L"（最新版本 "},
    {"kMsgOtherReleaseLatestSuffix", kMsgOtherReleaseLatestSuffix, L"）"},
    {"kMsgOtherReleaseOffer", kMsgOtherReleaseOffer, L"，可立即啟動；選擇其他資料夾可安裝新版本。"},
    {"kMsgOtherReleaseInstalled", kMsgOtherReleaseInstalled,
     L"此資料夾已安裝其他版本的遊戲，可立即啟動；選擇其他資料夾可安裝新版本。"},
    {"kMsgInterruptedInstallFound", kMsgInterruptedInstallFound, L"上次的安裝尚未完成，按下「開始安裝」即可完成。"},
    {"kMsgResumeRecordFound", kMsgResumeRecordFound, L"已讀取續傳紀錄，繼續時將核對下載來源。"},
    {"kMsgZipVerified", kMsgZipVerified, L"ZIP 已驗證，可開始安裝。"},
    {"kMsgInstallFailedZipKept", kMsgInstallFailedZipKept, L"無法完成安裝，已保留下載的 ZIP。"},
    {"kTextPanelHeading", kTextPanelHeading, L"遊戲安裝"},
    {"kTextInstallDirectoryLabel", kTextInstallDirectoryLabel, L"遊戲安裝目錄"},
    {"kTextVersionPrefix", kTextVersionPrefix, L"遊戲版本 "},
    {"kTextVersionLoading", kTextVersionLoading, L"讀取中…"},
    {"kTextVersionUnavailable", kTextVersionUnavailable, L"未取得"},
    {"kTextWindowHeading", kTextWindowHeading, L"Veyrendal"},
    {"kTextLogoFallback", kTextLogoFallback, L"Talvoria"},
    {"kTextClientSizeLabel", kTextClientSizeLabel, L"客戶端大小"},
    {"kTextAmountDownloaded", kTextAmountDownloaded, L"已下載"},
    {"kTextAmountVerified", kTextAmountVerified, L"已驗證"},
    {"kTextAmountExtracted", kTextAmountExtracted, L"已解壓"},
    {"kTextRateDownload", kTextRateDownload, L"下載速度"},
    {"kTextRateVerify", kTextRateVerify, L"驗證速度"},
    {"kTextTimeLeftLabel", kTextTimeLeftLabel, L"預計剩餘"},
    {"kTextNoValue", kTextNoValue, L"\u2014"},
    {"kTextProgressName", kTextProgressName, L"進度"},
    {"kTextFooterTagline", kTextFooterTagline, L"重返經典武俠江湖"},
    {"kSlideSubtitles[0]", kSlideSubtitles[0], L"故人再聚，江湖再起"},
    {"kSlideSubtitles[1]", kSlideSubtitles[1], L"原汁原味的懷舊體驗"},
    {"kSlideSubtitles[2]", kSlideSubtitles[2], L"多人 PK 更流暢"},
    {"kSlideSubtitles[3]", kSlideSubtitles[3], L"新版 UI、大解析度、每日簽到福利"},
    {"kTextBrowseTitle", kTextBrowseTitle, L"選擇遊戲安裝目錄"},
    {"kMsgDiscordOpenFailed", kMsgDiscordOpenFailed, L"無法開啟 Discord 邀請連結。"},
    {"kMsgDiscordLoading", kMsgDiscordLoading, L"正在讀取 Discord 邀請連結，請稍後再試。"},
    {"kMsgDiscordUnavailable", kMsgDiscordUnavailable, L"目前無法取得 Discord 邀請連結。"},
    {"kMsgLaunchFailed", kMsgLaunchFailed, L"無法啟動遊戲，請確認登入器仍在安裝目錄。"},
    // publish: the operator tool
    {"kPublishOk", kPublishOk, L"OK"},
    {"kPublishWarningLabel", kPublishWarningLabel, L"warning: "},
    {"kPublishErrorLabel", kPublishErrorLabel, L"error: "},
    {"kPublishStrictOne", kPublishStrictOne, L" warning, and --strict refuses on any"},
    {"kPublishStrictMany", kPublishStrictMany, L" warnings, and --strict refuses on any"},
    {"kPublishProgramVariable", kPublishProgramVariable, L"TALVORIA_PUBLISH_PROGRAM"},
    {"kPublishDefaultProgramName", kPublishDefaultProgramName, L"talvoria-publish.exe"},
    {"kPublishTypedPathsVariable", kPublishTypedPathsVariable, L"TALVORIA_PUBLISH_TYPED_PATHS"},
    {"kSynopsisManifestMake", kSynopsisManifestMake,
     L"manifest make PACKAGE.zip --url URL [--mirror URL]... --launcher PATH\n"
     L"              --version TEXT [--discord URL] [--line URL] [--connections N]\n"
     L"              [--no-chunk-digests] [--strict] --out FILE"},
    {"kSynopsisManifestCheck", kSynopsisManifestCheck,
     L"manifest check MANIFEST [--package PACKAGE.zip] [--ca PEM] [--strict]"},
    {"kSynopsisManifestDigests", kSynopsisManifestDigests, L"manifest digests PACKAGE.zip"},
    {"kSynopsisPackageCheck", kSynopsisPackageCheck,
     L"package check PACKAGE.zip --launcher PATH [--strict]"},
    {"kSynopsisMirrorsCheck", kSynopsisMirrorsCheck,
     L"mirrors check MANIFEST [--ca PEM] [--download] [--strict]"},
    {"kSynopsisInstall", kSynopsisInstall, L"install MANIFEST-URL DIR [--ca PEM]"},
    {"kHelpIntro", kHelpIntro,
     L"Checks a release of the game with the installer's own rules before it is\n"
     L"announced: the manifest, the package under it, the download sources.\n"
     L"\n"
     L"commands:"},
    {"kHelpOutro", kHelpOutro,
     L"\n"
     L"Run it with COMMAND --help (or help COMMAND) for a command's options.\n"
     L"Options may be written --name VALUE or --name=VALUE.\n"
     L"Output is UTF-8 on standard output: warnings (\"warning: ...\"), then the\n"
     L"verdict: \"OK\" and what will happen, or the installer's own message (in\n"
     L"Traditional Chinese, as players would see it) and \"error: \" with the\n"
     L"reason and the fix in English.\n"
     L"MANIFEST is a file or the https:// address the manifest is served at.\n"
     L"--json (any command) prints the answer as one JSON object instead: the same\n"
     L"facts, with \"exit_code\", \"verdict\", \"warnings\", \"message\" and \"error\".\n"
     L"Exit code: 0 accepted, 1 refused, 2 usage error or unreadable input file\n"
     L"(explained on standard error), 3 (install) another release stands in DIR,\n"
     L"4 paused by Ctrl+C."},
    {"kHelpManifestMake", kHelpManifestMake,
     L"Hashes the package (size, SHA-256 and one SHA-256 per 32 MiB chunk) and\n"
     L"writes its manifest, only once the installer's parser accepts the manifest,\n"
     L"the installer's ZIP inspection accepts the package under it and every\n"
     L"entry's data passes the extraction's checks (as package check). zip_name is\n"
     L"the package's file name (with .zip added if it lacks it). The options are\n"
     L"checked before the package is hashed; addresses players cannot use (an IP\n"
     L"address, localhost, an empty label in the host) are warned about.\n"
     L"\n"
     L"  --url URL           where players download the package (https://)\n"
     L"  --mirror URL        another source of the same file, tried in order; up to 8\n"
     L"  --launcher PATH     the game's .exe inside the package, e.g. Game/Start.exe\n"
     L"  --version TEXT      the version the installer shows\n"
     L"  --discord URL       the Discord invitation behind the installer's button (https://)\n"
     L"  --line URL          the LINE link (https://)\n"
     L"  --connections N     parallel connections of a ranged download, 1 to 8 (default 4)\n"
     L"  --no-chunk-digests  leave out the per-chunk SHA-256 list (ranged downloads then\n"
     L"                      need a strong ETag from every source)\n"
     L"  --strict            refuse on any warning, writing nothing (for release pipelines)\n"
     L"  --out FILE          the manifest to write; never the package itself"},
    {"kHelpManifestCheck", kHelpManifestCheck,
     L"The installer's manifest parser (and its 2 MiB document limit) on a file, or\n"
     L"on what an https:// address serves, fetched as the installer fetches it.\n"
     L"Warns about what the installer passes over without a word: members it does\n"
     L"not read (misspelt keys), a Discord link it drops, empty and repeated\n"
     L"sources; and about addresses players cannot use (an IP address, localhost,\n"
     L"an empty label in the host).\n"
     L"\n"
     L"  --package PACKAGE.zip  also compare the package's size, SHA-256 and chunk\n"
     L"                         digests with the manifest, and run the installer's\n"
     L"                         ZIP inspection and data test on it (as package check)\n"
     L"  --ca PEM               for an https:// MANIFEST: trust this CA besides the\n"
     L"                         installer's embedded roots\n"
     L"  --strict               refuse on any warning"},
    {"kHelpManifestDigests", kHelpManifestDigests,
     L"The size, SHA-256 and chunk digests (one SHA-256 per 32 MiB) of a package,\n"
     L"after \"OK\" as the members of a manifest, ready to paste into one written\n"
     L"by hand; check the result with manifest check --package."},
    {"kHelpPackageCheck", kHelpPackageCheck,
     L"The installer's ZIP inspection on a package, with the file's own size, for\n"
     L"an install into the installer's default folder on a player's PC, C:\\Murelo\n"
     L"(path lengths are judged against it: \"OK\" names the longest path and how\n"
     L"much longer players' folders may be), then the extraction's test of every\n"
     L"entry's data (inflate, CRC-32, sizes, data descriptors), writing nothing.\n"
     L"Warns about names that install garbled (not marked as UTF-8) and about\n"
     L"archiver junk (__MACOSX/, ._*, .DS_Store, Thumbs.db, desktop.ini) that would\n"
     L"be installed into the game folder.\n"
     L"\n"
     L"  --launcher PATH  the game's .exe inside the package, as the manifest names it\n"
     L"  --strict         refuse on any warning"},
    {"kHelpMirrorsCheck", kHelpMirrorsCheck,
     L"Probes every source of a manifest (a file or its https:// address) as the\n"
     L"download job does, with a one-byte range at the start of the package. Per\n"
     L"source: the verdict (range-capable, whole-file only, failed), where its\n"
     L"redirects ended, whether its ETag is strong, the response it gave (HTTP\n"
     L"status, Content-Range, Content-Length, ETag) and the installer's message; a\n"
     L"failed certificate is looked at again to say whether it is untrusted or for\n"
     L"another host, with the names it holds. Exit code 0 when every source is\n"
     L"usable.\n"
     L"\n"
     L"  --ca PEM    trust this CA besides the installer's embedded roots (a staging\n"
     L"              server's private CA); verification is never switched off\n"
     L"  --download  also fetch what each source serves, as the installer does (its\n"
     L"              32 MiB chunks against the chunk digests, or the whole file\n"
     L"              against the SHA-256), writing nothing\n"
     L"  --strict    refuse on any warning (a source that serves no usable ranges)"},
    {"kHelpInstall", kHelpInstall,
     L"The installer's prepare, download and install jobs, headless, into DIR:\n"
     L"the sources it tries in order and its connections, progress lines\n"
     L"(stage=... done=... total=... rate=..., in bytes and bytes per second), then\n"
     L"\"installed: LAUNCHER\" or the installer's message. A DIR that already holds\n"
     L"the game gets \"already installed: LAUNCHER\"; one that holds another release\n"
     L"\"other release installed: VERSION (manifest VERSION): LAUNCHER\". Ctrl+C\n"
     L"pauses as the window's button does; run it again to resume. DIR is not\n"
     L"remembered in the registry; the shortcut goes to the prefix's desktop.\n"
     L"\n"
     L"  --ca PEM   trust this CA besides the installer's embedded roots"},
    {"kHelpExitCodes", kHelpExitCodes,
     L"  --json     print the answer as one JSON object instead (the same facts)\n"
     L"\n"
     L"Exit code: 0 accepted, 1 refused, 2 usage error or unreadable input file,\n"
     L"4 paused by Ctrl+C (a check has decided nothing)."},
    {"kHelpExitCodesInstall", kHelpExitCodesInstall,
     L"\n"
     L"For install: 0 the release is installed (or already was), 3 another release\n"
     L"stands in DIR and nothing was fetched, 4 paused (run it again to resume)."},
    {"kPublishJsonOption", kPublishJsonOption, L"--json"},
    {"kPublishNoCommand", kPublishNoCommand, L"no command given"},
    {"kPublishUnknownCommand", kPublishUnknownCommand, L"unknown command: "},
    {"kPublishDidYouMean", kPublishDidYouMean, L"; did you mean "},
    {"kPublishUnknownOption", kPublishUnknownOption, L"unknown option: "},
    {"kPublishOptionNeedsValue", kPublishOptionNeedsValue, L"option needs a value: "},
    {"kPublishOptionTakesNoValue", kPublishOptionTakesNoValue, L"option takes no value: "},
    {"kPublishOptionRepeated", kPublishOptionRepeated, L"option given more than once: "},
    {"kPublishOptionMissing", kPublishOptionMissing, L"missing option: "},
    {"kPublishTooFewArguments", kPublishTooFewArguments, L"missing argument"},
    {"kPublishTooManyArguments", kPublishTooManyArguments, L"unexpected argument: "},
    {"kPublishNotUtf16", kPublishNotUtf16, L"an argument is not valid text"},
    {"kPublishBadNumber", kPublishBadNumber, L"not a whole number: "},
    {"kPublishBadManifestUrl", kPublishBadManifestUrl, L"not a valid https:// manifest address: "},
    {"kPublishOutIsPackage", kPublishOutIsPackage,
     L"--out names the package itself, which the manifest would overwrite: give the manifest "
     L"its own file, e.g. --out manifest.json"},
    {"kPublishUsageLabel", kPublishUsageLabel, L"usage: "},
    {"kPublishCannotRead", kPublishCannotRead, L"cannot read "},
    {"kPublishCannotWrite", kPublishCannotWrite, L"cannot write "},
    {"kPublishIsAFolder", kPublishIsAFolder, L": it is a folder, not a file"},
    {"kPublishFileTooLarge", kPublishFileTooLarge, L"file too large: "},
    {"kPublishNoCertificate", kPublishNoCertificate, L"no PEM certificate in "},
    {"kPublishWindowsError", kPublishWindowsError, L" (Windows error "},
    {"kPublishWindowsErrorEnd", kPublishWindowsErrorEnd, L")"},
    {"kPublishUnexpected", kPublishUnexpected, L"unexpected error (out of memory?)"},
    {"kPublishSetupFailed", kPublishSetupFailed, L"cannot set up libcurl or the stop event"},
    {"kPublishTrustUnavailable", kPublishTrustUnavailable,
     L"the installer's embedded CA bundle cannot be read: rebuild the tool"},
    {"kPublishPausedLabel", kPublishPausedLabel, L"paused: "},
    {"kPublishCheckInterrupted", kPublishCheckInterrupted,
     L"stopped by Ctrl+C before the check ended; nothing was decided: run it again"},
    {"kPublishInstallPaused", kPublishInstallPaused,
     L"stopped by Ctrl+C; what was downloaded is kept: run the same command again to resume"},
    {"kPublishEmptyPackage", kPublishEmptyPackage, L"the file is empty; a package cannot be"},
    {"kPublishHashing", kPublishHashing, L"hashing the package"},
    {"kPublishTestingData", kPublishTestingData, L"testing every entry's data"},
    {"kPublishDownloading", kPublishDownloading, L"downloading"},
    {"kPublishManifestTooLarge", kPublishManifestTooLarge,
     L"the file is larger than 2097152 bytes (2 MiB), more than the installer fetches of a "
     L"manifest: leave out what the installer does not read"},
    {"kPublishEmptyMirror", kPublishEmptyMirror,
     L"an empty --mirror value (an unset variable?), which the installer skips: remove it"},
    {"kPublishSha256Failed", kPublishSha256Failed,
     L"SHA-256 cannot be computed here (the hashing library failed)"},
    {"kPublishWrittenLabel", kPublishWrittenLabel, L"written: "},
    {"kPublishVersionLabel", kPublishVersionLabel, L"version: "},
    {"kPublishPackageLabel", kPublishPackageLabel, L"package: "},
    {"kPublishBytes", kPublishBytes, L" bytes"},
    {"kPublishSha256Label", kPublishSha256Label, L", SHA-256 "},
    {"kPublishChunkDigestsLabel", kPublishChunkDigestsLabel, L"chunk digests: "},
    {"kPublishChunkDigestsNone", kPublishChunkDigestsNone,
     L"none (ranged downloads need a strong ETag from the source)"},
    {"kPublishChunkDigestsEach", kPublishChunkDigestsEach, L", one per 32 MiB"},
    {"kPublishSourceLabel", kPublishSourceLabel, L"source "},
    {"kPublishLauncherLabel", kPublishLauncherLabel, L"launcher: "},
    {"kPublishConnectionsLabel", kPublishConnectionsLabel, L"connections: "},
    {"kPublishDiscordLabel", kPublishDiscordLabel, L"discord: "},
    {"kPublishLineLabel", kPublishLineLabel, L"line: "},
    {"kPublishNone", kPublishNone, L"none"},
    {"kPublishPackageMatches", kPublishPackageMatches,
     L"package file: size, SHA-256 and chunk digests match"},
    {"kPublishPackageMatchesNoChunks", kPublishPackageMatchesNoChunks,
     L"package file: size and SHA-256 match (the manifest has no chunk digests)"},
    {"kPublishEntriesLabel", kPublishEntriesLabel, L"entries: "},
    {"kPublishUnpackedLabel", kPublishUnpackedLabel, L" bytes unpacked"},
    {"kPublishInstalledAsLabel", kPublishInstalledAsLabel, L"launcher as installed: INSTALL-DIR\\"},
    {"kPublishRootStrippedLabel", kPublishRootStrippedLabel, L"top-level folder taken off: "},
    {"kPublishRootStrippedNote", kPublishRootStrippedNote,
     L"\\ (its contents go straight into INSTALL-DIR)"},
    {"kPublishTopLevelLabel", kPublishTopLevelLabel, L"top-level items in INSTALL-DIR: "},
    {"kPublishLongestPathLabel", kPublishLongestPathLabel, L"longest path while installing: "},
    {"kPublishLongestPathAllowed", kPublishLongestPathAllowed, L" characters (Windows allows "},
    {"kPublishLongestPathRoom", kPublishLongestPathRoom, L"): players' folders may be up to "},
    {"kPublishLongestPathThan", kPublishLongestPathThan, L" characters longer than "},
    {"kPublishVerdictLabel", kPublishVerdictLabel, L"  verdict: "},
    {"kPublishEffectiveUrlLabel", kPublishEffectiveUrlLabel, L"  effective URL: "},
    {"kPublishStrongEtagLabel", kPublishStrongEtagLabel, L"  strong ETag: "},
    {"kPublishResponseLabel", kPublishResponseLabel, L"  response: "},
    {"kPublishMessageLabel", kPublishMessageLabel, L"  message: "},
    {"kPublishBlockErrorLabel", kPublishBlockErrorLabel, L"  error: "},
    {"kPublishYes", kPublishYes, L"yes"},
    {"kPublishNo", kPublishNo, L"no"},
    {"kPublishVerdictRange", kPublishVerdictRange, L"range-capable"},
    {"kPublishVerdictWhole", kPublishVerdictWhole, L"whole-file only"},
    {"kPublishVerdictFailed", kPublishVerdictFailed, L"failed"},
    {"kPublishDownloadLabel", kPublishDownloadLabel, L"  download: "},
    {"kPublishDownloadChunks", kPublishDownloadChunks,
     L" in 32 MiB chunks, each chunk's SHA-256 matches"},
    {"kPublishDownloadWhole", kPublishDownloadWhole, L" whole, size and SHA-256 match"},
    {"kPublishDownloadMessageLabel", kPublishDownloadMessageLabel, L"  download message: "},
    {"kPublishSourcesUsable", kPublishSourcesUsable, L"sources usable: "},
    {"kPublishSourcesFailed", kPublishSourcesFailed,
     L"a source failed (see its error above), and players' downloads meet it too; sources "
     L"usable: "},
    {"kPublishManifestLabel", kPublishManifestLabel, L"manifest: version "},
    {"kPublishManifestSizeLabel", kPublishManifestSizeLabel, L", size "},
    {"kPublishResumeLabel", kPublishResumeLabel, L"resume: bytes already held "},
    {"kPublishSourcesInOrderLabel", kPublishSourcesInOrderLabel, L"sources in order: "},
    {"kPublishConnectionsUpTo", kPublishConnectionsUpTo, L"; connections: "},
    {"kPublishStageLabel", kPublishStageLabel, L"stage="},
    {"kPublishDoneLabel", kPublishDoneLabel, L" done="},
    {"kPublishTotalLabel", kPublishTotalLabel, L" total="},
    {"kPublishRateLabel", kPublishRateLabel, L" rate="},
    {"kPublishVerifiedLabel", kPublishVerifiedLabel, L"verified: "},
    {"kPublishInstalledLabel", kPublishInstalledLabel, L"installed: "},
    {"kPublishAlreadyInstalledLabel", kPublishAlreadyInstalledLabel, L"already installed: "},
    {"kPublishOtherReleaseLabel", kPublishOtherReleaseLabel, L"other release installed: "},
    {"kPublishOtherReleaseManifestLabel", kPublishOtherReleaseManifestLabel, L" (manifest "},
    {"kPublishOtherReleaseLauncherLabel", kPublishOtherReleaseLauncherLabel, L"): "},
    // publish: the fixes more than one explanation names
    {"kMakeManifestAgain", explain::kMakeManifestAgain,
     L"make the manifest again from the package that is served (manifest make), or serve "
     L"the package the manifest was made from"},

};

// Every message constant the headers declare, by header and name (generated
// from the headers at configure time).
struct Declared {
  // Used only in the failure message, to say which header declares an unpinned name.
  const char* header;
  // Compared exactly with the row names of kPins once any bracketed index is cut off.
  const char* name;
};
// Filled from the generated include, one initializer per declared constant, so this list follows
// the headers without being edited by hand.
const Declared kDeclared[] = {
#include "message_names.inc"
};

// Each row is compared on its own with EXPECT_EQ, so one run reports every wrong text, each tagged
// with its constant's name.
TEST(MessageTexts, EveryMessageReadsExactlyAsWritten) {
  for (const Pin& pin : kPins) {
    // Both sides are turned into std::wstring so that EXPECT_EQ compares characters; two const
    // wchar_t* values would be compared as addresses.
    EXPECT_EQ(std::wstring(pin.text), std::wstring(pin.expected)) << pin.name;
  }
}

// Pins the Windows-error table of the operator tool by position: each error code and its words.
// Two pairs of codes share words: the two disk-full codes and the two already-exists codes.
TEST(MessageTexts, TheOperatorToolNamesTheWindowsErrorsOfFileArguments) {
  const WindowsErrorWords expected[] = {
      {ERROR_FILE_NOT_FOUND, L"no such file"},
      {ERROR_PATH_NOT_FOUND, L"a folder on the way does not exist"},
      {ERROR_ACCESS_DENIED, L"access denied"},
      {ERROR_SHARING_VIOLATION, L"another program has the file open"},
      {ERROR_LOCK_VIOLATION, L"another program has locked part of the file"},
      {ERROR_INVALID_NAME, L"not a valid file name"},
      {ERROR_BAD_PATHNAME, L"not a valid path"},
      {ERROR_INVALID_DRIVE, L"no such drive"},
      {ERROR_NOT_READY, L"the drive is not ready"},
      {ERROR_DISK_FULL, L"the disk is full"},
      {ERROR_HANDLE_DISK_FULL, L"the disk is full"},
      {ERROR_FILENAME_EXCED_RANGE, L"the path is too long"},
      {ERROR_DIRECTORY, L"not a folder"},
      {ERROR_WRITE_PROTECT, L"the disk is write-protected"},
      {ERROR_FILE_EXISTS, L"the file exists already"},
      {ERROR_ALREADY_EXISTS, L"the file exists already"},
  };
  // ASSERT rather than EXPECT ends the test on a count mismatch, so the loop below never indexes
  // past the shorter array.
  ASSERT_EQ(std::size(kPublishWindowsErrors), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // The index is streamed so that a failure names the row. Order matters, since the rows are
    // compared by position, not looked up by code.
    EXPECT_EQ(kPublishWindowsErrors[i].error, expected[i].error) << i;
    EXPECT_EQ(std::wstring(kPublishWindowsErrors[i].words), std::wstring(expected[i].words)) << i;
  }
}

// Checks both directions: every declared name must be pinned, and every pinned name must be
// declared. A new message without a row fails, and so does a row whose name string is misspelt.
TEST(MessageTexts, TheTablePinsEveryMessageTheHeadersDeclare) {
  std::set<std::string> pinned;
  for (const Pin& pin : kPins) {
    const std::string name = pin.name;
    // Cuts a bracketed index, so "kSlideTitles[0]" to "kSlideTitles[3]" all become "kSlideTitles".
    // The set keeps one entry, matching the single name the header declares for the array.
    pinned.insert(name.substr(0, name.find('[')));
  }
  // The Windows-error table is checked by its own test, not by a row in kPins, so its name is
  // added by hand for this comparison.
  pinned.insert("kPublishWindowsErrors");
  std::set<std::string> declared;
  // The declared set is built during this loop for the reverse check. count on a set is 0 or 1, so
  // the expectation only asks that the name is present.
  for (const Declared& d : kDeclared) {
    declared.insert(d.name);
    EXPECT_EQ(pinned.count(d.name), 1u) << d.name << " of " << d.header << " is not pinned";
  }
  // The reverse direction catches a row whose name string matches no declared name, even though
  // the constant it reads compiles.
  for (const std::string& name : pinned) {
    EXPECT_EQ(declared.count(name), 1u) << name << " is pinned but no header declares it";
  }
}

}  // namespace
