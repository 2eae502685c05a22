/*
 * Runs a tabbed page control that draws its own strip and frame and places its pages and close
 * buttons. The pages are simply the children that are not close buttons, so counts and indices are
 * recomputed from the child list. PageInsert, PageRemove and ChildLeaving keep active_, hovered_
 * and tabRects_ in step with that list. Paint only measures and draws: it lays out tabRects_,
 * stores pageArea_ and flags a layout. Layout then updates the buttons, applies visibility and
 * places buttons and pages, checking Life() after each call that may run a handler.
 */
#include "gui/controls/ctrlPage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "gui/controls/ctrlButton.h"

namespace {

// Shading of the outline rings: light and dark factors over d.
struct Shade {
  unsigned d;
  int a, b;
};
// Example, p = 3: d = 9, a = 14, b = 4. Each ring lowers a by 2 and raises b by 2, giving light
// 14, 12, 10 and dark 4, 6, 8 over 9. The innermost ring always ends at d + 1 and d - 1.
Shade RingShade(unsigned p) {
  if (p <= 1)
    return {2, 3, 1};
  const unsigned d = p * p;
  return {d, int(d + 2 * p - 1), int(d) - int(2 * p) + 1};
}

COLORREF Scaled(COLORREF c, int num, unsigned den) { return colourScale(c, unsigned(std::max(num, 0)), den); }

} // namespace

ctrlPage::ctrlPage(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                   size_t pageCount, unsigned flags)
    : ctrlWindow(parent, x, y, width, height, flags | FlagOwnStyles) {
  // Set before the pages are made, so the first new page spans the whole control and the first
  // layout places every page.
  state_.fetch_or(StatePlaceAll);
  while (PageCount() < pageCount)
    PageInsert(PageCount(), nullptr);
}

ctrlPage::ctrlPage(ctrlWindow* parent, size_t pageCount, unsigned flags)
    : ctrlPage(parent, 0, 0, 50, 50, pageCount, flags) {}

ctrlPage::~ctrlPage() {
  state_.fetch_or(StateClosing);
  OnChange = nullptr;
  tabRects_.clear();
  closeButtons_.clear(); // deleted with the other children
}

bool ctrlPage::IsCloseButton(const ctrlWindow* w) const {
  return std::find(closeButtons_.begin(), closeButtons_.end(), w) != closeButtons_.end();
}

size_t ctrlPage::PageCount() const {
  size_t n = 0;
  for (const ctrlWindow* c = FirstChild(); c; c = c->NextSibling())
    n += !IsCloseButton(c);
  return n;
}

ctrlWindow* ctrlPage::Page(size_t index) const {
  for (ctrlWindow* c = FirstChild(); c; c = c->NextSibling()) {
    if (IsCloseButton(c))
      continue;
    if (index-- == 0)
      return c;
  }
  return nullptr;
}

ctrlButton* ctrlPage::CloseButton(size_t index) const {
  return index < closeButtons_.size() ? closeButtons_[index] : nullptr;
}

void ctrlPage::VisibilityApply() {
  // Hiding a page takes the focus from it, and an edit's commit may then
  // remove pages or this control: after each change the pages are read
  // again from the start.
  const std::weak_ptr<const void> life = Life();
  // Each pass makes at most one change and then restarts. The loop ends on a pass with nothing to
  // change, or when this control is gone. With active_ out of range, every page is hidden.
  for (bool changed = true; changed && !life.expired();) {
    changed = false;
    size_t i = 0;
    for (ctrlWindow* c = FirstChild(); c; c = c->NextSibling()) {
      if (IsCloseButton(c))
        continue;
      const bool visible = (c->State() & StateVisible) != 0;
      // One on its way out is left as it is: it cannot be shown again.
      if (!(c->State() & StateClosing) && visible != (i == active_)) {
        if (visible)
          c->Hide();
        else
          c->Show();
        changed = true;
        break;
      }
      ++i;
    }
  }
}

