// The window's state machine on a bare record, without a window: captions and
// enabled controls, the stage label and status line, and the state changes of
// edits, job starts and job ends, each as a table of cases.
#include <gtest/gtest.h>

#include <string>

#include "app/AppMessages.h"
#include "app/WindowState.h"
#include "core/Utf8.h"

namespace {

// Stubs with the signatures of the three job bodies; each returns a default-constructed outcome,
// so a record and its jobs can be built with no body doing any work.
PrepareOutcome NoPrepare(const std::wstring&, HANDLE, ProgressCallbackFn, ManifestInfoCallbackFn,
                         void*) {
  return {};
}
DownloadOutcome NoDownload(const std::wstring&, HANDLE, ProgressCallbackFn, void*,
                           ManifestInfoCallbackFn) {
  return {};
}
InstallOutcome NoInstall(const std::wstring&, const DownloadOutcome&, HANDLE, ProgressCallbackFn,
                         void*) {
  return {};
}
// The stubs in the order the JobBodies initializer takes them: prepare, download, install.
const JobBodies kNoBodies = {NoPrepare, NoDownload, NoInstall};

// An int table column holds either a JobKind value, cast when the record is built, or NoJob for a
// record without a job.
enum HeldJob { NoJob = -1 };

// A record as the window would hold it; a held job never gets a thread here.
struct Record {
  // Built with a null window handle and the stub bodies; for any heldJob other than NoJob a
  // WorkerJob of that kind with an empty directory is put in window.job, so IsBusy and
  // IsInfoLoading see a job of that kind.
  explicit Record(int heldJob = NoJob) : window(nullptr, kNoBodies) {
    if (heldJob != NoJob) {
      window.job.reset(new WorkerJob(static_cast<JobKind>(heldJob), L"", kNoBodies));
    }
  }
  InstallerWindow window;
};

// Unset arguments stay 0, so Progress(ReadingManifest) means that stage with nothing done, no
// total and no rate.
ProgressState Progress(ProgressStage stage, std::uint64_t done = 0, std::uint64_t total = 0,
                       std::uint64_t rate = 0) {
  ProgressState state;
  state.stage = stage;
  state.done = done;
  state.total = total;
  state.bytesPerSecond = rate;
  return state;
}

// Stage, done, total and rate must all match; these are the four fields the cases set.
bool SameProgress(const ProgressState& a, const ProgressState& b) {
  return a.stage == b.stage && a.done == b.done && a.total == b.total &&
         a.bytesPerSecond == b.bytesPerSecond;
}

// The table shows two overriding rules: a pending start replaces every caption with the preparing
// caption and disables the button, while closing keeps the state's caption and only disables it.
// Pausing and Installing are disabled either way.
TEST(WindowState, MainButtonCaptionAndEnabledFollowStatePendingAndClosing) {
  struct Case {
    UiState state;
    bool startPending;
    bool closing;
    const wchar_t* caption;
    bool enabled;
  } cases[] = {
      {Idle, false, false, L"開始安裝", true},
      {DownloadRunning, false, false, L"暫停下載", true},
      {Pausing, false, false, L"正在暫停…", false},
      {Paused, false, false, L"繼續下載", true},
      {DownloadFailed, false, false, L"重試下載", true},
      {Installing, false, false, L"正在安裝…", false},
      {InstallReady, false, false, L"重新安裝", true},
      {Installed, false, false, L"立即啟動遊戲", true},
      // A pending start hides every state's caption and blocks the button.
      {Idle, true, false, L"準備下載…", false},
      {Paused, true, false, L"準備下載…", false},
      {InstallReady, true, false, L"準備下載…", false},
      // Closing keeps the caption but no press may start anything.
      {DownloadRunning, false, true, L"暫停下載", false},
      {Idle, false, true, L"開始安裝", false},
      {Installed, false, true, L"立即啟動遊戲", false},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.uiState = c.state;
    record.window.startPending = c.startPending;
    record.window.closing = c.closing;
    const ControlStates states = DecideControls(record.window);
    EXPECT_STREQ(states.mainCaption, c.caption) << "state " << c.state;
    EXPECT_EQ(states.mainEnabled, c.enabled) << "state " << c.state << " pending "
                                             << c.startPending << " closing " << c.closing;
  }
}

// Busy, per the cases, means any download or install job, or a Prepare job only while a start is
// pending; busy makes the edit read-only and disables browse. Closing disables the close button
// whatever the job is, and does not by itself make the window busy.
TEST(WindowState, BusyLocksTheDirectoryAndClosingLocksTheCloseButton) {
  struct Case {
    int job;
    bool startPending;
    bool closing;
    bool busy;
    bool closeEnabled;
  } cases[] = {
      {NoJob, false, false, false, true},
      {Prepare, false, false, false, true},
      {Prepare, true, false, true, true},
      {DownloadPackage, false, false, true, true},
      {InstallPackage, false, false, true, true},
      {DownloadPackage, false, true, true, false},
      {Prepare, false, true, false, false},
  };
  for (const Case& c : cases) {
    Record record(c.job);
    record.window.startPending = c.startPending;
    record.window.closing = c.closing;
    const ControlStates states = DecideControls(record.window);
    EXPECT_EQ(IsBusy(record.window), c.busy) << "job " << c.job << " pending " << c.startPending;
    EXPECT_EQ(states.editReadOnly, c.busy) << "job " << c.job;
    EXPECT_EQ(states.browseEnabled, !c.busy) << "job " << c.job;
    EXPECT_EQ(states.closeEnabled, c.closeEnabled) << "job " << c.job;
  }
}

// By the cases: with no job nothing is loading; a Prepare job is loading at any stage until
// infoTaken; a download job only while still at ReadingManifest and until infoTaken; an install
// job never.
TEST(WindowState, InfoIsLoadingOnlyUntilTheJobPublishedIt) {
  struct Case {
    int job;
    bool infoTaken;
    ProgressStage stage;
    bool loading;
  } cases[] = {
      {NoJob, false, ReadingManifest, false},
      {Prepare, false, ReadingManifest, true},
      {Prepare, false, Downloading, true},
      {Prepare, true, ReadingManifest, false},
      {DownloadPackage, false, ReadingManifest, true},
      {DownloadPackage, false, Downloading, false},
      {DownloadPackage, true, ReadingManifest, false},
      {InstallPackage, false, CheckingZip, false},
      {InstallPackage, false, ReadingManifest, false},
  };
  for (const Case& c : cases) {
    Record record(c.job);
    record.window.infoTaken = c.infoTaken;
    record.window.progressSnapshot.stage = c.stage;
    EXPECT_EQ(IsInfoLoading(record.window), c.loading)
        << "job " << c.job << " taken " << c.infoTaken << " stage " << c.stage;
  }
}

// The rules apply in order: closing wins over every state; Paused and DownloadFailed pick their
// label from the stage at which they stopped; the running states name their current stage. The
// unknown stage 99 falls back to the downloading label.
TEST(WindowState, StageLabelTakesTheFirstMatchingRule) {
  struct Case {
    bool closing;
    UiState state;
    ProgressStage stage;
    const wchar_t* label;
  } cases[] = {
      {true, Idle, ReadingManifest, L"正在關閉"},
      {true, DownloadRunning, Downloading, L"正在關閉"},
      {false, Idle, Downloading, L"等待下載"},
      {false, Pausing, Downloading, L"正在暫停"},
      {false, Paused, VerifyingZip, L"驗證已暫停"},
      {false, Paused, Downloading, L"下載已暫停"},
      {false, Paused, ReadingManifest, L"下載已暫停"},
      {false, DownloadFailed, ReadingManifest, L"讀取設定失敗"},
      {false, DownloadFailed, VerifyingZip, L"校驗失敗"},
      {false, DownloadFailed, Downloading, L"下載失敗"},
      {false, DownloadFailed, Extracting, L"下載失敗"},
      {false, InstallReady, Extracting, L"安裝失敗"},
      {false, Installed, MovingFiles, L"安裝完成"},
      {false, DownloadRunning, ReadingManifest, L"讀取伺服器設定"},
      {false, DownloadRunning, Downloading, L"下載中"},
      {false, DownloadRunning, VerifyingZip, L"正在驗證 ZIP"},
      {false, Installing, CheckingZip, L"正在檢查 ZIP 結構"},
      {false, Installing, Extracting, L"解壓安裝中"},
      {false, Installing, MovingFiles, L"正在移入遊戲檔案"},
      {false, Installing, VerifyingZip, L"正在驗證 ZIP"},
      {false, Installing, static_cast<ProgressStage>(99), L"下載中"},  // not a stage the jobs know
  };
  for (const Case& c : cases) {
    Record record;
    record.window.closing = c.closing;
    record.window.uiState = c.state;
    record.window.progressSnapshot.stage = c.stage;
    EXPECT_STREQ(StageLabel(record.window), c.label)
        << "closing " << c.closing << " state " << c.state << " stage " << c.stage;
  }
}

// Closing replaces any text; Installed with an empty statusText shows the shortcut line; otherwise
// statusText is shown as it is, empty included.
TEST(WindowState, StatusLineShowsClosingThenTheShortcutLineThenTheStatusText) {
  struct Case {
    bool closing;
    UiState state;
    const wchar_t* statusText;
    const wchar_t* line;
  } cases[] = {
      {true, DownloadRunning, L"x", L"正在停止目前作業，請稍候。"},
      {true, Installed, L"", L"正在停止目前作業，請稍候。"},
      {false, Installed, L"", L"桌面捷徑已建立，可立即啟動遊戲。"},
      {false, Installed, L"無法啟動遊戲，請確認登入器仍在安裝目錄。",
       L"無法啟動遊戲，請確認登入器仍在安裝目錄。"},
      {false, Idle, L"", L""},
      {false, DownloadFailed, L"下載失敗。", L"下載失敗。"},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.closing = c.closing;
    record.window.uiState = c.state;
    record.window.statusText = c.statusText;
    EXPECT_STREQ(StatusLine(record.window), c.line) << "state " << c.state;
  }
}

// Every edit clears launcherPath and the progress snapshot but keeps downloadOutcome.status. A
// Verified package takes Idle or InstallReady to InstallReady with the new-directory line; every
// other state drops to Idle with an empty line. The cases give the path warning for 遊戲 and é, in
// either state, and not for ~ or 0x7F.
TEST(WindowState, EditChangeDropsEveryStateButAVerifiedPackage) {
  struct Case {
    UiState state;
    DownloadStatus downloadStatus;
    const wchar_t* text;
    UiState newState;
    const wchar_t* status;
  } cases[] = {
      {Paused, Resumable, L"I:\\Games", Idle, L""},
      {DownloadFailed, Failed, L"I:\\Games", Idle, L""},
      {Installed, Failed, L"I:\\Other", Idle, L""},
      {Idle, Failed, L"", Idle, L""},
      {InstallReady, Verified, L"I:\\Other", InstallReady, L"可將已驗證的 ZIP 安裝到新選擇的目錄。"},
      {Idle, Verified, L"I:\\Other", InstallReady, L"可將已驗證的 ZIP 安裝到新選擇的目錄。"},
      // The warning replaces either text, in the same state.
      {Paused, Resumable, L"I:\\遊戲", Idle, L"路徑含中文或特殊字元，舊版登入器可能無法啟動。"},
      {InstallReady, Verified, L"I:\\Caf\u00e9", InstallReady,
       L"路徑含中文或特殊字元，舊版登入器可能無法啟動。"},
      {Idle, Failed, L"I:\\~\x7f", Idle, L""},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.uiState = c.state;
    record.window.downloadOutcome.status = c.downloadStatus;
    record.window.statusText = L"earlier";
    record.window.launcherPath = L"I:\\Games\\Launcher.exe";
    record.window.progressSnapshot = Progress(Downloading, 5, 10, 3);
    ApplyEditChange(record.window, c.text);
    EXPECT_EQ(record.window.uiState, c.newState) << "from " << c.state;
    EXPECT_EQ(record.window.statusText, c.status) << "from " << c.state;
    EXPECT_TRUE(record.window.launcherPath.empty());
    EXPECT_TRUE(SameProgress(record.window.progressSnapshot, ProgressState{}));
    EXPECT_EQ(record.window.downloadOutcome.status, c.downloadStatus);
  }
}

// Only a Verified package leads to an install; Failed and Resumable both lead to a download.
TEST(WindowState, NextJobInstallsOnlyAVerifiedPackage) {
  struct Case {
    DownloadStatus status;
    JobKind kind;
  } cases[] = {{Failed, DownloadPackage}, {Resumable, DownloadPackage}, {Verified, InstallPackage}};
  for (const Case& c : cases) {
    Record record;
    record.window.downloadOutcome.status = c.status;
    EXPECT_EQ(NextJobKind(record.window), c.kind) << "status " << c.status;
  }
}

// statusText is cleared every time. Held bytes survive only when resuming from Paused outside
// verification: Paused at Downloading 40/100 with rate 7 becomes ReadingManifest 40/100 with rate
// 0. A pause during VerifyingZip, a failure or Idle restart at ReadingManifest with zeros, and an
// install starts at CheckingZip with zeros.
TEST(WindowState, AStartedJobShowsHeldBytesOnlyWhenResumingAPausedDownload) {
  struct Case {
    UiState state;
    ProgressState before;
    JobKind kind;
    UiState newState;
    ProgressState after;
  } cases[] = {
      {Paused, Progress(Downloading, 40, 100, 7), DownloadPackage, DownloadRunning,
       Progress(ReadingManifest, 40, 100)},
      {Paused, Progress(ReadingManifest, 40, 100), DownloadPackage, DownloadRunning,
       Progress(ReadingManifest, 40, 100)},
      // A pause during verification restarts from the manifest with nothing shown.
      {Paused, Progress(VerifyingZip, 40, 100), DownloadPackage, DownloadRunning,
       Progress(ReadingManifest)},
      {DownloadFailed, Progress(Downloading, 40, 100), DownloadPackage, DownloadRunning,
       Progress(ReadingManifest)},
      {Idle, Progress(Downloading, 40, 100), DownloadPackage, DownloadRunning,
       Progress(ReadingManifest)},
      {InstallReady, Progress(Downloading, 40, 100), InstallPackage, Installing,
       Progress(CheckingZip)},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.uiState = c.state;
    record.window.progressSnapshot = c.before;
    record.window.statusText = L"earlier";
    EnterJobStartedState(record.window, c.kind);
    EXPECT_EQ(record.window.uiState, c.newState) << "from " << c.state;
    EXPECT_TRUE(record.window.statusText.empty());
    EXPECT_TRUE(SameProgress(record.window.progressSnapshot, c.after))
        << "from " << c.state << " stage " << c.before.stage << ": shows "
        << record.window.progressSnapshot.done << "/" << record.window.progressSnapshot.total;
  }
}

// For a download, the shown held bytes are kept while the poll reports ReadingManifest with
// nothing done and the shown stage is ReadingManifest as well; the first real report, 41/100 at
// rate 5, replaces them. Shown bytes at Downloading are not kept, and an install always takes the
// poll as it is.
TEST(WindowState, APolledDownloadKeepsItsHeldBytesUntilItReports) {
  struct Case {
    JobKind kind;
    ProgressState polled;
    ProgressState shown;
    ProgressState result;
  } cases[] = {
      {DownloadPackage, Progress(ReadingManifest), Progress(ReadingManifest, 40, 100),
       Progress(ReadingManifest, 40, 100)},
      {DownloadPackage, Progress(Downloading, 41, 100, 5), Progress(ReadingManifest, 40, 100),
       Progress(Downloading, 41, 100, 5)},
      {DownloadPackage, Progress(ReadingManifest, 0, 0), Progress(ReadingManifest, 0, 0),
       Progress(ReadingManifest)},
      {DownloadPackage, Progress(ReadingManifest, 0, 0), Progress(Downloading, 40, 100),
       Progress(ReadingManifest)},
      {InstallPackage, Progress(ReadingManifest), Progress(ReadingManifest, 40, 100),
       Progress(ReadingManifest)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameProgress(MergePolledProgress(c.kind, c.polled, c.shown), c.result))
        << "kind " << c.kind << " polled stage " << c.polled.stage;
  }
}

// A resume is offered only from Idle, with some bytes held and a job directory equal to the edit
// text character for character: a different letter case or a trailing backslash is enough to
// refuse it. A refused offer leaves the state as it was, an empty line and zeroed progress.
TEST(WindowState, APreparedResumeIsOfferedOnlyForTheSameDirectoryText) {
  struct Case {
    UiState state;
    std::uint64_t held;
    const wchar_t* jobDirectory;
    const wchar_t* editText;
    bool offered;
  } cases[] = {
      {Idle, 40, L"I:\\Games", L"I:\\Games", true},
      {Idle, 0, L"I:\\Games", L"I:\\Games", false},
      {Idle, 40, L"I:\\Games", L"I:\\games", false},
      {Idle, 40, L"I:\\Games", L"I:\\Games\\", false},
      {Idle, 40, L"I:\\Games", L"I:\\Other", false},
      {DownloadFailed, 40, L"I:\\Games", L"I:\\Games", false},
      {InstallReady, 40, L"I:\\Games", L"I:\\Games", false},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.uiState = c.state;
    // Set so that each case checks ApplyPrepareOutcome clears it, offered or not.
    record.window.startPending = true;
    WorkerJob job(Prepare, c.jobDirectory, kNoBodies);
    // The held count goes in the job's progress at Downloading, against a total of 100.
    job.progress = Progress(Downloading, c.held, 100);
    ApplyPrepareOutcome(record.window, job, c.editText);
    EXPECT_FALSE(record.window.startPending);
    if (c.offered) {
      EXPECT_EQ(record.window.uiState, Paused);
      EXPECT_EQ(record.window.statusText, L"已讀取續傳紀錄，繼續時將核對下載來源。");
      EXPECT_TRUE(SameProgress(record.window.progressSnapshot, job.progress));
    } else {
      EXPECT_EQ(record.window.uiState, c.state) << c.jobDirectory << " vs " << c.editText;
      EXPECT_TRUE(record.window.statusText.empty());
      EXPECT_TRUE(SameProgress(record.window.progressSnapshot, ProgressState{}));
    }
  }
}

// What stands in the folder, as the prepare job finds it at start-up and as a
// download job finds it before any download: the game to start with its own
// line for this release or another one, and a line announcing an interrupted
// install that the first press finishes.
TEST(WindowState, WhatStandsInTheFolderIsOfferedWithItsLine) {
  // The same four situations go through the prepare path and the download path, and both must land
  // in Installed with the same launcher, the same line and the launch caption.
  const wchar_t kLauncher[] = L"I:\\Games\\bin\\start.exe";
  struct Case {
    const char* what;
    bool otherRelease;
    std::string installedVersion;
    std::wstring latestVersion;
    const wchar_t* line;
  } releases[] = {
      {"this release", false, "", L"1.4", L"遊戲已安裝在此資料夾，可立即啟動。"},
      {"another release", true, "1.3", L"1.4",
       L"此資料夾已安裝版本 1.3（最新版本 1.4），可立即啟動；選擇其他資料夾可安裝新版本。"},
      {"another release, the latest version unknown", true, "1.3", L"",
       L"此資料夾已安裝版本 1.3，可立即啟動；選擇其他資料夾可安裝新版本。"},
      {"another release of no recorded version", true, "", L"1.4",
       L"此資料夾已安裝其他版本的遊戲，可立即啟動；選擇其他資料夾可安裝新版本。"},
  };
  for (const Case& c : releases) {
    SCOPED_TRACE(c.what);
    Record prepared;
    // The latest version comes from versionText on the prepare path and from the outcome's
    // manifest on the download path; when it is empty the line leaves out the parenthesised latest
    // version.
    prepared.window.versionText = c.latestVersion;
    WorkerJob job(Prepare, L"I:\\Games", kNoBodies);
    job.prepareOutcome.installedLauncherPath = kLauncher;
    job.prepareOutcome.otherRelease = c.otherRelease;
    job.prepareOutcome.installedVersion = c.installedVersion;
    ApplyPrepareOutcome(prepared.window, job, L"I:\\Games");
    EXPECT_EQ(prepared.window.uiState, Installed);
    EXPECT_EQ(prepared.window.launcherPath, kLauncher);
    EXPECT_EQ(prepared.window.statusText, c.line);
    EXPECT_STREQ(DecideControls(prepared.window).mainCaption, L"立即啟動遊戲");

    Record downloaded;
    downloaded.window.uiState = DownloadRunning;
    DownloadOutcome outcome;
    // The download path reports the same situations through the outcome's status.
    outcome.status = c.otherRelease ? OtherReleaseInstalled : AlreadyInstalled;
    outcome.launcherPath = kLauncher;
    outcome.installedVersion = c.installedVersion;
    outcome.manifest.version = WideToUtf8(c.latestVersion);
    // Returns false as there is nothing to install, and the stored status becomes Failed.
    EXPECT_FALSE(ApplyDownloadOutcome(downloaded.window, outcome));
    EXPECT_EQ(downloaded.window.uiState, Installed);
    EXPECT_EQ(downloaded.window.launcherPath, kLauncher);
    EXPECT_EQ(downloaded.window.statusText, c.line);
    EXPECT_EQ(downloaded.window.downloadOutcome.status, Failed) << "no package is held";
  }

  // An interrupted install found at start-up leaves the window Idle, with a line saying the first
  // press finishes it, under the usual start caption.
  Record interrupted;
  WorkerJob job(Prepare, L"I:\\Games", kNoBodies);
  job.prepareOutcome.interruptedInstall = true;
  ApplyPrepareOutcome(interrupted.window, job, L"I:\\Games");
  EXPECT_EQ(interrupted.window.uiState, Idle);
  EXPECT_EQ(interrupted.window.statusText, L"上次的安裝尚未完成，按下「開始安裝」即可完成。");
  EXPECT_STREQ(DecideControls(interrupted.window).mainCaption, L"開始安裝");
}

// Resumable goes to Paused and Verified to InstallReady, the only case returning true, for an
// install at once; Failed and the unknown status 7 go to DownloadFailed. For Verified and Failed
// an empty message gets a default line, and in every case the status and package path are stored.
TEST(WindowState, ADownloadEndMapsItsStatusToAStateAndLine) {
  struct Case {
    DownloadStatus status;
    const wchar_t* message;
    UiState state;
    const wchar_t* line;
    bool installNow;
  } cases[] = {
      {Resumable, L"已暫停。可以繼續下載或關閉安裝器。", Paused,
       L"已暫停。可以繼續下載或關閉安裝器。", false},
      {Verified, L"", InstallReady, L"ZIP 已驗證，可開始安裝。", true},
      {Failed, L"無法連線。", DownloadFailed, L"無法連線。", false},
      {Failed, L"", DownloadFailed, L"下載失敗。", false},
      {static_cast<DownloadStatus>(7), L"", DownloadFailed, L"下載失敗。", false},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.uiState = DownloadRunning;
    DownloadOutcome outcome;
    outcome.status = c.status;
    outcome.message = c.message;
    outcome.packagePath = L"I:\\Games\\package.zip";
    EXPECT_EQ(ApplyDownloadOutcome(record.window, outcome), c.installNow) << "status " << c.status;
    EXPECT_EQ(record.window.uiState, c.state) << "status " << c.status;
    EXPECT_EQ(record.window.statusText, c.line) << "status " << c.status;
    EXPECT_EQ(record.window.downloadOutcome.status, c.status);
    EXPECT_EQ(record.window.downloadOutcome.packagePath, L"I:\\Games\\package.zip");
  }
}

// Success gives Installed with the outcome's launcher path and drops the package; a failure that
// must redownload gives DownloadFailed and drops it too; any other failure gives InstallReady and
// keeps the Verified package, with a default line when the message is empty. A non-empty message
// is shown as it is.
TEST(WindowState, AnInstallEndKeepsThePackageOnlyWhenItIsStillThere) {
  struct Case {
    bool succeeded;
    bool mustRedownload;
    const wchar_t* message;
    UiState state;
    const wchar_t* line;
    bool packageKept;
    const wchar_t* launcher;
  } cases[] = {
      {true, false, L"", Installed, L"", false, L"I:\\Games\\Launcher.exe"},
      {true, false, L"無法移除暫存資料夾。", Installed, L"無法移除暫存資料夾。", false,
       L"I:\\Games\\Launcher.exe"},
      {false, true, L"已驗證的 ZIP 不在快取中，請重新下載。", DownloadFailed,
       L"已驗證的 ZIP 不在快取中，請重新下載。", false, L""},
      {false, false, L"磁碟空間不足。", InstallReady, L"磁碟空間不足。", true, L""},
      {false, false, L"", InstallReady, L"無法完成安裝，已保留下載的 ZIP。", true, L""},
  };
  for (const Case& c : cases) {
    Record record;
    record.window.uiState = Installing;
    record.window.downloadOutcome.status = Verified;
    record.window.downloadOutcome.packagePath = L"I:\\Games\\package.zip";
    InstallOutcome outcome;
    outcome.succeeded = c.succeeded;
    outcome.mustRedownload = c.mustRedownload;
    outcome.message = c.message;
    // Only a successful outcome carries a launcher path; for the failing cases the record's path
    // is expected to stay empty.
    if (c.succeeded) outcome.launcherPath = L"I:\\Games\\Launcher.exe";
    ApplyInstallOutcome(record.window, outcome);
    EXPECT_EQ(record.window.uiState, c.state) << c.line;
    EXPECT_EQ(record.window.statusText, c.line);
    EXPECT_EQ(record.window.downloadOutcome.status == Verified, c.packageKept) << c.line;
    EXPECT_EQ(record.window.downloadOutcome.packagePath.empty(), !c.packageKept) << c.line;
    EXPECT_EQ(record.window.launcherPath, c.launcher);
  }
}

}  // namespace
