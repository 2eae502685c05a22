// Buttons driven through the window procedure, as the system would: kinds,
// drags, rings, the repeat, handlers that destroy their button, colours.
#include "gui/controls/ctrlButton.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/ctrlTimer.h"
#include "tests/gui/controls/controlsTestUtil.h"

namespace {

using controlsTest::Point;
using ctrlTest::Drain;
using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;
using namespace std::chrono_literals;

// A button that counts its clicks and events.
class Counted : public ctrlButton {
public:
  Counted(ctrlWindow* parent, int x, int y, const char* caption)
      : ctrlButton(parent, std::string(caption), 0) {
    PositionSet(x, y, 60, 30, true);
    OnClick = [this] {
      ++clicks;
      log.push_back(Caption() + (Checked() ? "+" : "-"));
    };
    OnEvent = [this](int code) {
      events.push_back(code);
      return false;
    };
    Show();
  }
  int clicks = 0;
  std::vector<int> events;
  std::vector<std::string>* shared = nullptr;
  std::vector<std::string> log;
};

// Button A at (20,20) 60x30, button B at (120,20) 60x30, in a native
// window shown once for every table.
struct Scene {
  Scene() : top(nullptr, 40, 40, 260, 120, 0), a(&top, 20, 20, "A"), b(&top, 120, 20, "B") {
    ctrlTest::IgnoreForeignFocus(top, &injecting);
    EXPECT_TRUE(ctrlTest::ShowAndSettle(top));
  }
  ~Scene() { ctrlTimer.Stop(); }
  // Steps: m = move, M = move with the left button held, D = left down,
  // U = left up, R = right down; then the point.
  void Run(const char* steps) {
    for (const char* p = steps; *p;) {
      const char op = *p++;
      int x = 0, y = 0, n = 0;
      if (std::sscanf(p, "(%d,%d)%n", &x, &y, &n) != 2)
        ADD_FAILURE() << "bad step " << p;
      p += n;
      while (*p == ' ')
        ++p;
      if (movePointer && !ctrlTest::PointerAt(top, x, y))
        ADD_FAILURE() << "the pointer did not come to (" << x << "," << y << ")";
      injecting = true;
      switch (op) {
      case 'm':
        SendMessageW(top.Handle(), WM_MOUSEMOVE, 0, Point(x, y));
        break;
      case 'M':
        SendMessageW(top.Handle(), WM_MOUSEMOVE, MK_LBUTTON, Point(x, y));
        break;
      case 'D':
        SendMessageW(top.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
        break;
      case 'U':
        SendMessageW(top.Handle(), WM_LBUTTONUP, 0, Point(x, y));
        break;
      case 'R':
        SendMessageW(top.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, Point(x, y));
        SendMessageW(top.Handle(), WM_RBUTTONUP, 0, Point(x, y));
        break;
      default:
        ADD_FAILURE() << "bad op " << op;
      }
      injecting = false;
      Drain();
    }
  }
  // Back to a neutral state between rows.
  void Reset() {
    Run("m(5,100) m(6,100)");
    for (Counted* c : {&a, &b}) {
      c->KindSet(ctrlButton::Toggle);
      c->CheckedSet(false);
      c->KindSet(ctrlButton::Push);
      c->clicks = 0;
      c->events.clear();
      c->log.clear();
    }
  }
  bool injecting = false;
  // Each step puts the display's pointer on its point first, as the user's
  // hand does (the tests that do so run alone).
  bool movePointer = false;
  ctrlTest::Probe top;
  Counted a, b;
};

TEST(CtrlButton, KindsAndMouseSequences) {
  struct Case {
    const char* name;
    uint8_t kind;
    const char* steps;
    int clicks;
    bool checked;
  };
  using B = ctrlButton;
  const Case cases[] = {
      {"push: click", B::Push, "m(30,30) D(30,30) U(30,30)", 1, false},
      {"push: dragged off, released outside", B::Push, "m(30,30) D(30,30) M(100,100) U(100,100)", 0, false},
      {"push: dragged off and back", B::Push, "m(30,30) D(30,30) M(100,100) M(35,35) U(35,35)", 1, false},
      {"push: a drag from elsewhere ends on it", B::Push, "m(5,5) D(5,5) M(30,30) U(30,30)", 0, false},
      {"push: a drag from the other button", B::Push, "m(130,30) D(130,30) M(30,30) U(30,30)", 0, false},
      {"push: a press without hover", B::Push, "D(30,30) U(30,30)", 0, false},
      {"push: a double click clicks once more", B::Push, "m(30,30) D(30,30) U(30,30) D(30,30) U(30,30)", 2, false},
      {"repeat: clicks at the press only", B::Repeat, "m(30,30) D(30,30) U(30,30)", 1, false},
      {"repeat: stray drag", B::Repeat, "m(5,5) D(5,5) M(30,30) U(30,30)", 0, false},
      {"radio: acts on the press", B::Radio, "m(30,30) D(30,30)", 1, true},
      {"radio: release does nothing more", B::Radio, "m(30,30) D(30,30) U(30,30)", 1, true},
      {"radio: a second press does nothing", B::Radio, "m(30,30) D(30,30) U(30,30) m(31,31) D(31,31) U(31,31)", 1, true},
      {"toggle: click checks", B::Toggle, "m(30,30) D(30,30) U(30,30)", 1, true},
      {"toggle: two clicks uncheck", B::Toggle, "m(30,30) D(30,30) U(30,30) m(31,31) D(31,31) U(31,31)", 2, false},
      {"toggle: released outside", B::Toggle, "m(30,30) D(30,30) M(100,100) U(100,100)", 0, false},
      {"toggle: stray drag", B::Toggle, "m(5,5) D(5,5) M(30,30) U(30,30)", 0, false},
      {"hold toggle: click checks", B::ToggleHold, "m(30,30) D(30,30) U(30,30)", 1, true},
  };
  Scene s;
  // A repeat row holds its press for as long as the machine takes between two
  // steps, which under load can outlast a short delay and click legitimately;
  // the repeat's timing has its own tests below.
  s.a.RepeatDelay = 600000;
  s.a.RepeatPeriod = 600000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Reset();
    s.a.KindSet(c.kind);
    s.Run(c.steps);
    EXPECT_EQ(s.a.clicks, c.clicks);
    EXPECT_EQ(s.a.Checked(), c.checked);
    EXPECT_FALSE(s.a.IsPressed());
    EXPECT_EQ(s.b.clicks, 0);
    for (int code : s.a.events)
      EXPECT_NE(code, ctrlWindow::EventLeftPress) << "a left press raises no event";
  }
  // A right press still reaches the base class.
  s.Reset();
  s.Run("m(30,30) R(30,30)");
  EXPECT_EQ(s.a.clicks, 0);
  EXPECT_NE(std::find(s.a.events.begin(), s.a.events.end(), ctrlWindow::EventRightPress),
            s.a.events.end());
}

// The pointer goes from a clicked button straight onto its neighbour in
// one move, as a quick hand or a scripted pointer does: the first button
// holds the mouse after its click and lets it go on that move, and the
// neighbour's click is a click.
TEST(CtrlButton, ClickStraightAfterANeighboursClick) {
  using B = ctrlButton;
  const struct {
    const char* name;
    uint8_t before; // the kind of B, clicked first
    uint8_t kind;   // the kind of A, clicked next
    const char* steps;
    int clicks;
  } rows[] = {
      {"push after push", B::Push, B::Push, "m(130,30) D(130,30) U(130,30) m(30,30) D(30,30) U(30,30)", 1},
      {"push after toggle", B::Toggle, B::Push, "m(130,30) D(130,30) U(130,30) m(30,30) D(30,30) U(30,30)", 1},
      {"push after hold toggle", B::ToggleHold, B::Push, "m(130,30) D(130,30) U(130,30) m(30,30) D(30,30) U(30,30)", 1},
      {"toggle after hold toggle", B::ToggleHold, B::Toggle, "m(130,30) D(130,30) U(130,30) m(30,30) D(30,30) U(30,30)", 1},
      {"radio after push", B::Push, B::Radio, "m(130,30) D(130,30) U(130,30) m(30,30) D(30,30) U(30,30)", 1},
      {"two clicks after hold toggle", B::ToggleHold, B::Push, "m(130,30) D(130,30) U(130,30) m(30,30) D(30,30) U(30,30) D(30,30) U(30,30)", 2},
      {"released on the neighbour after a drag off", B::Push, B::Push, "m(130,30) D(130,30) M(30,30) U(30,30) D(30,30) U(30,30)", 1},
  };
  const ctrlTest::PointerKept pointer;
  Scene s;
  s.movePointer = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    s.Reset();
    s.b.KindSet(row.before);
    s.a.KindSet(row.kind);
    s.Run(row.steps);
    EXPECT_EQ(s.a.clicks, row.clicks);
    EXPECT_TRUE(s.a.IsHover());
    EXPECT_FALSE(s.b.IsHover());
    EXPECT_FALSE(s.b.IsPressed());
  }
  s.Reset();
}

