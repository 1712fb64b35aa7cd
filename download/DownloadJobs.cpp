// The prepare and download jobs: from the manifest to a verified package.zip,
// reusing what is already on disk and trying the sources in a fixed order.
#include "download/DownloadJobs.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "core/ProgressReporter.h"
#include "download/DownloadCache.h"
#include "download/DownloadMessages.h"
#include "download/PackageVerification.h"
#include "download/RangedDownload.h"
#include "download/ResumeRecord.h"
#include "download/WholeDownload.h"
#include "folder/CacheFolder.h"
#include "folder/InstalledGame.h"
#include "net/ManifestFetch.h"
#include "net/ManifestUrl.h"
#include "net/MirrorProbe.h"
#include "net/TlsTrust.h"

namespace {

constexpr int kWholeAttemptsPerSource = 3;

// What every step of an acquisition reads, and the one message it may leave.
struct AcquireContext {
  const Manifest& manifest;
  HANDLE stopEvent;
  const curl_blob& trust;
  ProgressReporter& reporter;
  std::wstring& message;
};

// The download held on disk while the call runs.
struct HeldDownload {
  DownloadCache cache;          // its lock is held until the call ends
  UniqueHandle part;            // package.part, open until the end or its promotion
  std::uint64_t partSize = 0;
  ResumeRecord record;
  bool stalePackage = false;    // package.zip is there but wrong: promotion replaces it
  std::wstring& packagePath;    // set once package.zip is verified
};

// What the range sources leave for the whole-file fallback to judge.
struct RangeRound {
  std::vector<ProbeResult> wholeOnly;  // sources kept for the whole-file fallback
  bool rangedAttempted = false;
  bool skippedSource = false;          // a range source could not check the bytes held
};

// A step's end: empty to go on to the next step, or the result the whole
// acquisition ends with (a verified package as much as a failure).
using StepEnd = std::optional<StepResult>;
constexpr std::nullopt_t kGoOn = std::nullopt;

bool HasPendingChunk(const ResumeRecord& record) {
  return record.chunkStates.find(kChunkPending) != std::string::npos;
}

// A record that has every chunk but whose file failed verification is worth
// nothing: start that package over.
bool ResetAndSave(const AcquireContext& c, HeldDownload& held) {
  ResetResumeRecord(held.record, ChunkPlan::ChunkCount(c.manifest.size));
  return SaveResumeRecord(held.cache, held.part.get(), held.record, c.message);
}

// The source the held bytes came from can never give the rest: the manifest
// no longer lists it, or it serves the whole file only now.
bool RecordedSourceLost(const AcquireContext& c, const HeldDownload& held,
                        const RangeRound& round) {
  const MirrorList& sources = c.manifest.mirrors;
  const std::string& recorded = held.record.sourceUrl;
  return std::find(sources.begin(), sources.end(), recorded) == sources.end() ||
         std::any_of(round.wholeOnly.begin(), round.wholeOnly.end(),
                     [&](const ProbeResult& probe) { return probe.mirrorUrl == recorded; });
}

StepResult Promote(const AcquireContext& c, HeldDownload& held) {
  return PromotePackage(held.cache, held.part, c.manifest, c.stopEvent, c.reporter,
                        held.stalePackage, held.packagePath, c.message);
}

// A package.zip that verifies is the result, without any network traffic;
// one that does not is stale, left in place for promotion to replace.
StepEnd ReuseVerifiedPackage(const AcquireContext& c, HeldDownload& held) {
  const std::wstring path = held.cache.PathOf(kPackageZipName);
  UniqueHandle existing;
  if (!OpenPlainFile(existing, path, GENERIC_READ, OPEN_EXISTING)) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return kGoOn;
    c.message = AppendWindowsError(kMsgPackageZipOpenFailed, GetLastError());
    return LocalError;
  }
  const StepResult verified =
      VerifyPackageFile(existing.get(), c.manifest, c.stopEvent, c.reporter, c.message);
  if (verified == SourceFailed) {
    held.stalePackage = true;
    return kGoOn;
  }
  if (verified == Completed) held.packagePath = path;
  return verified;
}

