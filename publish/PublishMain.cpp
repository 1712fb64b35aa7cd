// Process entry of talvoria-publish.exe, the operator tool: checks a release
// with the installer's own rules before it is announced.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Utf8.h"
#include "publish/ExplanationText.h"
#include "publish/PublishCommands.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

// One row of the command table: the one or two words that name the command, matched in order
// against the start of the arguments; the usage line that follows the program's name; the help
// text; and the function that gets only the arguments after those words.
struct Command {
  std::vector<std::wstring> words;
  const wchar_t* synopsis;
  const wchar_t* help;
  int (*run)(const Arguments&);
};

// Built on the first call and kept for the process. FindCommand returns the first row that
// matches, so a command whose words begin a later command's words would hide it. Overview lists
// the commands in this order.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {{L"manifest", L"make"}, kSynopsisManifestMake, kHelpManifestMake, RunManifestMake},
      {{L"manifest", L"check"}, kSynopsisManifestCheck, kHelpManifestCheck, RunManifestCheck},
      {{L"manifest", L"digests"},
       kSynopsisManifestDigests,
       kHelpManifestDigests,
       RunManifestDigests},
      {{L"package", L"check"}, kSynopsisPackageCheck, kHelpPackageCheck, RunPackageCheck},
      {{L"mirrors", L"check"}, kSynopsisMirrorsCheck, kHelpMirrorsCheck, RunMirrorsCheck},
      {{L"install"}, kSynopsisInstall, kHelpInstall, RunInstall},
  };
  return commands;
}

// Dispatch checks for these in three places: as the first word, as the word after a group name,
// and anywhere among a command's arguments.
bool IsHelpWord(const std::wstring& word) {
  return word == L"--help" || word == L"-h" || word == L"-?" || word == L"/?";
}

// The command whose words begin `words` at `first`.
const Command* FindCommand(const std::vector<std::wstring>& words, std::size_t first) {
  for (const Command& command : Commands()) {
    // Every word of the command must be present. With the words "manifest" and first 0, the
    // two-word manifest commands fail here before any index past the end is read.
    bool matches = words.size() >= first + command.words.size();
    for (std::size_t i = 0; matches && i < command.words.size(); ++i) {
      matches = words[first + i] == command.words[i];
    }
    if (matches) return &command;
  }
  return nullptr;
}

// Every command's synopsis, under the first word given when it names a group.
std::wstring Overview(const std::wstring& group) {
  std::wstring text = kPublishUsageLabel + ProgramName() + L" COMMAND [ARGUMENTS]\n\n";
  text += kHelpIntro;
  // known is false for an empty or unknown group, and then every command is listed. With
  // "manifest", only the three manifest commands are listed.
  const bool known = std::any_of(Commands().begin(), Commands().end(),
                                 [&](const Command& command) { return command.words[0] == group; });
  for (const Command& command : Commands()) {
    if (known && command.words[0] != group) continue;
    std::wstring synopsis = command.synopsis;
    // Each line that continues a synopsis, such as manifest make's, gets two spaces more. This
    // keeps it aligned under the two-space indent added before the synopsis's first line.
    for (std::size_t at = synopsis.find(L'\n'); at != std::wstring::npos;
         at = synopsis.find(L'\n', at + 1)) {
      synopsis.insert(at + 1, L"  ");
    }
    text += L"\n  " + synopsis;
  }
  return text + L"\n" + kHelpOutro;
}

std::wstring CommandHelp(const Command& command) {
  // CommandHelp finds the install command by its run pointer, and only its help adds
  // kHelpExitCodesInstall.
  return CommandUsage(command.synopsis) + L"\n\n" + command.help + L"\n\n" + kHelpExitCodes +
         (command.run == RunInstall ? kHelpExitCodesInstall : L"");
}

std::wstring NameOf(const Command& command) {
  std::wstring name;
  // Joins the words with single spaces, e.g. "manifest check". The same text names the command in
  // the JSON output and in the suggestions.
  for (const std::wstring& word : command.words) name += (name.empty() ? L"" : L" ") + word;
  return name;
}