TEST(CtrlButton, FaceAndFrameFollowTheState) {
  Scene s;
  s.Reset();
  const COLORREF face = ctrlTheme::FaceColour, lit = colourScale(face, 10, 7);
  EXPECT_EQ(s.a.BackColour(), face);
  EXPECT_EQ(s.a.FrameColour(), face);
  s.Run("m(30,30)");
  EXPECT_EQ(s.a.BackColour(), face) << "hovered";
  EXPECT_EQ(s.a.FrameColour(), lit);
  s.Run("D(30,30)");
  EXPECT_EQ(s.a.BackColour(), lit) << "pressed";
  EXPECT_EQ(s.a.FrameColour(), lit);
  s.Run("U(30,30) m(5,100)");
  s.a.KindSet(ctrlButton::Toggle);
  s.a.CheckedSet(true);
  EXPECT_EQ(s.a.BackColour(), lit) << "checked";
  EXPECT_EQ(s.a.FrameColour(), lit);
  s.Run("m(30,30) D(30,30)");
  EXPECT_EQ(s.a.BackColour(), face) << "a pressed checked toggle goes dark";
  s.Run("U(30,30) m(5,100)");
  s.a.CheckedSet(false);
  s.a.KindSet(ctrlButton::Push);
  s.a.BackColourSet(0x204060);
  s.a.Enable(false);
  EXPECT_EQ(s.a.BackColour(), colourScale(0x204060, 6, 7)) << "disabled";
  s.a.Enable(true);
  s.a.BackColourSet(-1);
}

