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
#include "download/StaleCaches.h"
#include "download/WholeDownload.h"
#include "net/ManifestFetch.h"
#include "net/ManifestUrl.h"
#include "net/MirrorProbe.h"
#include "net/TlsTrust.h"

namespace {

constexpr int kWholeAttemptsPerSource = 3;

// What one AcquirePackage call holds and decides. Each of its steps returns
// true to let the next one go on, or false once it has settled the result.
struct Acquisition {
  Acquisition(const Manifest& manifest, HANDLE stopEvent, const curl_blob& trust,
              ProgressReporter& reporter, std::wstring& packagePath, std::wstring& message)
      : manifest(manifest), stopEvent(stopEvent), trust(trust), reporter(reporter),
        packagePath(packagePath), message(message),
        chunkCount(ChunkPlan::ChunkCount(manifest.size)) {}

  bool Settle(StepResult settled) {
    result = settled;
    return false;
  }

  const Manifest& manifest;
  const HANDLE stopEvent;
  const curl_blob& trust;
  ProgressReporter& reporter;
  std::wstring& packagePath;
  std::wstring& message;
  const std::uint32_t chunkCount;

  DownloadCache cache;                 // its lock is held until the call ends
  UniqueHandle part;                   // package.part, open until the end or its promotion
  std::uint64_t partSize = 0;
  ResumeRecord record;
  bool stalePackage = false;           // package.zip is there but wrong: promotion replaces it
  std::vector<ProbeResult> wholeOnly;  // sources kept for the whole-file fallback
  bool rangedAttempted = false;
  bool skippedSource = false;          // a range source could not check the bytes held
  StepResult result = SourceFailed;
};

bool HasPendingChunk(const ResumeRecord& record) {
  return record.chunkStates.find(kChunkPending) != std::string::npos;
}

// A record that has every chunk but whose file failed verification is worth
// nothing: start that package over.
bool ResetAndSave(Acquisition& a) {
  ResetResumeRecord(a.record, a.chunkCount);
  return SaveResumeRecord(a.cache, a.part.get(), a.record, a.message);
}

StepResult Promote(Acquisition& a) {
  return PromotePackage(a.cache, a.part, a.manifest, a.stopEvent, a.reporter, a.stalePackage,
                        a.packagePath, a.message);
}

// A package.zip that verifies is the result, without any network traffic;
// one that does not is stale, left in place for promotion to replace.
bool ReuseVerifiedPackage(Acquisition& a) {
  const std::wstring path = a.cache.PathOf(kPackageZipName);
  UniqueHandle existing;
  if (!OpenPlainFile(existing, path, GENERIC_READ, OPEN_EXISTING)) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    a.message = AppendWindowsError(kMsgPackageZipOpenFailed, GetLastError());
    return a.Settle(LocalError);
  }
  const StepResult verified =
      VerifyPackageFile(existing.get(), a.manifest, a.stopEvent, a.reporter, a.message);
  if (verified == SourceFailed) {
    a.stalePackage = true;
    return true;
  }
  if (verified == Completed) a.packagePath = path;
  return a.Settle(verified);
}

// package.part, created when absent, and the record of what it holds.
bool OpenPartAndRecord(Acquisition& a) {
  LARGE_INTEGER length{};
  if (!OpenPlainFile(a.part, a.cache.PathOf(kPackagePartName), GENERIC_READ | GENERIC_WRITE,
                     OPEN_ALWAYS) ||
      !GetFileSizeEx(a.part.get(), &length)) {
    a.message = AppendWindowsError(kMsgPartOpenFailed, GetLastError());
    return a.Settle(LocalError);
  }
  a.partSize = static_cast<std::uint64_t>(length.QuadPart);
  if (!LoadResumeRecord(a.cache, a.manifest, a.record, a.message, true)) {
    return a.Settle(LocalError);
  }
  return true;
}

// The record against the file: a file the record calls complete is
// promoted; a file of another size starts over; a file of the right size
// without a usable record is fetched again in place, not truncated.
bool ReconcileRecord(Acquisition& a) {
  const std::uint64_t size = a.manifest.size;
  const bool fullRecord = a.partSize == size && a.record.chunkStates.size() == a.chunkCount;
  bool resetNeeded = a.partSize != size;
  if (fullRecord && !HasPendingChunk(a.record)) {
    const StepResult promoted = Promote(a);
    if (promoted != SourceFailed) return a.Settle(promoted);
    // A file the record calls complete failed verification (the handle
    // stays open on that path): its bytes are worth nothing, start over.
    resetNeeded = true;
  }
  if (resetNeeded) {
    if (!ResetAndSave(a)) return a.Settle(LocalError);
  } else if (a.record.chunkStates.size() != a.chunkCount) {
    ResetResumeRecord(a.record, a.chunkCount);
  }
  return true;
}