// The commands an unknown one was likely meant to be: those a couple of
// typing slips away, else the commands of the group its first word names.
std::wstring Suggestion(const std::wstring& typed, const std::wstring& firstWord) {
  std::vector<std::wstring> likely;
  for (const Command& command : Commands()) {
    const std::wstring name = NameOf(command);
    const std::size_t words = command.words.size();
    std::wstring prefix;
    std::size_t start = 0;
    // Takes as many space-separated words from typed as the command has. If typed runs out first,
    // start becomes npos and the loop ends. So "manifst chek" is compared whole with "manifest
    // check", at distance 2, and is suggested, while only "manifst" is compared with "install".
    for (std::size_t i = 0; i < words && start != std::wstring::npos; ++i) {
      const std::size_t end = typed.find(L' ', start);
      prefix += (i ? L" " : L"") + typed.substr(start, end - start);
      start = end == std::wstring::npos ? end : end + 1;
    }
    if (explain::EditDistance(WideToUtf8(prefix), WideToUtf8(name)) <= 2) likely.push_back(name);
  }
  // If no name is close, a known first word such as "manifest" followed by an unknown second word
  // gets every command of that group.
  if (likely.empty()) {
    for (const Command& command : Commands()) {
      if (command.words[0] == firstWord) likely.push_back(NameOf(command));
    }
  }
  std::wstring list;
  for (std::size_t i = 0; i < likely.size(); ++i) {
    // Produces "a", "a or b" or "a, b or c".
    list += (i == 0 ? L"" : i + 1 == likely.size() ? L" or " : L", ") + likely[i];
  }
  // Empty when nothing fits, so the unknown-command message then ends at the typed words.
  return list.empty() ? list : kPublishDidYouMean + list + L"?";
}

int Dispatch(std::vector<std::wstring> words) {
  // --json is every command's option, wherever it stands.
  const auto json = std::remove(words.begin(), words.end(), std::wstring(kPublishJsonOption));
  const bool wantsJson = json != words.end();
  words.erase(json, words.end());
  if (words.empty()) {
    // A usage error is still answered as JSON when JSON was asked for, with an empty command name.
    if (wantsJson) BeginJsonOutput(std::wstring());
    return EndOutput(UsageError(kPublishNoCommand, Overview(std::wstring())));
  }
  if (IsHelpWord(words[0]) || words[0] == L"help") {
    // "help manifest check" gives that command's help. "help manifest" matches no command, because
    // the manifest commands need two words after "help", so it falls back to that group's
    // overview. "help" alone gives the full overview. Every case exits accepted.
    const Command* command = words.size() > 1 ? FindCommand(words, 1) : nullptr;
    PrintLine(command != nullptr ? CommandHelp(*command)
                                 : Overview(words.size() > 1 ? words[1] : std::wstring()));
    return ExitAccepted;
  }
  const Command* command = FindCommand(words, 0);
  if (command == nullptr) {
    // "manifest --help" lists the manifest commands.
    for (const Command& known : Commands()) {
      // Needs a known first word and a help word right after it. "manifest" alone still falls
      // through to the unknown-command error.
      if (known.words[0] == words[0] && words.size() > 1 && IsHelpWord(words[1])) {
        PrintLine(Overview(words[0]));
        return ExitAccepted;
      }
    }
    std::wstring typed;
    // Only the first two words are echoed, since no command has more than two.
    for (std::size_t i = 0; i < words.size() && i < 2; ++i) typed += (i ? L" " : L"") + words[i];
    if (wantsJson) BeginJsonOutput(typed);
    return EndOutput(UsageError(kPublishUnknownCommand + typed + Suggestion(typed, words[0]),
                                Overview(std::wstring())));
  }
  const Arguments rest(words.begin() + static_cast<std::ptrdiff_t>(command->words.size()),
                       words.end());
  // A help word anywhere among the arguments shows the help instead of running the command, even
  // after other options.
  for (const std::wstring& argument : rest) {
    if (IsHelpWord(argument)) {
      PrintLine(CommandHelp(*command));
      return ExitAccepted;
    }
  }
  if (wantsJson) BeginJsonOutput(NameOf(*command));
  return EndOutput(command->run(rest));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The jobs catch their own; this is for the tool's own code around them.
  try {
    // argv[0] is the program itself, so it is skipped.
    return Dispatch(std::vector<std::wstring>(argv + 1, argv + argc));
  } catch (...) {
    // Reports the exception as a refusal with no installer message, rather than letting it end the
    // process.
    return EndOutput(Refuse(std::wstring(), kPublishUnexpected));
  }
}