TEST(CtrlButton, RadioRingChecksOneAndClicksThePressedOnly) {
  Scene s;
  s.Reset();
  ctrlButton c(&s.top, 200, 80, 20, 20, ctrlButton::DotSmall, 0);
  c.Show();
  for (ctrlButton* m : {static_cast<ctrlButton*>(&s.a), static_cast<ctrlButton*>(&s.b), &c})
    m->KindSet(ctrlButton::Radio);
  s.b.RingJoin(s.a);
  c.RingJoin(s.b);
  int cClicks = 0;
  c.OnClick = [&] { ++cClicks; };
  s.a.CheckedSet(true);
  s.Run("m(130,30) D(130,30) U(130,30)");
  EXPECT_TRUE(s.b.Checked());
  EXPECT_FALSE(s.a.Checked());
  EXPECT_FALSE(c.Checked());
  EXPECT_EQ(s.a.clicks, 0) << "an unchecked radio is not clicked";
  EXPECT_EQ(s.b.clicks, 1);
  EXPECT_EQ(cClicks, 0);
  // The first move away goes to B, which holds the capture while hovered.
  s.Run("m(209,90) m(210,90) D(210,90) U(210,90)");
  EXPECT_TRUE(c.Checked());
  EXPECT_FALSE(s.b.Checked());
  EXPECT_EQ(cClicks, 1);
  c.RingLeave();
  c.KindSet(ctrlButton::Push);
}

