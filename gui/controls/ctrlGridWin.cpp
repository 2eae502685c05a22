/*
 * Draws a table whose first fixedRows_ rows and fixedColumns_ columns are headers that never
 * scroll, with per-row heights and per-column widths, one of which may be marked to stretch. Paint
 * first lays out the scroll bars under the lock, skipping that step when the only change was a bar
 * move, then stretches the marked column, works out the visible spans, draws the body grid lines
 * in whole runs and passes each cell to the owner's OnCellDraw. Presses and left drags are
 * hit-tested through ctrlLayoutMath and end in SelectionSet, which scrolls the range into view and
 * notifies the owner. Code that goes on after an owner handler first checks a weak reference from
 * Life(), since the handler may destroy the grid.
 */
#include "gui/controls/ctrlGrid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/controls/ctrlLayoutMath.h"
#include "gui/controls/ctrlSlider.h"

namespace {

// Rounds a scroll value to a whole count of rows or columns: 2.6 gives 3, while negative, zero,
// NaN or infinite values give 0.
size_t Whole(double v) { return v > 0 && std::isfinite(v) ? size_t(std::llround(v)) : 0; }

} // namespace

ctrlGrid::ctrlGrid(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                   size_t columns, size_t rows)
    : ctrlWindow(parent, x, y, width, height, FlagOwnStyles) {
  BorderStyleSet(ctrlTheme::PanelBorderStyle);
  StyleSet(StyleDefault);
  // A table never has fewer columns than fixed ones; each column starts at DefaultColumnWidth with
  // no stretch mark.
  columns_.assign(std::max(columns, fixedColumns_), Column{DefaultColumnWidth, 0});
  Invalidate(true);
  // rowHeights_ starts empty, so this fills at least fixedRows_ rows at the default height.
  RowCountSet(rows);
}

ctrlGrid::ctrlGrid(ctrlWindow* parent, size_t columns, size_t rows)
    : ctrlGrid(parent, 0, 0, 50, 50, columns, rows) {}

// Sets the closing bit and empties every handler, so nothing left running during teardown reaches
// owner code.
ctrlGrid::~ctrlGrid() {
  state_.fetch_or(StateClosing);
  OnCellClick = nullptr;
  OnCellDraw = nullptr;
  OnCellSelect = nullptr;
  OnSelectionChange = nullptr;
}

// The vertical bar counts from the bottom: a value at the maximum shows the first scrollable row.
// With maximum 5 and value 3, two scrollable rows lie above the view.
size_t ctrlGrid::VerticalOffset() const {
  return vBar_ ? Whole(vBar_->Maximum() - vBar_->Value()) : 0;
}

// The horizontal bar counts forward: its value is the number of scrollable columns hidden on the
// left.
size_t ctrlGrid::HorizontalOffset() const { return hBar_ ? Whole(hBar_->Value()) : 0; }

// An out-of-range column is ignored, width 0 becomes 1, and an explicit width ends stretching for
// that column even when the width itself is unchanged.
void ctrlGrid::ColumnWidthSet(size_t column, unsigned width) {
  if (column >= columns_.size())
    return;
  Column& c = columns_[column];
  c.stretch = 0;
  width = std::max(width, 1u);
  if (c.width == width)
    return;
  c.width = width;
  Invalidate(true);
}

// At most one column stretches: every other mark is cleared, and an index past the end clears all
// of them.
void ctrlGrid::ColumnStretchSet(size_t column) {
  for (size_t j = 0; j < columns_.size(); ++j)
    columns_[j].stretch = j == column;
  Invalidate(true);
}

// Out-of-range rows are ignored and a height of 0 becomes 1; an unchanged height causes no
// repaint.
void ctrlGrid::RowHeightSet(size_t row, unsigned height) {
  if (row >= rowHeights_.size())
    return;
  height = std::max(height, 1u);
  if (rowHeights_[row] == height)
    return;
  rowHeights_[row] = height;
  Invalidate(true);
}