// Sets package.part to exactly the package size, after checking that the
// disk can hold what is still missing.
bool EnsurePartSpace(Acquisition& a) {
  const std::uint64_t size = a.manifest.size;
  if (a.partSize == size) return true;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(a.cache.directory.c_str(), &available, nullptr, nullptr)) {
    a.message = AppendWindowsError(kMsgFreeSpaceFailed, GetLastError());
    return a.Settle(LocalError);
  }
  const std::uint64_t needed = size > a.partSize ? size - a.partSize : 0;
  if (needed > available.QuadPart) {
    a.message = kMsgNotEnoughSpace;
    return a.Settle(LocalError);
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(a.part.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(a.part.get())) {
    a.message = AppendWindowsError(kMsgPartSizeFailed, GetLastError());
    return a.Settle(LocalError);
  }
  a.partSize = size;
  return true;
}

// The manifest's sources, the one the record's bytes came from first.
std::vector<std::string> SourceOrder(const MirrorList& mirrors, const std::string& recorded) {
  std::vector<std::string> sources = mirrors;
  const auto previous = std::find(sources.begin(), sources.end(), recorded);
  if (previous != sources.end()) std::rotate(sources.begin(), previous, previous + 1);
  return sources;
}

// Probes one source and downloads it in ranges when it can serve them; a
// whole-file source is kept for the fallback.
bool TryRangeSource(Acquisition& a, const std::string& source) {
  const std::uint64_t size = a.manifest.size;
  a.reporter.BeginStage(Downloading);
  a.reporter.Report(CountDoneBytes(a.record, size), size, 0);
  ProbeResult probe;
  const ProbeVerdict verdict = ProbeMirror(source, a.manifest, FirstMissingOffset(a.record),
                                           a.stopEvent, a.trust, probe, a.message);
  if (verdict == ProbeFailed) return true;
  if (verdict == WholeOnly) {
    a.wholeOnly.push_back(std::move(probe));
    return true;
  }
  // Bytes secured from another copy cannot be checked against this one
  // without per-chunk digests or the same strong entity tag.
  if (CountDoneBytes(a.record, size) > 0 && a.manifest.chunk_sha256.empty() &&
      !RecordMatchesProbe(a.record, probe)) {
    // Unless this is the very source they came from, now answering for
    // another copy (re-uploaded, or behind an address signed anew for
    // every request): that copy is gone for good, and held bytes that can
    // never be continued would stop every later job. They are given up;
    // the package's SHA-256 still checks the result. A recorded source
    // that is only unreachable for now keeps them.
    if (source != a.record.sourceUrl) {
      a.skippedSource = true;
      return true;
    }
    if (!ResetAndSave(a)) return a.Settle(LocalError);
  }
  a.rangedAttempted = true;
  StepResult result = DownloadRanges(probe, a.manifest, a.cache, a.part.get(), a.record,
                                     a.stopEvent, a.trust, a.reporter, a.message);
  if (result == Completed) result = Promote(a);
  if (result != SourceFailed) return a.Settle(result);
  if (!HasPendingChunk(a.record) && !ResetAndSave(a)) return a.Settle(LocalError);
  return true;
}

bool TryRangeSources(Acquisition& a) {
  for (const std::string& source : SourceOrder(a.manifest.mirrors, a.record.sourceUrl)) {
    if (IsStopRequested(a.stopEvent)) break;
    if (!TryRangeSource(a, source)) return false;
  }
  return true;
}

// Bytes already secured are never thrown away for a whole-file source,
// which cannot resume: with any held, the call ends here.
bool KeepHeldBytes(Acquisition& a) {
  const std::uint64_t done = CountDoneBytes(a.record, a.manifest.size);
  if (done == 0) return true;
  a.reporter.BeginStage(Downloading);
  a.reporter.Report(done, a.manifest.size, 0);
  if (IsStopRequested(a.stopEvent)) return a.Settle(Stopped);
  if (!a.rangedAttempted && (a.skippedSource || !a.wholeOnly.empty())) {
    a.message = kMsgNoVerifiableSource;
  }
  return a.Settle(SourceFailed);
}

// Up to three attempts at one whole-file source.
bool TryWholeSource(Acquisition& a, const ProbeResult& probe) {
  for (int attempt = 0; attempt < kWholeAttemptsPerSource; ++attempt) {
    if (IsStopRequested(a.stopEvent)) break;
    StepResult result = DownloadWhole(probe, a.manifest, a.cache, a.part.get(), a.record,
                                      a.stopEvent, a.trust, a.reporter, a.message);
    if (result == Completed) result = Promote(a);
    if (result != SourceFailed) return a.Settle(result);
    if (!HasPendingChunk(a.record)) {
      // The whole file arrived and failed verification: this source's copy
      // is wrong, so more attempts would fetch the same bytes.
      if (!ResetAndSave(a)) return a.Settle(LocalError);
      break;
    }
  }
  return true;
}

