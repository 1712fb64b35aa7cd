// The window's state machine without the window: what the main button reads
// and does, which controls are usable, the two text lines, and every state
// change a job's end or an edit makes. Only the record is read and written
// here, so each rule can be checked on a bare record.
#pragma once

#include <string>

#include "app/InstallerWindow.h"

// A job is held and it is a download or install job, or a start is pending.
bool IsBusy(const InstallerWindow& window);

// The version and Discord link are still on their way: the prepare job, or a
// download job still reading the manifest, has not published them yet.
bool IsInfoLoading(const InstallerWindow& window);

struct ControlStates {
  const wchar_t* mainCaption;
  bool mainEnabled;
  bool editReadOnly;
  bool browseEnabled;
  bool closeEnabled;
};

ControlStates DecideControls(const InstallerWindow& window);

// The large label of the right panel.
const wchar_t* StageLabel(const InstallerWindow& window);

// The one-line status under the main button.
const wchar_t* StatusLine(const InstallerWindow& window);

// The footer's version line: the manifest's version, or while it is on its
// way, or when it could not be had, a word saying so.
std::wstring VersionLine(const InstallerWindow& window);

// True when the text holds a character the old launcher may not cope with.
bool HasNonAsciiCharacter(const std::wstring& text);

// Any edit of the directory: drops a resume offer, a failure or an installed
// state, keeps a verified package for installing into the new directory.
void ApplyEditChange(InstallerWindow& window, const std::wstring& editText);

// The kind of job the main button starts: an install while a verified package
// is held, a download otherwise.
JobKind NextJobKind(const InstallerWindow& window);

// The state a freshly started download or install job shows. A download
// resumed from a pause keeps showing the bytes already held.
void EnterJobStartedState(InstallerWindow& window, JobKind kind);

// The progress the window shows after a poll: a resumed download that has not
// reported yet keeps the held bytes in view.
ProgressState MergePolledProgress(JobKind jobKind, const ProgressState& polled,
                                  const ProgressState& shown);

// The prepare job's end: offers the launcher of a game already installed,
// or else a held download, when it belongs to the directory still in the
// edit box.
void ApplyPrepareOutcome(InstallerWindow& window, const WorkerJob& job,
                         const std::wstring& editText);

// A download job's end. True when the verified package is to be installed at once.
bool ApplyDownloadOutcome(InstallerWindow& window, const DownloadOutcome& outcome);

// The status line for another release standing in the directory, from its
// recorded version (UTF-8) and the manifest's (either may be empty).
std::wstring OtherReleaseStatus(const std::string& installedVersion,
                                const std::wstring& latestVersion);

// The game stands in the directory: the main button starts its launcher.
void EnterInstalledState(InstallerWindow& window, const std::wstring& launcherPath,
                         const std::wstring& statusText);

// An install job's end.
void ApplyInstallOutcome(InstallerWindow& window, const InstallOutcome& outcome);
