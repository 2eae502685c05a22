// The slider in a native window: thumb geometry, paging driven by the
// shared timer's ticks, dragging, the wheel, and every way a press ends.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlSlider.h"
#include "gui/ctrlTimer.h"
#include "tests/gui/controls/ctrlControlsTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;
using M = ctrlWindow::MouseEv;

using ctrlControlsTest::Point;

// A vertical slider without arrows whose client runs from 0 to 118.
struct Scene : ctrlControlsTest::SceneBase {
  explicit Scene(unsigned flags = 0, unsigned w = 20, unsigned h = 118)
      : SceneBase(40, 40, 300, 300) {
    slider = new ctrlSlider(&top, 10, 10, w, h, flags);
    slider->OnChange = [this] { ++changes; };
    slider->Show();
    top.Show();
    Paint();
  }
  ~Scene() { ctrlTimer.Stop(); }
  // One paging tick as the timer thread would deliver it, then a paint.
  // The tick runs on the timer thread: its work is waited for before the
  // pump, or a slow timer thread would post it after the pump was done.
  // A tick that ended the press stops the timer, and then nothing comes.
  void Tick() {
    ctrlTimer.Signal();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ctrlWindow::PostedPending() == 0 && ctrlTimer.IsRunning() &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ctrlWindow::PostedPending() > 0 || !ctrlTimer.IsRunning()) << "no tick came";
    ctrlTest::PumpUntil([] { return ctrlWindow::PostedPending() == 0; });
    Paint();
  }
  ctrlSlider* slider;
  int changes = 0;
};

TEST(CtrlSlider, ThumbGeometry) {
  Scene s;
  // free 116, thumb 11, travel 105, pos 52 for the value 50.
  EXPECT_EQ(s.slider->ThumbRect().top, 54);
  EXPECT_EQ(s.slider->ThumbRect().bottom, 65);
  EXPECT_EQ(s.slider->ThumbRect().left, 1);
  EXPECT_EQ(s.slider->ThumbLength(), 11u);
  s.slider->RangeSet(-14, 0);
  EXPECT_EQ(s.slider->Value(), 0); // pulled into the range, no OnChange
  s.slider->ValueSet(-3);
  EXPECT_EQ(s.slider->Value(), -3);
  EXPECT_EQ(s.changes, 0);
  // Non-finite values and bounds are refused.
  s.slider->ValueSet(std::nan(""));
  s.slider->ValueSet(std::numeric_limits<double>::infinity());
  s.slider->RangeSet(std::nan(""), 5);
  EXPECT_EQ(s.slider->Value(), -3);
  EXPECT_EQ(s.slider->Minimum(), -14);
  EXPECT_EQ(s.slider->Maximum(), 0);
  s.Paint();
  EXPECT_GE(s.slider->ThumbRect().bottom, s.slider->ThumbRect().top);
}

TEST(CtrlSlider, PagingStopsUnderThePointer) {
  Scene s;
  s.slider->PageSize = 10;
  // Below the thumb: one page at once.
  s.Mouse(WM_MOUSEMOVE, 0, 5, 99);
  s.Mouse(WM_MOUSEMOVE, 0, 5, 100);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 100);
  EXPECT_TRUE(s.slider->IsPaging());
  EXPECT_EQ(s.slider->Value(), 40);
  EXPECT_EQ(s.changes, 1);
  EXPECT_TRUE(ctrlTimer.IsRunning());
  EXPECT_EQ(ctrlTimer.Period(), ctrlSlider::PagingPeriodMs);
  s.Paint();
  for (int i = 0; i < 6; ++i)
    s.Tick();
  // 30, 20, 10: then the thumb (96 to 107) covers y = 100 and paging
  // changes nothing more.
  EXPECT_EQ(s.slider->Value(), 10);
  EXPECT_EQ(s.changes, 4);
  EXPECT_LE(s.slider->ThumbRect().top, 100);
  EXPECT_GE(s.slider->ThumbRect().bottom, 100);
  s.Mouse(WM_LBUTTONUP, 0, 5, 100);
  EXPECT_FALSE(s.slider->IsPaging());
  EXPECT_FALSE(ctrlTimer.IsRunning());
  EXPECT_FALSE(s.slider->MouseCaptured());
}

