/*
 * Lays out the splitter's children as panes along one axis, skipping hidden children while still
 * counting them in pane indices. PaneInsert makes room for a new pane by splitting its visible
 * neighbours, and Paint fits all visible panes to the client through ctrlLayoutMath. MouseEvent
 * finds the bar under the pointer on plain moves, arms a drag on a press and then moves space
 * between the pane before the bar and the next visible pane. Layouts are computed under paneLock_,
 * but the moves are applied after it is released, because pane resize handlers may re-enter or
 * destroy panes or the splitter; weak Life() handles detect that.
 */
#include "gui/controls/ctrlSplitter.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/controls/ctrlLayoutMath.h"

namespace {

bool OwnVisible(const ctrlWindow* w) { return (w->State() & ctrlWindow::StateVisible) != 0; }

// Negative sizes become 0 before the conversion to unsigned.
unsigned Clip(int64_t v) { return unsigned(std::clamp<int64_t>(v, 0, INT32_MAX)); }

} // namespace

ctrlSplitter::ctrlSplitter(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                           unsigned flags)
    : ctrlWindow(parent, x, y, width, height, flags | FlagOwnStyles) {}

ctrlSplitter::~ctrlSplitter() {
  state_.fetch_or(StateClosing);
  OnResize = nullptr;
}

// Hidden children count too, so indices match Pane() and dragBar_ but not layout order.
size_t ctrlSplitter::PaneCount() const {
  size_t n = 0;
  for (const ctrlWindow* c = FirstChild(); c; c = c->NextSibling())
    ++n;
  return n;
}

ctrlWindow* ctrlSplitter::Pane(size_t index) const {
  ctrlWindow* c = FirstChild();
  for (size_t i = 0; c && i < index; ++i)
    c = c->NextSibling();
  return c;
}

// A maximum of 0 means no maximum, so such a pane is never fixed.
bool ctrlSplitter::PaneIsFixed(ctrlWindow* pane) const {
  if (!pane)
    return false;
  const unsigned maximum = SideBySide() ? pane->MaxWidth() : pane->MaxHeight();
  const unsigned minimum = SideBySide() ? pane->MinWidth() : pane->MinHeight();
  return maximum != 0 && maximum == minimum;
}

void ctrlSplitter::PaneSizeSet(ctrlWindow* pane, int position, unsigned size) {
  if (!pane)
    return;
  if (SideBySide())
    pane->PositionSet(position, pane->Y(), size, pane->Height(), false);
  else
    pane->PositionSet(pane->X(), position, pane->Width(), size, false);
}

// With a minimum of 50 and a maximum of 40, a size of 100 is first cut to 40 and then raised to
// 50.
int64_t ctrlSplitter::AlongLimited(const ctrlWindow* w, int64_t size) const {
  const int64_t minimum = SideBySide() ? w->MinWidth() : w->MinHeight();
  const int64_t maximum = SideBySide() ? w->MaxWidth() : w->MaxHeight();
  if (maximum && size > maximum)
    size = maximum;
  return std::max(std::max<int64_t>(size, 0), minimum); // the minimum wins, as in PositionSet
}

void ctrlSplitter::SizeAlongSet(ctrlWindow* w, int64_t size) {
  if (SideBySide())
    w->WidthSet(Clip(size));
  else
    w->HeightSet(Clip(size));
}

ctrlWindow* ctrlSplitter::NextVisible(ctrlWindow* pane) const {
  for (ctrlWindow* c = pane ? pane->NextSibling() : nullptr; c; c = c->NextSibling())
    if (OwnVisible(c))
      return c;
  return nullptr;
}

