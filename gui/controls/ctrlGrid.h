// An owner-drawn table: columns of pixel widths (one may stretch), rows of
// pixel heights, fixed header rows that never scroll, a selection of one
// cell or a range, and scroll bars that appear when the content does not
// fit. The owner draws each cell's content through OnCellDraw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/sync.h"
#include "gui/ctrlWindow.h"

class ctrlSlider;

class ctrlGrid : public ctrlWindow {
public:
  struct Column {
    uint32_t width = 50;
    uint8_t stretch = 0;
  };
  struct Range {
    size_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    bool operator==(const Range&) const = default;
  };

  // Style bits.
  static constexpr unsigned StyleKeepAtMaximum = 0x80;
  static constexpr unsigned StyleHorizontalBar = 0x100;
  static constexpr unsigned StyleVerticalBar = 0x200;
  static constexpr unsigned StyleRowLines = 0x400;
  static constexpr unsigned StyleHorizontalBarNeeded = 0x800;
  static constexpr unsigned StyleNoHighlight = 0x1000;
  static constexpr unsigned StyleRangeSelection = 0x2000;
  static constexpr unsigned StyleWholeRows = 0x4000;
  static constexpr unsigned StyleColumnLines = 0x8000;
  static constexpr unsigned StyleVerticalBarNeeded = 0x10000;
  static constexpr unsigned StyleDefault = 0x1AC00;
  // State bit: the next paint only repaints (a bar was moved).
  static constexpr unsigned StateScrollOnly = 0x8000;

  ctrlGrid(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, size_t columns,
           size_t rows);
  ctrlGrid(ctrlWindow* parent, size_t columns, size_t rows);
  ~ctrlGrid() override;

  void ColumnWidthSet(size_t column, unsigned width);
  void ColumnStretchSet(size_t column);
  void RowHeightSet(size_t row, unsigned height);
  void RowCountSet(size_t rows);
  void RowsFixedSet(size_t rows);
  void SelectionSet(const Range& range);
  void CellDraw(size_t row, size_t column, RECT* rect);

  size_t ColumnCount() const { return columns_.size(); }
  size_t RowCount() const { return rowHeights_.size(); }
  const Column& ColumnAt(size_t column) const { return columns_.at(column); }
  uint32_t RowHeight(size_t row) const { return rowHeights_.at(row); }
  size_t RowsFixed() const { return fixedRows_; }
  size_t ColumnsFixed() const { return fixedColumns_; }
  const Range& Selection() const { return selection_; }
  ctrlSlider* HorizontalBar() const { return hBar_; }
  ctrlSlider* VerticalBar() const { return vBar_; }
  // Scrollable rows skipped after the fixed ones; columns likewise.
  size_t VerticalOffset() const;
  size_t HorizontalOffset() const;
  // Cells drawn by the last paint.
  size_t CellsDrawn() const { return cellsDrawn_; }

  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;
  COLORREF BackColour() override;

  std::function<void(size_t row, size_t column)> OnCellClick;
  std::function<void(size_t row, size_t column, RECT* rect)> OnCellDraw;
  std::function<void()> OnCellSelect;
  std::function<void()> OnSelectionChange;

  uint32_t DefaultColumnWidth = 50;
  uint32_t DefaultRowHeight = 20;
  int32_t HeaderColour = -1;
  uint32_t HeaderBorderWidth = ctrlTheme::BorderWidth;
  int32_t LineColour = -1;
  int32_t SelectionColour = -1;
  uint8_t HeaderBorderStyle = ctrlTheme::GridHeaderBorderStyle;
  // Held by the paint while it lays out the bars and columns.
  syncLock Lock;

private:
  void BarsLayout();
  ctrlSlider* BarMake(bool vertical, int x, int y, unsigned w, unsigned h);
  bool InsideTable(const Range& r) const;
  // A body cell inside its lines: the selection, then the owner's content.
  void BodyCellFinish(size_t row, size_t column, RECT& rect);

  ctrlSlider* hBar_ = nullptr;
  ctrlSlider* vBar_ = nullptr;
  std::vector<Column> columns_;
  size_t fixedColumns_ = 0;
  size_t fixedRows_ = 0;
  std::vector<uint32_t> rowHeights_;
  Range selection_;
  size_t cellsDrawn_ = 0;
};
