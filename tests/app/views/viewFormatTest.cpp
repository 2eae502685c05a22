// What the receiver views show: metrics, boxes, grid cells, unit switches
// and status texts, without any control.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/views/viewFormat.h"
#include "tests/engine/tsip/tsipPackets.h"

namespace {

using namespace viewFormat;

// Quiet NaN and infinity stand for the garbage a receiver may send. The double NaN goes to the
// value helpers and TruncatedToInteger, and the float ones go into VisSat angles and C/N0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One expected result of MetricsAt: the scale s, the signal column count passed as its second
// argument, and each metric the test compares field by field.
struct MetricsCase {
  const char* name;
  float s;
  uint64_t signals;
  unsigned K, C, W, half, third, quarter, T, R, G, headerRow, row;
};

// In every row the caption widths tile the full width W with 4-pixel gaps, and W is C + 8: at 100
// %, 2 x 110 + 4, 3 x 72 + 8 and 4 x 53 + 12 all give 224 = 216 + 8. Between rows of the same
// scale only G changes with the signal count: 205 for one signal and 331 for three at 100 %, 257
// and 414 at 125 %.
const MetricsCase kMetrics[] = {
    {"100 %", 1.0f, 1, 53, 216, 224, 110, 72, 53, 14, 18, 205, 20, 15},
    {"100 %, three signals", 1.0f, 3, 53, 216, 224, 110, 72, 53, 14, 18, 331, 20, 15},
    // 120 DPI: K = ceil(66.25), C = 68 / 3 x 12.
    {"125 %", 1.25f, 1, 67, 264, 272, 134, 88, 65, 18, 23, 257, 25, 19},
    {"125 %, three signals", 1.25f, 3, 67, 264, 272, 134, 88, 65, 18, 23, 414, 25, 19},
    // 1.1f is a little above 1.1: the representation error must not add a
    // pixel to 110 x 1.1 or 15 x 1.1.
    {"110 %", 1.1f, 1, 59, 240, 248, 122, 80, 59, 16, 20, 226, 22, 17},
    {"200 %", 2.0f, 2, 106, 420, 428, 212, 140, 104, 28, 36, 536, 40, 30},
};

// Besides each metric, the test checks that KindWidth maps the four caption kinds onto W, half,
// third and quarter, so a caption table and the metrics cannot disagree on a width.
TEST(ViewMetrics, AtEachScale) {
  for (const MetricsCase& c : kMetrics) {
    SCOPED_TRACE(c.name);
    const Metrics m = MetricsAt(c.s, c.signals);
    EXPECT_EQ(m.K, c.K);
    EXPECT_EQ(m.C, c.C);
    EXPECT_EQ(m.W, c.W);
    EXPECT_EQ(m.half, c.half);
    EXPECT_EQ(m.third, c.third);
    EXPECT_EQ(m.quarter, c.quarter);
    EXPECT_EQ(m.T, c.T);
    EXPECT_EQ(m.R, c.R);
    EXPECT_EQ(m.G, c.G);
    EXPECT_EQ(m.headerRow, c.headerRow);
    EXPECT_EQ(m.row, c.row);
    // The caption kinds name the same widths.
    EXPECT_EQ(KindWidth(m, KindFull), c.W);
    EXPECT_EQ(KindWidth(m, KindHalf), c.half);
    EXPECT_EQ(KindWidth(m, KindThird), c.third);
    EXPECT_EQ(KindWidth(m, KindQuarter), c.quarter);
  }
}

// Kinds 0 and 5 lie outside the four known kinds and give width 0. CaptionBoxes then refuses the
// whole table when a single item carries kind 7, even though the item before it is valid.
TEST(ViewMetrics, UnknownWidthKindIsRefused) {
  const Metrics m = MetricsAt(1.0f, 1);
  EXPECT_EQ(KindWidth(m, 0), 0u);
  EXPECT_EQ(KindWidth(m, 5), 0u);
  const CaptionItem bad[] = {{KindHalf, "A"}, {7, "B"}};
  const CaptionRow rows[] = {{1, bad, 2}};
  std::vector<CaptionBox> boxes;
  EXPECT_FALSE(CaptionBoxes(m, rows, 1, boxes));
}

// The row pitch is 38 = R + 6 + T = 18 + 6 + 14, and the first caption row starts at 38, below the
// date and time row at 0. Within a row, x advances by width + 4, so quarters sit at 0, 57, 114 and
// 171.
TEST(ViewCaptions, BaseTableAtScaleOne) {
  const Metrics m = MetricsAt(1.0f, 1);
  std::vector<CaptionBox> boxes;
  ASSERT_TRUE(CaptionBoxes(m, BaseCaptions, BaseCaptionCount, boxes));
  struct Expected {
    const char* text;
    Box box;
  };
  // Rows are R + 6 + T = 38 apart; items advance by their width + 4.
  const Expected expected[] = {
      {"Latitude", {0, 38, 110, 14}}, {"Longitude", {114, 38, 110, 14}},
      {"Altitude", {0, 76, 53, 14}},  {"Sea level", {57, 76, 53, 14}},
      {"Speed", {114, 76, 53, 14}},   {"Track", {171, 76, 53, 14}},
      {"HDOP", {0, 114, 53, 14}},     {"VDOP", {57, 114, 53, 14}},
      {"PDOP", {114, 114, 53, 14}},
  };
  // The size is asserted first so the indexed loop below never reads past the expected table.
  ASSERT_EQ(boxes.size(), std::size(expected));
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_STREQ(boxes[i].text, expected[i].text);
    EXPECT_EQ(boxes[i].box, expected[i].box);
  }
}