TEST(CtrlSlider, EveryEndOfAPressStopsPaging) {
  Scene s;
  s.slider->PageSize = 1;
  const auto press = [&] {
    s.Mouse(WM_MOUSEMOVE, 0, 5, 8);
    s.Mouse(WM_MOUSEMOVE, 0, 5, 9);
    s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 9); // above the thumb
    ASSERT_TRUE(s.slider->IsPaging());
  };
  // The release while the range is empty (a grid whose rows went away).
  press();
  s.slider->RangeSet(5, 5);
  s.Mouse(WM_LBUTTONUP, 0, 5, 9);
  EXPECT_FALSE(s.slider->IsPaging());
  EXPECT_FALSE(ctrlTimer.IsRunning());
  s.slider->RangeSet(0, 100);
  s.slider->ValueSet(50);
  s.Paint();
  // Disabling.
  press();
  s.slider->Enable(false);
  EXPECT_FALSE(s.slider->IsPaging());
  EXPECT_FALSE(ctrlTimer.IsRunning());
  s.slider->Enable(true);
  s.Paint();
  // Hiding.
  press();
  s.slider->Hide();
  EXPECT_FALSE(s.slider->IsPaging());
  s.slider->Show();
  s.Paint();
  // Capture taken away: the next tick ends it.
  press();
  ReleaseCapture();
  Drain();
  const double before = s.slider->Value();
  s.Tick();
  EXPECT_FALSE(s.slider->IsPaging());
  EXPECT_EQ(s.slider->Value(), before);
  // A move with no button held ends a press whose release went elsewhere.
  s.Paint();
  press();
  s.Mouse(WM_MOUSEMOVE, 0, 5, 12);
  EXPECT_FALSE(s.slider->IsPaging());
  EXPECT_FALSE(ctrlTimer.IsRunning());
}

TEST(CtrlSlider, DragAndWheel) {
  Scene s(ctrlSlider::FlagHorizontal, 118, 20);
  // Horizontal: thumb 11 long at 1 + 52.
  EXPECT_EQ(s.slider->ThumbRect().left, 53);
  s.Mouse(WM_MOUSEMOVE, 0, 57, 9);
  s.Mouse(WM_MOUSEMOVE, 0, 58, 10);
  EXPECT_TRUE(s.slider->State() & ctrlSlider::StateHover);
  EXPECT_TRUE(s.slider->MouseCaptured());
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 58, 10);
  EXPECT_TRUE(s.slider->IsDragging());
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 300, 10);
  EXPECT_EQ(s.slider->Value(), 100);
  s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, -300, 10);
  EXPECT_EQ(s.slider->Value(), 0);
  EXPECT_EQ(s.changes, 2);
  s.Mouse(WM_LBUTTONUP, 0, -300, 10);
  EXPECT_FALSE(s.slider->IsDragging());
  EXPECT_FALSE(s.slider->MouseCaptured());
  // The pan gesture drags as the mouse does.
  s.Paint();
  const RECT t = s.slider->ThumbRect();
  ctrlMousePos = {t.left + 2, 10};
  s.slider->GesturePan(true);
  EXPECT_TRUE(s.slider->IsDragging());
  ctrlMousePos = {400, 10};
  s.slider->GesturePan(false);
  EXPECT_EQ(s.slider->Value(), 100);
  s.slider->GestureEnd();
  EXPECT_FALSE(s.slider->IsDragging());
  // Three deltas of 40 raise the value one step, with one OnChange.
  s.slider->ValueSet(50);
  s.changes = 0;
  for (int i = 0; i < 3; ++i)
    s.slider->MouseEvent(M::Wheel, 0, 40);
  EXPECT_EQ(s.slider->Value(), 51);
  EXPECT_EQ(s.changes, 1);
  s.slider->MouseEvent(M::Wheel, 0, -360);
  EXPECT_EQ(s.slider->Value(), 48);
  EXPECT_EQ(s.changes, 2);
  // The handler may destroy the slider.
  s.slider->OnChange = [&] { s.slider->Destroy(); };
  s.slider->MouseEvent(M::Wheel, 0, 120);
  EXPECT_EQ(s.top.FirstChild(), nullptr);
}