ctrlWindow* ctrlPage::PageInsert(size_t index, ctrlWindow* page) {
  if (page && (page->Parent() != this || page->IsNative() || IsCloseButton(page) ||
               (page->State() & StateClosing)))
    return nullptr;
  // A page passed in is already a child and so already counted; count is the number of pages
  // besides it.
  const size_t count = PageCount() - (page ? 1 : 0);
  const size_t position = std::min(index, count);
  if (!page) {
    // A new page copies the active page's rectangle. With none active, it takes the whole control
    // while StatePlaceAll is pending, as during construction, and otherwise the client area.
    ctrlWindow* active = active_ < count ? Page(active_) : nullptr;
    if (active)
      page = new ctrlWindow(this, active->X(), active->Y(), active->Width(), active->Height(), 0);
    else if (State() & StatePlaceAll)
      page = new ctrlWindow(this, 0, 0, Width(), Height(), 0);
    else
      page = new ctrlWindow(this, 0, 0, unsigned(std::max<LONG>(Client().right - Client().left, 0)),
                            unsigned(std::max<LONG>(Client().bottom - Client().top, 0)), 0);
  } else {
    page->StyleClear(StyleFollowWidth | StyleFollowHeight);
  }
  if (page->BackColourCode() != -3)
    page->BackColourSet(-3);
  ChildOrderSet(page, position);
  // tabRects_ may lag the pages until the next paint; the insert keeps later rectangles at their
  // pages' indices, and the resize makes exactly count + 1 entries.
  tabRects_.insert(tabRects_.begin() + ptrdiff_t(std::min(position, tabRects_.size())), TabRect{});
  tabRects_.resize(count + 1);
  CloseButtonsUpdate();

  // Example: pages A, B, C with B active (1). Inserting at 0 makes active_ 2, still B; inserting
  // at 2 leaves it at 1. With no active page, the first page becomes active.
  size_t a = active_ < count && active_ >= position ? active_ + 1 : active_;
  if (active_ >= count)
    a = 0; // no active page yet
  a = std::min(a, count);
  active_ = a;
  // The strip has a tab more in any case. Exactly one page shows, whether
  // or not the active index moved; last, since hiding one may run a handler.
  Invalidate(true);
  VisibilityApply();
  return page;
}

// A page's caption and enabled state are drawn in the strip.
void ctrlPage::ChildChanged(ctrlWindow* child) {
  if (!IsCloseButton(child))
    Invalidate(true);
}

void ctrlPage::Focused(bool gained) {
  ctrlWindow::Focused(gained);
  Invalidate(true); // the mark comes or goes
}

// Leaving the list, the page takes its tab with it (ChildLeaving).
void ctrlPage::PageRemove(size_t index) {
  ctrlWindow* page = Page(index);
  if (!page)
    return;
  // The indices after the removed page shift, so the hover and the capture that Move took for it
  // are dropped first.
  if (hovered_ != SIZE_MAX) {
    hovered_ = SIZE_MAX;
    MouseRelease();
  }
  const std::weak_ptr<const void> life = Life();
  // Destroy runs ChildLeaving, which moves active_, hovered_ and tabRects_; the life check covers
  // this control having gone along with it.
  page->Destroy();
  if (life.expired())
    return;
  Invalidate(true);
  CloseButtonsUpdate();
  VisibilityApply();
}

void ctrlPage::ChildLeaving(ctrlWindow* child) {
  if (State() & StateClosing)
    return;
  if (const auto button = std::find(closeButtons_.begin(), closeButtons_.end(), child);
      button != closeButtons_.end()) {
    closeButtons_.erase(button); // made again for its page by the next layout
    return;
  }
  size_t index = 0;
  const ctrlWindow* c = FirstChild();
  // index counts the pages before the leaving child. The child is still listed, so count includes
  // it.
  for (; c && c != child; c = c->NextSibling())
    index += !IsCloseButton(c);
  if (!c)
    return; // left before
  const size_t count = PageCount();
  // The same page stays active; when it is the one leaving, the page that
  // takes its place, or the last one.
  if (active_ < count) {
    // Example, three pages: active 0 leaving gives min(0, 1) = 0, the page that slides into its
    // place; active 2 leaving gives 1, the new last page. A sole page leaving leaves none active.
    if (index < active_)
      --active_;
    else if (index == active_)
      active_ = count > 1 ? std::min(active_, count - 2) : SIZE_MAX;
  }
  // A hover on the leaving tab is dropped, and a hover after it moves down with its page.
  if (hovered_ < count && hovered_ >= index)
    hovered_ = hovered_ == index ? SIZE_MAX : hovered_ - 1;
  if (index < tabRects_.size())
    tabRects_.erase(tabRects_.begin() + ptrdiff_t(index));
}