// package.part and the record of what it holds, as the cache was opened: to
// go on downloading (the file created when absent, a record save cut short
// taken up), or only to look (nothing created or changed).
bool OpenPartAndRecord(const DownloadCache& cache, const Manifest& manifest, CacheMode mode,
                       UniqueHandle& part, std::uint64_t& partSize, ResumeRecord& record,
                       std::wstring& message) {
  const bool create = mode == CacheMode::Create;
  LARGE_INTEGER length{};
  if (!OpenPlainFile(part, cache.PathOf(kPackagePartName),
                     create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                     create ? OPEN_ALWAYS : OPEN_EXISTING) ||
      !GetFileSizeEx(part.get(), &length)) {
    message = AppendWindowsError(kMsgPartOpenFailed, GetLastError());
    return false;
  }
  partSize = static_cast<std::uint64_t>(length.QuadPart);
  return LoadResumeRecord(cache, manifest, record, message, create);
}

StepEnd OpenHeldPartAndRecord(const AcquireContext& c, HeldDownload& held) {
  if (!OpenPartAndRecord(held.cache, c.manifest, CacheMode::Create, held.part, held.partSize,
                         held.record, c.message)) {
    return LocalError;
  }
  return kGoOn;
}

// The record against the file: a file the record calls complete is
// promoted; a file of another size starts over; a file of the right size
// without a usable record is fetched again in place, not truncated.
StepEnd ReconcileRecord(const AcquireContext& c, HeldDownload& held) {
  const std::uint64_t size = c.manifest.size;
  const std::uint32_t chunkCount = ChunkPlan::ChunkCount(size);
  const bool fullRecord = held.partSize == size && held.record.chunkStates.size() == chunkCount;
  bool resetNeeded = held.partSize != size;
  if (fullRecord && !HasPendingChunk(held.record)) {
    const StepResult promoted = Promote(c, held);
    if (promoted != SourceFailed) return promoted;
    // A file the record calls complete failed verification (the handle
    // stays open on that path): its bytes are worth nothing, start over.
    resetNeeded = true;
  }
  if (resetNeeded) {
    if (!ResetAndSave(c, held)) return LocalError;
  } else if (held.record.chunkStates.size() != chunkCount) {
    ResetResumeRecord(held.record, chunkCount);
  }
  return kGoOn;
}

