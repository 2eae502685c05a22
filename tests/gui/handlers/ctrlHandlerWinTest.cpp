// A handler destroys what called it: its own control (or cursor, band,
// trace) or that one's parent, outside a paint as inside one. Whatever
// the toolkit was doing goes on without touching what went, and what it
// keeps (the focus, the mouse, the hovered cursor) names nothing freed.
// Every kind of handler has two rows, driven through the public calls that
// run it. The scene is built inside a fence, so that any read of its
// memory after its delete faults and is counted; a row whose fault is not
// swallowed ends its own program, and each row runs in one of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <ostream>
#include <vector>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlEdit_Base.h"
#include "gui/controls/ctrlListSel.h"
#include "gui/controls/ctrlPage.h"
#include "gui/controls/ctrlSlider.h"
#include "gui/graph/ctrlGraphTrace.h"
#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/ctrlTestUtil.h"
#include "tests/gui/handlers/fence.h"

namespace {

using handlerTest::Fence;
using ctrlTest::Probe;

enum class Victim { Own, Parent };

struct Scene {
  Scene() : top(nullptr, 40, 40, 500, 400) { ctrlTest::IgnoreForeignFocus(top, &scripted_); }

  // A point of `w` in the top window's client coordinates.
  POINT At(const ctrlWindow* w, int x, int y) const {
    for (; w && w != &top; w = w->Parent()) {
      x += w->X();
      y += w->Y();
    }
    return {x, y};
  }
  void Mouse(UINT message, WPARAM keys, POINT p) {
    scripted_ = true;
    SendMessageW(top.Handle(), message, keys, controlsTest::Point(p.x, p.y));
    scripted_ = false;
  }
  void Click(const ctrlWindow* w, int x, int y) {
    const POINT p = At(w, x, y);
    Mouse(WM_MOUSEMOVE, 0, {p.x, p.y + 1}); // two equal moves in a row are merged
    Mouse(WM_MOUSEMOVE, 0, p);
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, p);
    Mouse(WM_LBUTTONUP, 0, p);
  }
  void Wheel(const ctrlWindow* w, int x, int y, int delta) {
    const POINT p = At(w, x, y);
    Mouse(WM_MOUSEMOVE, 0, p);
    scripted_ = true;
    SendMessageW(top.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, int16_t(delta)),
                 controlsTest::Point(top.X() + p.x, top.Y() + p.y));
    scripted_ = false;
  }
  void Key(UINT message, WPARAM code) { SendMessageW(top.Handle(), message, code, 0); }
  // Everything repaints through the window's own WM_PAINT.
  void Paint() {
    top.InvalidateTree(true);
    UpdateWindow(top.Handle());
    ctrlTest::Drain();
  }

  Probe top;
  Probe* panel = nullptr; // the parent of the control under test
  std::function<void()> act;
  std::function<bool()> gone; // what the handler destroyed has gone
  bool armed = false;         // set just before the call: nothing else runs the handler
  bool ran = false;
  int after = 0; // the handler went on after the destruction

private:
  bool scripted_ = false;
};

// The handler's work: destroys `victim` once, then goes on with its own
// captures, as a handler that notes what it did would. A closure that went
// with its control faults there.
std::function<void()> Doom(Scene& s, ctrlWindow* victim) {
  const std::weak_ptr<const void> life = victim->Life();
  s.gone = [life] { return life.expired(); };
  return [&s, victim] {
    if (s.ran || !s.armed)
      return;
    s.ran = true;
    victim->Destroy();
    ++s.after;
  };
}
std::function<void()> Doom(Scene& s, ctrlWindow* own, Victim v) {
  return Doom(s, v == Victim::Own ? own : own->Parent());
}

Probe* Box(ctrlWindow* parent, int x, int y, unsigned flags = 0) {
  auto* w = new Probe(parent, x, y, 60, 30);
  if (flags)
    w->StyleSet(flags);
  w->Show();
  return w;
}

