// Every user-visible text of the manifest, HTTPS and probing code, in one place.
#pragma once

// Manifest validation.
inline constexpr wchar_t kMsgManifestNotJson[] = L"伺服器設定不是有效的 UTF-8 JSON。";
// Used when a root member name holds a NUL or repeats.
inline constexpr wchar_t kMsgManifestBadNames[] = L"伺服器設定含有無效或重複的欄位名稱。";
// Refusal::Field places the field's key between this prefix and the suffix below.
inline constexpr wchar_t kMsgManifestFieldPrefix[] = L"伺服器設定缺少必要欄位或欄位內容無效（";
inline constexpr wchar_t kMsgManifestFieldSuffix[] = L"）。";
// Replaces the generic field message when one element of the mirrors array is bad.
inline constexpr wchar_t kMsgManifestBadMirror[] = L"伺服器設定含有無效的 HTTPS 備援網址。";
// Replaces the generic field message when one element of chunk_sha256 is bad.
inline constexpr wchar_t kMsgManifestBadChunkSha[] = L"伺服器設定含有無效的分段 SHA-256。";

// Manifest fetch.
inline constexpr wchar_t kMsgFetchPlaceholderUrl[] = L"請先在 Download 設定正式的 HTTPS manifest 網址。";
inline constexpr wchar_t kMsgFetchInvalidUrl[] = L"安裝器內建的 manifest 網址無效。";
inline constexpr wchar_t kMsgFetchFailed[] = L"無法讀取伺服器設定。";
inline constexpr wchar_t kMsgFetchBadResponse[] = L"伺服器設定回應無效或超出大小上限。";

// Source probing.
inline constexpr wchar_t kMsgProbeFailed[] = L"無法探測下載站點。";
inline constexpr wchar_t kMsgProbeBadRedirect[] = L"下載站點重新導向至無效的 HTTPS 網址。";
inline constexpr wchar_t kMsgProbeRangeMismatch[] = L"下載站點的 HTTP Range 回應與設定不符。";

// TLS trust.
inline constexpr wchar_t kMsgCaBundleMissing[] = L"目前的 TLS 後端需要內嵌 CA 憑證資源。";
inline constexpr wchar_t kMsgCaBundleUnreadable[] = L"內嵌 CA 憑證資源無法讀取。";

// Failed transfers: site word, "：", kind, "（curl N）。", then libcurl's text.
inline constexpr wchar_t kMsgSiteConfig[] = L"設定站";
// The site word passed by the mirror probe to FormatTransferError when a transfer fails.
inline constexpr wchar_t kMsgSiteDownload[] = L"下載站";
inline constexpr wchar_t kMsgTransferSiteSeparator[] = L"：";
inline constexpr wchar_t kMsgTransferHostMismatch[] = L"HTTPS 憑證網域不符";
inline constexpr wchar_t kMsgTransferCertificateFailed[] = L"HTTPS 憑證驗證失敗";
inline constexpr wchar_t kMsgTransferHandshakeFailed[] = L"HTTPS 握手失敗";
inline constexpr wchar_t kMsgTransferFailed[] = L"HTTPS 傳輸失敗";
// This prefix and the suffix below wrap the numeric libcurl code.
inline constexpr wchar_t kMsgTransferCodePrefix[] = L"（curl ";
inline constexpr wchar_t kMsgTransferCodeSuffix[] = L"）。";
