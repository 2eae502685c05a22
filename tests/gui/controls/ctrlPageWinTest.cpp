// Tabbed pages in a native window: insertion and selection, the tab strip's
// geometry and mouse rules, the posted minimum size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlEdit_Base.h"
#include "gui/controls/ctrlPage.h"
#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/controls/ctrlControlsTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;

using ctrlControlsTest::Point;

struct Scene : ctrlControlsTest::SceneBase {
  explicit Scene(size_t pages = 0, unsigned flags = 0) : SceneBase(40, 40, 600, 500) {
    page = new ctrlPage(&top, 10, 10, 400, 300, pages, flags);
    page->Show();
    top.Show();
    Drain();
  }
  void Click(size_t tab) {
    const auto& r = page->TabRects().at(tab);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    Mouse(WM_MOUSEMOVE, 0, x, y + 1); // two equal moves in a row are merged
    Mouse(WM_MOUSEMOVE, 0, x, y);
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    Mouse(WM_LBUTTONUP, 0, x, y);
  }
  int Visible() const {
    int n = 0;
    for (size_t i = 0; i < page->PageCount(); ++i)
      n += (page->Page(i)->State() & ctrlWindow::StateVisible) != 0;
    return n;
  }
  ctrlPage* page;
};

TEST(CtrlPage, InsertAndSelect) {
  Scene s;
  EXPECT_EQ(s.page->Active(), SIZE_MAX);
  ctrlWindow* first = s.page->PageInsert(0, nullptr);
  EXPECT_EQ(s.page->Active(), 0u);
  EXPECT_TRUE(first->State() & ctrlWindow::StateVisible);
  // Before the active page: the same page stays active, now at 1.
  ctrlWindow* before = s.page->PageInsert(0, nullptr);
  EXPECT_EQ(s.page->Active(), 1u);
  EXPECT_EQ(s.page->Page(1), first);
  EXPECT_FALSE(before->State() & ctrlWindow::StateVisible);
  // A visible page of the caller's inserted after the active one is hidden.
  ctrlWindow* mine = new ctrlWindow(s.page, 0, 0, 10, 10, 0);
  mine->Show();
  EXPECT_EQ(s.page->PageInsert(9, mine), mine);
  EXPECT_EQ(s.page->Page(2), mine);
  EXPECT_FALSE(mine->State() & ctrlWindow::StateVisible);
  EXPECT_EQ(s.Visible(), 1);
  // A stranger is refused.
  Probe stranger(&s.top, 0, 0, 10, 10);
  EXPECT_EQ(s.page->PageInsert(0, &stranger), nullptr);
  EXPECT_EQ(s.page->PageCount(), 3u);
  // Past the end selects the last page.
  s.page->PageSelect(5);
  EXPECT_EQ(s.page->Active(), 2u);
  EXPECT_EQ(s.Visible(), 1);
  // The active page again changes nothing and repaints nothing.
  Drain();
  ASSERT_FALSE(s.page->State() & ctrlWindow::StateDirty);
  s.page->PageSelect(2);
  EXPECT_FALSE(s.page->State() & ctrlWindow::StateDirty);
}

TEST(CtrlPage, RemoveKeepsCountsAndOneVisible) {
  Scene s(4);
  s.page->PageSelect(2);
  ctrlWindow* third = s.page->Page(2);
  s.page->PageRemove(0); // before the active one
  EXPECT_EQ(s.page->PageCount(), 3u);
  EXPECT_EQ(s.page->Active(), 1u);
  EXPECT_EQ(s.page->Page(1), third);
  s.page->PageRemove(1); // the active one: its successor takes over
  EXPECT_EQ(s.page->Active(), 1u);
  EXPECT_EQ(s.Visible(), 1);
  s.page->PageRemove(1); // the last and active one
  EXPECT_EQ(s.page->Active(), 0u);
  EXPECT_EQ(s.Visible(), 1);
  // A page destroyed from outside: the next paint follows.
  s.page->PageInsert(9, nullptr);
  s.page->PageSelect(1);
  s.page->Page(1)->Destroy();
  s.Paint();
  EXPECT_EQ(s.page->PageCount(), 1u);
  EXPECT_EQ(s.page->Active(), 0u);
  EXPECT_EQ(s.Visible(), 1);
  EXPECT_EQ(s.page->TabRects().size(), 1u);
  s.page->PageRemove(0);
  s.Paint();
  EXPECT_EQ(s.page->Active(), SIZE_MAX);
  s.page->PageRemove(0); // nothing left
}

