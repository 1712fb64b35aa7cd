// The manifest fetch of the download job against hostile answers at the
// built-in address (the shared table of document answers): every fault ends
// the job with its message, and a failed fetch creates nothing in the
// install directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/UniqueHandles.h"
#include "download/DownloadJobs.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/DocumentFaults.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Every answer of the shared table (tests/support/DocumentFaults) at the
// built-in address, through the download job: the player reads what the
// answer comes to, and a failed fetch creates nothing.
TEST(HostileManifestServer, EveryFaultEndsTheJobWithItsMessageAndCreatesNothing) {
  const ScratchDirectory scratch(L"hostile-manifest");
  const std::wstring& directory = scratch.path();
  ASSERT_FALSE(directory.empty());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SuiteCases suite("hostile-manifest-server");
  for (const DocumentFault& fault : DocumentFaults()) {
    SCOPED_TRACE(fault.name);
    suite.Next();
    // Taken whole, the server's bytes are no manifest; refused by the
    // installer's checks, the answer is called invalid; refused or cut by
    // libcurl, the message names its code.
    const std::wstring expected =
        fault.verdict == DocumentVerdict::Taken ? L"伺服器設定不是有效的 UTF-8 JSON。"
        : fault.curlCode == 0
            ? L"伺服器設定回應無效或超出大小上限。"
            : L"設定站：HTTPS 傳輸失敗（curl " + std::to_wstring(fault.curlCode) + L"）。";
    const bool prefixOnly = fault.verdict != DocumentVerdict::Taken && fault.curlCode != 0;
    AliasBuiltinManifest(fault.path);
    const DownloadOutcome outcome = RunDownloadJob(directory, stop.get(), nullptr, nullptr, nullptr);
    const bool matches = prefixOnly ? outcome.message.compare(0, expected.size(), expected) == 0
                                    : outcome.message == expected;
    EXPECT_EQ(outcome.status, Failed);
    EXPECT_TRUE(matches) << testing::PrintToString(outcome.message);
    EXPECT_TRUE(ListFolder(directory).empty()) << "a failed fetch creates nothing";
  }
  DeleteFileW(L"T:\\testdata\\www\\installer\\alias");
  suite.Report();
}

}  // namespace
