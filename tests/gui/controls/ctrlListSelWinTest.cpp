// The list box in a native window: the first row shown, the scroll bar's
// life, selection and check marks by the mouse, the wheel.
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/ctrlListSel.h"
#include "gui/controls/ctrlSlider.h"
#include "tests/gui/controls/ctrlControlsTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;
using M = ctrlWindow::MouseEv;

using ctrlControlsTest::Point;

// A list at (10, 10) whose client (inside its 1-pixel border) is 100 x 100.
struct Scene : ctrlControlsTest::SceneBase {
  explicit Scene(unsigned flags = 0) : SceneBase(40, 40, 400, 300) {
    list = new ctrlListSel(&top, 10, 10, 102, 102, flags);
    list->OnClick = [this] { ++clicks; };
    list->Show();
    top.Show();
    Drain();
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i)
      list->ItemAdd(("Item " + std::to_string(i)).c_str());
  }
  // The middle of row `row` on screen.
  int RowY(int row) const { return 1 + row * 15 + 7; }
  ctrlListSel* list;
  int clicks = 0;
};

TEST(CtrlListSel, FirstRowShownAndTheBarsLife) {
  struct Case {
    const char* name;
    uint64_t selection;
    uint64_t first;
  };
  const Case cases[] = {
      {"selection 10 centred", 10, 7},
      {"selection 2 at the top", 2, 2},
      {"none shows the end", UINT64_MAX, 14},
      {"first row", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.Fill(20);
    s.list->Selection = c.selection;
    s.Paint();
    ASSERT_NE(s.list->ScrollBar(), nullptr);
    EXPECT_EQ(s.list->ScrollBar()->Minimum(), -14);
    EXPECT_EQ(s.list->FirstRow(), c.first);
  }
  // 6 rows of 15 in 90 pixels need no bar; a seventh does; a taller list
  // drops it again.
  Scene s;
  s.list->PositionSet(10, 10, 102, 92, false);
  s.Fill(6);
  s.Paint();
  EXPECT_EQ(s.list->ScrollBar(), nullptr);
  s.list->ItemAdd("Seven");
  s.Paint();
  ASSERT_NE(s.list->ScrollBar(), nullptr);
  EXPECT_EQ(s.list->Selection, 0u); // the first item added to a fresh list
  s.list->PositionSet(10, 10, 102, 200, false);
  s.Paint();
  EXPECT_EQ(s.list->ScrollBar(), nullptr);
  // Row height 0 counts as 1: no division by zero.
  s.list->RowHeight = 0;
  s.Paint();
  s.Mouse(WM_MOUSEMOVE, 0, 20, 5);
  EXPECT_EQ(s.list->HoverRow(), 4u);
}

TEST(CtrlListSel, ClicksAndCheckMarks) {
  Scene s;
  s.list->StyleSet(ctrlListSel::StyleCheckList);
  s.Fill(3);
  s.Paint();
  // A click on row 2: toggled on the release, one OnClick.
  s.Mouse(WM_MOUSEMOVE, 0, 20, s.RowY(2));
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, s.RowY(2));
  EXPECT_EQ(s.clicks, 0);
  EXPECT_FALSE(s.list->Checked(2));
  s.Mouse(WM_LBUTTONUP, 0, 20, s.RowY(2));
  EXPECT_TRUE(s.list->Checked(2));
  EXPECT_EQ(s.list->CheckedCount(), 1);
  EXPECT_EQ(s.clicks, 1);
  // Pressed on row 0, released on row 1: row 0 toggles.
  s.Mouse(WM_MOUSEMOVE, 0, 20, s.RowY(0));
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, s.RowY(0));
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 20, s.RowY(1));
  s.Mouse(WM_LBUTTONUP, 0, 20, s.RowY(1));
  EXPECT_TRUE(s.list->Checked(0));
  EXPECT_FALSE(s.list->Checked(1));
  EXPECT_EQ(s.list->CheckedCount(), 2);
  // A press below the last row toggles nothing (row 0 stays selected).
  s.Mouse(WM_MOUSEMOVE, 0, 20, 90);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, 90);
  s.Mouse(WM_LBUTTONUP, 0, 20, 90);
  EXPECT_TRUE(s.list->Checked(0));
  EXPECT_EQ(s.list->CheckedCount(), 2);
  EXPECT_EQ(s.list->Selection, 0u);
  // A release with no press on the rows does nothing.
  const int clicks = s.clicks;
  s.Mouse(WM_LBUTTONUP, 0, 20, s.RowY(1));
  EXPECT_EQ(s.clicks, clicks);
}

TEST(CtrlListSel, ClickAfterAWheelScroll) {
  Scene s;
  s.Fill(20);
  s.Paint();
  ASSERT_NE(s.list->ScrollBar(), nullptr);
  EXPECT_EQ(s.list->FirstRow(), 0u);
  s.Mouse(WM_MOUSEMOVE, 0, 20, s.RowY(1) + 1);
  s.Mouse(WM_MOUSEMOVE, 0, 20, s.RowY(1));
  EXPECT_EQ(s.list->HoverRow(), 1u);
  // Two notches toward the user: two rows further down.
  ctrlMousePos = {20, s.RowY(1)};
  s.list->MouseEvent(M::Wheel, 0, -240);
  s.Paint();
  EXPECT_EQ(s.list->FirstRow(), 2u);
  // The press, without a move in between, selects the row now under it.
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, s.RowY(1));
  s.Mouse(WM_LBUTTONUP, 0, 20, s.RowY(1));
  EXPECT_EQ(s.list->Selection, 3u);
  // Without a bar the wheel does nothing.
  Scene few;
  few.Fill(2);
  few.Paint();
  few.list->MouseEvent(M::Wheel, 0, -120);
  EXPECT_EQ(few.list->FirstRow(), 0u);
}

TEST(CtrlListSel, PopupRulesTakeAPressOutside) {
  Scene s(ctrlListSel::FlagCaptureRules);
  s.Fill(3);
  s.list->Selection = 1;
  s.Paint();
  EXPECT_TRUE(s.list->MouseCaptured());
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 200);
  EXPECT_EQ(s.list->Selection, UINT64_MAX);
  EXPECT_EQ(s.clicks, 1);
}

} // namespace
