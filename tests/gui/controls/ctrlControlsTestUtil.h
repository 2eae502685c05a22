// The scene of the control tests: a shown native window with the control
// under test at (10, 10), input sent in the control's coordinates.
#pragma once

#include <windows.h>

#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/ctrlTestUtil.h"

namespace ctrlControlsTest {

using controlsTest::Point;

struct SceneBase {
  SceneBase(int x, int y, unsigned w, unsigned h) : top(nullptr, x, y, w, h) {
    // The moves the system makes up from the real pointer, which other test
    // programs share and whose button is never held, would end a press of
    // ours, as would other test programs taking the focus.
    top.OnMessage = [this](unsigned message, WPARAM, LPARAM, LRESULT& result) {
      result = 0;
      return (message == WM_MOUSEMOVE && !scripted_) || ctrlTest::ForeignFocusMessage(message);
    };
  }
  // Everything repaints, twice over: a layout may ask for a second pass.
  void Paint() {
    top.InvalidateTree();
    ctrlTest::Drain();
    ctrlTest::Drain();
  }
  // A mouse message at (x, y) of the control placed at (10, 10).
  void Mouse(UINT message, WPARAM keys, int x, int y) {
    scripted_ = true;
    SendMessageW(top.Handle(), message, keys, Point(x + 10, y + 10));
    scripted_ = false;
  }
  ctrlTest::Probe top;

private:
  bool scripted_ = false;
};

} // namespace ctrlControlsTest
