// Output, verdicts, option parsing, file reads, trust and the stop event of
// the operator tool.
#include "publish/PublishSupport.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "net/TlsTrust.h"
#include "publish/PublishMessages.h"

namespace {

constexpr std::uint64_t kMaxCaFileBytes = 4u << 20;
constexpr DWORD kProgressIntervalMs = 1000;
constexpr char kPemCertificateBegin[] = "-----BEGIN CERTIFICATE-----";

// A console gets UTF-16 through WriteConsoleW, so its code page does not matter; a pipe, a file or
// a character device without a console mode (GetConsoleMode fails there) gets UTF-8 bytes instead.
// A missing standard handle drops the line without any report.
void WriteLine(DWORD which, const std::wstring& line) {
  const HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (GetFileType(out) == FILE_TYPE_CHAR && GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = WideToUtf8(text);
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The first call returns the size including the terminator and the second the length without it,
// so a 5-character value gives needed 6 and length 5. If the variable grew between the two calls,
// length is not below needed and the result is empty rather than cut short.
std::wstring Environment(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::wstring();
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length < needed ? length : 0);
  return value;
}

// Created lazily by OperatorStopEvent, which registers the console handler only after creating it,
// so the handler never signals a null event.
HANDLE gStopEvent = nullptr;

// The answer of the one command this process runs.
struct Output {
  // Set by BeginJsonOutput; while false, EndOutput prints nothing and the fields below are filled
  // but never shown.
  bool json = false;
  std::wstring command;
  // Warn pushes each text here in order, whether or not --json is on.
  Json warnings = Json::Array();
  std::wstring message;  // the installer's, of a refusal
  std::wstring error;
  // Members from ReportFact, Accept and Paused, merged in EndOutput after the fixed members.
  Json facts = Json::Object();
};

// A function-local static, so every helper here writes into the same single answer from its first
// use on.
Output& TheOutput() {
  static Output output;
  return output;
}

// Any code not listed also reads as "refused".
const char* VerdictOf(int exitCode) {
  switch (exitCode) {
    case ExitAccepted:
      return "accepted";
    case ExitRefused:
      return "refused";
    case ExitUsage:
      return "usage error";
    case ExitOtherRelease:
      return "other release installed";
    case ExitPaused:
      return "paused";
    default:
      return "refused";
  }
}

// Returning TRUE keeps the default handler from ending the process, so the signaled event can
// pause the work instead; other control events return FALSE and pass on to the next handler.
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  SetEvent(gStopEvent);
  return TRUE;
}

// The option of `specs` named by an argument "--name" or "--name=value".
const OptionSpec* FindOption(const std::vector<OptionSpec>& specs, const std::wstring& name) {
  // Matching is exact and case-sensitive, on the name with its leading "--" and without any
  // "=value".
  for (const OptionSpec& candidate : specs) {
    if (name == candidate.name) return &candidate;
  }
  return nullptr;
}

}  // namespace

void PrintLine(const std::wstring& line) { WriteLine(STD_OUTPUT_HANDLE, line); }

void PrintError(const std::wstring& line) { WriteLine(STD_ERROR_HANDLE, line); }

void BeginJsonOutput(const std::wstring& command) {
  TheOutput().json = true;
  TheOutput().command = command;
}

bool JsonOutput() { return TheOutput().json; }

// Text output drops the fact here; the command shows it its own way.
void ReportFact(const std::string& key, Json value) {
  if (JsonOutput()) TheOutput().facts.Set(key, std::move(value));
}

// Only with --json is anything printed: the fixed members first, then the facts merged on top; an
// empty message or error becomes null. An exit code of 0 prints the verdict "accepted".
int EndOutput(int exitCode) {
  const Output& output = TheOutput();
  if (!output.json) return exitCode;
  Json answer = Json::Object();
  answer.Set("command", Json::Text(output.command));
  answer.Set("exit_code", Json::Number(static_cast<std::uint64_t>(exitCode)));
  answer.Set("verdict", Json::Utf8(VerdictOf(exitCode)));
  answer.Set("warnings", output.warnings);
  answer.Set("message", Json::TextOrNull(output.message));
  answer.Set("error", Json::TextOrNull(output.error));
  answer.Merge(output.facts);
  PrintLine(Utf8ToWide(answer.Serialize()));
  return exitCode;
}

void Say(const std::wstring& line) {
  if (!JsonOutput()) PrintLine(line);
}

void SayProgress(const std::wstring& line) {
  if (JsonOutput()) {
    PrintError(line);
  } else {
    PrintLine(line);
  }
}

