// The installer window from the keyboard, driven with key messages as the
// keyboard delivers them: where the focus starts and comes back to, the Tab
// order, Enter as the main button from anywhere, Space on the focused
// button, a disabled control handing the focus on, and Esc harmless.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "install/RememberedInstallDirectory.h"
#include "tests/app/WindowTestSupport.h"

namespace {

class WindowKeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetScript();
    ASSERT_FALSE(directory_.empty());
    RememberInstallDirectory(directory_);
    g_script.downloadWaits = true;
    driver_ = std::make_unique<WindowDriver>(kScriptedBodies);
    ASSERT_TRUE(driver_->Open());
    ASSERT_TRUE(driver_->WaitForNoJob());
    SetForegroundWindow(driver_->hwnd());
    driver_->PumpFor(50);
  }

  void TearDown() override { driver_.reset(); }

  WindowDriver& window() { return *driver_; }
  InstallerWindow& record() { return driver_->record(); }
  HWND Control(int id) { return driver_->Control(id); }
  // The control id with the focus, 0 for the window itself, -1 for none.
  int FocusId() {
    HWND focused = window().Focus();
    if (focused == nullptr) return -1;
    return focused == window().hwnd() ? 0 : GetDlgCtrlID(focused);
  }

  ScratchDirectory scratch_{WindowTestFolder(TestName()), ScratchDirectory::Exact};
  const std::wstring directory_ = scratch_.path();
  std::unique_ptr<WindowDriver> driver_;
};

TEST_F(WindowKeyboardTest, TheFocusStartsOnTheMainButtonAndTabWalksTheFourControls) {
  EXPECT_EQ(FocusId(), kIdMainButton);
  const int forward[] = {kIdDiscord, kIdInstallDirectory, kIdBrowse, kIdMainButton};
  for (int id : forward) {
    window().Key(VK_TAB);
    EXPECT_EQ(FocusId(), id);
  }
  const int backward[] = {kIdBrowse, kIdInstallDirectory, kIdDiscord, kIdMainButton};
  for (int id : backward) {
    window().Key(VK_TAB, true);
    EXPECT_EQ(FocusId(), id) << "Shift+Tab";
  }
  // Disabled controls are passed over: browse, while a download runs.
  window().Key(VK_RETURN);
  ASSERT_EQ(record().uiState, DownloadRunning);
  window().Key(VK_TAB);
  window().Key(VK_TAB);
  EXPECT_EQ(FocusId(), kIdInstallDirectory);
  window().Key(VK_TAB);
  EXPECT_EQ(FocusId(), kIdMainButton);
  ReleaseAllJobs();
  ASSERT_TRUE(window().WaitForNoJob());
}

// Enter is the main button, from whatever has the focus, the edit box
// included, and only while the button could be clicked.
TEST_F(WindowKeyboardTest, EnterPressesTheMainButtonWhileItIsEnabled) {
  g_script.stopWaitsForRelease = true;
  const int focusFrom[] = {kIdInstallDirectory, kIdDiscord, kIdBrowse};
  for (int id : focusFrom) {
    SCOPED_TRACE(id);
    SetFocus(Control(id));
    window().Key(VK_RETURN);
    ASSERT_NE(record().job, nullptr);
    EXPECT_EQ(record().job->kind, DownloadPackage);
    EXPECT_EQ(record().uiState, DownloadRunning);
    // Enter again pauses; while pausing the button is disabled, and Enter
    // does nothing.
    window().Key(VK_RETURN);
    EXPECT_EQ(record().uiState, Pausing);
    window().Key(VK_RETURN);
    EXPECT_EQ(record().uiState, Pausing);
    ReleaseOneJob();
    ASSERT_TRUE(window().WaitForNoJob());
    EXPECT_EQ(record().uiState, Paused);
  }
  EXPECT_EQ(g_downloadRuns, 3);
  EXPECT_EQ(record().discordUrl.empty(), false);
}

