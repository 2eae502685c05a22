// Pages of which one shows at a time, chosen by a strip of tabs along the
// top (or a list down the left side). Optional close buttons on the tabs
// ask a page to close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/ctrlWindow.h"

class ctrlButton;

class ctrlPage : public ctrlWindow {
public:
  // Creation flag: a close button on every tab.
  static constexpr unsigned FlagCloseButtons = 0x100;
  // Style bits: no tab strip; tabs in a list down the left side.
  static constexpr unsigned StyleNoStrip = 0x80;
  static constexpr unsigned StyleVertical = 0x100;
  // State bit: place every page at the next paint.
  static constexpr unsigned StatePlaceAll = 0x8000;

  struct TabRect {
    int left = 0, top = 0, right = 0, bottom = 0;
  };

  ctrlPage(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, size_t pageCount,
           unsigned flags);
  ctrlPage(ctrlWindow* parent, size_t pageCount, unsigned flags);
  ~ctrlPage() override;

  // Inserts a page (a new plain window when null) at min(index, count) and
  // returns it; a window that is not a child of this control, or one
  // destroyed already, is refused (null). Exactly one page is visible
  // afterwards.
  ctrlWindow* PageInsert(size_t index, ctrlWindow* page);
  // Destroys page `index`; the active page stays active when it was
  // another, else its neighbour becomes active. No OnChange.
  void PageRemove(size_t index);
  // Makes page min(index, count - 1) active, without OnChange.
  void PageSelect(size_t index);
  // With close buttons: one per page, after the pages.
  void CloseButtonsUpdate();

  // The pages are the children that are not close buttons, in list order.
  size_t PageCount() const;
  ctrlWindow* Page(size_t index) const;
  size_t Active() const { return active_; }
  size_t Hovered() const { return hovered_; }
  const std::vector<TabRect>& TabRects() const { return tabRects_; }
  uint32_t TabHeight() const { return tabHeight_; }
  ctrlButton* CloseButton(size_t index) const;

  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  // Draws only: the strip's geometry is measured here, and what can run a
  // handler (showing and hiding pages and buttons, placing them) is left to
  // Layout, which runs after it.
  void Paint() override;
  // Keeps the close buttons and the pages' visibility, and places the
  // buttons and the pages where the last paint measured them.
  void Layout() override;
  void ChildChanged(ctrlWindow* child) override;
  // Focused, the active tab shows a mark round its caption.
  void Focused(bool gained) override;
  // The active and hovered indices and the tab rectangles follow a page
  // destroyed from outside.
  void ChildLeaving(ctrlWindow* child) override;

  // After the user selected another page.
  std::function<void()> OnChange;
  int32_t TabColour = -2;
  int32_t TabFrameColour = -1;
  uint32_t Padding = ctrlTheme::PagePadding;
  int32_t ActiveCaptionColour = -1;
  int32_t HoveredCaptionColour = -1;
  int32_t CaptionColour = -1;

private:
  bool IsCloseButton(const ctrlWindow* w) const;
  // Shows the active page and hides the others.
  void VisibilityApply();
  void ButtonsPlace();
  void PagesPlace();
  void MinimumSizeUpdate();
  COLORREF TabColourResolved();
  void GlyphColourSet(size_t i, COLORREF colour);
  void TabDraw(size_t i, COLORREF tab, COLORREF frame);
  void ActiveDraw(size_t active, COLORREF tab, COLORREF frame, RECT& area);

  std::vector<ctrlButton*> closeButtons_;
  std::vector<TabRect> tabRects_;
  uint32_t widest_ = 0;
  uint32_t tabHeight_ = 0;
  RECT pageArea_{}; // where the last paint put the active page
  size_t active_ = SIZE_MAX;
  size_t hovered_ = SIZE_MAX;
};
