#include "gui/controls/ctrlButton.h"

#include <algorithm>
#include <vector>

#include "gui/controls/ctrlGlyph.h"
#include "gui/ctrlTimer.h"

namespace {

// Rings are built by RingJoin and so are proper; the bound only keeps a
// walk finite whatever happens.
constexpr size_t kRingLimit = 4096;

bool IsToggle(uint8_t kind) { return kind == ctrlButton::Toggle || kind == ctrlButton::ToggleHold; }

} // namespace

// ---- Construction ----

ctrlButton::ctrlButton(ctrlWindow* parent, const std::string& caption, unsigned flags)
    : ctrlWindow(parent, 0, 0, 10, 10, flags) {
  CaptionSet(caption.c_str());
  Init(0);
}

ctrlButton::ctrlButton(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, uint8_t glyph,
                       unsigned flags)
    : ctrlWindow(parent, x, y, w, h, flags) {
  CaptionSet("");
  Init(glyph);
}

ctrlButton::ctrlButton(ctrlWindow* parent, const char* caption, unsigned flags)
    : ctrlWindow(parent, 0, 0, 10, 10, flags) {
  CaptionSet(caption);
  Init(0);
}

ctrlButton::ctrlButton(ctrlWindow* parent, uint8_t glyph, unsigned flags)
    : ctrlWindow(parent, 0, 0, 10, 10, flags) {
  CaptionSet("");
  Init(glyph);
}

void ctrlButton::Init(uint8_t glyph) {
  glyph_ = glyph;
  BorderStyleSet(1);
}

ctrlButton::~ctrlButton() {
  state_.fetch_or(StateClosing);
  // A tick of ours may be running on the timer thread: it ends before any
  // member goes.
  TimerStop();
  RingLeave();
  OnClick = nullptr;
}

// ---- Operations ----

void ctrlButton::CheckedSet(bool checked) { CheckedChange(checked); }

bool ctrlButton::CheckedChange(bool checked) {
  if (kind_ < Radio || checked_ == checked)
    return true;
  checked_ = checked;
  state_.fetch_and(~StatePressed);
  if (checked) {
    // Collected first: a member's handler may destroy members of the ring.
    std::vector<std::pair<ctrlButton*, std::weak_ptr<const void>>> members;
    for (ctrlButton* m = ringNext_; m && m != this && members.size() < kRingLimit; m = m->ringNext_)
      members.emplace_back(m, m->Life());
    const std::weak_ptr<const void> life = Life();
    for (auto& [m, alive] : members) {
      if (alive.expired() || !m->checked_)
        continue;
      m->CheckedChange(false);
      if (!alive.expired() && IsToggle(m->kind_) && !(m->state_.load() & StateInClick))
        m->Click();
      if (life.expired())
        return false;
    }
  }
  Invalidate(true);
  return true;
}

void ctrlButton::PressedSet(bool pressed) {
  const bool was = (state_.load() & StatePressed) != 0;
  if (was == pressed)
    return;
  state_.fetch_xor(StatePressed);
  if (!pressed)
    TimerStop();
  Invalidate(true);
}

void ctrlButton::KindSet(uint8_t kind) {
  if (kind == kind_)
    return;
  kind_ = kind;
  Invalidate(true);
}

void ctrlButton::GlyphSet(uint8_t glyph) {
  if (glyph == glyph_)
    return;
  glyph_ = glyph;
  Invalidate(true);
}

void ctrlButton::DoOnClick() { Click(); }

bool ctrlButton::Click() {
  if (state_.fetch_or(StateInClick) & StateInClick)
    return true;
  const std::weak_ptr<const void> life = Life();
  // A copy: the handler may replace OnClick or destroy the button.
  const std::function<void()> handler = OnClick;
  if (handler)
    handler();
  if (life.expired())
    return false;
  state_.fetch_and(~StateInClick);
  return true;
}

void ctrlButton::RingJoin(ctrlButton& member) {
  if (&member == this)
    return;
  RingLeave();
  if (!member.ringNext_)
    member.ringNext_ = &member; // a ring of one for the moment
  ringNext_ = member.ringNext_;
  member.ringNext_ = this;
}