ctrlWindow* ctrlSplitter::PaneInsert(size_t index, ctrlWindow* pane) {
  if (pane && (pane->Parent() != this || (pane->State() & StateClosing)))
    return nullptr;
  if (pane && pane->IsNative())
    return nullptr;
  const int64_t b = BarWidth;
  // The moves below run the panes' resize handlers: they happen after the
  // lock is released, so a handler may insert panes itself.
  struct Move {
    ctrlWindow* pane;
    int64_t start, size;
    // This initialiser reads pane, which is declared first and so is already set.
    std::weak_ptr<const void> life = pane->Life();
  };
  std::vector<Move> moves;
  std::weak_ptr<const void> paneLife;
  {
    syncLock::Guard guard(paneLock_);
    // When the pane is already a child it is not counted, so an index past the others puts it
    // last.
    const size_t count = PaneCount() - (pane ? 1 : 0);
    const size_t position = std::min(index, count);
    if (!pane)
      pane = new ctrlWindow(this, 0, 0, Width(), Height(), 0);
    paneLife = pane->Life();
    pane->Show();
    pane->BorderStyleSet(ctrlTheme::PaneBorderStyle);
    pane->BorderWidthSet(ctrlTheme::PaneBorderWidth);
    ChildOrderSet(pane, position);

    // The new pane takes room only from its visible neighbours. Alone, it gets the whole extent;
    // first, it splits the next pane (100 with a bar of 4 gives 48 and 48); in the middle, both
    // neighbours give up a third each (100 + 100 with a bar of 4 gives 65, 66 and 65, still
    // spanning 204); last, it splits the previous pane, taking 100 when nothing would remain.
    std::vector<ctrlWindow*> visible;
    size_t at = 0;
    for (ctrlWindow* c = FirstChild(); c; c = c->NextSibling()) {
      if (c == pane)
        at = visible.size();
      if (OwnVisible(c))
        visible.push_back(c);
    }
    const int64_t whole = SideBySide() ? Width() : Height();
    if (visible.size() == 1) {
      moves.push_back({pane, Start(pane), whole});
    } else if (at == 0) {
      ctrlWindow* n = visible[1];
      const int64_t size = std::max<int64_t>((Size(n) - b) / 2, 0);
      moves.push_back({pane, Start(n), size});
      moves.push_back({n, Start(n) + size + b, std::max<int64_t>(Size(n) - size - b, 0)});
    } else if (at + 1 < visible.size()) {
      ctrlWindow* p = visible[at - 1];
      ctrlWindow* n = visible[at + 1];
      const int64_t t = std::max<int64_t>(Size(p) + Size(n) - b, 0);
      const int64_t third = t / 3;
      const int64_t middle = t - 2 * third;
      const int64_t start = Start(p) + third + b;
      moves.push_back({p, Start(p), third});
      moves.push_back({pane, start, middle});
      moves.push_back({n, start + middle + b, third});
    } else {
      ctrlWindow* p = visible[at - 1];
      const int64_t old = Size(p);
      const int64_t size = std::max<int64_t>((old - b) / 2, 0);
      const int64_t rest = old - (size + b);
      moves.push_back({p, Start(p), size});
      moves.push_back({pane, Start(p) + size + b, rest > 0 ? rest : 100});
    }
  }
  // A handler may destroy a pane, or the splitter.
  const std::weak_ptr<const void> life = Life();
  // The loop stops if the splitter is gone and skips panes already destroyed; a destroyed new pane
  // makes the result null.
  for (const Move& m : moves) {
    if (life.expired())
      return nullptr;
    if (!m.life.expired())
      PaneSizeSet(m.pane, int(m.start), Clip(m.size));
  }
  return paneLife.expired() ? nullptr : pane;
}

void ctrlSplitter::PaneRemove(size_t index) {
  ctrlWindow* pane = Pane(index);
  if (!pane)
    return;
  // A bar index may name a different pane once this one is gone, so any hover or drag is dropped
  // first.
  if (dragBar_ != SIZE_MAX) {
    dragBar_ = SIZE_MAX;
    dragging_ = false;
    MouseRelease();
  }
  pane->Destroy();
  Invalidate(true);
}

void ctrlSplitter::Paint() {
  struct Place {
    ctrlWindow* pane;
    int x, y;
    unsigned width, height;
    std::weak_ptr<const void> life;
  };
  std::vector<Place> places;
  {
    syncLock::Guard guard(paneLock_);
    const RECT full{0, 0, LONG(Width()), LONG(Height())};
    const bool side = SideBySide();
    const int64_t clientStart = side ? full.left : full.top;
    const int64_t clientSize = side ? full.right - full.left : full.bottom - full.top;
    const int64_t crossStart = side ? full.top : full.left;
    const unsigned crossSize = Clip(side ? full.bottom - full.top : full.right - full.left);

    std::vector<ctrlWindow*> visible;
    std::vector<ctrlLayoutMath::SplitterPane> panes;
    for (ctrlWindow* c = FirstChild(); c; c = c->NextSibling())
      if (OwnVisible(c)) {
        visible.push_back(c);
        panes.push_back({Size(c), PaneIsFixed(c)});
      }
    if (!visible.empty()) {
      std::vector<int64_t> sizes;
      for (const auto& p : panes)
        sizes.push_back(p.size);
      // Current sizes are kept unless the children changed or SplitterNeedsLayout reports that
      // they no longer fit the client.
      if ((State() & StateChildrenChanged) ||
          ctrlLayoutMath::SplitterNeedsLayout(panes, clientSize, BarWidth))
        sizes = ctrlLayoutMath::SplitterSizes(panes, clientSize, BarWidth,
                                              (Style() & StyleEqual) != 0);
      int64_t start = clientStart;
      for (size_t i = 0; i < visible.size(); ++i) {
        ctrlWindow* pane = visible[i];
        // The pane's own limits may overrule its share (a minimum above
        // it): the next pane starts after the size the pane will take, and
        // the last one still ends at the client's end.
        int64_t size = i + 1 < visible.size() ? sizes[i] : clientStart + clientSize - start;
        size = AlongLimited(pane, size);
        Place place{pane, pane->X(), pane->Y(), pane->Width(), pane->Height(), pane->Life()};
        if (side) {
          place.x = int(start);
          place.width = Clip(size);
          place.y = int(crossStart);
          place.height = crossSize;
        } else {
          place.y = int(start);
          place.height = Clip(size);
          place.x = int(crossStart);
          place.width = crossSize;
        }
        // Only panes whose geometry changes are queued, so an unchanged layout runs no resize
        // handlers.
        if (place.x != pane->X() || place.y != pane->Y() || place.width != pane->Width() ||
            place.height != pane->Height())
          places.push_back(place);
        start += size + BarWidth;
      }
    }
  }
  // Placing a pane runs its owner's resize handler: not under the lock,
  // and the handler may destroy another pane.
  for (const Place& p : places)
    if (!p.life.expired())
      p.pane->PositionSet(p.x, p.y, p.width, p.height, false);
  // The base Paint runs after the panes have been placed.
  ctrlWindow::Paint();
}

