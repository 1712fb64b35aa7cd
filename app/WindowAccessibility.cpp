// The installer window's accessible objects (MSAA, which UI Automation also
// reads through its bridge). The client object of the main window is built
// over the system's standard one, which still answers for the window as a
// whole; the children are listed here, so that the painted lines have a
// place in the reading order. All of it runs on the window's thread: a
// screen reader's calls reach it through the message loop.
#include "app/WindowAccessibility.h"

#include <oleacc.h>

#include <iterator>
#include <new>
#include <utility>

#include "app/AppMessages.h"
#include "app/ProgressFormat.h"
#include "app/WindowState.h"

namespace {

// One child of the window's client object: a control, or a line.
struct Child {
  int control;  // 0 for a line
  // For a control this is kPanelLineCount, which PanelLineChildId never matches because it checks
  // control == 0 first.
  PanelLine line;
};

// Reading order: the panel from top to bottom, the footer, then the
// carousel and the title-bar buttons. Child id = index + 1.
constexpr Child kChildren[] = {
    {kIdInstallDirectory, kPanelLineCount},
    {kIdBrowse, kPanelLineCount},
    {0, kLineClientSize},
    {0, kLineStage},
    {0, kLineProgress},
    {0, kLineAmount},
    {0, kLineRate},
    {0, kLineTimeLeft},
    {kIdMainButton, kPanelLineCount},
    {0, kLineStatus},
    {kIdDiscord, kPanelLineCount},
    {0, kLineVersion},
    {kIdFirstSlideButton + 0, kPanelLineCount},
    {kIdFirstSlideButton + 1, kPanelLineCount},
    {kIdFirstSlideButton + 2, kPanelLineCount},
    {kIdFirstSlideButton + 3, kPanelLineCount},
    {kIdMinimize, kPanelLineCount},
    {kIdClose, kPanelLineCount},
};
// This count is what get_accChildCount reports and the upper bound Find accepts, so a row added to
// kChildren is reachable everywhere at once.
constexpr LONG kChildCount = static_cast<LONG>(std::size(kChildren));

RECT Union(const RECT& a, const RECT& b) {
  RECT both;
  UnionRect(&both, &a, &b);
  return both;
}

// Where a line stands, label and value together, in design units.
RECT LineRect(PanelLine line) {
  switch (line) {
    case kLineClientSize: return Union(kClientSizeLabelRect, kClientSizeRect);
    case kLineStage: return kStageLabelRect;
    case kLineProgress: return Union(kPercentageRect, kTrackRect);
    case kLineAmount: return Union(kAmountLabelRect, kAmountRect);
    case kLineRate: return Union(kRateLabelRect, kRateRect);
    case kLineTimeLeft: return Union(kTimeLeftLabelRect, kTimeLeftRect);
    case kLineStatus: return kStatusLineRect;
    case kLineVersion: return kVersionRect;
    case kPanelLineCount: break;
  }
  return RECT{};
}

LONG LineRole(PanelLine line) {
  if (line == kLineProgress) return ROLE_SYSTEM_PROGRESSBAR;
  // A status bar is what screen readers read out on their "read the status
  // line" key.
  if (line == kLineStatus) return ROLE_SYSTEM_STATUSBAR;
  return ROLE_SYSTEM_STATICTEXT;
}

std::wstring Labelled(const wchar_t* label, const std::wstring& value) {
  return std::wstring(label) + L" " + value;
}

// Child ids, roles and state bits all travel as VT_I4, so this one helper builds all three.
VARIANT ChildVariant(LONG id) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_I4;
  variant.lVal = id;
  return variant;
}

// The caller owns the returned BSTR; the length is passed explicitly, and an allocation failure
// comes back as E_OUTOFMEMORY with *out null.
HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// S_FALSE with a null BSTR tells the client the property is empty rather than that the call
// failed.
HRESULT NoText(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return S_FALSE;
}

// Passes every call to the system's object; the objects below answer some
// of them themselves.
class DelegatingAccessible : public IAccessible {
 public:
  // The wrapper holds the system's object; once inner_ is cleared, every forwarded call returns
  // RPC_E_DISCONNECTED instead of reaching it.
  explicit DelegatingAccessible(ComPtr<IAccessible> inner) : inner_(std::move(inner)) {}
  virtual ~DelegatingAccessible() = default;
  DelegatingAccessible(const DelegatingAccessible&) = delete;
  DelegatingAccessible& operator=(const DelegatingAccessible&) = delete;

