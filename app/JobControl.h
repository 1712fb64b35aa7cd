// The window's side of the worker jobs: starting, pausing, polling and
// closing, and applying a finished job's result to the window's state.
// Everything here runs on the window's thread.
#pragma once

#include "app/InstallerWindow.h"

// Starts the prepare job on the directory in the edit box; a failure leaves
// the window without one, silently.
void StartPrepareJob(InstallerWindow& window);

// The main button's start: a download, or an install of a verified package.
// While the prepare job runs it is stopped first and the start happens when
// it has ended.
void StartJob(InstallerWindow& window);

// Asks a running download to stop and keep its progress.
void RequestPause(InstallerWindow& window);

// With a job: stop it and hide the window at once; the window is destroyed
// once the job's thread has ended. Without one: destroy the window now.
void RequestClose(InstallerWindow& window);

// Takes the version, size and Discord link the job published, once per job.
void TakeManifestInfo(InstallerWindow& window);

// Timer 1: copies the job's progress and applies its result when it has ended.
void PollJob(InstallerWindow& window);

void ApplyPrepareResult(InstallerWindow& window);
void ApplyDownloadResult(InstallerWindow& window);
void ApplyInstallResult(InstallerWindow& window);

// Log-off or shutdown: the system gives the process little time, so the job
// gets at most three seconds to stop and save its progress.
void WaitForJobAtEndSession(InstallerWindow& window);

// After the message loop: a job still held is stopped and waited for without
// limit, since its thread uses the record that is about to be freed; then
// the staging folders stopped installs left are removed.
void WaitForJobAtExit(InstallerWindow& window);
