// The installer window as a screen reader finds it, read through the
// accessibility interface (IAccessible, from AccessibleObjectFromWindow as
// a screen reader asks for it): the controls and the painted lines in
// reading order with their names, roles and values, the change events the
// lines raise, where they stand, and the names of the controls.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/UniqueHandles.h"
#include "install/RememberedInstallDirectory.h"
#include "tests/app/WindowTestSupport.h"

namespace {

VARIANT Id(LONG id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::wstring Take(BSTR text) {
  std::wstring taken = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return taken;
}

// What a screen reader reads of one object or simple element.
struct Read {
  LONG role = 0;
  std::wstring name;
  std::wstring value;
  std::wstring description;
};

Read ReadElement(IAccessible* object, LONG id) {
  Read read;
  BSTR text = nullptr;
  if (object->get_accName(Id(id), &text) == S_OK) read.name = Take(text);
  text = nullptr;
  if (object->get_accValue(Id(id), &text) == S_OK) read.value = Take(text);
  text = nullptr;
  if (object->get_accDescription(Id(id), &text) == S_OK) read.description = Take(text);
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(object->get_accRole(Id(id), &role)) && role.vt == VT_I4) read.role = role.lVal;
  return read;
}

// A control's client object, as a screen reader gets it when the control
// takes the focus.
Read ReadControl(HWND control) {
  ComPtr<IAccessible> object;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        object.put_void()))) {
    return {};
  }
  return ReadElement(object.get(), CHILDID_SELF);
}

// Every WinEvent of this process in the name-to-value range, as delivered.
struct Event {
  DWORD event;
  HWND hwnd;
  LONG object;
  LONG child;
};
std::vector<Event> g_events;

void CALLBACK Collect(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                      DWORD) {
  g_events.push_back({event, hwnd, object, child});
}

class WindowAccessibilityTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetScript();
    ASSERT_FALSE(directory_.empty());
    RememberInstallDirectory(directory_);
    g_script.downloadWaits = true;
    g_script.stopWaitsForRelease = true;
    driver_ = std::make_unique<WindowDriver>(kScriptedBodies);
    ASSERT_TRUE(driver_->Open());
    ASSERT_TRUE(driver_->WaitForNoJob());
    // What a screen reader asks first.
    const HRESULT got = AccessibleObjectFromWindow(
        driver_->hwnd(), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, client_.put_void());
    ASSERT_EQ(got, S_OK);
  }

  void TearDown() override {
    client_.reset();
    driver_.reset();
  }

  WindowDriver& window() { return *driver_; }
  InstallerWindow& record() { return driver_->record(); }

  // The client's children in order: a control as the control's own client
  // object read, a line as the element read.
  std::vector<Read> Children() {
    LONG count = 0;
    EXPECT_EQ(client_->get_accChildCount(&count), S_OK);
    std::vector<VARIANT> children(count);
    LONG got = 0;
    EXPECT_TRUE(SUCCEEDED(AccessibleChildren(client_.get(), 0, count, children.data(), &got)));
    std::vector<Read> reads;
    for (LONG i = 0; i < got; ++i) {
      VARIANT& child = children[i];
      if (child.vt == VT_DISPATCH) {
        HWND control = nullptr;
        WindowFromAccessibleObject(reinterpret_cast<IAccessible*>(child.pdispVal), &control);
        reads.push_back(ReadControl(control));
      } else {
        reads.push_back(ReadElement(client_.get(), child.lVal));
      }
      VariantClear(&child);
    }
    return reads;
  }

  // The child id of the first line (a simple element, not a control) that
  // reads as asked; 0 if none.
  LONG LineId(const std::function<bool(const Read&)>& wanted) {
    LONG count = 0;
    client_->get_accChildCount(&count);
    for (LONG id = 1; id <= count; ++id) {
      IDispatch* object = nullptr;
      if (client_->get_accChild(Id(id), &object) == S_OK) {
        object->Release();
        continue;
      }
      if (wanted(ReadElement(client_.get(), id))) return id;
    }
    return 0;
  }
  LONG LineNamed(const std::wstring& name) {
    return LineId([&](const Read& read) { return read.name == name; });
  }
  LONG StatusLineId() {
    return LineId([](const Read& read) { return read.role == ROLE_SYSTEM_STATUSBAR; });
  }

  ScratchDirectory scratch_{WindowTestFolder(TestName()), ScratchDirectory::Exact};
  const std::wstring directory_ = scratch_.path();
  std::unique_ptr<WindowDriver> driver_;
  ComPtr<IAccessible> client_;
};