void ctrlPage::PageSelect(size_t index) {
  const size_t count = PageCount();
  if (!count)
    return;
  const size_t i = std::min(index, count - 1);
  if (i == active_)
    return;
  active_ = i;
  Invalidate(true);
  VisibilityApply();
}

void ctrlPage::CloseButtonsUpdate() {
  if (!(Flags() & FlagCloseButtons))
    return;
  // Surplus buttons go from the end. ChildLeaving normally erases each one, and pop_back covers
  // the case where it did not, such as while this control is closing.
  while (closeButtons_.size() > PageCount()) {
    ctrlButton* last = closeButtons_.back();
    last->Destroy(); // leaving, it takes itself off the list (ChildLeaving)
    if (!closeButtons_.empty() && closeButtons_.back() == last)
      closeButtons_.pop_back();
  }
  const size_t count = PageCount();
  while (closeButtons_.size() < count) {
    auto* button = new ctrlButton(this, 0, 0, 10, 10, ctrlButton::CloseCross, 0);
    // The page closes from posted work: closing may destroy the page and
    // this button, which must not happen inside the button's own click.
    button->OnClick = [this, button] {
      // The button's page is found from its position in closeButtons_ at click time, so buttons
      // stay matched to pages after others are removed.
      const auto at = std::find(closeButtons_.begin(), closeButtons_.end(), button);
      ctrlWindow* page = Page(size_t(at - closeButtons_.begin()));
      if (at != closeButtons_.end() && page)
        RunInUIThread(page, [page] { page->Close(); }, true);
    };
    button->Show();
    closeButtons_.push_back(button);
    // With count pages and fewer than count buttons there are fewer than 2 * count children, so
    // this index lies past the last child.
    ChildOrderSet(button, 2 * count);
  }
}

void ctrlPage::MouseEvent(MouseEv kind, int keys, int wheel) {
  if (Style() & StyleNoStrip)
    return;
  const int x = ctrlMousePos.x, y = ctrlMousePos.y;
  // tabRects_ can lag the pages until the next paint, so only indices present in both are
  // hit-tested.
  const size_t count = std::min(PageCount(), tabRects_.size());
  switch (kind) {
  case MouseEv::Move: {
    size_t found = SIZE_MAX;
    const int p = int(Padding);
    if (!(Style() & StyleVertical)) {
      // In the strip, y must lie below the padding and inside the tab height, and x is compared
      // inclusively at both tab edges. Tabs of disabled pages are never hovered here.
      if (y >= Client().top + p && y < Client().top + int(tabHeight_))
        for (size_t i = 0; i < count; ++i) {
          const TabRect& r = tabRects_[i];
          if (x >= r.left && x <= r.right && i != active_ && Page(i)->IsEnabled()) {
            found = i;
            break;
          }
        }
    } else {
      for (size_t i = 0; i < count; ++i) {
        const TabRect& r = tabRects_[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom && i != active_) {
          found = i;
          break;
        }
      }
    }
    if (found != SIZE_MAX) {
      MouseCapture();
      if (found != hovered_) {
        hovered_ = found;
        Invalidate(true);
      }
    } else {
      if (hovered_ != SIZE_MAX) {
        hovered_ = SIZE_MAX;
        Invalidate(true);
      }
      MouseRelease();
    }
    return;
  }
  case MouseEv::LeftDown: {
    // Move never hovers the active tab, so a press on it selects nothing.
    if (hovered_ >= count)
      return;
    const size_t old = active_;
    const std::weak_ptr<const void> life = Life();
    PageSelect(hovered_); // hiding a page may run a handler
    if (life.expired())
      return;
    hovered_ = SIZE_MAX;
    MouseRelease();
    // Last: the handler may destroy this control.
    if (active_ != old && OnChange) {
      const std::function<void()> handler = OnChange;
      handler();
    }
    return;
  }
  case MouseEv::LeftUp:
    return;
  default:
    ctrlWindow::MouseEvent(kind, keys, wheel);
  }
}

void ctrlPage::GlyphColourSet(size_t i, COLORREF colour) {
  ctrlButton* b = CloseButton(i);
  if (!b || b->GlyphColour == int32_t(colour))
    return;
  b->GlyphColour = int32_t(colour);
  b->Invalidate(true);
}

