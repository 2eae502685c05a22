// Input through the window procedure: synthetic messages, as the system
// would send them.
#include <windowsx.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/ctrlApp.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::MouseRecord;
using ctrlTest::Probe;
using M = ctrlWindow::MouseEv;

LPARAM Point(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }

void Send(ctrlWindow& w, UINT message, WPARAM wParam, int x, int y) {
  SendMessageW(w.Handle(), message, wParam, Point(x, y));
}

// A native window with two overlapping children and a grandchild:
// `older` (made first, so last in the list, on top) at (10,10) 100x80 and
// `younger` at (60,40) 100x80; `grand` inside `younger` at (50,30) 20x20.
struct Scene {
  // `systemMoves` false: the system's own moves (the pointer put somewhere
  // by the test) are dropped, from the start, and only the test's reach the
  // window.
  explicit Scene(bool systemMoves = true)
      : top(nullptr, 30, 30, 240, 180, 0, &log), older(&top, 10, 10, 100, 80, 0, &log),
        younger(&top, 60, 40, 100, 80, 0, &log), grand(&younger, 50, 30, 20, 20, 0, &log) {
    scripting = systemMoves;
    ctrlTest::IgnoreForeignFocus(top, &scripting);
    for (Probe* p : {&older, &younger, &grand})
      p->Show();
    top.Show();
    Drain();
    log.clear();
  }
  std::vector<MouseRecord> log;
  Probe top, older, younger, grand;
  bool scripting = true; // while false, only the test's moves are heard
};

TEST(CtrlInput, ClickGoesToTheTopmostVisibleEnabledControl) {
  struct Case {
    const char* name;
    int x, y;
    bool hideOlder, disableOlder;
    const char* target; // "top", "older", "younger", "grand"
    int localX, localY;
  };
  const Case cases[] = {
      {"older alone", 20, 20, false, false, "older", 10, 10},
      {"overlap: the older lies on top", 80, 60, false, false, "older", 70, 50},
      {"overlap, older hidden", 80, 60, true, false, "younger", 20, 20},
      {"overlap, older disabled", 80, 60, false, true, "younger", 20, 20},
      {"younger alone", 150, 100, false, false, "younger", 90, 60},
      {"grandchild", 115, 75, false, false, "grand", 5, 5},
      {"grandchild's right edge is outside it", 130, 75, false, false, "younger", 70, 35},
      {"nothing there", 200, 20, false, false, "top", 200, 20},
  };
  // One scene for all rows: a window that took the focus costs Wine two
  // seconds to destroy without a window manager.
  Scene s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.older.Show();
    s.older.Enable(true);
    if (c.hideOlder)
      s.older.Hide();
    if (c.disableOlder)
      s.older.Enable(false);
    Drain();
    s.log.clear();
    Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y);
    ASSERT_EQ(s.log.size(), 1u);
    const MouseRecord& r = s.log[0];
    const std::string target = r.target == &s.top     ? "top"
                               : r.target == &s.older ? "older"
                               : r.target == &s.younger ? "younger"
                                                        : "grand";
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(r.kind, M::LeftDown);
    EXPECT_EQ(r.x, c.localX);
    EXPECT_EQ(r.y, c.localY);
  }
}

TEST(CtrlInput, ChildOrderDecidesTheHit) {
  Scene s;
  s.top.ChildOrderSet(&s.older, 0); // to the head: beneath the other
  EXPECT_EQ(s.top.FirstChild(), &s.older);
  Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, 80, 60);
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].target, &s.younger);
  // A window that is not a child changes nothing.
  s.top.ChildOrderSet(&s.grand, 0);
  EXPECT_EQ(s.top.FirstChild(), &s.older);
  EXPECT_EQ(s.younger.FirstChild(), &s.grand);
}

TEST(CtrlInput, DisabledWindowTakesNoMouse) {
  Scene s;
  s.top.Enable(false);
  Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  EXPECT_TRUE(s.log.empty());
  s.top.Enable(true);
  Drain();
}

