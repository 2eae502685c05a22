// The item model that the list box and the combo box share: UTF-8 items,
// a selected index (any value at or above the count is none), a row
// height, the text colour and flags, and an optional owner-draw callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/ctrlWindow.h"

class ctrlListBase : public ctrlWindow {
public:
  ctrlListBase(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, unsigned flags);
  ~ctrlListBase() override;

  // The first item of exactly these bytes, else the item count.
  uint64_t IndexOf(const std::string& text) const;
  COLORREF TextColour() const;
  const std::vector<std::string>& Items() const { return items_; }
  uint64_t Count() const { return items_.size(); }
  bool HasSelection() const { return Selection < items_.size(); }

  COLORREF BackColour() override;
  // Lit while the pointer is over the control (it holds the capture).
  COLORREF FrameColour() override;

  uint64_t Selection = 0;
  // (item, the row's text rectangle, highlighted): true when drawn.
  std::function<bool(uint64_t item, RECT* rect, bool highlighted)> OnItemDraw;
  uint32_t TextFlags = 13;
  int32_t TextColourCode = -1;
  uint32_t RowHeight = uint32_t(ctrlTheme::FontSize) + 4;

protected:
  std::vector<std::string> items_;
};