// The count never drops below fixedRows_. Growing adds rows at the default height, and shrinking
// drops the last rows.
void ctrlGrid::RowCountSet(size_t rows) {
  rows = std::max(rows, fixedRows_);
  if (rows == rowHeights_.size())
    return;
  rowHeights_.resize(rows, std::max(DefaultRowHeight, 1u));
  Invalidate(true);
}

// Raising the fixed count can add rows so that every fixed row exists. Lowering it keeps the rows
// and only makes them scrollable.
void ctrlGrid::RowsFixedSet(size_t rows) {
  if (rows == fixedRows_)
    return;
  fixedRows_ = rows;
  if (rowHeights_.size() < rows)
    rowHeights_.resize(rows, std::max(DefaultRowHeight, 1u));
  Invalidate(true);
}

// Checks only that all four indexes are in range, not that first comes before last. Hit tests give
// sizes.size() for a point past the table, which fails this test.
bool ctrlGrid::InsideTable(const Range& r) const {
  return r.firstRow < rowHeights_.size() && r.lastRow < rowHeights_.size() &&
         r.firstColumn < columns_.size() && r.lastColumn < columns_.size();
}

// A changed range that lies in the table scrolls each bar to show it, using the bar's span rounded
// to a whole count as the maximum offset. A range outside the table is stored without scrolling.
void ctrlGrid::SelectionSet(const Range& range) {
  const bool changed = !(range == selection_);
  if (changed) {
    selection_ = range;
    if (InsideTable(range)) {
      if (vBar_) {
        const int64_t maximum = int64_t(Whole(vBar_->Maximum() - vBar_->Minimum()));
        const int64_t offset = ctrlLayoutMath::GridRevealOffset(
            range.firstRow, range.lastRow, int64_t(VerticalOffset()), rowHeights_.size(),
            fixedRows_, maximum);
        // The offset is turned back into a bar value counted from the top: value = maximum -
        // offset.
        vBar_->ValueSet(vBar_->Maximum() - double(offset));
      }
      if (hBar_) {
        const int64_t maximum = int64_t(Whole(hBar_->Maximum() - hBar_->Minimum()));
        const int64_t offset = ctrlLayoutMath::GridRevealOffset(
            range.firstColumn, range.lastColumn, int64_t(HorizontalOffset()), columns_.size(),
            fixedColumns_, maximum);
        hBar_->ValueSet(double(offset));
      }
    }
    Invalidate(true);
  }
  // The owner hears of it last; its handler may destroy the grid.
  const std::weak_ptr<const void> life = Life();
  // OnCellSelect fires on every call, changed or not. OnSelectionChange fires only for a change,
  // and only while the grid still exists.
  if (OnCellSelect) {
    const auto handler = OnCellSelect;
    handler();
  }
  if (changed && !life.expired() && OnSelectionChange) {
    const auto handler = OnSelectionChange;
    handler();
  }
}

// Makes a bar with arrows, no track and an empty range at 0. Moving it sets StateScrollOnly, so
// the next Paint skips BarsLayout and only redraws at the new offset.
ctrlSlider* ctrlGrid::BarMake(bool vertical, int x, int y, unsigned w, unsigned h) {
  auto* bar = new ctrlSlider(this, x, y, w, h,
                             ctrlSlider::FlagArrows | (vertical ? 0 : ctrlSlider::FlagHorizontal));
  bar->TrackWidthSet(0);
  bar->RangeSet(0, 0);
  bar->ValueSet(0);
  bar->OnChange = [this] {
    state_.fetch_or(StateScrollOnly);
    Invalidate(true);
  };
  bar->Show();
  return bar;
}

