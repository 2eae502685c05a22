/*
 * Window-free arithmetic for sliders, list boxes, grids and splitters. Each function takes sizes
 * in pixels or counts and returns positions, indexes or new sizes, with no state kept between
 * calls.
 */
#include "gui/controls/ctrlLayoutMath.h"

#include <algorithm>
#include <cmath>

namespace ctrlLayoutMath {

// ---- Slider ----

SliderThumb SliderThumbPlace(int32_t clientStart, int32_t clientEnd, bool vertical, double minimum,
                             double maximum, double value, float fraction, uint32_t b) {
  SliderThumb thumb;
  const int64_t length = int64_t(clientEnd) - clientStart;
  const int64_t border = b;
  // With no range, or a client shorter than both borders, the thumb fills the inner length, and
  // its end never comes before its start.
  if (maximum == minimum || length < 2 * border) {
    thumb.whole = true;
    thumb.start = int32_t(clientStart + border);
    thumb.end = int32_t(std::max<int64_t>(clientEnd - border, thumb.start));
    thumb.length = uint32_t(thumb.end - thumb.start);
    return thumb;
  }
  const int64_t free = length - 2 * border;
  // Single precision, as the thumb has always been measured.
  const float scaled = float(free) * fraction;
  // The thumb length is free * fraction, clamped to 0..free, with non-finite values taken as free.
  // It is at least 3 * border: with free 100, fraction 0.25 and border 2, it is 25.
  int64_t t = std::isfinite(scaled) ? int64_t(std::max(0.0f, std::min(scaled, float(free)))) : free;
  int64_t size = free < t ? free : std::max<int64_t>(t, 3 * border);
  size = std::min(size, free);
  const int64_t travel = free - size;
  double share = (value - minimum) / (maximum - minimum);
  share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
  const int64_t pos = int64_t(share * double(travel));
  // A vertical thumb is placed from the bottom end, so a value at the maximum puts it at the top.
  if (vertical) {
    thumb.end = int32_t(clientEnd - pos - border);
    thumb.start = int32_t(thumb.end - size);
  } else {
    thumb.start = int32_t(clientStart + pos + border);
    thumb.end = int32_t(thumb.start + size);
  }
  thumb.length = uint32_t(size);
  return thumb;
}

double SliderDragValue(int32_t p, int32_t clientStart, int32_t clientEnd, uint32_t thumbLength,
                       bool vertical, double minimum, double maximum) {
  // The inverse of the placement above: with a client of 0..110, a thumb of 10 and a horizontal
  // range of 0..100, p = 50 gives 50. A client no longer than the thumb never reaches the
  // division.
  const int64_t last = int64_t(clientEnd) - thumbLength; // leading edge at the far end
  const double low = vertical ? maximum : minimum;       // at the leading end
  const double high = vertical ? minimum : maximum;
  if (p <= clientStart)
    return low;
  if (p >= last)
    return high;
  const double share = double(p - clientStart) / double(last - clientStart);
  return vertical ? maximum - (maximum - minimum) * share : minimum + (maximum - minimum) * share;
}

// ---- List box ----

uint64_t ListFirstRow(uint64_t selection, uint64_t count, uint64_t visible) {
  // The selection sits mid-view where possible: with 100 rows and 10 visible, selection 50 gives
  // 45, while 98 gives 93, which is clamped to 90.
  const uint64_t span = count > visible ? count - visible : 0;
  uint64_t first = selection;
  if (selection >= count)
    first = span; // no selection: the end
  else if (selection > visible / 2)
    first = selection - visible / 2;
  return std::min(first, span);
}

uint64_t ListRowAt(int32_t y, int32_t clientTop, uint32_t rowHeight, uint64_t first,
                   uint64_t count) {
  if (y < clientTop)
    return count;
  const uint64_t row = uint64_t(int64_t(y) - clientTop) / ListRowHeight(rowHeight) + first;
  return std::min(row, count);
}

// ---- Grid ----

size_t GridScrollFirstRow(const std::vector<uint32_t>& heights, size_t fixed, int64_t available) {
  const size_t rows = heights.size();
  if (rows <= fixed)
    return fixed;
  for (size_t i = 0; i < fixed; ++i)
    available -= heights[i];
  size_t k = rows;
  // Walks back from the last row while each row fits in what remains after the fixed rows.
  while (k > fixed && int64_t(heights[k - 1]) <= available) {
    available -= heights[k - 1];
    --k;
  }
  // A last row taller than the space left gives rows - 1, so it can still be scrolled to.
  return std::clamp(k, fixed, rows - 1);
}

size_t GridScrollFirstColumn(const std::vector<uint32_t>& widths, size_t fixed, int64_t available) {
  const size_t columns = widths.size();
  if (columns <= fixed)
    return fixed;
  for (size_t j = 0; j < fixed; ++j)
    available -= widths[j];
  size_t k = columns;
  // This subtracts while anything is left, so the last column taken may overflow and is then given
  // back. With five columns of 50, none fixed, and 120 pixels, the walk stops at k = 2 with -30
  // left, and k becomes 3.
  while (k > fixed && available > 0) {
    available -= widths[k - 1];
    --k;
  }
  if (available < 0)
    k = std::min(k + 1, columns - 1);
  return std::clamp(k, fixed, columns - 1);
}

bool GridStretch(std::vector<uint32_t>& widths, const std::vector<uint8_t>& marks,
                 int64_t clientWidth) {
  int64_t rest = clientWidth;
  size_t counted = 0;
  std::vector<size_t> met;
  // The walk ends once the unmarked widths use up the client; marked columns past that point keep
  // their width.
  for (size_t j = 0; j < widths.size() && rest > 0; ++j) {
    if (j < marks.size() && marks[j]) {
      ++counted;
      met.push_back(j);
    } else {
      rest -= widths[j];
    }
  }
  if (!counted)
    return false;
  // With a 300-pixel client, unmarked columns of 100 and 80 and one marked column, the marked
  // column gets 120.
  const int64_t share = rest <= 0 ? 4 : std::max<int64_t>(rest / int64_t(counted), 4);
  for (size_t j : met)
    widths[j] = uint32_t(std::min<int64_t>(share, UINT32_MAX));
  return true;
}

size_t GridHit(const std::vector<uint32_t>& sizes, size_t fixed, size_t offset, int64_t pos,
               int64_t origin) {
  if (pos < origin)
    return sizes.size();
  int64_t y0 = origin;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // At the first scrollable index, the walk jumps over offset items. With sizes of 20, 1 fixed,
    // offset 3 and pos 30 past the origin, the result is index 4.
    if (i == fixed && fixed < sizes.size()) {
      i += offset;
      if (i >= sizes.size())
        break;
    }
    if (pos - y0 < int64_t(sizes[i]))
      return i;
    y0 += sizes[i];
  }
  return sizes.size();
}