// The NMEA table yields only two boxes, yet Mag. var. lands at x 171, the fourth quarter of the
// DOP row: the items before it take their width without producing a box. Likewise TSIP's UTC
// offset sits at 152 = 2 x (72 + 4), and PPS error sits one row pitch lower, at 152 + 38 = 190.
TEST(ViewCaptions, EmptyItemsOnlyTakeTheirWidth) {
  const Metrics m = MetricsAt(1.0f, 1);
  std::vector<CaptionBox> boxes;
  ASSERT_TRUE(CaptionBoxes(m, NMEACaptions, NMEACaptionCount, boxes));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_STREQ(boxes[0].text, "Mag. var.");
  EXPECT_EQ(boxes[0].box, (Box{171, 114, 53, 14}));
  EXPECT_STREQ(boxes[1].text, "Fix qual.");
  EXPECT_EQ(boxes[1].box, (Box{0, 152, 72, 14}));
  ASSERT_TRUE(CaptionBoxes(m, TSIPCaptions, TSIPCaptionCount, boxes));
  ASSERT_EQ(boxes.size(), 7u);
  EXPECT_STREQ(boxes[0].text, "TDOP");
  EXPECT_EQ(boxes[0].box.x, 171);
  EXPECT_STREQ(boxes[3].text, "UTC offset");
  EXPECT_EQ(boxes[3].box, (Box{152, 152, 72, 14}));
  EXPECT_STREQ(boxes[6].text, "PPS error");
  EXPECT_EQ(boxes[6].box, (Box{152, 190, 72, 14}));
}

// Edits are R = 18 high. The grid starts at W + 4 = 228 and the total width is 228 + G = 433,
// which is also C + 12 + G. minHeight 148 is the bottom of the lowest edit, 130 + R.
TEST(ViewLayout, BaseAtScaleOne) {
  const BaseBoxes b = BaseLayout(MetricsAt(1.0f, 1));
  EXPECT_EQ(b.dateCaption, (Box{0, 0, 110, 14}));
  EXPECT_EQ(b.timeCaption, (Box{114, 0, 110, 14}));
  EXPECT_EQ(b.date, (Box{0, 16, 110, 18}));
  EXPECT_EQ(b.time, (Box{114, 16, 110, 18}));
  EXPECT_EQ(b.latitude, (Box{0, 54, 110, 18}));
  EXPECT_EQ(b.longitude, (Box{114, 54, 110, 18}));
  // Every edit lies T + 2 below its caption row.
  EXPECT_EQ(b.altitude, (Box{0, 92, 53, 18}));
  EXPECT_EQ(b.seaLevel, (Box{57, 92, 53, 18}));
  EXPECT_EQ(b.speed, (Box{114, 92, 53, 18}));
  EXPECT_EQ(b.track, (Box{171, 92, 53, 18}));
  EXPECT_EQ(b.hdop, (Box{0, 130, 53, 18}));
  EXPECT_EQ(b.vdop, (Box{57, 130, 53, 18}));
  EXPECT_EQ(b.pdop, (Box{114, 130, 53, 18}));
  EXPECT_EQ(b.grid.x, 228);
  EXPECT_EQ(b.grid.width, 205u);
  EXPECT_EQ(b.minHeight, 148u);
  EXPECT_EQ(b.width, 433u);
}

