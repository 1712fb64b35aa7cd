// Points the test prefix's desktop at a folder of the test's choosing, through
// the per-user shell folder setting, and restores the setting afterwards.
// Prefix-wide state: tests using it hold the wine_prefix_state resource lock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

class TestDesktop {
 public:
  // The folder need not exist: a missing desktop is one of the cases tested.
  explicit TestDesktop(const std::wstring& folder);
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // Whether the setting was changed and the shell now reports the folder.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool hadValue_ = false;
  unsigned long oldType_ = 0;
  std::vector<unsigned char> oldValue_;
};

// The fixture of the tests that end in a desktop shortcut: COM on the test's
// thread (shell links need it), a private scratch folder, and the prefix's
// desktop pointed at an empty <scratch>\Desktop for the length of the test.
// Public: tables of cases arrange their scenes through a derived fixture.
class DesktopTest : public ::testing::Test {
 public:
  explicit DesktopTest(const std::wstring& tag) : scratch_(tag) {}
  void SetUp() override;
  void TearDown() override;

  // Points the prefix's desktop at another folder, which need not exist.
  void UseDesktop(const std::wstring& folder);

  ScratchDirectory scratch_;
  std::wstring desktop_;

 private:
  bool comReady_ = false;
  std::unique_ptr<TestDesktop> testDesktop_;
};

// What a saved shell link says, read back through IShellLinkW. Needs COM.
struct ShellLinkFields {
  std::wstring target;
  std::wstring workingDirectory;
  std::wstring description;
  std::wstring iconPath;
  int iconIndex = -1;
};

bool ReadShellLink(const std::wstring& shortcutPath, ShellLinkFields& fields);

// The running test program's own path.
std::wstring OwnModulePath();