// A text edit holding the focus and a typed character.
ctrlEdit_Text* TypedEdit(Scene& s, ctrlWindow* parent, int x, int y) {
  auto* e = new ctrlEdit_Text(parent, 0);
  e->PositionSet(x, y, 100, 24, false);
  e->Show();
  e->FocusSet();
  s.Key(WM_CHAR, 'x');
  EXPECT_EQ(ctrlFocus, e);
  EXPECT_EQ(e->Caption(), "x");
  return e;
}

ctrlPage* Pages(Scene& s, ctrlWindow* parent) {
  auto* pc = new ctrlPage(parent, 10, 10, 280, 200, 2, 0);
  pc->Page(0)->CaptionSet("First");
  pc->Page(1)->CaptionSet("Second");
  pc->Show();
  s.Paint(); // measures the tabs
  s.Paint();
  EXPECT_EQ(pc->TabRects().size(), 2u);
  return pc;
}

// A combo box with its drop-down open.
ctrlComboBox* OpenCombo(Scene& s) {
  auto* combo = new ctrlComboBox(s.panel, 0);
  combo->PositionSet(150, 10, 80, 24, false);
  combo->ItemAdd("a");
  combo->Show();
  combo->Opened(true);
  EXPECT_TRUE(combo->IsOpen());
  return combo;
}

