// The grid in a native window: scroll bars and their ranges, the stretch
// column, keep-at-maximum, hit testing, selection and its events.
#include <gtest/gtest.h>

#include <vector>

#include "gui/controls/ctrlGrid.h"
#include "gui/controls/ctrlSlider.h"
#include "tests/gui/controls/ctrlControlsTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;
using M = ctrlWindow::MouseEv;
using Range = ctrlGrid::Range;

using ctrlControlsTest::Point;

// A grid at (10, 10); its panel border is 1 pixel, so a grid 2 pixels
// larger than a client size has that client.
struct Scene : ctrlControlsTest::SceneBase {
  Scene(size_t columns, size_t rows, unsigned width, unsigned height)
      : SceneBase(40, 40, 700, 600) {
    grid = new ctrlGrid(&top, 10, 10, width, height, columns, rows);
    grid->Show();
    top.Show();
    Paint();
  }
  ctrlGrid* grid;
};

TEST(CtrlGrid, StretchColumnThroughPaint) {
  struct Case {
    size_t marked;
    unsigned client;
    uint32_t expected;
  };
  Scene s(5, 1, 402, 100);
  for (const Case& c : {Case{4, 400, 200}, Case{4, 210, 10}, Case{4, 190, 50}, Case{0, 150, 4}}) {
    SCOPED_TRACE(::testing::Message() << "column " << c.marked << " in " << c.client);
    for (size_t j = 0; j < 5; ++j)
      s.grid->ColumnWidthSet(j, 50);
    s.grid->ColumnStretchSet(c.marked);
    s.grid->PositionSet(10, 10, c.client + 2, 100, false);
    s.Paint();
    EXPECT_EQ(s.grid->ColumnAt(c.marked).width, c.expected);
  }
}

// A cell handler drops rows during the paint: the cells after it
// are drawn only while they still exist.
TEST(CtrlGrid, CellHandlerDropsRows) {
  Scene s(3, 5, 302, 202);
  bool shrunk = false;
  size_t past = 0, drawn = 0;
  s.grid->OnCellDraw = [&](size_t row, size_t column, RECT*) {
    ++drawn;
    past += row >= s.grid->RowCount() || column >= s.grid->ColumnCount();
    if (!shrunk) {
      shrunk = true;
      s.grid->RowCountSet(1);
    }
  };
  s.grid->Invalidate(true);
  s.top.Render();
  ASSERT_TRUE(shrunk);
  EXPECT_GT(drawn, 1u);
  EXPECT_EQ(past, 0u) << "cells drawn past the rows left";
  s.grid->OnCellDraw = nullptr;
}

TEST(CtrlGrid, ScrollRangeForFewRowsAndNoColumns) {
  // The satellite grid's styles: a vertical bar always, one header row.
  Scene s(5, 1, 302, 202);
  s.grid->StyleSet(ctrlGrid::StyleVerticalBar | ctrlGrid::StyleColumnLines);
  s.grid->RowsFixedSet(1);
  for (size_t rows : {1, 2, 3, 4}) {
    SCOPED_TRACE(rows);
    s.grid->RowCountSet(rows);
    s.Paint();
    ASSERT_NE(s.grid->VerticalBar(), nullptr);
    EXPECT_EQ(s.grid->VerticalBar()->Maximum(), 0);
    EXPECT_FALSE(s.grid->VerticalBar()->IsEnabledSelf());
    EXPECT_EQ(s.grid->VerticalOffset(), 0u);
  }
  // Header only: the header is drawn, no body row.
  s.grid->RowCountSet(1);
  s.Paint();
  EXPECT_EQ(s.grid->CellsDrawn(), 5u);
  // 30 rows of 20 in 200 pixels: the maximum is what must be skipped to
  // show the last rows, and a new bar shows the first.
  s.grid->RowCountSet(30);
  s.Paint();
  EXPECT_EQ(s.grid->VerticalBar()->Maximum(), 20.0); // 9 rows fit under the header
  EXPECT_TRUE(s.grid->VerticalBar()->IsEnabledSelf());
  EXPECT_EQ(s.grid->VerticalOffset(), 0u);
  // No columns at all, with a horizontal bar always.
  Scene n(0, 3, 100, 100);
  n.grid->StyleSet(ctrlGrid::StyleHorizontalBar);
  n.Paint();
  ASSERT_NE(n.grid->HorizontalBar(), nullptr);
  EXPECT_EQ(n.grid->HorizontalBar()->Maximum(), 0);
  EXPECT_EQ(n.grid->CellsDrawn(), 0u);
}