// With three signals the width is C + 12 + G = 216 + 12 + 331, the same sum that gives 433 with
// one signal. At 125 % the grid takes G = 414 whole.
TEST(ViewLayout, GridWidensWithTheSignalColumns) {
  EXPECT_EQ(BaseLayout(MetricsAt(1.0f, 3)).width, 216u + 12u + 331u);
  EXPECT_EQ(BaseLayout(MetricsAt(1.25f, 3)).grid.width, 414u);
}

// Magnetic variation takes the free fourth quarter of the DOP row, below its caption at 114. Fix
// quality sits 16 below its caption row at 152 but spans the full width 224, although its caption
// is only a third wide.
TEST(ViewLayout, NMEAAtScaleOne) {
  const NMEABoxes b = NMEALayout(MetricsAt(1.0f, 1));
  EXPECT_EQ(b.magneticVariation, (Box{171, 130, 53, 18}));
  EXPECT_EQ(b.fixQuality, (Box{0, 168, 224, 18}));
  EXPECT_EQ(b.minHeight, 208u);
}

// Side fields start at 81, one pixel past their 80-wide captions, and step down by 22 = R + 4 from
// 228. Receiver mode and decoding status run to W (224 - 81 = 143), while temperature runs only to
// the end of the second third (148 - 81 = 67). The flag lists start at W + 8 + G = 437, and the
// total width is 437 + F = 607.
TEST(ViewLayout, TSIPAtScaleOne) {
  const TSIPBoxes b = TSIPLayout(MetricsAt(1.0f, 1));
  EXPECT_EQ(b.tdop, (Box{171, 130, 53, 18}));
  EXPECT_EQ(b.weekNumber, (Box{0, 168, 72, 18}));
  EXPECT_EQ(b.weekTime, (Box{76, 168, 72, 18}));
  EXPECT_EQ(b.utcOffset, (Box{152, 168, 72, 18}));
  EXPECT_EQ(b.clockBias, (Box{0, 206, 72, 18}));
  EXPECT_EQ(b.biasRate, (Box{76, 206, 72, 18}));
  EXPECT_EQ(b.ppsError, (Box{152, 206, 72, 18}));
  EXPECT_EQ(b.receiverMode, (Box{81, 228, 143, 18}));
  EXPECT_EQ(b.decodingStatus, (Box{81, 250, 143, 18}));
  EXPECT_EQ(b.temperature, (Box{81, 272, 67, 18}));
  // The side captions stand level with their fields.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(b.sideCaptions[i], (Box{0, 228 + 22 * i, 80, 18}));
  EXPECT_EQ(b.flagsX, 224 + 8 + 205);
  EXPECT_EQ(b.flagsWidth, 170u);
  EXPECT_EQ(b.minHeight, 312u);
  EXPECT_EQ(b.width, 607u);
}

// The flag list width F is 170 at scale one; 170 x 1.25 = 212.5 is rounded up to 213. Side fields
// start at L + 1 = 101, temperature ends at 2 x 88 + 4 = 180, and the width is F + G + W + 8 =
// 750.
TEST(ViewLayout, TSIPAtScaleOneAndAQuarter) {
  const Metrics m = MetricsAt(1.25f, 1);
  const TSIPBoxes b = TSIPLayout(m);
  EXPECT_EQ(m.L, 100u);
  EXPECT_EQ(m.F, 213u); // ceil(212.5)
  EXPECT_EQ(b.receiverMode.x, 101);
  EXPECT_EQ(b.receiverMode.width, 272u - 101u);
  EXPECT_EQ(b.temperature.width, 2u * 88u + 4u - 101u);
  EXPECT_EQ(b.width, 213u + 257u + 272u + 8u);
}

// Builds a VisSat for the cell and row tests. The three signal slots and the used count default to
// 0, which the signal listing treats as an empty slot.
gnss::VisSat Sat(uint8_t system, uint8_t id, float elevation, float azimuth, float cno,
                 gnss::Signal s0 = 0, gnss::Signal s1 = 0, gnss::Signal s2 = 0,
                 uint8_t used = 0) {
  gnss::VisSat v;
  v.system = system;
  v.id = id;
  v.elevation = elevation;
  v.azimuth = azimuth;
  v.cno = cno;
  v.signals[0] = s0;
  v.signals[1] = s1;
  v.signals[2] = s2;
  v.used = used;
  return v;
}

