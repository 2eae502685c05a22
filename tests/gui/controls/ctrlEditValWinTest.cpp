// The number edit under real window messages: what each key script
// commits, how often OnChange runs, the wheel and spin buttons, and a value
// set by the program while the user types.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "tests/gui/controls/ctrlEditRegional.h"
#include "tests/gui/controls/ctrlEditWinUtil.h"

namespace {

using editTest::Scene;
using editTest::Script;
using Model = ctrlEdit_ValModel;

// One key-script case: how the edit is set up (range, step, style, resolution, start value, and
// whether the length limit is lifted), the script to send, and the value, caption and OnChange
// count expected afterwards.
struct Row {
  const char* name;
  bool integer;
  double minimum, maximum, step;
  unsigned style;
  int32_t resolution;
  double start;
  bool noLimit;
  const char* script;
  double value;
  const char* caption;
  int changes;
};

// Builds a run of n copies of c, for the over-long digit scripts.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(CtrlEditVal, CommitTable) {
  // The long scripts live in static strings because rows keeps only their c_str() pointers, which
  // must stay valid through the loop.
  static const std::string nines20 = "{Focus}" + Repeat('9', 20) + "{Enter}";
  static const std::string nines310 = "{Focus}" + Repeat('9', 310) + "{Enter}";
  // In the clamp rows, 150 into 0..100 is expected to become 100. Holding 100, that is no change
  // and OnChange does not run; holding 50, it counts once. At resolution -2, 33.333 is shown as
  // "33.33" while ValueGet keeps 33.333, so focus, Esc or Enter without typing counts no change.
  const Row rows[] = {
      {"focus only keeps a rounded value", false, 0, 100, 1, 0, -2, 33.333, false, "{Focus}{Leave}",
       33.333, "33.33", 0},
      {"Esc keeps a rounded value", false, 0, 100, 1, 0, -2, 33.333, false, "{Focus}{Esc}", 33.333,
       "33.33", 0},
      {"typed then Esc", false, 0, 100, 1, 0, -2, 33.333, false, "{Focus}12{Esc}{Leave}", 33.333,
       "33.33", 0},
      {"Enter without typing", false, 0, 100, 1, 0, -2, 33.333, false, "{Focus}{Enter}", 33.333,
       "33.33", 0},
      {"typed value", false, 0, 100, 1, 0, -2, 33.333, false, "{Focus}12.5{Enter}", 12.5, "12.50", 1},
      {"150 into 0..100 holding 100", true, 0, 100, 1, 0, 0, 100, false, "{Focus}150{Enter}", 100,
       "100", 0},
      {"150 into 0..100 holding 50", true, 0, 100, 1, 0, 0, 50, false, "{Focus}150{Enter}", 100,
       "100", 1},
      {"negative quantising", true, -100, 100, 5, Model::StyleQuantise, 0, 0, false,
       "{Focus}-8{Enter}", -10, "-10", 1},
      {"minus only where allowed", true, 0, 100, 1, 0, 0, 7, false, "{Focus}-8{Enter}", 8, "8", 1},
      {"20 digits into a port", true, 1, 65535, 1, 0, 0, 80, false, nines20.c_str(), 65535, "65535",
       1},
      {"310 digits with wrap", false, 0, 360, 1, Model::StyleWrap, 0, 42, true, nines310.c_str(), 42,
       "42", 0},
      {"5k", false, 0, 1e9, 1, 0, 0, 0, false, "{Focus}5k{Enter}", 5000, "5.000", 1},
      {"2.5M", false, 0, 1e9, 1, 0, 0, 0, false, "{Focus}2.5M{Enter}", 2.5e6, "2500.000", 1},
      {"3 micro", false, -5, 5, 1, 0, -9, 0, false, "{Focus}3\xCE\xBC{Enter}", 3e-6, "3000", 1},
      {"a second point is ignored", false, 0, 100, 1, 0, -2, 0, false, "{Focus}1.2.5{Enter}", 1.25,
       "1.25", 1},
      {"Backspace", true, 0, 1000, 1, 0, 0, 0, false, "{Focus}123{Back}{Enter}", 12, "12", 1},
  };
  Scene scene;
  // One scene serves every row, and each row builds a fresh edit on it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ctrlEdit_Val edit(&scene.top, r.integer ? ctrlEdit_Val::FlagInteger : 0);
    scene.Place(edit, 10, 10, 240, 22);
    // The settings go in before ValueSet, so the start value is set under the row's range, step
    // and resolution.
    edit.RangeSet(r.minimum, r.maximum);
    edit.StepSet(r.step);
    edit.ResolutionSet(r.resolution);
    if (r.style)
      edit.StyleSet(r.style);
    if (r.noLimit)
      edit.MaxLengthSet(SIZE_MAX);
    edit.ValueSet(r.start);
    int changes = 0;
    // The handler is attached after ValueSet, so setting the start value is never counted as a
    // change.
    edit.OnChange = [&] { ++changes; };
    Script(scene, edit, r.script);
    // The tolerance is relative to the expected value, so an expected 0 would have to match
    // exactly.
    EXPECT_NEAR(edit.ValueGet(), r.value, std::fabs(r.value) * 1e-12);
    EXPECT_EQ(edit.Caption(), r.caption);
    EXPECT_EQ(changes, r.changes);
    // The focus goes back to the neutral control, so the next row's {Focus} is a real focus
    // change.
    scene.other.FocusSet();
  }
}