TEST_F(WindowKeyboardTest, SpacePressesTheFocusedButtonAndEscapeDoesNothing) {
  SetFocus(Control(kIdMainButton));
  window().Key(VK_SPACE);
  ASSERT_NE(record().job, nullptr);
  EXPECT_EQ(record().uiState, DownloadRunning);
  // Esc neither pauses, nor closes, nor stops anything.
  for (int id : {kIdMainButton, kIdInstallDirectory, kIdDiscord}) {
    SetFocus(Control(id));
    window().Key(VK_ESCAPE);
  }
  EXPECT_EQ(record().uiState, DownloadRunning);
  EXPECT_FALSE(record().closing);
  EXPECT_TRUE(window().IsOpen());
  EXPECT_TRUE(IsWindowVisible(window().hwnd()));
  EXPECT_FALSE(IsStopRequested(record().job->stopEvent.get()));
  // Space on the edit box types a space, and the box is read-only now.
  SetFocus(Control(kIdInstallDirectory));
  window().Key(VK_SPACE);
  EXPECT_EQ(window().Text(kIdInstallDirectory), directory_);
  EXPECT_EQ(record().uiState, DownloadRunning);
  ReleaseAllJobs();
  ASSERT_TRUE(window().WaitForNoJob());
}

// The main button, pressed with Space to pause, is disabled while pausing:
// the focus goes on to Discord, and comes back once the pause has ended. The
// browse button hands it to the main button when a download starts.
TEST_F(WindowKeyboardTest, ADisabledControlHandsTheFocusToTheNextAndTakesItBack) {
  g_script.stopWaitsForRelease = true;
  SetFocus(Control(kIdMainButton));
  window().Key(VK_SPACE);
  ASSERT_EQ(record().uiState, DownloadRunning);
  EXPECT_EQ(FocusId(), kIdMainButton);
  window().Key(VK_SPACE);
  ASSERT_EQ(record().uiState, Pausing);
  EXPECT_EQ(FocusId(), kIdDiscord) << "handed on while the button is disabled";
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(record().uiState, Paused);
  EXPECT_EQ(FocusId(), kIdMainButton) << "taken back once enabled again";

  // Moved by the player meanwhile: the focus stays where the player put it.
  window().Key(VK_SPACE);
  window().Key(VK_SPACE);
  ASSERT_EQ(record().uiState, Pausing);
  window().Key(VK_TAB);
  EXPECT_EQ(FocusId(), kIdInstallDirectory);
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_EQ(FocusId(), kIdInstallDirectory);

  SetFocus(Control(kIdBrowse));
  window().Key(VK_RETURN);
  ASSERT_EQ(record().uiState, DownloadRunning);
  EXPECT_FALSE(window().Enabled(kIdBrowse));
  EXPECT_EQ(FocusId(), kIdMainButton);
  ReleaseAllJobs();
  ASSERT_TRUE(window().WaitForNoJob());
}

// Another program in front, then the installer activated again: the focus
// is where the player left it, also after a minimise.
TEST_F(WindowKeyboardTest, TheFocusComesBackWhenTheWindowIsActivatedAgain) {
  window().Key(VK_TAB);
  window().Key(VK_TAB);
  ASSERT_EQ(FocusId(), kIdInstallDirectory);
  {
    const WindowInFront other;
    window().PumpFor(100);
    EXPECT_EQ(FocusId(), -1);
  }
  SetForegroundWindow(window().hwnd());
  window().PumpFor(100);
  EXPECT_EQ(FocusId(), kIdInstallDirectory);

  window().Key(VK_TAB);
  ASSERT_EQ(FocusId(), kIdBrowse);
  // The minimize button takes the focus when clicked; it is no tab stop and
  // the keyboard does not come back to it.
  SetFocus(Control(kIdMinimize));
  window().Press(kIdMinimize);
  ASSERT_TRUE(window().PumpUntil([&] { return IsIconic(window().hwnd()) != FALSE; }, 3000));
  ShowWindow(window().hwnd(), SW_RESTORE);
  SetForegroundWindow(window().hwnd());
  window().PumpFor(100);
  EXPECT_EQ(FocusId(), kIdBrowse);
}

}  // namespace
