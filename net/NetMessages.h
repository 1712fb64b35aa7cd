// Every user-visible text of the manifest, HTTPS and probing code, in one place.
#pragma once

// Manifest validation.
inline constexpr wchar_t kMsgManifestNotJson[] = L"伺服器設定不是有效的 UTF-8 JSON。";
inline constexpr wchar_t kMsgManifestBadNames[] = L"伺服器設定含有無效或重複的欄位名稱。";
inline constexpr wchar_t kMsgManifestFieldPrefix[] = L"伺服器設定缺少必要欄位或欄位內容無效（";
inline constexpr wchar_t kMsgManifestFieldSuffix[] = L"）。";
inline constexpr wchar_t kMsgManifestBadMirror[] = L"伺服器設定含有無效的 HTTPS 備援網址。";
inline constexpr wchar_t kMsgManifestBadChunkSha[] = L"伺服器設定含有無效的分段 SHA-256。";

// Site words that start every transfer failure message.
inline constexpr wchar_t kSiteManifest[] = L"設定站";
inline constexpr wchar_t kSiteDownload[] = L"下載站";

// Manifest fetch.
inline constexpr wchar_t kMsgFetchPlaceholderUrl[] = L"請先在 Download 設定正式的 HTTPS manifest 網址。";
inline constexpr wchar_t kMsgFetchInvalidUrl[] = L"安裝器內建的 manifest 網址無效。";
inline constexpr wchar_t kMsgFetchFailed[] = L"無法讀取伺服器設定。";
inline constexpr wchar_t kMsgFetchBadResponse[] = L"伺服器設定回應無效或超出大小上限。";

// Source probing.
inline constexpr wchar_t kMsgProbeFailed[] = L"無法探測下載站點。";
inline constexpr wchar_t kMsgProbeBadRedirect[] = L"下載站點重新導向至無效的 HTTPS 網址。";
inline constexpr wchar_t kMsgProbeRangeMismatch[] = L"下載站點的 HTTP Range 回應與設定不符。";
