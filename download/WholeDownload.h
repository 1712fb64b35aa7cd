// The fallback: the whole package in one plain GET from a source that cannot
// serve verifiable ranges. It cannot resume.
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

StepResult DownloadWhole(const ProbeResult& probe, const Manifest& manifest,
                         const DownloadCache& cache, HANDLE packagePart, ResumeRecord& record,
                         HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                         std::wstring& message);