// A nullptr in cells leaves that column unchecked, so each case asserts only the columns it is
// about.
struct CellCase {
  const char* name;
  gnss::VisSat sat;
  const char* cells[5];
};

// Column 0 is the system letter, the id and a space. Ids 0 and 255 show "?", and Combined, None
// and the unknown system 200 show "*". Angles and C/N0 are rounded (45.4 → 45, 123.6 → 124, 41.5 →
// 42, -3.2 → -3), and 359.6 gives 360, not 0. C/N0 -1 gives an empty cell while 0 gives "0 ".
// Signals are joined by " , " up to the first 0 slot, and an unknown code 99 contributes nothing
// but its separator.
const CellCase kCells[] = {
    {"GPS used, one signal", Sat(gnss::GPS, 7, 45.4f, 123.6f, 41.5f, 31),
     {"G7 ", "45\xC2\xB0 ", "124\xC2\xB0 ", "42 ", "L1C/A"}},
    {"id 255 shows ?", Sat(gnss::GPS, 255, 10, 20, 30), {"G? ", "10\xC2\xB0 ", "20\xC2\xB0 ", "30 ", ""}},
    {"id 0 shows ?", Sat(gnss::SBAS, 0, 10, 20, 30), {"S? ", nullptr, nullptr, nullptr, nullptr}},
    {"combined system shows *", Sat(gnss::Combined, 12, 0, 0, -1), {"*12 ", "0\xC2\xB0 ", "0\xC2\xB0 ", "", ""}},
    {"no system shows *", Sat(gnss::None, 3, 0, 0, 0), {"*3 ", nullptr, nullptr, "0 ", nullptr}},
    {"system 200 shows *", Sat(200, 3, 0, 0, 0), {"*3 ", nullptr, nullptr, nullptr, nullptr}},
    {"every system letter", Sat(gnss::BeiDou, 1, 0, 0, 0), {"B1 ", nullptr, nullptr, nullptr, nullptr}},
    {"Galileo", Sat(gnss::Galileo, 36, 0, 0, 0), {"E36 ", nullptr, nullptr, nullptr, nullptr}},
    {"GLONASS", Sat(gnss::GLONASS, 24, 0, 0, 0), {"R24 ", nullptr, nullptr, nullptr, nullptr}},
    {"IMES", Sat(gnss::IMES, 2, 0, 0, 0), {"I2 ", nullptr, nullptr, nullptr, nullptr}},
    {"NavIC", Sat(gnss::NavIC, 2, 0, 0, 0), {"N2 ", nullptr, nullptr, nullptr, nullptr}},
    {"QZSS", Sat(gnss::QZSS, 2, 0, 0, 0), {"Q2 ", nullptr, nullptr, nullptr, nullptr}},
    {"three signals joined", Sat(gnss::GPS, 1, 0, 0, 0, 31, 32, 35),
     {nullptr, nullptr, nullptr, nullptr, "L1C/A , L2 CL , L5 Q"}},
    {"listing stops at the first empty slot", Sat(gnss::Galileo, 1, 0, 0, 0, 16, 0, 19),
     {nullptr, nullptr, nullptr, nullptr, "E1"}},
    {"an unknown signal adds only the separator", Sat(gnss::GPS, 1, 0, 0, 0, 31, 99),
     {nullptr, nullptr, nullptr, nullptr, "L1C/A , "}},
    {"negative elevation", Sat(gnss::GPS, 1, -3.2f, 359.6f, 0), {nullptr, "-3\xC2\xB0 ", "360\xC2\xB0 ", nullptr, nullptr}},
    // A receiver that sends garbage: never "NaN" or an infinity sign.
    {"not-a-number angles and C/N0", Sat(gnss::GPS, 1, kNaNf, kInf, kNaNf), {"G1 ", "", "", "", ""}},
    {"infinite C/N0", Sat(gnss::GPS, 1, 0, 0, kInf), {nullptr, nullptr, nullptr, "", nullptr}},
};

// Column 5, one past the five titled columns, gives empty text rather than failing.
TEST(ViewGridCells, TextOfEveryColumn) {
  for (const CellCase& c : kCells) {
    SCOPED_TRACE(c.name);
    for (size_t col = 0; col < GridColumns; ++col) {
      if (c.cells[col]) {
        EXPECT_EQ(CellText(c.sat, col), c.cells[col]) << "column " << col;
      }
    }
  }
  EXPECT_EQ(CellText(Sat(gnss::GPS, 1, 0, 0, 0), 5), "");
}