// Sets package.part to exactly the package size, after checking that the
// disk can hold what is still missing.
StepEnd EnsurePartSpace(const AcquireContext& c, HeldDownload& held) {
  const std::uint64_t size = c.manifest.size;
  if (held.partSize == size) return kGoOn;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(held.cache.directory.c_str(), &available, nullptr, nullptr)) {
    c.message = AppendWindowsError(kMsgFreeSpaceFailed, GetLastError());
    return LocalError;
  }
  const std::uint64_t needed = size > held.partSize ? size - held.partSize : 0;
  if (needed > available.QuadPart) {
    c.message = kMsgNotEnoughSpace;
    return LocalError;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(held.part.get(), end, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(held.part.get())) {
    c.message = AppendWindowsError(kMsgPartSizeFailed, GetLastError());
    return LocalError;
  }
  held.partSize = size;
  return kGoOn;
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
StepEnd TryRangeSource(const AcquireContext& c, HeldDownload& held, RangeRound& round,
                       const std::string& source) {
  const std::uint64_t size = c.manifest.size;
  c.reporter.BeginStage(Downloading);
  c.reporter.Report(CountDoneBytes(held.record, size), size, 0);
  ProbeResult probe;
  const ProbeVerdict verdict = ProbeMirror(source, c.manifest, FirstMissingOffset(held.record),
                                           c.stopEvent, c.trust, probe, c.message);
  if (verdict == ProbeFailed) return kGoOn;
  if (verdict == WholeOnly) {
    round.wholeOnly.push_back(std::move(probe));
    return kGoOn;
  }
  // Bytes secured from another copy cannot be checked against this one
  // without per-chunk digests or the same strong entity tag (from the same
  // source, wherever its redirects end today).
  if (CountDoneBytes(held.record, size) > 0 && c.manifest.chunk_sha256.empty() &&
      !RecordMatchesProbe(held.record, probe)) {
    // Unless they can never be continued: this is the very source they came
    // from, now answering for another copy (re-uploaded), or that source is
    // gone from the manifest or serves whole files only. Kept, they would
    // stop every later job; they are given up, and the package's SHA-256
    // still checks the result. A recorded source that is only unreachable
    // for now keeps them.
    if (source != held.record.sourceUrl && !RecordedSourceLost(c, held, round)) {
      round.skippedSource = true;
      return kGoOn;
    }
    if (!ResetAndSave(c, held)) return LocalError;
  }
  round.rangedAttempted = true;
  StepResult result = DownloadRanges(probe, c.manifest, held.cache, held.part.get(), held.record,
                                     c.stopEvent, c.trust, c.reporter, c.message);
  if (result == Completed) result = Promote(c, held);
  if (result != SourceFailed) return result;
  if (!HasPendingChunk(held.record) && !ResetAndSave(c, held)) return LocalError;
  return kGoOn;
}

StepEnd TryRangeSources(const AcquireContext& c, HeldDownload& held, RangeRound& round) {
  for (const std::string& source : SourceOrder(c.manifest.mirrors, held.record.sourceUrl)) {
    if (IsStopRequested(c.stopEvent)) break;
    if (const StepEnd end = TryRangeSource(c, held, round, source)) return end;
  }
  return kGoOn;
}

// Bytes already secured are never thrown away for a whole-file source,
// which cannot resume: with any held, the call ends here. Unless no source
// can ever continue them (theirs is gone from the manifest or serves whole
// files only) and no range source could be tried: then the whole-file
// sources there are take over, rather than every later job ending here.
StepEnd KeepHeldBytes(const AcquireContext& c, HeldDownload& held, const RangeRound& round) {
  const std::uint64_t done = CountDoneBytes(held.record, c.manifest.size);
  if (done == 0) return kGoOn;
  c.reporter.BeginStage(Downloading);
  c.reporter.Report(done, c.manifest.size, 0);
  if (IsStopRequested(c.stopEvent)) return Stopped;
  if (!round.rangedAttempted && !round.wholeOnly.empty() && RecordedSourceLost(c, held, round)) {
    if (!ResetAndSave(c, held)) return LocalError;
    return kGoOn;
  }
  if (!round.rangedAttempted && (round.skippedSource || !round.wholeOnly.empty())) {
    c.message = kMsgNoVerifiableSource;
  }
  return SourceFailed;
}

// Up to three attempts at one whole-file source.
StepEnd TryWholeSource(const AcquireContext& c, HeldDownload& held, const ProbeResult& probe) {
  for (int attempt = 0; attempt < kWholeAttemptsPerSource; ++attempt) {
    if (IsStopRequested(c.stopEvent)) break;
    StepResult result = DownloadWhole(probe, c.manifest, held.cache, held.part.get(), held.record,
                                      c.stopEvent, c.trust, c.reporter, c.message);
    if (result == Completed) result = Promote(c, held);
    if (result != SourceFailed) return result;
    if (!HasPendingChunk(held.record)) {
      // The whole file arrived and failed verification: this source's copy
      // is wrong, so more attempts would fetch the same bytes.
      if (!ResetAndSave(c, held)) return LocalError;
      break;
    }
  }
  return kGoOn;
}

// The last step: it always ends the acquisition.
StepResult FallBackToWholeSources(const AcquireContext& c, HeldDownload& held,
                                  const RangeRound& round) {
  for (const ProbeResult& probe : round.wholeOnly) {
    if (IsStopRequested(c.stopEvent)) break;
    if (const StepEnd end = TryWholeSource(c, held, probe)) return *end;
  }
  return IsStopRequested(c.stopEvent) ? Stopped : SourceFailed;
}

// The manifest with the trust the job is given, or else the one
// LoadTlsTrust chooses (kept in chosenTrust for the downloads that follow).
bool FetchTrustedManifest(const char* manifestUrl, const curl_blob* trust, HANDLE stopEvent,
                          long timeoutSeconds, ManifestInfoCallbackFn info, void* job,
                          curl_blob& chosenTrust, Manifest& manifest, std::wstring& message) {
  if (trust != nullptr) chosenTrust = *trust;
  return (trust != nullptr || LoadTlsTrust(chosenTrust, message)) &&
         FetchManifestFrom(manifestUrl, stopEvent, chosenTrust, manifest, message,
                           timeoutSeconds, info, job);
}

// What already stands in the directory decides a job before any download:
// this release (or, offline, any complete install) is offered to start,
// another release is named, and a folder whose move-in would clash is
// refused. False when the download may go ahead.
bool DecidedByWhatStands(const InstalledGame& game, DownloadOutcome& outcome) {
  switch (game.state) {
    case InstalledState::NotInstalled:
      return false;
    case InstalledState::Installed:
      outcome.status = AlreadyInstalled;
      break;
    case InstalledState::OtherRelease:
      outcome.status = OtherReleaseInstalled;
      outcome.installedVersion = game.installedVersion;
      break;
    case InstalledState::Clash:
      outcome.status = Failed;
      outcome.message = kMsgTopLevelItemExists;
      return true;
  }
  outcome.launcherPath = game.launcherPath;
  outcome.message.clear();
  return true;
}

}  // namespace