  // The same pointer answers all three interfaces; anything else, including IEnumVARIANT, is
  // refused, so clients walk the children by id.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  // The object deletes itself on the last release; the count starts at 1 (references_), which is
  // the creator's reference.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  // No type information: clients call IAccessible directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // Each forwarder below passes the call through unchanged while connected.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return inner_ ? inner_->get_accParent(parent) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return inner_ ? inner_->get_accChildCount(count) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return inner_ ? inner_->get_accChild(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return inner_ ? inner_->get_accName(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return inner_ ? inner_->get_accValue(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return inner_ ? inner_->get_accDescription(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return inner_ ? inner_->get_accRole(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return inner_ ? inner_->get_accState(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return inner_ ? inner_->get_accHelp(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return inner_ ? inner_->get_accHelpTopic(file, child, topic) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return inner_ ? inner_->get_accKeyboardShortcut(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    return inner_ ? inner_->get_accFocus(out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    return inner_ ? inner_->get_accSelection(out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return inner_ ? inner_->get_accDefaultAction(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return inner_ ? inner_->accSelect(flags, child) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return inner_ ? inner_->accLocation(left, top, width, height, child) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
    return inner_ ? inner_->accNavigate(direction, start, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    return inner_ ? inner_->accHitTest(x, y, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return inner_ ? inner_->accDoDefaultAction(child) : RPC_E_DISCONNECTED;
  }
  // Names and values cannot be written through this object.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 protected:
  static bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }

  ComPtr<IAccessible> inner_;

 private:
  // The creator holds this first reference and hands it on: put() in AnswerWindowGetObject and
  // AnswerNamedControlGetObject adopts it without another AddRef.
  LONG references_ = 1;
};

// A control whose caption does not say what it does (the edit box has none).
class NamedControlAccessible final : public DelegatingAccessible {
 public:
  // The name and description are kept as pointers, not copied, so they must stay valid for the
  // object's life; a null one leaves that property to the system object.
  NamedControlAccessible(ComPtr<IAccessible> inner, const wchar_t* name,
                         const wchar_t* description)
      : DelegatingAccessible(std::move(inner)), name_(name), description_(description) {}

  // Only the control itself is renamed; its own children keep the system's answers.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (name_ != nullptr && IsSelf(child)) return ReturnText(name_, out);
    return DelegatingAccessible::get_accName(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    if (description_ != nullptr && IsSelf(child)) return ReturnText(description_, out);
    return DelegatingAccessible::get_accDescription(child, out);
  }

 private:
  const wchar_t* name_;
  const wchar_t* description_;
};

// The main window's client area: the controls and the painted lines.
class WindowAccessible final : public DelegatingAccessible {
 public:
  // The raw window pointer stays valid only until DisconnectAccessible calls Disconnect, after
  // which every override returns RPC_E_DISCONNECTED.
  WindowAccessible(InstallerWindow& window, ComPtr<IAccessible> inner)
      : DelegatingAccessible(std::move(inner)), window_(&window) {}

  void Disconnect() {
    window_ = nullptr;
    inner_.reset();
  }