TEST(CtrlButton, ToggleRingClicksTheUncheckedMemberFirst) {
  Scene s;
  s.Reset();
  std::vector<std::string> order;
  for (Counted* m : {&s.a, &s.b}) {
    m->KindSet(ctrlButton::Toggle);
    m->OnClick = [m, &order] { order.push_back(m->Caption() + (m->Checked() ? "+" : "-")); };
  }
  s.b.RingJoin(s.a);
  s.a.CheckedSet(true);
  order.clear();
  s.Run("m(130,30) D(130,30) U(130,30)");
  EXPECT_EQ(order, (std::vector<std::string>{"A-", "B+"}));
  order.clear();
  s.Run("m(131,30) D(131,30) U(131,30)");
  EXPECT_EQ(order, (std::vector<std::string>{"B-"})) << "the checked member unchecks itself";
  EXPECT_FALSE(s.a.Checked());
  EXPECT_FALSE(s.b.Checked());
  s.b.RingLeave();
}

// A handler that checks another member, which unchecks this one and would
// click it again from inside its own handler.
TEST(CtrlButton, HandlerIsNotReentered) {
  Scene s;
  s.Reset();
  s.a.KindSet(ctrlButton::Toggle);
  s.b.KindSet(ctrlButton::Toggle);
  s.b.RingJoin(s.a);
  int depth = 0, maxDepth = 0, aClicks = 0;
  s.a.OnClick = [&] {
    ++aClicks;
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (s.a.Checked())
      s.b.CheckedSet(true); // unchecks A, whose handler is running
    --depth;
  };
  s.Run("m(30,30) D(30,30) U(30,30)");
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(aClicks, 1);
  EXPECT_TRUE(s.b.Checked());
  EXPECT_FALSE(s.a.Checked());
  s.b.RingLeave();
}

TEST(CtrlButton, RingJoinLeaveAndDestruction) {
  Scene s;
  auto* x = new ctrlButton(&s.top, "x", 0);
  auto* y = new ctrlButton(&s.top, "y", 0);
  auto* z = new ctrlButton(&s.top, "z", 0);
  y->RingJoin(*x);
  z->RingJoin(*y);
  EXPECT_EQ(x->RingNext(), y);
  EXPECT_EQ(y->RingNext(), z);
  EXPECT_EQ(z->RingNext(), x);
  y->RingJoin(*y); // itself: nothing
  EXPECT_EQ(y->RingNext(), z);
  delete y; // the middle one
  EXPECT_EQ(x->RingNext(), z);
  EXPECT_EQ(z->RingNext(), x);
  delete z; // one of two
  EXPECT_EQ(x->RingNext(), nullptr);
  // Joining again from another ring moves the button.
  auto* p = new ctrlButton(&s.top, "p", 0);
  auto* q = new ctrlButton(&s.top, "q", 0);
  q->RingJoin(*p);
  q->RingJoin(*x);
  EXPECT_EQ(p->RingNext(), nullptr);
  EXPECT_EQ(x->RingNext(), q);
  EXPECT_EQ(q->RingNext(), x);
  delete x;
  EXPECT_EQ(q->RingNext(), nullptr);
  delete p;
  delete q;
}

// Ticks driven by the test: the period is far too long to tick by itself.
TEST(CtrlButton, RepeatClicksPerTickWithOneInFlight) {
  Scene s;
  s.Reset();
  s.a.KindSet(ctrlButton::Repeat);
  // Zero timing is raised to the minimum.
  s.Run("m(30,30) D(30,30)");
  EXPECT_EQ(ctrlTimer.Period(), ctrlButton::MinRepeatMs);
  s.Run("U(30,30)");
  s.a.clicks = 0;
  s.a.RepeatDelay = 600000;
  s.a.RepeatPeriod = 500000;
  s.Run("m(31,30) D(31,30)");
  EXPECT_EQ(s.a.clicks, 1) << "at the press";
  EXPECT_EQ(ctrlTimer.Owner(), &s.a);
  EXPECT_EQ(ctrlTimer.Period(), 600000u) << "the delay first";
  ctrlTimer.Signal();
  ASSERT_TRUE(PumpUntil([&] { return s.a.clicks == 2; }));
  EXPECT_EQ(ctrlTimer.Period(), 500000u) << "the period after the first tick";
  // Ticks while the GUI thread is busy: one click waits, the rest are dropped.
  // Each tick starts by setting the period again, which tells the test it ran.
  for (int i = 0; i < 5; ++i) {
    ctrlTimer.PeriodSet(400000);
    ctrlTimer.Signal();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ctrlTimer.Period() != 500000u && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ctrlTimer.Period(), 500000u) << "tick " << i + 1 << " never ran";
  }
  ASSERT_TRUE(PumpUntil([&] { return s.a.clicks >= 3; }));
  PumpFor(200ms);
  EXPECT_EQ(s.a.clicks, 3);
  s.Run("U(31,30)");
  EXPECT_FALSE(ctrlTimer.IsRunning());
  EXPECT_EQ(s.a.clicks, 3) << "no click on release";
}

