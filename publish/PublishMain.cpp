// Process entry of talvoria-publish.exe, the operator tool: checks a release
// with the installer's own rules before it is announced.
#include <windows.h>

#include <string>
#include <vector>

#include "publish/PublishCommands.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

int Dispatch(const std::vector<std::wstring>& words) {
  const auto is = [&](std::size_t index, const wchar_t* word) {
    return words.size() > index && words[index] == word;
  };
  const Arguments rest(words.size() > 2 ? words.begin() + 2 : words.end(), words.end());
  if (is(0, L"manifest") && is(1, L"make")) return RunManifestMake(rest);
  if (is(0, L"manifest") && is(1, L"check")) return RunManifestCheck(rest);
  if (is(0, L"package") && is(1, L"check")) return RunPackageCheck(rest);
  if (is(0, L"mirrors") && is(1, L"check")) return RunMirrorsCheck(rest);
  if (is(0, L"install")) return RunInstall(Arguments(words.begin() + 1, words.end()));
  return UsageError(kPublishUnknownCommand);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The jobs catch their own; this is for the tool's own code around them.
  try {
    return Dispatch(std::vector<std::wstring>(argv + 1, argv + argc));
  } catch (...) {
    PrintLine(kPublishUnexpected);
    return ExitRefused;
  }
}
