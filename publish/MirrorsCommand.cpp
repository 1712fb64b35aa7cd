// mirrors check: every source of a manifest probed as the download job
// probes it, with the verdict, where the redirects ended, the response seen
// and, for a source that fails, why and what to do; with --download, what
// each source serves, checked against the manifest's digests.
#include "publish/PublishCommands.h"

#include "core/Utf8.h"
#include "net/MirrorProbe.h"
#include "publish/CertificateCheck.h"
#include "publish/Explanations.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"
#include "publish/SourceDownload.h"

namespace {

// Maps a probe verdict to its label; any verdict other than RangeCapable or WholeOnly, ProbeFailed
// included, gets the failed label.
const wchar_t* VerdictText(ProbeVerdict verdict) {
  switch (verdict) {
    case RangeCapable:
      return kPublishVerdictRange;
    case WholeOnly:
      return kPublishVerdictWhole;
    default:
      return kPublishVerdictFailed;
  }
}

// Builds the JSON form of the observed response with absent values written as null: a status of 0
// becomes null, and so does each empty header text. content_length is null unless
// contentLengthSeen is set, so a real length of 0 stays distinct from none. curl_code is always
// written as a number.
Json ResponseJson(const ProbeObservation& seen) {
  const auto textOrNull = [](const std::string& text) {
    return text.empty() ? Json::Null() : Json::Utf8(text);
  };
  return Json::Object()
      .Set("status", seen.status == 0 ? Json::Null() : Json::Number(seen.status))
      .Set("curl_code", Json::Number(static_cast<std::uint64_t>(seen.curlCode)))
      .Set("content_range", textOrNull(seen.contentRange))
      .Set("content_length",
           seen.contentLengthSeen ? Json::Number(seen.contentLength) : Json::Null())
      .Set("content_type", textOrNull(seen.contentType))
      .Set("content_encoding", textOrNull(seen.contentEncoding))
      .Set("etag", textOrNull(seen.etag));
}

// One source's download, its lines in the source's block.
Json CheckDownload(const ProbeResult& probe, ProbeVerdict verdict, const Manifest& manifest,
                   HANDLE stop, const curl_blob& trust, bool& ok, bool& stopped) {
  // Both out-parameters are set before anything is printed, so the caller learns of a stop even
  // though a stopped download prints no lines here. It still returns its JSON block.
  const SourceDownload download = DownloadSource(probe, verdict, manifest, stop, trust);
  stopped = download.stopped;
  ok = download.ok;
  // Whether the download was checked chunk by chunk or as one whole-file SHA-256 sets both the
  // printed wording and the "checked" field ("chunks" or "sha256").
  const std::wstring how = download.chunks ? kPublishDownloadChunks : kPublishDownloadWhole;
  if (download.ok) {
    Say(kPublishDownloadLabel + std::to_wstring(download.bytes) + kPublishBytes + how);
  } else if (!download.stopped) {
    Say(kPublishDownloadLabel + std::wstring(kPublishVerdictFailed));
    Say(kPublishDownloadMessageLabel + download.message);
    Say(kPublishBlockErrorLabel + download.error);
  }
  return Json::Object()
      .Set("checked", Json::Utf8(download.chunks ? "chunks" : "sha256"))
      .Set("bytes", Json::Number(download.bytes))
      .Set("ok", Json::Bool(download.ok))
      .Set("message", Json::TextOrNull(download.message))
      .Set("error", Json::TextOrNull(download.error));
}

}  // namespace