// The bar thickness s is 16 pixels scaled by uiScale and rounded up. When all rows and columns fit
// and no style forces a bar, both bars are destroyed.
void ctrlGrid::BarsLayout() {
  int64_t H = 0, W = 0;
  for (uint32_t h : rowHeights_)
    H += h;
  for (const Column& c : columns_)
    W += c.width;
  const RECT c = Client();
  const int64_t ch = int64_t(c.bottom) - c.top, cw = int64_t(c.right) - c.left;
  const unsigned s = unsigned(std::ceil(16.0f * uiScale));
  const unsigned style = Style();
  if (H <= ch && W <= cw && !(style & (StyleHorizontalBar | StyleVerticalBar))) {
    for (ctrlSlider** bar : {&hBar_, &vBar_})
      if (*bar) {
        (*bar)->Destroy();
        *bar = nullptr;
      }
    return;
  }
  // A vertical bar is forced by style, or is needed when the rows overflow once the bar's width is
  // allowed for.
  const bool vNeeded =
      (style & StyleVerticalBar) || ((style & StyleVerticalBarNeeded) && H + s > ch);
  // A horizontal bar is needed when the columns overflow, or when they overflow only after the
  // vertical bar takes s pixels. For example, 190 pixels of columns in a 200-pixel client with a
  // 16-pixel vertical bar need one, since 206 > 200.
  const bool hNeeded = (style & StyleHorizontalBar) ||
                       ((style & StyleHorizontalBarNeeded) && (W > cw || (vNeeded && W + s > cw)));
  if (vNeeded) {
    // A bar with nothing to scroll shows the first rows: it stays there when
    // rows arrive (a satellite list filling up starts at its top).
    const bool toMax = !vBar_ || vBar_->Maximum() == vBar_->Minimum() ||
                       ((style & StyleKeepAtMaximum) && vBar_->Value() == vBar_->Maximum());
    // The bar counts from the bottom: rows coming or going change its
    // maximum, and the top row stays where the user left it only when the
    // offset is carried over, not the value. A view at the last rows
    // follows them instead.
    const double oldMaximum = vBar_ ? vBar_->Maximum() : 0.0;
    // A value at the minimum means the view was at the last rows; such a view follows the last
    // rows when rows arrive or leave.
    const bool atLast = !toMax && oldMaximum > 0.0 && vBar_->Value() == vBar_->Minimum();
    const size_t offset = toMax ? 0 : VerticalOffset();
    // The bar stops s pixels short of the bottom when a horizontal bar sits there, and never goes
    // below 0.
    const unsigned height = unsigned(std::max<int64_t>(hNeeded ? ch - s : ch, 0));
    const int x = int(c.right) - int(s);
    if (!vBar_)
      vBar_ = BarMake(true, x, c.top, s, height);
    else
      vBar_->PositionSet(x, c.top, s, height, false);
    // For example, 10 rows of 20 with 1 fixed in a 100-pixel bar leave 80 pixels, which the last 4
    // rows fill. k is 6, the range is 0..5, and the bar is enabled because k differs from
    // fixedRows_.
    const size_t k = ctrlLayoutMath::GridScrollFirstRow(rowHeights_, fixedRows_, height);
    vBar_->Enable(k != fixedRows_);
    vBar_->RangeSet(0, double(k - fixedRows_));
    const size_t rows = rowHeights_.size();
    if (rows) {
      // The thumb covers the share of rows not in the scroll range: (10 - 1 - 5) / 10 = 0.4 in the
      // example above. The bar is repainted only when this share changes.
      const float fraction = float(double(rows - 1 - (k - fixedRows_)) / double(rows));
      if (fraction != vBar_->ThumbFraction) {
        vBar_->ThumbFraction = fraction;
        vBar_->Invalidate(true);
      }
    }
    // Only a changed range moves the value: a thumb being dragged holds a
    // value between rows, which a refresh must leave alone.
    if (toMax)
      vBar_->ValueSet(vBar_->Maximum());
    else if (vBar_->Maximum() != oldMaximum)
      vBar_->ValueSet(atLast ? vBar_->Minimum()
                             : vBar_->Maximum() - std::min(double(offset), vBar_->Maximum()));
  } else if (vBar_) {
    vBar_->Destroy();
    vBar_ = nullptr;
  }
  if (hNeeded) {
    // Only StyleKeepAtMaximum moves a horizontal bar: its value counts forward, so the columns
    // shown stay put as the range changes.
    const bool toMax =
        hBar_ && (style & StyleKeepAtMaximum) && hBar_->Value() == hBar_->Maximum();
    // The width stops s pixels short of the right edge when a vertical bar sits there.
    const unsigned width = unsigned(std::max<int64_t>(vNeeded ? cw - s : cw, 0));
    const int y = int(c.bottom) - int(s);
    if (!hBar_)
      hBar_ = BarMake(false, c.left, y, width, s);
    else
      hBar_->PositionSet(c.left, y, width, s, false);
    std::vector<uint32_t> widths;
    widths.reserve(columns_.size());
    for (const Column& col : columns_)
      widths.push_back(col.width);
    const size_t k = ctrlLayoutMath::GridScrollFirstColumn(widths, fixedColumns_, width);
    hBar_->Enable(k != fixedColumns_);
    hBar_->RangeSet(0, double(k - fixedColumns_));
    const size_t columns = columns_.size();
    if (columns) {
      const float fraction = float(double(columns - 1 - (k - fixedColumns_)) / double(columns));
      if (fraction != hBar_->ThumbFraction) {
        hBar_->ThumbFraction = fraction;
        hBar_->Invalidate(true);
      }
    }
    // A view that was at the last columns stays at them.
    if (toMax)
      hBar_->ValueSet(hBar_->Maximum());
  } else if (hBar_) {
    hBar_->Destroy();
    hBar_ = nullptr;
  }
}

