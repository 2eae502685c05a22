// Invalidation, the render pass and what reaches the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/ctrlTheme.h"
#include "gui/gfxFactories.h"
#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/ctrlTestUtil.h"
#include "tests/gui/guiTestUtil.h"

namespace {

using ctrlTest::Pixels;
using ctrlTest::Probe;
using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;
using ctrlTest::ReadBack;
using ctrlTest::ShowAndSettle;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGrey = 0x808080;
constexpr COLORREF kYellow = 0x00FFFF;

// Tests that read pixels back or count WM_PAINT messages get a screen area
// of their own, right of where the other tests put their windows: read-back
// gives what is on the screen, and CTest runs test programs side by side
// on one display.
constexpr int kOwnColumn = 960;

// For the tests that move no pointer themselves: every move is a foreign
// one, made up as other programs' windows come and go, and would take the
// mouse from the control the test gave it to.
const bool kNoMovesOfOurs = false;

TEST(CtrlPaint, TenInvalidationsGiveOneRepaintAndOnePaint) {
  Probe top(nullptr, kOwnColumn, 10, 200, 150);
  Probe child(&top, 10, 10, 50, 40);
  child.Show();
  ASSERT_TRUE(ShowAndSettle(top));
  EXPECT_EQ(child.paints, 1);
  top.ResetCounts();
  child.ResetCounts();

  child.Invalidate(true);
  const int64_t requested = top.RepaintTime();
  EXPECT_TRUE(top.State() & ctrlWindow::StateRepaintRequested);
  for (int i = 0; i < 9; ++i)
    child.Invalidate(true);
  // The later calls stopped early: the first request stands.
  EXPECT_EQ(top.RepaintTime(), requested);
  EXPECT_TRUE(GetUpdateRect(top.Handle(), nullptr, FALSE));

  ASSERT_TRUE(PumpUntil([&] { return child.paints > 0; }));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(top.wmPaints, 1);
  EXPECT_EQ(child.paints, 1);
  EXPECT_EQ(top.paints, 0) << "the window itself was clean";
  EXPECT_FALSE(top.State() & ctrlWindow::StateRepaintRequested);
  EXPECT_FALSE(child.State() & ctrlWindow::StateDirty);
}

// Three siblings, each overlapping the next: A at the head of the list
// (beneath), then B, then C on top.
struct Siblings {
  Siblings(int x, int y)
      : top(nullptr, x, y, 220, 160), c(&top, 110, 70, 80, 60), b(&top, 60, 40, 80, 60),
        a(&top, 10, 10, 80, 60) {
    top.BackColourSet(kGrey);
    a.BackColourSet(kRed);
    b.BackColourSet(kGreen);
    c.BackColourSet(kBlue);
    for (Probe* p : {&a, &b, &c})
      p->Show();
  }
  void ResetCounts() {
    for (Probe* p : {&top, &a, &b, &c})
      p->ResetCounts();
  }
  Probe top;
  Probe c, b, a; // made in this order, so A heads the list
};

TEST(CtrlPaint, InvalidatingOneOfThreeOverlappingSiblingsRepaintsOnlyIt) {
  Siblings s(kOwnColumn, 180);
  ASSERT_EQ(s.top.FirstChild(), &s.a);
  ASSERT_TRUE(ShowAndSettle(s.top));
  s.ResetCounts();

  s.b.BackColourSet(kYellow);
  ASSERT_TRUE(PumpUntil([&] { return s.b.paints > 0; }));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(s.b.paints, 1);
  EXPECT_EQ(s.a.paints, 0);
  EXPECT_EQ(s.c.paints, 0);
  EXPECT_EQ(s.top.paints, 0);

  // C was composited again over B's new face; A, beneath, kept its pixels.
  const Pixels screen(s.top);
  ASSERT_TRUE(screen.Ok());
  EXPECT_EQ(screen.At(120, 80), kBlue) << "B and C overlap: C lies on top";
  EXPECT_EQ(screen.At(80, 60), kYellow) << "A and B overlap: B lies on top";
  EXPECT_EQ(screen.At(70, 90), kYellow) << "B alone";
  EXPECT_EQ(screen.At(20, 20), kRed) << "A alone, untouched";
  EXPECT_EQ(screen.At(200, 20), kGrey) << "the window's own background, untouched";
}

// The window's own target keeps its content between paints (or the window
// composites through a bitmap that does): a partial repaint must leave the
// same pixels as a full one.
TEST(CtrlPaint, PartialRepaintEqualsFullRepaint) {
  Siblings s(kOwnColumn, 360);
  s.b.BorderStyleSet(4);
  s.b.BorderWidthSet(2);
  s.b.FrameColourSet(0x40C0C0);
  s.c.BorderStyleSet(1);
  ASSERT_TRUE(ShowAndSettle(s.top));

  const COLORREF faces[] = {kYellow, 0x123456, kGreen};
  for (COLORREF face : faces) {
    SCOPED_TRACE(face);
    s.ResetCounts();
    s.b.BackColourSet(face);
    ASSERT_TRUE(PumpUntil([&] { return s.b.paints > 0; }));
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(s.top.paints, 0) << "the window itself must not have repainted";
    const Pixels partial(s.top);

    // Everything from scratch: new targets for the window and every child.
    s.top.ReleaseResources();
    s.top.Invalidate(true);
    ASSERT_TRUE(PumpUntil([&] { return s.top.paints > 0 && s.a.paints > 0 && s.c.paints > 0; }));
    PumpFor(std::chrono::milliseconds(100));
    const Pixels full(s.top);
    ASSERT_TRUE(partial.Ok() && full.Ok());
    EXPECT_EQ(partial.Differences(full), 0u);
    EXPECT_EQ(full.At(70, 90), face);
  }
}

// A panel between the window and its controls, as a view is: A and B far
// apart, C above A and overlapping it; and a container E, with a control F
// of its own, above D and overlapping it (F does not).
struct Nested {
  explicit Nested(int y)
      : top(nullptr, kOwnColumn, y, 300, 200), panel(&top, 20, 20, 260, 170),
        e(&panel, 150, 30, 70, 60), f(&e, 40, 35, 25, 20), c(&panel, 40, 20, 60, 40),
        b(&panel, 180, 110, 60, 40), a(&panel, 10, 10, 60, 40), d(&panel, 120, 10, 60, 40) {
    top.BackColourSet(kGrey);
    panel.BackColourSet(0x202020);
    a.BackColourSet(kRed);
    b.BackColourSet(kGreen);
    c.BackColourSet(kBlue);
    d.BackColourSet(kYellow);
    e.BackColourSet(0x606060);
    f.BackColourSet(0xC0C0C0);
    for (Probe* p : {&panel, &a, &b, &c, &d, &e, &f})
      p->Show();
  }
  // What the window must show, pixel by pixel.
  bool Shown(const Pixels& px) {
    if (!px.Ok())
      return false;
    // From beneath to the top, each with the panel point of its parent.
    const struct {
      Probe* p;
      int x, y;
    } layers[] = {{&d, 0, 0}, {&a, 0, 0}, {&b, 0, 0}, {&c, 0, 0}, {&e, 0, 0}, {&f, e.X(), e.Y()}};
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) {
        COLORREF want = kGrey;
        if (x >= 20 && x < 280 && y >= 20 && y < 190) {
          want = 0x202020;
          for (const auto& l : layers) {
            const int left = 20 + l.x + l.p->X(), top = 20 + l.y + l.p->Y();
            if (x >= left && x < left + int(l.p->Width()) && y >= top &&
                y < top + int(l.p->Height()))
              want = l.p->BackColour();
          }
        }
        if (px.At(x, y) != want)
          return false;
      }
    return true;
  }
  Probe top, panel;
  Probe e, f;
  Probe c, b, a; // A heads the panel's list after D: beneath C
  Probe d;       // made last, so beneath E
};

