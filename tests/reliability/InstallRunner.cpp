// A headless installer for the crash-safety tests: the download job, then the
// install job, into the folder given on the command line, exactly as the
// window runs them. Prints each progress stage as it begins ("stage N"), each
// item the move-in has moved ("moved"), and the outcomes; exits 0 only when
// the game is installed (or found installed).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "core/Utf8.h"
#include "core/WorkerJob.h"
#include "download/DownloadJobs.h"
#include "install/InstallJob.h"
#include "install/MoveIntoPlace.h"

namespace {

int gLastStage = -1;

void PrintStage(const ProgressState& state, void*) {
  if (state.stage != gLastStage) {
    gLastStage = state.stage;
    std::printf("stage %d\n", static_cast<int>(state.stage));
    std::fflush(stdout);
  }
}

void NoInfo(const Manifest&, void*) {}

// Lets the test aim a kill between two moves, or at the shortcut after the
// last one.
void PrintMove(MoveTestPoint point, const std::vector<MoveRecord>&) {
  if (point != MoveTestPoint::AfterMove) return;
  std::printf("moved\n");
  std::fflush(stdout);
}

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fprintf(stderr, "usage: reliability_install_runner INSTALL-DIRECTORY\n");
    return 2;
  }
  const std::wstring directory = argv[1];
  LocalFree(argv);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 3;
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gMoveIntoPlaceTestHook = PrintMove;

  const DownloadOutcome download =
      RunSettledDownloadJob(directory, stop, PrintStage, nullptr, NoInfo);
  std::printf("download %d %s\n", static_cast<int>(download.status), Utf8(download.message).c_str());
  std::fflush(stdout);
  int exitCode = download.status == AlreadyInstalled ? 0 : 1;
  if (download.status == Verified) {
    const InstallOutcome install = RunInstallJob(directory, download, stop, PrintStage, nullptr);
    std::printf("install %d %s\n", install.succeeded ? 1 : 0, Utf8(install.message).c_str());
    std::fflush(stdout);
    exitCode = install.succeeded ? 0 : 1;
  }
  CloseHandle(stop);
  curl_global_cleanup();
  return exitCode;
}