void ctrlGrid::Paint() {
  ctrlWindow::Paint();
  {
    // Layout only: no owner code runs under the lock.
    syncLock::Guard guard(Lock);
    // Clears StateScrollOnly and reads its old value in one step. A repaint caused only by a bar
    // move skips BarsLayout, which leaves a dragged value alone.
    if (!(state_.fetch_and(~StateScrollOnly) & StateScrollOnly))
      BarsLayout();
    // The bars and one pixel each are taken from the client area before the cells are measured.
    if (hBar_)
      client_.bottom -= LONG(hBar_->Height()) + 1;
    if (vBar_)
      client_.right -= LONG(vBar_->Width()) + 1;
    // Without range selection, the selection collapses to its first cell.
    if (!(Style() & StyleRangeSelection)) {
      selection_.lastRow = selection_.firstRow;
      selection_.lastColumn = selection_.firstColumn;
    }
    std::vector<uint32_t> widths;
    std::vector<uint8_t> marks;
    widths.reserve(columns_.size());
    for (const Column& col : columns_) {
      widths.push_back(col.width);
      marks.push_back(col.stretch);
    }
    // Uses the client width after the bars are removed; the widths are written back only when a
    // marked column was met.
    if (ctrlLayoutMath::GridStretch(widths, marks, int64_t(client_.right) - client_.left))
      for (size_t j = 0; j < columns_.size(); ++j)
        columns_[j].width = widths[j];
  }
  // Nothing is visible, so the count is cleared and the method returns before ClipPush, leaving no
  // clip to pop.
  if (client_.right <= client_.left || client_.bottom <= client_.top) {
    cellsDrawn_ = 0;
    return;
  }
  const std::weak_ptr<const void> life = Life();
  const RECT clip = client_;
  ClipPush(clip);
  const size_t rows = rowHeights_.size(), columns = columns_.size();
  const size_t vOffset = VerticalOffset(), hOffset = HorizontalOffset();
  // The visible rows and columns with their edges: only these are drawn.
  struct Span {
    size_t index;
    int64_t start, end;
  };
  std::vector<Span> rowSpans, columnSpans;
  size_t i = 0, jStop = 0;
  // At the first scrollable row with a vertical bar, the walk jumps over vOffset rows. With 1
  // fixed row and offset 3, the rows drawn are 0, 4, 5, and so on. A row is taken while its top
  // lies within the clip, so the last one may be cut off. The loop leaves i one past the last row
  // drawn.
  for (int64_t y = clip.top; i < rows && y <= clip.bottom; ++i) {
    if (i == fixedRows_ && vBar_) {
      i += vOffset;
      if (i >= rows)
        break;
    }
    rowSpans.push_back({i, y, y + rowHeights_[i]});
    y += rowHeights_[i];
  }
  // Columns are walked the same way, jumping over hOffset. jStop ends one past the last column
  // drawn.
  for (int64_t x = clip.left; jStop < columns && x <= clip.right; ++jStop) {
    if (jStop == fixedColumns_ && hBar_) {
      jStop += hOffset;
      if (jStop >= columns)
        break;
    }
    columnSpans.push_back({jStop, x, x + columns_[jStop].width});
    x += columns_[jStop].width;
  }
  // With no rows drawn, jStop is reset to 0, which gives the horizontal bar a page step of 1.
  if (rowSpans.empty())
    jStop = 0;
  // Grid lines of the body in whole runs, one fill per line: the same
  // pixels as cell by cell, a fraction of the fills.
  const unsigned style = Style();
  // These point to the first visible body row and column; the lines run from them to the far edge
  // of the last span.
  const auto bodyRow = std::find_if(rowSpans.begin(), rowSpans.end(),
                                    [this](const Span& r) { return r.index >= fixedRows_; });
  const auto bodyColumn = std::find_if(columnSpans.begin(), columnSpans.end(),
                                       [this](const Span& c) { return c.index >= fixedColumns_; });
  const bool columnLines = (style & StyleColumnLines) != 0;
  const bool rowLines = (style & StyleRowLines) != 0;
  if (bodyRow != rowSpans.end() && bodyColumn != columnSpans.end() && (columnLines || rowLines)) {
    ColourSet(LineColour == -1 ? ctrlTheme::GridLineColour : COLORREF(LineColour));
    // Each line is one pixel wide on a span's end, so the runs reach one pixel past the last end.
    const float top = float(bodyRow->start), bottom = float(rowSpans.back().end + 1);
    const float left = float(bodyColumn->start), right = float(columnSpans.back().end + 1);
    if (columnLines) {
      // The body's left edge gets a line, then each visible column gets one at its end.
      RectFill(left, top, left + 1, bottom);
      for (auto c = bodyColumn; c != columnSpans.end(); ++c)
        RectFill(float(c->end), top, float(c->end + 1), bottom);
    }
    if (rowLines) {
      // With column lines, the row lines start one pixel right, leaving the left line's pixels
      // alone.
      const float from = columnLines ? left + 1 : left;
      RectFill(from, top, right, top + 1);
      for (auto r = bodyRow; r != rowSpans.end(); ++r)
        RectFill(from, float(r->end), right, float(r->end + 1));
    }
  }
  size_t cells = 0;
  for (const Span& r : rowSpans)
    for (const Span& c : columnSpans) {
      // A cell handler may have shrunk the table: nothing past it is drawn.
      if (r.index >= rowHeights_.size())
        continue;
      RECT cell{LONG(c.start), LONG(r.start), LONG(c.end), LONG(r.end)};
      // Header cells go through CellDraw. Body cells skip its per-cell lines, since the runs above
      // already drew them.
      if (r.index < fixedRows_ || c.index < fixedColumns_) {
        CellDraw(r.index, c.index, &cell);
      } else {
        // The bools add 0 or 1, moving the cell inside the lines already drawn on its left and
        // top.
        cell.left += columnLines;
        cell.top += rowLines;
        BodyCellFinish(r.index, c.index, cell);
      }
      if (life.expired())
        return; // a cell handler destroyed the grid
      ++cells;
    }
  ClipPop();
  cellsDrawn_ = cells;
  // Page step from the spans: with i = 8 and vOffset 3, the vertical page is 8 - 3 - 1 = 4 rows.
  if (hBar_)
    hBar_->PageSize = double(ctrlLayoutMath::GridPageStep(int64_t(jStop), int64_t(hOffset)));
  if (vBar_)
    vBar_->PageSize = double(ctrlLayoutMath::GridPageStep(int64_t(i), int64_t(vOffset)));
}