bool SameBoxes(std::vector<RECT> got, std::vector<RECT> want) {
  const auto less = [](const RECT& l, const RECT& r) {
    return std::tie(l.left, l.top, l.right, l.bottom) < std::tie(r.left, r.top, r.right, r.bottom);
  };
  std::sort(got.begin(), got.end(), less);
  std::sort(want.begin(), want.end(), less);
  return std::equal(got.begin(), got.end(), want.begin(), want.end(),
                    [](const RECT& l, const RECT& r) { return EqualRect(&l, &r); });
}

// A change deep in the tree goes up as the boxes it changed, not as the
// whole of every surface on the way, and the window shows what a full
// repaint shows. Another test's window can lie over ours for a while: the
// picture is read until it shows.
TEST(CtrlPaint, NestedChangeCompositesOnlyWhatChanged) {
  Nested s(600);
  ASSERT_TRUE(ShowAndSettle(s.top));
  const struct {
    const char* name;
    std::vector<Probe*> changed;
    std::vector<RECT> composited; // by the panel, in its own coordinates
  } rows[] = {
      {"B alone", {&s.b}, {{180, 110, 240, 150}}},
      {"A: C above it goes up whole with it", {&s.a}, {{10, 10, 100, 60}}},
      {"A and B: two boxes", {&s.a, &s.b}, {{10, 10, 100, 60}, {180, 110, 240, 150}}},
      {"C alone: A beneath stays", {&s.c}, {{40, 20, 100, 60}}},
      // E is redrawn only for F, but D, beneath it, went up whole over
      // their common part: E goes up whole too.
      {"D and F in E above it: E goes up whole", {&s.d, &s.f}, {{120, 10, 220, 90}}},
      {"D alone: E above it goes up whole", {&s.d}, {{120, 10, 220, 90}}},
      {"F alone: only its box, D beneath stays", {&s.f}, {{190, 65, 215, 85}}},
  };
  COLORREF face = 0x102030;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (Probe* p : {&s.top, &s.panel, &s.a, &s.b, &s.c, &s.d, &s.e, &s.f})
      p->ResetCounts();
    face += 0x0A0A0A;
    for (Probe* p : row.changed)
      p->BackColourSet(face);
    ASSERT_TRUE(PumpUntil([&] { return row.changed.back()->paints > 0; }));
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(s.panel.paints, 0) << "the panel itself must not have repainted";
    EXPECT_TRUE(SameBoxes(s.panel.Composited(), row.composited));
    EXPECT_TRUE(s.Shown(ReadBack(s.top, [&](const Pixels& px) { return s.Shown(px); })));

    s.top.ReleaseResources();
    s.top.Invalidate(true);
    ASSERT_TRUE(PumpUntil([&] { return s.top.paints > 0 && s.panel.paints > 0; }));
    EXPECT_TRUE(SameBoxes(s.panel.Composited(), {{0, 0, 260, 170}}));
    EXPECT_TRUE(s.Shown(ReadBack(s.top, [&](const Pixels& px) { return s.Shown(px); })));
  }
}

