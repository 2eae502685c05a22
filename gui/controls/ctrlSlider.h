// A value inside a range shown as a thumb on a track; with arrow buttons it
// is the scroll bar of lists and grids. Vertical sliders have their maximum
// at the top. OnChange reports only changes the user makes.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/ctrlWindow.h"

class ctrlButton;

class ctrlSlider : public ctrlWindow {
public:
  // Creation flags.
  static constexpr unsigned FlagArrows = 0x100;
  static constexpr unsigned FlagHorizontal = 0x200;
  // State bits.
  static constexpr unsigned StatePaging = 0x8000;
  static constexpr unsigned StateDragging = 0x10000;
  static constexpr unsigned StateHover = 0x20000;
  // The paging repeat (ms).
  static constexpr uint32_t PagingPeriodMs = 250;

  ctrlSlider(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, unsigned flags);
  ~ctrlSlider() override;

  // Non-finite bounds are refused.
  void RangeSet(double a, double b);
  // Clamped into the range; NaN and infinities are refused. OnChange only
  // while the track or the thumb is held.
  void ValueSet(double v);
  // One page toward the pointer; nothing while the pointer is on the thumb.
  void PageStep();
  void TrackWidthSet(unsigned w);

  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }
  double Value() const { return value_; }
  unsigned TrackWidth() const { return trackWidth_; }
  // Of the last paint, in the slider's coordinates.
  const RECT& ThumbRect() const { return thumb_; }
  uint32_t ThumbLength() const { return thumbLength_; }
  ctrlButton* DecrementButton() const { return decrement_; }
  ctrlButton* IncrementButton() const { return increment_; }
  bool IsPaging() const { return (State() & StatePaging) != 0; }
  bool IsDragging() const { return (State() & StateDragging) != 0; }

  void GestureEnd() override;
  void GesturePan(bool begin) override;
  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;
  // Disabling or hiding ends a held track or thumb.
  void Enable(bool enable) override;
  void StateChanged() override;

  double PageSize = 1.0;
  double Step = 1.0;
  std::function<void()> OnChange;
  int32_t ThumbColour = -1;
  // The thumb's share of the free track length; owners set it and
  // invalidate.
  float ThumbFraction = 0.1f;

private:
  bool Horizontal() const { return (Flags() & FlagHorizontal) != 0; }
  bool OnThumb(int x, int y) const;
  // Stores a clamped value; true when it changed.
  bool Store(double v);
  void Changed(); // OnChange, last
  void StepBy(double delta); // the arrow buttons
  void PagingTick();
  // Ends paging and dragging, whatever ended them.
  void PressEnd();

  ctrlButton* decrement_ = nullptr;
  ctrlButton* increment_ = nullptr;
  int32_t dragOffset_ = 0;
  int32_t wheelRemainder_ = 0;
  RECT thumb_{};
  RECT track_{}; // the client of the last paint, inside the arrow buttons
  uint32_t thumbLength_ = 0;
  double maximum_ = 100.0;
  double minimum_ = 0.0;
  double value_ = 50.0;
  uint32_t trackWidth_ = 4;
};