TEST(CtrlPage, TabStripGeometryAndMinimumSize) {
  Scene s(3);
  s.page->Page(0)->CaptionSet("One");
  s.page->Page(1)->CaptionSet("Two");
  s.page->Page(2)->CaptionSet("Three");
  s.page->Page(1)->HeightLimitsSet(100, 0);
  s.Paint();
  const Canvas::TextExtent size = s.page->TextSize("Three", 5);
  const uint32_t S = size.Height + 4; // padding 1
  EXPECT_EQ(s.page->TabHeight(), S);
  const auto& r = s.page->TabRects();
  const RECT c = s.page->Client();
  ASSERT_EQ(r.size(), 3u);
  // Client() after the paint is the page area; the strip began at the border.
  EXPECT_EQ(r[0].left, 0 + 2 * int(S) / 3);
  EXPECT_EQ(r[0].top, 1);
  EXPECT_EQ(r[0].bottom, int(S));
  EXPECT_EQ(r[1].left, r[0].right + 2 * int(S) / 3);
  EXPECT_EQ(r[2].right - r[2].left, int(size.Width));
  // The posted minimum: the largest page's, the frame and the tabs.
  EXPECT_EQ(s.page->MinHeight(), 100u + 2 * (0 + 1) + S);
  // The active page fills the area under the strip.
  ctrlWindow* active = s.page->Page(0);
  EXPECT_EQ(active->Y(), int(S));
  EXPECT_EQ(active->X(), 1);
  EXPECT_EQ(active->Width(), 400u - 2);
  (void)c;
}

TEST(CtrlPage, ClickingTabs) {
  Scene s(3);
  s.page->Page(0)->CaptionSet("Alpha");
  s.page->Page(1)->CaptionSet("Beta");
  s.page->Page(2)->CaptionSet("Gamma");
  s.Paint();
  int changes = 0;
  s.page->OnChange = [&] { ++changes; };
  s.Click(0); // the active tab
  EXPECT_EQ(changes, 0);
  s.Click(2);
  EXPECT_EQ(s.page->Active(), 2u);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(s.page->MouseCaptured());
  s.page->PageSelect(0); // from code: no OnChange
  EXPECT_EQ(changes, 1);
  // A disabled page's tab does not highlight and cannot be chosen.
  s.Paint();
  s.page->Page(1)->Enable(false);
  s.Click(1);
  EXPECT_EQ(s.page->Active(), 0u);
  EXPECT_EQ(changes, 1);
  s.page->Page(1)->Enable(true);
  // The handler may destroy the control.
  s.Paint();
  s.page->OnChange = [&] {
    ++changes;
    s.page->Destroy();
  };
  s.Click(1);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(s.top.FirstChild(), nullptr);
}

// Pages that come and go after the first paint show in the strip by the
// control's own repaint: nothing else is invalidated here.
TEST(CtrlPage, StripFollowsInsertedAndRemovedPages) {
  Scene s(1);
  s.page->Page(0)->CaptionSet("One");
  s.Paint();
  ASSERT_EQ(s.page->TabRects().size(), 1u);
  ctrlTest::PumpUntil([&] { return !(s.page->State() & ctrlWindow::StateDirty); });
  // After the active page: the active index stays.
  auto* two = new ctrlWindow(s.page, 0, 0, 10, 10, 0);
  two->CaptionSet("Two");
  s.page->PageInsert(9, two);
  ctrlWindow* three = s.page->PageInsert(9, nullptr);
  three->CaptionSet("Three");
  ASSERT_TRUE(ctrlTest::PumpUntil([&] { return !(s.page->State() & ctrlWindow::StateDirty); }));
  const auto& r = s.page->TabRects();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].left, r[0].right + 2 * int(s.page->TabHeight()) / 3);
  EXPECT_EQ(r[2].right - r[2].left, int(s.page->TextSize("Three", 5).Width));
  s.Click(2);
  EXPECT_EQ(s.page->Active(), 2u);
  // A removed page's tab goes with the next paint.
  s.page->PageRemove(0);
  ASSERT_TRUE(ctrlTest::PumpUntil([&] { return !(s.page->State() & ctrlWindow::StateDirty); }));
  ASSERT_EQ(s.page->TabRects().size(), 2u);
  EXPECT_EQ(s.page->TabRects()[1].right - s.page->TabRects()[1].left,
            int(s.page->TextSize("Three", 5).Width));
}

