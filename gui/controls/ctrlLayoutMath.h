// The arithmetic of the slider, list box, grid and splitter, apart from
// any window so that it runs (and is tested) on every platform. Lengths are
// signed: a client area smaller than its borders, bars or fixed parts gives
// negative differences, which end at 0 here instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ctrlLayoutMath {

// ---- Slider ----

struct SliderThumb {
  int32_t start = 0;  // leading edge along the slider (left, or top)
  int32_t end = 0;    // trailing edge
  uint32_t length = 0;
  bool whole = false; // no travel: the thumb covers the inner client length
};

// The thumb along the client length [clientStart, clientEnd) inside a
// border of b on each end. A vertical slider has its maximum at the top.
SliderThumb SliderThumbPlace(int32_t clientStart, int32_t clientEnd, bool vertical, double minimum,
                             double maximum, double value, float fraction, uint32_t b);

// The value for a thumb whose leading edge is dragged to p (pointer minus
// the drag offset), over the client length of the last paint.
double SliderDragValue(int32_t p, int32_t clientStart, int32_t clientEnd, uint32_t thumbLength,
                       bool vertical, double minimum, double maximum);

// ---- List box ----

// Row height 0 counts as 1 (it would divide by zero).
inline uint32_t ListRowHeight(uint32_t height) { return height ? height : 1; }

// The first visible row of a list that opens with `selection` (any value at
// or above `count` is none and shows the end) and `visible` whole rows.
uint64_t ListFirstRow(uint64_t selection, uint64_t count, uint64_t visible);

// The row under y, or `count` when y lies below the last row or above the
// client top.
uint64_t ListRowAt(int32_t y, int32_t clientTop, uint32_t rowHeight, uint64_t first,
                   uint64_t count);

// ---- Grid ----

// The first row (or column) of the scrollable tail that fits `available`
// pixels after the fixed ones: the scroll bar's range is 0 to this minus
// `fixed`. Rows: a row fits while its height is at most what is left.
// Columns: the walk goes on while anything is left and steps one column
// forward when the last one did not fit. No scrollable rows or no columns
// give `fixed`.
size_t GridScrollFirstRow(const std::vector<uint32_t>& heights, size_t fixed, int64_t available);
size_t GridScrollFirstColumn(const std::vector<uint32_t>& widths, size_t fixed, int64_t available);

// Widths of the stretch columns for a client `clientWidth` wide: the walk
// from the first column ends when nothing is left; marked columns met on
// the way share what is left (at least 4 each). Returns false, changing
// nothing, when no marked column was met.
bool GridStretch(std::vector<uint32_t>& widths, const std::vector<uint8_t>& marks,
                 int64_t clientWidth);

// The row (or column) under `pos`, counting from `origin`: fixed ones
// first, then the scrollable ones from `offset` on; `sizes.size()` when the
// point lies past the last one.
size_t GridHit(const std::vector<uint32_t>& sizes, size_t fixed, size_t offset, int64_t pos,
               int64_t origin);

// The scroll offset that brings items first..last (absolute indexes) into
// view, given the current offset, the item count, the fixed count and the
// bar's maximum. The result lies in 0..maximum.
int64_t GridRevealOffset(size_t first, size_t last, int64_t offset, size_t count, size_t fixed,
                         int64_t maximum);

// A bar's page step: the items drawn past the offset, less one, at least 1.
int64_t GridPageStep(int64_t stopIndex, int64_t offset);

// ---- Splitter ----

struct SplitterPane {
  int64_t size = 0; // along the split axis
  bool fixed = false;
};

// Sizes of the visible panes along the axis for a client `clientSize`
// long with bars of `bar`: fixed panes keep theirs, the flexible share the
// rest in proportion (equally with `equal`, or when all of them are 0),
// the last visible pane reaches the client end. Nothing is negative.
std::vector<int64_t> SplitterSizes(const std::vector<SplitterPane>& panes, int64_t clientSize,
                                   uint32_t bar, bool equal);

// Whether the visible panes must be laid out again: their sizes and bars
// do not fill the client exactly.
bool SplitterNeedsLayout(const std::vector<SplitterPane>& panes, int64_t clientSize, uint32_t bar);

} // namespace ctrlLayoutMath