// A null rectangle is ignored. A header cell is filled in the header colour, dimmed by colourScale
// when the grid is disabled, inside a border in another shade. A body cell draws its own lines on
// all four sides and then goes through BodyCellFinish. In both cases the handler receives the
// rectangle shrunk by one pixel on the right and bottom.
void ctrlGrid::CellDraw(size_t row, size_t column, RECT* rect) {
  if (!rect)
    return;
  RECT& r = *rect;
  const unsigned style = Style();
  if (row < fixedRows_ || column < fixedColumns_) {
    COLORREF f = HeaderColour == -1 ? ctrlTheme::FaceColour : COLORREF(HeaderColour);
    if (!IsEnabled())
      f = colourScale(f, 6, 7);
    BorderDraw(HeaderBorderStyle, HeaderBorderWidth, colourScale(f, 10, 7), &r);
    ColourSet(f);
    RectFill(r);
  } else {
    ColourSet(LineColour == -1 ? ctrlTheme::GridLineColour : COLORREF(LineColour));
    if (style & StyleColumnLines) {
      RectFill(float(r.left), float(r.top), float(r.left + 1), float(r.bottom + 1));
      RectFill(float(r.right), float(r.top), float(r.right + 1), float(r.bottom + 1));
      r.left += 1;
    }
    if (style & StyleRowLines) {
      RectFill(float(r.left), float(r.top), float(r.right + 1), float(r.top + 1));
      RectFill(float(r.left), float(r.bottom), float(r.right + 1), float(r.bottom + 1));
      r.top += 1;
    }
    BodyCellFinish(row, column, r);
    return;
  }
  r.right -= 1;
  r.bottom -= 1;
  if (OnCellDraw) {
    const auto handler = OnCellDraw;
    handler(row, column, &r);
  }
}