StepResult AcquirePackage(const std::wstring& installDirectory, const Manifest& manifest,
                          HANDLE stopEvent, const curl_blob& trust, ProgressReporter& reporter,
                          std::wstring& packagePath, std::wstring& message) {
  if (IsStopRequested(stopEvent)) return Stopped;
  const AcquireContext context{manifest, stopEvent, trust, reporter, message};
  HeldDownload held{DownloadCache(), UniqueHandle(), 0, ResumeRecord(), false, packagePath};
  if (!OpenDownloadCache(installDirectory, manifest, held.cache, message, CacheMode::Create)) {
    return LocalError;
  }
  // Each step either lets the next one go on or ends the acquisition.
  RangeRound round;
  StepEnd end = ReuseVerifiedPackage(context, held);
  if (!end) end = OpenHeldPartAndRecord(context, held);
  if (!end) end = ReconcileRecord(context, held);
  if (!end) end = EnsurePartSpace(context, held);
  if (!end) end = TryRangeSources(context, held, round);
  if (!end) end = KeepHeldBytes(context, held, round);
  return end ? *end : FallBackToWholeSources(context, held, round);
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
    std::wstring message;
    Manifest manifest;
    const bool fetched =
        FetchTrustedManifest(manifestUrl, trust, stopEvent, kPrepareManifestTimeoutSeconds, info,
                             job, chosenTrust, manifest, message);
    if (progress == nullptr || installDirectory.empty() || IsStopRequested(stopEvent)) {
      return outcome;
    }
    // Offline, a game recorded complete is still offered: playing needs no
    // manifest.
    const InstalledGame game = InspectInstalledGame(installDirectory, fetched ? &manifest : nullptr);
    outcome.interruptedInstall = game.movePending;
    DownloadOutcome decided;
    if (DecidedByWhatStands(game, decided)) {
      // This job only looks: leftovers beside a game are removed, and a
      // clash is worded, by the download job the press starts. Until then
      // the game is not offered.
      if (!game.leftovers && decided.status != Failed) {
        outcome.installedLauncherPath = decided.launcherPath;
        outcome.otherRelease = decided.status == OtherReleaseInstalled;
        outcome.installedVersion = decided.installedVersion;
      }
      return outcome;
    }
    if (!fetched) return outcome;

    // Looks only: the prepare job must not create, change or delete anything.
    DownloadCache cache;
    UniqueHandle part;
    std::uint64_t partSize = 0;
    ResumeRecord record;
    if (!OpenDownloadCache(installDirectory, manifest, cache, message, CacheMode::Inspect) ||
        !OpenPartAndRecord(cache, manifest, CacheMode::Inspect, part, partSize, record,
                           message) ||
        partSize != manifest.size) {
      return outcome;
    }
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
    if (IsStopRequested(stopEvent)) {
      // Paused before anything began: nothing to look at.
    } else if (FetchTrustedManifest(manifestUrl, trust, stopEvent,
                                    kDownloadManifestTimeoutSeconds, info, job, chosenTrust,
                                    outcome.manifest, outcome.message)) {
      // A new release: what this folder holds of an earlier one's package
      // (paused, or verified and never installed) can never be used again.
      if (!IsStopRequested(stopEvent)) RemoveOtherCaches(installDirectory, outcome.manifest.sha256);
      if (DecidedByWhatStands(InspectInstalledGame(installDirectory, &outcome.manifest),
                              outcome)) {
        return outcome;
      }
      result = AcquirePackage(installDirectory, outcome.manifest, stopEvent, chosenTrust,
                              reporter, outcome.packagePath, outcome.message);
    } else if (!IsStopRequested(stopEvent) &&
               DecidedByWhatStands(InspectInstalledGame(installDirectory, nullptr), outcome)) {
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
