/*
 * Keeps a value clamped into a range and drives it from the mouse in three modes: hovering the
 * thumb, dragging it, or paging toward the pointer on a timer. Paint lays out the arrow buttons
 * and records track_ and thumb_, and every hit test and drag in MouseEvent uses that geometry from
 * the last paint. PressEnd is the one exit for all three modes and runs on release, on a move
 * without the button, on lost capture, on disable and on hide. OnChange goes through Changed,
 * which callers run last because the handler may destroy the slider.
 */
#include "gui/controls/ctrlSlider.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "gui/controls/ctrlLayoutMath.h"
#include "gui/ctrlTimer.h"

#include "gui/controls/ctrlButton.h"

// The arrow buttons exist only with FlagArrows; the size given here holds only until Paint makes
// them squares at the track's ends. Both repeat, first after 500 ms and then every 100 ms.
ctrlSlider::ctrlSlider(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, unsigned flags)
    : ctrlWindow(parent, x, y, w, h, flags) {
  if (flags & FlagArrows) {
    const bool horizontal = (flags & FlagHorizontal) != 0;
    decrement_ = new ctrlButton(this, 0, 0, 10, 10, horizontal ? 10 : 8, 0);
    increment_ = new ctrlButton(this, 0, 0, 10, 10, horizontal ? 11 : 6, 0);
    for (ctrlButton* b : {decrement_, increment_}) {
      b->RepeatDelay = 500;
      b->RepeatPeriod = 100;
      b->KindSet(ctrlButton::Repeat);
      b->Show();
    }
    // The lambdas read Step at click time, so later changes to Step apply to the buttons.
    decrement_->OnClick = [this] { StepBy(-Step); };
    increment_->OnClick = [this] { StepBy(Step); };
  }
}

// The shared ctrlTimer is stopped only while this slider owns it, so another control's timer keeps
// running.
ctrlSlider::~ctrlSlider() {
  state_.fetch_or(StateClosing);
  if (ctrlTimer.Owner() == this)
    ctrlTimer.Stop();
  OnChange = nullptr;
}

// Clamps without calling OnChange, so callers decide whether to report. With range 0..100,
// Store(150) stores 100 and returns true; a second Store(150) returns false and does not repaint.
bool ctrlSlider::Store(double v) {
  if (!std::isfinite(v))
    return false;
  v = v > maximum_ ? maximum_ : v < minimum_ ? minimum_ : v;
  if (v == value_)
    return false;
  value_ = v;
  Invalidate(true);
  return true;
}

// A copy runs, so the handler may reassign OnChange while it executes.
void ctrlSlider::Changed() {
  if (OnChange) {
    const std::function<void()> handler = OnChange;
    handler();
  }
}

// The bounds are ordered, so RangeSet(10, 0) gives 0..10. The value is clamped silently, with no
// OnChange. Equal bounds are allowed, and MouseEvent then ignores presses.
void ctrlSlider::RangeSet(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b))
    return;
  const double low = std::min(a, b), high = std::max(a, b);
  if (low == minimum_ && high == maximum_)
    return;
  minimum_ = low;
  maximum_ = high;
  if (value_ < minimum_)
    value_ = minimum_;
  else if (value_ > maximum_)
    value_ = maximum_;
  Invalidate(true);
}

// Values set by the program stay silent; drags and paging also come through here and report,
// because their state bit is set.
void ctrlSlider::ValueSet(double v) {
  if (Store(v) && (State() & (StatePaging | StateDragging)))
    Changed();
}

// Arrow steps always report a change, whatever the state bits.
void ctrlSlider::StepBy(double delta) {
  if (Store(value_ + delta))
    Changed();
}

// Keeps the groove plus three border widths inside the cross size: with a height of 20 and b of 2
// the width is capped at 14, and with a cross size of 3b or less it becomes 0, which paints no
// groove.
void ctrlSlider::TrackWidthSet(unsigned w) {
  const unsigned b = BorderSize(1, ctrlTheme::BorderWidth);
  const unsigned cross = Horizontal() ? Height() : Width();
  if (3 * b + w > cross)
    w = cross > 3 * b ? cross - 3 * b : 0;
  if (w == trackWidth_)
    return;
  trackWidth_ = w;
  Invalidate(true);
}

// Edges are inclusive.
bool ctrlSlider::OnThumb(int x, int y) const {
  return x >= thumb_.left && x <= thumb_.right && y >= thumb_.top && y <= thumb_.bottom;
}

