// mirrors check: every source of a manifest probed as the download job
// probes it, with the verdict, where the redirects ended, the response seen
// and, for a source that fails, why and what to do.
#include "publish/PublishCommands.h"

#include "core/Utf8.h"
#include "net/MirrorProbe.h"
#include "publish/Explanations.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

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

}  // namespace

int RunMirrorsCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {kCaOption, kStrictOption}, 1, parsed, error)) {
    return UsageError(error, CommandUsage(kSynopsisMirrorsCheck));
  }
  Findings findings;
  findings.strict = parsed.Has(L"--strict");
  OperatorTrust trust;
  const int trusted = LoadOperatorTrust(parsed.Value(L"--ca"), trust);
  if (trusted != ExitAccepted) return trusted;
  Manifest manifest;
  const int loaded = LoadManifestFile(parsed.positional[0], findings, manifest);
  if (loaded != ExitAccepted) return loaded;
  CurlGlobal curl;
  const HANDLE stop = OperatorStopEvent();
  if (!curl.ok() || stop == nullptr) {
    PrintLine(kPublishSetupFailed);
    return ExitRefused;
  }

  // The download job probes at the first byte it still needs; for a fresh
  // download that is byte 0.
  std::size_t usable = 0;
  for (std::size_t i = 0; i < manifest.mirrors.size(); ++i) {
    ProbeResult probe;
    ProbeObservation seen;
    std::wstring message;
    const ProbeVerdict verdict =
        ProbeMirror(manifest.mirrors[i], manifest, 0, stop, trust.blob, probe, message, &seen);
    PrintLine(kPublishSourceLabel + std::to_wstring(i + 1) + L": " +
              Utf8ToWide(manifest.mirrors[i]));
    PrintLine(std::wstring(kPublishVerdictLabel) + VerdictText(verdict));
    PrintLine(kPublishEffectiveUrlLabel + Utf8ToWide(probe.effectiveUrl));
    PrintLine(std::wstring(kPublishStrongEtagLabel) +
              (probe.etag.empty() ? kPublishNo : kPublishYes));
    PrintLine(kPublishResponseLabel + DescribeResponse(seen));
    PrintLine(kPublishMessageLabel + message);
    if (verdict == ProbeFailed) {
      PrintLine(kPublishBlockErrorLabel + ExplainProbeFailure(seen, manifest, message));
      continue;
    }
    ++usable;
    if (verdict == WholeOnly) Warn(findings, WholeFileWarning(i + 1, seen));
  }
  const std::wstring count =
      std::to_wstring(usable) + L" of " + std::to_wstring(manifest.mirrors.size());
  if (usable != manifest.mirrors.size())
    return Refuse(std::wstring(), kPublishSourcesFailed + count);
  return Accept(findings, {kPublishSourcesUsable + count});
}