TEST(CtrlPaint, HiddenNativeWindowRequestsNoRepaintAndPaintsWhenShown) {
  Probe top(nullptr, 40, 40, 160, 120);
  Probe child(&top, 10, 10, 40, 30);
  child.Show();
  ASSERT_TRUE(ShowAndSettle(top));
  top.Hide();
  ctrlTest::Drain();
  top.ResetCounts();
  child.ResetCounts();

  child.Invalidate(true);
  EXPECT_TRUE(child.State() & ctrlWindow::StateDirty);
  EXPECT_TRUE(top.State() & ctrlWindow::StateChildDirty) << "the marks stay for the next show";
  EXPECT_FALSE(top.State() & ctrlWindow::StateRepaintRequested);
  EXPECT_FALSE(GetUpdateRect(top.Handle(), nullptr, FALSE));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(top.wmPaints, 0);
  EXPECT_EQ(child.paints, 0);

  top.Show();
  ASSERT_TRUE(PumpUntil([&] { return child.paints > 0; }));
  EXPECT_EQ(child.paints, 1);
}

TEST(CtrlPaint, LayoutThatMovesAChildCostsExactlyOneMorePaint) {
  struct Case {
    const char* name;
    int targetX; // where the layout puts the child
  };
  const Case cases[] = {{"moves the child", 50}, {"leaves the child where it is", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe top(nullptr, 40, 40, 160, 120);
    Probe child(&top, 5, 5, 30, 20);
    child.Show();
    top.OnLayout = [&] { child.PositionSet(c.targetX, 5, 30, 20, false); };
    ASSERT_TRUE(ShowAndSettle(top));
    // The first paint laid the window out; a move asked for one more.
    const bool moved = c.targetX != 5;
    EXPECT_EQ(top.paints, moved ? 2 : 1);
    EXPECT_EQ(top.layouts, moved ? 2 : 1);
    EXPECT_EQ(child.X(), c.targetX);
    EXPECT_FALSE(top.State() & ctrlWindow::StateLayoutPending);
  }
}

TEST(CtrlPaint, ChildOutsideItsParentIsNeitherPaintedNorComposited) {
  Probe top(nullptr, 40, 40, 100, 80);
  Probe right(&top, 100, 10, 20, 20); // x >= parent width
  Probe left(&top, -20, 10, 20, 20);  // x + width < 1
  Probe inside(&top, 10, 10, 20, 20);
  for (Probe* p : {&right, &left, &inside})
    p->Show();
  ASSERT_TRUE(ShowAndSettle(top));
  EXPECT_EQ(inside.paints, 1);
  EXPECT_EQ(right.paints, 0);
  EXPECT_EQ(left.paints, 0);
  EXPECT_EQ(right.RenderTarget(), nullptr);
}

// A window whose target cannot be made tells the user once, from outside
// the paint, and tries again at later paints without telling again.
TEST(CtrlPaint, TargetFailureIsReportedOnceAndRetried) {
  const std::wstring caption = L"ctrlWindow Fatal Error";
  ASSERT_TRUE(guiTest::BoxesTitled(caption).empty());
  ID2D1Factory1* const factory = gfx.Direct2D;
  ASSERT_NE(factory, nullptr);
  gfx.Direct2D = nullptr; // no target can be made now
  Probe top(nullptr, 40, 40, 120, 80);
  top.CaptionSet("Probe window");
  top.Show();
  // Retried, and not once per paint reported.
  const bool retried = PumpUntil([&] { return top.wmPaints >= 4; });
  const HWND box = guiTest::WaitForBox(caption);
  PumpFor(std::chrono::milliseconds(200));
  const size_t boxes = guiTest::BoxesTitled(caption).size();
  gfx.Direct2D = factory;
  ASSERT_TRUE(retried);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(top.paints, 0);
  const std::wstring text = guiTest::BoxText(box);
  EXPECT_NE(text.find(L"Can't create compatible render target bitmap for painting!"),
            std::wstring::npos)
      << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(L"Image size: 120x80 (with handle)"), std::wstring::npos);
  EXPECT_NE(text.find(L"Control name: Probe window"), std::wstring::npos);
  EXPECT_NE(text.find(L"Error code: 0x80004003"), std::wstring::npos);
  EXPECT_TRUE(guiTest::CloseBox(box));

  // With the factory back the next attempt paints, silently.
  ASSERT_TRUE(PumpUntil([&] { return top.paints > 0; }));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(guiTest::BoxesTitled(caption).empty());
  EXPECT_NE(top.RenderTarget(), nullptr);
}