// Vertical sliders have their maximum at the top, so a pointer above the thumb pages upward: with
// PageSize 10 and value 50 the value becomes 60. ValueSet reports it only while paging.
void ctrlSlider::PageStep() {
  const int x = ctrlMousePos.x, y = ctrlMousePos.y;
  double delta = 0;
  if (Horizontal())
    delta = x > thumb_.right ? PageSize : x < thumb_.left ? -PageSize : 0;
  else
    delta = y < thumb_.top ? PageSize : y > thumb_.bottom ? -PageSize : 0;
  if (delta != 0)
    ValueSet(value_ + delta);
}

// Runs on the UI thread each timer period and does nothing once paging has ended.
void ctrlSlider::PagingTick() {
  if (!(State() & StatePaging))
    return;
  // The capture went elsewhere (another window, a message box): the
  // release will never come here.
  if (!MouseCaptured() || !IsEnabled() || !IsVisible()) {
    PressEnd();
    return;
  }
  PageStep();
}

void ctrlSlider::PressEnd() {
  // The previous bits decide the rest, so a second call finds nothing set and neither stops the
  // timer nor releases the capture.
  const unsigned before = state_.fetch_and(~(StatePaging | StateDragging | StateHover));
  if (before & StatePaging) {
    if (ctrlTimer.Owner() == this)
      ctrlTimer.Stop();
  }
  if (before & (StatePaging | StateDragging | StateHover)) {
    MouseRelease();
    Invalidate(true);
  }
}

void ctrlSlider::Enable(bool enable) {
  // The press ends before the base class changes the enabled state.
  if (!enable)
    PressEnd();
  ctrlWindow::Enable(enable);
}

void ctrlSlider::StateChanged() {
  if (!(State() & StateVisible))
    PressEnd();
  ctrlWindow::StateChanged();
}

// Gestures replay as left-button events: a pan's start presses, later pan steps move with the
// button held, and the end releases.
void ctrlSlider::GestureEnd() { MouseEvent(MouseEv::LeftUp, 0, 0); }

void ctrlSlider::GesturePan(bool begin) {
  MouseEvent(begin ? MouseEv::LeftDown : MouseEv::Move, MK_LBUTTON, 0);
}

