// mirrors check: every source of a manifest probed as the download job
// probes it, with the verdict, where the redirects ended and the ETag.
#include "publish/PublishCommands.h"

#include "core/Utf8.h"
#include "net/MirrorProbe.h"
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
  if (!ParseArguments(arguments, {kCaOption}, 1, parsed, error)) return UsageError(error);
  OperatorTrust trust;
  const int trusted = LoadOperatorTrust(parsed.Value(L"--ca"), trust);
  if (trusted != ExitAccepted) return trusted;
  Manifest manifest;
  const int loaded = LoadManifestFile(parsed.positional[0], manifest);
  if (loaded != ExitAccepted) return loaded;
  CurlGlobal curl;
  const HANDLE stop = OperatorStopEvent();
  if (!curl.ok() || stop == nullptr) {
    PrintLine(kPublishSetupFailed);
    return ExitRefused;
  }

  // The download job probes at the first byte it still needs; for a fresh
  // download that is byte 0.
  bool allUsable = true;
  for (std::size_t i = 0; i < manifest.mirrors.size(); ++i) {
    ProbeResult probe;
    std::wstring message;
    const ProbeVerdict verdict =
        ProbeMirror(manifest.mirrors[i], manifest, 0, stop, trust.blob, probe, message);
    if (verdict == ProbeFailed) allUsable = false;
    PrintLine(kPublishSourceLabel + std::to_wstring(i + 1) + L": " +
              Utf8ToWide(manifest.mirrors[i]));
    PrintLine(std::wstring(kPublishVerdictLabel) + VerdictText(verdict));
    PrintLine(kPublishEffectiveUrlLabel + Utf8ToWide(probe.effectiveUrl));
    PrintLine(std::wstring(kPublishStrongEtagLabel) +
              (probe.etag.empty() ? kPublishNo : kPublishYes));
    PrintLine(kPublishMessageLabel + message);
  }
  return allUsable ? ExitAccepted : ExitRefused;
}
