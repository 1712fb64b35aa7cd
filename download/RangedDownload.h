// Filling the missing chunks of package.part from one range-capable source
// over up to eight parallel connections, each chunk verified and recorded.
#pragma once

#include <windows.h>

#include <string>

#include <curl/curl.h>

#include "core/Manifest.h"
#include "core/ProgressReporter.h"
#include "download/DownloadCache.h"
#include "download/ResumeRecord.h"
#include "download/StepResult.h"
#include "net/MirrorProbe.h"

StepResult DownloadRanges(const ProbeResult& probe, const Manifest& manifest,
                          const DownloadCache& cache, HANDLE packagePart, ResumeRecord& record,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& message);