TEST(CtrlInput, CaptureFollowsTheMouseOutsideWithNegativeCoordinates) {
  Scene s;
  s.grand.OnMouse = [&](M kind) {
    if (kind == M::LeftDown)
      s.grand.MouseCapture();
    if (kind == M::LeftUp)
      s.grand.MouseRelease();
    return kind == M::Move; // keep the capture while moving
  };
  Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, 115, 75);
  ASSERT_TRUE(s.grand.MouseCaptured());
  EXPECT_EQ(s.top.CaptureOwner(), &s.grand);
  EXPECT_EQ(GetCapture(), s.top.Handle());

  struct Step {
    int x, y;      // in the window
    int gx, gy;    // as the grandchild sees it
  };
  const Step steps[] = {{20, 15, -90, -55}, {-25, -40, -135, -110}, {300, 500, 190, 430}};
  for (const Step& step : steps) {
    s.log.clear();
    Send(s.top, WM_MOUSEMOVE, MK_LBUTTON, step.x, step.y);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].target, &s.grand);
    EXPECT_EQ(s.log[0].x, step.gx);
    EXPECT_EQ(s.log[0].y, step.gy);
  }
  s.log.clear();
  Send(s.top, WM_LBUTTONUP, 0, -25, -40);
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].target, &s.grand);
  EXPECT_EQ(s.top.CaptureOwner(), nullptr);
  s.log.clear();
  Send(s.top, WM_MOUSEMOVE, 0, 20, 20);
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].target, &s.older) << "hit testing again";
}

TEST(CtrlInput, ContainerThatKeepsTheCaptureTakesItBack) {
  Probe top(nullptr, 30, 30, 200, 150);
  ctrlTest::IgnoreForeignFocus(top);
  Probe keeper(&top, 10, 10, 150, 100, ctrlWindow::FlagKeepsCapture);
  Probe inner(&keeper, 10, 10, 40, 30);
  for (Probe* p : {&keeper, &inner})
    p->Show();
  top.Show();
  Drain();
  inner.MouseCapture();
  EXPECT_TRUE(inner.MouseCaptured());
  inner.MouseRelease();
  EXPECT_TRUE(keeper.MouseCaptured()) << "passed to the container";
  keeper.MouseRelease();
  EXPECT_TRUE(keeper.MouseCaptured()) << "the keeper keeps it";
  // The native window's own release lets go of whatever holds the capture.
  top.MouseRelease();
  EXPECT_EQ(top.CaptureOwner(), nullptr);
}

TEST(CtrlInput, RepeatedMoveIsDispatchedOnce) {
  Scene s;
  Send(s.top, WM_MOUSEMOVE, 0, 23, 29);
  Send(s.top, WM_MOUSEMOVE, 0, 23, 29);
  Send(s.top, WM_MOUSEMOVE, 0, 23, 31);
  EXPECT_EQ(s.log.size(), 2u);
  EXPECT_EQ(ctrlCursorKind, 10) << "the base move sets the arrow";
}

// The test's own move, heard while the system's are dropped.
void ScriptedMove(Scene& s, int x, int y) {
  s.scripting = true;
  Send(s.top, WM_MOUSEMOVE, 0, x, y);
  s.scripting = false;
}

// A move as the system sends it: the pointer is where the message says.
void MoveTo(Scene& s, int x, int y) {
  ASSERT_TRUE(ctrlTest::PointerAt(s.top, x, y));
  ScriptedMove(s, x, y);
}

