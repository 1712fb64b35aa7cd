// Every user-visible text of the download engine, in one place.
#pragma once

inline constexpr wchar_t kMsgDownloadUnavailable[] = L"下載功能尚未完成。";

// Download cache.
inline constexpr wchar_t kMsgCacheNotLocalDirectory[] = L"請選擇本機磁碟上的有效目錄。";
inline constexpr wchar_t kMsgCacheNeedsLocalDisk[] = L"下載暫存需要本機磁碟。";
inline constexpr wchar_t kMsgCacheParentNotDirectory[] = L"下載暫存位置必須是已存在的普通目錄。";
inline constexpr wchar_t kMsgCachePathTooLong[] = L"下載暫存路徑太長。請選擇較短的目錄。";
inline constexpr wchar_t kMsgCacheCreateFailed[] = L"無法建立下載暫存目錄";
inline constexpr wchar_t kMsgCacheConflict[] = L"下載暫存目錄有衝突。請選擇其他目錄。";
inline constexpr wchar_t kMsgCacheIdentityInvalid[] = L"暫存目錄識別資料無效。請選擇其他目錄。";
inline constexpr wchar_t kMsgCacheLockFailed[] = L"無法鎖定下載暫存目錄";
inline constexpr wchar_t kMsgCacheIdentityWriteFailed[] = L"無法寫入暫存目錄識別資料";
inline constexpr wchar_t kMsgSha256Unavailable[] = L"無法初始化 SHA-256。";

// Resume record.
inline constexpr wchar_t kMsgRecordFlushFailed[] = L"無法將下載資料寫入磁碟";
inline constexpr wchar_t kMsgRecordHashFailed[] = L"無法計算續傳紀錄的 SHA-256。";
inline constexpr wchar_t kMsgRecordWriteFailed[] = L"無法寫入暫時續傳紀錄";
inline constexpr wchar_t kMsgRecordMoveFailed[] = L"無法更新續傳紀錄";
inline constexpr wchar_t kMsgRecordOpenFailed[] = L"無法開啟續傳紀錄";
inline constexpr wchar_t kMsgRecordSizeFailed[] = L"無法讀取續傳紀錄大小";
inline constexpr wchar_t kMsgRecordReadFailed[] = L"無法讀取續傳紀錄";
inline constexpr wchar_t kMsgRecordVerifyHashFailed[] = L"無法驗證續傳紀錄的 SHA-256。";
inline constexpr wchar_t kMsgRecordPromoteFailed[] = L"無法復原續傳紀錄";

// Package verification.
inline constexpr wchar_t kMsgPackageReadSetupFailed[] = L"無法讀取 ZIP 檔案";
inline constexpr wchar_t kMsgPackageSizeMismatch[] = L"ZIP 檔案大小與設定不符。";
inline constexpr wchar_t kMsgPackageReadFailed[] = L"讀取 ZIP 檔案失敗";
inline constexpr wchar_t kMsgPackageHashFailed[] = L"無法計算 ZIP 的 SHA-256。";
inline constexpr wchar_t kMsgPackageDigestFailed[] = L"無法取得 ZIP 的 SHA-256。";
inline constexpr wchar_t kMsgPackageDigestMismatch[] = L"ZIP 的 SHA-256 與設定不符。";
inline constexpr wchar_t kMsgPackageSaveFailed[] = L"無法儲存已驗證的 ZIP";
inline constexpr wchar_t kMsgPackageOpenFailed[] = L"無法開啟安裝 ZIP";

// The form of every message that quotes a failed Windows call.
inline constexpr wchar_t kMsgWindowsErrorOpen[] = L"（Windows 錯誤 ";
inline constexpr wchar_t kMsgWindowsErrorClose[] = L"）。";
