// Output, option parsing, file reads, trust and the stop event of the
// operator tool.
#include "publish/PublishSupport.h"

#include <algorithm>
#include <cstring>

#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "net/TlsTrust.h"
#include "publish/PublishMessages.h"

namespace {

constexpr std::uint64_t kMaxCaFileBytes = 4u << 20;
constexpr char kPemCertificateBegin[] = "-----BEGIN CERTIFICATE-----";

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

HANDLE gStopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  SetEvent(gStopEvent);
  return TRUE;
}

}  // namespace

std::wstring WindowsErrorSuffix(DWORD error) {
  return kPublishWindowsError + std::to_wstring(error) + kPublishWindowsErrorEnd;
}

void PrintLine(const std::wstring& line) { WriteLine(STD_OUTPUT_HANDLE, line); }

void PrintError(const std::wstring& line) { WriteLine(STD_ERROR_HANDLE, line); }

int UsageError(const std::wstring& reason) {
  PrintError(reason);
  PrintError(kPublishUsage);
  return ExitUsage;
}

int InputError(const std::wstring& reason) {
  PrintError(reason);
  return ExitUsage;
}

std::wstring ParsedArguments::Value(const wchar_t* name) const {
  const auto found = options.find(name);
  return found == options.end() || found->second.empty() ? std::wstring() : found->second[0];
}

bool ParseArguments(const std::vector<std::wstring>& arguments,
                    const std::vector<OptionSpec>& specs, std::size_t positionalCount,
                    ParsedArguments& parsed, std::wstring& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (argument.size() < 2 || argument.compare(0, 2, L"--") != 0) {
      parsed.positional.push_back(argument);
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& candidate : specs) {
      if (argument == candidate.name) spec = &candidate;
    }
    if (spec == nullptr) {
      error = kPublishUnknownOption + argument;
      return false;
    }
    std::vector<std::wstring>& values = parsed.options[argument];
    if (!values.empty() && !spec->repeatable) {
      error = kPublishOptionRepeated + argument;
      return false;
    }
    if (!spec->takesValue) {
      values.emplace_back();
      continue;
    }
    if (i + 1 >= arguments.size()) {
      error = kPublishOptionNeedsValue + argument;
      return false;
    }
    values.push_back(arguments[++i]);
  }
  if (parsed.positional.size() != positionalCount) {
    error = kPublishWrongArgumentCount;
    return false;
  }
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
  tooLarge = false;
  bytes.clear();
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) {
    error = kPublishCannotRead + path + WindowsErrorSuffix(GetLastError());
    return false;
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
    tooLarge = true;
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1 << 20));
    if (!ReadFile(file.get(), bytes.data() + offset, wanted, &read, nullptr) || read == 0) {
      error = kPublishCannotRead + path + WindowsErrorSuffix(GetLastError());
      return false;
    }
    offset += read;
  }
  return true;
}

int LoadOperatorTrust(const std::wstring& caPath, OperatorTrust& trust) {
  std::wstring message;
  if (caPath.empty()) {
    if (!LoadTlsTrust(trust.blob, message)) {
      PrintLine(message);
      return ExitRefused;
    }
    return ExitAccepted;
  }
  std::string pem;
  bool tooLarge = false;
  std::wstring error;
  if (!ReadBoundedFile(caPath, kMaxCaFileBytes, pem, tooLarge, error)) {
    return InputError(tooLarge ? kPublishFileTooLarge + caPath : error);
  }
  if (pem.find(kPemCertificateBegin) == std::string::npos) {
    return InputError(kPublishNoCertificate + caPath);
  }
  curl_blob embedded{};
  if (!LoadEmbeddedCaBundle(GetModuleHandleW(nullptr), embedded, message)) {
    PrintLine(message);
    return ExitRefused;
  }
  trust.storage.assign(static_cast<const char*>(embedded.data), embedded.len);
  if (!trust.storage.empty() && trust.storage.back() != '\n') trust.storage += '\n';
  trust.storage += pem;
  trust.blob.data = trust.storage.data();
  trust.blob.len = trust.storage.size();
  trust.blob.flags = CURL_BLOB_NOCOPY;
  return ExitAccepted;
}

HANDLE OperatorStopEvent() {
  if (gStopEvent == nullptr) {
    gStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gStopEvent != nullptr) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }
  return gStopEvent;
}
