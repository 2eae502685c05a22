// The splitter in a native window: layout at paint, insertion, removal and
// bar drags through the window procedure.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "gui/controls/ctrlSplitter.h"
#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/controls/ctrlControlsTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;

using ctrlControlsTest::Point;

// A stacked splitter at (10, 10), 100 x 404, in a shown native window.
struct Scene : ctrlControlsTest::SceneBase {
  explicit Scene(unsigned flags = 0, unsigned width = 100, unsigned height = 404)
      : SceneBase(40, 40, 900, 900) {
    split = new ctrlSplitter(&top, 10, 10, width, height, flags);
    split->Show();
    top.Show();
    Drain();
  }
  // Along the axis: {start, size} of every pane.
  std::vector<std::pair<int, unsigned>> Layout(bool side = false) {
    std::vector<std::pair<int, unsigned>> out;
    for (size_t i = 0; i < split->PaneCount(); ++i) {
      ctrlWindow* p = split->Pane(i);
      out.emplace_back(side ? p->X() : p->Y(), side ? p->Width() : p->Height());
    }
    return out;
  }
  ctrlSplitter* split;
};

using Layout = std::vector<std::pair<int, unsigned>>;

TEST(CtrlSplitter, InsertMakesRoom) {
  Scene s(0, 100, 304);
  ctrlWindow* a = s.split->PaneInsert(0, nullptr);
  EXPECT_EQ(s.Layout(), (Layout{{0, 304}}));
  // A second pane after a 304-pixel one: 150 and 150 with a 4-pixel bar.
  s.split->PaneInsert(5, nullptr);
  EXPECT_EQ(s.Layout(), (Layout{{0, 150}, {154, 150}}));
  // Between 100 and 200: t = 296, thirds of 98 around a middle of 100.
  s.split->PaneSizeSet(a, 0, 100);
  s.split->PaneSizeSet(s.split->Pane(1), 104, 200);
  s.split->PaneInsert(1, nullptr);
  EXPECT_EQ(s.Layout(), (Layout{{0, 98}, {102, 100}, {206, 98}}));
  // At the front: the first pane is halved.
  s.split->PaneInsert(0, nullptr);
  EXPECT_EQ(s.Layout()[0], (std::pair<int, unsigned>{0, 47}));
  EXPECT_EQ(s.Layout()[1], (std::pair<int, unsigned>{51, 47}));
  // A window that is not a child is refused.
  Probe stranger(&s.top, 0, 0, 10, 10);
  EXPECT_EQ(s.split->PaneInsert(0, &stranger), nullptr);
  EXPECT_EQ(s.split->PaneCount(), 4u);
}

TEST(CtrlSplitter, PaintLaysOutTheTable) {
  Scene s;
  ctrlWindow* a = s.split->PaneInsert(0, nullptr);
  ctrlWindow* b = s.split->PaneInsert(1, nullptr);
  s.split->PaneSizeSet(a, 0, 100);
  s.split->PaneSizeSet(b, 104, 300);
  s.Paint();
  EXPECT_EQ(s.Layout(), (Layout{{0, 100}, {104, 300}}));
  // Growing from 404 to 804 keeps the proportion.
  s.split->HeightSet(804);
  s.Paint();
  EXPECT_EQ(s.Layout(), (Layout{{0, 200}, {204, 600}}));
  EXPECT_EQ(a->Width(), 100u); // stretched across
  // Shrinking below the bars and growing again: equal shares come back.
  s.split->HeightSet(2);
  s.Paint();
  for (auto [start, size] : s.Layout())
    EXPECT_EQ(size, 0u) << start;
  s.split->HeightSet(404);
  s.Paint();
  EXPECT_EQ(s.Layout(), (Layout{{0, 200}, {204, 200}}));
  // A fixed pane keeps its 50 pixels; the others share the rest.
  ctrlWindow* c = s.split->PaneInsert(0, nullptr);
  c->HeightLimitsSet(50, 50);
  EXPECT_TRUE(s.split->PaneIsFixed(c));
  s.Paint();
  const Layout fixed = s.Layout();
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_EQ(fixed[0].second, 50u);
  // The panes tile the client exactly.
  for (size_t i = 0; i + 1 < fixed.size(); ++i)
    EXPECT_EQ(fixed[i].first + int(fixed[i].second) + 4, fixed[i + 1].first);
  EXPECT_EQ(fixed.back().first + int(fixed.back().second), 404);
  // A hidden pane takes no room.
  b->Hide();
  s.Paint();
  EXPECT_EQ(c->Height(), 50u);
  EXPECT_EQ(a->Y(), 54);
  EXPECT_EQ(a->Height(), 350u);
  // Removing a pane leaves the count right and the rest tiled.
  b->Show();
  s.split->PaneRemove(0);
  s.Paint();
  EXPECT_EQ(s.split->PaneCount(), 2u);
  const Layout after = s.Layout();
  EXPECT_EQ(after[0].first, 0);
  EXPECT_EQ(after[1].first + int(after[1].second), 404);
  EXPECT_EQ(after[0].second + 4 + after[1].second, 404u);
}