// A control that holds the mouse while the pointer is over it, as buttons
// and edits do, lets it go when the pointer leaves. When the pointer lands
// on a neighbour in one step, that neighbour hears the same move at once;
// and once the capture has gone by other means, the system's repeat of the
// last move is no repeat for the control now under the pointer.
TEST(CtrlInput, MoveThatEndsACaptureReachesTheControlUnderThePointer) {
  const ctrlTest::PointerKept pointer;
  Scene s(false);
  s.older.OnMouse = [&](M kind) {
    if (kind != M::Move)
      return false;
    if (unsigned(ctrlMousePos.x) < s.older.Width() && unsigned(ctrlMousePos.y) < s.older.Height())
      s.older.MouseCapture();
    else
      s.older.MouseRelease();
    return true;
  };
  MoveTo(s, 20, 20);
  ASSERT_TRUE(s.older.MouseCaptured());
  s.log.clear();
  MoveTo(s, 150, 100); // inside `younger` only
  ASSERT_EQ(s.log.size(), 2u);
  EXPECT_EQ(s.log[0].target, &s.older);
  EXPECT_EQ(s.log[1].target, &s.younger);
  EXPECT_EQ(s.log[1].kind, M::Move);
  EXPECT_EQ(s.log[1].x, 90);
  EXPECT_EQ(s.log[1].y, 60);
  EXPECT_FALSE(s.older.MouseCaptured());

  // A release on a point outside every child tells nobody else.
  MoveTo(s, 20, 20);
  ASSERT_TRUE(s.older.MouseCaptured());
  s.log.clear();
  MoveTo(s, 200, 150);
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].target, &s.older);

  // Held where both lie (`older` on top), then hidden: the same point
  // again reaches `younger` beneath.
  MoveTo(s, 80, 60);
  ASSERT_TRUE(s.older.MouseCaptured());
  s.older.Hide();
  EXPECT_EQ(s.top.CaptureOwner(), nullptr);
  s.log.clear();
  MoveTo(s, 80, 60);
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].target, &s.younger);
  MoveTo(s, 80, 60);
  EXPECT_EQ(s.log.size(), 1u) << "a repeat with nothing changed is still one move";
}

// The control under the pointer hears of a capture's end where the pointer
// is when the holder is done, not where the message found it: the pointer
// may have moved on meanwhile, and the holder's handler may have moved the
// window under it.
TEST(CtrlInput, MoveThatEndsACaptureReachesTheControlWhereThePointerIsNow) {
  struct Case {
    const char* name;
    int pointerX, pointerY; // where the pointer is when the holder lets go
    int windowDx, windowDy; // how far the holder's handler moves the window
    const char* heard;      // who hears the follow-up move, "" for nobody
    int localX, localY;
  };
  const Case cases[] = {
      {"where the message says", 150, 100, 0, 0, "younger", 90, 60},
      {"moved on to a grandchild", 115, 75, 0, 0, "grand", 5, 5},
      {"moved on off every child", 200, 150, 0, 0, "", 0, 0},
      {"moved on out of the window", 300, 100, 0, 0, "", 0, 0},
      {"the window moved under it", 150, 100, 35, 25, "grand", 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ctrlTest::PointerKept pointer;
    Scene s(false);
    RECT frame{};
    GetWindowRect(s.top.Handle(), &frame);
    s.older.OnMouse = [&](M kind) {
      if (kind != M::Move)
        return false;
      if (unsigned(ctrlMousePos.x) < s.older.Width() && unsigned(ctrlMousePos.y) < s.older.Height()) {
        s.older.MouseCapture();
      } else {
        s.older.MouseRelease();
        if (c.windowDx || c.windowDy)
          SetWindowPos(s.top.Handle(), nullptr, frame.left + c.windowDx, frame.top + c.windowDy, 0,
                       0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return true;
    };
    MoveTo(s, 20, 20);
    ASSERT_TRUE(s.older.MouseCaptured());
    // The message still says (150, 100), inside `younger` only.
    ASSERT_TRUE(ctrlTest::PointerAt(s.top, c.pointerX, c.pointerY));
    s.log.clear();
    ScriptedMove(s, 150, 100);
    EXPECT_FALSE(s.older.MouseCaptured());
    ASSERT_GE(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].target, &s.older);
    const std::map<std::string, Probe*> probes{{"younger", &s.younger}, {"grand", &s.grand}};
    if (!*c.heard) {
      EXPECT_EQ(s.log.size(), 1u) << "nobody lies under the pointer";
      continue;
    }
    ASSERT_EQ(s.log.size(), 2u);
    EXPECT_EQ(s.log[1].target, probes.at(c.heard));
    EXPECT_EQ(s.log[1].kind, M::Move);
    EXPECT_EQ(s.log[1].x, c.localX);
    EXPECT_EQ(s.log[1].y, c.localY);
  }
}

TEST(CtrlInput, WheelGoesToTheCapturingWindow) {
  Scene s;
  Probe other(nullptr, 300, 30, 100, 100);
  other.Show();
  Drain();
  s.grand.MouseCapture();
  // A screen point; the window lies at (30, 30).
  SendMessageW(other.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(int16_t(-120))), Point(145, 105));
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].target, &s.grand);
  EXPECT_EQ(s.log[0].kind, M::Wheel);
  EXPECT_EQ(s.log[0].x, 5);
  EXPECT_EQ(s.log[0].y, 5);
  EXPECT_EQ(s.grand.lastWheel, -120);
  EXPECT_TRUE(other.mouse.empty());
  s.grand.MouseRelease();
}

