// The desktop shortcut on a real desktop folder of the test prefix: its name,
// its fields read back through the shell, and failures that leave nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "install/DesktopShortcut.h"
#include "folder/PathUtils.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Fixture for every test here: DesktopTest, built with the name "shortcut", supplies scratch_ and
// desktop_, and SetUp adds a game folder holding a launcher file for the shortcut to point at.
class DesktopShortcutTest : public DesktopTest {
 protected:
  DesktopShortcutTest() : DesktopTest(L"shortcut") {}

  void SetUp() override {
    DesktopTest::SetUp();
    // If the base SetUp already failed fatally, the scratch folder may not exist, and creating the
    // game folder would only add failures that hide the first one.
    if (HasFatalFailure()) return;
    game_ = JoinPath(scratch_.path(), L"Game");
    launcher_ = JoinPath(game_, L"start.exe");
    ASSERT_TRUE(CreateDirectoryW(game_.c_str(), nullptr));
    // The launcher starts with "MZ" but carries no icon resources, so tests that keep it see the
    // shortcut fall back to the installer's own icon.
    ASSERT_TRUE(WriteWholeFile(launcher_, "MZ and nothing else"));
  }

  std::wstring game_;
  std::wstring launcher_;
};

TEST_F(DesktopShortcutTest, FirstShortcutCarriesTheGameTitleAndStartsTheLauncher) {
  ASSERT_TRUE(CreateDesktopShortcut(launcher_, game_));

  // Exactly one entry is allowed: the shortcut under the game title plus ".lnk", with no temporary
  // file beside it.
  EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
  ShellLinkFields fields;
  ASSERT_TRUE(ReadShellLink(JoinPath(desktop_, L"Veyrendal.lnk"), fields));
  // The fields are read back through the shell from the saved link, so this checks the written
  // file and not what was passed in.
  EXPECT_EQ(fields.target, launcher_);
  EXPECT_EQ(fields.workingDirectory, game_);
  EXPECT_EQ(fields.description, L"啟動Veyrendal");
  // This launcher has no icons, so the shortcut shows the installer's own.
  EXPECT_EQ(fields.iconPath, OwnModulePath());
  EXPECT_EQ(fields.iconIndex, 0);
}

TEST_F(DesktopShortcutTest, LauncherWithIconsLendsTheShortcutItsFirstIcon) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  // The system's notepad is copied over the launcher so that the shortcut gets an executable that
  // really carries icons.
  ASSERT_TRUE(CopyFileW(JoinPath(windows, L"notepad.exe").c_str(), launcher_.c_str(), FALSE));
  // With index -1 and no output arrays, ExtractIconExW returns the icon count; asserting at least
  // one keeps the test from passing on a copy that has no icons.
  ASSERT_GT(ExtractIconExW(launcher_.c_str(), -1, nullptr, nullptr, 0), 0u);
  ASSERT_TRUE(CreateDesktopShortcut(launcher_, game_));

  ShellLinkFields fields;
  ASSERT_TRUE(ReadShellLink(JoinPath(desktop_, L"Veyrendal.lnk"), fields));
  EXPECT_EQ(fields.iconPath, launcher_);
  EXPECT_EQ(fields.iconIndex, 0);
}

