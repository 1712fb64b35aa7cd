// What every command of the operator tool shares: UTF-8 output, warnings and
// verdicts, option parsing, bounded file reads, the TLS trust and the stop event.
#pragma once

#include <curl/curl.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/WorkerJob.h"
#include "publish/Json.h"

enum PublishExit : int {
  ExitAccepted = 0,
  ExitRefused = 1,  // the installer's own message (or the tool's reason) was printed
  ExitUsage = 2,
  ExitOtherRelease = 3,  // install: another release stands in the directory; nothing was fetched
  ExitPaused = 4,        // Ctrl+C: an install resumes when run again; a check decided nothing
};

// One line on standard output (or standard error) as UTF-8; a console gets
// the wide text instead, so it shows right whatever its code page.
void PrintLine(const std::wstring& line);
void PrintError(const std::wstring& line);

// --json: the command's answer is kept as one object and printed at its end
// instead of the text; usage errors still explain themselves on standard
// error. Called once, before the command runs.
void BeginJsonOutput(const std::wstring& command);
bool JsonOutput();
// A member of the --json object (text output shows its facts its own way).
void ReportFact(const std::string& key, Json value);
// Ends the answer: with --json, the object with the exit code and the
// verdict it means is printed. Returns the exit code.
int EndOutput(int exitCode);

// A line of the text answer on standard output; nothing with --json.
void Say(const std::wstring& line);
// A line about work in progress: on standard output in text, on standard
// error with --json, so that the object stays alone on standard output.
void SayProgress(const std::wstring& line);

// What the operator calls the tool in usage lines: tools/publish when it
// started the tool, else the program's own name.
std::wstring ProgramName();

// A file argument as the operator typed it, where tools/publish translated
// a host path into one Wine can open; otherwise the path itself.
std::wstring ShownPath(const std::wstring& path);

// A failed Windows call in words: "no such file (Windows error 2)".
std::wstring WindowsErrorText(DWORD error);

// "cannot read PATH: REASON", the path as typed.
std::wstring CannotRead(const std::wstring& path, DWORD error);

// "usage: PROGRAM SYNOPSIS", continuation lines of the synopsis aligned.
std::wstring CommandUsage(const wchar_t* synopsis);

// A usage error: the reason and the command's usage on standard error.
int UsageError(const std::wstring& reason, const std::wstring& usage);

// An input the tool cannot use (a missing file, a CA file without a
// certificate): the reason alone on standard error; also exit code 2.
int InputError(const std::wstring& reason);

// Warnings found so far, and whether they refuse (--strict).
struct Findings {
  bool strict = false;
  std::size_t warnings = 0;
};

// "warning: TEXT" at once, so that warnings precede the verdict they explain.
void Warn(Findings& findings, const std::wstring& text);

// The installer's own message (when it has one), then "error: REASON".
int Refuse(const std::wstring& installerMessage, const std::wstring& reason);

// What an accepted command says after "OK": each fact a line in text and a
// member of the --json object.
class Facts {
 public:
  // A fact both ways.
  Facts& Add(const std::wstring& line, const std::string& key, Json value);
  // A line of text whose fact the --json object holds in another member.
  Facts& Line(const std::wstring& line);
  // A member of the --json object whose fact the text says in other lines.
  Facts& Member(const std::string& key, Json value);
  Facts& Append(const Facts& more);

  const std::vector<std::wstring>& lines() const { return lines_; }
  const Json& members() const { return members_; }

 private:
  std::vector<std::wstring> lines_;
  Json members_ = Json::Object();
};

// "OK" and the facts of what will happen, each line indented; or, under
// --strict with warnings, the refusal they make.
int Accept(const Findings& findings, const Facts& facts);

// A command a stop request (Ctrl+C) paused: the installer's message, when
// it has one, then "paused: NOTE". Exit code 4.
int Paused(const std::wstring& installerMessage, const std::wstring& note);
// A check that a stop request ended before it decided anything.
int Interrupted();

struct OptionSpec {
  const wchar_t* name;  // with its leading "--"
  bool takesValue;
  bool repeatable;
  bool required;
};

// --ca PEM of the commands that go on the network; --strict of the checks.
// (--json is every command's, taken before the command's own options.)
inline const OptionSpec kCaOption = {L"--ca", true, false, false};
inline const OptionSpec kStrictOption = {L"--strict", false, false, false};

struct ParsedArguments {
  std::vector<std::wstring> positional;
  std::map<std::wstring, std::vector<std::wstring>> options;

  bool Has(const wchar_t* name) const { return options.count(name) != 0; }
  // The value of a single-valued option; empty when absent.
  std::wstring Value(const wchar_t* name) const;
  const std::vector<std::wstring>& Values(const wchar_t* name) const;
};

// Splits arguments into exactly `positionalCount` positional ones and the
// options of `specs` (as "--name value" or "--name=value"), the required
// ones present. On false `error` says what is wrong, for UsageError.
bool ParseArguments(const std::vector<std::wstring>& arguments,
                    const std::vector<OptionSpec>& specs, std::size_t positionalCount,
                    ParsedArguments& parsed, std::wstring& error);

// Reads a whole file of at most `limit` bytes. tooLarge is set (and false
// returned) for a longer file; otherwise false means `error` says why.
bool ReadBoundedFile(const std::wstring& path, std::uint64_t limit, std::string& bytes,
                     bool& tooLarge, std::wstring& error);

// The installer's trust, or with a CA file the embedded roots followed by
// that PEM in one blob: verification is extended, never replaced. `storage`
// holds the blob's bytes and must outlive every transfer.
struct OperatorTrust {
  std::string storage;
  curl_blob blob{};
};
// Returns ExitAccepted, or the exit code after printing why not.
int LoadOperatorTrust(const std::wstring& caPath, OperatorTrust& trust);

// Progress of a long pass over a package, on standard error so that it
// never mixes with the answer: "testing entries' data: 45% (460 of 1024
// MiB)", once a second from its first second on; a short pass shows none.
class CheckProgress {
 public:
  explicit CheckProgress(const wchar_t* what);
  void Report(std::uint64_t done, std::uint64_t total);
  // The last figures, when any line was shown.
  void End();
  // A ProgressCallbackFn whose context is the CheckProgress.
  static void OnExtracting(const ProgressState& state, void* self);

 private:
  void Show();
  const wchar_t* what_;
  DWORD start_;
  DWORD shown_ = 0;
  bool anyShown_ = false;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
};

// A manual-reset event that Ctrl+C and Ctrl+Break signal, so that an
// operator's interrupt pauses a download the way the window's button does.
HANDLE OperatorStopEvent();

// libcurl's global state for the length of the process, as the installer's
// process entry holds it.
class CurlGlobal {
 public:
  CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlGlobal() {
    if (ok_) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};
