// The one scratch folder of the tests: a folder on the test prefix's sandbox
// drive (I:) that belongs to one test and is removed with everything in it
// when the test lets go of it.
#pragma once

#include <gtest/gtest.h>

#include <string>

class ScratchDirectory {
 public:
  // How the folder is named.
  enum Naming {
    // I:\<tag>-{GUID}: private to this test even while other test programs
    // run the same fixture at the same time.
    Unique,
    // I:\<tag> exactly (parent folders made), for a test whose folder name is
    // part of what it checks, such as a path the window shows. Whatever was
    // left there by an earlier run is removed first.
    Exact,
  };

  explicit ScratchDirectory(const std::wstring& tag, Naming naming = Unique);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty if the folder could not be made.
  const std::wstring& path() const { return path_; }

  // path() + "\" + name.
  std::wstring In(const std::wstring& name) const;

 private:
  std::wstring path_;
};

// A test that works on disk inside its own scratch folder.
class ScratchTest : public ::testing::Test {
 protected:
  explicit ScratchTest(const std::wstring& tag) : scratch_(tag) {}
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  std::wstring In(const std::wstring& name) const { return scratch_.In(name); }

  ScratchDirectory scratch_;
};