TEST(CtrlInput, ClickFocusesTheControlOrItsWindow) {
  Scene s;
  s.younger.StyleSet(ctrlWindow::StyleFocusable);
  Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, 150, 100);
  EXPECT_EQ(ctrlFocus, &s.younger);
  // A control that cannot take the focus gives it to its window.
  Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  EXPECT_EQ(ctrlFocus, &s.top);
}

TEST(CtrlInput, BaseMouseHandlingRaisesEvents) {
  Scene s;
  std::vector<int> events;
  int doubles = 0;
  s.older.OnEvent = [&](int code) {
    events.push_back(code);
    return true;
  };
  s.older.OnDoubleClick = [&] { ++doubles; };
  Send(s.top, WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  Send(s.top, WM_RBUTTONDOWN, MK_RBUTTON, 20, 20);
  Send(s.top, WM_LBUTTONDBLCLK, MK_LBUTTON, 20, 20);
  Send(s.top, WM_MBUTTONDOWN, MK_MBUTTON, 20, 20);
  EXPECT_EQ(events, (std::vector<int>{ctrlWindow::EventLeftPress, ctrlWindow::EventRightPress}));
  EXPECT_EQ(doubles, 1);
  ASSERT_EQ(s.log.size(), 4u);
  EXPECT_EQ(s.log[2].kind, M::LeftDouble);
  EXPECT_EQ(s.log[3].kind, M::MiddleDown);
}

// Characters arrive as UTF-16 code units.
TEST(CtrlInput, CharactersAndSurrogatePairs) {
  struct Case {
    const char* name;
    std::vector<wchar_t> units;
    std::vector<unsigned> chars; // what the focused control receives
  };
  const Case cases[] = {
      {"basic plane", {L'A', 0x00FC}, {0x41, 0xFC}},
      {"surrogate pair", {0xD83D, 0xDE00}, {0x1F600}},
      {"two pairs", {0xD83D, 0xDE00, 0xD834, 0xDD1E}, {0x1F600, 0x1D11E}},
      {"lone low half", {0xDE00, L'b'}, {0x62}},
      {"a second high half replaces the first", {0xD834, 0xD83D, 0xDE00}, {0x1F600}},
      {"high half broken by a plain character", {0xD83D, L'x', L'y'}, {0x78, 0x79}},
  };
  Probe top(nullptr, 30, 30, 100, 80);
  ctrlTest::IgnoreForeignFocus(top);
  Probe edit(&top, 5, 5, 50, 20);
  edit.StyleSet(ctrlWindow::StyleFocusable);
  edit.takeKeys = true;
  edit.Show();
  top.Show();
  Drain();
  edit.FocusSet();
  ASSERT_EQ(ctrlFocus, &edit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit.keys.clear();
    for (wchar_t unit : c.units)
      SendMessageW(top.Handle(), WM_CHAR, unit, 1);
    std::vector<unsigned> got;
    for (const auto& k : edit.keys)
      if (k.kind == ctrlWindow::KeyEv::Char)
        got.push_back(k.code);
    EXPECT_EQ(got, c.chars);
  }
}

TEST(CtrlInput, KeysGoToTheFocusThenToTheWindow) {
  Probe top(nullptr, 30, 30, 100, 80);
  ctrlTest::IgnoreForeignFocus(top);
  Probe edit(&top, 5, 5, 50, 20);
  edit.StyleSet(ctrlWindow::StyleFocusable);
  edit.Show();
  top.Show();
  Drain();
  edit.FocusSet();
  SendMessageW(top.Handle(), WM_KEYDOWN, 'Q', 0);
  SendMessageW(top.Handle(), WM_KEYUP, 'Q', 0);
  ASSERT_EQ(edit.keys.size(), 2u);
  EXPECT_EQ(edit.keys[0].kind, ctrlWindow::KeyEv::KeyDown);
  EXPECT_EQ(edit.keys[1].kind, ctrlWindow::KeyEv::KeyUp);
  ASSERT_EQ(top.keys.size(), 2u) << "not handled by the focus, so offered to the window";
  EXPECT_EQ(top.keys[0].code, unsigned('Q'));
}

// Tab moves the focus by tab index among the parent's children, skipping
// what cannot take the keyboard, and wraps round.
TEST(CtrlInput, TabMovesTheFocusInTabOrder) {
  Probe top(nullptr, 30, 30, 200, 100);
  ctrlTest::IgnoreForeignFocus(top);
  struct Field {
    unsigned index;
    bool hidden, disabled;
  };
  const Field fields[] = {{3, false, false}, {1, false, false}, {0, false, false},
                          {2, false, false}, {4, false, true},  {5, true, false}};
  std::vector<std::unique_ptr<Probe>> controls;
  for (const Field& f : fields) {
    controls.push_back(std::make_unique<Probe>(&top, 0, 0, 20, 10));
    Probe& c = *controls.back();
    c.TabIndexSet(f.index);
    c.StyleSet(ctrlWindow::StyleFocusable);
    if (!f.hidden)
      c.Show();
    if (f.disabled)
      c.Enable(false);
  }
  top.Show();
  Drain();
  Probe& first = *controls[1];
  first.FocusSet();
  ASSERT_EQ(ctrlFocus, &first);
  const unsigned expected[] = {2, 3, 1, 2};
  for (unsigned index : expected) {
    SendMessageW(top.Handle(), WM_KEYDOWN, VK_TAB, 0);
    ASSERT_NE(ctrlFocus, nullptr);
    EXPECT_EQ(ctrlFocus->TabIndex(), index);
  }
  // An owner that handles the Tab event keeps the focus where it is.
  ctrlWindow* before = ctrlFocus;
  before->OnEvent = [](int code) { return code == ctrlWindow::EventTab; };
  SendMessageW(top.Handle(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(ctrlFocus, before);
}

TEST(CtrlInput, TabWithoutTabIndicesFindsNoTargetButIsHandled) {
  Probe top(nullptr, 30, 30, 200, 100);
  ctrlTest::IgnoreForeignFocus(top);
  Probe a(&top, 0, 0, 20, 10), b(&top, 30, 0, 20, 10);
  for (Probe* p : {&a, &b}) {
    p->StyleSet(ctrlWindow::StyleFocusable);
    p->Show();
  }
  top.Show();
  Drain();
  a.FocusSet();
  EXPECT_TRUE(a.KeyEvent(ctrlWindow::KeyEv::KeyDown, VK_TAB));
  EXPECT_EQ(ctrlFocus, &a);
  EXPECT_FALSE(a.KeyEvent(ctrlWindow::KeyEv::KeyDown, VK_RETURN));
}

TEST(CtrlInput, DisablingTheFocusedControlMovesTheFocusUp) {
  Probe top(nullptr, 30, 30, 200, 100);
  ctrlTest::IgnoreForeignFocus(top);
  Probe panel(&top, 0, 0, 150, 80);
  Probe edit(&panel, 5, 5, 50, 20), other(&panel, 60, 5, 50, 20);
  for (Probe* p : {&edit, &other}) {
    p->StyleSet(ctrlWindow::StyleFocusable);
    p->Show();
  }
  panel.Show();
  top.Show();
  Drain();
  edit.FocusSet();
  other.Enable(false);
  EXPECT_EQ(ctrlFocus, &edit) << "an unfocused control leaves the focus alone";
  edit.Enable(false);
  EXPECT_EQ(ctrlFocus, &top) << "the panel is not focusable: its window takes it";
  Drain();
}

TEST(CtrlInput, HidingOnlyDropsAFocusInsideWhatIsHidden) {
  Probe top(nullptr, 30, 30, 200, 100);
  ctrlTest::IgnoreForeignFocus(top);
  Probe panel(&top, 0, 0, 150, 80), label(&top, 160, 0, 30, 20);
  Probe edit(&panel, 5, 5, 50, 20);
  edit.StyleSet(ctrlWindow::StyleFocusable);
  for (Probe* p : {&panel, &label, &edit})
    p->Show();
  top.Show();
  Drain();
  edit.FocusSet();
  label.Hide();
  EXPECT_EQ(ctrlFocus, &edit);
  panel.Hide();
  EXPECT_EQ(ctrlFocus, nullptr);
}

TEST(CtrlInput, SizingKeepsTheClientWithinItsLimits) {
  struct Case {
    const char* name;
    WPARAM edge;
    RECT dragged;
    RECT kept;
  };
  // Client limits 100..300 wide, 50..200 high; the window has no frame.
  const Case cases[] = {
      {"left edge below the minimum", WMSZ_LEFT, {420, 100, 500, 200}, {400, 100, 500, 200}},
      {"right edge below the minimum", WMSZ_RIGHT, {400, 100, 480, 200}, {400, 100, 500, 200}},
      {"left edge above the maximum", WMSZ_LEFT, {100, 100, 500, 200}, {200, 100, 500, 200}},
      {"right edge above the maximum", WMSZ_RIGHT, {400, 100, 800, 200}, {400, 100, 700, 200}},
      {"top edge below the minimum", WMSZ_TOP, {400, 170, 500, 200}, {400, 150, 500, 200}},
      {"bottom-left corner", WMSZ_BOTTOMLEFT, {450, 100, 500, 400}, {400, 100, 500, 300}},
      {"within the limits", WMSZ_BOTTOMRIGHT, {400, 100, 550, 220}, {400, 100, 550, 220}},
  };
  Probe top(nullptr, 400, 100, 150, 100);
  top.WidthLimitsSet(100, 300);
  top.HeightLimitsSet(50, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT r = c.dragged;
    SendMessageW(top.Handle(), WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, c.kept.left);
    EXPECT_EQ(r.top, c.kept.top);
    EXPECT_EQ(r.right, c.kept.right);
    EXPECT_EQ(r.bottom, c.kept.bottom);
  }
}

// The window rectangle of a client size at a DPI, as the system frames it.
SIZE FramedSize(const ctrlWindow& w, LONG width, LONG height, UINT dpi) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectExForDpi(&rect, DWORD(GetWindowLongPtrW(w.Handle(), GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(w.Handle(), GWL_EXSTYLE)), dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

constexpr UINT kGetDpiScaledSize = 0x02E4; // WM_GETDPISCALEDSIZE

// The size the window answers for a new DPI: its window size for a client
// of width x height at that DPI.
void ExpectScaledSize(const ctrlWindow& w, UINT dpi, LONG width, LONG height) {
  SIZE size{1, 1};
  EXPECT_EQ(SendMessageW(w.Handle(), kGetDpiScaledSize, dpi, reinterpret_cast<LPARAM>(&size)), 1);
  const SIZE expected = FramedSize(w, width, height, dpi);
  EXPECT_EQ(size.cx, expected.cx);
  EXPECT_EQ(size.cy, expected.cy);
}

// Wine sends no DPI messages and answers 96 to every DPI query: they are
// sent here as the system sends them when a window moves to a monitor of
// another scale. Asked for its size at the new DPI, a window answers the
// window size that holds its client area scaled (DPI-aware) or kept.
TEST(CtrlInput, ScaledSizeIsTheWindowSizeAtTheNewDpi) {
  struct Case {
    const char* name;
    unsigned flags;
    UINT dpi;
    unsigned maxWidth;
    LONG width, height; // the client size asked for
  };
  const Case cases[] = {
      {"DPI-aware, to 144", ctrlWindow::FlagDPIAware, 144, 0, 240, 135},
      {"DPI-aware and framed, to 192", ctrlWindow::FlagDPIAware | ctrlWindow::FlagFramed, 192,
       0, 320, 180},
      {"DPI-aware, to 72", ctrlWindow::FlagDPIAware, 72, 0, 120, 68},
      {"DPI-aware within its limits, which scale too", ctrlWindow::FlagDPIAware, 192, 200, 320,
       180},
      {"not DPI-aware: the client size is kept", ctrlWindow::FlagFramed, 144, 0, 160, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe w(nullptr, 30, 30, 160, 90, c.flags);
    ASSERT_EQ(GetDpiForWindow(w.Handle()), 96u);
    w.WidthLimitsSet(0, c.maxWidth);
    ExpectScaledSize(w, c.dpi, c.width, c.height);
    EXPECT_EQ(w.Width(), 160u) << "nothing changes before WM_DPICHANGED";
  }

  // While the window is being placed it is answered from the placement.
  Probe w(nullptr, 30, 30, 160, 90, ctrlWindow::FlagDPIAware);
  SIZE during{0, 0};
  w.OnMessage = [&](unsigned message, WPARAM, LPARAM, LRESULT&) {
    if (message == WM_WINDOWPOSCHANGING && during.cx == 0)
      SendMessageW(w.Handle(), kGetDpiScaledSize, 144, reinterpret_cast<LPARAM>(&during));
    return false;
  };
  w.PositionSet(40, 40, 200, 100, false);
  EXPECT_EQ(during.cx, 200);
  EXPECT_EQ(during.cy, 100);
}

// The limits are pixels of the old DPI as well: they scale with the size
// before it is clamped, or a window whose width they fix (the main
// window's) answers its old width at the new DPI.
TEST(CtrlInput, ScaledSizeScalesTheLimitsToo) {
  struct Case {
    const char* name;
    unsigned minWidth, maxWidth, minHeight;
    UINT dpi;
    LONG width, height; // the client size asked for
  };
  const Case cases[] = {
      {"no limits, 1.5 times", 0, 0, 0, 144, 240, 180},
      {"no limits, 0.75 times", 0, 0, 0, 72, 120, 90},
      {"fixed width, 1.5 times", 160, 160, 0, 144, 240, 180},
      {"fixed width, 0.75 times", 160, 160, 0, 72, 120, 90},
      {"minimum height only, 1.5 times", 0, 0, 120, 144, 240, 180},
      {"minimum height only, 0.75 times", 0, 0, 120, 72, 120, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe w(nullptr, 30, 30, 160, 120, ctrlWindow::FlagDPIAware | ctrlWindow::FlagFramed);
    ASSERT_EQ(GetDpiForWindow(w.Handle()), 96u);
    w.WidthLimitsSet(c.minWidth, c.maxWidth);
    w.HeightLimitsSet(c.minHeight, 0);
    ASSERT_EQ(w.Width(), 160u);
    ASSERT_EQ(w.Height(), 120u);
    ExpectScaledSize(w, c.dpi, c.width, c.height);
    EXPECT_EQ(w.MinWidth(), c.minWidth) << "the limits themselves stay until the layout";
  }
}

// On WM_DPICHANGED the window takes the suggested rectangle and lays its
// content out again at the new scale.
TEST(CtrlInput, DpiChangeTakesTheSuggestedRectangleAndLaysOutAgain) {
  Probe top(nullptr, 30, 30, 160, 90, ctrlWindow::FlagDPIAware);
  Probe child(&top, 10, 10, 40, 20);
  child.Show();
  ctrlTest::IgnoreForeignFocus(top);
  ASSERT_TRUE(ctrlTest::ShowAndSettle(top));
  top.ResetCounts();
  child.ResetCounts();
  SIZE size{};
  SendMessageW(top.Handle(), kGetDpiScaledSize, 144, reinterpret_cast<LPARAM>(&size));
  RECT suggested{50, 60, 50 + size.cx, 60 + size.cy};
  EXPECT_EQ(SendMessageW(top.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);
  EXPECT_EQ(top.X(), 50);
  EXPECT_EQ(top.Y(), 60);
  EXPECT_EQ(top.Width(), 240u);
  EXPECT_EQ(top.Height(), 135u);
  EXPECT_TRUE(top.State() & ctrlWindow::StateLayoutPending);
  ASSERT_TRUE(ctrlTest::PumpUntil([&] { return top.layouts > 0 && child.paints > 0; }))
      << "the window and its controls are painted and laid out again";
}

// Wine never sends WM_GESTURE: the dispatch is called with what
// GetGestureInfo would have filled in.
TEST(CtrlInput, GesturesReachTheControlUnderTheBegin) {
  Scene s;
  GESTUREINFO info{};
  info.cbSize = sizeof info;
  info.dwID = GID_BEGIN;
  info.ptsLocation = {short(30 + 115), short(30 + 75)}; // screen: over the grandchild
  EXPECT_FALSE(s.top.GestureDispatch(info));
  EXPECT_EQ(s.top.GestureTarget(), &s.grand);
  info.dwID = GID_PAN;
  info.dwFlags = GF_BEGIN;
  info.ptsLocation = {short(30 + 100), short(30 + 70)};
  EXPECT_TRUE(s.top.GestureDispatch(info));
  EXPECT_EQ(ctrlMousePos.x, -10);
  EXPECT_EQ(ctrlMousePos.y, 0);
  info.dwFlags = 0;
  EXPECT_TRUE(s.top.GestureDispatch(info));
  info.dwID = GID_ZOOM;
  EXPECT_FALSE(s.top.GestureDispatch(info));
  info.dwID = GID_END;
  EXPECT_FALSE(s.top.GestureDispatch(info));
  EXPECT_EQ(s.top.GestureTarget(), nullptr);
  EXPECT_EQ(s.grand.gestures, (std::vector<char>{'B', 'P', 'p', 'E'}));

  // A begin outside the client area, or steps without a begin, do nothing.
  info.dwID = GID_BEGIN;
  info.ptsLocation = {5, 5};
  s.top.GestureDispatch(info);
  EXPECT_EQ(s.top.GestureTarget(), nullptr);
  info.dwID = GID_PAN;
  EXPECT_FALSE(s.top.GestureDispatch(info));
  EXPECT_TRUE(s.top.gestures.empty());
}

TEST(CtrlInput, CursorsAreMadeOnceAndCached) {
  EXPECT_EQ(ctrlAppObj.Cursor(0), nullptr);
  EXPECT_EQ(ctrlAppObj.Cursor(14), nullptr);
  for (uint8_t kind = 1; kind <= 13; ++kind) {
    SCOPED_TRACE(int(kind));
    const HCURSOR cursor = ctrlAppObj.Cursor(kind);
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(ctrlAppObj.Cursor(kind), cursor);
  }
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(ctrlAppObj.Cursor(1), &info));
  EXPECT_EQ(info.xHotspot, 16u);
  EXPECT_EQ(info.yHotspot, 27u);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  ctrlWindow w(nullptr, 0, 0, 10, 10, 0);
  w.CursorSet(6);
  EXPECT_EQ(ctrlCursorKind, 6);
}

// Coming back from another program the pointer shows that program's
// cursor, and ctrlCursorKind may already name the kind wanted here: every
// WM_SETCURSOR over the client area sets the current kind again; over a
// frame, the kind of the edge.
TEST(CtrlInput, SetCursorShowsOurKindOverForeignCursors) {
  struct Case {
    const char* name;
    unsigned flags;
    uint8_t kind;    // ctrlCursorKind before
    WORD hit;        // hit-test code of the message
    uint8_t shown;   // the kind whose cursor must show after
  };
  const Case cases[] = {
      {"arrow over the client area", 0, 10, HTCLIENT, 10},
      {"I-beam over the client area", 0, 11, HTCLIENT, 11},
      {"no kind set yet", 0, 0, HTCLIENT, 10},
      {"client area of a framed window", ctrlWindow::FlagFramed, 8, HTCLIENT, 8},
      {"left edge of a framed window", ctrlWindow::FlagFramed, 9, HTLEFT, 9},
      {"corner of a framed window", ctrlWindow::FlagFramed, 10, HTBOTTOMRIGHT, 12},
      {"caption of a framed window", ctrlWindow::FlagFramed, 12, HTCAPTION, 10},
  };
  const HCURSOR foreign =
      static_cast<HCURSOR>(LoadImageW(nullptr, IDC_CROSS, IMAGE_CURSOR, 0, 0, LR_SHARED));
  ASSERT_NE(foreign, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe w(nullptr, 30, 30, 120, 80, c.flags);
    ctrlCursorKind = c.kind;
    SetCursor(foreign); // what another program left
    ASSERT_EQ(GetCursor(), foreign);
    EXPECT_EQ(SendMessageW(w.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(w.Handle()),
                           MAKELPARAM(c.hit, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(GetCursor(), ctrlAppObj.Cursor(c.shown));
    EXPECT_EQ(ctrlCursorKind, c.shown);
  }
}

} // namespace
