// Axis steps, label texts and the label layout on the recording sink.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/utfLocale.h"
#include "gui/graph/graphAxis.h"
#include "tests/gui/graph/graphRecorder.h"

namespace {

using graphTest::Recorder;

using graphTest::DecimalPoint;

// Sets only range, flags and unit; every other field, Step included, keeps graphAxis's default, so
// callers that need a step assign it afterwards.
graphAxis MakeAxis(double min, double max, uint8_t flags, const char* unit = "") {
  graphAxis a;
  a.Min = min;
  a.Max = max;
  a.Flags = flags;
  a.Unit = unit;
  return a;
}

TEST(GraphAxis, ValueText) {
  // Pins the separator to a point for this test only, so the expected texts hold whatever the
  // user's locale; the destructor puts the old one back.
  DecimalPoint point(".");
  constexpr uint8_t SI = graphAxis::FlagSIPrefix;
  struct Case {
    const char* name;
    double min, max;
    uint8_t flags;
    const char* unit;
    double value, step;
    const char* text;
  };
  // Adjacent literals such as "0p" "s" join into one string, here 0ps; a zero-width range with
  // FlagSIPrefix is expected to take the pico prefix.
  const Case cases[] = {
      {"mega from 0..5 MHz", 0, 5e6, SI, "Hz", 2.5e6, 5e5, "2.5MHz"},
      {"kilo on a 5.5 kHz axis", 0, 5512.5, SI, "Hz", 1500, 500, "1.5kHz"},
      {"no prefix at about 1", -1, 1, SI, "", 0.5, 0.5, "0.5"},
      {"two decimals without SI", 0, 1, 0, "", 0.25, 0.05, "0.25"},
      {"six decimals with step 0", 0, 1, 0, "", 0.25, 0, "0.250000"},
      {"pico on a zero axis", 0, 0, SI, "s", 0, 1, "0p" "s"},
      {"pico", 0, 5e-12, SI, "s", 2e-12, 1e-12, "2ps"},
      {"nano", 0, 5e-9, SI, "s", 2e-9, 1e-9, "2ns"},
      {"micro sign", 0, 5e-6, SI, "s", 2e-6, 1e-6, "2\xC2\xB5s"},
      {"milli", 0, 0.5, SI, "V", 0.2, 0.1, "200mV"},
      {"giga", 0, 5e9, SI, "Hz", 2e9, 1e9, "2GHz"},
      {"tera", 0, 5e12, SI, "Hz", 2e12, 1e12, "2THz"},
      {"step 20 keeps no decimals", -100, 0, 0, "dB", -40, 20, "-40dB"},
      {"step 25 shows tens", 0, 100, 0, "", 50, 25, "50"},
      {"NaN step counts as none", 0, 1, 0, "", 0.5, std::nan(""), "0.500000"},
      {"negative step counts as none", 0, 1, 0, "", 0.5, -1, "0.500000"},
  };
  // One string serves every case and each check compares it whole, so these cases pass only if
  // ValueText replaces the text rather than appending to it.
  std::string out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeAxis(c.min, c.max, c.flags, c.unit).ValueText(out, c.value, c.step);
    EXPECT_EQ(out, c.text);
  }
  // A denormal step asks for 324 decimals; 40 are plenty.
  MakeAxis(0, 1, 0).ValueText(out, 0.5, 4.9e-324);
  // The expected text is 0. followed by 40 digits: the 5 and 39 zeros.
  EXPECT_EQ(out, "0.5" + std::string(39, '0'));
}

TEST(GraphAxis, ValueTextUsesTheRegionalSeparator) {
  DecimalPoint point(",");
  std::string out;
  MakeAxis(0, 5512.5, graphAxis::FlagSIPrefix, "Hz").ValueText(out, 1500, 500);
  EXPECT_EQ(out, "1,5kHz");
}