// A page's new caption or enabled state shows in the strip by the
// control's own repaint, the active page's as an inactive one's.
TEST(CtrlPage, StripFollowsCaptionAndEnabledChanges) {
  Scene s(2);
  s.page->Page(0)->CaptionSet("One");
  s.page->Page(1)->CaptionSet("Two");
  s.Paint();
  const auto clean = [&] { return !(s.page->State() & ctrlWindow::StateDirty); };
  ASSERT_TRUE(ctrlTest::PumpUntil(clean));
  for (size_t i : {size_t(1), size_t(0)}) {
    SCOPED_TRACE(i);
    s.page->Page(i)->CaptionSet("A longer caption");
    ASSERT_TRUE(ctrlTest::PumpUntil(clean));
    const ctrlPage::TabRect r = s.page->TabRects()[i];
    EXPECT_EQ(r.right - r.left, int(s.page->TextSize("A longer caption", 16).Width));
    int painted = 0;
    s.page->OnEvent = [&](int code) {
      painted += code == ctrlWindow::EventPainted;
      return false;
    };
    s.page->Page(i)->Enable(false);
    EXPECT_TRUE(ctrlTest::PumpUntil([&] { return painted > 0; }));
    painted = 0;
    s.page->Page(i)->Enable(true);
    EXPECT_TRUE(ctrlTest::PumpUntil([&] { return painted > 0; }));
    s.page->OnEvent = nullptr;
  }
}

// The first paint places every page; the first page's resize handler
// destroys another page meanwhile.
TEST(CtrlPage, ResizeHandlerDestroysAnotherPage) {
  ctrlControlsTest::SceneBase scene(40, 40, 600, 500);
  auto* page = new ctrlPage(&scene.top, 10, 10, 400, 300, 3, 0);
  ctrlWindow* second = page->Page(1);
  bool destroyed = false;
  page->Page(0)->OnEvent = [&](int code) {
    if (code == ctrlWindow::EventResized && !destroyed) {
      destroyed = true;
      second->Destroy();
    }
    return false;
  };
  page->Show();
  scene.top.Show();
  scene.Paint();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(page->PageCount(), 2u);
  EXPECT_EQ(page->TabRects().size(), 2u);
  page->Page(0)->OnEvent = nullptr;
}

// The first paint places every page; the first page's resize handler
// destroys the page control itself. The rest of its paint and of the
// window's render pass still use it: it is deleted once the pass is over,
// once, and the window beneath repaints where it was.
TEST(CtrlPage, ResizeHandlerDestroysItsPageControl) {
  ctrlControlsTest::SceneBase scene(40, 40, 600, 500);
  auto* page = new controlsTest::Counted<ctrlPage>(&scene.top, 10, 10, 400, 300, 3, 0u);
  int deletions = 0, paintsAtDelete = -1;
  page->deletions = &deletions;
  page->OnGone = [&] { paintsAtDelete = scene.top.paints; };
  controlsTest::DestroyOnResize destroy;
  page->Page(0)->OnEvent = destroy.For(page);
  page->Show();
  scene.top.Show();
  scene.Paint();
  controlsTest::ExpectDeletedOnceAfterThePass(destroy, scene.top, deletions, paintsAtDelete);
}

