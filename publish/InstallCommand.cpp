// install: the installer's prepare, download and install jobs run headless on this
// thread against the operator's manifest address, printing progress lines;
// Ctrl+C pauses them as the window's button does (exit code 4).
#include "publish/PublishCommands.h"

#include "app/AppMessages.h"
#include "core/Utf8.h"
#include "core/WorkerJob.h"
#include "download/DownloadJobs.h"
#include "download/DownloadMessages.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallJob.h"
#include "install/InstallMessages.h"
#include "net/ManifestFetch.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "net/UrlRules.h"
#include "publish/CertificateCheck.h"
#include "publish/Explanations.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

constexpr DWORD kProgressIntervalMs = 1000;

const wchar_t* StageName(ProgressStage stage) {
  switch (stage) {
    case ReadingManifest:
      return L"ReadingManifest";
    case Downloading:
      return L"Downloading";
    case VerifyingZip:
      return L"VerifyingZip";
    case CheckingZip:
      return L"CheckingZip";
    case Extracting:
      return L"Extracting";
    case MovingFiles:
      return L"MovingFiles";
  }
  return L"?";
}

// What has been printed, so that a job reporting every block prints a line
// per stage change, per second and at the end of a stage, not per block.
struct ProgressPrinter {
  std::int32_t stage = -1;
  std::uint64_t done = 0;
  DWORD tick = 0;
  bool manifestShown = false;
  std::string version;
  std::uint64_t size = 0;
};

void PrintProgress(const ProgressState& state, void* context) {
  auto* printer = static_cast<ProgressPrinter*>(context);
  const DWORD now = GetTickCount();
  const bool newStage = state.stage != printer->stage;
  const bool stageEnd =
      state.total != 0 && state.done == state.total && state.done != printer->done;
  if (!newStage && !stageEnd && now - printer->tick < kProgressIntervalMs) return;
  printer->stage = state.stage;
  printer->done = state.done;
  printer->tick = now;
  SayProgress(kPublishStageLabel + std::wstring(StageName(state.stage)) + kPublishDoneLabel +
              std::to_wstring(state.done) + kPublishTotalLabel + std::to_wstring(state.total) +
              kPublishRateLabel + std::to_wstring(state.bytesPerSecond));
}

// The prepare job reports once, with what an earlier download left on disk.
void PrintResume(const ProgressState& state, void*) {
  SayProgress(kPublishResumeLabel + std::to_wstring(state.done) + L" / " +
              std::to_wstring(state.total));
}

void PrintManifestInfo(const Manifest& manifest, void* context) {
  auto* printer = static_cast<ProgressPrinter*>(context);
  if (printer->manifestShown && printer->version == manifest.version &&
      printer->size == manifest.size) {
    return;
  }
  printer->manifestShown = true;
  printer->version = manifest.version;
  printer->size = manifest.size;
  SayProgress(kPublishManifestLabel + Utf8ToWide(manifest.version) + kPublishManifestSizeLabel +
              std::to_wstring(manifest.size));
}

// The sources the download job will try, in order, and the connections of
// a ranged download, said before the jobs start: they report progress
// only, and learn the manifest's version long before its sources. Nothing
// is said when the manifest cannot be had; the jobs then say why.
void SayPlan(const std::string& url, HANDLE stop, const curl_blob& trust) {
  std::string body;
  std::wstring message;
  Manifest manifest;
  if (!FetchManifestDocument(url.c_str(), stop, trust, body, message,
                             kPrepareManifestTimeoutSeconds) ||
      !ParseManifest(body, manifest, message)) {
    return;
  }
  std::wstring sources;
  Json list = Json::Array();
  for (std::size_t i = 0; i < manifest.mirrors.size(); ++i) {
    sources += (i ? L", " : L"") + Utf8ToWide(manifest.mirrors[i]);
    list.Push(Json::Utf8(manifest.mirrors[i]));
  }
  SayProgress(kPublishSourcesInOrderLabel + sources + kPublishConnectionsUpTo +
              std::to_wstring(manifest.connections));
  ReportFact("sources", list);
  ReportFact("connections", Json::Number(manifest.connections));
}