std::wstring ProgramName() {
  // An unset or empty variable falls back to the default name.
  const std::wstring name = Environment(kPublishProgramVariable);
  return name.empty() ? kPublishDefaultProgramName : name;
}

// tools/publish lists each translated path as "TRANSLATED<TAB>TYPED", one a line.
std::wstring ShownPath(const std::wstring& path) {
  // The variable is read again on every call and scanned line by line from the start.
  const std::wstring pairs = Environment(kPublishTypedPathsVariable);
  std::size_t start = 0;
  while (start < pairs.size()) {
    std::size_t end = pairs.find(L'\n', start);
    if (end == std::wstring::npos) end = pairs.size();
    const std::size_t tab = pairs.find(L'\t', start);
    // The text before the tab must equal `path` exactly, so a line "C:\a<TAB>x" maps "C:\a" to "x"
    // but not "C:\a\b"; tab < end keeps a tab of a later line from pairing with this one, and a
    // line without a tab never matches.
    if (tab != std::wstring::npos && tab < end && pairs.compare(start, tab - start, path) == 0) {
      return pairs.substr(tab + 1, end - tab - 1);
    }
    // After the last line end equals pairs.size(), so start passes the size and the loop ends.
    start = end + 1;
  }
  return path;
}

std::wstring WindowsErrorText(DWORD error) {
  std::wstring words;
  // The whole table is scanned, so with duplicate entries the last match wins.
  for (const WindowsErrorWords& known : kPublishWindowsErrors) {
    if (known.error == error) words = known.words;
  }
  if (words.empty()) {
    wchar_t* buffer = nullptr;
    // Asks the system for US English text and lets it allocate the buffer that LocalFree releases
    // below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length != 0 && buffer != nullptr) words.assign(buffer, length);
    LocalFree(buffer);
    // Trailing line ends, spaces and periods are trimmed and the first letter lowered, so the
    // words read as a clause after a colon.
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L' ' || words.back() == L'.')) {
      words.pop_back();
    }
    if (!words.empty()) words[0] = static_cast<wchar_t>(towlower(words[0]));
  }
  const std::wstring code = kPublishWindowsError + std::to_wstring(error) + kPublishWindowsErrorEnd;
  // With no words the code text is returned alone, less its first two characters and its last one;
  // otherwise it follows the words.
  return words.empty() ? code.substr(2, code.size() - 3) : words + code;
}

std::wstring CannotRead(const std::wstring& path, DWORD error) {
  // Opening a folder as a file fails with "access denied", which sends the
  // operator after permissions instead of the path.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kPublishCannotRead + ShownPath(path) + kPublishIsAFolder;
  }
  return kPublishCannotRead + ShownPath(path) + L": " + WindowsErrorText(error);
}

std::wstring CommandUsage(const wchar_t* synopsis) {
  const std::wstring lead = kPublishUsageLabel + ProgramName() + L" ";
  std::wstring usage = lead;
  for (const wchar_t* c = synopsis; *c != L'\0'; ++c) {
    usage += *c;
    // After each line break the lead's length in spaces is appended, so with a 12-character lead
    // every continuation line starts in column 13, under the synopsis.
    if (*c == L'\n') usage.append(lead.size(), L' ');
  }
  return usage;
}

// The reason is also kept for the --json object, but both lines go to standard error in either
// mode.
int UsageError(const std::wstring& reason, const std::wstring& usage) {
  TheOutput().error = reason;
  PrintError(reason);
  PrintError(usage);
  return ExitUsage;
}

int InputError(const std::wstring& reason) {
  TheOutput().error = reason;
  PrintError(reason);
  return ExitUsage;
}

// The count grows with --json too, where Say prints nothing and the text lives only in the
// warnings array.
void Warn(Findings& findings, const std::wstring& text) {
  ++findings.warnings;
  TheOutput().warnings.Push(Json::Text(text));
  Say(kPublishWarningLabel + text);
}

// Empty parts are not printed but are still stored, so the --json object shows them as null.
int Refuse(const std::wstring& installerMessage, const std::wstring& reason) {
  TheOutput().message = installerMessage;
  TheOutput().error = reason;
  if (!installerMessage.empty()) Say(installerMessage);
  if (!reason.empty()) Say(kPublishErrorLabel + reason);
  return ExitRefused;
}

Facts& Facts::Add(const std::wstring& line, const std::string& key, Json value) {
  lines_.push_back(line);
  members_.Set(key, std::move(value));
  return *this;
}

Facts& Facts::Line(const std::wstring& line) {
  lines_.push_back(line);
  return *this;
}

Facts& Facts::Member(const std::string& key, Json value) {
  members_.Set(key, std::move(value));
  return *this;
}