// With StyleUnbounded and no MaxLengthSet, typing 200 digits without Enter is expected to leave a
// caption exactly DefaultMaxLength bytes long.
TEST(CtrlEditVal, DefaultLimitBoundsTypedDigits) {
  Scene scene;
  ctrlEdit_Val edit(&scene.top, ctrlEdit_Val::FlagInteger);
  scene.Place(edit, 10, 10, 240, 22);
  edit.StyleSet(Model::StyleUnbounded);
  Script(scene, edit, "{Focus}" + Repeat('1', 200));
  EXPECT_EQ(edit.Caption().size(), ctrlEdit_Val::DefaultMaxLength);
}

// A program refresh of 50 arrives while "7" is typed. The typed text stays, and Enter commits 7
// from the earlier 20, which is one change.
TEST(CtrlEditVal, ValueSetWhileTypingKeepsTheTypedText) {
  Scene scene;
  ctrlEdit_Val edit(&scene.top, ctrlEdit_Val::FlagInteger);
  scene.Place(edit, 10, 10, 240, 22);
  int changes = 0;
  edit.OnChange = [&] { ++changes; };
  // The int64_t overload is used since the edit is an integer one.
  edit.ValueSet(int64_t(20));
  Script(scene, edit, "{Focus}7");
  edit.ValueSet(int64_t(50)); // the view's refresh
  EXPECT_EQ(edit.Caption(), "7");
  Script(scene, edit, "{Enter}");
  EXPECT_EQ(edit.ValueGetInt(), 7);
  EXPECT_EQ(changes, 1);
  // Without typing the refresh shows at once, also while focused.
  Script(scene, edit, "{Focus}");
  edit.ValueSet(int64_t(60));
  EXPECT_EQ(edit.Caption(), "60");
}

// The separator as the user's region writes it, also one of several bytes
// (U+066B): typed, shown, and an edited text keeps its fraction.
TEST(CtrlEditVal, RegionalSeparatorIsTypedAndShown) {
  // The second separator is a multi-byte UTF-8 sequence, which checks that typing and display
  // handle more than one byte.
  for (const std::string separator : {",", "\xD9\xAB"}) {
    SCOPED_TRACE(separator);
    // The regional override is made before the scene and the edit, so both are built under the
    // row's separator.
    ctrlEditRegional regional(utfLocale::Decimal, separator.c_str());
    Scene scene;
    ctrlEdit_Val edit(&scene.top, 0);
    scene.Place(edit, 10, 10, 240, 22);
    edit.ResolutionSet(-2);
    edit.ValueSet(1.5);
    // Resolution -2 pads 1.5 to two decimals, giving "1", the separator, then "50".
    EXPECT_EQ(edit.Caption(), "1" + separator + "50");
    Script(scene, edit, "{Focus}2" + separator + "25{Enter}");
    EXPECT_DOUBLE_EQ(edit.ValueGet(), 2.25);
    EXPECT_EQ(edit.Caption(), "2" + separator + "25");
    // The last digit of the shown text replaced.
    Script(scene, edit, "{Focus}{End}{Back}7{Enter}");
    EXPECT_DOUBLE_EQ(edit.ValueGet(), 2.27);
    EXPECT_EQ(edit.Caption(), "2" + separator + "27");
    // A second separator is refused.
    Script(scene, edit, "{Focus}{End}" + separator + "1{Enter}");
    // The refused separator leaves "2,27"; the 1 typed after it is appended, so 2.271 is
    // committed.
    EXPECT_DOUBLE_EQ(edit.ValueGet(), 2.271);
  }
}

