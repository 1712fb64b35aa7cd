// manifest check: the installer's manifest parser on a file, with the size
// limit the installer's fetch puts on the document.
#include "publish/PublishCommands.h"

#include "net/HttpsTransfer.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

int LoadManifestFile(const std::wstring& path, Manifest& manifest) {
  std::string body;
  bool tooLarge = false;
  std::wstring error;
  if (!ReadBoundedFile(path, kDocumentBodyLimit, body, tooLarge, error)) {
    if (!tooLarge) return InputError(error);
    // The installer would never see more of it than its fetch accepts.
    PrintLine(kMsgFetchBadResponse);
    return ExitRefused;
  }
  std::wstring message;
  if (!ParseManifest(body, manifest, message)) {
    PrintLine(message);
    return ExitRefused;
  }
  return ExitAccepted;
}

int RunManifestCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {}, parsed, error)) return UsageError(error);
  if (parsed.positional.size() != 1) return UsageError(kPublishWrongArgumentCount);
  Manifest manifest;
  const int loaded = LoadManifestFile(parsed.positional[0], manifest);
  if (loaded != ExitAccepted) return loaded;
  PrintLine(kPublishOk);
  return ExitAccepted;
}