// A press on the thumb takes the capture whether or not the thumb was
// hovered; once the press ends the slider keeps it only while the pointer is
// on the thumb, so a click on another control reaches that control.
TEST(CtrlSlider, EndOfAPressGivesTheCaptureBack) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> press; // leaves the press ended
    bool onThumb;                      // where the pointer is when it ends
  };
  // The thumb spans y = 54..65 at the value 50 and 37..48 at 66: a program
  // change puts it under a pointer that did not move.
  const Case cases[] = {
      {"released on a thumb that came under a still pointer",
       [](Scene& s) {
         s.Mouse(WM_MOUSEMOVE, 0, 5, 40);
         s.slider->ValueSet(66);
         s.Paint();
         s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 40);
         s.Mouse(WM_LBUTTONUP, 0, 5, 40);
       },
       true},
      {"dragged off and released there",
       [](Scene& s) {
         s.Mouse(WM_MOUSEMOVE, 0, 5, 40);
         s.slider->ValueSet(66);
         s.Paint();
         s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 40);
         s.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 5, 300);
         s.Mouse(WM_LBUTTONUP, 0, 5, 300);
       },
       false},
      {"a pan gesture",
       [](Scene& s) {
         ctrlMousePos = {5, 60};
         s.slider->GesturePan(true);
         ctrlMousePos = {5, 400};
         s.slider->GesturePan(false);
         s.slider->GestureEnd();
       },
       false},
      {"a pan gesture ending on the thumb",
       [](Scene& s) {
         ctrlMousePos = {5, 60};
         s.slider->GesturePan(true);
         ctrlMousePos = {5, 58};
         s.slider->GesturePan(false);
         ctrlMousePos = {5, s.slider->ThumbRect().top + 1};
         s.slider->GestureEnd();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    auto* other = new Probe(&s.top, 100, 150, 50, 50);
    other->Show();
    s.Paint();
    c.press(s);
    EXPECT_FALSE(s.slider->IsDragging());
    EXPECT_EQ(s.slider->MouseCaptured(), c.onThumb);
    EXPECT_EQ((s.slider->State() & ctrlSlider::StateHover) != 0, c.onThumb);
    // Off the thumb, then a click on the other control.
    s.Paint();
    s.Mouse(WM_MOUSEMOVE, 0, 100, 160);
    EXPECT_FALSE(s.slider->MouseCaptured());
    s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 160);
    s.Mouse(WM_LBUTTONUP, 0, 100, 160);
    const auto& got = other->mouse;
    EXPECT_TRUE(got.size() >= 2 && got[got.size() - 2].kind == M::LeftDown &&
                got.back().kind == M::LeftUp)
        << "the click reached the other control";
  }
}

} // namespace

namespace {

TEST(CtrlSlider, ArrowButtons) {
  Scene s(ctrlSlider::FlagArrows, 20, 140);
  ASSERT_NE(s.slider->IncrementButton(), nullptr);
  ASSERT_NE(s.slider->DecrementButton(), nullptr);
  // Vertical: the increment button on top, both square.
  EXPECT_EQ(s.slider->IncrementButton()->Y(), 0);
  EXPECT_EQ(s.slider->DecrementButton()->Y(), 120);
  EXPECT_EQ(s.slider->DecrementButton()->Height(), 20u);
  // The track lies between them.
  EXPECT_EQ(s.slider->ThumbRect().bottom, 120 - 44 - 1); // free 98, thumb 9, travel 89
  s.Mouse(WM_MOUSEMOVE, 0, 10, 9);
  s.Mouse(WM_MOUSEMOVE, 0, 10, 10);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  s.Mouse(WM_LBUTTONUP, 0, 10, 10);
  EXPECT_EQ(s.slider->Value(), 51);
  EXPECT_EQ(s.changes, 1);
  s.Mouse(WM_MOUSEMOVE, 0, 10, 129); // leaves the increment button's capture
  s.Mouse(WM_MOUSEMOVE, 0, 10, 130);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 130);
  s.Mouse(WM_LBUTTONUP, 0, 10, 130);
  EXPECT_EQ(s.slider->Value(), 50);
  EXPECT_EQ(s.changes, 2);
  EXPECT_FALSE(ctrlTimer.IsRunning());
  // At the maximum an arrow changes nothing and reports nothing.
  s.slider->ValueSet(100);
  s.Mouse(WM_MOUSEMOVE, 0, 10, 12);
  s.Mouse(WM_MOUSEMOVE, 0, 10, 11);
  s.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 11);
  s.Mouse(WM_LBUTTONUP, 0, 10, 11);
  EXPECT_EQ(s.changes, 2);
}

} // namespace