// A pane whose minimum exceeds its share keeps its minimum; the panes after
// it start after it and the last still ends at the client's end.
TEST(CtrlSplitter, MinimumAboveTheShareDoesNotOverlap) {
  struct Case {
    const char* name;
    size_t panes;
    size_t limited;
    unsigned minimum;
  };
  const Case cases[] = {
      {"first of two", 2, 0, 300},
      {"middle of three", 3, 1, 250},
      {"last of three", 3, 2, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    for (size_t i = 0; i < c.panes; ++i)
      s.split->PaneInsert(9, nullptr);
    s.Paint();
    s.split->Pane(c.limited)->HeightLimitsSet(c.minimum, 0);
    s.Paint();
    const Layout l = s.Layout();
    EXPECT_EQ(l[c.limited].second, c.minimum);
    EXPECT_EQ(l[0].first, 0);
    for (size_t i = 0; i + 1 < l.size(); ++i)
      EXPECT_EQ(l[i].first + int(l[i].second) + 4, l[i + 1].first) << "pane " << i;
    if (c.limited + 1 < c.panes) {
      EXPECT_EQ(l.back().first + int(l.back().second), 404);
    }
  }
}

// A pane whose memory is zeroed, not reused, once deleted.
class PoisonedPane : public ctrlWindow {
public:
  explicit PoisonedPane(ctrlWindow* parent) : ctrlWindow(parent, 0, 0, 10, 10, 0) {}
  static void operator delete(void* p, size_t n) { controlsTest::Poison::Free(p, n, 0); }
};

// The first pane's resize handler destroys the second pane while the
// splitter is placing both: the splitter goes on without it.
TEST(CtrlSplitter, ResizeHandlerDestroysASibling) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> resize;
  };
  const Case cases[] = {
      {"paint", [](Scene& s) {
         s.split->HeightSet(600);
         s.Paint();
       }},
      {"insertion between them", [](Scene& s) { s.split->PaneInsert(1, nullptr); }},
      {"a drag step",
       [](Scene& s) {
         s.Mouse(WM_MOUSEMOVE, 0, 50, 202);
         s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 202);
         s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 150);
         s.Mouse(WM_LBUTTONUP, 0, 50, 150);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    ctrlWindow* a = s.split->PaneInsert(0, nullptr);
    ctrlWindow* b = s.split->PaneInsert(1, new PoisonedPane(s.split));
    ASSERT_NE(b, nullptr);
    s.Paint();
    bool destroyed = false;
    a->OnEvent = [&](int code) {
      if (code == ctrlWindow::EventResized && !destroyed) {
        destroyed = true;
        b->Destroy();
      }
      return false;
    };
    c.resize(s);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "placed after its delete";
    a->OnEvent = nullptr;
    s.Paint();
    for (size_t i = 0; i < s.split->PaneCount(); ++i)
      EXPECT_NE(s.split->Pane(i), b);
  }
}

// A pane's resize handler, run from the splitter's paint, destroys the
// splitter itself: it is deleted once the window's render pass is over,
// once, and the window beneath repaints where it was.
TEST(CtrlSplitter, ResizeHandlerDestroysItsSplitter) {
  ctrlControlsTest::SceneBase scene(40, 40, 900, 900);
  auto* split = new controlsTest::Counted<ctrlSplitter>(&scene.top, 10, 10, 100, 404, 0u);
  int deletions = 0, paintsAtDelete = -1;
  split->deletions = &deletions;
  split->OnGone = [&] { paintsAtDelete = scene.top.paints; };
  ctrlWindow* a = split->PaneInsert(0, nullptr);
  split->PaneInsert(1, nullptr);
  split->Show();
  scene.top.Show();
  scene.Paint();
  controlsTest::DestroyOnResize destroy;
  a->OnEvent = destroy.For(split);
  split->HeightSet(600); // the next paint shares the new height out
  scene.Paint();
  controlsTest::ExpectDeletedOnceAfterThePass(destroy, scene.top, deletions, paintsAtDelete);
}