// The table shows graphAutoStep rounding up to the next of 1, 2 and 5 times a power of ten,
// strictly above the raw value (1 gives 2, 5 gives 10, 1234 gives 2000). It gives 0 for zero,
// negative, NaN and infinite input.
TEST(GraphAxis, AutoStepAndMultiples) {
  struct Case {
    double raw, step;
  };
  const Case cases[] = {{0.44, 0.5},  {1.0, 2.0},   {2.0, 5.0}, {3.0, 5.0},  {5.0, 10.0},
                        {7.0, 10.0},  {0.001, 0.002}, {1234, 2000}, {0, 0},     {-1, 0},
                        {std::nan(""), 0}, {INFINITY, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_DOUBLE_EQ(graphAutoStep(c.raw), c.step);
  }
  // graphIsMultiple must accept 1.0 as a multiple of 0.1, although 0.1 has no exact binary form,
  // and must refuse a zero step.
  EXPECT_TRUE(graphIsMultiple(1.0, 0.1));
  EXPECT_TRUE(graphIsMultiple(-40, 20));
  EXPECT_FALSE(graphIsMultiple(30, 20));
  EXPECT_FALSE(graphIsMultiple(1, 0));
}

// Odd ranges and steps: every loop ends and draws a bounded number of
// labels.
TEST(GraphAxis, LabelLoopsStopOnOddInput) {
  struct Case {
    const char* name;
    double min, max, step;
    uint8_t flags;
    uint32_t charWidth;
    unsigned panels;
    int height;
  };
  // L and A abbreviate the label and auto-step flags in the table; a charWidth of 0 makes the
  // recorder measure every text as zero wide.
  constexpr uint8_t L = graphAxis::FlagLabels, A = graphAxis::FlagAutoStep;
  const Case cases[] = {
      {"reversed range, auto step", 10, -10, 0, L | A, 6, 1, 200},
      {"NaN step", 0, 10, std::nan(""), L, 6, 1, 200},
      {"tiny step", 0, 10, 1e-12, L, 6, 1, 200},
      {"denormal step", 0, 10, 4.9e-324, L, 6, 1, 200},
      {"text measuring fails", 0, 10, 0, L | A, 0, 1, 200},
      {"1e17 wide range", -5e16, 5e16, 1, L, 6, 1, 200},
      {"1e17 wide, auto", -5e16, 5e16, 0, L | A, 6, 1, 200},
      {"many panels", 0, 1, 0, L | A, 6, 60, 200},
      {"panels without height", 0, 1, 0, L | A, 6, 500, 200},
      {"no height", 0, 1, 0, L | A, 6, 1, 0},
      {"huge negative minimum, step 0", -1e17, 0, 0, L, 6, 1, 200},
      {"positive range, step 0", 100, 200, 0, L, 6, 1, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    rec.charWidth = c.charWidth;
    graphRect client{0, 0, 400, c.height};
    graphAxisFrame frame;
    frame.client = &client;
    frame.controlBottom = c.height + 20;
    int events = 0;
    // Counts how often the axis asks its owner for a step; the owner here sets none.
    frame.stepEvent = [&] { ++events; };
    graphAxis y = MakeAxis(c.min, c.max, c.flags);
    y.Step = c.step;
    // Y is drawn first and may move client.left for its labels, so the X axis then draws into the
    // narrowed client rect.
    graphAxisYDraw(y, frame, rec, c.panels);
    graphAxis x = MakeAxis(c.min, c.max, c.flags);
    x.Step = c.step;
    graphAxisXDraw(x, frame, rec);
    // At most a label per pixel row and column, plus the two ends.
    EXPECT_LE(rec.Count('T'), size_t(400 + 2 + (c.height + 2) * 2 + 8));
    EXPECT_LE(events, 400);
  }
}

// With Step left at zero the labels come every 20 dB over -100..0 and print six decimals, as
// ValueText does for step 0.
TEST(GraphAxis, YLabelsWithStepZeroAndWithAutoStep) {
  DecimalPoint point(".");
  Recorder rec;
  graphRect client{0, 0, 300, 102};
  graphAxisFrame frame;
  frame.client = &client;
  graphAxis y = MakeAxis(-100, 0, graphAxis::FlagLabels, "dB");
  graphAxisYDraw(y, frame, rec, 1);
  const std::vector<std::string> expected{"0.000000dB",   "-20.000000dB", "-40.000000dB",
                                          "-60.000000dB", "-80.000000dB", "-100.000000dB"};
  EXPECT_EQ(rec.Texts(), expected);
  // The Y axis sets client.left to the widest label plus 2: -100.000000dB is 13 characters of 6
  // pixels each, so 80.
  EXPECT_EQ(client.left, int(std::string("-100.000000dB").size()) * 6 + 2);

  // -1..1 on a panel 100 high with font size 11 chooses the step 0.5.
  graphAxis a = MakeAxis(-1, 1, graphAxis::FlagLabels | graphAxis::FlagAutoStep);
  // A fresh rect, since the first draw moved client.left.
  graphRect c2{0, 0, 300, 102};
  frame.client = &c2;
  graphAxisYDraw(a, frame, rec, 1);
  // The step chosen by the auto search is written back into the axis.
  EXPECT_DOUBLE_EQ(a.Step, 0.5);
}

TEST(GraphAxis, XLabelsAtEndsWithStepZero) {
  DecimalPoint point(".");
  Recorder rec;
  graphRect client{0, 0, 300, 100};
  graphAxisFrame frame;
  frame.client = &client;
  frame.controlBottom = 120;
  graphAxis x = MakeAxis(0, 5512.5, graphAxis::FlagLabels | graphAxis::FlagSIPrefix, "Hz");
  graphAxisXDraw(x, frame, rec);
  // With step 0 only the ends are labelled, in kHz with six decimals, so 5512.5 Hz prints
  // 5.512500kHz.
  const std::vector<std::string> ends{"0.000000kHz", "5.512500kHz"};
  EXPECT_EQ(rec.Texts(), ends);
  // Clears the ops so that Texts below counts only the second axis.
  rec.ops.clear();
  graphAxis z = MakeAxis(-1, 1, graphAxis::FlagLabels);
  graphAxisXDraw(z, frame, rec);
  EXPECT_EQ(rec.Texts().size(), 3u) << "min, max and a centred 0";
}

TEST(GraphAxis, OwnerStepFromEventEndsTheSearch) {
  Recorder rec;
  graphRect client{0, 0, 600, 100};
  graphAxisFrame frame;
  frame.client = &client;
  graphAxis x = MakeAxis(0, 300, graphAxis::FlagLabels | graphAxis::FlagAutoStep);
  int events = 0;
  frame.stepEvent = [&] {
    ++events;
    x.Step = 60;
  };
  graphAxisXDraw(x, frame, rec);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(x.Step, 60);
  // Setting x.Step in the callback ends the search after one call, and 300 / 60 + 1 gives the six
  // labels.
  EXPECT_EQ(rec.Count('T'), 6u); // 0, 60, ..., 300
}

} // namespace
