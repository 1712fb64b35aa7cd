// The handle owner's idea of "none": a failed CreateFile (INVALID_HANDLE_VALUE)
// and a failed CreateEvent (null) are both empty owners that close nothing,
// while an owner of a real handle closes it exactly once.
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "core/UniqueHandles.h"

namespace {

// True while the handle still names an open object of this process.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, FailedCreateResultsAreEmptyAndCloseNothing) {
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    UniqueHandle owner(none);
    EXPECT_FALSE(owner) << none;
    SetLastError(ERROR_SUCCESS);
    owner.reset();
    // A CloseHandle of null would have failed with ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << none;
  }
}

TEST(UniqueHandle, OwnerOfARealEventClosesItOnceWhenItEnds) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    UniqueHandle owner(event);
    EXPECT_TRUE(owner);
    UniqueHandle moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_TRUE(IsOpen(event)) << "a move hands the handle on without closing it";
  }
  EXPECT_FALSE(IsOpen(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

}  // namespace
