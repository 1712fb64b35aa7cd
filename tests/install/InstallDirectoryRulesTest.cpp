// The install directory rules on the test install drive I: (a fixed drive):
// the name rule, normalization and its refusals with their exact messages,
// usability, and preparation with its one level of creation.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "tests/support/Junction.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Each name is judged alone, as one path component. A trailing dot or space is refused, as are
// device names even with an extension ("aux.txt") or a superscript digit ("LPT²"), and "clock$" in
// any case. Names starting with ".mure-stage-" or ".mure-installer-" are refused whatever their
// case, even the bare prefix. Near misses pass: "COM10", "clock$x", ".mure-stag", and the prefix
// placed later in the name.
TEST(IsAllowedInstallComponent, Table) {
  const struct {
    std::wstring name;
    bool allowed;
  } cases[] = {
      {L"Murelo", true},
      {L"遊戲", true},
      {L"COM10", true},
      {L"clock", true},
      {L"clock$x", true},
      {L"x.mure-stage-", true},
      {L".mure-stag", true},
      {L".mure-link-a", true},
      {L"", false},
      {L"name.", false},
      {L"name ", false},
      {L"a<b", false},
      {L"aux", false},
      {L"aux.txt", false},
      {L"COM1", false},
      {L"LPT\u00B2", false},
      {L"clock$", false},
      {L"CLOCK$.txt", false},
      {L"Clock$ .log", false},
      {L".mure-stage-x", false},
      {L".MURE-STAGE-", false},
      {L".mure-installer-0123", false},
      {L".Mure-Installer-", false},
  };
  // Streaming the name makes a failing row identify itself among the table's cases.
  for (const auto& c : cases) EXPECT_EQ(IsAllowedInstallComponent(c.name), c.allowed) << c.name;
}

TEST(NormalizeInstallDirectory, AcceptedForms) {
  // The longest accepted path is 3 + 200 + 1 + 55 = 259 characters; Refusals adds one 'm' to reach
  // 260.
  const std::wstring component200(200, L'n');
  const std::wstring longest = L"I:\\" + component200 + L"\\" + std::wstring(55, L'm');
  ASSERT_EQ(longest.size(), 259u);
  const struct {
    std::wstring text;
    std::wstring normalized;
  } cases[] = {
      {L"I:/Games/Foo/", L"I:\\Games\\Foo"},
      {L"I:\\Games\\Foo\\\\\\", L"I:\\Games\\Foo"},
      {L"I:\\Games\\\\Foo", L"I:\\Games\\Foo"},
      {L"I:\\Games\\..\\Foo\\.\\Bar", L"I:\\Foo\\Bar"},
      {L"I:\\Games\\COM10", L"I:\\Games\\COM10"},
      {L"I:\\遊戲\\Murelo", L"I:\\遊戲\\Murelo"},
      {L"T:\\sandbox", L"T:\\sandbox"},
      {longest, longest},
  };
  for (const auto& c : cases) {
    std::wstring normalized, message;
    // The refusal message is printed so that an unexpected refusal shows its reason.
    EXPECT_TRUE(NormalizeInstallDirectory(c.text, normalized, message)) << c.text << L" " << message;
    EXPECT_EQ(normalized, c.normalized) << c.text;
  }
}

// Roots, paths that collapse to a root ("I:\\Games\\.."), drive-relative, relative, UNC and
// device-prefixed forms, missing drives and 260-character paths are all "not a local folder". A
// bad component anywhere in the path gives the reserved-name message, including an embedded NUL
// and a single 256-character component.
TEST(NormalizeInstallDirectory, Refusals) {
  const std::wstring component200(200, L'n');
  const std::wstring tooLong = L"I:\\" + component200 + L"\\" + std::wstring(56, L'm');
  ASSERT_EQ(tooLong.size(), 260u);
  const struct {
    std::wstring text;
    const wchar_t* message;
  } cases[] = {
      {L"", kMsgNotLocalFolder},
      {L"I:", kMsgNotLocalFolder},
      {L"I:\\", kMsgNotLocalFolder},
      {L"I:/", kMsgNotLocalFolder},
      {L"I:\\\\\\", kMsgNotLocalFolder},
      {L"I:\\Games\\..", kMsgNotLocalFolder},
      {L"I:Games", kMsgNotLocalFolder},
      {L"Games\\Foo", kMsgNotLocalFolder},
      {L"\\Games\\Foo", kMsgNotLocalFolder},
      {L"\\\\server\\share\\Games", kMsgNotLocalFolder},
      {L"\\\\?\\I:\\Games", kMsgNotLocalFolder},
      {L"\\\\.\\I:\\Games", kMsgNotLocalFolder},
      {L"1:\\Games", kMsgNotLocalFolder},
      {L"Q:\\Games", kMsgNotLocalFolder},  // no such drive
      {tooLong, kMsgNotLocalFolder},
      {L"I:\\Games\\aux.txt", kMsgReservedDirectoryName},
      {L"I:\\Games\\COM1", kMsgReservedDirectoryName},
      {L"I:\\Games\\LPT\u00B2", kMsgReservedDirectoryName},
      {L"I:\\Games\\clock$", kMsgReservedDirectoryName},
      {L"I:\\Games\\name.", kMsgReservedDirectoryName},
      {L"I:\\Games\\name \\Foo", kMsgReservedDirectoryName},
      {L"I:\\Games\\con\\Foo", kMsgReservedDirectoryName},
      {L"I:\\.mure-stage-x", kMsgReservedDirectoryName},
      {L"I:\\Games\\.MURE-INSTALLER-abc\\Foo", kMsgReservedDirectoryName},
      {L"I:\\Games\\a*b", kMsgReservedDirectoryName},
      {L"I:\\Games\\a:b", kMsgReservedDirectoryName},
      {L"I:\\Games\\a\tb", kMsgReservedDirectoryName},
      {std::wstring(L"I:\\Games\\a\0b", 12), kMsgReservedDirectoryName},
      {L"I:\\" + std::wstring(256, L'n'), kMsgReservedDirectoryName},
  };
  // A refusal must leave the output string exactly as the caller passed it, so callers can't act
  // on a half-normalized path.
  for (const auto& c : cases) {
    std::wstring normalized = L"untouched", message;
    EXPECT_FALSE(NormalizeInstallDirectory(c.text, normalized, message)) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
    EXPECT_EQ(normalized, L"untouched") << c.text;
  }
}