  // The count is fixed by the table, whether or not each control exists or is visible.
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (window_ == nullptr) return RPC_E_DISCONNECTED;
    if (count == nullptr) return E_POINTER;
    *count = kChildCount;
    return S_OK;
  }

  // A line has no object of its own: S_FALSE with a null pointer tells the client to ask this
  // object about it by child id.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (window_ == nullptr) return RPC_E_DISCONNECTED;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const Child* found = Find(child);
    if (found == nullptr) return E_INVALIDARG;
    if (found->control == 0) return S_FALSE;  // a line is a simple element
    return ControlObject(*found, IID_IDispatch, reinterpret_cast<void**>(out));
  }

  // Each call rebuilds every panel text through ReadPanelLines, so the name is always the current
  // one.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return Answer(
        child, [&](IAccessible* self) { return self->get_accName(Self(), out); },
        [&](PanelLine line) { return ReturnText(ReadPanelLines(*window_)[line].name, out); },
        [&] { return DelegatingAccessible::get_accName(child, out); });
  }

  // Only the progress line has a value, its percentage text such as "75%"; every other line reads
  // through its name alone.
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return Answer(
        child, [&](IAccessible* self) { return self->get_accValue(Self(), out); },
        [&](PanelLine line) {
          if (line != kLineProgress) return NoText(out);
          return ReturnText(ReadPanelLines(*window_)[line].value, out);
        },
        [&] { return DelegatingAccessible::get_accValue(child, out); });
  }

  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return Answer(child, [&](IAccessible* self) { return self->get_accDescription(Self(), out); },
                  [&](PanelLine) { return NoText(out); },
                  [&] { return DelegatingAccessible::get_accDescription(child, out); });
  }

  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return Answer(
        child, [&](IAccessible* self) { return self->get_accRole(Self(), out); },
        [&](PanelLine line) {
          if (out == nullptr) return E_POINTER;
          *out = ChildVariant(LineRole(line));
          return S_OK;
        },
        [&] { return DelegatingAccessible::get_accRole(child, out); });
  }

  // Lines are always read-only, and they report invisible while the main window is hidden.
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return Answer(
        child, [&](IAccessible* self) { return self->get_accState(Self(), out); },
        [&](PanelLine) {
          if (out == nullptr) return E_POINTER;
          LONG state = STATE_SYSTEM_READONLY;
          if (!IsWindowVisible(window_->hwnd)) state |= STATE_SYSTEM_INVISIBLE;
          *out = ChildVariant(state);
          return S_OK;
        },
        [&] { return DelegatingAccessible::get_accState(child, out); });
  }

  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return Answer(child, [&](IAccessible* self) { return self->get_accHelp(Self(), out); },
                  [&](PanelLine) { return NoText(out); },
                  [&] { return DelegatingAccessible::get_accHelp(child, out); });
  }

  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return Answer(
        child, [&](IAccessible* self) { return self->get_accKeyboardShortcut(Self(), out); },
        [&](PanelLine) { return NoText(out); },
        [&] { return DelegatingAccessible::get_accKeyboardShortcut(child, out); });
  }

  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return Answer(
        child, [&](IAccessible* self) { return self->get_accDefaultAction(Self(), out); },
        [&](PanelLine) { return NoText(out); },
        [&] { return DelegatingAccessible::get_accDefaultAction(child, out); });
  }

  // Lines have no default action and cannot be selected.
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return Answer(child, [&](IAccessible* self) { return self->accDoDefaultAction(Self()); },
                  [&](PanelLine) { return DISP_E_MEMBERNOTFOUND; },
                  [&] { return DelegatingAccessible::accDoDefaultAction(child); });
  }

  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return Answer(child, [&](IAccessible* self) { return self->accSelect(flags, Self()); },
                  [&](PanelLine) { return DISP_E_MEMBERNOTFOUND; },
                  [&] { return DelegatingAccessible::accSelect(flags, child); });
  }

  // The line's design rect is scaled to the window, then mapped from client to screen coordinates,
  // which is what MSAA expects; the RECT is treated as its two corner points.
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return Answer(
        child,
        [&](IAccessible* self) { return self->accLocation(left, top, width, height, Self()); },
        [&](PanelLine line) {
          if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
            return E_POINTER;
          }
          RECT rect = ScaleRect(*window_, LineRect(line));
          MapWindowPoints(window_->hwnd, HWND_DESKTOP, reinterpret_cast<POINT*>(&rect), 2);
          *left = rect.left;
          *top = rect.top;
          *width = rect.right - rect.left;
          *height = rect.bottom - rect.top;
          return S_OK;
        },
        [&] { return DelegatingAccessible::accLocation(left, top, width, height, child); });
  }

  // From the window itself only first and last child are answered here, and other directions go to
  // the system object; from a child, next and previous follow table order.
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
    if (window_ == nullptr) return RPC_E_DISCONNECTED;
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    LONG index = -1;
    if (IsSelf(start)) {
      if (direction == NAVDIR_FIRSTCHILD) index = 0;
      if (direction == NAVDIR_LASTCHILD) index = kChildCount - 1;
      if (index < 0) return DelegatingAccessible::accNavigate(direction, start, out);
    } else {
      const Child* from = Find(start);
      if (from == nullptr) return E_INVALIDARG;
      // The pointer difference is the table index, one less than the child id.
      const LONG at = static_cast<LONG>(from - kChildren);
      if (direction == NAVDIR_NEXT) index = at + 1;
      if (direction == NAVDIR_PREVIOUS) index = at - 1;
      // Stepping off either end, or any direction other than next and previous from a child,
      // leaves no target: previous from id 1 gives -1, next from the last id gives kChildCount,
      // both S_FALSE.
      if (index < 0 || index >= kChildCount) return S_FALSE;
    }
    return ChildAnswer(kChildren[index], out);
  }

  // Hit testing works in client coordinates; a point outside the client area is not this object's
  // to answer.
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (window_ == nullptr) return RPC_E_DISCONNECTED;
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    POINT point = {x, y};
    ScreenToClient(window_->hwnd, &point);
    RECT client;
    GetClientRect(window_->hwnd, &client);
    if (!PtInRect(&client, point)) return S_FALSE;
    // The first match in table order wins, so a control listed before an overlapping line takes
    // the point; hidden controls are skipped so they cannot hide a line beneath them.
    for (const Child& child : kChildren) {
      RECT rect;
      if (child.control != 0) {
        HWND control = GetDlgItem(window_->hwnd, child.control);
        if (control == nullptr || !IsWindowVisible(control)) continue;
        GetWindowRect(control, &rect);
        MapWindowPoints(HWND_DESKTOP, window_->hwnd, reinterpret_cast<POINT*>(&rect), 2);
      } else {
        rect = ScaleRect(*window_, LineRect(child.line));
      }
      if (PtInRect(&rect, point)) return ChildAnswer(child, out);
    }
    *out = ChildVariant(CHILDID_SELF);
    // A point inside the client area but on no child belongs to the client object itself.
    return S_OK;
  }

 private:
  static VARIANT Self() { return ChildVariant(CHILDID_SELF); }

  // Child ids 1 to kChildCount map to indices 0 to kChildCount - 1; id 3, for example, is the
  // client size line. Any other id or variant type is invalid.
  static const Child* Find(const VARIANT& child) {
    if (child.vt != VT_I4 || child.lVal < 1 || child.lVal > kChildCount) return nullptr;
    return &kChildren[child.lVal - 1];
  }

  // OBJID_WINDOW gives the control's whole window object, whose own WM_GETOBJECT handling
  // (AnswerNamedControlGetObject, for a named control) still applies.
  HRESULT ControlObject(const Child& child, REFIID iid, void** out) const {
    HWND control = GetDlgItem(window_->hwnd, child.control);
    if (control == nullptr) return E_FAIL;
    return AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_WINDOW), iid, out);
  }

  // A control as the object it is, a line as its child id.
  HRESULT ChildAnswer(const Child& child, VARIANT* out) const {
    if (child.control == 0) {
      *out = ChildVariant(static_cast<LONG>(&child - kChildren) + 1);
      return S_OK;
    }
    IDispatch* object = nullptr;
    const HRESULT result = ControlObject(child, IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(result)) return result;
    out->vt = VT_DISPATCH;
    out->pdispVal = object;
    return S_OK;
  }

  // One call for the window itself, a control (asked as its own object) or
  // a line.
  template <typename ForControl, typename ForLine, typename ForSelf>
  HRESULT Answer(const VARIANT& child, ForControl forControl, ForLine forLine,
                 ForSelf forSelf) const {
    if (window_ == nullptr) return RPC_E_DISCONNECTED;
    if (IsSelf(child)) return forSelf();
    const Child* found = Find(child);
    if (found == nullptr) return E_INVALIDARG;
    if (found->control == 0) {
      try {
        return forLine(found->line);
      } catch (...) {
        return E_OUTOFMEMORY;
      }
    }
    ComPtr<IAccessible> object;
    const HRESULT result = ControlObject(*found, IID_IAccessible, object.put_void());
    if (FAILED(result)) return result;
    return forControl(object.get());
  }

  InstallerWindow* window_;
};

}  // namespace