void ctrlButton::RingLeave() {
  if (!ringNext_)
    return;
  ctrlButton* before = ringNext_;
  for (size_t n = 0; before->ringNext_ != this && n < kRingLimit; ++n)
    before = before->ringNext_;
  if (before->ringNext_ == this) {
    before->ringNext_ = ringNext_;
    if (before->ringNext_ == before)
      before->ringNext_ = nullptr; // one member left: no ring
  }
  ringNext_ = nullptr;
}

// ---- Presses and the repeat ----

void ctrlButton::TimerStop() {
  if (ctrlTimer.Owner() == this)
    ctrlTimer.Stop();
}

void ctrlButton::PressEnd() {
  const unsigned was = state_.fetch_and(~(StatePressed | StateArmed));
  if (was & StatePressed) {
    TimerStop();
    Invalidate(true);
  }
}

void ctrlButton::RepeatStart() {
  const uint32_t delay = std::max(RepeatDelay, MinRepeatMs);
  const uint32_t period = std::max(RepeatPeriod, MinRepeatMs);
  repeatPosted_.store(false);
  ctrlTimer.Start(
      this, Life(),
      [this, period] {
        // The timer thread: only the state word, the flag and a post.
        ctrlTimer.PeriodSet(period);
        if (!(state_.load() & StatePressed) || repeatPosted_.exchange(true))
          return;
        RunInUIThread(
            this,
            [this] {
              repeatPosted_.store(false);
              RepeatClick();
            },
            true);
      },
      delay);
}

void ctrlButton::RepeatClick() {
  const unsigned s = state_.load();
  if ((s & StatePressed) && (s & StateArmed) && IsEnabled() && IsVisible() && MouseCaptured() &&
      ctrlTimer.Owner() == this) {
    Click();
    return;
  }
  if (!(s & StatePressed) || ctrlTimer.Owner() != this)
    return; // released meanwhile: nothing to end
  PressEnd();
}

// ---- Mouse ----