void ClickTab(Scene& s, ctrlPage* pc, size_t tab) {
  const auto& r = pc->TabRects().at(tab);
  s.Click(pc, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

ctrlGraphTrace* Graph(Scene& s) {
  auto* g = new ctrlGraphTrace(s.panel, 0);
  g->PositionSet(10, 10, 280, 200, false);
  g->RangeXSet(0, 100);
  g->RangeYSet(0, 100);
  g->SpanXSet(100, false);
  const std::vector<float> samples(64, 50.0f);
  g->SamplesAdd(samples.data(), samples.size(), 1);
  g->Show();
  return g;
}

bool Listed(const ctrlGraph::CursorGroup* group, const ctrlGraph::Cursor* c) {
  return group &&
         std::find(group->Cursors.begin(), group->Cursors.end(), c) != group->Cursors.end();
}

// A cursor of the x or y group whose colour or label handler deletes it,
// or replaces its group.
void CursorRow(Scene& s, Victim v, bool y, bool label) {
  ctrlGraphTrace* g = Graph(s);
  ctrlGraph::CursorGroup* group = y ? g->CursorGroupY : g->CursorGroupX;
  ctrlGraph::Cursor* c = group->CursorAdd(false);
  c->PositionSet(50, false);
  const auto work = [&s, g, c, v, y] {
    if (s.ran || !s.armed)
      return;
    s.ran = true;
    if (v == Victim::Own)
      delete c;
    else if (y)
      g->CursorGroupYSet(new ctrlGraph::CursorGroup(ctrlGraph::CursorGroup::FlagY));
    else
      g->CursorGroupXSet(new ctrlGraph::CursorGroup());
    ++s.after;
  };
  if (label)
    c->OnLabel = [work](ctrlGraph*) {
      work();
      return false;
    };
  else
    c->OnColour = [work] {
      work();
      return COLORREF(-1); // its own colour
    };
  s.gone = [g, group, c, y] {
    const ctrlGraph::CursorGroup* now = y ? g->CursorGroupY : g->CursorGroupX;
    return now != group || !Listed(now, c);
  };
  s.act = [&s] { s.Paint(); };
}

struct Kind {
  const char* name;
  void (*build)(Scene& s, Victim v);
};

const Kind kKinds[] = {
    // A control's resize handler, run by its PositionSet.
    {"ResizeOfAControl",
     [](Scene& s, Victim v) {
       Probe* c = Box(s.panel, 10, 10);
       const auto doom = Doom(s, c, v);
       c->OnEvent = [doom](int code) {
         if (code == ctrlWindow::EventResized)
           doom();
         return false;
       };
       s.act = [c] { c->PositionSet(10, 10, 80, 40, false); };
     }},
    // The resize handler of an anchored child, run by its parent's resize,
    // which has another anchored child to place after it.
    {"ResizeOfAnAnchoredChild",
     [](Scene& s, Victim v) {
       Box(s.panel, 10, 60, ctrlWindow::StyleFollowWidth); // later in the list
       Probe* c = Box(s.panel, 10, 10, ctrlWindow::StyleFollowWidth);
       const auto doom = Doom(s, c, v);
       c->OnEvent = [doom](int code) {
         if (code == ctrlWindow::EventResized)
           doom();
         return false;
       };
       s.act = [&s] { s.panel->PositionSet(10, 10, 340, 300, false); };
     }},
    // The Tab key handler of the focused control.
    {"TabKeyHandler",
     [](Scene& s, Victim v) {
       Probe* next = Box(s.panel, 10, 60, ctrlWindow::StyleFocusable);
       Probe* c = Box(s.panel, 10, 10, ctrlWindow::StyleFocusable);
       c->TabIndexSet(1);
       next->TabIndexSet(2);
       const auto doom = Doom(s, c, v);
       c->OnEvent = [doom](int code) {
         if (code == ctrlWindow::EventTab)
           doom();
         return false;
       };
       c->FocusSet();
       s.act = [&s] { s.Key(WM_KEYDOWN, VK_TAB); };
     }},
    // A control's left press handler, run by a click.
    {"PressHandler",
     [](Scene& s, Victim v) {
       Probe* c = Box(s.panel, 10, 10);
       const auto doom = Doom(s, c, v);
       c->OnEvent = [doom](int code) {
         if (code == ctrlWindow::EventLeftPress)
           doom();
         return false;
       };
       s.act = [&s, c] { s.Click(c, 5, 5); };
     }},
    // An edit's commit as a click on another control that takes no focus
    // moves the focus.
    {"CommitOnAClickElsewhere",
     [](Scene& s, Victim v) {
       Probe* elsewhere = Box(&s.top, 400, 10);
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, e, v);
       s.act = [&s, elsewhere] { s.Click(elsewhere, 5, 5); };
     }},
    // An edit on a page commits as a click on a tab of its page control
    // moves the focus; the handler destroys the edit, or the page control,
    // which the click is for.
    {"CommitOnAClickOnATab",
     [](Scene& s, Victim v) {
       ctrlPage* pc = Pages(s, s.panel);
       ctrlEdit_Text* e = TypedEdit(s, pc->Page(0), 10, 10);
       e->OnChange = Doom(s, v == Victim::Own ? static_cast<ctrlWindow*>(e) : pc);
       s.act = [&s, pc] { ClickTab(s, pc, 1); };
     }},
    // An edit's commit as a click on a focusable neighbour takes the focus.
    {"CommitOnAClickOnAFocusableControl",
     [](Scene& s, Victim v) {
       Probe* other = Box(s.panel, 10, 60, ctrlWindow::StyleFocusable);
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, e, v);
       s.act = [&s, other] { s.Click(other, 5, 5); };
     }},
    // An edit's commit as it is disabled while it holds the focus.
    {"CommitOnEnableFalse",
     [](Scene& s, Victim v) {
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, e, v);
       s.act = [e] { e->Enable(false); };
     }},
    // An edit's commit as a neighbour takes the focus from code.
    {"CommitOnFocusSetOfAnother",
     [](Scene& s, Victim v) {
       Probe* other = Box(s.panel, 10, 60, ctrlWindow::StyleFocusable);
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, e, v);
       s.act = [other] { other->FocusSet(); };
     }},
    // An edit's commit as its parent is hidden.
    {"CommitOnHideOfItsParent",
     [](Scene& s, Victim v) {
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, e, v);
       s.act = [&s] { s.panel->Hide(); };
     }},
    // An edit's commit as the Tab key moves on to the next control.
    {"CommitOnTheTabKey",
     [](Scene& s, Victim v) {
       Probe* next = Box(s.panel, 10, 60, ctrlWindow::StyleFocusable);
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->TabIndexSet(1);
       next->TabIndexSet(2);
       e->OnChange = Doom(s, e, v);
       s.act = [&s] { s.Key(WM_KEYDOWN, VK_TAB); };
     }},
    // An edit's commit as Return takes the text.
    {"CommitOnTheReturnKey",
     [](Scene& s, Victim v) {
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, e, v);
       s.act = [&s] { s.Key(WM_KEYDOWN, VK_RETURN); };
     }},
    // An edit's commit as an open combo box takes an item and gives the
    // focus back to its parent; the handler destroys the combo box, or its
    // parent.
    {"CommitOnAnOpenComboBoxItemAdd",
     [](Scene& s, Victim v) {
       ctrlComboBox* combo = OpenCombo(s);
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, combo, v);
       s.act = [combo] { combo->ItemAdd("b"); };
     }},
    {"CommitOnAnOpenComboBoxClear",
     [](Scene& s, Victim v) {
       ctrlComboBox* combo = OpenCombo(s);
       ctrlEdit_Text* e = TypedEdit(s, s.panel, 10, 10);
       e->OnChange = Doom(s, combo, v);
       s.act = [combo] { combo->Clear(); };
     }},
    // A drop-down list's dismiss handler, run as a control takes the mouse
    // from it.
    {"DismissOnMouseCapture",
     [](Scene& s, Victim v) {
       Probe* c = Box(s.panel, 10, 10);
       auto* list = new ctrlListSel(&s.top, 0, 0, 80, 60, ctrlListSel::DropDownFlags(s.top));
       list->ItemAdd("a");
       list->Show();
       list->MouseCapture();
       EXPECT_EQ(GetCapture(), list->Handle());
       const auto doom = Doom(s, c, v);
       list->OnEvent = [doom](int code) {
         if (code == ctrlListSel::EventDismiss)
           doom();
         return false;
       };
       s.act = [c] { c->MouseCapture(); };
     }},
    // A push button's click handler.
    {"ButtonClick",
     [](Scene& s, Victim v) {
       auto* b = new ctrlButton(s.panel, "Go", 0);
       b->PositionSet(10, 10, 80, 30, false);
       b->Show();
       b->OnClick = Doom(s, b, v);
       s.act = [&s, b] { s.Click(b, 20, 10); };
     }},
    // A page control's change handler, run by a click on another tab.
    {"PageChange",
     [](Scene& s, Victim v) {
       ctrlPage* pc = Pages(s, s.panel);
       pc->OnChange = Doom(s, pc, v);
       s.act = [&s, pc] { ClickTab(s, pc, 1); };
     }},
    // A slider's change handler, run by the wheel.
    {"SliderChange",
     [](Scene& s, Victim v) {
       auto* slider = new ctrlSlider(s.panel, 10, 10, 30, 200, 0);
       slider->RangeSet(0, 100);
       slider->Show();
       slider->OnChange = Doom(s, slider, v);
       s.act = [&s, slider] { s.Wheel(slider, 15, 100, 120); };
     }},
    // An x cursor's colour handler, run by the paint: it deletes its cursor
    // (returning "its own colour") or replaces the cursor group.
    {"XCursorColour", [](Scene& s, Victim v) { CursorRow(s, v, false, false); }},
    {"YCursorColour", [](Scene& s, Victim v) { CursorRow(s, v, true, false); }},
    // A cursor's label handler, run by the paint.
    {"XCursorLabel", [](Scene& s, Victim v) { CursorRow(s, v, false, true); }},
    {"YCursorLabel", [](Scene& s, Victim v) { CursorRow(s, v, true, true); }},
    // A band's trace colour handler, run by the paint: it removes and
    // deletes its band, or replaces the band set.
    {"BandTraceColour",
     [](Scene& s, Victim v) {
       ctrlGraphTrace* g = Graph(s);
       ctrlGraph::BandSet* set = g->Bands;
       auto* b = new ctrlGraph::Band();
       b->Start = 20;
       b->End = 60;
       set->BandAdd(b);
       b->OnTraceColour = [&s, g, set, b, v](graphTraceData*, uint8_t) {
         if (!s.ran && s.armed) {
           s.ran = true;
           if (v == Victim::Own) {
             set->BandRemove(b);
             delete b;
           } else {
             g->BandSetAttach(new ctrlGraph::BandSet());
           }
           ++s.after;
         }
         return COLORREF(-1);
       };
       s.gone = [g, set, b] {
         return g->Bands != set ||
                std::find(set->Bands.begin(), set->Bands.end(), b) == set->Bands.end();
       };
       s.act = [&s] { s.Paint(); };
     }},
    // A trace's colour handler, run by the paint: it drops the traces, or
    // destroys the graph.
    {"TraceColour",
     [](Scene& s, Victim v) {
       ctrlGraphTrace* g = Graph(s);
       if (v == Victim::Own) {
         g->TraceAt(0)->OnColour = [&s, g](uint8_t) {
           if (!s.ran && s.armed) {
             s.ran = true;
             g->TraceCountSet(0);
             ++s.after;
           }
           return COLORREF(-1);
         };
         s.gone = [g] { return g->TraceCount() == 0; };
       } else {
         const auto doom = Doom(s, g);
         g->TraceAt(0)->OnColour = [doom](uint8_t) {
           doom();
           return COLORREF(-1);
         };
       }
       s.act = [&s] { s.Paint(); };
     }},
};