TEST(CtrlButton, RepeatHeldForOneSecond) {
  Scene s;
  s.Reset();
  s.a.KindSet(ctrlButton::Repeat);
  s.a.RepeatDelay = 500;
  s.a.RepeatPeriod = 100;
  s.Run("m(30,30) D(30,30)");
  const auto start = std::chrono::steady_clock::now();
  PumpFor(1000ms);
  // A loaded machine can run even the first tick after the second is over:
  // the hold goes on until it comes, within a bound that still catches none.
  EXPECT_TRUE(ctrlTest::PumpUntil([&] { return s.a.clicks >= 2; }));
  s.Run("U(30,30)");
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  const int clicks = s.a.clicks;
  // The exact count per tick is the test above; a loaded machine runs late
  // ticks, so only what a hold of this length allows is checked here.
  EXPECT_GE(clicks, 1 + 1) << "held " << held << " ms";
  EXPECT_LE(clicks, 1 + 2 + int((held - 500) / 100)) << "held " << held << " ms";
  PumpFor(300ms);
  EXPECT_EQ(s.a.clicks, clicks) << "nothing after the release";
}

TEST(CtrlButton, RepeatEndsOnCaptureLossHideDisableAndDragOff) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> end;
  };
  const Case cases[] = {
      {"capture lost", [](Scene&) { ReleaseCapture(); }},
      {"hidden", [](Scene& s) { s.a.Hide(); }},
      {"disabled", [](Scene& s) { s.a.Enable(false); }},
      {"dragged off", [](Scene& s) { s.Run("M(100,100)"); }},
  };
  Scene s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Reset();
    s.a.Show();
    s.a.Enable(true);
    s.a.KindSet(ctrlButton::Repeat);
    s.a.RepeatDelay = 600000;
    s.a.RepeatPeriod = 600000;
    s.Run("m(30,30) D(30,30)");
    ASSERT_EQ(s.a.clicks, 1);
    ctrlTimer.Signal();
    ASSERT_TRUE(PumpUntil([&] { return s.a.clicks == 2; }));
    c.end(s);
    ctrlTimer.Signal(); // a tick after the end clicks nothing
    PumpFor(150ms);
    EXPECT_EQ(s.a.clicks, 2);
    EXPECT_FALSE(ctrlTimer.IsRunning());
    EXPECT_FALSE(s.a.IsPressed());
    s.Run("M(32,32) U(32,32)"); // coming back does not revive it
    EXPECT_EQ(s.a.clicks, 2);
  }
  s.a.Show();
  s.a.Enable(true);
}

// Another user of the shared timer keeps it when a button ends a press.
TEST(CtrlButton, StopsOnlyItsOwnTimer) {
  Scene s;
  s.Reset();
  int other = 0;
  ctrlTimer.Start(&s.b, s.b.Life(), [&] { ++other; }, 600000);
  s.Run("m(30,30) D(30,30) U(30,30)");
  EXPECT_EQ(s.a.clicks, 1);
  EXPECT_TRUE(ctrlTimer.IsRunning());
  EXPECT_EQ(ctrlTimer.Owner(), &s.b);
  ctrlTimer.Stop();
}

class Poisoned : public ctrlButton {
public:
  using ctrlButton::ctrlButton;
  static void operator delete(void* p, size_t n) { controlsTest::Poison::Free(p, n); }
};