Facts& Facts::Append(const Facts& more) {
  lines_.insert(lines_.end(), more.lines_.begin(), more.lines_.end());
  members_.Merge(more.members_);
  return *this;
}

int Accept(const Findings& findings, const Facts& facts) {
  // Under --strict any warning turns acceptance into a refusal with no installer message: one
  // warning gives "1" and the singular text, three give "3" and the plural one.
  if (findings.strict && findings.warnings > 0) {
    return Refuse(std::wstring(),
                  std::to_wstring(findings.warnings) +
                      (findings.warnings == 1 ? kPublishStrictOne : kPublishStrictMany));
  }
  // Facts join the --json object only here, so a strict refusal reports none of them.
  TheOutput().facts.Merge(facts.members());
  Say(kPublishOk);
  for (const std::wstring& line : facts.lines()) Say(L"  " + line);
  return ExitAccepted;
}

int Paused(const std::wstring& installerMessage, const std::wstring& note) {
  TheOutput().message = installerMessage;
  // The note is also kept as the "paused" member of the --json object.
  TheOutput().facts.Set("paused", Json::Text(note));
  if (!installerMessage.empty()) Say(installerMessage);
  Say(kPublishPausedLabel + note);
  return ExitPaused;
}

int Interrupted() { return Paused(std::wstring(), kPublishCheckInterrupted); }

std::wstring ParsedArguments::Value(const wchar_t* name) const {
  const auto found = options.find(name);
  // A flag stores one empty value, so an absent option and a present flag both give empty here;
  // Has tells them apart. Only the first value of a repeated option is returned.
  return found == options.end() || found->second.empty() ? std::wstring() : found->second[0];
}

const std::vector<std::wstring>& ParsedArguments::Values(const wchar_t* name) const {
  // A static empty vector lets an absent option still return a reference that stays valid.
  static const std::vector<std::wstring> kNone;
  const auto found = options.find(name);
  return found == options.end() ? kNone : found->second;
}

bool ParseArguments(const std::vector<std::wstring>& arguments,
                    const std::vector<OptionSpec>& specs, std::size_t positionalCount,
                    ParsedArguments& parsed, std::wstring& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // Anything not starting with "--", including "-x" and a lone "-", is positional, and
    // positionals may come between options.
    if (argument.size() < 2 || argument.compare(0, 2, L"--") != 0) {
      parsed.positional.push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find(L'=');
    // With no "=", npos as the count takes the whole argument as the name.
    const std::wstring name = argument.substr(0, equals);
    const OptionSpec* spec = FindOption(specs, name);
    if (spec == nullptr) {
      error = kPublishUnknownOption + name;
      return false;
    }
    // The entry is created before the repeat check, so on first use it is empty.
    std::vector<std::wstring>& values = parsed.options[name];
    if (!values.empty() && !spec->repeatable) {
      error = kPublishOptionRepeated + name;
      return false;
    }
    if (!spec->takesValue) {
      if (equals != std::wstring::npos) {
        error = kPublishOptionTakesNoValue + name;
        return false;
      }
      // One empty value marks the flag as present for Has.
      values.emplace_back();
      continue;
    }
    if (equals != std::wstring::npos) {
      // "--name=" stores an empty value and is accepted.
      values.push_back(argument.substr(equals + 1));
      continue;
    }
    // "--url --launcher x" left the address out; the next option is not it.
    const bool nextIsOption =
        i + 1 < arguments.size() &&
        FindOption(specs, arguments[i + 1].substr(0, arguments[i + 1].find(L'='))) != nullptr;
    // Only a known option counts as the next option; an unknown "--x" after a valued option is
    // taken as its value.
    if (i + 1 >= arguments.size() || nextIsOption) {
      error = kPublishOptionNeedsValue + name;
      return false;
    }
    // The value is consumed, so the loop does not see it again.
    values.push_back(arguments[++i]);
  }
  if (parsed.positional.size() != positionalCount) {
    error = parsed.positional.size() < positionalCount ? kPublishTooFewArguments
                                                       : kPublishTooManyArguments;
    // Too many arguments names the first surplus one, as typed.
    if (parsed.positional.size() > positionalCount) {
      error += ShownPath(parsed.positional[positionalCount]);
    }
    return false;
  }
  // Required options are checked only once the count is right, so a count error is reported first.
  for (const OptionSpec& spec : specs) {
    if (spec.required && !parsed.Has(spec.name)) {
      error = kPublishOptionMissing + std::wstring(spec.name);
      return false;
    }
  }
  return true;
}

