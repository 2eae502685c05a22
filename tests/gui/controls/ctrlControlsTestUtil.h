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
    ctrlTest::IgnoreForeignFocus(top, &scripted_);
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