TEST_F(WindowAccessibilityTest, TheControlsAndLinesReadInOrderWithTheirNamesAndValues) {
  window().Press(kIdMainButton);
  ASSERT_TRUE(window().PumpUntil([&] { return record().progressSnapshot.done == 400; }));
  const struct {
    LONG role;  // 0: a button, as the system reads it
    std::wstring name;
    std::wstring value;
    std::wstring description;
  } expected[] = {
      {ROLE_SYSTEM_TEXT, L"遊戲安裝目錄", directory_, L""},
      {0, L"瀏覽…", L"", L"選擇遊戲安裝目錄"},
      {ROLE_SYSTEM_STATICTEXT, L"客戶端大小 1.0 KB", L"", L""},
      {ROLE_SYSTEM_STATICTEXT, L"下載中", L"", L""},
      {ROLE_SYSTEM_PROGRESSBAR, L"進度", L"40%", L""},
      {ROLE_SYSTEM_STATICTEXT, L"已下載 400 B / 1.0 KB", L"", L""},
      {ROLE_SYSTEM_STATICTEXT, L"下載速度 250 B/s", L"", L""},
      {ROLE_SYSTEM_STATICTEXT, L"預計剩餘 0:00:03", L"", L""},
      {0, L"暫停下載", L"", L""},
      {ROLE_SYSTEM_STATUSBAR, L"", L"", L""},
      {0, L"Discord 社群", L"", L""},
      {ROLE_SYSTEM_STATICTEXT, L"遊戲版本 3.1.4", L"", L""},
      {0, L"江湖主視覺", L"", L""},
      {0, L"經典武俠世界", L"", L""},
      {0, L"戰鬥體驗", L"", L""},
      {0, L"遊戲特色", L"", L""},
      {0, L"最小化", L"", L""},
      {0, L"關閉", L"", L""},
  };
  const std::vector<Read> reads = Children();
  ASSERT_EQ(reads.size(), std::size(expected));
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    // A button's role is the system's own object's (Wine's says client).
    if (expected[i].role != 0) {
      EXPECT_EQ(reads[i].role, expected[i].role);
      EXPECT_EQ(reads[i].value, expected[i].value);
    }
    EXPECT_EQ(reads[i].name, expected[i].name);
    EXPECT_EQ(reads[i].description, expected[i].description);
  }

  // The pause's message on the status line is read whole, however much of
  // it the line has room to paint.
  window().Press(kIdMainButton);
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  const std::vector<Read> paused = Children();
  EXPECT_EQ(paused[3].name, L"下載已暫停");
  EXPECT_EQ(paused[4].value, L"40%");
  EXPECT_EQ(paused[6].name, L"下載速度 \u2014");
  EXPECT_EQ(paused[8].name, L"繼續下載");
  EXPECT_EQ(paused[9].name, L"已暫停。可以繼續下載或關閉安裝器。");
  record().statusText.assign(200, L'字');
  EXPECT_EQ(Children()[9].name, std::wstring(200, L'字'));
}

