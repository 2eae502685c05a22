#include "gui/controls/ctrlLayoutMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace ctrlLayoutMath;

TEST(CtrlLayoutMath, SliderThumb) {
  struct Case {
    const char* name;
    int32_t start, end;
    bool vertical;
    double minimum, maximum, value;
    float fraction;
    int32_t thumbStart, thumbEnd;
    bool whole;
  };
  const Case cases[] = {
      // free 116, thumb 11, travel 105, pos 52: the maximum at the top.
      {"vertical default", 0, 118, true, 0, 100, 50, 0.1f, 54, 65, false},
      {"vertical at maximum", 0, 118, true, 0, 100, 100, 0.1f, 1, 12, false},
      {"vertical at minimum", 0, 118, true, 0, 100, 0, 0.1f, 106, 117, false},
      {"horizontal at minimum", 10, 128, false, 0, 100, 0, 0.1f, 11, 22, false},
      {"thumb at least three borders", 0, 20, false, 0, 10, 10, 0.01f, 16, 19, false},
      {"fraction above 1 fills the track", 0, 50, false, 0, 10, 5, 4.0f, 1, 49, false},
      {"negative fraction", 0, 50, false, 0, 10, 0, -1.0f, 1, 4, false},
      {"empty range fills the track", 0, 50, true, 3, 3, 3, 0.1f, 1, 49, true},
      {"client shorter than its borders", 5, 6, true, 0, 10, 5, 0.1f, 6, 6, true},
      {"three borders longer than the track", 0, 4, false, 0, 10, 5, 0.1f, 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SliderThumb t =
        SliderThumbPlace(c.start, c.end, c.vertical, c.minimum, c.maximum, c.value, c.fraction, 1);
    EXPECT_EQ(t.start, c.thumbStart);
    EXPECT_EQ(t.end, c.thumbEnd);
    EXPECT_EQ(t.whole, c.whole);
    EXPECT_EQ(int64_t(t.length), int64_t(t.end) - t.start);
    EXPECT_GE(t.end, t.start);
  }
}

TEST(CtrlLayoutMath, SliderDragValueCoversTheRangeAndStaysInside) {
  // Vertical: the top is the maximum.
  EXPECT_EQ(SliderDragValue(-5, 0, 110, 10, true, 0, 100), 100);
  EXPECT_EQ(SliderDragValue(100, 0, 110, 10, true, 0, 100), 0);
  EXPECT_DOUBLE_EQ(SliderDragValue(50, 0, 110, 10, true, 0, 100), 50);
  EXPECT_DOUBLE_EQ(SliderDragValue(25, 0, 110, 10, false, 0, 100), 25);
  // A thumb as long as the track: no division by zero.
  EXPECT_EQ(SliderDragValue(3, 0, 10, 10, false, 0, 100), 100);
  EXPECT_EQ(SliderDragValue(0, 0, 10, 10, false, 0, 100), 0);
}

TEST(CtrlLayoutMath, ListFirstRowAndHit) {
  // 20 items, 6 visible rows (100 px of 15): span 14.
  EXPECT_EQ(ListFirstRow(10, 20, 6), 7u);
  EXPECT_EQ(ListFirstRow(2, 20, 6), 2u);
  EXPECT_EQ(ListFirstRow(19, 20, 6), 14u); // never past the span
  EXPECT_EQ(ListFirstRow(20, 20, 6), 14u); // none: the end
  EXPECT_EQ(ListFirstRow(UINT64_MAX, 20, 6), 14u);
  EXPECT_EQ(ListFirstRow(0, 20, 6), 0u);
  EXPECT_EQ(ListFirstRow(5, 3, 6), 0u); // everything fits
  EXPECT_EQ(ListFirstRow(0, 0, 0), 0u);

  EXPECT_EQ(ListRowAt(1, 1, 15, 0, 20), 0u);
  EXPECT_EQ(ListRowAt(16, 1, 15, 3, 20), 4u);
  EXPECT_EQ(ListRowAt(0, 1, 15, 3, 20), 20u);    // above the rows
  EXPECT_EQ(ListRowAt(400, 1, 15, 3, 20), 20u);  // below the last row
  EXPECT_EQ(ListRowAt(40, 0, 0, 0, 100), 40u);   // row height 0 counts as 1
  EXPECT_EQ(ListRowHeight(0), 1u);
}

TEST(CtrlLayoutMath, GridScrollRange) {
  const std::vector<uint32_t> thirty(30, 20);
  // 200 px show 10 rows: 20 rows must be skipped to show the last ones.
  EXPECT_EQ(GridScrollFirstRow(thirty, 0, 200), 20u);
  // A header of 20 px leaves 9 rows.
  EXPECT_EQ(GridScrollFirstRow(thirty, 1, 200), 21u);
  // A header only, 1..3 data rows, everything fits or not.
  struct Case {
    size_t rows;
    int64_t available;
    size_t expected;
  };
  for (const Case& c : {Case{0, 100, 1}, Case{1, 100, 1}, Case{2, 100, 1}, Case{3, 100, 1},
                        Case{4, 100, 1}, Case{4, 60, 2}, Case{4, 10, 3}, Case{1, 0, 1},
                        Case{3, -50, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows in " << c.available);
    std::vector<uint32_t> rows(c.rows, 20);
    EXPECT_EQ(GridScrollFirstRow(rows, 1, c.available), c.expected);
  }
  // No row at all, no fixed row.
  EXPECT_EQ(GridScrollFirstRow({}, 0, 100), 0u);

  const std::vector<uint32_t> five(5, 50);
  EXPECT_EQ(GridScrollFirstColumn(five, 0, 300), 0u);
  EXPECT_EQ(GridScrollFirstColumn(five, 0, 100), 3u);  // the last two fit exactly
  EXPECT_EQ(GridScrollFirstColumn(five, 0, 120), 3u);  // a third would not fit
  EXPECT_EQ(GridScrollFirstColumn(five, 0, 10), 4u);
  EXPECT_EQ(GridScrollFirstColumn({}, 0, 100), 0u);    // no columns
  EXPECT_EQ(GridScrollFirstColumn(five, 0, -20), 4u);
}

TEST(CtrlLayoutMath, GridStretchColumn) {
  struct Case {
    const char* name;
    size_t marked;
    int64_t client;
    uint32_t expected;
  };
  const Case cases[] = {
      {"last in 400", 4, 400, 200}, {"last in 210", 4, 210, 10}, {"last in 200 keeps", 4, 200, 50},
      {"last in 190 keeps", 4, 190, 50}, {"first in 150 gets 4", 0, 150, 4},
      {"first in 500", 0, 500, 300}, {"last in 202 at least 4", 4, 202, 4},
      {"nothing left", 2, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> widths(5, 50);
    std::vector<uint8_t> marks(5, 0);
    marks[c.marked] = 1;
    GridStretch(widths, marks, c.client);
    EXPECT_EQ(widths[c.marked], c.expected);
    for (size_t j = 0; j < 5; ++j) {
      if (j != c.marked) {
        EXPECT_EQ(widths[j], 50u);
      }
    }
  }
  std::vector<uint32_t> none(3, 50);
  EXPECT_FALSE(GridStretch(none, {0, 0, 0}, 400));
  std::vector<uint32_t> empty;
  EXPECT_FALSE(GridStretch(empty, {}, 400));
}

TEST(CtrlLayoutMath, GridHitWithHeaderAndOffset) {
  const std::vector<uint32_t> rows(10, 20);
  EXPECT_EQ(GridHit(rows, 1, 0, 5, 0), 0u);
  EXPECT_EQ(GridHit(rows, 1, 0, 25, 0), 1u);
  EXPECT_EQ(GridHit(rows, 1, 3, 25, 0), 4u);   // scrolled by 3
  EXPECT_EQ(GridHit(rows, 1, 3, 5, 0), 0u);    // the header stays
  EXPECT_EQ(GridHit(rows, 1, 3, 500, 0), 10u); // below the last row
  EXPECT_EQ(GridHit(rows, 1, 0, -1, 0), 10u);  // above the client
  EXPECT_EQ(GridHit(rows, 1, 20, 25, 0), 10u); // offset past the end
  EXPECT_EQ(GridHit({}, 0, 0, 5, 0), 0u);
}

TEST(CtrlLayoutMath, GridRevealOffset) {
  // 30 rows, 1 fixed, maximum 20: 9 rows fit.
  EXPECT_EQ(GridRevealOffset(5, 5, 0, 30, 1, 20), 0);   // visible: unchanged
  EXPECT_EQ(GridRevealOffset(9, 9, 0, 30, 1, 20), 0);   // the last visible row
  EXPECT_EQ(GridRevealOffset(10, 10, 0, 30, 1, 20), 5); // just below the view: centred
  EXPECT_EQ(GridRevealOffset(5, 10, 0, 30, 1, 20), 4);  // reaching below it: its start
  EXPECT_EQ(GridRevealOffset(5, 9, 0, 30, 1, 20), 0);   // ending on the last row: unchanged
  EXPECT_EQ(GridRevealOffset(25, 25, 0, 30, 1, 20), 20); // centred, then clamped
  EXPECT_EQ(GridRevealOffset(15, 15, 0, 30, 1, 20), 10); // centred: a 14 - 4
  EXPECT_EQ(GridRevealOffset(0, 0, 7, 30, 1, 20), 7);    // a header row: no jump
  EXPECT_EQ(GridRevealOffset(3, 3, 0, 30, 1, 0), 0);     // nothing to scroll
  EXPECT_EQ(GridRevealOffset(2, 29, 5, 30, 1, 20), 1);   // longer than the view: its start
  EXPECT_EQ(GridPageStep(10, 0), 9);
  EXPECT_EQ(GridPageStep(3, 3), 1); // never 0 or negative
}

TEST(CtrlLayoutMath, SplitterLayout) {
  using P = SplitterPane;
  struct Case {
    const char* name;
    std::vector<P> panes;
    int64_t client;
    bool equal;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"proportional growth", {{100, false}, {300, false}}, 804, false, {200, 600}},
      {"fixed keeps its size", {{50, true}, {100, false}, {100, false}}, 408, false, {50, 175, 175}},
      {"equal shares", {{10, false}, {200, false}, {5, false}}, 304, true, {98, 99, 99}},
      {"one pane", {{10, false}}, 300, false, {300}},
      {"smaller than the bars", {{100, false}, {100, false}, {100, false}}, 5, false, {0, 0, 0}},
      {"all flexible at 0 share equally", {{0, false}, {0, false}}, 204, false, {100, 100}},
      {"fixed panes larger than the client", {{80, true}, {100, false}, {80, true}}, 108, false,
       {80, 0, 20}},
      {"only fixed panes: the last reaches the end", {{50, true}, {50, true}}, 204, false, {50, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int64_t> sizes = SplitterSizes(c.panes, c.client, 4, c.equal);
    EXPECT_EQ(sizes, c.expected);
    // The panes tile the client exactly when there is room.
    int64_t sum = 0;
    for (int64_t s : sizes) {
      EXPECT_GE(s, 0);
      sum += s;
    }
    if (c.client >= int64_t(c.panes.size() - 1) * 4 && sizes.back() > 0) {
      EXPECT_EQ(sum + int64_t(c.panes.size() - 1) * 4, c.client);
    }
  }
  // Shrunk to less than the bars and grown again: equal shares come back.
  std::vector<P> panes{{100, false}, {300, false}};
  auto shrunk = SplitterSizes(panes, 2, 4, false);
  panes = {{shrunk[0], false}, {shrunk[1], false}};
  auto grown = SplitterSizes(panes, 404, 4, false);
  EXPECT_EQ(grown, (std::vector<int64_t>{200, 200}));
  EXPECT_TRUE(SplitterNeedsLayout(panes, 404, 4));
  EXPECT_FALSE(SplitterNeedsLayout({{200, false}, {200, false}}, 404, 4));
  EXPECT_TRUE(SplitterSizes({}, 100, 4, false).empty());
}

} // namespace
