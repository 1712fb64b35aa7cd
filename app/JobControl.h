// The window's side of the worker jobs: starting, pausing, polling and
// closing, and applying a finished job's result to the window's state.
// Everything here runs on the window's thread. Each action returns what it
// changed; the window repaints it (nothing here calls back into the window's
// controls).
#pragma once

#include "app/InstallerWindow.h"
#include "app/WindowChanges.h"

// Starts the prepare job on the directory in the edit box; a failure leaves
// the window without one, silently.
void StartPrepareJob(InstallerWindow& window);

// The main button's start: a download, or an install of a verified package.
// While the prepare job runs it is stopped first and the start happens when
// it has ended.
WindowChanges StartJob(InstallerWindow& window);

// Asks a running download to stop and keep its progress.
WindowChanges RequestPause(InstallerWindow& window);

// With a job: stop it and have the window hidden at once; the window is
// destroyed once the job's thread has ended. Without one: destroy it now.
WindowChanges RequestClose(InstallerWindow& window);

// Takes the version, size and Discord link the job published, once per job.
WindowChanges TakeManifestInfo(InstallerWindow& window);

// Timer 1: copies the job's progress and applies its result when it has ended.
WindowChanges PollJob(InstallerWindow& window);

WindowChanges ApplyPrepareResult(InstallerWindow& window);
WindowChanges ApplyDownloadResult(InstallerWindow& window);
WindowChanges ApplyInstallResult(InstallerWindow& window);

// Log-off or shutdown: the system gives the process little time, so the job
// gets at most three seconds to stop and save its progress.
void WaitForJobAtEndSession(InstallerWindow& window);

// After the message loop: a job still held is stopped and waited for without
// limit, since its thread uses the record that is about to be freed; then
// the staging folders stopped installs left are removed.
void WaitForJobAtExit(InstallerWindow& window);