// Titles and per-column text flags are compared as plain values: 15 for ID and Signal, 14 for the
// three numeric columns.
TEST(ViewGridCells, HeaderTitlesAndAlignment) {
  const char* titles[] = {"ID", "Elev.", "Az.", "SNR", "Signal"};
  const uint8_t flags[] = {15, 14, 14, 14, 15};
  for (size_t i = 0; i < GridColumns; ++i) {
    EXPECT_STREQ(ColumnTitle(i), titles[i]);
    EXPECT_EQ(CellTextFlags(i), flags[i]);
  }
}

// The untracked check wins over used. C/N0 -1 or NaN gives style 0x02 and 0x00FF00 even with used
// set, while C/N0 0 with used set counts as tracked and takes style 0x01 and 0xFFFFFF.
TEST(ViewGridCells, RowFontAndColour) {
  struct Case {
    const char* name;
    gnss::VisSat sat;
    uint8_t style;
    COLORREF colour;
  };
  const Case cases[] = {
      {"not tracked", Sat(gnss::GPS, 1, 0, 0, -1), 0x02, 0x00FF00},
      {"not tracked, although used", Sat(gnss::GPS, 1, 0, 0, -1, 0, 0, 0, 1), 0x02, 0x00FF00},
      {"C/N0 not a number", Sat(gnss::GPS, 1, 0, 0, kNaNf), 0x02, 0x00FF00},
      {"used in the fix", Sat(gnss::GPS, 1, 0, 0, 30, 0, 0, 0, 1), 0x01, 0xFFFFFF},
      {"C/N0 0, used", Sat(gnss::GPS, 1, 0, 0, 0, 0, 0, 0, 1), 0x01, 0xFFFFFF},
      {"tracked, not used", Sat(gnss::GPS, 1, 0, 0, 30), 0x00, 0xFFFF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RowLook look = RowLookOf(c.sat);
    EXPECT_EQ(look.fontStyle, c.style);
    EXPECT_EQ(look.colour, c.colour);
  }
}

// Counting stops at the first empty slot, as the cell listing does ({31, 0, 33} counts 1), but an
// unknown code still counts ({31, 99, 33} counts 3).
TEST(ViewGridCells, SignalsListed) {
  EXPECT_EQ(SignalsListed(Sat(gnss::GPS, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(SignalsListed(Sat(gnss::GPS, 1, 0, 0, 0, 31)), 1u);
  EXPECT_EQ(SignalsListed(Sat(gnss::GPS, 1, 0, 0, 0, 31, 0, 33)), 1u);
  EXPECT_EQ(SignalsListed(Sat(gnss::GPS, 1, 0, 0, 0, 31, 99, 33)), 3u);
}

// The switch is strictly above 50: 50.0 keeps -1 and 50.1 gets 0. NaN falls to the -1 side.
TEST(ViewValues, SpeedResolutionSwitchesAboveFifty) {
  EXPECT_EQ(SpeedResolution(0.0), -1);
  EXPECT_EQ(SpeedResolution(50.0), -1);
  EXPECT_EQ(SpeedResolution(50.1), 0);
  EXPECT_EQ(SpeedResolution(kNaN), -1);
}

// The unit switches at a magnitude of 100000 ns inclusive: the value is divided by 1000 and the
// resolution moves from -2 to -3, so 100000 → 100 and -100000 → -100, while 99999.99 and -99999
// stay in ns.
TEST(ViewValues, ClockBiasSwitchesToMicroseconds) {
  struct Case {
    double ns;
    double value;
    const char* unit;
    int32_t resolution;
  };
  const Case cases[] = {
      {99999.99, 99999.99, "ns", -2},
      {100000.0, 100.0, "\xCE\xBCs", -3},
      {-100000.0, -100.0, "\xCE\xBCs", -3},
      {-99999.0, -99999.0, "ns", -2},
      {0.0, 0.0, "ns", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    const UnitValue v = ClockBias(c.ns);
    EXPECT_DOUBLE_EQ(v.value, c.value);
    EXPECT_STREQ(v.unit, c.unit);
    EXPECT_EQ(v.resolution, c.resolution);
  }
  // Garbage stays garbage (shown empty), in the small unit.
  EXPECT_STREQ(ClockBias(kNaN).unit, "ns");
}

// The same rule applies at 10000 ppb inclusive: -12000 ppb gives -12 ppm with resolution -2,
// 9999.5 stays in ppb, and exactly 10000 switches.
TEST(ViewValues, BiasRateSwitchesToPpm) {
  const UnitValue ppm = BiasRate(-12000.0);
  EXPECT_DOUBLE_EQ(ppm.value, -12.0);
  EXPECT_STREQ(ppm.unit, "ppm");
  EXPECT_EQ(ppm.resolution, -2);
  const UnitValue ppb = BiasRate(9999.5);
  EXPECT_DOUBLE_EQ(ppb.value, 9999.5);
  EXPECT_STREQ(ppb.unit, "ppb");
  EXPECT_STREQ(BiasRate(10000.0).unit, "ppm");
}

// Finite accepts huge finite values such as -1e300 and rejects NaN and infinity of either sign.
TEST(ViewValues, FiniteRejectsNaNAndInfinity) {
  EXPECT_TRUE(Finite(0.0));
  EXPECT_TRUE(Finite(-1e300));
  EXPECT_FALSE(Finite(kNaN));
  EXPECT_FALSE(Finite(double(kInf)));
  EXPECT_FALSE(Finite(-double(kInf)));
}

// Conversion truncates toward zero (604799.9 → 604799, -17.9 → -17). 3.0e38 and
// 9223372036854775808.0, which is 2^63 and one past the int64 maximum, are refused like NaN and
// infinity, and each refusal leaves v at its earlier 7.
TEST(ViewValues, IntegerConversionRefusesWhatDoesNotFit) {
  int64_t v = 7;
  EXPECT_TRUE(TruncatedToInteger(604799.9, v));
  EXPECT_EQ(v, 604799);
  EXPECT_TRUE(TruncatedToInteger(-17.9, v));
  EXPECT_EQ(v, -17);
  v = 7;
  EXPECT_FALSE(TruncatedToInteger(kNaN, v));
  EXPECT_FALSE(TruncatedToInteger(double(kInf), v));
  EXPECT_FALSE(TruncatedToInteger(3.0e38, v)); // a float receivers can send
  EXPECT_FALSE(TruncatedToInteger(9223372036854775808.0, v));
  EXPECT_EQ(v, 7);
}

// Codes up to 8 have texts. 9 and above give an empty string rather than a placeholder.
TEST(ViewTexts, FixQuality) {
  EXPECT_STREQ(FixQualityText(0), "Invalid fix");
  EXPECT_STREQ(FixQualityText(1), "GPS fix (SPS)");
  EXPECT_STREQ(FixQualityText(6), "Estimated (dead reckoning)");
  EXPECT_STREQ(FixQualityText(8), "Simulation mode");
  EXPECT_STREQ(FixQualityText(9), "");
  EXPECT_STREQ(FixQualityText(255), "");
}

// Unlike fix quality, unknown receiver modes read "Unknown", both inside the table (2) and past it
// (8 and up).
TEST(ViewTexts, ReceiverMode) {
  EXPECT_STREQ(ReceiverModeText(0), "Automatic (2D/3D)");
  EXPECT_STREQ(ReceiverModeText(2), "Unknown");
  EXPECT_STREQ(ReceiverModeText(7), "Over-determine clock");
  EXPECT_STREQ(ReceiverModeText(8), "Unknown");
  EXPECT_STREQ(ReceiverModeText(9), "Unknown");
  EXPECT_STREQ(ReceiverModeText(255), "Unknown");
}

// Codes 4, 17 and 254 fall in gaps or past the table and read "Unknown", like 0xFF.
TEST(ViewTexts, DecodingStatus) {
  struct Case {
    uint8_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Doing Fixes"},     {1, "No GPS time"},         {3, "PDOP too high"},
      {8, "No usable sats"},  {11, "Only 3 usable sats"}, {16, "T-RAIM rejected fix"},
      {0xFF, "Unknown"},      {4, "Unknown"},             {17, "Unknown"},
      {254, "Unknown"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(DecodingStatusText(c.code), c.text) << int(c.code);
}

TEST(ViewTexts, TimingFlags) {
  // 0x03: UTC time and UTC-aligned PPS.
  EXPECT_STREQ(DateCaption(0x03), "Date UTC");
  EXPECT_STREQ(TimeCaption(0x03), "Time UTC");
  EXPECT_STREQ(TimingFlagText(0, 0x03), "UTC aligned PPS");
  EXPECT_STREQ(TimingFlagText(1, 0x03), "Time set from GPS");
  EXPECT_STREQ(TimingFlagText(2, 0x03), "UTC offset information received");
  EXPECT_STREQ(TimingFlagText(3, 0x03), "Time from GPS");
  EXPECT_STREQ(DateCaption(0x1C), "Date GPS");
  EXPECT_STREQ(TimeCaption(0x00), "Time GPS");
  EXPECT_STREQ(TimingFlagText(0, 0x1C), "GPS aligned PPS");
  EXPECT_STREQ(TimingFlagText(1, 0x1C), "Time not yet set from GPS");
  EXPECT_STREQ(TimingFlagText(2, 0x1C), "No UTC offset information");
  EXPECT_STREQ(TimingFlagText(3, 0x1C), "Time from test mode generator");
  EXPECT_STREQ(TimingFlagText(4, 0xFF), "");
}

// Each line against the 8F-AB timing flags as the protocol has them, one bit
// at a time: bit 1 UTC PPS, bit 2 time not yet set, bit 3 no UTC
// information, bit 4 time from the user (test mode).
TEST(ViewTexts, TimingFlagLinesReadTheProtocolBits) {
  // line is the timing line index and bit is its one flag bit. set and clear are the texts
  // expected with that bit on or off.
  struct Case {
    size_t line;
    uint8_t bit;
    const char* set;
    const char* clear;
  };
  const Case cases[] = {
      {0, 0x02, "UTC aligned PPS", "GPS aligned PPS"},
      {1, 0x04, "Time not yet set from GPS", "Time set from GPS"},
      {2, 0x08, "No UTC offset information", "UTC offset information received"},
      {3, 0x10, "Time from test mode generator", "Time from GPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // The other bits, all set or all clear, change nothing.
    for (uint8_t others : {uint8_t(0x00), uint8_t(0xFF)}) {
      // | and & promote to int, and ~c.bit is an int with all high bits set. The uint8_t casts
      // bring each masked result back to one byte.
      EXPECT_STREQ(TimingFlagText(c.line, uint8_t(others | c.bit)), c.set) << int(others);
      EXPECT_STREQ(TimingFlagText(c.line, uint8_t(others & ~c.bit)), c.clear) << int(others);
    }
  }
}

TEST(ViewTexts, StatusFlags) {
  // COLORREF keeps red in its low byte, so 0x00FFFF is red plus green and 0x00FF00 is pure green.
  constexpr COLORREF yellow = 0x00FFFF, green = 0x00FF00;
  const FlagLine survey = StatusFlagLine(3, 0x0020, 37);
  EXPECT_EQ(survey.text, "Self-survey - 37%");
  EXPECT_EQ(survey.colour, yellow);
  const FlagLine inactive = StatusFlagLine(3, 0xFFDF, 37);
  EXPECT_EQ(inactive.text, "Self-survey inactive");
  EXPECT_EQ(inactive.colour, green);
  // Only the bit of each line colours it.
  const char* texts[] = {"Antenna open",        "Antenna short",   "Satellite tracking",
                         nullptr,               "Stored position", "Leap second pending",
                         "Test mode",           "Position questionable",
                         "EEPROM is corrupted", "Almanac",         "PPS generated"};
  // Bits 0x0001 and 0x0010 belong to none of these lines. texts[3] is null because the survey
  // line's text depends on its bit and progress.
  const uint16_t bits[] = {0x0002, 0x0004, 0x0008, 0x0020, 0x0040, 0x0080,
                           0x0100, 0x0200, 0x0400, 0x0800, 0x1000};
  for (size_t i = 0; i < StatusFlagLines; ++i) {
    SCOPED_TRACE(i);
    if (texts[i]) {
      EXPECT_EQ(StatusFlagLine(i, bits[i], 0).text, texts[i]);
      EXPECT_EQ(StatusFlagLine(i, 0, 0).text, texts[i]);
    }
    EXPECT_EQ(StatusFlagLine(i, bits[i], 0).colour, yellow);
    EXPECT_EQ(StatusFlagLine(i, uint16_t(~bits[i]), 0).colour, green);
  }
  EXPECT_EQ(StatusFlagLine(3, 0x0020, 100).text, "Self-survey - 100%");
}

// The flag lists as a user reads them, from the packets a receiver sent:
// each line's text, a status line with its colour.
std::vector<std::string> FlagListsShown(const gnssTSIP& d) {
  std::vector<std::string> out;
  for (const FlagListLine& l : FlagLists(FlagStateOf(d))) {
    // Headings stay flush left and every other line is indented two spaces. Status lines get their
    // colour named by COLORREF value, and any other colour shows as "(?)", so a wrong colour fails
    // the comparison visibly.
    std::string line = l.kind == FlagListLine::Heading ? l.text : "  " + l.text;
    if (l.kind == FlagListLine::Status)
      line += l.colour == 0x00FF00 ? " (green)" : l.colour == 0x00FFFF ? " (yellow)" : " (?)";
    out.push_back(line);
  }
  return out;
}

// A Probe drops every line back to the two headings. An 8F-AB after it brings back only the timing
// lines, not the status lines from before the probe.
TEST(ViewFlagLists, OnlyWhatThePacketsReported) {
  using namespace tsiptest;
  const Bytes lassen = Cat({Packet(0x41, Data41(100000, 2369 - 2048, 18)),
                            Packet(0x84, Data84(44, -121, 1100, 99982))});
  const Bytes almanacComplete = Packet(0x4B, {0x5A, 0x00, 0x00});
  // Only the second payload byte differs: 0x00 makes the almanac line green and 0x08 yellow. A
  // later complete 0x4B turns it green again, so the newest report wins.
  const Bytes almanacIncomplete = Packet(0x4B, {0x5A, 0x08, 0x00});
  const Bytes timing = Packet(0x8F, Data8FAB(100000, 2369 - 2048, 18, 0x03, 3, 46, 40, 1, 6, 2025));
  AcFields ac;
  // 0x0022 = 0x0002 (antenna open) + 0x0020 (self-survey), the two lines expected in yellow below.
  ac.minorAlarms = 0x0022; // antenna open, self-survey running
  ac.surveyProgress = 37;
  const Bytes status = Packet(0x8F, Data8FAC(ac));
  const std::vector<std::string> headings = {"Time flags:", "Status flags:"};
  const std::vector<std::string> timingLines = {
      "Time flags:", "  UTC aligned PPS", "  Time set from GPS",
      "  UTC offset information received", "  Time from GPS", "Status flags:"};
  std::vector<std::string> all = timingLines;
  for (const char* l : {"  Antenna open (yellow)", "  Antenna short (green)",
                        "  Satellite tracking (green)", "  Self-survey - 37% (yellow)",
                        "  Stored position (green)", "  Leap second pending (green)",
                        "  Test mode (green)", "  Position questionable (green)",
                        "  EEPROM is corrupted (green)", "  Almanac (green)",
                        "  PPS generated (green)"})
    all.push_back(l);
  // Skipping the first five entries of all, the time heading and its four lines, leaves "Status
  // flags:" and the status lines. An 8F-AC alone therefore leaves the time heading with no lines
  // under it.
  std::vector<std::string> statusOnly = {"Time flags:"};
  statusOnly.insert(statusOnly.end(), all.begin() + 5, all.end());
  struct Case {
    const char* name;
    std::vector<Bytes> packets; // an empty one stands for a Probe
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"nothing yet", {}, headings},
      // A Lassen-SK8 reports its almanac in 0x4B, and no other flag.
      {"Lassen-SK8", {almanacComplete, lassen}, {"Time flags:", "Status flags:", "  Almanac (green)"}},
      {"Lassen-SK8, almanac incomplete", {almanacIncomplete, lassen},
       {"Time flags:", "Status flags:", "  Almanac (yellow)"}},
      {"Lassen-SK8, almanac completed", {almanacIncomplete, lassen, almanacComplete},
       {"Time flags:", "Status flags:", "  Almanac (green)"}},
      {"timing receiver, first 8F-AB", {timing}, timingLines},
      {"8F-AC before 8F-AB", {status}, statusOnly},
      {"8F-AB and 8F-AC", {timing, status}, all},
      {"new detection", {timing, status, {}}, headings},
      {"new detection, then 8F-AB", {timing, status, {}, timing}, timingLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh decoder, so no flag state carries over from the case before.
    TestTSIP d;
    for (const Bytes& p : c.packets) {
      // An empty Bytes stands for a new detection and calls Probe instead of Feed.
      if (p.empty())
        d.Probe();
      else
        d.Feed(p);
    }
    EXPECT_EQ(FlagListsShown(d), c.shown);
  }
}

} // namespace
