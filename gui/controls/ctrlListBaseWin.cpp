/*
 * Builds the shared list base with the theme's field border and resolves the text, background and
 * frame colour codes against the theme or the parent.
 */
#include "gui/controls/ctrlListBase.h"

ctrlListBase::ctrlListBase(ctrlWindow* parent, int x, int y, unsigned w, unsigned h,
                           unsigned flags)
    : ctrlWindow(parent, x, y, w, h, flags | FlagOwnStyles) {
  BorderStyleSet(ctrlTheme::FieldBorderStyle);
  BorderWidthSet(ctrlTheme::FieldBorderWidth);
}

ctrlListBase::~ctrlListBase() {
  state_.fetch_or(StateClosing);
  OnItemDraw = nullptr;
}

// A linear scan, so with duplicates the lowest index wins; a miss returns the count, which
// HasSelection reads as no selection.
uint64_t ctrlListBase::IndexOf(const std::string& text) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text)
      return i;
  return items_.size();
}

COLORREF ctrlListBase::TextColour() const {
  return TextColourCode == -1 ? ctrlTheme::FieldTextColour : COLORREF(TextColourCode);
}

COLORREF ctrlListBase::BackColour() {
  if (backColour_ == -2)
    return Parent() ? Parent()->BackColour() : ctrlTheme::BackgroundColour;
  if (backColour_ == -1)
    return ctrlTheme::BackgroundColour;
  return ctrlWindow::BackColour();
}

COLORREF ctrlListBase::FrameColour() {
  const COLORREF frame =
      frameColour_ == -1 ? ctrlTheme::FieldFrameColour : ctrlWindow::FrameColour();
  // Without the capture, the frame is blended toward the background, so it brightens while the
  // pointer is over the control.
  if (MouseCaptured())
    return frame;
  return colourBlend(BackColour(), frame, 3, 2);
}
