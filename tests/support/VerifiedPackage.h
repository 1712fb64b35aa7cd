// A verified package laid out the way the download engine leaves it: the
// cache directory with its owner.lock, package.part written and promoted to
// package.zip after verification.
#pragma once

#include <string>

#include "core/WorkerJob.h"

// Caches zipBytes as the verified package for installDirectory and fills the
// outcome a finished download job would hand to the install job.
bool MakeVerifiedPackage(const std::wstring& installDirectory, const std::string& zipBytes,
                         const std::wstring& launcher, DownloadOutcome& outcome);