void ctrlButton::MouseEvent(MouseEv kind, int keys, int wheel) {
  switch (kind) {
  case MouseEv::Move:
    MoveEvent(keys);
    return;
  case MouseEv::LeftDown:
  case MouseEv::LeftDouble:
    DownEvent();
    return;
  case MouseEv::LeftUp:
    UpEvent();
    return;
  default:
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
}

void ctrlButton::MoveEvent(int keys) {
  const bool held = (keys & MK_LBUTTON) != 0;
  // The capture went away during a press (another program took it): the
  // press is over, and coming back does not revive it.
  if ((state_.load() & StateArmed) && !MouseCaptured())
    PressEnd();
  const bool over = unsigned(ctrlMousePos.x) < width_ && unsigned(ctrlMousePos.y) < height_ &&
                    !(kind_ == Radio && checked_);
  if (over) {
    if (!(state_.fetch_or(StateHover) & StateHover))
      Invalidate(true);
    if (!MouseCaptured())
      MouseCapture();
    CursorSet(10);
    if (!held)
      return;
  } else {
    if (state_.fetch_and(~StateHover) & StateHover)
      Invalidate(true);
    if (!held) {
      MouseRelease();
      return;
    }
  }
  if (!MouseCaptured())
    return;
  const bool armed = (state_.load() & StateArmed) != 0;
  const bool pressed = (state_.load() & StatePressed) != 0;
  switch (kind_) {
  case Push:
  case Repeat:
    // Only a press that began here shows down again (and never restarts a
    // repeat).
    if (armed || !over)
      PressedSet(over);
    break;
  case Toggle:
  case ToggleHold:
    if (!checked_) {
      Invalidate(true);
    } else if (over) {
      if (armed && !pressed)
        state_.fetch_or(StatePressed);
      Invalidate(true);
    } else if (kind_ == Toggle && pressed) {
      state_.fetch_and(~StatePressed);
      TimerStop();
      Invalidate(true);
    }
    break;
  default:
    break;
  }
}

void ctrlButton::DownEvent() {
  if (!(state_.load() & StateHover))
    return;
  // A second press without a move in between finds the capture given back
  // by the release: a press holds it.
  if (!MouseCaptured())
    MouseCapture();
  switch (kind_) {
  case Push:
  case Toggle:
  case ToggleHold:
    state_.fetch_or(StateArmed);
    state_.fetch_or(StatePressed);
    Invalidate(true);
    break;
  case Repeat: {
    if (state_.load() & StatePressed)
      return;
    state_.fetch_or(StatePressed | StateArmed);
    Invalidate(true);
    if (!OnClick)
      return; // shows as pressed only
    RepeatStart();
    Click(); // last: the handler may destroy the button
    break;
  }
  case Radio:
    if (checked_)
      return;
    if (CheckedChange(true))
      Click();
    break;
  default:
    break;
  }
}

void ctrlButton::UpEvent() {
  // A press whose capture was lost in between ends without a click. The
  // capture stays while the pointer is over the button, so that it hears
  // when the pointer leaves.
  const bool captured = MouseCaptured();
  const bool over = unsigned(ctrlMousePos.x) < width_ && unsigned(ctrlMousePos.y) < height_;
  if (!over)
    MouseRelease();
  const unsigned s = state_.fetch_and(~StateArmed);
  const bool valid = captured && (s & StateArmed) && (s & StatePressed);
  switch (kind_) {
  case Push:
  case Repeat:
    if (!(s & StatePressed))
      return;
    state_.fetch_and(~StatePressed);
    TimerStop();
    Invalidate(true);
    if (kind_ == Push && valid)
      Click();
    break;
  case Toggle:
  case ToggleHold:
    if (!(s & StatePressed))
      return;
    state_.fetch_and(~StatePressed);
    TimerStop();
    Invalidate(true);
    if (valid && (s & StateHover) && CheckedChange(!checked_))
      Click();
    break;
  default:
    break;
  }
}

void ctrlButton::Focused(bool gained) {
  state_.fetch_and(~StateKeyPress);
  ctrlWindow::Focused(gained);
  Invalidate(true); // the mark comes or goes
}

void ctrlButton::Enable(bool enable) {
  if (!enable)
    PressEnd();
  ctrlWindow::Enable(enable);
}

void ctrlButton::StateChanged() {
  if (!(state_.load() & StateVisible)) {
    state_.fetch_and(~StateHover);
    PressEnd();
  }
  ctrlWindow::StateChanged();
}

// ---- Painting ----

COLORREF ctrlButton::Shade(bool active) {
  COLORREF colour = backColour_ == -1 ? ctrlTheme::FaceColour : COLORREF(backColour_);
  if (active)
    colour = colourScale(colour, 10, 7);
  if (!IsEnabled())
    colour = colourScale(colour, 6, 7);
  return colour;
}

COLORREF ctrlButton::BackColour() {
  const unsigned s = state_.load();
  const bool hover = s & StateHover, pressed = s & StatePressed;
  return Shade(hover && pressed ? !checked_ : checked_);
}

COLORREF ctrlButton::FrameColour() {
  const bool hover = state_.load() & StateHover;
  return Shade(hover ? !checked_ : checked_);
}

COLORREF ctrlButton::CaptionResolved() const {
  return CaptionColour == -1 ? ctrlTheme::CaptionColour : COLORREF(CaptionColour);
}

void ctrlButton::Paint() {
  if (!IsEnabled()) {
    state_.fetch_and(~StateHover);
    PressEnd();
  }
  ctrlWindow::Paint();
  const RECT inside = client_;
  Face();
  // The keyboard's mark: a ring inside the border, a pixel of face
  // between them, only while the keys come here.
  RECT mark{inside.left + 1, inside.top + 1, inside.right - 1, inside.bottom - 1};
  if (ctrlFocus == this && mark.right - mark.left > 2 && mark.bottom - mark.top > 2)
    BorderDraw(1, 1, CaptionResolved(), &mark);
}

void ctrlButton::Face() {
  if (glyph_ == NoGlyph) {
    if (caption_.empty())
      return;
    ColourSet(CaptionResolved(), true);
    TextDraw(&client_, caption_.c_str(), 0x0F, caption_.size(), nullptr);
    if (flags_ & FlagAutoSize) {
      const TextExtent text = TextSize(caption_.c_str(), caption_.size());
      contentHeight_ = height_ - uint32_t(client_.bottom - client_.top) + text.Height;
      contentWidth_ = width_ - uint32_t(client_.right - client_.left) + text.Width;
    }
    return;
  }
  ctrlGlyphColours colours;
  colours.Caption = CaptionResolved();
  colours.Glyph = GlyphColour != -1 ? COLORREF(GlyphColour) : colours.Caption;
  colours.Back = BackColour();
  colours.Enabled = IsEnabled();
  if (ctrlGlyphDraw(*this, glyph_, client_, colours)) {
    contentHeight_ = 0;
    contentWidth_ = 0;
  }
}