// A handler run during the page control's paint (the active page's resize)
// removes the first page: what counts or indexes the pages, for the rest of
// the pass and after it, no longer sees it, the right page shows and keeps
// the focus, and the removed page is deleted once the pass is over.
TEST(CtrlPage, PageRemovedDuringItsPaint) {
  struct Case {
    const char* name;
    size_t active;      // selected and focused before; its resize removes page 0
    size_t activeAfter; // the active index afterwards
    size_t shown;       // the page made that shows afterwards
    bool focusKept;
  };
  const Case cases[] = {
      {"before the active page", 2, 1, 2, true},
      {"the active page itself", 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    std::vector<ctrlWindow*> made;
    int deletions[3] = {};
    for (int& gone : deletions) {
      auto* p = new controlsTest::Counted<ctrlWindow>(s.page, 0, 0, 10, 10, 0u);
      p->deletions = &gone;
      made.push_back(s.page->PageInsert(9, p));
    }
    s.page->PageSelect(c.active);
    s.Paint();
    ctrlWindow* active = made[c.active];
    active->StyleSet(ctrlWindow::StyleFocusable);
    active->FocusSet();
    ASSERT_EQ(ctrlFocus, active);
    const auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(s.page->PageCount(), 2u);
      EXPECT_EQ(s.page->Active(), c.activeAfter);
      EXPECT_EQ(s.page->Page(c.activeAfter), made[c.shown]);
      for (size_t i = 1; i < made.size(); ++i)
        EXPECT_EQ((made[i]->State() & ctrlWindow::StateVisible) != 0, i == c.shown) << "page " << i;
      EXPECT_EQ(ctrlFocus, c.focusKept ? active : nullptr);
    };
    bool removed = false;
    active->OnEvent = [&](int code) {
      if (code == ctrlWindow::EventResized && !removed) {
        removed = true;
        s.page->PageRemove(0);
        EXPECT_FALSE(made[0]->State() & ctrlWindow::StateVisible);
        EXPECT_EQ(s.page->PageInsert(0, made[0]), nullptr) << "a removed page comes back";
        check("during the pass");
      }
      return false;
    };
    s.page->HeightSet(350); // the next paint places the active page anew
    s.Paint();
    ASSERT_TRUE(removed);
    ASSERT_TRUE(ctrlTest::PumpUntil([&] { return deletions[0] > 0; }));
    ctrlTest::PumpFor(std::chrono::milliseconds(100));
    check("after it settles");
    EXPECT_EQ(deletions[0], 1);
    EXPECT_EQ(deletions[1] + deletions[2], 0);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
  }
}

// The close button of a page gone since the last paint is destroyed by the
// next paint; the resize handlers that run later in that paint count the
// pages without it.
TEST(CtrlPage, SurplusCloseButtonIsNoPageDuringThePaint) {
  Scene s(3, ctrlPage::FlagCloseButtons);
  s.Paint();
  ctrlWindow* first = s.page->Page(0);
  ctrlWindow* last = s.page->Page(2);
  s.page->Page(1)->Destroy(); // outside a pass: gone at once, its button stays
  const ctrlWindow* surplus = s.page->CloseButton(2);
  ASSERT_NE(surplus, nullptr);
  const auto listed = [&] {
    size_t n = 0;
    for (const ctrlWindow* w = s.page->FirstChild(); w; w = w->NextSibling())
      n += w == surplus;
    return n;
  };
  const auto waiting = [&] {
    return std::count(ctrlDeferredClose.begin(), ctrlDeferredClose.end(), surplus);
  };
  bool ran = false;
  size_t counted = 0;
  ctrlWindow* lastCounted = nullptr;
  first->OnEvent = [&](int code) {
    if (code == ctrlWindow::EventResized && !ran) {
      ran = true;
      counted = s.page->PageCount();
      lastCounted = s.page->Page(counted - 1);
      EXPECT_EQ(listed(), 0u) << "the surplus button is still a child";
      EXPECT_EQ(waiting(), 1) << "to be deleted once as the pass ends";
    }
    return false;
  };
  s.page->HeightSet(350);
  s.Paint();
  ASSERT_TRUE(ran);
  EXPECT_EQ(counted, 2u);
  EXPECT_EQ(lastCounted, last);
  EXPECT_EQ(s.page->CloseButton(2), nullptr);
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(waiting(), 0) << "not deleted after the pass";
  first->OnEvent = nullptr;
}