// A screen reader hears a line change without moving to it: each line that
// reads differently raises one event for its own child, the progress bar a
// value change, and lines that stay as they were raise none.
TEST_F(WindowAccessibilityTest, LinesThatChangeRaiseAnEventAndOthersDoNot) {
  const LONG stage = LineNamed(L"等待下載");
  const LONG progress = LineNamed(L"進度");
  const LONG status = StatusLineId();
  const LONG version = LineNamed(L"遊戲版本 3.1.4");
  ASSERT_NE(stage, 0);
  ASSERT_NE(progress, 0);
  ASSERT_NE(version, 0);
  ASSERT_NE(status, 0);
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr,
                                       Collect, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  g_events.clear();
  const auto raised = [&](DWORD event, LONG child) {
    for (const Event& e : g_events) {
      if (e.event == event && e.hwnd == window().hwnd() && e.object == OBJID_CLIENT &&
          e.child == child) {
        return true;
      }
    }
    return false;
  };

  window().Press(kIdMainButton);
  EXPECT_TRUE(window().PumpUntil([&] { return raised(EVENT_OBJECT_VALUECHANGE, progress); }))
      << "the percentage moved from 0% to 40%";
  EXPECT_TRUE(raised(EVENT_OBJECT_NAMECHANGE, stage));
  EXPECT_FALSE(raised(EVENT_OBJECT_NAMECHANGE, version)) << "the version stayed as it was";
  EXPECT_FALSE(raised(EVENT_OBJECT_NAMECHANGE, progress)) << "the bar's name stays";

  g_events.clear();
  window().PumpFor(500);
  for (const Event& e : g_events) {
    EXPECT_NE(e.hwnd, window().hwnd()) << "polls that change nothing raise nothing: " << e.child;
  }

  window().Press(kIdMainButton);
  ReleaseOneJob();
  ASSERT_TRUE(window().WaitForNoJob());
  EXPECT_TRUE(window().PumpUntil([&] { return raised(EVENT_OBJECT_NAMECHANGE, status); }, 2000))
      << "the pause's message";
  UnhookWinEvent(hook);
}

// Where the lines stand, for a screen reader's highlight and for pointing:
// a line's place on the screen, and the line or control under a point.
TEST_F(WindowAccessibilityTest, LinesStandWhereTheyArePainted) {
  const LONG status = StatusLineId();
  ASSERT_NE(status, 0);
  LONG left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(client_->accLocation(&left, &top, &width, &height, Id(status)), S_OK);
  RECT expected = ScaleRect(record(), kStatusLineRect);
  MapWindowPoints(window().hwnd(), HWND_DESKTOP, reinterpret_cast<POINT*>(&expected), 2);
  EXPECT_EQ(left, expected.left);
  EXPECT_EQ(top, expected.top);
  EXPECT_EQ(width, expected.right - expected.left);
  EXPECT_EQ(height, expected.bottom - expected.top);

  VARIANT hit;
  ASSERT_EQ(client_->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
  ASSERT_EQ(hit.vt, VT_I4);
  EXPECT_EQ(hit.lVal, status);

  RECT button;
  GetWindowRect(window().Control(kIdMainButton), &button);
  ASSERT_EQ(client_->accHitTest((button.left + button.right) / 2, (button.top + button.bottom) / 2,
                                &hit),
            S_OK);
  ASSERT_EQ(hit.vt, VT_DISPATCH);
  HWND found = nullptr;
  WindowFromAccessibleObject(reinterpret_cast<IAccessible*>(hit.pdispVal), &found);
  EXPECT_EQ(found, window().Control(kIdMainButton));
  VariantClear(&hit);

  // Navigation walks the same order as the list of children.
  VARIANT next;
  ASSERT_EQ(client_->accNavigate(NAVDIR_PREVIOUS, Id(status), &next), S_OK);
  ASSERT_EQ(next.vt, VT_DISPATCH);
  WindowFromAccessibleObject(reinterpret_cast<IAccessible*>(next.pdispVal), &found);
  EXPECT_EQ(found, window().Control(kIdMainButton));
  VariantClear(&next);
}

// A screen reader may hold the object after the window has gone: it then
// answers that the window is gone, and reads nothing freed.
TEST_F(WindowAccessibilityTest, TheObjectOutlivingTheWindowSaysItIsGone) {
  SendMessageW(window().hwnd(), WM_CLOSE, 0, 0);
  ASSERT_FALSE(window().IsOpen());
  LONG count = 0;
  EXPECT_EQ(client_->get_accChildCount(&count), RPC_E_DISCONNECTED);
  BSTR name = nullptr;
  EXPECT_EQ(client_->get_accName(Id(4), &name), RPC_E_DISCONNECTED);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