// A refusal, with a second look at the manifest server's certificate when
// that is what failed.
int RefuseInstall(const std::wstring& message, const std::string& url, const curl_blob& trust,
                  const Manifest& manifest) {
  if (message == kMsgPackageDigestMismatch) {
    return Refuse(message, ExplainDownloadedSha256(manifest.sha256));
  }
  const std::wstring configSite = std::wstring(kMsgSiteConfig) + kMsgTransferSiteSeparator;
  if (message.compare(0, configSite.size(), configSite) == 0 &&
      message.find(kMsgTransferCodePrefix + std::to_wstring(CURLE_PEER_FAILED_VERIFICATION)) !=
          std::wstring::npos) {
    const CertificateLook certificate = LookAtCertificate(url, trust);
    return Refuse(message, ExplainInstallRefusal(message, &certificate));
  }
  return Refuse(message, ExplainInstallRefusal(message));
}

}  // namespace

int RunInstall(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  const std::wstring usage = CommandUsage(kSynopsisInstall);
  if (!ParseArguments(arguments, {kCaOption}, 2, parsed, error)) return UsageError(error, usage);
  const std::string url = WideToUtf8(parsed.positional[0]);
  if (!IsValidHttpsUrl(url)) {
    return UsageError(kPublishBadManifestUrl + parsed.positional[0], usage);
  }
  OperatorTrust trust;
  const int trusted = LoadOperatorTrust(parsed.Value(L"--ca"), trust);
  if (trusted != ExitAccepted) return trusted;
  CurlGlobal curl;
  const HANDLE stop = OperatorStopEvent();
  if (!curl.ok() || stop == nullptr) return Refuse(std::wstring(), kPublishSetupFailed);

  // What the window does when its button is pressed: the typed directory is
  // normalized and, if only its last level is missing, created.
  std::wstring directory;
  std::wstring message;
  if (!PrepareInstallDirectory(parsed.positional[1], directory, message)) {
    return Refuse(message, ExplainInstallRefusal(message));
  }

  SayPlan(url, stop, trust.blob);
  ProgressPrinter printer;
  RunPrepareJobFrom(url.c_str(), &trust.blob, directory, stop, PrintResume, PrintManifestInfo,
                    &printer);
  const DownloadOutcome download = RunSettledDownloadJobFrom(
      url.c_str(), &trust.blob, directory, stop, PrintProgress, &printer, PrintManifestInfo);
  if (download.status == AlreadyInstalled) {
    // Nothing was downloaded: the directory already holds the game.
    Say(kPublishAlreadyInstalledLabel + download.launcherPath);
    ReportFact("already_installed", Json::Text(download.launcherPath));
    return ExitAccepted;
  }
  if (download.status == OtherReleaseInstalled) {
    // Nothing was downloaded into a folder that holds another release.
    Say(kPublishOtherReleaseLabel + Utf8ToWide(download.installedVersion) +
        kPublishOtherReleaseManifestLabel + Utf8ToWide(download.manifest.version) +
        kPublishOtherReleaseLauncherLabel + download.launcherPath);
    ReportFact("other_release", Json::Object()
                                    .Set("installed_version", Json::Utf8(download.installedVersion))
                                    .Set("manifest_version", Json::Utf8(download.manifest.version))
                                    .Set("launcher", Json::Text(download.launcherPath)));
    return ExitOtherRelease;
  }
  // Ctrl+C: what the download holds stays for the next run.
  if (download.status == Resumable) return Paused(download.message, kPublishInstallPaused);
  if (download.status != Verified) {
    return RefuseInstall(download.message, url, trust.blob, download.manifest);
  }
  SayProgress(kPublishVerifiedLabel + download.packagePath);

  const InstallOutcome installed =
      RunInstallJob(directory, download, stop, PrintProgress, &printer);
  if (!installed.succeeded) {
    // The verified package stays for the next run.
    if (IsStopRequested(stop)) {
      return Paused(installed.message.empty() ? kMsgInstallStopped : installed.message,
                    kPublishInstallPaused);
    }
    // What the window shows for an install job that failed without a message.
    const std::wstring shown =
        installed.message.empty() ? kMsgInstallFailedZipKept : installed.message;
    return Refuse(shown, ExplainInstallRefusal(shown));
  }
  Say(kPublishInstalledLabel + installed.launcherPath);
  ReportFact("installed", Json::Text(installed.launcherPath));
  if (!installed.message.empty()) Say(installed.message);
  ReportFact("message", Json::TextOrNull(installed.message));
  return ExitAccepted;
}
