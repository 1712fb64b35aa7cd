// The proposed install directory and the remembered one, on the prefix-wide
// state they depend on: drive letters added through Wine's mount manager and
// the current user's registry value. These tests hold the prefix lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/UniqueHandles.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WineDrive.h"

namespace {

// Deletes the key, ignoring the result, since the key is often not there.
void ForgetRememberedDirectory() {
  RegDeleteKeyW(HKEY_CURRENT_USER, kRememberedDirectoryKey);
}

// Stores raw bytes as the remembered value, bypassing RememberInstallDirectory.
void StoreRawValue(DWORD type, const void* data, DWORD bytes) {
  // Lets a test store types, sizes and terminators that RememberInstallDirectory itself would not
  // write.
  UniqueHkey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRememberedDirectoryKey, 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.get(), kRememberedDirectoryValue, 0, type,
                           static_cast<const BYTE*>(data), bytes),
            ERROR_SUCCESS);
}

// The size and type the registry reports for the stored value.
void ReadBackValue(DWORD& type, DWORD& bytes) {
  // Reset first, so a failed assertion below leaves known values rather than the caller's.
  type = REG_NONE;
  bytes = 0;
  UniqueHkey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRememberedDirectoryKey, 0, KEY_QUERY_VALUE,
                          key.put()),
            ERROR_SUCCESS);
  // With no data buffer, the query reports only the type and the byte count.
  ASSERT_EQ(RegQueryValueExW(key.get(), kRememberedDirectoryValue, nullptr, &type, nullptr, &bytes),
            ERROR_SUCCESS);
}

class PrefixState : public ScratchTest {
 protected:
  PrefixState() : ScratchTest(L"defaultdir") {}
  // The remembered value is per-user state shared across the prefix, so it is cleared before and
  // after each test. A leftover would change ChooseDefaultInstallDirectory in later tests.
  void SetUp() override {
    ScratchTest::SetUp();
    ForgetRememberedDirectory();
  }
  void TearDown() override { ForgetRememberedDirectory(); }
};

