// What every command of the operator tool shares: UTF-8 output, option
// parsing, bounded file reads, the TLS trust and the stop event.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>

enum PublishExit : int {
  ExitAccepted = 0,
  ExitRefused = 1,  // the installer's own message was printed
  ExitUsage = 2,
  ExitOtherRelease = 3,  // install: another release stands in the directory; nothing was fetched
};

// One line on standard output (or standard error) as UTF-8; a console gets
// the wide text instead, so it shows right whatever its code page.
void PrintLine(const std::wstring& line);
void PrintError(const std::wstring& line);

// " (Windows error N)", for the tool's own messages about files.
std::wstring WindowsErrorSuffix(DWORD error);

// A usage error: the reason and the usage text on standard error.
int UsageError(const std::wstring& reason);

// An input the tool cannot use (a missing file, a CA file without a
// certificate): the reason alone on standard error; also exit code 2.
int InputError(const std::wstring& reason);

struct OptionSpec {
  const wchar_t* name;  // with its leading "--"
  bool takesValue;
  bool repeatable;
  bool required;
};

// --ca PEM of the commands that go on the network.
inline const OptionSpec kCaOption = {L"--ca", true, false, false};

struct ParsedArguments {
  std::vector<std::wstring> positional;
  std::map<std::wstring, std::vector<std::wstring>> options;

  bool Has(const wchar_t* name) const { return options.count(name) != 0; }
  // The value of a single-valued option; empty when absent.
  std::wstring Value(const wchar_t* name) const;
};

// Splits arguments into exactly `positionalCount` positional ones and the
// options of `specs`, the required ones present. On false `error` says what
// is wrong, for UsageError.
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