bool ReadBoundedFile(const std::wstring& path, std::uint64_t limit, std::string& bytes,
                     bool& tooLarge, std::wstring& error) {
  // The outputs are reset first, so a failure never leaves the bytes of an earlier read.
  tooLarge = false;
  bytes.clear();
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) {
    error = CannotRead(path, GetLastError());
    return false;
  }
  // The size is tested before the buffer grows, so an oversized file costs no memory; a file of
  // exactly `limit` bytes is accepted.
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
    tooLarge = true;
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    DWORD read = 0;
    // At most 1 MiB per call keeps the count within a DWORD; a 2.5 MiB file takes three reads.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1 << 20));
    // A zero-byte read before the expected size counts as failure, so a file that shrank after the
    // size query ends the loop instead of spinning.
    if (!ReadFile(file.get(), bytes.data() + offset, wanted, &read, nullptr) || read == 0) {
      error = CannotRead(path, GetLastError());
      return false;
    }
    offset += read;
  }
  return true;
}

int LoadOperatorTrust(const std::wstring& caPath, OperatorTrust& trust) {
  std::wstring message;
  // Without --ca, the installer's own trust fills the blob and storage stays unused.
  if (caPath.empty()) {
    if (!LoadTlsTrust(trust.blob, message)) return Refuse(message, kPublishTrustUnavailable);
    return ExitAccepted;
  }
  std::string pem;
  bool tooLarge = false;
  std::wstring error;
  if (!ReadBoundedFile(caPath, kMaxCaFileBytes, pem, tooLarge, error)) {
    // An oversized file gets its own message; other failures carry CannotRead's text.
    return InputError(tooLarge ? kPublishFileTooLarge + ShownPath(caPath) : error);
  }
  if (pem.find(kPemCertificateBegin) == std::string::npos) {
    return InputError(kPublishNoCertificate + ShownPath(caPath));
  }
  curl_blob embedded{};
  // The embedded roots are loaded only after the CA file passed its checks, so a bad file is an
  // input error (exit 2) rather than a refusal.
  if (!LoadEmbeddedCaBundle(GetModuleHandleW(nullptr), embedded, message)) {
    return Refuse(message, kPublishTrustUnavailable);
  }
  trust.storage.assign(static_cast<const char*>(embedded.data), embedded.len);
  // The newline keeps the bundle's last line and the file's first BEGIN line apart.
  if (!trust.storage.empty() && trust.storage.back() != '\n') trust.storage += '\n';
  trust.storage += pem;
  trust.blob.data = trust.storage.data();
  trust.blob.len = trust.storage.size();
  // With CURL_BLOB_NOCOPY libcurl reads storage in place, so storage must not change while any
  // transfer uses the blob.
  trust.blob.flags = CURL_BLOB_NOCOPY;
  return ExitAccepted;
}

// start_ marks construction, so nothing is shown during the first second of a pass.
CheckProgress::CheckProgress(const wchar_t* what) : what_(what), start_(GetTickCount()) {}

void CheckProgress::Report(std::uint64_t done, std::uint64_t total) {
  // The figures are kept even when no line is shown, so End can print the latest ones.
  done_ = done;
  total_ = total;
  const DWORD now = GetTickCount();
  // Unsigned subtraction stays right across GetTickCount's wrap: now 5 after a start of 4294967000
  // gives 301 ms.
  if (now - start_ < kProgressIntervalMs || (anyShown_ && now - shown_ < kProgressIntervalMs)) {
    return;
  }
  shown_ = now;
  Show();
}

void CheckProgress::End() {
  // A pass too short to show any line stays silent at its end too.
  if (anyShown_) Show();
}

void CheckProgress::OnExtracting(const ProgressState& state, void* self) {
  // `self` is the CheckProgress registered with this callback and must outlive the pass.
  static_cast<CheckProgress*>(self)->Report(state.done, state.total);
}

void CheckProgress::Show() {
  anyShown_ = true;
  // The percent rounds down and an empty total counts as complete: 3 of 4 bytes gives 75, 0 of 0
  // gives 100. Sizes shift right by 20, so 1,572,864 bytes show as 1 MiB.
  const std::uint64_t percent = total_ == 0 ? 100 : done_ * 100 / total_;
  PrintError(std::wstring(what_) + L": " + std::to_wstring(percent) + L"% (" +
             std::to_wstring(done_ >> 20) + L" of " + std::to_wstring(total_ >> 20) + L" MiB)");
}

HANDLE OperatorStopEvent() {
  if (gStopEvent == nullptr) {
    // Manual reset, so once Ctrl+C signals it, it stays signaled for every waiter; if creation
    // fails, null is returned, no handler is registered, and a later call tries again.
    gStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gStopEvent != nullptr) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }
  return gStopEvent;
}