TEST_F(PrefixState, RememberedDirectoryRoundTripAndReplacement) {
  EXPECT_FALSE(LoadRememberedInstallDirectory().has_value());

  ASSERT_TRUE(CreateDirectoryW(In(L"first").c_str(), nullptr));
  RememberInstallDirectory(In(L"first"));
  DWORD type = 0, bytes = 0;
  ReadBackValue(type, bytes);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The stored size counts the terminator: a path of n characters takes (n + 1) × 2 bytes.
  EXPECT_EQ(bytes, (In(L"first").size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(LoadRememberedInstallDirectory(), In(L"first"));

  // A later job's directory replaces the earlier one, even one not made yet.
  RememberInstallDirectory(In(L"second"));
  EXPECT_EQ(LoadRememberedInstallDirectory(), In(L"second"));
  // A remembered directory is also what the default proposal returns.
  EXPECT_EQ(ChooseDefaultInstallDirectory(), In(L"second"));
}

TEST_F(PrefixState, RememberedValueAcceptance) {
  const std::wstring good = In(L"game");
  // The string's own data holds the terminator, so the sizes below can count it or leave it out.
  const std::wstring goodWithZero(good.c_str(), good.size() + 1);
  // 259 characters with its zero fill exactly 520 bytes; one more is too long.
  const std::wstring parent = In(std::wstring(200 - scratch_.path().size(), L'p'));
  ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
  // JoinPath adds one separator, so the name is 259 less the parent and that separator. This makes
  // longest exactly 259 characters whatever the scratch path's length.
  const std::wstring longest = JoinPath(parent, std::wstring(259 - parent.size() - 1, L'x'));
  ASSERT_EQ(longest.size(), 259u);
  const std::wstring longestWithZero(longest.c_str(), longest.size() + 1);
  // 260 characters and a zero: 261 units, 522 bytes.
  const std::wstring tooLongWithZero = longest + L'x' + L'\0';
  // The unit after the counted bytes is not zero, so the registry cannot
  // quietly count a terminator in.
  const std::wstring unterminated = good + L"X";
  // An extra zero after the terminator. The odd-sized case stores one byte of it, and REG_MULTI_SZ
  // gets a well-formed double-terminated list that is refused for its type.
  const std::wstring oddSized = goodWithZero + L'\0';
  // Only the text before the first zero is taken, and the junk after it is ignored.
  const std::wstring twoZeros = good + L'\0' + L"junk" + L'\0';
  const std::wstring zeroOnly(1, L'\0');

  const struct {
    const char* what;
    DWORD type;
    const std::wstring* data;
    DWORD bytes;
    std::wstring expected;  // empty: nothing
  } cases[] = {
      {"REG_SZ", REG_SZ, &goodWithZero, DWORD(goodWithZero.size() * 2), good},
      {"259 characters", REG_SZ, &longestWithZero, 520, longest},
      {"text after the first zero", REG_SZ, &twoZeros, DWORD(twoZeros.size() * 2), good},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, &goodWithZero, DWORD(goodWithZero.size() * 2), L""},
      {"REG_BINARY", REG_BINARY, &goodWithZero, DWORD(goodWithZero.size() * 2), L""},
      {"REG_MULTI_SZ", REG_MULTI_SZ, &oddSized, DWORD(oddSized.size() * 2), L""},
      {"unterminated", REG_SZ, &unterminated, DWORD(good.size() * 2), L""},
      {"odd-sized", REG_SZ, &oddSized, DWORD(goodWithZero.size() * 2 + 1), L""},
      {"empty", REG_SZ, &goodWithZero, 0, L""},
      {"only a zero", REG_SZ, &zeroOnly, 2, L""},
      {"260 characters", REG_SZ, &tooLongWithZero, 522, L""},
  };
  for (const auto& c : cases) {
    StoreRawValue(c.type, c.data->data(), c.bytes);
    DWORD type = 0, bytes = 0;
    ReadBackValue(type, bytes);
    // Confirms the registry kept the test's byte count instead of adding or trimming a terminator.
    ASSERT_EQ(bytes, c.bytes) << c.what;  // stored exactly as written
    const std::optional<std::wstring> loaded = LoadRememberedInstallDirectory();
    if (c.expected.empty()) {
      EXPECT_FALSE(loaded.has_value()) << c.what;
    } else {
      EXPECT_EQ(loaded, c.expected) << c.what;
    }
  }
}

TEST_F(PrefixState, RememberedTextMustStillBeAUsableDirectory) {
  ASSERT_TRUE(WriteWholeFile(In(L"file"), "x"));
  // Whatever text is remembered, load hands back only a usable directory. A trailing slash is
  // dropped and a directory not made yet is accepted. A path under a missing folder, a file, the
  // name aux, a relative path, a drive root or an absent drive yields nothing.
  const struct {
    std::wstring text;
    std::wstring expected;  // empty: nothing
  } cases[] = {
      {In(L"game/"), In(L"game")},
      {scratch_.path(), scratch_.path()},
      {In(L"missing\\game"), L""},
      {In(L"file"), L""},
      {In(L"aux"), L""},
      {L"relative\\game", L""},
      {L"I:\\", L""},
      {L"Q:\\Murelo", L""},  // a drive that does not exist
  };
  for (const auto& c : cases) {
    RememberInstallDirectory(c.text);
    const std::optional<std::wstring> loaded = LoadRememberedInstallDirectory();
    if (c.expected.empty()) {
      EXPECT_FALSE(loaded.has_value()) << c.text;
    } else {
      EXPECT_EQ(loaded, c.expected) << c.text;
    }
  }
}

class DriveSearch : public PrefixState {
 protected:
  void SetUp() override {
    PrefixState::SetUp();
    if (!WineDrive::Available()) GTEST_SKIP() << "needs Wine's mount manager to add drive letters";
    // Letters left over from an earlier run are dropped first, so baseline_ is the proposal with
    // neither D: nor E: present.
    for (const wchar_t letter : {L'D', L'E'}) WineDrive::Forget(letter);
    baseline_ = ChooseDefaultInstallDirectory();
    // drive-d is the folder the test's drive letter maps onto.
    ASSERT_TRUE(CreateDirectoryW(In(L"drive-d").c_str(), nullptr));
  }

  std::wstring baseline_;
  WineDrive drive_;
};

TEST_F(DriveSearch, SecondFixedDriveIsPreferredToTheSystemDrive) {
  // Without D:, the test prefix offers its first fixed drive after C:.
  EXPECT_NE(baseline_.substr(0, 1), L"C");
  EXPECT_NE(baseline_.substr(0, 1), L"D");
  EXPECT_EQ(baseline_.substr(1), L":\\Murelo");

  ASSERT_TRUE(drive_.Add(L'D', In(L"drive-d"), DRIVE_FIXED));
  ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_FIXED));
  // With a second fixed drive present, the proposal is its root plus Murelo.
  EXPECT_EQ(ChooseDefaultInstallDirectory(), L"D:\\Murelo");
  EXPECT_TRUE(IsPathAbsent(In(L"drive-d\\Murelo")));  // proposed, not created

  // Already there: still proposed.
  ASSERT_TRUE(CreateDirectoryW(L"D:\\Murelo", nullptr));
  EXPECT_EQ(ChooseDefaultInstallDirectory(), L"D:\\Murelo");
}