TEST_F(DesktopShortcutTest, TakenNamesAreSkippedAndNeverReplaced) {
  // Each case lists the files and folders that take names before the call, and the name the new
  // shortcut must land on.
  const struct {
    std::vector<const wchar_t*> files;
    std::vector<const wchar_t*> directories;
    const wchar_t* expected;
  } cases[] = {
      {{L"Veyrendal.lnk", L"Veyrendal (2).lnk"}, {}, L"Veyrendal (3).lnk"},
      {{}, {L"Veyrendal.lnk"}, L"Veyrendal (2).lnk"},
      {{L"Veyrendal.lnk", L"Veyrendal (3).lnk"}, {}, L"Veyrendal (2).lnk"},
  };
  // The cases show that a file or a folder both count as taken, and that the first free number is
  // used even when a higher one is taken (taken: plain and "(3)", result "(2)").
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The desktop is rebuilt for each case so that names left by the previous case do not count as
    // taken.
    ASSERT_TRUE(RemoveTree(desktop_));
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
    // The expected listing is the new name plus every name placed beforehand, sorted for
    // comparison with ListFolder.
    std::vector<std::wstring> expectedNames{c.expected};
    for (const wchar_t* name : c.files) {
      ASSERT_TRUE(WriteWholeFile(JoinPath(desktop_, name), "someone else's"));
      expectedNames.push_back(name);
    }
    for (const wchar_t* name : c.directories) {
      ASSERT_TRUE(CreateDirectoryW(JoinPath(desktop_, name).c_str(), nullptr));
      expectedNames.push_back(name);
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    // UseDesktop is called only after the folder is rebuilt.
    UseDesktop(desktop_);

    ASSERT_TRUE(CreateDesktopShortcut(launcher_, game_));
    EXPECT_EQ(ListFolder(desktop_), expectedNames);
    // Every file that took a name keeps its bytes, so no taken name was overwritten.
    for (const wchar_t* name : c.files) {
      EXPECT_EQ(ReadWholeFile(JoinPath(desktop_, name)), "someone else's") << name;
    }
    ShellLinkFields fields;
    EXPECT_TRUE(ReadShellLink(JoinPath(desktop_, c.expected), fields));
    EXPECT_EQ(fields.target, launcher_);
  }
}

// The names go from "Veyrendal.lnk" through "Veyrendal (2).lnk" to
// "Veyrendal (999).lnk".
void TakeEveryName(const std::wstring& desktop) {
  // That makes 999 files in all: the plain name, then numbers 2 through 999.
  ASSERT_TRUE(WriteWholeFile(JoinPath(desktop, L"Veyrendal.lnk"), "taken"));
  for (unsigned n = 2; n <= 999; ++n) {
    ASSERT_TRUE(WriteWholeFile(
        JoinPath(desktop, L"Veyrendal (" + std::to_wstring(n) + L").lnk"), "taken"));
  }
}

TEST_F(DesktopShortcutTest, EveryNameTakenFailsAndLeavesNoTemporaryFile) {
  TakeEveryName(desktop_);
  const std::vector<std::wstring> before = ListFolder(desktop_);
  UseDesktop(desktop_);

  // The listing is unchanged after the failure, so no temporary link was left behind.
  EXPECT_FALSE(CreateDesktopShortcut(launcher_, game_));
  EXPECT_EQ(ListFolder(desktop_), before);

  // One name free again, the last: it is the one taken.
  ASSERT_TRUE(DeleteFileW(JoinPath(desktop_, L"Veyrendal (999).lnk").c_str()));
  // With the last number free, the listing again equals the one taken before the first call,
  // because that name is back.
  EXPECT_TRUE(CreateDesktopShortcut(launcher_, game_));
  EXPECT_EQ(ListFolder(desktop_), before);
  ShellLinkFields fields;
  EXPECT_TRUE(ReadShellLink(JoinPath(desktop_, L"Veyrendal (999).lnk"), fields));
  EXPECT_EQ(fields.target, launcher_);
}

// A scanner opens the new link for 300 ms at one step of its making: each
// step waits it out and the shortcut is made; a shortcut that fails anyway
// (every name taken) still takes its temporary link away.
struct HeldStep {
  // Label shown by SCOPED_TRACE for the case.
  const char* what;
  // The step at which HoldAtStep starts the scanner.
  ShortcutTestPoint point;
  // Sharing mode the scanner opens with: 0 locks others out, while read plus write sharing lets
  // them in.
  DWORD share;
  // Set for the case that takes every name first, so creation fails and only the cleanup of the
  // temporary link is exercised.
  bool everyNameTaken;
};
// Stays null outside the call under test, so the hook ignores every step there.
const HeldStep* gHeldStep = nullptr;
// The scanner is kept here, not in the hook, so its hold continues while CreateDesktopShortcut
// goes on past the step.
std::unique_ptr<ScannerHold> gScanner;

