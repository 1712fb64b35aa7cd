// package check: would the installer accept this package for this launcher?
// The size is the file's own; the launcher goes through the manifest's rule.
#include "publish/PublishCommands.h"

#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "publish/PackageInspection.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

int RunPackageCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {{L"--launcher", true, false, true}}, 1, parsed, error)) {
    return UsageError(error);
  }
  const std::wstring& packagePath = parsed.positional[0];

  Manifest manifest;
  manifest.launcher = parsed.Value(L"--launcher");
  // The launcher a manifest could not carry is refused as the parser refuses it.
  if (!IsValidLauncherPath(manifest.launcher)) {
    PrintLine(std::wstring(kMsgManifestFieldPrefix) + L"launcher" + kMsgManifestFieldSuffix);
    return ExitRefused;
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(packagePath.c_str(), GetFileExInfoStandard, &attributes)) {
    return InputError(kPublishCannotRead + packagePath + WindowsErrorSuffix(GetLastError()));
  }
  manifest.size =
      (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;

  const int inspected = InspectPackageFile(packagePath, manifest, OperatorStopEvent());
  if (inspected != ExitAccepted) return inspected;
  PrintLine(kPublishOk);
  return ExitAccepted;
}