// A body cell is highlighted when highlighting is on, its row lies in the selection, and its
// column either lies in it or StyleWholeRows holds. The handler then receives the rectangle less
// one pixel on the right and bottom.
void ctrlGrid::BodyCellFinish(size_t row, size_t column, RECT& r) {
  const Range& s = selection_;
  if (!(Style() & StyleNoHighlight) && row >= fixedRows_ && s.firstRow <= row &&
      row <= s.lastRow && column >= fixedColumns_ &&
      ((s.firstColumn <= column && column <= s.lastColumn) || (Style() & StyleWholeRows))) {
    ColourSet(SelectionColour == -1 ? ctrlTheme::SelectionColour : COLORREF(SelectionColour));
    RectFill(r);
  }
  r.right -= 1;
  r.bottom -= 1;
  if (OnCellDraw) {
    const auto handler = OnCellDraw;
    handler(row, column, &r);
  }
}

void ctrlGrid::MouseEvent(MouseEv kind, int keys, int wheel) {
  const int x = ctrlMousePos.x, y = ctrlMousePos.y;
  const RECT c = Client();
  const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
  switch (kind) {
  // EventLeftPress is raised only for a release that ends a press captured here, while the
  // selection lies inside the table.
  case MouseEv::LeftUp: {
    const bool held = MouseCaptured();
    MouseRelease();
    if (held && InsideTable(selection_))
      DoOnEvent(EventLeftPress);
    return;
  }
  case MouseEv::LeftDouble:
    MouseRelease();
    if (InsideTable(selection_) && OnDoubleClick) {
      const auto handler = OnDoubleClick;
      handler();
    }
    return;
  // The wheel goes to the vertical bar, with the pointer moved into the bar's coordinates. A grid
  // with no vertical bar passes it to the base window.
  case MouseEv::Wheel:
    if (vBar_) {
      ctrlMousePos = {x - vBar_->X(), y - vBar_->Y()};
      vBar_->MouseEvent(kind, keys, wheel);
      return;
    }
    break;
  default:
    break;
  }
  const bool leftMove = kind == MouseEv::Move && (keys & MK_LBUTTON);
  // Only left or right presses and left-button moves inside the client are handled here;
  // everything else goes to the base window.
  if (!inside || !(kind == MouseEv::LeftDown || kind == MouseEv::RightDown || leftMove)) {
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
  std::vector<uint32_t> widths;
  widths.reserve(columns_.size());
  for (const Column& col : columns_)
    widths.push_back(col.width);
  // Both hit tests give the row or column count for a point past the table, so cell is false
  // there.
  size_t row = ctrlLayoutMath::GridHit(rowHeights_, fixedRows_, vBar_ ? VerticalOffset() : 0, y,
                                       c.top);
  size_t column = ctrlLayoutMath::GridHit(widths, fixedColumns_, hBar_ ? HorizontalOffset() : 0,
                                          x, c.left);
  const bool cell = row < rowHeights_.size() && column < columns_.size();
  const bool header = row < fixedRows_ || column < fixedColumns_;
  Range range{row, row, column, column};
  // The press captures the mouse so that a drag can extend the selection and the release can raise
  // EventLeftPress.
  if (kind == MouseEv::LeftDown) {
    MouseCapture();
    const std::weak_ptr<const void> life = Life();
    if (cell && OnCellClick) {
      const auto handler = OnCellClick;
      handler(row, column);
      if (life.expired())
        return;
    }
    // A header cell reports its click and leaves the selection alone.
    if (header)
      return;
  } else if (leftMove) {
    // Only a drag that began with a press in the grid selects.
    if (!MouseCaptured() || rowHeights_.size() <= fixedRows_ || columns_.size() <= fixedColumns_)
      return;
    // A drag beyond the body keeps selecting its nearest body cell. Dragging above the first
    // scrollable row selects that row.
    row = std::clamp(row, fixedRows_, rowHeights_.size() - 1);
    column = std::clamp(column, fixedColumns_, columns_.size() - 1);
    range = {row, row, column, column};
    // The selection grows from its existing edge toward the pointer: with rows 3..5 selected, a
    // drag to row 7 gives 3..7, and a drag to row 1 gives 1..5.
    if (Style() & StyleRangeSelection) {
      const Range& s = selection_;
      if (row >= s.firstRow)
        range.firstRow = s.firstRow, range.lastRow = row;
      else
        range.firstRow = row, range.lastRow = s.lastRow;
      if (column >= s.firstColumn)
        range.firstColumn = s.firstColumn, range.lastColumn = column;
      else
        range.firstColumn = column, range.lastColumn = s.lastColumn;
    }
  } else if (header) { // right press on a header cell
    DoOnEvent(EventRightPress);
    return;
  }
  const std::weak_ptr<const void> life = Life();
  // A press past the table selects a range outside it, which InsideTable later rejects. Pressing
  // an already selected cell calls no handler.
  if (!(range == selection_))
    SelectionSet(range);
  if (kind == MouseEv::RightDown && !life.expired())
    DoOnEvent(EventRightPress);
}

// A colour of -2 follows the parent's child background, or the theme background when there is no
// parent. A colour of -1 is the theme background, and any other colour goes to the base window.
COLORREF ctrlGrid::BackColour() {
  if (backColour_ == -2)
    return Parent() ? Parent()->ChildBackColour(-1) : ctrlTheme::BackgroundColour;
  if (backColour_ == -1)
    return ctrlTheme::BackgroundColour;
  return ctrlWindow::BackColour();
}
