// The base of the stepped-value edits (number, date, coordinate, time):
// an optional drop-down button, optional spin buttons, a vertical drag that
// steps, and the wheel over an unfocused, hovered edit, which steps the digit
// under the pointer. The derived kinds decide what a step means.
#pragma once

#include <cstdint>
#include <string>

#include "gui/controls/ctrlEdit_Base.h"

class ctrlEdit_Spin : public ctrlEdit_Base {
public:
  // Style bits.
  static constexpr unsigned StyleDropDown = 0x200;
  static constexpr unsigned StyleSpinButtons = 0x2000;
  // State bits: the mouse over a part, and a drag stepping.
  static constexpr unsigned StateOverDown = 0x400000;
  static constexpr unsigned StateOverDropDown = 0x800000;
  static constexpr unsigned StateOverUp = 0x1000000;
  static constexpr unsigned StateDragging = 0x2000000;
  static constexpr unsigned StateOverPart = StateOverDown | StateOverDropDown | StateOverUp;

  ctrlEdit_Spin(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, unsigned flags);

  // Draws frame, background and buttons and leaves Client() to the text.
  void Paint() override;
  // Starts the stepping of pending wheel notches, then draws the text.
  void TextPaint(const std::string& text);

  int32_t Accumulator() const { return accumulator_; }

  // ctrlWindow
  void GestureEnd() override;
  void GesturePan(bool begin) override;
  void MouseEvent(MouseEv kind, int keys, int wheel) override;

protected:
  // The drop-down button was clicked.
  virtual void DoOnDropDown() {}
  // Turn the digit at the selection start by that many notches.
  virtual void DoOnMouseWheelSteps(int /*notches*/) {}
  // +1 up button, -1 down button, or the whole steps of a drag.
  virtual void DoOnSpinSteps(int /*steps*/) {}

private:
  struct PartRect {
    int left, top, right, bottom;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  };
  // The parts in this edit's coordinates, from the last painted client.
  void Parts(PartRect& dropDown, PartRect& up, PartRect& down) const;
  // One button's share of a mouse event; true when the event is taken.
  bool Button(unsigned bit, const PartRect& part, unsigned blockers, MouseEv kind, int keys, int step);
  // Gives the focus away, which commits the typed text; false when the
  // owner's OnChange destroyed the edit meanwhile.
  bool Leave();

  int32_t accumulator_ = 0;
  uint32_t dragPixelsPerStep_ = 1;
  uint32_t dragMultiplier_ = 1;
  RECT inner_{}; // client rectangle after the frame, before the buttons
};