struct Row {
  Kind kind;
  Victim victim;
};
// Names the row in the test's name.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.kind.name << (row.victim == Victim::Own ? "_DestroysItsOwn" : "_DestroysItsParent");
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Kind& kind : kKinds)
    for (const Victim victim : {Victim::Own, Victim::Parent})
      rows.push_back({kind, victim});
  return rows;
}

class HandlerDestroys : public ::testing::TestWithParam<Row> {};

TEST_P(HandlerDestroys, NothingFreedIsTouched) {
  const Kind& kind = GetParam().kind;
  const Victim victim = GetParam().victim;
  Scene s;
  ASSERT_TRUE(ctrlTest::ShowAndSettle(s.top));
  {
    Fence::Scope fenced;
    s.panel = new Probe(&s.top, 10, 10, 300, 300);
    s.panel->Show();
    kind.build(s, victim);
  }
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(s.act && s.gone);
  ASSERT_FALSE(s.ran) << "ran before its call";
  ASSERT_FALSE(s.gone());

  s.armed = true;
  s.act();
  EXPECT_TRUE(s.ran) << "the handler never ran";
  EXPECT_EQ(s.after, 1) << "the handler did not finish";
  EXPECT_TRUE(s.gone()) << "what the handler destroyed is still there";
  EXPECT_EQ(Fence::Touched(), 0u) << "touched after its delete";
  EXPECT_FALSE(Fence::Gone(ctrlFocus)) << "the focus names a freed control";
  EXPECT_FALSE(Fence::Gone(s.top.CaptureOwner())) << "the mouse is held by a freed control";
  EXPECT_FALSE(Fence::Gone(ctrlGraphHovered.Graph) || Fence::Gone(ctrlGraphHovered.Cursor))
      << "the hovered graph or cursor is freed";

  // The window goes on: painted, typed into and pointed at.
  s.Paint();
  s.Key(WM_CHAR, 'y');
  s.Key(WM_KEYDOWN, VK_TAB);
  s.Mouse(WM_MOUSEMOVE, 0, {100, 100});
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(Fence::Touched(), 0u) << "touched after its delete, later";
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerDestroys, ::testing::ValuesIn(Rows()));

} // namespace