void FallBackToWholeSources(Acquisition& a) {
  for (const ProbeResult& probe : a.wholeOnly) {
    if (IsStopRequested(a.stopEvent)) break;
    if (!TryWholeSource(a, probe)) return;
  }
  a.Settle(IsStopRequested(a.stopEvent) ? Stopped : SourceFailed);
}

// What already stands in the directory decides the job before any download:
// this release (or, offline, any complete install) is offered to start,
// another release is named, and a folder whose move-in would clash is
// refused. False when the download may go ahead.
bool SettledByWhatIsInstalled(const std::wstring& installDirectory, const Manifest* manifest,
                              DownloadOutcome& outcome) {
  const InstalledGame game = InspectInstalledGame(installDirectory, manifest);
  switch (game.state) {
    case InstalledState::NotInstalled:
      return false;
    case InstalledState::Installed:
      outcome.status = AlreadyInstalled;
      break;
    case InstalledState::OtherRelease:
      outcome.status = OtherReleaseInstalled;
      break;
    case InstalledState::Clash:
      if (manifest == nullptr) return false;
      outcome.status = Failed;
      outcome.message = kMsgTopLevelItemExists;
      return true;
  }
  outcome.launcherPath = game.launcherPath;
  if (game.state == InstalledState::OtherRelease) outcome.installedVersion = game.installedVersion;
  outcome.message.clear();
  return true;
}

}  // namespace

StepResult AcquirePackage(const std::wstring& installDirectory, const Manifest& manifest,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& packagePath, std::wstring& message) {
  if (IsStopRequested(stopEvent)) return Stopped;
  Acquisition a(manifest, stopEvent, trust, reporter, packagePath, message);
  if (!OpenDownloadCache(installDirectory, manifest, a.cache, message, CacheMode::Create)) {
    return LocalError;
  }
  if (ReuseVerifiedPackage(a) && OpenPartAndRecord(a) && ReconcileRecord(a) &&
      EnsurePartSpace(a) && TryRangeSources(a) && KeepHeldBytes(a)) {
    FallBackToWholeSources(a);
  }
  return a.result;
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
    const bool fetched =
        (trust != nullptr || LoadTlsTrust(chosenTrust, message)) &&
        FetchManifestFrom(manifestUrl, stopEvent, chosenTrust, manifest, message,
                          kPrepareManifestTimeoutSeconds, info, job);
    if (progress == nullptr || installDirectory.empty() || IsStopRequested(stopEvent)) {
      return outcome;
    }
    // Offline, a game recorded complete is still offered: playing needs no
    // manifest.
    const InstalledGame game = InspectInstalledGame(installDirectory, fetched ? &manifest : nullptr);
    outcome.interruptedInstall = game.movePending;
    // A game with leftovers beside it is offered only after a download job
    // has removed them: this job must not change anything.
    if (!game.leftovers && (game.state == InstalledState::Installed ||
                            game.state == InstalledState::OtherRelease)) {
      outcome.installedLauncherPath = game.launcherPath;
      outcome.otherRelease = game.state == InstalledState::OtherRelease;
      if (outcome.otherRelease) outcome.installedVersion = game.installedVersion;
      return outcome;
    }
    if (!fetched || game.state != InstalledState::NotInstalled) return outcome;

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
    if (IsStopRequested(stopEvent)) {
      // Paused before anything began: nothing to look at.
    } else if ((trust != nullptr || LoadTlsTrust(chosenTrust, outcome.message)) &&
               FetchManifestFrom(manifestUrl, stopEvent, chosenTrust, outcome.manifest,
                                 outcome.message, kDownloadManifestTimeoutSeconds, info, job)) {
      // A new release: what this folder holds of an earlier one's package
      // (paused, or verified and never installed) can never be used again.
      if (!IsStopRequested(stopEvent)) RemoveStaleCaches(installDirectory, outcome.manifest.sha256);
      if (SettledByWhatIsInstalled(installDirectory, &outcome.manifest, outcome)) return outcome;
      result = AcquirePackage(installDirectory, outcome.manifest, stopEvent, chosenTrust,
                              reporter, outcome.packagePath, outcome.message);
    } else if (!IsStopRequested(stopEvent) &&
               SettledByWhatIsInstalled(installDirectory, nullptr, outcome)) {
      // Offline with the game in place: playing needs no manifest.
      return outcome;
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
