// The prepare and download jobs: from the manifest to a verified package.zip,
// reusing what is already on disk and trying the sources in a fixed order.
#include "download/DownloadJobs.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/ProgressReporter.h"
#include "download/DownloadCache.h"
#include "download/DownloadMessages.h"
#include "download/InstalledGame.h"
#include "download/PackageVerification.h"
#include "download/RangedDownload.h"
#include "download/ResumeRecord.h"
#include "download/WholeDownload.h"
#include "net/ManifestFetch.h"
#include "net/ManifestUrl.h"
#include "net/MirrorProbe.h"
#include "net/TlsTrust.h"

namespace {

constexpr int kWholeAttemptsPerSource = 3;

bool HasPendingChunk(const ResumeRecord& record) {
  return record.chunkStates.find(kChunkPending) != std::string::npos;
}

// Sets package.part to exactly the package size, after checking that the
// disk can hold what is still missing.
StepResult EnsurePartSpace(const DownloadCache& cache, HANDLE part, std::uint64_t partSize,
                           std::uint64_t size, std::wstring& message) {
  if (partSize == size) return Completed;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(cache.directory.c_str(), &available, nullptr, nullptr)) {
    message = AppendWindowsError(kMsgFreeSpaceFailed, GetLastError());
    return LocalError;
  }
  const std::uint64_t needed = size > partSize ? size - partSize : 0;
  if (needed > available.QuadPart) {
    message = kMsgNotEnoughSpace;
    return LocalError;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(part, end, nullptr, FILE_BEGIN) || !SetEndOfFile(part)) {
    message = AppendWindowsError(kMsgPartSizeFailed, GetLastError());
    return LocalError;
  }
  return Completed;
}

// A record that has every chunk but whose file failed verification is worth
// nothing: start that package over.
bool ResetAndSave(const DownloadCache& cache, HANDLE part, ResumeRecord& record,
                  std::uint32_t chunkCount, std::wstring& message) {
  ResetResumeRecord(record, chunkCount);
  return SaveResumeRecord(cache, part, record, message);
}

}  // namespace

