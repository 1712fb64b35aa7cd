// The install job's hold on the download cache that holds its verified
// package: locked for the whole job, removed only after a complete install.
#pragma once

#include <windows.h>

#include <string>

#include "core/UniqueHandles.h"
#include "core/WorkerJob.h"
#include "install/PathUtils.h"

struct PackageCacheLock {
  std::wstring directory;       // ".mure-installer-" + SHA-256
  std::wstring ownerLockPath;
  DirectoryChainLock parentLock;     // the folder that holds the cache
  DirectoryChainLock directoryLock;  // the cache itself
  UniqueHandle ownerLock;            // unshared: no other installer can use the cache
};

// Checks that the outcome names package.zip inside a cache directory of the
// package's own SHA-256, locks both directories and takes owner.lock
// exclusively after checking it carries the cache identity. The cache may lie
// in another install directory than the one installed into. No message: the
// caller words the failure.
bool LockPackageCache(const DownloadOutcome& download, PackageCacheLock& cache);

// Deletes the cache's files, then owner.lock, then the directory. Stops at
// the first stage that fails, so owner.lock and the directory survive any
// file that could not go.
bool RemovePackageCache(PackageCacheLock& cache);
