// package check: would the installer accept this package for this launcher,
// and would every entry's data pass its extraction? The size is the file's
// own; the launcher goes through the manifest's rule.
#include "publish/PublishCommands.h"

#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "publish/Explanations.h"
#include "publish/PackageDigests.h"
#include "publish/PackageInspection.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

int RunPackageCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {{L"--launcher", true, false, true}, kStrictOption}, 1, parsed,
                      error)) {
    return UsageError(error, CommandUsage(kSynopsisPackageCheck));
  }
  const std::wstring& packagePath = parsed.positional[0];
  Findings findings;
  findings.strict = parsed.Has(L"--strict");

  Manifest manifest;
  manifest.launcher = parsed.Value(L"--launcher");
  // The launcher a manifest could not carry is refused as the parser refuses it.
  const ManifestFieldFault launcherFault = CheckLauncherPath(manifest.launcher);
  if (launcherFault.fault != ManifestFault::None) {
    return Refuse(std::wstring(kMsgManifestFieldPrefix) + L"launcher" + kMsgManifestFieldSuffix,
                  ExplainFieldFault(launcherFault));
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(packagePath.c_str(), GetFileExInfoStandard, &attributes)) {
    return InputError(CannotRead(packagePath, GetLastError()));
  }
  manifest.size =
      (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;

  Facts layout;
  const int inspected =
      InspectPackageFile(packagePath, manifest, OperatorStopEvent(), findings, layout);
  if (inspected != ExitAccepted) return inspected;
  if (findings.strict && findings.warnings > 0) return Accept(findings, Facts());

  PackageDigests digests;
  const int digested = DigestPackage(packagePath, digests);
  if (digested != ExitAccepted) return digested;
  Facts facts;
  facts.Add(kPublishPackageLabel + std::to_wstring(digests.size) + kPublishBytes +
                kPublishSha256Label + std::wstring(digests.sha256.begin(), digests.sha256.end()),
            "package",
            Json::Object()
                .Set("size", Json::Number(digests.size))
                .Set("sha256", Json::Utf8(digests.sha256)));
  facts.Append(layout);
  return Accept(findings, facts);
}