COLORREF ctrlPage::TabColourResolved() {
  if (TabColour == -2)
    return Parent() ? Parent()->BackColour() : ctrlTheme::DefaultColour;
  if (TabColour == -1)
    return ctrlTheme::DefaultColour;
  return COLORREF(TabColour);
}

void ctrlPage::MinimumSizeUpdate() {
  unsigned mw = 0, mh = 0;
  for (size_t i = 0, n = PageCount(); i < n; ++i) {
    const ctrlWindow* page = Page(i);
    mw = std::max(mw, page->MinWidth());
    mh = std::max(mh, page->MinHeight());
  }
  // Example: pages needing at least 200 by 100, border size 1 and Padding 3 give e = 8, so 208 by
  // 108. A 24-pixel strip then makes it 208 by 132 in the horizontal layout.
  const unsigned e = 2 * (BorderSize(BorderStyle(), BorderWidth()) + Padding);
  mw += e;
  mh += e;
  if (Style() & StyleVertical)
    mw += widest_ + 4 + tabHeight_;
  else
    mh += tabHeight_;
  const std::weak_ptr<const void> life = Life();
  // A maximum of 0 stays 0. Any other maximum is raised to at least the minimum, as is a nonzero
  // maximum height below.
  WidthLimitsSet(mw, MaxWidth() == 0 ? 0 : std::max(mw, MaxWidth())); // may run a resize handler
  if (life.expired())
    return;
  const unsigned maxH = MaxHeight() && MaxHeight() < mh ? mh : MaxHeight();
  HeightLimitsSet(mh, maxH);
}