void HoldAtStep(ShortcutTestPoint point, const std::wstring& temporaryPath) {
  // The hook is called at every step. Only the configured step starts a hold, and only once per
  // case.
  if (gHeldStep == nullptr || point != gHeldStep->point) return;
  gScanner = std::make_unique<ScannerHold>(temporaryPath, 300, gHeldStep->share);
  EXPECT_TRUE(gScanner->holding());
}

TEST_F(DesktopShortcutTest, ScannerHoldingTheTemporaryLinkIsWaitedOut) {
  // A reader that shares read and write, unlike the cases with 0, which share nothing.
  const DWORD readers = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HeldStep cases[] = {
      {"held, sharing nothing, once the name is reserved", ShortcutTestPoint::Reserved, 0, false},
      {"held, sharing nothing, once the link is saved", ShortcutTestPoint::Saved, 0, false},
      {"read once the link is saved", ShortcutTestPoint::Saved, readers, false},
      {"held, sharing nothing, once the link is flushed", ShortcutTestPoint::Flushed, 0, false},
      {"held, sharing nothing, once the shortcut failed", ShortcutTestPoint::Failed, 0, true},
  };
  // Installed for the whole loop, and removed only at the end.
  gDesktopShortcutTestHook = HoldAtStep;
  for (const HeldStep& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(desktop_));
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
    if (c.everyNameTaken) TakeEveryName(desktop_);
    const std::vector<std::wstring> before = ListFolder(desktop_);
    UseDesktop(desktop_);

    // The case is set only around the single call, so steps reached in other code start no hold.
    gHeldStep = &c;
    const bool made = CreateDesktopShortcut(launcher_, game_);
    gHeldStep = nullptr;
    // A null scanner means the configured step was never reached, so nothing was held and the case
    // proved nothing.
    EXPECT_TRUE(gScanner != nullptr) << "the scanner never came";
    gScanner.reset();

    EXPECT_EQ(made, !c.everyNameTaken);
    if (c.everyNameTaken) {
      EXPECT_EQ(ListFolder(desktop_), before);
      continue;
    }
    // On success only the final name remains: the temporary link was renamed or removed despite
    // the hold.
    EXPECT_EQ(ListFolder(desktop_), std::vector<std::wstring>{L"Veyrendal.lnk"});
    ShellLinkFields fields;
    EXPECT_TRUE(ReadShellLink(JoinPath(desktop_, L"Veyrendal.lnk"), fields));
    EXPECT_EQ(fields.target, launcher_);
  }
  gDesktopShortcutTestHook = nullptr;
}

// Tests run as root and Wine checks no permissions, so a desktop that takes
// no new file is a missing folder or a file standing where the folder should be.
TEST_F(DesktopShortcutTest, UnwritableDesktopFailsAndLeavesNothing) {
  const struct {
    const char* what;
    bool fileInTheWay;
  } cases[] = {
      {"missing folder", false},
      {"file in place of the folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RemoveTree(desktop_));
    if (c.fileInTheWay) {
      ASSERT_TRUE(WriteWholeFile(desktop_, "not a folder"));
    }
    // The listing is taken from the scratch folder above the desktop, since the desktop itself is
    // missing or is a file.
    const std::vector<std::wstring> before = ListFolder(scratch_.path());
    UseDesktop(desktop_);

    EXPECT_FALSE(CreateDesktopShortcut(launcher_, game_));
    // Nothing new appears beside the desktop either, for example a temporary link written into the
    // parent.
    EXPECT_EQ(ListFolder(scratch_.path()), before);
    if (c.fileInTheWay) EXPECT_EQ(ReadWholeFile(desktop_), "not a folder");
    else EXPECT_TRUE(IsPathAbsent(desktop_));
  }
}

}  // namespace
