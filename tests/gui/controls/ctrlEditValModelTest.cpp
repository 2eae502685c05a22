// The number edit's value rules without a window: formatting with SI
// prefixes and the regional decimal separator, quantising, wrapping,
// clamping, parsing, wheel steps and prefix keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_ValModel.h"
#include "tests/gui/controls/ctrlEditRegional.h"

namespace {

using Model = ctrlEdit_ValModel;
constexpr unsigned kDouble = Model::StyleDecimalPoint;
constexpr unsigned kInteger = Model::StyleNoPrefix;

struct TextRow {
  const char* name;
  bool integer;
  double minimum, maximum;
  double value;
  int32_t resolution;
  uint32_t width;
  unsigned style;
  const char* dot;    // with "." as the regional separator
  const char* comma;  // with ","
  const char* prefix;
};

TEST(CtrlEditValModel, ValueTextTable) {
  const TextRow rows[] = {
      {"kilo by magnitude", false, 0, 1e6, 4500, 0, 0, kDouble, "4.500", "4,500", "k"},
      {"hundredths", false, 0, 100, 12.3456, -2, 0, kDouble, "12.35", "12,35", ""},
      {"milli in a small range", false, 0, 5, 2.5, -3, 0, kDouble, "2500", "2500", "m"},
      {"zero in a small range is pico", false, -5, 5, 0, 0, 0, kDouble, "0", "0", "p"},
      {"kilo with resolution", false, 0, 1e6, 4500, -2, 0, kDouble, "4.50000", "4,50000", "k"},
      {"micro", false, -1, 1, 0.002, 0, 0, kDouble, "2000", "2000", "\xCE\xBC"},
      {"mega by resolution", false, 0, 1e9, 2e6, 4, 0, kDouble, "2.00", "2,00", "M"},
      {"general format", false, 0, 1000, 123.456789, 0, 0, kDouble | Model::StyleGeneral,
       "123.456", "123,456", ""}, // the format records cut after one rounding
      {"explicit plus", false, 0, 100, 12.3456, -2, 0, kDouble | Model::StylePlus, "+12.35",
       "+12,35", ""},
      {"no prefix", false, 0, 1e6, 4500, 0, 0, kDouble | Model::StyleNoPrefix, "4500", "4500", ""},
      {"negative", false, -100, 100, -12.5, -1, 0, kDouble, "-12.5", "-12,5", ""},
      {"zero-filled width", false, 0, 100, 7.25, -2, 3, kDouble, "007.25", "007,25", ""},
      {"integer", true, 0, 100, 42, 0, 0, kInteger, "42", "42", ""},
      {"integer width", true, 0, 100000, 42, 0, 5, kInteger, "00042", "00042", ""},
      {"integer plus", true, -100, 100, 42, 0, 0, kInteger | Model::StylePlus, "+42", "+42", ""},
      {"integer negative", true, -100, 100, -7, 0, 0, kInteger, "-7", "-7", ""},
  };
  // U+066B, the Arabic decimal separator, takes two bytes.
  for (const std::string separator : {".", ",", "\xD9\xAB"}) {
    ctrlEditRegional regional(utfLocale::Decimal, separator.c_str());
    for (const TextRow& r : rows) {
      Model m(r.integer);
      m.RangeSet(r.minimum, r.maximum);
      m.Resolution = r.resolution;
      m.Width = r.width;
      ASSERT_TRUE(m.ValueSet(r.value, r.style) || r.value == 0) << r.name;
      std::string expected = separator == "," ? r.comma : r.dot;
      if (const size_t dot = expected.find('.'); dot != std::string::npos)
        expected.replace(dot, 1, separator);
      EXPECT_EQ(m.Text(r.style), expected) << r.name << " " << separator;
      EXPECT_EQ(m.Prefix, r.prefix) << r.name;
      // What is shown parses back to the value (within the shown digits).
      Model back(r.integer);
      back.RangeSet(r.minimum, r.maximum);
      back.Prefix = m.Prefix;
      back.Multiplier = m.Multiplier;
      back.Parse(m.Text(r.style), r.style);
      EXPECT_NEAR(back.ValueGet(), m.ValueGet(), std::fabs(r.value) * 1e-2 + 1e-9) << r.name;
    }
  }
}

TEST(CtrlEditValModel, NonFiniteValueShowsEmpty) {
  Model m(false);
  EXPECT_TRUE(m.ValueClear());
  EXPECT_EQ(m.Text(kDouble), "");
  EXPECT_FALSE(m.InRange());
  // The user's steps from no value refuse rather than make one up.
  EXPECT_FALSE(m.SpinSteps(1, kDouble));
  EXPECT_FALSE(m.WheelSteps("", 0, 1, kDouble));
  Model i(true);
  EXPECT_FALSE(i.ValueClear());
}

TEST(CtrlEditValModel, QuantiseWrapClampTable) {
  struct Row {
    const char* name;
    bool integer;
    double minimum, maximum, step;
    unsigned style;
    double in, out;
  } rows[] = {
      {"round half up", false, 0, 100, 1, Model::StyleQuantise, 2.5, 3},
      {"negative clamps", false, 0, 100, 1, Model::StyleQuantise, -0.5, 0},
      {"wrap above", false, 0, 360, 1, Model::StyleWrap, 370, 10},
      {"wrap below", false, 0, 360, 1, Model::StyleWrap, -10, 350},
      {"wrap lands on the start", false, 0, 360, 1, Model::StyleWrap, 360, 0},
      {"int 7 to 5", true, -100, 100, 5, Model::StyleQuantise, 7, 5},
      {"int 8 to 10", true, -100, 100, 5, Model::StyleQuantise, 8, 10},
      {"int 12 to 10", true, -100, 100, 5, Model::StyleQuantise, 12, 10},
      {"int -8 to -10 (floor, as the double kind)", true, -100, 100, 5, Model::StyleQuantise, -8, -10},
      {"int -3 to -5", true, -100, 100, 5, Model::StyleQuantise, -3, -5},
      {"double -8 to -10", false, -100, 100, 5, Model::StyleQuantise, -8, -10},
      {"double -3 to -5", false, -100, 100, 5, Model::StyleQuantise, -3, -5},
      {"int wrap", true, 0, 360, 1, Model::StyleWrap, -10, 350},
      {"int wrap of a huge double", true, 0, 360, 1, Model::StyleWrap, 1e300, -1},
      {"no clamp keeps 150", false, 0, 100, 1, Model::StyleNoClamp, 150, 150},
      {"unbounded keeps -5", false, 0, 100, 1, Model::StyleUnbounded, -5, -5},
      {"clamp above", false, 0, 100, 1, 0, 150, 100},
      {"int clamp in double before converting", true, 0, 65535, 1, 0, 1e20, 65535},
      {"int saturates unbounded", true, 0, 100, 1, Model::StyleUnbounded, 1e30,
       9223372036854775807.0},
  };
  for (const Row& r : rows) {
    Model m(r.integer);
    m.RangeSet(r.minimum, r.maximum);
    m.StepSet(r.step);
    m.ValueSet(r.in, r.style);
    if (r.out == -1) {
      EXPECT_GE(m.ValueGet(), r.minimum) << r.name;
      EXPECT_LT(m.ValueGet(), r.maximum) << r.name;
    } else {
      EXPECT_EQ(m.ValueGet(), r.out) << r.name;
    }
  }
}

TEST(CtrlEditValModel, NonFiniteInputIsRefused) {
  Model m(false);
  m.RangeSet(0.0, 360.0);
  m.ValueSet(42.0, Model::StyleWrap);
  EXPECT_FALSE(m.ValueSet(std::numeric_limits<double>::infinity(), Model::StyleWrap));
  EXPECT_FALSE(m.ValueSet(std::nan(""), 0));
  // 310 digits parse to infinity.
  EXPECT_FALSE(m.Parse(std::string(310, '9'), Model::StyleWrap));
  EXPECT_EQ(m.ValueGet(), 42.0);
  EXPECT_FALSE(m.RangeSet(0.0, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(m.RangeSet(5.0, 1.0));
}

TEST(CtrlEditValModel, IntegerParseSaturates) {
  Model port(true);
  port.RangeSet(int64_t(1), int64_t(65535));
  EXPECT_TRUE(port.Parse("99999999999999999999", kInteger)); // 20 digits
  EXPECT_EQ(port.ValueGetInt(), 65535);
  Model wide(true);
  wide.RangeSet(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  wide.Parse("-99999999999999999999", kInteger);
  EXPECT_EQ(wide.ValueGetInt(), std::numeric_limits<int64_t>::min());
  wide.Parse("99999999999999999999", kInteger);
  EXPECT_EQ(wide.ValueGetInt(), std::numeric_limits<int64_t>::max());
  // The integer kind ignores double bounds beyond its range.
  EXPECT_FALSE(wide.RangeSet(0.0, 1e19));
}

TEST(CtrlEditValModel, PrefixKeysAndTypedPrefixes) {
  struct Row {
    const char* name;
    double minimum, maximum;
    char32_t key;
    const char* typed;
    double value;
  } rows[] = {
      {"5k", -1e9, 1e9, 'k', "5", 5000},
      {"2.5M", -1e9, 1e9, 'M', "2.5", 2.5e6},
      {"3 micro by letter", -5, 5, 'u', "3", 3e-6},
      {"3 micro by the Greek letter", -5, 5, 0x03BC, "3", 3e-6},
      {"m is milli in a small range", -5, 5, 'm', "2", 2e-3},
      {"blank clears the prefix", -1e9, 1e9, ' ', "7", 7},
  };
  for (const Row& r : rows) {
    Model m(false);
    m.RangeSet(r.minimum, r.maximum);
    m.Prefix = "k";
    m.Multiplier = 1e3;
    ASSERT_TRUE(m.PrefixKey(r.key, kDouble)) << r.name;
    m.Parse(r.typed, kDouble);
    EXPECT_DOUBLE_EQ(m.ValueGet(), r.value) << r.name;
  }
  Model big(false);
  big.RangeSet(0.0, 1000.0);
  ASSERT_TRUE(big.PrefixKey('m', kDouble));
  EXPECT_EQ(big.Prefix, "M");
  Model hertz(false);
  hertz.Unit = "Hz";
  EXPECT_TRUE(hertz.PrefixKey('h', kDouble));
  EXPECT_FALSE(hertz.PrefixKey('x', kDouble));
  Model integer(true);
  EXPECT_FALSE(integer.PrefixKey('k', kInteger)); // no prefixes by default
  EXPECT_TRUE(integer.PrefixKey('k', 0));
  EXPECT_FALSE(integer.PrefixKey('u', 0)); // no fractions
  // An integer never keeps a prefix once shown again.
  integer.RangeSet(int64_t(0), int64_t(100000));
  integer.Parse("5", 0);
  EXPECT_EQ(integer.ValueGetInt(), 5000);
  EXPECT_EQ(integer.Text(0), "5000");
  EXPECT_EQ(integer.Prefix, "");
  EXPECT_EQ(integer.Multiplier, 1);
}

// The keys after the digits, in order: a unit or blank after a typed prefix
// ends the number and keeps the prefix ("10 kHz" is 10 000 Hz, never 10);
// typed without one, they mean no prefix ("500 Hz" over a shown "5 kHz"),
// in whatever letter case the unit is typed.
TEST(CtrlEditValModel, AUnitAfterATypedPrefixKeepsIt) {
  struct Row {
    const char* name;
    const char* keys; // typed after the digits
    double multiplier;
  } rows[] = {
      {"10 kHz", " kHz", 1e3},    {"10kHz", "kHz", 1e3},     {"1 MHz", " MHz", 1e6},
      {"10k Hz", "k Hz", 1e3},    {"10 k", " k", 1e3},       {"10k then blank", "k ", 1e3},
      {"10 KHZ", " KHZ", 1e3},    {"10 Hz", " Hz", 1},       {"10 hz", " hz", 1},
      {"10 HZ", " HZ", 1},        {"10", "", 1e3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Model m(false);
    m.RangeSet(0.25, 1e7);
    m.Unit = "Hz";
    m.ValueSet(5000.0, kDouble);
    m.Text(kDouble); // shown as "5" with "k"
    ASSERT_EQ(m.Prefix, "k");
    // The unit's other letters are the edit's to take or drop.
    for (const char* k = r.keys; *k; ++k)
      m.PrefixKey(char32_t(*k), kDouble);
    EXPECT_DOUBLE_EQ(m.Multiplier, r.multiplier);
    m.Parse("10", kDouble);
    EXPECT_DOUBLE_EQ(m.ValueGet(), 10 * r.multiplier);
    // Shown again, the value chooses its own prefix: a unit typed next
    // means none again.
    m.Text(kDouble);
    ASSERT_TRUE(m.PrefixKey('H', kDouble));
    EXPECT_DOUBLE_EQ(m.Multiplier, 1);
  }
}

TEST(CtrlEditValModel, WheelSteps) {
  Model m(false);
  m.RangeSet(0.0, 100.0);
  m.ValueSet(12.5, kDouble);
  EXPECT_TRUE(m.WheelSteps("12.5", 3, -1, kDouble)); // last digit down: 0.1
  EXPECT_DOUBLE_EQ(m.ValueGet(), 12.4);
  EXPECT_TRUE(m.WheelSteps("12.4", 0, 1, kDouble)); // tens
  EXPECT_DOUBLE_EQ(m.ValueGet(), 22.4);
  {
    ctrlEditRegional regional(utfLocale::Decimal, ",");
    EXPECT_TRUE(m.WheelSteps("22,4", 1, 2, kDouble));
    EXPECT_DOUBLE_EQ(m.ValueGet(), 24.4);
  }
  // The multiplier scales the step: 4.500 k, units digit up.
  Model k(false);
  k.RangeSet(0.0, 1e6);
  k.ValueSet(4500.0, kDouble);
  k.Text(kDouble);
  EXPECT_TRUE(k.WheelSteps("4.500", 0, 1, kDouble));
  EXPECT_DOUBLE_EQ(k.ValueGet(), 5500);

  Model i(true);
  i.RangeSet(int64_t(0), int64_t(100));
  i.StepSet(int64_t(5));
  const unsigned q = kInteger | Model::StyleQuantise;
  i.ValueSet(int64_t(10), q);
  EXPECT_TRUE(i.WheelSteps("10", 1, 1, q)); // never less than the step
  EXPECT_EQ(i.ValueGetInt(), 15);
  EXPECT_TRUE(i.WheelSteps("15", 0, -1, q));
  EXPECT_EQ(i.ValueGetInt(), 5);
  // Without quantising a step of 5 still rounds the digit's delta up to it.
  Model j(true);
  j.RangeSet(int64_t(-1000), int64_t(1000));
  j.StepSet(int64_t(5));
  j.ValueSet(int64_t(0), kInteger);
  EXPECT_TRUE(j.WheelSteps("0", 0, -1, kInteger));
  EXPECT_EQ(j.ValueGetInt(), -5);
  // Spin steps saturate instead of overflowing.
  Model s(true);
  s.RangeSet(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  s.StepSet(std::numeric_limits<int64_t>::max());
  s.ValueSet(std::numeric_limits<int64_t>::max(), kInteger);
  s.SpinSteps(3, kInteger);
  EXPECT_EQ(s.ValueGetInt(), std::numeric_limits<int64_t>::max());
}

} // namespace
