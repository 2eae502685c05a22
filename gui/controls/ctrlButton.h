// The toolkit's one button: a windowless control showing its caption or a
// glyph on a shaded face. Five kinds share it: push, auto-repeat, radio and
// two toggles; the last three carry a checked state and may be joined in a
// ring in which at most one member is checked.
//
// GUI thread only, except the repeat tick, which runs on the shared timer's
// thread and only posts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/ctrlWindow.h"

class ctrlButton : public ctrlWindow {
public:
  enum Kind : uint8_t { Push, Repeat, Radio, Toggle, ToggleHold };

  enum Glyph : uint8_t {
    NoGlyph = 0, // the caption is shown
    Plus = 1,
    PlusTriple,
    Minus,
    MinusTriple,
    Help,
    ChevronUp,
    ChevronUpBar,
    ChevronDown,
    ChevronDownBar,
    ChevronLeft,
    ChevronRight,
    DotSmall,
    DotLarge,
    Panel,
    Export,
    Import,
    Gear,
    ArrowsCircular,
    Save,
    Play,
    Record,
    Pause,
    Stop,
    ArcArrow = 26,
    PlayOutline,
    Pinwheel,
    PinwheelSmall,
    PinwheelMedium,
    PinwheelStruck,
    Waves,
    PulseNegative,
    Trace,
    TraceLevel,
    SpectrumWaterfall,
    Waterfall,
    EdgeRising,
    EdgeFalling,
    EdgeBoth,
    Locked,
    Unlocked,
    CloseCross,
    ZoomIn = 47,
    ZoomOut,
    ZoomRect,
    ZoomArrows,
    ZoomBars,
  };

  // State bits of the button (the window's state word).
  static constexpr unsigned StatePressed = 0x8000; // the face shows it held down
  static constexpr unsigned StateHover = 0x10000;
  static constexpr unsigned StateInClick = 0x20000; // OnClick is running
  static constexpr unsigned StateArmed = 0x40000;   // the press began on this button
  static constexpr unsigned StateKeyPress = 0x80000; // a key went down on it, focused

  // Repeat timing below this is raised to it (ms).
  static constexpr uint32_t MinRepeatMs = 20;

  ctrlButton(ctrlWindow* parent, const std::string& caption, unsigned flags);
  ctrlButton(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, uint8_t glyph,
             unsigned flags);
  ctrlButton(ctrlWindow* parent, const char* caption, unsigned flags);
  ctrlButton(ctrlWindow* parent, uint8_t glyph, unsigned flags);

  // Kinds 2 to 4 only, and only a change. Checking unchecks the rest of the
  // ring; an unchecked toggle member is clicked.
  void CheckedSet(bool checked);
  void PressedSet(bool pressed);
  void KindSet(uint8_t kind);
  void GlyphSet(uint8_t glyph);
  // Clicks through the re-entry guard.
  void DoOnClick();
  // A key press that the owner works (Space, Return): it lasts while the
  // focus stays here; any move of the focus ends it unclicked.
  void KeyPressBegin() { state_.fetch_or(StateKeyPress); }
  // Ends it; true when it was still on.
  bool KeyPressEnd() { return (state_.fetch_and(~StateKeyPress) & StateKeyPress) != 0; }

  // Rings: joining puts this button after `member` in member's ring (a
  // button in another ring leaves it first); leaving closes the gap. A
  // ring of one is no ring.
  void RingJoin(ctrlButton& member);
  void RingLeave();
  ctrlButton* RingNext() const { return ringNext_; }

  bool Checked() const { return checked_; }
  uint8_t KindGet() const { return kind_; }
  uint8_t GlyphGet() const { return glyph_; }
  bool IsPressed() const { return (state_.load() & StatePressed) != 0; }
  bool IsHover() const { return (state_.load() & StateHover) != 0; }

  std::function<void()> OnClick;
  int32_t CaptionColour = -1; // COLORREF, or -1 for the theme's
  uint32_t RepeatDelay = 0;   // ms from the press to the first repeated click
  uint32_t RepeatPeriod = 0;  // ms between later repeated clicks
  int32_t GlyphColour = -1;   // COLORREF, or -1 for the caption colour

  // ---- ctrlWindow ----
  ~ctrlButton() override;
  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;
  COLORREF BackColour() override;
  COLORREF FrameColour() override;
  void Enable(bool enable) override;
  void StateChanged() override;
  // Focused, the button shows a mark inside its border.
  void Focused(bool gained) override;

private:
  void Init(uint8_t glyph);
  // The caption or the glyph.
  void Face();
  // False when the handler destroyed the button.
  bool Click();
  bool CheckedChange(bool checked);
  // Ends a press: the mark, the armed bit and a repeat of ours.
  void PressEnd();
  void TimerStop();
  void RepeatStart();
  void RepeatClick(); // GUI thread, posted by the tick
  void MoveEvent(int keys);
  void DownEvent();
  void UpEvent();
  COLORREF Shade(bool active);
  COLORREF CaptionResolved() const;

  ctrlButton* ringNext_ = nullptr;
  std::atomic<bool> repeatPosted_{false}; // one repeated click in flight at most
  bool checked_ = false;
  uint8_t glyph_ = 0;
  uint8_t kind_ = Push;
};
