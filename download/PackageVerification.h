// The whole-package check against the manifest, the promotion of a finished
// package.part to package.zip, and the install job's way to a verified package.
#pragma once

#include <windows.h>

#include <string>

#include "core/Manifest.h"
#include "core/ProgressReporter.h"
#include "core/UniqueHandles.h"
#include "core/WorkerJob.h"
#include "download/DownloadCache.h"
#include "download/StepResult.h"

inline constexpr DWORD kVerifyBlockSize = 1048576;  // 1 MiB
// Blocks read ahead of the one being hashed.
inline constexpr std::size_t kVerifyReadAheadBlocks = 4;

// Checks size, then SHA-256 in blocks of kVerifyBlockSize, read by a helper
// thread ahead of the hashing; stops before any block when asked; reports
// progress after every block.
StepResult VerifyPackageFile(HANDLE file, const Manifest& manifest, HANDLE stopEvent,
                             ProgressReporter& reporter, std::wstring& message);

// Verifies package.part and renames it to package.zip (closing its handle).
StepResult PromotePackage(DownloadCache& cache, UniqueHandle& packagePart,
                          const Manifest& manifest, HANDLE stopEvent,
                          ProgressReporter& reporter, bool replace, std::wstring& packagePath,
                          std::wstring& message);

// Opens and re-verifies the package for installing, waiting out another
// program's brief hold on it (a sharing violation only; a stop request ends
// the wait without a message). The returned handle is unshared, so the
// verified bytes cannot change before extraction. An empty handle means
// failure; mustRedownload says whether the package is gone or no longer
// matches.
UniqueHandle OpenVerifiedPackage(const DownloadOutcome& download, HANDLE stopEvent,
                                 ProgressCallbackFn progress, void* context,
                                 bool& mustRedownload, std::wstring& message);