void ctrlSplitter::MouseEvent(MouseEv kind, int keys, int wheel) {
  // Equal shares keep the bars fixed, and without children there is nothing to drag.
  if (!FirstChild() || (Style() & StyleEqual)) {
    dragBar_ = SIZE_MAX;
    dragging_ = false;
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
  const bool side = SideBySide();
  const int32_t pos = side ? ctrlMousePos.x : ctrlMousePos.y;
  const bool held = (keys & MK_LBUTTON) != 0;
  if (kind == MouseEv::Move && held) {
    // Only a drag that began with a press on the bar moves it; a button
    // pressed elsewhere and dragged over the bar does not.
    ctrlWindow* p = dragging_ ? Pane(dragBar_) : nullptr;
    ctrlWindow* q = NextVisible(p);
    if (!p || !q)
      return;
    // A positive delta means the pointer moved toward the start, so p shrinks and q grows. From
    // 200 to 190, with p at 100 and a minimum of 95, k is 5: p becomes 95 and q starts 5 earlier,
    // 5 larger.
    const int64_t delta = int64_t(dragPosition_) - pos;
    const int64_t pSize = Size(p), qSize = Size(q);
    const unsigned pMin = side ? p->MinWidth() : p->MinHeight();
    const unsigned qMin = side ? q->MinWidth() : q->MinHeight();
    // Each resize runs the pane's handler, which may destroy the other
    // pane or the splitter.
    const std::weak_ptr<const void> life = Life(), pLife = p->Life(), qLife = q->Life();
    if (delta >= 1) {
      const int64_t d = std::min(delta, pSize);
      const int64_t pNew = std::max<int64_t>(pSize - d, pMin);
      const int64_t k = std::max<int64_t>(pSize - pNew, 0);
      SizeAlongSet(p, pSize - k);
      if (!qLife.expired())
        PaneSizeSet(q, int(Start(q) - k), Clip(qSize + k));
    } else {
      const int64_t d = std::min(-delta, qSize);
      const int64_t qNew = std::max<int64_t>(qSize - d, qMin);
      const int64_t k = std::max<int64_t>(qSize - qNew, 0);
      PaneSizeSet(q, int(Start(q) + k), Clip(qSize - k));
      if (!pLife.expired())
        SizeAlongSet(p, pSize + k);
    }
    // The splitter was destroyed by a handler, so no member may be touched.
    if (life.expired())
      return;
    dragPosition_ = pos;
    if (OnResize) {
      const std::function<void()> handler = OnResize;
      handler();
    }
    return;
  }
  if (kind == MouseEv::Move) {
    dragging_ = false; // the release was missed (taken elsewhere)
    // Without the button, a move only finds the bar under the pointer. i counts every child,
    // hidden ones too, so it matches Pane(). A bar after a fixed pane, or before a last pane that
    // is fixed, cannot be dragged.
    size_t found = SIZE_MAX;
    int64_t start = side ? Client().left : Client().top;
    size_t i = 0;
    for (ctrlWindow* c = FirstChild(); c && c->NextSibling(); c = c->NextSibling(), ++i) {
      if (!OwnVisible(c))
        continue;
      const int64_t barStart = start + Size(c);
      const int64_t barEnd = barStart + BarWidth;
      start = barEnd;
      if (pos >= barStart && pos < barEnd) {
        ctrlWindow* next = NextVisible(c);
        const bool onlyFixedAfter = next && !NextVisible(next) && PaneIsFixed(next);
        if (next && !PaneIsFixed(c) && !onlyFixedAfter)
          found = i;
        break;
      }
    }
    // The capture is held while over a bar, so the press and the leave move reach the splitter.
    if (found != SIZE_MAX) {
      dragBar_ = found;
      MouseCapture();
      CursorSet(side ? 9 : 8);
    } else {
      CursorSet(10);
      MouseRelease();
      dragBar_ = SIZE_MAX;
    }
    return;
  }
  // A press arms a drag only when the last move found a bar.
  if (kind == MouseEv::LeftDown && dragBar_ != SIZE_MAX) {
    dragPosition_ = pos;
    dragging_ = true;
    return;
  }
  // dragBar_ stays set until the next move hit-tests again.
  if (kind == MouseEv::LeftUp)
    dragging_ = false;
  ctrlWindow::MouseEvent(kind, keys, wheel);
}