TEST_F(DriveSearch, UnusableCandidateIsPassedOver) {
  ASSERT_TRUE(drive_.Add(L'D', In(L"drive-d"), DRIVE_FIXED));
  // A file where the directory would go makes D: unusable, and the search falls back to the
  // baseline.
  ASSERT_TRUE(WriteWholeFile(L"D:\\Murelo", "in the way"));
  EXPECT_EQ(ChooseDefaultInstallDirectory(), baseline_);
}

TEST_F(DriveSearch, RemovableAndNetworkDrivesAreNotProposed) {
  ASSERT_TRUE(drive_.Add(L'D', In(L"drive-d"), DRIVE_REMOVABLE));
  ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(ChooseDefaultInstallDirectory(), baseline_);
  // A removable drive may still be chosen by hand.
  std::wstring normalized, message;
  // Chosen by hand, a removable drive passes normalization even though it is never proposed.
  EXPECT_TRUE(NormalizeInstallDirectory(L"D:\\Games", normalized, message)) << message;

  // Adding D: again remaps the same folder as a network drive.
  ASSERT_TRUE(drive_.Add(L'D', In(L"drive-d"), DRIVE_REMOTE));
  ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_REMOTE));
  EXPECT_EQ(ChooseDefaultInstallDirectory(), baseline_);
  // A network drive is refused even when chosen by hand, with the not-local message.
  EXPECT_FALSE(NormalizeInstallDirectory(L"D:\\Games", normalized, message));
  EXPECT_EQ(message, kMsgNotLocalFolder);
}

TEST_F(DriveSearch, RememberedDirectoryWinsUntilItsDriveIsGone) {
  ASSERT_TRUE(drive_.Add(L'E', In(L"drive-d"), DRIVE_FIXED));
  RememberInstallDirectory(L"E:\\Games");
  EXPECT_EQ(ChooseDefaultInstallDirectory(), L"E:\\Games");

  // With the drive gone, the remembered text no longer loads and the proposal falls back to the
  // baseline.
  drive_.Remove();
  ASSERT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_FALSE(LoadRememberedInstallDirectory().has_value());
  EXPECT_EQ(ChooseDefaultInstallDirectory(), baseline_);
}

}  // namespace