TEST(CtrlButton, HandlerDestroysItsOwnButton) {
  using B = ctrlButton;
  struct Case {
    const char* name;
    uint8_t kind;
    const char* steps;
  };
  const Case cases[] = {
      {"push", B::Push, "m(30,30) D(30,30) U(30,30)"},
      {"repeat", B::Repeat, "m(30,30) D(30,30)"},
      {"radio", B::Radio, "m(30,30) D(30,30)"},
      {"toggle", B::Toggle, "m(30,30) D(30,30) U(30,30)"},
  };
  Scene s;
  s.a.Hide();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* button = new Poisoned(&s.top, 20, 20, 60, 30, ctrlButton::Plus, 0);
    button->Show();
    button->KindSet(c.kind);
    button->RepeatDelay = 600000;
    bool ran = false;
    button->OnClick = [&] {
      ran = true;
      delete button;
    };
    s.Run(c.steps);
    s.Run("U(30,30) m(5,100)");
    EXPECT_TRUE(ran);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "written after its delete";
    EXPECT_FALSE(ctrlTimer.IsRunning());
  }
  // A ring member's handler destroys the button being pressed.
  auto* first = new Poisoned(&s.top, 20, 20, 60, 30, ctrlButton::Plus, 0);
  auto* second = new Poisoned(&s.top, 200, 80, 20, 20, ctrlButton::Minus, 0);
  first->Show();
  first->KindSet(ctrlButton::Toggle);
  second->KindSet(ctrlButton::Toggle);
  first->RingJoin(*second);
  second->CheckedSet(true);
  int firstClicks = 0;
  first->OnClick = [&] { ++firstClicks; };
  second->OnClick = [&] { delete first; };
  s.Run("m(30,30) D(30,30) U(30,30)");
  EXPECT_EQ(firstClicks, 0);
  EXPECT_FALSE(second->Checked());
  EXPECT_EQ(second->RingNext(), nullptr);
  EXPECT_TRUE(controlsTest::Poison::Intact());
  delete second;
  s.a.Show();
}

TEST(CtrlButton, DisabledPaintEndsThePress) {
  Scene s;
  s.Reset();
  s.a.KindSet(ctrlButton::Toggle);
  s.Run("m(30,30) D(30,30)");
  ASSERT_TRUE(s.a.IsPressed());
  // Disabled through its parent: the button hears of it at its next paint.
  s.top.Enable(false);
  s.a.Invalidate(true);
  ASSERT_TRUE(PumpUntil([&] { return !s.a.IsPressed() && !s.a.IsHover(); }));
  s.top.Enable(true);
  s.Run("U(30,30)");
  EXPECT_EQ(s.a.clicks, 0);
  EXPECT_FALSE(s.a.Checked());
}

TEST(CtrlButton, AutoSizeCaptionAndGlyphContent) {
  Scene s;
  controlsTest::OnWic<ctrlButton> text(&s.top, "Connect", ctrlWindow::FlagAutoSize);
  text.PositionSet(0, 0, 100, 30, true);
  text.Show();
  text.Snapshot();
  const Canvas::TextExtent size = text.TextSize("Connect", 7);
  EXPECT_EQ(text.ContentWidth(), size.Width + 2);
  EXPECT_EQ(text.ContentHeight(), size.Height + 2);
  controlsTest::OnWic<ctrlButton> glyph(&s.top, 0, 0, 30, 30, ctrlButton::Help,
                                        ctrlWindow::FlagAutoSize);
  glyph.Show();
  glyph.Snapshot();
  EXPECT_EQ(glyph.ContentWidth(), 0u);
  EXPECT_EQ(glyph.ContentHeight(), 0u);
}

TEST(CtrlButton, CheckedSetOnlyForCheckableKinds) {
  Scene s;
  ctrlButton push(&s.top, "p", 0);
  push.CheckedSet(true);
  EXPECT_FALSE(push.Checked());
  push.KindSet(ctrlButton::Repeat);
  push.CheckedSet(true);
  EXPECT_FALSE(push.Checked());
  push.KindSet(ctrlButton::Radio);
  push.CheckedSet(true);
  EXPECT_TRUE(push.Checked());
}

} // namespace