// The progress line's name is the fixed progress name and its percentage is its value; every other
// line carries its full text in the name.
PanelLines ReadPanelLines(const InstallerWindow& window) {
  const ProgressTexts texts = FormatProgress(window);
  PanelLines lines;
  lines[kLineClientSize].name = Labelled(kTextClientSizeLabel, texts.clientSize);
  lines[kLineStage].name = StageLabel(window);
  lines[kLineProgress].name = kTextProgressName;
  lines[kLineProgress].value = texts.percentage;
  lines[kLineAmount].name = Labelled(texts.amountLabel, texts.amount);
  lines[kLineRate].name = Labelled(texts.rateLabel, texts.rate);
  lines[kLineTimeLeft].name = Labelled(kTextTimeLeftLabel, texts.timeLeft);
  lines[kLineStatus].name = StatusLine(window);
  lines[kLineVersion].name = VersionLine(window);
  return lines;
}

// Linear search of the table: kLineStage, the fourth row, gives child id 4. A line not in the
// table gives CHILDID_SELF, so its event names the client object as a whole.
LONG PanelLineChildId(PanelLine line) {
  for (LONG i = 0; i < kChildCount; ++i) {
    if (kChildren[i].control == 0 && kChildren[i].line == line) return i + 1;
  }
  return CHILDID_SELF;
}

