// Panes stacked (or side by side) with bars between them that the user
// drags to move space from one pane to its neighbour. Every paint fits the
// panes to the splitter: fixed panes keep their size, the others share the
// rest in proportion (or equally).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/sync.h"
#include "gui/ctrlWindow.h"

class ctrlSplitter : public ctrlWindow {
public:
  // Creation flag: panes side by side (sizes are widths).
  static constexpr unsigned FlagSideBySide = 0x100;
  // Style bit: equal shares, bars fixed.
  static constexpr unsigned StyleEqual = 0x80;

  ctrlSplitter(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, unsigned flags);
  ~ctrlSplitter() override;

  // Inserts a pane (a new plain window when null) and gives it room; a
  // window that is not a child of this splitter, or one destroyed already,
  // is refused (null).
  ctrlWindow* PaneInsert(size_t index, ctrlWindow* pane);
  // Destroys pane `index`; the others share its room at the next paint.
  void PaneRemove(size_t index);
  // The panes are the children, in list order.
  size_t PaneCount() const;
  ctrlWindow* Pane(size_t index) const;
  bool PaneIsFixed(ctrlWindow* pane) const;
  // Position and size along the axis; the other direction unchanged.
  void PaneSizeSet(ctrlWindow* pane, int position, unsigned size);

  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;

  // After each drag step.
  std::function<void()> OnResize;
  uint32_t BarWidth = ctrlTheme::SplitterBarWidth;

  // The bar under the pointer or being dragged (index of the pane before
  // it), or SIZE_MAX.
  size_t DragBar() const { return dragBar_; }

private:
  bool SideBySide() const { return (Flags() & FlagSideBySide) != 0; }
  int Start(const ctrlWindow* w) const { return SideBySide() ? w->X() : w->Y(); }
  int64_t Size(const ctrlWindow* w) const { return SideBySide() ? w->Width() : w->Height(); }
  void SizeAlongSet(ctrlWindow* w, int64_t size);
  // A size along the axis within the pane's limits, as placing it applies
  // them.
  int64_t AlongLimited(const ctrlWindow* w, int64_t size) const;
  ctrlWindow* NextVisible(ctrlWindow* pane) const;

  size_t dragBar_ = SIZE_MAX;
  syncLock paneLock_;
  int32_t dragPosition_ = 0;
  bool dragging_ = false; // a press on the bar started a drag that is still held
};
