// A real installer window in the test process, driven through its message
// queue, with job bodies whose behaviour each test scripts. Linking this file
// also prepares the process as the entry does (COM, common controls, GDI+).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/InstallerWindow.h"
#include "tests/support/ScratchDirectory.h"

// What the scripted job bodies do. Set before the job starts; the bodies only
// read it.
struct JobScript {
  // Prepare job: held bytes to report as a found resume record (0 = none),
  // and whether it waits for a stop or a release before ending.
  std::uint64_t preparedHeld = 0;
  std::uint64_t packageTotal = 1000;
  bool prepareWaits = false;
  // The launcher of a game the prepare job finds installed (empty = none).
  std::wstring preparedInstalledLauncher;
  // Whether the prepare job publishes the manifest's version and link.
  bool prepareInfo = true;
  // Download job: waits for a stop (ending Resumable) or a release (ending
  // with `downloadResult`).
  bool downloadWaits = false;
  std::uint64_t downloadHeld = 400;
  DownloadOutcome downloadResult;
  // Install job: waits for a release before ending with `installResult`.
  bool installWaits = false;
  InstallOutcome installResult;
  // A body that has seen its stop event ends only once released (the window
  // meanwhile shows its stopping state for as long as the test looks).
  bool stopWaitsForRelease = false;
  // The download body ignores its stop event and ends only on a release.
  bool downloadIgnoresStop = false;
  // The body throws where it would have returned (after any wait).
  bool downloadThrows = false;
  bool installThrows = false;
};

extern JobScript g_script;
extern std::atomic<int> g_prepareRuns;
extern std::atomic<int> g_downloadRuns;
extern std::atomic<int> g_installRuns;
extern std::atomic<bool> g_downloadReturned;

// Job bodies that follow g_script.
extern const JobBodies kScriptedBodies;
// The same, with downloads and installs keeping the system awake as the
// installer's own bodies do.
extern const JobBodies kScriptedBodiesKeepingAwake;

// Lets one waiting scripted body end.
void ReleaseOneJob();
// Lets every scripted body end, now and later.
void ReleaseAllJobs();
void ResetScript();

// The manifest the scripted bodies publish.
inline constexpr char kScriptVersion[] = "3.1.4";
inline constexpr char kScriptDiscord[] = "https://discord.gg/talvoria";
inline constexpr wchar_t kPauseMessage[] = L"已暫停。可以繼續下載或關閉安裝器。";

class WindowDriver {
 public:
  explicit WindowDriver(const JobBodies& bodies);
  ~WindowDriver();

  // Creates the window as the installer does; false when creation failed.
  bool Open();
  HWND hwnd() const { return hwnd_; }
  InstallerWindow& record() { return *record_; }
  bool IsOpen() const { return hwnd_ != nullptr && IsWindow(hwnd_); }

  // Pumps the thread's messages until the condition holds or the time is up.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000);
  void PumpFor(DWORD milliseconds);
  // Pumps until the window holds no job.
  bool WaitForNoJob(DWORD timeoutMs = 15000);

  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  std::wstring Text(int id) const;
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  bool EditReadOnly() const;
  // A press of a button as its click notification reaches the window.
  void Press(int id);
  // A double-click on a button as the mouse delivers it: the button control
  // itself turns the messages into its notifications (an owner-drawn button
  // sends BN_CLICKED, then BN_DOUBLECLICKED for the second click).
  void DoubleClick(int id);
  // One key pressed and let go as the keyboard delivers it: to the control
  // with the focus (the window when none has it), through the message loop's
  // dialog navigation; with Shift held when asked.
  void Key(UINT virtualKey, bool shift = false);
  // The control (or the window) with the focus; null when it is elsewhere.
  HWND Focus() const;
  // Replaces the edit box's text as typing or the folder dialog would.
  void TypeDirectory(const std::wstring& text);

  bool sawQuit() const { return sawQuit_; }
  WPARAM quitCode() const { return quitCode_; }

  // Saves what the screen shows of the window as build/artifacts/window/NAME.png.
  void SaveScreenshot(const std::wstring& name);

  // What the shell sends once the window's taskbar button exists (no taskbar
  // of Wine's sends it).
  void AnnounceTaskbarButton();

 private:
  std::unique_ptr<InstallerWindow> record_;
  HWND hwnd_ = nullptr;
  bool sawQuit_ = false;
  WPARAM quitCode_ = 0;
};

// Another program's window, brought in front of the installer while it lives.
class WindowInFront {
 public:
  WindowInFront();
  ~WindowInFront();
  WindowInFront(const WindowInFront&) = delete;
  WindowInFront& operator=(const WindowInFront&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// Taskbar progress in a failure message: "paused 400/1000".
inline void PrintTo(const TaskbarProgress& progress, std::ostream* out) {
  const char* names[] = {"none", "indeterminate", "normal", "?", "error", "?", "?", "?", "paused"};
  const int state = static_cast<int>(progress.state);
  *out << (state >= 0 && state <= 8 ? names[state] : "?") << ' ' << progress.completed << '/'
       << progress.total;
}

// The running test's name, which names its folder and its pictures.
std::wstring TestName();

// The scratch folder I:\window-tests\NAME, named exactly: the window shows
// its path, so the text on screen is the same in every run.
inline std::wstring WindowTestFolder(const std::wstring& name) { return L"window-tests\\" + name; }
// The remembered install directory as the registry holds it now.
std::wstring ReadRememberedDirectory();
