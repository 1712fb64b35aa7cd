// Every text the installer window shows: captions, stage labels and status
// lines, kept together so that all of them can be read on one screen.
#pragma once

#include "core/GameTitle.h"

// Start-up failures and the window's own name.
inline constexpr wchar_t kMsgAppTitle[] = GAME_NAME_TEXT L"安裝器";
inline constexpr wchar_t kMsgCurlInitFailed[] = L"無法初始化下載函式庫。";
inline constexpr wchar_t kMsgWindowInitFailed[] = L"無法初始化安裝器視窗。";
// A second start while the running installer is still closing (Retry, Cancel).
inline constexpr wchar_t kMsgInstallerStillClosing[] = L"安裝器仍在關閉，請稍後再試。";

// Control captions. Those of the minimize, close and slide buttons are never
// drawn; they name the buttons for the system.
inline constexpr wchar_t kCaptionBrowse[] = L"瀏覽…";
inline constexpr wchar_t kCaptionDiscord[] = L"Discord 社群";
inline constexpr wchar_t kCaptionMinimize[] = L"最小化";
inline constexpr wchar_t kCaptionClose[] = L"關閉";
inline constexpr const wchar_t* kSlideTitles[4] = {L"江湖主視覺", L"經典武俠世界", L"戰鬥體驗",
                                                   L"遊戲特色"};

// Main button captions, one per window state, and the one shown while a
// start waits for the prepare job to end.
inline constexpr wchar_t kCaptionStartInstall[] = L"開始安裝";
inline constexpr wchar_t kCaptionPauseDownload[] = L"暫停下載";
inline constexpr wchar_t kCaptionPausing[] = L"正在暫停…";
inline constexpr wchar_t kCaptionResumeDownload[] = L"繼續下載";
inline constexpr wchar_t kCaptionRetryDownload[] = L"重試下載";
inline constexpr wchar_t kCaptionInstalling[] = L"正在安裝…";
inline constexpr wchar_t kCaptionReinstall[] = L"重新安裝";
inline constexpr wchar_t kCaptionLaunchGame[] = L"立即啟動遊戲";
inline constexpr wchar_t kCaptionPreparingDownload[] = L"準備下載…";

// Stage labels.
inline constexpr wchar_t kStageClosing[] = L"正在關閉";
inline constexpr wchar_t kStageWaiting[] = L"等待下載";
inline constexpr wchar_t kStagePausing[] = L"正在暫停";
inline constexpr wchar_t kStageVerifyPaused[] = L"驗證已暫停";
inline constexpr wchar_t kStageDownloadPaused[] = L"下載已暫停";
inline constexpr wchar_t kStageManifestFailed[] = L"讀取設定失敗";
inline constexpr wchar_t kStageVerifyFailed[] = L"校驗失敗";
inline constexpr wchar_t kStageDownloadFailed[] = L"下載失敗";
inline constexpr wchar_t kStageInstallFailed[] = L"安裝失敗";
inline constexpr wchar_t kStageInstalled[] = L"安裝完成";
inline constexpr wchar_t kStageReadingManifest[] = L"讀取伺服器設定";
inline constexpr wchar_t kStageVerifyingZip[] = L"正在驗證 ZIP";
inline constexpr wchar_t kStageCheckingZip[] = L"正在檢查 ZIP 結構";
inline constexpr wchar_t kStageExtracting[] = L"解壓安裝中";
inline constexpr wchar_t kStageMovingFiles[] = L"正在移入遊戲檔案";
inline constexpr wchar_t kStageDownloading[] = L"下載中";