// A close button's resize handler, run while the paint places the buttons,
// removes the last page: the tabs drawn after it count the pages without it.
TEST(CtrlPage, PageRemovedWhileTheCloseButtonsArePlaced) {
  Scene s(3, ctrlPage::FlagCloseButtons);
  s.Paint();
  bool ran = false;
  s.page->CloseButton(0)->OnEvent = [&](int code) {
    if (code == ctrlWindow::EventResized && !ran) {
      ran = true;
      s.page->PageRemove(2);
    }
    return false;
  };
  s.page->Padding = 4; // the buttons are placed anew
  s.page->Invalidate(true);
  s.Paint();
  ASSERT_TRUE(ran);
  EXPECT_EQ(s.page->PageCount(), 2u);
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(s.page->CloseButton(2), nullptr);
  s.page->CloseButton(0)->OnEvent = nullptr;
}

// Pages A, B and C, B active, with a focused text edit on B holding a typed
// character: losing the focus commits it, and its change handler destroys
// `victim` (a page, or with 3 the page control).
struct EditScene : Scene {
  explicit EditScene(size_t victim) {
    for (int& gone : deletions) {
      auto* p = new controlsTest::Counted<ctrlWindow>(page, 0, 0, 10, 10, 0u);
      p->deletions = &gone;
      made.push_back(page->PageInsert(9, p));
    }
    page->PageSelect(1);
    pageLife = page->Life();
    edit = new ctrlEdit_Text(made[1], 0);
    edit->PositionSet(5, 5, 100, 24, false);
    edit->Show();
    Paint();
    edit->FocusSet();
    SendMessageW(top.Handle(), WM_CHAR, 'x', 0);
    edit->OnChange = [this, victim] {
      ++changes;
      changedInPaint = changedInPaint || (page->State() & ctrlWindow::StatePainting);
      if (victim < made.size())
        made[victim]->Destroy();
      else
        page->Destroy();
    };
  }
  // The pages go while their counters are still there.
  ~EditScene() {
    if (!pageLife.expired())
      page->Delete();
  }
  // The pages left and the page control's state, as a user and the owner
  // see them: `shown` is the page of `made` that must be active and shown.
  void ExpectSound(size_t shown) {
    std::vector<ctrlWindow*> left;
    for (size_t i = 0; i < made.size(); ++i)
      if (!deletions[i])
        left.push_back(made[i]);
    ASSERT_EQ(page->PageCount(), left.size());
    for (size_t i = 0; i < left.size(); ++i)
      EXPECT_EQ(page->Page(i), left[i]) << "page " << i;
    ASSERT_LT(page->Active(), left.size());
    EXPECT_EQ(page->Page(page->Active()), made[shown]);
    EXPECT_EQ(Visible(), 1);
    EXPECT_TRUE(made[shown]->State() & ctrlWindow::StateVisible);
  }
  int deletions[3] = {};
  std::vector<ctrlWindow*> made; // A, B, C
  std::weak_ptr<const void> pageLife;
  ctrlEdit_Text* edit = nullptr;
  int changes = 0;
  bool changedInPaint = false;
};