// Rows come and go (a constellation switched off and on again, satellites
// rising and setting) while the user looks at some of them: the top row
// stays where the user left it, and only a range that no longer reaches
// it moves the view up to the last rows.
TEST(CtrlGrid, RowsComingAndGoingKeepTheTopRow) {
  // 9 body rows fit under the header: 30 rows scroll by up to 20.
  const struct {
    const char* name;
    size_t offset; // set by the user on 30 rows
    std::vector<size_t> counts;
    size_t kept;
  } rows[] = {
      {"at the top, rows added", 0, {44}, 0},
      {"scrolled by 5, rows added", 5, {44}, 5},
      {"at the last rows, rows added: it follows them", 20, {44}, 34},
      {"at the last rows, rows removed", 20, {24}, 14},
      {"at the last rows, one row at a time", 20, {31, 32}, 22},
      {"scrolled by 5, rows removed below", 5, {16}, 5},
      {"scrolled by 5, too few rows left", 5, {12}, 2},
      {"scrolled by 5, a constellation off and on", 5, {16, 30}, 5},
      {"at the top, all fit, then more again", 0, {5, 30}, 0},
      {"scrolled by 5, one row at a time", 5, {31, 32, 33, 34}, 5},
  };
  Scene s(3, 30, 202, 202);
  s.grid->RowsFixedSet(1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    s.grid->RowCountSet(30);
    s.Paint();
    ctrlSlider* bar = s.grid->VerticalBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->Maximum(), 20.0);
    bar->ValueSet(bar->Maximum() - double(row.offset));
    s.Paint();
    ASSERT_EQ(s.grid->VerticalOffset(), row.offset);
    for (size_t count : row.counts) {
      s.grid->RowCountSet(count);
      s.Paint();
    }
    EXPECT_EQ(s.grid->VerticalOffset(), row.kept);
  }
}

// The thumb held between two rows (a drag under way): refreshes that
// change nothing in the range leave its value alone, and one that adds
// rows keeps its row.
TEST(CtrlGrid, RefreshLeavesADraggedThumbAlone) {
  Scene s(3, 30, 202, 202);
  s.grid->RowsFixedSet(1);
  s.Paint();
  ctrlSlider* bar = s.grid->VerticalBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->Maximum(), 20.0);
  bar->ValueSet(14.6); // between offsets 5 and 6
  for (int refresh = 0; refresh < 3; ++refresh) {
    s.grid->Invalidate(true);
    s.Paint();
    EXPECT_EQ(bar->Value(), 14.6) << "refresh " << refresh;
  }
  const size_t offset = s.grid->VerticalOffset();
  s.grid->RowCountSet(31);
  s.Paint();
  EXPECT_EQ(s.grid->VerticalOffset(), offset);
}

TEST(CtrlGrid, AddingRowsKeepsTheView) {
  Scene s(3, 30, 202, 202);
  s.grid->RowsFixedSet(1);
  s.Paint();
  ctrlSlider* bar = s.grid->VerticalBar();
  ASSERT_NE(bar, nullptr);
  // Showing the last rows: adding rows keeps showing the last rows.
  bar->ValueSet(bar->Minimum());
  s.Paint();
  const size_t last = s.grid->VerticalOffset();
  EXPECT_EQ(double(last), bar->Maximum());
  s.grid->RowCountSet(40);
  s.Paint();
  EXPECT_EQ(double(s.grid->VerticalOffset()), s.grid->VerticalBar()->Maximum());
  EXPECT_GT(s.grid->VerticalOffset(), last);
  // Keep-at-maximum: a view at the top stays at the top.
  s.grid->StyleSet(ctrlGrid::StyleKeepAtMaximum);
  s.grid->VerticalBar()->ValueSet(s.grid->VerticalBar()->Maximum());
  s.Paint();
  EXPECT_EQ(s.grid->VerticalOffset(), 0u);
  s.grid->RowCountSet(60);
  s.Paint();
  EXPECT_EQ(s.grid->VerticalOffset(), 0u);
  // Rows disappearing under the view: the range shrinks, nothing wraps.
  s.grid->RowCountSet(2);
  s.Paint();
  EXPECT_EQ(s.grid->VerticalBar(), nullptr);
  EXPECT_EQ(s.grid->VerticalOffset(), 0u);
}

