// Every user-visible text of the download engine, in one place.
#pragma once

// Orchestration.
inline constexpr wchar_t kMsgPackageZipOpenFailed[] = L"無法開啟已下載的 ZIP";
// Unlike the complete sentences further down, this text and kMsgPackageZipOpenFailed end without a
// full stop. They read as finished only once kMsgWindowsErrorOpen, the error number and
// kMsgWindowsErrorClose follow them.
inline constexpr wchar_t kMsgPartOpenFailed[] = L"無法開啟下載暫存檔";
inline constexpr wchar_t kMsgFreeSpaceFailed[] = L"無法取得磁碟可用空間";
inline constexpr wchar_t kMsgNotEnoughSpace[] = L"磁碟空間不足，無法儲存完整的下載檔案。";
inline constexpr wchar_t kMsgPartSizeFailed[] = L"無法配置下載暫存檔";
// This one ends in a full stop and quotes no Windows error, as do kMsgPaused and the two after it.
inline constexpr wchar_t kMsgNoVerifiableSource[] = L"下載站暫無可核對的續傳來源，已保留本機進度。";
inline constexpr wchar_t kMsgPaused[] = L"已暫停。可以繼續下載或關閉安裝器。";
inline constexpr wchar_t kMsgDownloadFailed[] = L"下載失敗。";
inline constexpr wchar_t kMsgDownloadOutOfMemory[] = L"記憶體不足，無法繼續下載。";
inline constexpr wchar_t kMsgDownloadUnexpected[] = L"下載程序發生未預期的錯誤。";

// The folder already holds an item the package's move-in needs (the launcher's
// top-level item without an install record that vouches for it): said before
// any download, in the words the install job's inspection uses for it.
inline constexpr wchar_t kMsgTopLevelItemExists[] = L"安裝目錄已有同名項目，請選擇其他資料夾。";

// Parallel ranged download.
inline constexpr wchar_t kMsgRangesInitFailed[] = L"無法初始化並行下載。";
// These are whole sentences with their own full stop. kMsgPartWriteFailed is the exception here:
// it has no stop and takes the Windows error suffix.
inline constexpr wchar_t kMsgRangesLimitFailed[] = L"無法設定並行下載連線數。";
inline constexpr wchar_t kMsgRangesRehashFailed[] = L"無法驗證續傳分段的本機資料。";
inline constexpr wchar_t kMsgRangesSetupFailed[] = L"無法建立下載分段的 HTTPS 連線。";
inline constexpr wchar_t kMsgRangesPerformFailed[] = L"並行下載連線中斷。";
inline constexpr wchar_t kMsgPartWriteFailed[] = L"寫入下載暫存檔失敗";
inline constexpr wchar_t kMsgRangesLocalError[] = L"處理下載分段時發生本機錯誤。";
inline constexpr wchar_t kMsgRangesDigestFailed[] = L"無法取得下載分段的 SHA-256。";
inline constexpr wchar_t kMsgRangesMismatch[] = L"下載分段的回應範圍、大小或 SHA-256 驗證失敗。";
inline constexpr wchar_t kMsgRangesStalled[] = L"並行下載連線無法繼續。";

// Single-connection download.
inline constexpr wchar_t kMsgWholeSetupFailed[] = L"無法建立單連線下載。";
// This ends with a full stop, so it is shown as it stands and takes no Windows error number after
// it.
inline constexpr wchar_t kMsgWholeLocalError[] = L"處理下載資料時發生本機錯誤。";
inline constexpr wchar_t kMsgWholeMismatch[] = L"單連線下載的 HTTP 回應或檔案大小不符。";

// Download cache.
inline constexpr wchar_t kMsgCacheNotLocalDirectory[] = L"請選擇本機磁碟上的有效目錄。";
// The directory messages end in a full stop. kMsgCacheCreateFailed, kMsgCacheLockFailed and
// kMsgCacheIdentityWriteFailed lack one and take the Windows error suffix.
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
// The two SHA-256 texts in this group are whole sentences. Those from kMsgRecordWriteFailed to
// kMsgRecordReadFailed lack a stop, like kMsgRecordFlushFailed, and so take the Windows error
// suffix.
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
// The size and digest mismatch texts are whole sentences. The read, save and open failures have no
// full stop and take the Windows error suffix.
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