// The page before the active one goes outside a pass; the next pass must
// not take the focus from the active page inside the page control's paint,
// whose counts the edit's handler would change. Under Wine a fault inside a
// paint is swallowed by the message dispatch: what the pass left is checked.
TEST(CtrlPage, PageGoneBeforeAPaintWhileAnEditOnTheActivePageHoldsTyping) {
  struct Case {
    const char* name;
    size_t victim;
  };
  const Case cases[] = {{"the handler destroys C", 2}, {"the handler destroys B", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditScene s(c.victim);
    ASSERT_EQ(ctrlFocus, s.edit);
    ASSERT_EQ(s.edit->Caption(), "x");
    s.made[0]->Destroy(); // outside a pass: gone at once
    ASSERT_EQ(s.deletions[0], 1);
    s.Paint(); // the next pass, and any after it
    EXPECT_FALSE(s.page->State() & ctrlWindow::StatePainting) << "the paint never ended";
    EXPECT_FALSE(s.changedInPaint) << "a handler ran inside the page control's paint";
    // The active page follows B to its new index: B is neither hidden nor
    // its edit committed, and nothing else goes.
    EXPECT_EQ(s.changes, 0);
    s.ExpectSound(1);
    EXPECT_EQ(s.deletions[0], 1);
    EXPECT_EQ(s.deletions[c.victim], 0);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
    // The pass is over: what goes now goes at once.
    int laterDeletions = 0;
    auto* later = new controlsTest::Counted<ctrlWindow>(&s.top, 0, 0, 10, 10, 0u);
    later->deletions = &laterDeletions;
    later->Destroy();
    EXPECT_EQ(laterDeletions, 1) << "not deleted at once outside a pass";
  }
}

// Selecting another page from code, outside a pass, hides the page with the
// focused edit; the edit's commit destroys a page, or the page control, at
// once. The pages are read again after it: the page chosen (or the one that
// took its place) shows, and nothing freed is touched.
TEST(CtrlPage, SelectingHidesAFocusedEditWhoseHandlerRemovesAPage) {
  struct Case {
    const char* name;
    size_t victim; // 3: the page control
    size_t shown;  // of A, B, C
  };
  const Case cases[] = {
      {"A, before both", 0, 2},
      {"B, the page being hidden", 1, 2},
      {"C, the page chosen", 2, 1},
      {"the page control", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditScene s(c.victim);
    ASSERT_EQ(ctrlFocus, s.edit);
    s.page->PageSelect(2);
    EXPECT_EQ(s.changes, 1);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "used after its delete";
    if (c.victim == 3) {
      EXPECT_EQ(s.top.FirstChild(), nullptr);
      for (int d : s.deletions)
        EXPECT_EQ(d, 1);
      continue;
    }
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(s.deletions[i], i == c.victim ? 1 : 0) << "page " << i;
    s.ExpectSound(c.shown);
    s.Paint();
    s.ExpectSound(c.shown);
  }
}

TEST(CtrlPage, DestroyedBeforeItsPostedUpdate) {
  Scene s(2);
  s.page->Page(0)->CaptionSet("First"); // the widest caption changes
  s.page->Page(1)->CaptionSet("Second");
  s.page->Page(0)->HeightLimitsSet(50, 0);
  // Paint without running posted work, then destroy.
  s.top.InvalidateTree();
  s.top.Render();
  ASSERT_GT(ctrlWindow::PostedPending(), 0u);
  s.page->Destroy();
  Drain();
  EXPECT_EQ(s.top.FirstChild(), nullptr);
}

} // namespace

namespace {

// A page that removes itself when asked to close.
class ClosingPage : public ctrlWindow {
public:
  explicit ClosingPage(ctrlPage* owner) : ctrlWindow(owner, 0, 0, 10, 10, 0), owner_(owner) {}
  void Close() override {
    for (size_t i = 0; i < owner_->PageCount(); ++i)
      if (owner_->Page(i) == this) {
        owner_->PageRemove(i);
        return;
      }
  }

private:
  ctrlPage* owner_;
};

TEST(CtrlPage, CloseButtonsCloseTheirTab) {
  Scene s(0, ctrlPage::FlagCloseButtons);
  for (const char* caption : {"One", "Two", "Three"}) {
    auto* page = new ClosingPage(s.page);
    page->CaptionSet(caption);
    s.page->PageInsert(9, page);
  }
  s.Paint();
  ASSERT_NE(s.page->CloseButton(2), nullptr);
  EXPECT_EQ(s.page->CloseButton(3), nullptr);
  // The button sits at the tab's right end.
  const auto& r = s.page->TabRects()[1];
  ctrlButton* button = s.page->CloseButton(1);
  EXPECT_EQ(button->X(), r.right - int(s.page->TabHeight()));
  const int x = button->X() + int(button->Width()) / 2, y = button->Y() + int(button->Height()) / 2;
  s.Mouse(WM_MOUSEMOVE, 0, x, y + 1);
  s.Mouse(WM_MOUSEMOVE, 0, x, y);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
  s.Mouse(WM_LBUTTONUP, 0, x, y);
  // The page closes from posted work, after the click has returned.
  EXPECT_EQ(s.page->PageCount(), 3u);
  Drain();
  EXPECT_EQ(s.page->PageCount(), 2u);
  EXPECT_EQ(s.page->Page(1)->Caption(), "Three");
  EXPECT_EQ(s.page->CloseButton(2), nullptr);
  EXPECT_EQ(s.Visible(), 1);
  // No strip: the buttons hide.
  s.page->StyleSet(ctrlPage::StyleNoStrip);
  s.Paint();
  EXPECT_FALSE(s.page->CloseButton(0)->State() & ctrlWindow::StateVisible);
}

} // namespace
