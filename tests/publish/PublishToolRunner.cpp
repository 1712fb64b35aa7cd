// Runs the operator tool as a child process with its output in files.
#include "tests/publish/PublishToolRunner.h"

#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "folder/PathUtils.h"

namespace {

constexpr wchar_t kToolPath[] = L"T:\\talvoria-publish.exe";
constexpr wchar_t kOutputFolder[] = L"I:\\publish-output";
constexpr DWORD kRunTimeoutMs = 110000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Quoting by the rules the C runtime's argument parser applies.
std::wstring Quote(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t ch : argument) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Output goes to files rather than pipes: a program the tool starts in turn
// (Wine starts its COM services from the shortcut code) inherits the handles
// and may outlive it, and a pipe would stay open until it ends.
UniqueHandle CreateOutputFile(const std::wstring& path, SECURITY_ATTRIBUTES& inherit) {
  return UniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr));
}

std::string ReadAndDelete(const std::wstring& path) {
  std::string data;
  {
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[4096];
    DWORD read = 0;
    while (file && ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
      data.append(buffer, read);
    }
  }
  DeleteFileW(path.c_str());
  return data;
}

}  // namespace

PublishRun RunPublish(const std::vector<std::wstring>& arguments) {
  PublishRun run;
  std::wstring commandLine = Quote(kToolPath);
  for (const std::wstring& argument : arguments) commandLine += L" " + Quote(argument);

  CreateDirectoryW(kOutputFolder, nullptr);
  std::wstring name;
  if (!MakeUniqueName(L"run-", name)) return run;
  const std::wstring outPath = std::wstring(kOutputFolder) + L"\\" + name + L".out";
  const std::wstring errPath = std::wstring(kOutputFolder) + L"\\" + name + L".err";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  {
    UniqueHandle out = CreateOutputFile(outPath, inherit);
    UniqueHandle err = CreateOutputFile(errPath, inherit);
    UniqueHandle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!out || !err) return run;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(kToolPath, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
      run.err = "CreateProcessW failed: " + std::to_string(GetLastError());
      return run;
    }
    UniqueHandle processOwner(process.hProcess), threadOwner(process.hThread);
    // A hung tool is ended so that the test fails instead of hanging too.
    if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
  }
  run.out = ReadAndDelete(outPath);
  run.err = ReadAndDelete(errPath);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }
