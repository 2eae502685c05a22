/*
 * Turns mouse, wheel and pan input over a stepped edit into steps for the derived kind. Paint
 * copies the client rectangle into inner_ before the spin buttons take their strip, and Parts
 * rebuilds the button rectangles from that copy for hit testing. Button tracks each part's hover
 * bit, the mouse capture and the press and release. A wheel turn adds to accumulator_ and
 * invalidates; TextPaint then picks the digit under the pointer and posts DoOnMouseWheelSteps with
 * the whole notches. A left drag past the top or bottom edge feeds the same accumulator and calls
 * DoOnSpinSteps.
 */
#include "gui/controls/ctrlEdit_Spin.h"

#include <algorithm>
#include <memory>

#include "gui/controls/ctrlEdit_Rules.h"

ctrlEdit_Spin::ctrlEdit_Spin(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                             unsigned flags)
    : ctrlEdit_Base(parent, x, y, width, height, flags | FlagOwnStyles) {
  ctrlEdit_Base::StyleClear(StylePaste);
}

bool ctrlEdit_Spin::Leave() {
  // Taken before FocusLeave: the token expires if the commit's OnChange destroys the edit, so a
  // caller must not touch members when this returns false.
  const std::weak_ptr<const void> life = Life();
  FocusLeave();
  return !life.expired();
}

void ctrlEdit_Spin::Parts(PartRect& dropDown, PartRect& up, PartRect& down) const {
  RECT inner = inner_;
  if (inner.right <= inner.left) { // not painted yet
    const int b = int(BorderSize(borderStyle_, borderWidth_));
    inner = {b, b, int(width_) - b, int(height_) - b};
  }
  // The drop-down is a square of the inner height at the right end, and the spin buttons sit left
  // of it when it exists. Example: h 20 gives w 13, up rows top..top+8 and down rows
  // top+11..top+19, so the two middle rows hit neither.
  const int h = inner.bottom - inner.top;
  const int right = inner.right;
  dropDown = {right - h, inner.top, right, inner.bottom};
  const int end = (style_.load() & StyleDropDown) ? right - h : right;
  const int w = ((2 * h) / 3) | 1;
  up = {end - w, inner.top, end, inner.top + h / 2 - 1};
  down = {end - w, inner.bottom - (h / 2 - 1), end, inner.bottom};
}

bool ctrlEdit_Spin::Button(unsigned bit, const PartRect& part, unsigned blockers, MouseEv kind,
                           int /*keys*/, int step) {
  // With the left button held, the caller passes the other parts' hover bits as blockers; while
  // any of them is set, this part is not hovered and the event passes on.
  if (state_.load() & blockers)
    return false;
  if (!part.Contains(ctrlMousePos.x, ctrlMousePos.y)) {
    if (state_.fetch_and(~bit) & bit)
      Invalidate();
    return false;
  }
  // The first event inside only marks hover, sets the cursor and captures the mouse; a press or
  // release is acted on from the next event on.
  if (!(state_.fetch_or(bit) & bit)) {
    CursorSet(6);
    if (!MouseCaptured())
      MouseCapture();
    Invalidate();
    return true;
  }
  if (kind == MouseEv::LeftDown) {
    // Typed text is applied on the press; the step comes with the release.
    if (ctrlFocus == this)
      FocusLeave();
  } else if (kind == MouseEv::LeftUp) {
    MouseRelease();
    state_.fetch_and(~bit);
    Invalidate();
    if (step == 0)
      DoOnDropDown();
    else
      DoOnSpinSteps(step);
  }
  return true;
}

void ctrlEdit_Spin::MouseEvent(MouseEv kind, int keys, int wheel) {
  const bool leftHeld = keys & MK_LBUTTON;
  const bool editable = style_.load() & StyleFocusable;
  if (kind == MouseEv::Wheel) {
    // The wheel steps only over an editable edit that holds the capture, with no button part under
    // the pointer and the left button up. The pointer's x is recorded, and deltas add up in
    // accumulator_ until a paint turns them into whole notches.
    if (!(state_.load() & StateOverPart) && editable && MouseCaptured() && !leftHeld) {
      if (ctrlFocus == this && !Leave())
        return; // the typed text first; its OnChange destroyed the edit
      PressPos.x = ctrlMousePos.x;
      accumulator_ += wheel;
      Invalidate(); // the paint finds the digit and posts the steps
    }
    return;
  }
  const unsigned style = style_.load();
  if (style & (StyleDropDown | StyleSpinButtons)) {
    PartRect dropDown{}, up{}, down{};
    Parts(dropDown, up, down);
    if ((style & StyleDropDown) &&
        Button(StateOverDropDown, dropDown, leftHeld ? StateOverUp | StateOverDown : 0, kind, keys, 0))
      return;
    if (style & StyleSpinButtons) {
      if (Button(StateOverUp, up, leftHeld ? StateOverDropDown | StateOverDown : 0, kind, keys, 1))
        return;
      if (Button(StateOverDown, down, leftHeld ? StateOverUp | StateOverDropDown : 0, kind, keys, -1))
        return;
    }
  }
  if (state_.load() & StateOverPart)
    return;
  const ctrlPoint old = PressPos;
  ctrlEdit_Base::MouseEvent(kind, keys, wheel);
  if (!MouseCaptured()) {
    state_.fetch_and(~StateDragging);
    accumulator_ = 0;
    return;
  }
  if (PressPos.x != old.x && ctrlFocus != this)
    Invalidate(); // the digit under the pointer changed
  if (!leftHeld || PressPos.y == old.y || !editable)
    return;
  RECT inner = inner_;
  if (inner.bottom <= inner.top)
    inner = {0, 0, LONG(width_), LONG(height_)};
  const int y = PressPos.y;
  // Inside the edit's height a drag does nothing; stepping begins once the pointer is above or
  // below the inner rectangle.
  if (y > inner.top && y < inner.bottom)
    return;
  if (!(state_.fetch_or(StateDragging) & StateDragging))
    accumulator_ = 0;
  // Only pixels beyond the edge count, and upward movement is positive. Example: top 2, old y 5,
  // new y -8: from is 2 and the accumulator gains 10, which at one pixel per step gives 10 steps
  // up.
  const int from = y <= inner.top ? std::min(old.y, int(inner.top)) : std::max(old.y, int(inner.bottom));
  accumulator_ += from - y;
  const int steps = accumulator_ / int(dragPixelsPerStep_);
  if (steps == 0)
    return;
  // The remainder keeps its sign, so a partial step carries over to the next move in either
  // direction.
  accumulator_ %= int(dragPixelsPerStep_);
  if (ctrlFocus == this && !Leave())
    return;
  DoOnSpinSteps(steps * int(dragMultiplier_));
}

void ctrlEdit_Spin::GestureEnd() {
  ctrlMousePos = {-1, -1};
  MouseEvent(MouseEv::Move, 0, 0);
}

void ctrlEdit_Spin::GesturePan(bool begin) {
  // A pan replays as a move, a left press and then moves with the left button held, so it steps
  // like a mouse drag.
  if (begin) {
    MouseEvent(MouseEv::Move, 0, 0);
    MouseEvent(MouseEv::LeftDown, MK_LBUTTON, 0);
  } else {
    MouseEvent(MouseEv::Move, MK_LBUTTON, 0);
  }
}

void ctrlEdit_Spin::Paint() {
  ctrlWindow::Paint();
  // Copied before the spin strip is cut from client_, so Parts hit-tests the same rectangle this
  // paint used.
  inner_ = client_;
  const unsigned style = style_.load();
  if (!(style & (StyleDropDown | StyleSpinButtons)))
    return;
  const COLORREF c = TextColour();
  const COLORREF over = colourBlend(BackColour(), c, 2, 3);
  const uint32_t state = state_.load();
  if (style & StyleDropDown) {
    ColourSet((state & StateOverDropDown) ? over : c, true);
    DropArrowDraw();
  }
  if (style & StyleSpinButtons) {
    const int h = client_.bottom - client_.top;
    const int w = ((2 * h) / 3) | 1;
    LineWidth = 1.5f;
    client_.right -= w;
    const float d = 0.5f * float(h) - 2.0f;
    const float s = 0.25f * float(w) + 0.75f;
    const float cx = float(client_.right) + 0.5f * float(w) + 0.5f;
    const float top = float(client_.top), bottom = float(client_.bottom);
    ColourSet((state & StateOverUp) ? over : c, true);
    const D2D1_POINT_2F upArrow[] = {{cx - s, top + d}, {cx, top + 3.0f}, {cx + s, top + d}};
    PolylineDraw(upArrow, 3, false);
    ColourSet((state & StateOverDown) ? over : c, true);
    const D2D1_POINT_2F downArrow[] = {{cx - s, bottom - d}, {cx, bottom - 3.0f}, {cx + s, bottom - d}};
    PolylineDraw(downArrow, 3, false);
  }
}

void ctrlEdit_Spin::TextPaint(const std::string& text) {
  if ((style_.load() & StyleFocusable) && !text.empty() && MouseCaptured() && ctrlFocus != this) {
    if (state_.load() & StateOverPart) {
      selStart_ = selEnd_ = 0;
    } else {
      // 120 units make one notch, and the remainder waits. Example: 250 gives 2 notches and keeps
      // 10; -130 gives -1 and keeps -10.
      const int notches = accumulator_ / 120;
      accumulator_ -= 120 * notches;
      int rest = 0;
      const size_t caret = CaretFromX(text, rest);
      size_t i = 0;
      if (ctrlEditRules::WheelDigit(text, {caret, rest}, notches, i)) {
        selStart_ = i;
        selEnd_ = i + 1;
        // Stepped after the paint: OnChange must not run while drawing.
        if (notches)
          RunInUIThread(
              this,
              [this, i, notches] {
                // The text may change before the posted work runs, so the selection is clamped to
                // the current count; the derived kind reads the digit from its start.
                selStart_ = std::min(i, Count());
                selEnd_ = std::min(i + 1, Count());
                DoOnMouseWheelSteps(notches);
              },
              true);
      } else {
        selStart_ = selEnd_ = 0;
      }
    }
  }
  ctrlEdit_Base::TextPaint(text);
}
