// Single owners for libcurl's multi handle; transfers own their easy handles
// through HttpsTransfer and give them back with ReleaseTransfer.
#pragma once

#include <curl/curl.h>

#include "core/UniqueHandles.h"

struct CurlMultiTraits {
  static CURLM* Invalid() noexcept { return nullptr; }
  static bool IsNone(CURLM* multi) noexcept { return multi == nullptr; }
  static void Close(CURLM* multi) noexcept { curl_multi_cleanup(multi); }
};

// Declare it before the transfers added to it: they must be released first.
using UniqueCurlMulti = UniqueResource<CURLM*, CurlMultiTraits>;