// NaN and infinity are expected to show an empty caption, and a finite value brings the text back.
// On the 1..65535 port, 1e300 is expected to clamp to 65535, and a NaN after it leaves 65535.
TEST(CtrlEditVal, GarbageFromTheReceiverShowsEmpty) {
  Scene scene;
  ctrlEdit_Val edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 240, 22);
  edit.ValueSet(std::nan(""));
  EXPECT_EQ(edit.Caption(), "");
  edit.ValueSet(HUGE_VAL);
  EXPECT_EQ(edit.Caption(), "");
  edit.ValueSet(5.0);
  EXPECT_EQ(edit.Caption(), "5");
  ctrlEdit_Val port(&scene.top, ctrlEdit_Val::FlagInteger);
  port.RangeSet(int64_t(1), int64_t(65535));
  port.ValueSet(1e300);
  EXPECT_EQ(port.ValueGetInt(), 65535);
  port.ValueSet(std::nan(""));
  EXPECT_EQ(port.ValueGetInt(), 65535);
}

// Test access to the stepping hooks.
struct ValProbe : ctrlEdit_Val {
  using ctrlEdit_Val::ctrlEdit_Val;
  using ctrlEdit_Val::DoOnSpinSteps;
};

// In 0..360 with wrap and step 15, one step up from 350 gives 365, expected to wrap to 5. One step
// down goes back to 350, and each step counts as one change.
TEST(CtrlEditVal, SpinStepsAndWrap) {
  Scene scene;
  ValProbe edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 240, 22);
  edit.RangeSet(0.0, 360.0);
  edit.StyleSet(Model::StyleWrap | ctrlEdit_Spin::StyleSpinButtons);
  edit.StepSet(15.0);
  edit.ValueSet(350.0);
  int changes = 0;
  edit.OnChange = [&] { ++changes; };
  // The stepping hook is called directly through ValProbe, with no button pressed.
  edit.DoOnSpinSteps(1);
  EXPECT_DOUBLE_EQ(edit.ValueGet(), 5);
  edit.DoOnSpinSteps(-1);
  EXPECT_DOUBLE_EQ(edit.ValueGet(), 350);
  EXPECT_EQ(changes, 2);
}

// The wheel over the hovered, unfocused edit: the paint finds the digit,
// the step runs after it, never while drawing.
TEST(CtrlEditVal, WheelStepsTheDigitUnderThePointerAfterThePaint) {
  Scene scene;
  ctrlEdit_Val edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 240, 22);
  edit.ResolutionSet(-1);
  edit.ValueSet(12.5);
  ASSERT_EQ(edit.Caption(), "12.5");
  int changes = 0;
  bool duringPaint = false;
  edit.OnChange = [&] {
    ++changes;
    // Records whether any OnChange ran while the edit's StatePainting bit was set.
    duringPaint = duringPaint || (edit.State() & ctrlWindow::StatePainting);
  };
  // Drains pending messages so the edit has painted before the pointer arrives.
  ctrlTest::Drain();
  // Over the last digit: the text starts at the client's left (frame and
  // margin) and is measured the way the edit measures it.
  const int left = int(ctrlWindow::BorderSize(edit.BorderStyle(), edit.BorderWidth())) + 1;
  // Adding the measured width of "12." and two more pixels puts x inside the last digit, 5.
  const int x = left + int(edit.TextSize("12.", 3).Width) + 2;
  ctrlMousePos = {x, 10};
  // A move over the edit is expected to capture the mouse, which is what routes the wheel to it
  // while unfocused.
  edit.MouseEvent(ctrlWindow::MouseEv::Move, 0, 0);
  ASSERT_TRUE(edit.MouseCaptured());
  // -60 is half a notch, so it is only accumulated and nothing is stepped yet.
  edit.MouseEvent(ctrlWindow::MouseEv::Wheel, 0, -60);
  ctrlTest::Drain();
  EXPECT_EQ(edit.Accumulator(), -60) << "half a notch waits";
  // The second half completes the notch, and the tenths digit under the pointer is expected to
  // step 12.5 down to 12.4 once, after the paint rather than during it.
  edit.MouseEvent(ctrlWindow::MouseEv::Wheel, 0, -60);
  EXPECT_TRUE(ctrlTest::PumpUntil([&] { return changes > 0; }));
  EXPECT_DOUBLE_EQ(edit.ValueGet(), 12.4);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(duringPaint);
  edit.MouseRelease();
}

} // namespace