TEST(CtrlGrid, ClicksSelectionAndEvents) {
  Scene s(4, 30, 202, 202);
  s.grid->RowsFixedSet(1);
  s.Paint();
  std::vector<std::pair<size_t, size_t>> clicks;
  int selects = 0, changes = 0;
  std::vector<int> events;
  s.grid->OnCellClick = [&](size_t r, size_t c) { clicks.emplace_back(r, c); };
  s.grid->OnCellSelect = [&] { ++selects; };
  s.grid->OnSelectionChange = [&] { ++changes; };
  s.grid->OnEvent = [&](int code) {
    events.push_back(code);
    return false;
  };
  const auto cell = [](size_t row, size_t column) {
    return std::pair<int, int>{1 + int(column) * 50 + 10, 1 + int(row) * 20 + 10};
  };
  // Scroll a little first: a header click must not move the view.
  s.grid->VerticalBar()->ValueSet(s.grid->VerticalBar()->Maximum() - 5);
  s.Paint();
  ASSERT_EQ(s.grid->VerticalOffset(), 5u);
  auto [hx, hy] = cell(0, 2);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, hx, hy);
  s.Mouse(WM_LBUTTONUP, 0, hx, hy);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], (std::pair<size_t, size_t>{0, 2}));
  EXPECT_EQ(s.grid->Selection(), Range{});
  EXPECT_EQ(s.grid->VerticalOffset(), 5u);
  EXPECT_EQ(selects, 0);
  // Row 3 on screen is row 3 + 5 after the header; dragged to screen row 6.
  s.grid->VerticalBar()->ValueSet(s.grid->VerticalBar()->Maximum());
  s.Paint();
  events.clear();
  auto [x3, y3] = cell(3, 1);
  auto [x6, y6] = cell(6, 1);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, x3, y3);
  EXPECT_EQ(s.grid->Selection(), (Range{3, 3, 1, 1}));
  EXPECT_EQ(changes, 1);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, x6, y6);
  EXPECT_EQ(s.grid->Selection(), (Range{3, 6, 1, 1}));
  EXPECT_TRUE(events.empty());
  s.Mouse(WM_LBUTTONUP, 0, x6, y6);
  EXPECT_EQ(events, std::vector<int>{ctrlWindow::EventLeftPress});
  // Without range selection only the cell under the pointer.
  s.grid->StyleClear(ctrlGrid::StyleRangeSelection);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, x3, y3);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, x6, y6 + 1);
  EXPECT_EQ(s.grid->Selection(), (Range{6, 6, 1, 1}));
  s.Mouse(WM_LBUTTONUP, 0, x6, y6 + 1);
  // A release without a press in the grid raises nothing.
  events.clear();
  s.Mouse(WM_LBUTTONUP, 0, x6, y6);
  EXPECT_TRUE(events.empty());
  // A drag from elsewhere selects nothing.
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, x3, y3 + 1);
  EXPECT_EQ(s.grid->Selection(), (Range{6, 6, 1, 1}));
  // A right press selects and raises event 3.
  auto [x7, y7] = cell(7, 3); // rows further down lie under the horizontal bar
  s.Mouse(WM_RBUTTONDOWN, MK_RBUTTON, x7, y7);
  EXPECT_EQ(s.grid->Selection(), (Range{7, 7, 3, 3}));
  EXPECT_EQ(events, std::vector<int>{ctrlWindow::EventRightPress});
  // The wheel scrolls through the bar.
  const size_t before = s.grid->VerticalOffset();
  ctrlMousePos = {50, 50};
  s.grid->MouseEvent(M::Wheel, 0, -120);
  s.Paint();
  EXPECT_EQ(s.grid->VerticalOffset(), before + 1);
  s.grid->OnEvent = nullptr;
}

// Rows 1 to 9 fit under the header row; the row just below them and a
// range that reaches it are brought into view as well.
TEST(CtrlGrid, SelectionSetRevealsTheRowsBelowTheView) {
  struct Case {
    size_t first, last;
  };
  const Case cases[] = {{9, 9}, {10, 10}, {5, 10}, {12, 12}, {25, 29}};
  Scene s(3, 30, 202, 202);
  s.grid->RowsFixedSet(1);
  s.Paint();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    s.grid->SelectionSet({1, 1, 0, 0}); // back to the top
    s.Paint();
    ASSERT_EQ(s.grid->VerticalOffset(), 0u);
    s.grid->SelectionSet({c.first, c.last, 0, 0});
    s.Paint();
    const size_t offset = s.grid->VerticalOffset();
    EXPECT_LE(offset + 1, c.first);
    EXPECT_LE(c.last, offset + 9);
  }
}

TEST(CtrlGrid, SelectionSetScrollsIntoView) {
  Scene s(3, 30, 202, 202);
  s.grid->RowsFixedSet(1);
  s.Paint();
  int selects = 0, changes = 0;
  s.grid->OnCellSelect = [&] { ++selects; };
  s.grid->OnSelectionChange = [&] { ++changes; };
  s.grid->SelectionSet({20, 20, 0, 0});
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(changes, 1);
  const size_t offset = s.grid->VerticalOffset();
  EXPECT_LE(offset, 19u);
  EXPECT_GE(offset + 8, 19u); // row 20 lies in the view
  s.grid->SelectionSet({20, 20, 0, 0});
  EXPECT_EQ(selects, 2); // reported every time
  EXPECT_EQ(changes, 1);
  // Outside the table: stored and reported, not scrolled to.
  s.grid->SelectionSet({50, 50, 0, 0});
  EXPECT_EQ(s.grid->VerticalOffset(), offset);
  EXPECT_EQ(changes, 2);
  // A handler that destroys the grid.
  s.grid->OnCellSelect = [&] { s.grid->Destroy(); };
  s.grid->SelectionSet({2, 2, 0, 0});
  EXPECT_EQ(s.top.FirstChild(), nullptr);
}

} // namespace