void ctrlPage::TabDraw(size_t i, COLORREF tab, COLORREF frame) {
  ctrlWindow* page = Page(i);
  if (!page || i >= tabRects_.size())
    return;
  const TabRect& r = tabRects_[i];
  const int S = int(tabHeight_);
  const unsigned p = Padding;
  // Each of the p rings is one pixel wide. Light edges use a over d and dark edges b over d, with
  // negative factors clamped to 0.
  const Shade shade = RingShade(p);
  const bool close = (Flags() & FlagCloseButtons) != 0;
  int a = shade.a, b = shade.b;
  if (Style() & StyleVertical) {
    RECT box{r.left, r.top, r.right, r.bottom};
    for (unsigned ring = 0; ring < p; ++ring) {
      ColourSet(Scaled(frame, a, shade.d));
      RectFill(float(box.left), float(box.top), float(box.left + 1), float(box.bottom));
      RectFill(float(box.left), float(box.top), float(box.right), float(box.top + 1));
      ColourSet(Scaled(frame, b, shade.d));
      RectFill(float(box.right - 1), float(box.top), float(box.right), float(box.bottom));
      RectFill(float(box.left), float(box.bottom - 1), float(box.right), float(box.bottom));
      box = {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
      a -= 2;
      b += 2;
    }
    ColourSet(tab);
    RectFill(float(box.left), float(box.top), float(box.right), float(box.bottom));
  } else {
    const float top = float(r.top);
    // The horizontal tab is a trapezoid whose feet reach 2S/3 beyond the caption box on each side,
    // with shoulders S/3 in from the feet. Example: S = 24 gives feet at left - 16 and right + 16,
    // and shoulders at left - 8 and right + 8.
    float x0 = float(r.left - 2 * S / 3), x1 = float(r.left - 2 * S / 3 + S / 3);
    float x2 = float(r.right - S / 3 + 2 * S / 3), x3 = float(r.right + 2 * S / 3);
    float yTop = top + 0.5f, yFoot = top + float(S) - 1.5f;
    for (unsigned ring = 0; ring < p; ++ring) {
      // The light line runs up the left slope and along the top, and the dark line runs down the
      // right slope. Each ring steps the slopes inward and the top down by a pixel.
      const D2D1_POINT_2F light[] = {{x0 + 0.5f, yFoot}, {x1 + 0.5f, yTop}, {x2 - 0.5f, yTop}};
      const D2D1_POINT_2F dark[] = {{x2 - 0.5f, yTop}, {x3 - 0.5f, yFoot}};
      LineWidth = 1.0f;
      ColourSet(Scaled(frame, a, shade.d));
      PolylineDraw(light, 3, false);
      ColourSet(Scaled(frame, b, shade.d));
      PolylineDraw(dark, 2, false);
      x0 += 1;
      x1 += 1;
      x2 -= 1;
      x3 -= 1;
      yTop += 1;
      a -= 2;
      b += 2;
    }
    const D2D1_POINT_2F inner[] = {
        {x0, top + float(S)}, {x1, yTop - 0.5f}, {x2, yTop - 0.5f}, {x3, top + float(S)}};
    ColourSet(tab);
    PolygonFill(inner, 4, 0xFFFFFFFF);
  }
  COLORREF colour = i == hovered_ ? (HoveredCaptionColour == -1 ? ctrlTheme::TabCaptionColour
                                                                 : COLORREF(HoveredCaptionColour))
                                  : (CaptionColour == -1 ? ctrlTheme::TextColour
                                                         : COLORREF(CaptionColour));
  if (!page->IsEnabled())
    colour = colourBlend(colour, BackColour(), 2, 1);
  ColourSet(colour, true);
  // The close button's S + 8 pixels are kept off the caption, and the button's cross takes the
  // caption's colour.
  RECT box{r.left, r.top, r.right - (close ? S + 8 : 0), r.bottom};
  TextDraw(&box, page->Caption().c_str(), 0x0F, page->Caption().size(), nullptr);
  GlyphColourSet(i, colour);
}

void ctrlPage::ActiveDraw(size_t active, COLORREF tab, COLORREF frame, RECT& area) {
  const RECT c = Client();
  const unsigned p = Padding;
  const int S = int(tabHeight_);
  const Shade shade = RingShade(p);
  int a = shade.a, b = shade.b;
  const bool vertical = (Style() & StyleVertical) != 0;
  // Without an active tab, both of its edges are taken at L + 2T and no face is filled.
  const TabRect* r = active < tabRects_.size() ? &tabRects_[active] : nullptr;
  if (!vertical) {
    const float T = float(S) / 3.0f;
    const float L = float(c.left), R = float(c.right), top = float(c.top), B = float(c.bottom);
    const float tl = r ? float(r->left) : L + 2 * T, tr = r ? float(r->right) : L + 2 * T;
    // The outline's points, moved inward ring by ring.
    float xl = L + 0.5f, xr = R - 0.5f, yb = B - 0.5f, ys = top + float(S) - 0.5f, yt = top + 0.5f;
    // The light path climbs from the bottom-left to the strip line ys, runs along to the active
    // tab, then up its slope and across its top. The dark path goes down the far slope, along to
    // the right edge, down, and back along the bottom.
    float f0 = tl - 2 * T - 0.5f, f1 = tl - T - 0.5f, f2 = tr + T + 0.5f, f3 = tr + 2 * T + 0.5f;
    for (unsigned ring = 0; ring < p; ++ring) {
      const D2D1_POINT_2F light[] = {{xl, yb}, {xl, ys}, {f0, ys}, {f1, yt}, {f2, yt}};
      const D2D1_POINT_2F dark[] = {{f2, yt}, {f3, ys}, {xr, ys}, {xr, yb}, {xl, yb}};
      LineWidth = 1.0f;
      ColourSet(Scaled(frame, a, shade.d));
      PolylineDraw(light, 5, false);
      ColourSet(Scaled(frame, b, shade.d));
      PolylineDraw(dark, 5, false);
      xl += 1;
      xr -= 1;
      yb -= 1;
      ys += 1;
      yt += 1;
      f0 += 1;
      f1 += 1;
      f2 -= 1;
      f3 -= 1;
      a -= 2;
      b += 2;
    }
    if (r) {
      const D2D1_POINT_2F inner[] = {{f0, ys}, {f1, yt - 0.5f}, {f2, yt - 0.5f}, {f3, ys}};
      ColourSet(tab);
      PolygonFill(inner, 4, 0xFFFFFFFF);
    }
    // The page area is the client area minus p on each side, beginning just below the rings under
    // the strip line.
    area = {LONG(c.left + LONG(p)), LONG(c.top + S + LONG(p) - 1), LONG(c.right - LONG(p)),
            LONG(c.bottom - LONG(p))};
  } else {
    // The active entry and the page area to its right, corners cut by 2p.
    const int listRight = r ? r->right : c.left + S / 2 + int(widest_);
    RECT box{c.left, c.top, c.right, c.bottom};
    const int cut = int(2 * p);
    for (unsigned ring = 0; ring < p; ++ring) {
      ColourSet(Scaled(frame, a, shade.d));
      RectFill(float(listRight + int(ring)), float(box.top + cut), float(listRight + int(ring) + 1),
               float(box.bottom - cut));
      RectFill(float(listRight + cut), float(box.top), float(box.right - cut), float(box.top + 1));
      // The active entry gets light left and top edges and a dark bottom edge, all running to
      // listRight. Its face below covers the page frame's left rings beside it, so the entry opens
      // into the page.
      if (r) {
        RectFill(float(r->left + int(ring)), float(r->top), float(r->left + int(ring) + 1),
                 float(r->bottom));
        RectFill(float(r->left), float(r->top + int(ring)), float(listRight), float(r->top + int(ring) + 1));
      }
      ColourSet(Scaled(frame, b, shade.d));
      RectFill(float(box.right - 1), float(box.top + cut), float(box.right), float(box.bottom - cut));
      RectFill(float(listRight + cut), float(box.bottom - 1), float(box.right - cut), float(box.bottom));
      if (r)
        RectFill(float(r->left), float(r->bottom - int(ring) - 1), float(listRight), float(r->bottom - int(ring)));
      box = {box.left, box.top + 1, box.right - 1, box.bottom - 1};
      a -= 2;
      b += 2;
    }
    if (r) {
      ColourSet(tab);
      RectFill(float(r->left + int(p)), float(r->top + int(p)), float(listRight + int(p)),
               float(r->bottom - int(p)));
    }
    area = {LONG(listRight + int(p) + 1), LONG(c.top + LONG(p)), LONG(c.right - LONG(p)),
            LONG(c.bottom - LONG(p))};
  }
}

void ctrlPage::Paint() {
  ctrlWindow::Paint();
  const size_t count = PageCount();
  const size_t active = active_ < count ? active_ : SIZE_MAX;
  const COLORREF frame = TabFrameColour == -1 ? ctrlTheme::DefaultColour : COLORREF(TabFrameColour);
  const COLORREF tab = TabColourResolved();
  const bool close = (Flags() & FlagCloseButtons) != 0;
  const int p = int(Padding);
  RECT area = Client();
  tabRects_.resize(count);

  if ((Style() & StyleNoStrip) || !count) {
    // With no strip, or no pages, only a border is drawn, and BorderDraw is given area, which
    // becomes pageArea_.
    BorderDraw(3, Padding, frame, &area);
  } else {
    uint32_t widest = 0, tallest = 0;
    std::vector<uint32_t> widths(count);
    for (size_t i = 0; i < count; ++i) {
      const std::string& caption = Page(i)->Caption();
      const TextExtent size = TextSize(caption.c_str(), caption.size());
      widths[i] = size.Width;
      widest = std::max(widest, size.Width);
      tallest = std::max(tallest, size.Height);
    }
    // S is the tab height: the tallest caption plus Padding and one pixel on each side. Example:
    // 16-pixel text with Padding 3 gives 24.
    const uint32_t S = tallest + 2 * (Padding + 1);
    if (widest != widest_ || S != tabHeight_) {
      widest_ = widest;
      tabHeight_ = S;
      // A changed strip size changes the minimum size, which is posted rather than set from inside
      // the paint.
      RunInUIThread(this, [this] { MinimumSizeUpdate(); }, true);
    }
    const int s = int(S);
    const int cw = close ? s + 8 : 0;
    const RECT c = Client();
    for (size_t i = 0; i < count; ++i) {
      TabRect& r = tabRects_[i];
      if (!(Style() & StyleVertical)) {
        // Horizontal tabs follow one another with gaps of 2s/3 for the slopes. Example: s = 24,
        // client left 0, captions 40 and 60 wide, cw = 32: tab 0 spans 16 to 88 and tab 1 spans
        // 104 to 196.
        r.left = (i == 0 ? int(c.left) : tabRects_[i - 1].right) + 2 * s / 3;
        r.right = r.left + int(widths[i]) + cw;
        r.top = int(c.top) + p;
        r.bottom = int(c.top) + s;
      } else {
        r.left = s / 2;
        r.right = s / 2 + int(widest) + cw;
        r.top = (i == 0 ? int(c.top) : tabRects_[i - 1].bottom) + p;
        r.bottom = r.top + s;
      }
    }
    // Inactive tabs, the neighbours of the active one last, on top.
    for (size_t i = 0; i < std::min(active, count); ++i)
      TabDraw(i, tab, frame);
    for (size_t i = count; i-- > active + 1;)
      TabDraw(i, tab, frame);
    // The active tab and the page frame are drawn over the other tabs, and ActiveDraw writes the
    // page rectangle into area.
    ActiveDraw(active, tab, frame, area);
    if (active < count) {
      const ctrlWindow* page = Page(active);
      COLORREF colour =
          ActiveCaptionColour == -1 ? ctrlTheme::TabActiveColour : COLORREF(ActiveCaptionColour);
      if (!page->IsEnabled())
        colour = colourBlend(colour, BackColour(), 2, 1);
      ColourSet(colour, true);
      const TabRect& r = tabRects_[active];
      RECT box{r.left, r.top, r.right - cw, r.bottom};
      TextDraw(&box, page->Caption().c_str(), 0x0F, page->Caption().size(), nullptr);
      GlyphColourSet(active, colour);
      // The keyboard's mark, only while the arrows come here: a ring round
      // the caption, inside the tab's face.
      RECT mark = Style() & StyleVertical
                      ? RECT{r.left + p + 1, r.top + p + 1, r.right - cw + p, r.bottom - p - 1}
                      : RECT{r.left - 3, r.top + 1, r.right - cw + 3, r.bottom};
      if (ctrlFocus == this)
        BorderDraw(1, 1, colour, &mark);
    }
  }
  pageArea_ = area;
  // The buttons and the pages follow what was measured here.
  state_.fetch_or(StateLayoutPending);
}

// Every call below may run a handler (a resize, a lost focus) that removes
// pages, their buttons or this control: nothing counted before one is
// trusted after it.
void ctrlPage::Layout() {
  const std::weak_ptr<const void> life = Life();
  CloseButtonsUpdate();
  VisibilityApply();
  if (!life.expired())
    ButtonsPlace();
  if (!life.expired())
    PagesPlace();
}

void ctrlPage::ButtonsPlace() {
  const std::weak_ptr<const void> life = Life();
  const bool strip = !(Style() & StyleNoStrip) && PageCount();
  const int s = int(tabHeight_);
  // Buttons are square: the tab height minus Padding and 2, at least 1 pixel. Each is set at the
  // tab's right end, inside the s + 8 pixels kept off the caption.
  const unsigned side = unsigned(std::max(s - int(Padding) - 2, 1));
  const int32_t tab = int32_t(TabColourResolved());
  for (size_t i = 0; ctrlButton* b = CloseButton(i); ++i) {
    if (!strip) {
      b->Hide();
    } else if (i < tabRects_.size()) {
      const TabRect r = tabRects_[i];
      if (!(b->State() & StateVisible))
        b->Show();
      if (b->BackColourCode() != tab)
        b->BackColourSet(tab);
      b->PositionSet(r.right - s, r.top + 1, side, side, false);
    }
    // Showing, recolouring or moving a button may run a handler, so the life is checked after each
    // button.
    if (life.expired())
      return;
  }
}

// All of them the first time, then the active one.
void ctrlPage::PagesPlace() {
  const std::weak_ptr<const void> life = Life();
  const RECT a = pageArea_;
  const unsigned width = unsigned(std::max<LONG>(a.right - a.left, 0));
  const unsigned height = unsigned(std::max<LONG>(a.bottom - a.top, 0));
  std::vector<std::pair<ctrlWindow*, std::weak_ptr<const void>>> placed;
  // Pages are gathered with their lives before any is moved, because a move may run a handler that
  // destroys pages; a page gone by its turn is skipped.
  const auto place = [&](ctrlWindow* page) { placed.emplace_back(page, page->Life()); };
  if (state_.fetch_and(~StatePlaceAll) & StatePlaceAll) {
    for (size_t i = 0, n = PageCount(); i < n; ++i)
      place(Page(i));
  } else if (active_ < PageCount()) {
    place(Page(active_));
  }
  for (const auto& [page, pageLife] : placed) {
    if (life.expired())
      return;
    if (!pageLife.expired())
      page->PositionSet(a.left, a.top, width, height, false);
  }
}
