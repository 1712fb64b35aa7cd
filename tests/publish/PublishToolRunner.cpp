// Runs the operator tool as a child process with its output on pipes.
#include "tests/publish/PublishToolRunner.h"

#include <process.h>

#include "core/UniqueHandles.h"
#include "core/Utf8.h"

namespace {

constexpr wchar_t kToolPath[] = L"T:\\talvoria-publish.exe";
constexpr DWORD kRunTimeoutMs = 110000;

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

struct PipeReader {
  HANDLE pipe;
  std::string data;
};

unsigned __stdcall ReadAll(void* context) {
  auto* reader = static_cast<PipeReader*>(context);
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(reader->pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    reader->data.append(buffer, read);
  }
  return 0;
}

}  // namespace

PublishRun RunPublish(const std::vector<std::wstring>& arguments) {
  PublishRun run;
  std::wstring commandLine = Quote(kToolPath);
  for (const std::wstring& argument : arguments) commandLine += L" " + Quote(argument);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return run;
  UniqueHandle outReadOwner(outRead), outWriteOwner(outWrite);
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) return run;
  UniqueHandle errReadOwner(errRead), errWriteOwner(errWrite);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  UniqueHandle input = AdoptFileHandle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                                                   &inherit, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(kToolPath, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    run.err = "CreateProcessW failed: " + std::to_string(GetLastError());
    return run;
  }
  UniqueHandle processOwner(process.hProcess), threadOwner(process.hThread);
  // Only the child may hold the write ends now, so the reads end with it.
  outWriteOwner.reset();
  errWriteOwner.reset();

  PipeReader outReader{outRead, {}}, errReader{errRead, {}};
  UniqueHandle outThread(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, ReadAll, &outReader, 0, nullptr)));
  UniqueHandle errThread(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, ReadAll, &errReader, 0, nullptr)));
  // A hung tool is ended so that the test fails instead of hanging too.
  if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  WaitForSingleObject(outThread.get(), INFINITE);
  WaitForSingleObject(errThread.get(), INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  run.out = outReader.data;
  run.err = errReader.data;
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