// Takes one positional manifest path plus --ca, --strict and --download. It loads the operator's
// trust, sets up curl and the stop event, loads the manifest, then probes each mirror in order,
// printing a block per source and collecting it into the "sources" fact. It returns early on a
// usage, trust, setup or manifest error or on a stop. Otherwise it refuses unless every source was
// usable.
int RunMirrorsCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {kCaOption, kStrictOption, {L"--download", false, false, false}},
                      1, parsed, error)) {
    return UsageError(error, CommandUsage(kSynopsisMirrorsCheck));
  }
  Findings findings;
  findings.strict = parsed.Has(L"--strict");
  const bool download = parsed.Has(L"--download");
  OperatorTrust trust;
  // A non-accepted result already is the exit code to use, so it is passed straight out.
  const int trusted = LoadOperatorTrust(parsed.Value(L"--ca"), trust);
  if (trusted != ExitAccepted) return trusted;
  CurlGlobal curl;
  const HANDLE stop = OperatorStopEvent();
  // Both curl's global setup and the stop event must exist before any network work starts.
  if (!curl.ok() || stop == nullptr) return Refuse(std::wstring(), kPublishSetupFailed);
  Manifest manifest;
  const int loaded = LoadManifest(parsed.positional[0], trust.blob, findings, manifest);
  if (loaded != ExitAccepted) return loaded;

  // The download job probes at the first byte it still needs; for a fresh
  // download that is byte 0.
  std::size_t usable = 0;
  // Every later path out reports this array, interrupted ones included, holding the blocks
  // finished so far.
  Json sources = Json::Array();
  for (std::size_t i = 0; i < manifest.mirrors.size(); ++i) {
    ProbeResult probe;
    ProbeObservation seen;
    std::wstring message;
    // Probes from offset 0, as the comment above states, and fills seen with the raw response for
    // the printed and JSON reports.
    const ProbeVerdict verdict =
        ProbeMirror(manifest.mirrors[i], manifest, 0, stop, trust.blob, probe, message, &seen);
    // The stop is checked right after the probe, before anything about this source is printed, so
    // an interrupted probe adds no block.
    if (IsStopRequested(stop)) {
      ReportFact("sources", sources);
      return Interrupted();
    }
    const std::wstring response = DescribeResponse(seen);
    Say(kPublishSourceLabel + std::to_wstring(i + 1) + L": " + Utf8ToWide(manifest.mirrors[i]));
    Say(std::wstring(kPublishVerdictLabel) + VerdictText(verdict));
    Say(kPublishEffectiveUrlLabel + Utf8ToWide(probe.effectiveUrl));
    Say(std::wstring(kPublishStrongEtagLabel) + (probe.etag.empty() ? kPublishNo : kPublishYes));
    Say(kPublishResponseLabel + response);
    Say(kPublishMessageLabel + message);
    Json block = Json::Object()
                     .Set("url", Json::Utf8(manifest.mirrors[i]))
                     .Set("verdict", Json::Text(VerdictText(verdict)))
                     .Set("effective_url", Json::Utf8(probe.effectiveUrl))
                     .Set("strong_etag", Json::Bool(!probe.etag.empty()))
                     .Set("response", ResponseJson(seen))
                     .Set("message", Json::TextOrNull(message));
    // A failed source gets an "error" reason and is pushed. It then skips both the download and
    // the usable count, so any failed probe leads to the final refusal.
    if (verdict == ProbeFailed) {
      // One code stands for an untrusted certificate and one for another
      // host; a second look tells them apart and names the certificate's hosts.
      CertificateLook certificate;
      // Only on CURLE_PEER_FAILED_VERIFICATION is the certificate looked at again. The look uses
      // the URL the redirects ended at, or the manifest's URL when no effective URL was recorded;
      // otherwise ExplainProbeFailure gets nullptr.
      const bool looked = seen.curlCode == CURLE_PEER_FAILED_VERIFICATION;
      if (looked) {
        certificate = LookAtCertificate(
            probe.effectiveUrl.empty() ? manifest.mirrors[i] : probe.effectiveUrl, trust.blob);
      }
      const std::wstring reason =
          ExplainProbeFailure(seen, manifest, message, looked ? &certificate : nullptr);
      Say(kPublishBlockErrorLabel + reason);
      sources.Push(block.Set("error", Json::Text(reason)));
      continue;
    }
    // A passing probe writes "error" as null, so every block carries the key.
    block.Set("error", Json::Null());
    // Starts true so that, without --download, a passing probe alone counts as usable; with
    // --download, CheckDownload overwrites it with the download's result.
    bool downloaded = true;
    if (download) {
      bool stopped = false;
      block.Set("download",
                CheckDownload(probe, verdict, manifest, stop, trust.blob, downloaded, stopped));
      // On a stop mid-download, this source's block, with its download entry, is still pushed and
      // reported before the interrupted exit.
      if (stopped) {
        sources.Push(block);
        ReportFact("sources", sources);
        return Interrupted();
      }
    }
    sources.Push(block);
    // A whole-only source still counts as usable but adds a warning, numbered from 1 like the
    // printed source labels.
    if (verdict == WholeOnly) Warn(findings, WholeFileWarning(i + 1, seen));
    if (downloaded) ++usable;
  }
  ReportFact("sources", sources);
  // For example, 3 mirrors with 2 usable give "2 of 3" and a refusal.
  const std::wstring count =
      std::to_wstring(usable) + L" of " + std::to_wstring(manifest.mirrors.size());
  // A manifest with no mirrors passes this test, since 0 equals 0, and is accepted as "0 of 0".
  if (usable != manifest.mirrors.size()) {
    return Refuse(std::wstring(), kPublishSourcesFailed + count);
  }
  return Accept(findings,
                Facts().Add(kPublishSourcesUsable + count, "sources_usable", Json::Number(usable)));
}