StepResult AcquirePackage(const std::wstring& installDirectory, const Manifest& manifest,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& packagePath, std::wstring& message) {
  if (IsStopRequested(stopEvent)) return Stopped;
  DownloadCache cache;
  if (!OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Create)) {
    return LocalError;
  }

  bool stalePackage = false;
  {
    UniqueHandle existing;
    if (OpenPlainFile(existing, cache.PathOf(kPackageZipName), GENERIC_READ, OPEN_EXISTING)) {
      const StepResult verified =
          VerifyPackageFile(existing.get(), manifest, stopEvent, reporter, message);
      if (verified == Completed) {
        packagePath = cache.PathOf(kPackageZipName);
        return Completed;
      }
      if (verified != SourceFailed) return verified;
      stalePackage = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      message = AppendWindowsError(kMsgPackageZipOpenFailed, GetLastError());
      return LocalError;
    }
  }

  UniqueHandle part;
  LARGE_INTEGER partLength{};
  if (!OpenPlainFile(part, cache.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                     OPEN_ALWAYS) ||
      !GetFileSizeEx(part.get(), &partLength)) {
    message = AppendWindowsError(kMsgPartOpenFailed, GetLastError());
    return LocalError;
  }
  std::uint64_t partSize = static_cast<std::uint64_t>(partLength.QuadPart);
  const std::uint64_t size = manifest.size;
  const std::uint32_t chunkCount = ChunkPlan::ChunkCount(size);

  ResumeRecord record;
  if (!LoadResumeRecord(cache, manifest, record, message, true)) return LocalError;

  const bool fullRecord = partSize == size && record.chunkStates.size() == chunkCount;
  bool resetNeeded = partSize != size;
  if (fullRecord && !HasPendingChunk(record)) {
    const StepResult promoted = PromotePackage(cache, part, manifest, stopEvent, reporter,
                                               stalePackage, packagePath, message);
    if (promoted != SourceFailed) return promoted;
    // A file the record calls complete failed verification (the handle
    // stays open on that path): its bytes are worth nothing, start over.
    resetNeeded = true;
  }
  if (resetNeeded) {
    if (!ResetAndSave(cache, part.get(), record, chunkCount, message)) return LocalError;
  } else if (record.chunkStates.size() != chunkCount) {
    ResetResumeRecord(record, chunkCount);
  }

  const StepResult space = EnsurePartSpace(cache, part.get(), partSize, size, message);
  if (space != Completed) return space;
  partSize = size;

  std::vector<std::string> sources = manifest.mirrors;
  const auto previous = std::find(sources.begin(), sources.end(), record.sourceUrl);
  if (previous != sources.end()) std::rotate(sources.begin(), previous, previous + 1);

  std::vector<ProbeResult> deferred;
  bool rangedAttempted = false;
  bool skippedSource = false;
  for (const std::string& source : sources) {
    if (IsStopRequested(stopEvent)) break;
    reporter.BeginStage(Downloading);
    reporter.Report(CountDoneBytes(record, size), size, 0);
    ProbeResult probe;
    const ProbeVerdict verdict = ProbeMirror(source, manifest, FirstMissingOffset(record),
                                             stopEvent, trust, probe, message);
    if (verdict == ProbeFailed) continue;
    if (verdict == WholeOnly) {
      deferred.push_back(std::move(probe));
      continue;
    }
    // Bytes secured from another copy cannot be checked against this one
    // without per-chunk digests or the same strong entity tag.
    if (CountDoneBytes(record, size) > 0 && manifest.chunk_sha256.empty() &&
        !RecordMatchesProbe(record, probe)) {
      // Unless this is the very source they came from, now answering for
      // another copy (re-uploaded, or behind an address signed anew for
      // every request): that copy is gone for good, and held bytes that can
      // never be continued would stop every later job. They are given up;
      // the package's SHA-256 still checks the result. A recorded source
      // that is only unreachable for now keeps them.
      if (source != record.sourceUrl) {
        skippedSource = true;
        continue;
      }
      if (!ResetAndSave(cache, part.get(), record, chunkCount, message)) return LocalError;
    }
    rangedAttempted = true;
    StepResult result = DownloadRanges(probe, manifest, cache, part.get(), record, stopEvent,
                                       trust, reporter, message);
    if (result == Completed) {
      result = PromotePackage(cache, part, manifest, stopEvent, reporter, stalePackage,
                              packagePath, message);
    }
    if (result != SourceFailed) return result;
    if (!HasPendingChunk(record) &&
        !ResetAndSave(cache, part.get(), record, chunkCount, message)) {
      return LocalError;
    }
  }

  const std::uint64_t done = CountDoneBytes(record, size);
  if (done > 0) {
    reporter.BeginStage(Downloading);
    reporter.Report(done, size, 0);
    if (IsStopRequested(stopEvent)) return Stopped;
    if (!rangedAttempted && (skippedSource || !deferred.empty())) message = kMsgNoVerifiableSource;
    return SourceFailed;
  }

  for (const ProbeResult& probe : deferred) {
    for (int attempt = 0; attempt < kWholeAttemptsPerSource; ++attempt) {
      if (IsStopRequested(stopEvent)) break;
      StepResult result = DownloadWhole(probe, manifest, cache, part.get(), record, stopEvent,
                                        trust, reporter, message);
      if (result == Completed) {
        result = PromotePackage(cache, part, manifest, stopEvent, reporter, stalePackage,
                                packagePath, message);
      }
      if (result != SourceFailed) return result;
      if (!HasPendingChunk(record)) {
        // The whole file arrived and failed verification: this source's
        // copy is wrong, so more attempts would fetch the same bytes.
        if (!ResetAndSave(cache, part.get(), record, chunkCount, message)) return LocalError;
        break;
      }
    }
    if (IsStopRequested(stopEvent)) break;
  }
  return IsStopRequested(stopEvent) ? Stopped : SourceFailed;
}

PrepareOutcome RunPrepareJob(const std::wstring& installDirectory, HANDLE stopEvent,
                             ProgressCallbackFn progress, ManifestInfoCallbackFn info, void* job) {
  return RunPrepareJobFrom(kBuiltinManifestUrl, nullptr, installDirectory, stopEvent, progress,
                           info, job);
}