int64_t GridRevealOffset(size_t first, size_t last, int64_t offset, size_t count, size_t fixed,
                         int64_t maximum) {
  if (maximum <= 0)
    return 0;
  if (first < fixed)
    return std::clamp<int64_t>(offset, 0, maximum); // a header row needs no scrolling
  const int64_t a = int64_t(first) - int64_t(fixed);
  const int64_t n = int64_t(last) - int64_t(first) + 1;
  const int64_t p = offset;
  // With count 21, fixed 1 and maximum 15, v is 5. Revealing item 12 from offset 0 gives a = 11,
  // which is out of view, so the range is centred at 11 - 2 = 9.
  const int64_t v = int64_t(count) - int64_t(fixed) - maximum; // the items that fit
  // In view are p .. p + v - 1: the item at p + v lies just below.
  int64_t result;
  if (p <= a && a < p + v) {
    if (n > v)
      result = a;
    else if (int64_t(last) - int64_t(fixed) < p + v)
      result = p;
    else
      result = a;
  } else if (n < v) {
    result = std::max<int64_t>(a - (v - n) / 2, 0); // centred
  } else {
    result = a;
  }
  return std::clamp<int64_t>(result, 0, maximum);
}

int64_t GridPageStep(int64_t stopIndex, int64_t offset) {
  // With 8 as the stop index and offset 3, the step is 4; the step is never below 1.
  return std::max<int64_t>(stopIndex - offset - 1, 1);
}

// ---- Splitter ----

bool SplitterNeedsLayout(const std::vector<SplitterPane>& panes, int64_t clientSize, uint32_t bar) {
  if (panes.empty())
    return false;
  int64_t total = 0;
  for (const SplitterPane& p : panes)
    total += p.size;
  // Bars lie only between panes; a client too short for them leaves 0.
  const int64_t available = std::max<int64_t>(clientSize - int64_t(panes.size() - 1) * bar, 0);
  return total != available;
}

std::vector<int64_t> SplitterSizes(const std::vector<SplitterPane>& panes, int64_t clientSize,
                                   uint32_t bar, bool equal) {
  std::vector<int64_t> sizes;
  if (panes.empty())
    return sizes;
  int64_t total = 0, flex = 0;
  size_t flexible = 0;
  for (const SplitterPane& p : panes) {
    total += std::max<int64_t>(p.size, 0);
    if (!p.fixed) {
      flex += std::max<int64_t>(p.size, 0);
      ++flexible;
    }
  }
  const int64_t available = std::max<int64_t>(clientSize - int64_t(panes.size() - 1) * bar, 0);
  // rest is the space for the flexible panes after the fixed ones, never negative.
  const int64_t rest = std::max<int64_t>(available - total + flex, 0);
  // Flexible panes that all shrank to nothing share equally again.
  const bool equalShares = equal || flex <= 0;
  int64_t remaining = rest;
  size_t left = flexible;
  for (const SplitterPane& p : panes) {
    if (p.fixed) {
      sizes.push_back(std::max<int64_t>(p.size, 0));
      continue;
    }
    int64_t size;
    // The last flexible pane takes whatever remains, so rounding losses end up there.
    if (left == 1)
      size = remaining;
    else if (equalShares)
      size = remaining / int64_t(left);
    else
      size = rest * std::max<int64_t>(p.size, 0) / flex;
    size = std::clamp<int64_t>(size, 0, remaining);
    remaining -= size;
    --left;
    sizes.push_back(size);
  }
  int64_t sum = 0;
  for (int64_t s : sizes)
    sum += s;
  // The last visible pane reaches the client end.
  sizes.back() = std::max<int64_t>(sizes.back() + available - sum, 0);
  return sizes;
}

} // namespace ctrlLayoutMath