// Only the client object is built here; any other object id, or a failure to build it, falls back
// to the default window procedure.
LRESULT AnswerWindowGetObject(InstallerWindow& window, WPARAM wParam, LPARAM lParam) {
  if (static_cast<LONG>(lParam) != OBJID_CLIENT) {
    return DefWindowProcW(window.hwnd, WM_GETOBJECT, wParam, lParam);
  }
  // The object is made once and kept in window.accessible, so every client shares it until
  // DisconnectAccessible.
  if (!window.accessible) {
    ComPtr<IAccessible> standard;
    if (FAILED(CreateStdAccessibleObject(window.hwnd, OBJID_CLIENT, IID_IAccessible,
                                         standard.put_void()))) {
      return DefWindowProcW(window.hwnd, WM_GETOBJECT, wParam, lParam);
    }
    auto* made = new (std::nothrow) WindowAccessible(window, std::move(standard));
    if (made == nullptr) return DefWindowProcW(window.hwnd, WM_GETOBJECT, wParam, lParam);
    *window.accessible.put() = made;
  }
  // LresultFromObject takes its own reference; the window keeps the one adopted from creation.
  return LresultFromObject(IID_IAccessible, wParam, window.accessible.get());
}

// A fresh wrapper is made for each request; returning 0 leaves the control to the system's
// standard object.
LRESULT AnswerNamedControlGetObject(HWND control, WPARAM wParam, LPARAM lParam,
                                    const wchar_t* name, const wchar_t* description) {
  if (static_cast<LONG>(lParam) != OBJID_CLIENT) return 0;
  ComPtr<IAccessible> standard;
  if (FAILED(CreateStdAccessibleObject(control, OBJID_CLIENT, IID_IAccessible,
                                       standard.put_void()))) {
    return 0;
  }
  ComPtr<IAccessible> named;
  *named.put() = new (std::nothrow) NamedControlAccessible(std::move(standard), name, description);
  if (!named) return 0;
  const LRESULT answer = LresultFromObject(IID_IAccessible, wParam, named.get());
  // A negative LresultFromObject result is an error code, turned into 0 so the system falls back
  // to its standard object; the local reference is released on return.
  return answer > 0 ? answer : 0;
}

// Events fire only for lines whose text differs from the last one announced; the first call only
// records the texts, so opening the window does not read out every line.
void AnnouncePanelChanges(InstallerWindow& window) {
  if (window.hwnd == nullptr) return;
  const PanelLines lines = ReadPanelLines(window);
  const bool first = window.announcedLines.empty();
  window.announcedLines.resize(kPanelLineCount);
  for (int i = 0; i < kPanelLineCount; ++i) {
    const auto line = static_cast<PanelLine>(i);
    // The progress bar's name stays; its value is what changes.
    const std::wstring& reads = line == kLineProgress ? lines[i].value : lines[i].name;
    if (reads == window.announcedLines[i]) continue;
    window.announcedLines[i] = reads;
    if (first) continue;
    // The progress line reports a value change, the others a name change, matching what
    // get_accValue and get_accName return for each.
    NotifyWinEvent(line == kLineProgress ? EVENT_OBJECT_VALUECHANGE : EVENT_OBJECT_NAMECHANGE,
                   window.hwnd, OBJID_CLIENT, PanelLineChildId(line));
  }
}

// The static_cast relies on window.accessible holding the WindowAccessible made by
// AnswerWindowGetObject. Disconnect comes first so any call still arriving returns
// RPC_E_DISCONNECTED, and the window's reference is dropped last.
void DisconnectAccessible(InstallerWindow& window) {
  if (!window.accessible) return;
  static_cast<WindowAccessible*>(window.accessible.get())->Disconnect();
  // Screen readers in other processes hold it through stubs: they learn at
  // once that it is gone, instead of at their next call.
  CoDisconnectObject(window.accessible.get(), 0);
  window.accessible.reset();
}