void ctrlSlider::MouseEvent(MouseEv kind, int keys, int wheel) {
  const int x = ctrlMousePos.x, y = ctrlMousePos.y;
  const unsigned state = State();
  // A release always ends a press, whatever the range or the enabled
  // state became meanwhile; a move without the button ends a drag whose
  // release went elsewhere.
  if (kind == MouseEv::LeftUp) {
    if (state & StatePaging) {
      PressEnd();
      return;
    }
    // The press took the capture whether or not the thumb was hovered (a
    // thumb that came under a still pointer, a pan): from now on the
    // slider holds it only while the pointer is over the thumb.
    state_.fetch_and(~StateDragging);
    // After the release the capture stays only while the pointer is on the thumb of an enabled
    // slider with a non-empty range.
    if (OnThumb(x, y) && IsEnabled() && maximum_ != minimum_) {
      state_.fetch_or(StateHover);
      MouseCapture();
    } else {
      state_.fetch_and(~StateHover);
      MouseRelease();
    }
    Invalidate(true);
    return;
  }
  if (kind == MouseEv::Move && !(keys & MK_LBUTTON) && (state & (StatePaging | StateDragging)))
    PressEnd();
  // A disabled slider or an empty range ends any press and passes the event on unhandled.
  if (!IsEnabled() || maximum_ == minimum_) {
    PressEnd();
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
  switch (kind) {
  case MouseEv::Move: {
    if (State() & StateDragging) {
      // p is where the thumb's leading edge would be, keeping the grab offset taken at the press,
      // so the thumb does not jump under the pointer.
      const int p = (Horizontal() ? x : y) - dragOffset_;
      const int32_t start = Horizontal() ? track_.left : track_.top;
      const int32_t end = Horizontal() ? track_.right : track_.bottom;
      ValueSet(ctrlLayoutMath::SliderDragValue(p, start, end, thumbLength_, !Horizontal(),
                                               minimum_, maximum_));
      return;
    }
    if (State() & StatePaging)
      return;
    if (OnThumb(x, y)) {
      // The hover takes the capture so the move that leaves the thumb still arrives and can clear
      // the hover.
      if (!(state_.fetch_or(StateHover) & StateHover)) {
        MouseCapture();
        Invalidate(true);
      }
    } else if (state_.fetch_and(~StateHover) & StateHover) {
      MouseRelease();
      Invalidate(true);
    }
    return;
  }
  case MouseEv::Wheel: {
    const double before = value_;
    // Wheel input accumulates: two events of 60 make one step of Step, and any remainder waits for
    // the next event. Each step is clamped separately, and OnChange fires once, only when the
    // value moved in the end.
    wheelRemainder_ += wheel;
    while (wheelRemainder_ >= 120) {
      wheelRemainder_ -= 120;
      Store(value_ + Step);
    }
    while (wheelRemainder_ <= -120) {
      wheelRemainder_ += 120;
      Store(value_ - Step);
    }
    if (value_ != before)
      Changed();
    return;
  }
  case MouseEv::LeftDown:
  case MouseEv::LeftDouble: {
    if (OnThumb(x, y)) {
      state_.fetch_or(StateDragging);
      MouseCapture();
      dragOffset_ = Horizontal() ? x - thumb_.left : y - thumb_.top;
      Invalidate(true);
      return;
    }
    // A press outside the track does nothing.
    if (x < track_.left || x > track_.right || y < track_.top || y > track_.bottom)
      return;
    state_.fetch_or(StatePaging);
    MouseCapture();
    // The repeat first: the step calls OnChange, which may destroy us.
    ctrlTimer.Start(
        this, Life(), [this] { RunInUIThread(this, [this] { PagingTick(); }, true); },
        PagingPeriodMs);
    // The first page happens at once; the timer repeats it every PagingPeriodMs.
    PageStep();
    return;
  }
  default:
    ctrlWindow::MouseEvent(kind, keys, wheel);
  }
}

void ctrlSlider::Paint() {
  ctrlWindow::Paint();
  RECT c = Client();
  // The buttons are squares of the cross size at the ends: a horizontal 200×16 client puts them at
  // 0 and 184 and leaves a track of 16..184. Vertical sliders put increment at the top.
  if (decrement_ && increment_) {
    const bool horizontal = Horizontal();
    const LONG a = std::max<LONG>(horizontal ? c.bottom - c.top : c.right - c.left, 0);
    ctrlButton* first = horizontal ? decrement_ : increment_;
    ctrlButton* second = horizontal ? increment_ : decrement_;
    const int sx = horizontal ? int(c.right - a) : int(c.left);
    const int sy = horizontal ? int(c.top) : int(c.bottom - a);
    // A button is repositioned only when its geometry differs, so an unchanged layout does not
    // move it again.
    for (auto [button, bx, by] : {std::tuple{first, int(c.left), int(c.top)}, std::tuple{second, sx, sy}})
      if (button->X() != bx || button->Y() != by || button->Width() != unsigned(a) ||
          button->Height() != unsigned(a))
        button->PositionSet(bx, by, unsigned(a), unsigned(a), false);
    if (horizontal) {
      c.left += a;
      c.right -= a;
    } else {
      c.top += a;
      c.bottom -= a;
    }
  }
  track_ = c;
  const COLORREF back = BackColour();
  if (trackWidth_) {
    RECT groove = c;
    const LONG w = LONG(trackWidth_);
    if (Horizontal()) {
      // The groove is centred across the track: a span of 0..16 with a width of 4 gives 6..10.
      groove.top = (c.top + c.bottom - w) / 2;
      groove.bottom = (c.top + c.bottom + w) / 2;
    } else {
      groove.left = (c.left + c.right - w) / 2;
      groove.right = (c.left + c.right + w) / 2;
    }
    BorderDraw(1, ctrlTheme::BorderWidth, colourScale(back, 10, 7), &groove);
    ColourSet(colourScale(back, 4, 7));
    // The fill is drawn only when the rectangle left after BorderDraw is still non-empty.
    if (groove.left < groove.right && groove.top < groove.bottom)
      RectFill(groove);
  }
  const unsigned b = BorderSize(1, 1);
  const bool horizontal = Horizontal();
  // The thumb spans the track along the axis and is inset by b across it; thumbLength_ is what the
  // drag mapping needs.
  const ctrlLayoutMath::SliderThumb t = ctrlLayoutMath::SliderThumbPlace(
      horizontal ? c.left : c.top, horizontal ? c.right : c.bottom, !horizontal, minimum_, maximum_,
      value_, ThumbFraction, b);
  thumb_ = {c.left + LONG(b), c.top + LONG(b), c.right - LONG(b), c.bottom - LONG(b)};
  if (horizontal) {
    thumb_.left = t.start;
    thumb_.right = t.end;
  } else {
    thumb_.top = t.start;
    thumb_.bottom = t.end;
  }
  thumbLength_ = t.length;
  // A ThumbColour of -1 selects the theme face colour. A hover lights the border, and a drag also
  // fills the thumb with the lit colour.
  const COLORREF colour = ThumbColour == -1 ? ctrlTheme::FaceColour : COLORREF(ThumbColour);
  const COLORREF lit = (State() & StateHover) ? colourScale(colour, 10, 7) : colour;
  RECT inside = thumb_;
  if (inside.left < inside.right && inside.top < inside.bottom) {
    BorderDraw(1, 1, lit, &inside);
    ColourSet((State() & StateDragging) ? lit : colour);
    if (inside.left < inside.right && inside.top < inside.bottom)
      RectFill(inside);
  }
}
