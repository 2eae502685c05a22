// Colours on the screen: the grid's header, lines and selection, the list
// box's selection and hover rows. Axis-aligned fills sampled inside.
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/ctrlGrid.h"
#include "gui/controls/ctrlListSel.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Pixels;
using ctrlTest::Probe;

TEST(CtrlControlsPixels, GridHeaderLinesAndSelection) {
  Probe top(nullptr, 40, 40, 300, 200);
  auto* grid = new ctrlGrid(&top, 10, 10, 262, 162, 5, 6);
  grid->RowsFixedSet(1);
  grid->SelectionSet({1, 1, 1, 1});
  grid->Show();
  ASSERT_TRUE(ctrlTest::ShowAndSettle(top));
  const Pixels p(top);
  ASSERT_TRUE(p.Ok());
  // Client from (1, 1): header row 1..21, body row 1 from y 21, column 1
  // from x 51 (its left line), selection inside from x 52, y 22.
  EXPECT_EQ(p.At(10 + 125, 10 + 11), ctrlTheme::FaceColour);
  EXPECT_EQ(p.At(10 + 51, 10 + 31), ctrlTheme::GridLineColour);
  EXPECT_EQ(p.At(10 + 75, 10 + 21), ctrlTheme::GridLineColour);
  EXPECT_EQ(p.At(10 + 75, 10 + 31), ctrlTheme::SelectionColour);
  EXPECT_EQ(p.At(10 + 125, 10 + 31), ctrlTheme::BackgroundColour); // not selected
}

TEST(CtrlControlsPixels, ListSelectionAndHover) {
  Probe top(nullptr, 40, 40, 300, 200);
  auto* list = new ctrlListSel(&top, 10, 10, 102, 102, 0);
  for (int i = 0; i < 3; ++i)
    list->ItemAdd(("Item " + std::to_string(i)).c_str());
  list->Selection = 0;
  list->Show();
  ASSERT_TRUE(ctrlTest::ShowAndSettle(top));
  const auto point = [](int x, int y) {
    return MAKELPARAM(uint16_t(x + 10), uint16_t(y + 10));
  };
  SendMessageW(top.Handle(), WM_MOUSEMOVE, 0, point(90, 38));
  SendMessageW(top.Handle(), WM_MOUSEMOVE, 0, point(90, 39));
  ASSERT_EQ(list->HoverRow(), 2u);
  ctrlTest::PumpFor(std::chrono::milliseconds(200));
  const Pixels p(top);
  ASSERT_TRUE(p.Ok());
  // Right of the text: row 0 selected, row 2 hovered, row 1 plain.
  EXPECT_EQ(p.At(10 + 95, 10 + 8), ctrlTheme::SelectionColour);
  EXPECT_EQ(p.At(10 + 95, 10 + 38),
            colourBlend(ctrlTheme::BackgroundColour, ctrlTheme::SelectionColour, 2, 1));
  EXPECT_EQ(p.At(10 + 95, 10 + 23), ctrlTheme::BackgroundColour);
}

} // namespace