TEST(CtrlPaint, PaintRaisesThePaintedEvent) {
  Probe top(nullptr, 40, 40, 100, 80);
  int painted = 0;
  top.OnEvent = [&](int code) {
    painted += code == ctrlWindow::EventPainted;
    return false;
  };
  ASSERT_TRUE(ShowAndSettle(top));
  EXPECT_EQ(painted, top.paints);
  EXPECT_GE(painted, 1);
}

// Controls destroyed from a paint handler during the window's render pass
// leave their parent's children at once; the walk that stands on one goes
// on to its next sibling, the window beneath repaints in the same pass, and
// each is deleted once as the pass ends, also when destroyed twice or when
// its parent goes with it.
TEST(CtrlPaint, DestroyedDuringThePassLeavesItsParentAtOnce) {
  using Doomed = controlsTest::Counted<Probe>;
  struct Scene {
    Scene() : top(nullptr, 40, 40, 300, 200) {
      ctrlTest::IgnoreForeignFocus(top, &kNoMovesOfOurs);
      panel = new Doomed(&top, 120, 10, 150, 150);
      inner = new Doomed(panel, 10, 10, 60, 60);
      first = new Doomed(&top, 10, 10, 80, 80); // heads the list: rendered first
      for (Doomed* d : {panel, inner, first}) {
        d->deletions = &deletions[d];
        d->Show();
      }
    }
    std::map<const ctrlWindow*, int> deletions; // outlives the top and what it deletes
    Probe top;
    Doomed *panel, *inner, *first;
  };
  struct Case {
    const char* name;
    std::vector<Doomed* Scene::*> victims; // destroyed in this order from first's paint
    bool panelDirty;                       // the panel waits for this pass anyway
  };
  const Case cases[] = {
      {"a control of the panel, twice", {&Scene::inner, &Scene::inner}, false},
      {"the control being painted", {&Scene::first}, true},
      {"the panel, then its control", {&Scene::panel, &Scene::inner}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    ASSERT_TRUE(ShowAndSettle(s.top));
    s.panel->ResetCounts();
    // The panel's control holds the keyboard, the mouse and a touch.
    s.inner->StyleSet(ctrlWindow::StyleFocusable);
    s.inner->FocusSet();
    s.inner->MouseCapture();
    GESTUREINFO touch{};
    touch.dwID = GID_BEGIN;
    touch.ptsLocation = {short(s.top.X() + 150), short(s.top.Y() + 50)};
    s.top.GestureDispatch(touch);
    ASSERT_EQ(ctrlFocus, s.inner);
    ASSERT_EQ(s.top.CaptureOwner(), s.inner);
    ASSERT_EQ(GetCapture(), s.top.Handle());
    ASSERT_EQ(s.top.GestureTarget(), s.inner);
    const auto within = [](const ctrlWindow* w, const ctrlWindow* root) {
      for (; w; w = w->Parent())
        if (w == root)
          return true;
      return false;
    };
    std::vector<Doomed*> victims;
    for (auto member : c.victims)
      victims.push_back(s.*member);
    bool ran = false;
    bool panelDue = false;
    s.first->OnEvent = [&](int code) {
      if (code != ctrlWindow::EventPainted || ran)
        return false;
      ran = true;
      for (Doomed* v : victims)
        v->Destroy();
      // Before anything else here could ask for it.
      panelDue = s.panel->State() & ctrlWindow::StateDirty;
      EXPECT_EQ(GetCapture(), s.top.Handle()) << "the mouse let go in the midst of a paint";
      for (Doomed* v : victims) {
        v->Show(); // a control on its way out is not shown again
        EXPECT_TRUE(v->State() & ctrlWindow::StateClosing);
        EXPECT_FALSE(v->State() & ctrlWindow::StateVisible);
        for (const ctrlWindow* w = v->Parent()->FirstChild(); w; w = w->NextSibling())
          EXPECT_NE(w, v) << "still among its parent's children";
        EXPECT_FALSE(within(ctrlFocus, v)) << "keeps the keyboard";
        EXPECT_FALSE(within(s.top.CaptureOwner(), v)) << "keeps the mouse";
        EXPECT_FALSE(within(s.top.GestureTarget(), v)) << "keeps the touch";
      }
      return false;
    };
    s.first->Invalidate(true);
    if (c.panelDirty)
      s.panel->Invalidate(true);
    s.top.Render(); // one pass
    ASSERT_TRUE(ran);
    const auto victim = [&](const ctrlWindow* w) {
      return std::find(victims.begin(), victims.end(), w) != victims.end();
    };
    if (!victim(s.panel)) {
      EXPECT_TRUE(panelDue) << "the panel was not asked to paint again";
      EXPECT_EQ(s.panel->paints, 1) << "the panel was painted in the pass";
    }
    for (const auto& [w, n] : s.deletions)
      EXPECT_EQ(n, victim(w) ? 1 : 0) << "deleted as the pass ended, once";
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
    PumpFor(std::chrono::milliseconds(100));
    for (const auto& [w, n] : s.deletions)
      EXPECT_EQ(n, victim(w) ? 1 : 0);
    if (victim(s.inner) || victim(s.panel)) {
      EXPECT_NE(GetCapture(), s.top.Handle()) << "the mouse is still held";
    } else {
      EXPECT_EQ(GetCapture(), s.top.Handle());
      EXPECT_EQ(s.top.CaptureOwner(), s.inner);
    }
  }
}

// The control holding the mouse is destroyed during the pass, which keeps
// the system capture for its end; something later in the pass asks for the
// mouse to go, and it goes then.
TEST(CtrlPaint, MouseLetGoWhenAskedAfterItsHolderLeftDuringThePass) {
  struct Case {
    const char* name;
    HWND (*release)(Probe& top); // the capture right after the request
  };
  const Case cases[] = {
      {"cancel mode",
       [](Probe& top) {
         const auto ignoring = std::exchange(top.OnMessage, nullptr); // it drops cancel modes
         SendMessageW(top.Handle(), WM_CANCELMODE, 0, 0);
         top.OnMessage = ignoring;
         return GetCapture();
       }},
      {"the window disabled",
       [](Probe& top) {
         top.Enable(false);
         const HWND held = GetCapture();
         top.Enable(true);
         return held;
       }},
      {"a modal box disables its owner",
       [](Probe& top) {
         auto* box = new ctrlWindow(&top, 0, 0, 60, 40, ctrlWindow::FlagIndependent);
         HWND held = top.Handle();
         ctrlWindow::RunInUIThread(
             box,
             [&held, box] {
               held = GetCapture();
               box->ModalResultSet(1);
             },
             true);
         box->ShowModal(true); // deletes the box as it ends
         return held;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deletions = 0;
    Probe top(nullptr, 40, 40, 300, 200);
    ctrlTest::IgnoreForeignFocus(top, &kNoMovesOfOurs);
    auto* holder = new controlsTest::Counted<Probe>(&top, 120, 10, 60, 60);
    auto* first = new Probe(&top, 10, 10, 80, 80); // heads the list: rendered first
    holder->deletions = &deletions;
    holder->Show();
    first->Show();
    ASSERT_TRUE(ShowAndSettle(top));
    holder->MouseCapture();
    ASSERT_EQ(GetCapture(), top.Handle());
    bool ran = false;
    HWND held = nullptr;
    first->OnEvent = [&](int code) {
      if (code != ctrlWindow::EventPainted || ran)
        return false;
      ran = true;
      holder->Destroy();
      held = c.release(top);
      return false;
    };
    first->Invalidate(true);
    top.Render();
    ASSERT_TRUE(ran);
    EXPECT_NE(held, top.Handle()) << "still held after the request";
    EXPECT_EQ(top.CaptureOwner(), nullptr);
    EXPECT_NE(GetCapture(), top.Handle());
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
  }
}

// A paint handler destroys its own control, and other siblings that follow
// it, then deletes the next one at once or moves it to the end: the walk
// that stands on the destroyed control goes on past the deleted or moved
// one and paints the last.
TEST(CtrlPaint, SiblingDeletedOrMovedAfterTheDestroyedOneLeft) {
  using Doomed = controlsTest::Counted<Probe>;
  struct Case {
    const char* name;
    std::vector<size_t> destroyed; // in list order a, b, c, d
    size_t deleted;                // SIZE_MAX: none
    size_t moved;                  // SIZE_MAX: none; painted once, as the last one
    size_t to;                     // its new place
  };
  const Case cases[] = {
      {"its next sibling", {0}, 1, SIZE_MAX, 0},
      {"past another that left", {0, 1}, 2, SIZE_MAX, 0},
      {"one that left before", {0, 1}, 1, SIZE_MAX, 0},
      {"its next sibling moved to the end", {0}, SIZE_MAX, 1, SIZE_MAX},
      {"its next sibling put back in its place", {0}, SIZE_MAX, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deletions[4] = {};
    Probe top(nullptr, 40, 40, 300, 200);
    ctrlTest::IgnoreForeignFocus(top);
    Doomed* kids[4];
    for (size_t i = 4; i-- > 0;) { // each new control heads the list
      kids[i] = new Doomed(&top, 10 + 70 * int(i), 10, 50, 50);
      kids[i]->deletions = &deletions[i];
      kids[i]->Show();
    }
    ASSERT_EQ(top.FirstChild(), kids[0]);
    ASSERT_TRUE(ShowAndSettle(top));
    bool ran = false;
    kids[0]->OnEvent = [&](int code) {
      if (code != ctrlWindow::EventPainted || ran)
        return false;
      ran = true;
      for (size_t i : c.destroyed)
        kids[i]->Destroy();
      if (c.deleted != SIZE_MAX)
        kids[c.deleted]->Delete();
      if (c.moved != SIZE_MAX)
        top.ChildOrderSet(kids[c.moved], c.to);
      return false;
    };
    kids[3]->ResetCounts();
    kids[0]->Invalidate(true);
    kids[3]->Invalidate(true);
    if (c.moved != SIZE_MAX) {
      kids[c.moved]->ResetCounts();
      kids[c.moved]->Invalidate(true);
    }
    top.Render();
    ASSERT_TRUE(ran);
    EXPECT_EQ(kids[3]->paints, 1) << "the walk skipped it";
    if (c.moved != SIZE_MAX) {
      EXPECT_EQ(kids[c.moved]->paints, 1) << "the walk skipped the moved one";
    }
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
    for (size_t i = 0; i < 4; ++i) {
      const auto& d = c.destroyed;
      const bool gone = i == c.deleted || std::find(d.begin(), d.end(), i) != d.end();
      EXPECT_EQ(deletions[i], gone ? 1 : 0) << "control " << i;
    }
  }
}

TEST(CtrlPaint, BorderDrawShrinksTheRectangle) {
  struct Case {
    const char* name;
    uint8_t style;
    unsigned width;
    RECT after;
  };
  const Case cases[] = {
      {"solid, two wide", 1, 2, {2, 2, 8, 8}},  {"sunken, one ring", 2, 1, {1, 1, 9, 9}},
      {"raised, two rings", 3, 2, {2, 2, 8, 8}}, {"sunken then raised", 4, 1, {2, 2, 8, 8}},
      {"raised then sunken", 5, 1, {2, 2, 8, 8}}, {"no style", 0, 3, {0, 0, 10, 10}},
      {"no width", 1, 0, {0, 0, 10, 10}},        {"unknown style", 9, 1, {0, 0, 10, 10}},
  };
  ctrlWindow w(nullptr, 0, 0, 10, 10, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT r{0, 0, 10, 10};
    w.BorderDraw(c.style, c.width, 0x808080, &r);
    EXPECT_EQ(r.left, c.after.left);
    EXPECT_EQ(r.top, c.after.top);
    EXPECT_EQ(r.right, c.after.right);
    EXPECT_EQ(r.bottom, c.after.bottom);
    EXPECT_EQ(unsigned(r.left), ctrlWindow::BorderSize(c.style, c.width));
  }
}

// The shading of a border ring, read back from the screen.
TEST(CtrlPaint, SunkenBorderShadesItsEdges) {
  Probe top(nullptr, kOwnColumn, 540, 60, 40);
  top.BackColourSet(0x000000);
  top.FrameColourSet(0x606060);
  top.BorderStyleSet(2);
  ASSERT_TRUE(ShowAndSettle(top));
  // The screen can lag the paint by a moment: read it back until the ring
  // shows at all; its shades are checked below.
  const auto ring = [](const Pixels& px) { return px.At(59, 20) != 0 && px.At(0, 20) != 0; };
  const Pixels p = ReadBack(top, ring);
  ASSERT_TRUE(p.Ok());
  EXPECT_TRUE(ring(p));
  EXPECT_EQ(p.At(59, 20), 0x909090u) << "right edge: 3/2";
  EXPECT_EQ(p.At(30, 39), 0x909090u) << "bottom edge: 3/2";
  EXPECT_EQ(p.At(0, 20), 0x303030u) << "left edge: 1/2";
  EXPECT_EQ(p.At(30, 0), 0x303030u) << "top edge: 1/2";
  EXPECT_EQ(p.At(30, 20), 0x000000u);
}

TEST(CtrlPaint, ColourCodesResolve) {
  ctrlWindow parent(nullptr, 0, 0, 10, 10, 0);
  ctrlWindow child(&parent, 0);
  struct Case {
    const char* name;
    int32_t parentBack, childBack, parentFrame, childFrame;
    COLORREF back, frame;
  };
  const Case cases[] = {
      {"theme default", -1, -1, -1, -1, ctrlTheme::DefaultColour, ctrlTheme::DefaultColour},
      {"inherit a theme background", -5, -2, -1, -2, ctrlTheme::BackgroundColour,
       ctrlTheme::DefaultColour},
      {"tab-page code inherits too", 0x112233, -3, 0x445566, -2, 0x112233, 0x445566},
      {"theme background", 0x112233, -5, -1, 0x778899, ctrlTheme::BackgroundColour, 0x778899},
      {"plain colours", 0x112233, 0x010203, 0x445566, 0x040506, 0x010203, 0x040506},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parent.BackColourSet(c.parentBack);
    child.BackColourSet(c.childBack);
    parent.FrameColourSet(c.parentFrame);
    child.FrameColourSet(c.childFrame);
    EXPECT_EQ(child.BackColour(), c.back);
    EXPECT_EQ(child.FrameColour(), c.frame);
  }
  ctrlWindow alone(nullptr, 0, 0, 10, 10, 0);
  alone.BackColourSet(-2);
  alone.FrameColourSet(-2);
  EXPECT_EQ(alone.BackColour(), ctrlTheme::DefaultColour);
  EXPECT_EQ(alone.FrameColour(), ctrlTheme::DefaultColour);
}

TEST(CtrlPaint, DimmedColourOnlyUnderADisabledAncestor) {
  ctrlWindow parent(nullptr, 0, 0, 10, 10, 0);
  ctrlWindow child(&parent, 0);
  child.BackColourSet(0x000000);
  child.ColourSet(0xFEFEFE, true);
  EXPECT_EQ(child.Colour(), 0xFEFEFEu);
  parent.Enable(false);
  child.ColourSet(0xFEFEFE, true);
  EXPECT_EQ(child.Colour(), 0x7F7F7Fu);
  child.ColourSet(0xFEFEFE, false);
  EXPECT_EQ(child.Colour(), 0xFEFEFEu);
}

TEST(CtrlPaint, DropArrowTakesASquareOffTheClient) {
  struct Arrow : ctrlWindow {
    using ctrlWindow::ctrlWindow;
    void Paint() override {
      ctrlWindow::Paint();
      before = Client();
      DropArrowDraw();
      after = Client();
    }
    RECT before{}, after{};
  };
  Arrow top(nullptr, 40, 40, 100, 20, 0);
  top.Show();
  ASSERT_TRUE(PumpUntil([&] { return top.after.right != 0; }));
  EXPECT_EQ(top.before.right - top.after.right, top.before.bottom - top.before.top);
  EXPECT_EQ(top.LineWidth, 2.0f);
}

} // namespace