PrepareOutcome RunPrepareJobFrom(const char* manifestUrl, const curl_blob* trust,
                                 const std::wstring& installDirectory, HANDLE stopEvent,
                                 ProgressCallbackFn progress, ManifestInfoCallbackFn info,
                                 void* job) {
  PrepareOutcome outcome;
  try {
    if (IsStopRequested(stopEvent)) return outcome;
    curl_blob chosenTrust{};
    if (trust != nullptr) chosenTrust = *trust;
    std::wstring message;
    Manifest manifest;
    if ((trust == nullptr && !LoadTlsTrust(chosenTrust, message)) ||
        !FetchManifestFrom(manifestUrl, stopEvent, chosenTrust, manifest, message,
                           kPrepareManifestTimeoutSeconds, info, job)) {
      return outcome;
    }
    if (progress == nullptr || installDirectory.empty() || IsStopRequested(stopEvent)) {
      return outcome;
    }
    // A game with leftovers beside it is offered only after a download job
    // has removed them: this job must not change anything.
    std::wstring launcher;
    if (InspectInstalledGame(installDirectory, manifest, launcher) == InstalledState::Installed) {
      outcome.installedLauncherPath = std::move(launcher);
      return outcome;
    }

    // Looks only: the prepare job must not create, change or delete anything.
    DownloadCache cache;
    if (!OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Inspect)) {
      return outcome;
    }
    UniqueHandle part;
    LARGE_INTEGER partSize{};
    if (!OpenPlainFile(part, cache.PathOf(kPackagePartName), GENERIC_READ, OPEN_EXISTING) ||
        !GetFileSizeEx(part.get(), &partSize) ||
        static_cast<std::uint64_t>(partSize.QuadPart) != manifest.size) {
      return outcome;
    }
    ResumeRecord record;
    if (!LoadResumeRecord(cache, manifest, record, message, false)) return outcome;
    const std::uint64_t done = CountDoneBytes(record, manifest.size);
    if (done > 0) {
      ProgressState state;
      state.stage = Downloading;
      state.done = done;
      state.total = manifest.size;
      progress(state, job);
    }
  } catch (...) {
    // The prepare job only informs; a failure leaves the window without it.
  }
  return outcome;
}

DownloadOutcome RunDownloadJob(const std::wstring& installDirectory, HANDLE stopEvent,
                               ProgressCallbackFn progress, void* job,
                               ManifestInfoCallbackFn info) {
  return RunDownloadJobFrom(kBuiltinManifestUrl, nullptr, installDirectory, stopEvent, progress,
                            job, info);
}

DownloadOutcome RunDownloadJobFrom(const char* manifestUrl, const curl_blob* trust,
                                   const std::wstring& installDirectory, HANDLE stopEvent,
                                   ProgressCallbackFn progress, void* job,
                                   ManifestInfoCallbackFn info) {
  DownloadOutcome outcome;
  try {
    ProgressReporter reporter(progress, job);
    reporter.BeginStage(ReadingManifest);
    reporter.Report(0, 0, 0);

    StepResult result = SourceFailed;
    curl_blob chosenTrust{};
    if (trust != nullptr) chosenTrust = *trust;
    if (!IsStopRequested(stopEvent) &&
        (trust != nullptr || LoadTlsTrust(chosenTrust, outcome.message)) &&
        FetchManifestFrom(manifestUrl, stopEvent, chosenTrust, outcome.manifest, outcome.message,
                          kDownloadManifestTimeoutSeconds, info, job)) {
      const InstalledState installed =
          InspectInstalledGame(installDirectory, outcome.manifest, outcome.launcherPath);
      if (installed != InstalledState::NotInstalled) {
        if (installed == InstalledState::InstalledWithLeftovers) {
          RemoveInstallLeftovers(installDirectory, outcome.manifest);
        }
        outcome.status = AlreadyInstalled;
        return outcome;
      }
      result = AcquirePackage(installDirectory, outcome.manifest, stopEvent, chosenTrust,
                              reporter, outcome.packagePath, outcome.message);
    }
    if (result == Completed) {
      outcome.status = Verified;
      outcome.message.clear();
    } else if (IsStopRequested(stopEvent) && result != LocalError) {
      outcome.status = Resumable;
      outcome.message = kMsgPaused;
    } else {
      outcome.status = Failed;
      if (outcome.message.empty()) outcome.message = kMsgDownloadFailed;
    }
  } catch (const std::bad_alloc&) {
    outcome.status = Failed;
    outcome.message = kMsgDownloadOutOfMemory;
  } catch (...) {
    outcome.status = Failed;
    outcome.message = kMsgDownloadUnexpected;
  }
  return outcome;
}