// Status lines.
inline constexpr wchar_t kMsgNonAsciiPath[] = L"路徑含中文或特殊字元，舊版登入器可能無法啟動。";
inline constexpr wchar_t kMsgStoppingJob[] = L"正在停止目前作業，請稍候。";
inline constexpr wchar_t kMsgShortcutCreated[] = L"桌面捷徑已建立，可立即啟動遊戲。";
inline constexpr wchar_t kMsgVerifiedForNewDirectory[] = L"可將已驗證的 ZIP 安裝到新選擇的目錄。";
inline constexpr wchar_t kMsgChooseInstallDirectory[] = L"請選擇遊戲安裝目錄。";
inline constexpr wchar_t kMsgJobStartFailed[] = L"無法啟動背景作業，請重試。";
inline constexpr wchar_t kMsgJobAllocationFailed[] = L"無法配置背景作業所需的資源。";
inline constexpr wchar_t kMsgGameAlreadyInstalled[] = L"遊戲已安裝在此資料夾，可立即啟動。";
// Another release stands in the folder: "此資料夾已安裝版本 1.3（最新版本 1.4），可立即啟動；
// 選擇其他資料夾可安裝新版本。", each version left out when it is not known, and
// the whole sentence without the installed version when that is not known.
inline constexpr wchar_t kMsgOtherReleaseVersionPrefix[] = L"此資料夾已安裝版本 ";
inline constexpr wchar_t kMsgOtherReleaseLatestPrefix[] = L"（最新版本 ";
inline constexpr wchar_t kMsgOtherReleaseLatestSuffix[] = L"）";
inline constexpr wchar_t kMsgOtherReleaseOffer[] = L"，可立即啟動；選擇其他資料夾可安裝新版本。";
inline constexpr wchar_t kMsgOtherReleaseInstalled[] =
    L"此資料夾已安裝其他版本的遊戲，可立即啟動；選擇其他資料夾可安裝新版本。";
inline constexpr wchar_t kMsgInterruptedInstallFound[] =
    L"上次的安裝尚未完成，按下「開始安裝」即可完成。";
inline constexpr wchar_t kMsgResumeRecordFound[] = L"已讀取續傳紀錄，繼續時將核對下載來源。";
inline constexpr wchar_t kMsgZipVerified[] = L"ZIP 已驗證，可開始安裝。";
// A failed download without its own message shows the download engine's
// kMsgDownloadFailed (download/DownloadMessages.h).
inline constexpr wchar_t kMsgInstallFailedZipKept[] = L"無法完成安裝，已保留下載的 ZIP。";

// Fixed texts of the right panel and the header.
inline constexpr wchar_t kTextPanelHeading[] = L"遊戲安裝";
inline constexpr wchar_t kTextInstallDirectoryLabel[] = L"遊戲安裝目錄";
inline constexpr wchar_t kTextVersionPrefix[] = L"遊戲版本 ";
inline constexpr wchar_t kTextVersionLoading[] = L"讀取中…";
inline constexpr wchar_t kTextVersionUnavailable[] = L"未取得";
inline constexpr const wchar_t* kTextWindowHeading = kGameFullTitle;
inline constexpr const wchar_t* kTextLogoFallback = kGameName;

// Labels of the progress display; the amount and rate labels follow the stage.
inline constexpr wchar_t kTextClientSizeLabel[] = L"客戶端大小";
inline constexpr wchar_t kTextAmountDownloaded[] = L"已下載";
inline constexpr wchar_t kTextAmountVerified[] = L"已驗證";
inline constexpr wchar_t kTextAmountExtracted[] = L"已解壓";
inline constexpr wchar_t kTextRateDownload[] = L"下載速度";
inline constexpr wchar_t kTextRateVerify[] = L"驗證速度";
inline constexpr wchar_t kTextTimeLeftLabel[] = L"預計剩餘";
// Stands for a value the display does not have.
inline constexpr wchar_t kTextNoValue[] = L"\u2014";
// What a screen reader calls the progress bar; its value is the percentage.
inline constexpr wchar_t kTextProgressName[] = L"進度";

// The footer and the carousel.
inline constexpr wchar_t kTextFooterTagline[] = L"重返經典武俠江湖";
inline constexpr const wchar_t* kSlideSubtitles[4] = {L"故人再聚，江湖再起", L"原汁原味的懷舊體驗",
                                                      L"多人 PK 更流暢",
                                                      L"新版 UI、大解析度、每日簽到福利"};

// The folder dialog, the Discord button and the game launch.
inline constexpr wchar_t kTextBrowseTitle[] = L"選擇遊戲安裝目錄";
inline constexpr wchar_t kMsgDiscordOpenFailed[] = L"無法開啟 Discord 邀請連結。";
inline constexpr wchar_t kMsgDiscordLoading[] = L"正在讀取 Discord 邀請連結，請稍後再試。";
inline constexpr wchar_t kMsgDiscordUnavailable[] = L"目前無法取得 Discord 邀請連結。";
inline constexpr wchar_t kMsgLaunchFailed[] = L"無法啟動遊戲，請確認登入器仍在安裝目錄。";