class InstallDirectoryOnDisk : public ScratchTest {
 protected:
  InstallDirectoryOnDisk() : ScratchTest(L"installdir") {}
};

// A directory counts as usable if it exists, or if only its last level is missing and its parent
// exists. Two missing levels, a file, a path below a file, a missing drive or a relative path are
// not usable.
TEST_F(InstallDirectoryOnDisk, IsUsableDirectory) {
  ASSERT_TRUE(WriteWholeFile(In(L"file"), "x"));
  EXPECT_TRUE(IsUsableDirectory(scratch_.path()));
  EXPECT_TRUE(IsUsableDirectory(In(L"missing")));
  EXPECT_TRUE(IsUsableDirectory(L"I:\\"));
  EXPECT_FALSE(IsUsableDirectory(In(L"missing\\deeper")));
  EXPECT_FALSE(IsUsableDirectory(In(L"file")));
  EXPECT_FALSE(IsUsableDirectory(In(L"file\\below")));
  EXPECT_FALSE(IsUsableDirectory(L"Q:\\Murelo"));
  EXPECT_FALSE(IsUsableDirectory(L"relative"));
}

// The trailing "/" is stripped before the comparison. The second call creates the one missing
// level "Game" and reports it normalized.
TEST_F(InstallDirectoryOnDisk, PrepareExistingAndOneMissingLevel) {
  std::wstring normalized, message;
  ASSERT_TRUE(PrepareInstallDirectory(scratch_.path() + L"/", normalized, message)) << message;
  EXPECT_EQ(normalized, scratch_.path());

  ASSERT_TRUE(PrepareInstallDirectory(In(L"Game"), normalized, message)) << message;
  EXPECT_EQ(normalized, In(L"Game"));
  const DWORD attributes = GetFileAttributesW(In(L"Game").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(InstallDirectoryOnDisk, PrepareRefusals) {
  ASSERT_TRUE(WriteWholeFile(In(L"file"), "x"));
  // Long enough to be valid, one character too long to be created.
  const std::wstring parent = In(std::wstring(200 - scratch_.path().size(), L'p'));
  ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
  const std::wstring longest = JoinPath(parent, std::wstring(247 - parent.size() - 1, L'c'));
  ASSERT_EQ(longest.size(), 247u);
  const std::wstring tooLong = longest + L"c";

  const struct {
    std::wstring text;
    const wchar_t* message;
    std::wstring mustStayAbsent;
  } cases[] = {
      {In(L"missing\\deeper"), kMsgDirectoryUnusable, In(L"missing")},
      {In(L"file"), kMsgDirectoryUnusable, L""},
      {In(L"file\\below"), kMsgDirectoryUnusable, L""},
      {tooLong, kMsgDirectoryUnusable, tooLong},
      {In(L"aux"), kMsgReservedDirectoryName, L""},
      {L"I:\\", kMsgNotLocalFolder, L""},
  };
  // Each refusal must leave the output untouched. Where mustStayAbsent is given, nothing may be
  // created: for "missing\\deeper" not even the first level.
  for (const auto& c : cases) {
    std::wstring normalized = L"untouched", message;
    EXPECT_FALSE(PrepareInstallDirectory(c.text, normalized, message)) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
    EXPECT_EQ(normalized, L"untouched") << c.text;
    if (!c.mustStayAbsent.empty()) {
      EXPECT_TRUE(IsPathAbsent(c.mustStayAbsent)) << c.text;
    }
  }

  // The 247-character path is accepted and created, which shows the refusal above is caused by
  // that single extra character.
  std::wstring normalized, message;
  EXPECT_TRUE(PrepareInstallDirectory(longest, normalized, message)) << message;
  EXPECT_FALSE(IsPathAbsent(longest));
}

// The junction itself and a path below it are both refused and reported unusable. Nothing is
// created inside the real directory.
TEST_F(InstallDirectoryOnDisk, PrepareRefusesAPathThroughAJunction) {
  ASSERT_TRUE(CreateDirectoryW(In(L"real").c_str(), nullptr));
  MAKE_JUNCTION_OR_SKIP(In(L"link"), In(L"real"));
  for (const std::wstring& text : {In(L"link"), In(L"link\\Game")}) {
    std::wstring normalized, message;
    EXPECT_FALSE(PrepareInstallDirectory(text, normalized, message)) << text;
    EXPECT_EQ(message, kMsgDirectoryUnusable) << text;
    EXPECT_FALSE(IsUsableDirectory(text)) << text;
  }
  EXPECT_TRUE(IsPathAbsent(In(L"real\\Game")));
}

// The candidate is the current local application data folder joined with "Murelo". For 0x7F the
// candidate is empty.
TEST(KnownFolderCandidate, LocalAppDataAndUnknownFolder) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder),
            S_OK);
  EXPECT_EQ(KnownFolderCandidate(CSIDL_LOCAL_APPDATA), JoinPath(folder, L"Murelo"));
  EXPECT_EQ(KnownFolderCandidate(0x7F), L"");
}

}  // namespace