// A pane's resize handler, run from the splitter's paint, removes the first
// pane twice: two panes go at once, each is deleted once after the pass,
// and the one left fills the splitter.
TEST(CtrlSplitter, FirstPaneRemovedTwiceDuringItsPaint) {
  Scene s;
  int deletions[3] = {};
  std::vector<ctrlWindow*> panes;
  for (int& gone : deletions) {
    auto* pane = new controlsTest::Counted<ctrlWindow>(s.split, 0, 0, 10, 10, 0u);
    pane->deletions = &gone;
    panes.push_back(s.split->PaneInsert(9, pane));
  }
  s.Paint();
  bool removed = false;
  size_t countDuring = 0;
  ctrlWindow* firstDuring = nullptr;
  panes[0]->OnEvent = [&](int code) {
    if (code == ctrlWindow::EventResized && !removed) {
      removed = true;
      s.split->PaneRemove(0);
      s.split->PaneRemove(0);
      countDuring = s.split->PaneCount();
      firstDuring = s.split->Pane(0);
      EXPECT_EQ(s.split->PaneInsert(0, panes[1]), nullptr) << "a removed pane comes back";
    }
    return false;
  };
  s.split->HeightSet(600);
  s.Paint();
  ASSERT_TRUE(removed);
  EXPECT_EQ(countDuring, 1u);
  EXPECT_EQ(firstDuring, panes[2]);
  ASSERT_TRUE(ctrlTest::PumpUntil([&] { return deletions[0] > 0; }));
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(deletions[0], 1);
  EXPECT_EQ(deletions[1], 1);
  EXPECT_EQ(deletions[2], 0);
  EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
  EXPECT_EQ(s.Layout(), (Layout{{0, 600}}));
}

TEST(CtrlSplitter, EqualSharesSideBySide) {
  Scene s(ctrlSplitter::FlagSideBySide, 304, 80);
  s.split->StyleSet(ctrlSplitter::StyleEqual);
  for (int i = 0; i < 3; ++i)
    s.split->PaneInsert(9, nullptr);
  s.Paint();
  EXPECT_EQ(s.Layout(true), (Layout{{0, 98}, {102, 99}, {205, 99}}));
  EXPECT_EQ(s.split->Pane(0)->Height(), 80u);
}

TEST(CtrlSplitter, ResizeHandlerMayInsertPanes) {
  Scene s;
  ctrlWindow* a = s.split->PaneInsert(0, nullptr);
  s.split->PaneInsert(1, nullptr);
  s.Paint();
  int inserted = 0;
  a->OnEvent = [&](int code) {
    if (code == ctrlWindow::EventResized && inserted < 1) {
      ++inserted;
      s.split->PaneInsert(9, nullptr); // took the pane lock: used to deadlock
    }
    return false;
  };
  s.split->HeightSet(600);
  s.Paint();
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(s.split->PaneCount(), 3u);
  a->OnEvent = nullptr;
}

TEST(CtrlSplitter, DragTheBar) {
  Scene s;
  ctrlWindow* a = s.split->PaneInsert(0, nullptr);
  ctrlWindow* b = s.split->PaneInsert(1, nullptr);
  s.split->PaneSizeSet(a, 0, 200);
  s.split->PaneSizeSet(b, 204, 200);
  s.Paint();
  int resized = 0;
  s.split->OnResize = [&] { ++resized; };
  // Over the bar: the bar cursor and the capture.
  s.Mouse(WM_MOUSEMOVE, 0, 50, 202);
  EXPECT_EQ(s.split->DragBar(), 0u);
  EXPECT_EQ(ctrlCursorKind, 8);
  EXPECT_TRUE(s.split->MouseCaptured());
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 202);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 252);
  EXPECT_EQ(s.Layout(), (Layout{{0, 250}, {254, 150}}));
  EXPECT_EQ(resized, 1);
  // Beyond the neighbour's minimum: it stops there.
  b->HeightLimitsSet(120, 0);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 400);
  EXPECT_EQ(s.Layout(), (Layout{{0, 280}, {284, 120}}));
  // Toward the start, past the client.
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, -300);
  EXPECT_EQ(s.Layout(), (Layout{{0, 0}, {4, 400}}));
  s.Mouse(WM_LBUTTONUP, 0, 50, -300);
  // Off every bar: the arrow, no capture.
  s.Mouse(WM_MOUSEMOVE, 0, 50, 300);
  EXPECT_EQ(s.split->DragBar(), SIZE_MAX);
  EXPECT_EQ(ctrlCursorKind, 10);
  EXPECT_FALSE(s.split->MouseCaptured());
  // No bar after the last pane.
  s.Mouse(WM_MOUSEMOVE, 0, 50, 403);
  EXPECT_EQ(s.split->DragBar(), SIZE_MAX);
  // A press elsewhere dragged over the bar moves nothing.
  s.split->PaneSizeSet(a, 0, 200);
  s.split->PaneSizeSet(b, 204, 200);
  s.Mouse(WM_MOUSEMOVE, 0, 50, 300);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 300);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 202);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 150);
  EXPECT_EQ(s.Layout(), (Layout{{0, 200}, {204, 200}}));
  s.Mouse(WM_LBUTTONUP, 0, 50, 150);
  // A fixed pane's bar cannot be dragged.
  a->HeightLimitsSet(200, 200);
  s.Mouse(WM_MOUSEMOVE, 0, 50, 201);
  EXPECT_EQ(s.split->DragBar(), SIZE_MAX);
  s.split->OnResize = nullptr;
}

} // namespace
