// Every user-visible text of the manifest, HTTPS and probing code, in one place.
#pragma once

// Manifest validation.
inline constexpr wchar_t kMsgManifestNotJson[] = L"伺服器設定不是有效的 UTF-8 JSON。";
inline constexpr wchar_t kMsgManifestBadNames[] = L"伺服器設定含有無效或重複的欄位名稱。";
inline constexpr wchar_t kMsgManifestFieldPrefix[] = L"伺服器設定缺少必要欄位或欄位內容無效（";
inline constexpr wchar_t kMsgManifestFieldSuffix[] = L"）。";
inline constexpr wchar_t kMsgManifestBadMirror[] = L"伺服器設定含有無效的 HTTPS 備援網址。";
inline constexpr wchar_t kMsgManifestBadChunkSha[] = L"伺服器設定含有無效的分段 SHA-256。";
