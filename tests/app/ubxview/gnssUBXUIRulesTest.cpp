// The u-blox view's decisions that need no window: the per-model signal
// buttons, the button-to-selection-bit mapping, the enabling rules, the PPS
// history and its y range, the protocol version text and the time-pulse
// values taken from the edits.
#include "app/views/gnssUBXUIRules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/ubx/gnssUBX.h"

namespace {

using namespace gnssUBXUIRules;

unsigned Count(ButtonSet set) {
  return static_cast<unsigned>(std::popcount(set));
}

// Shown buttons of the first group (one per system's signal) and of the
// second (SBAS, QZSS, IMES).
unsigned FirstGroup(ButtonSet set) {
  return Count(set & ((ButtonSet(1) << FirstGroupCount) - 1));
}
unsigned SecondGroup(ButtonSet set) {
  return Count(set >> FirstGroupCount);
}

struct ModelCase {
  const char* name;
  uint8_t model;
  ButtonSet shown;
  ButtonSet disabled;
  unsigned spectra;
  unsigned rows;
};

const ButtonSet kDefault = DefaultShown;
const ModelCase kModels[] = {
    {"unknown", 0, kDefault, 0, 0, 3},
    {"generic u-blox", 6, kDefault, 0, 0, 3},
    {"u-blox 7 has no Galileo or BeiDou", 7, kDefault & ~Bit(GalileoE1) & ~Bit(BeiDouB1I), 0, 0, 2},
    {"u-blox 8 tracks IMES, QZSS follows GPS", 8, kDefault | Bit(Imes), Bit(QzssL1CA), 0, 3},
    {"u-blox 9: the six defaults, no spectrum", 9, kDefault, 0, 0, 3},
    {"NEO-M9N: one RF block", 10, kDefault, 0, 1, 3},
    {"ZED-F9R: L2 band, two RF blocks", 11,
     kDefault | Bit(BeiDouB2I) | Bit(GalileoE5b) | Bit(GlonassL2) | Bit(GpsL2C) | Bit(QzssL2C),
     Bit(QzssL1CA) | Bit(QzssL2C), 2, 4},
    {"u-blox 10: B1C and L1S", 12, kDefault | Bit(BeiDouB1C) | Bit(QzssL1S), 0, 1, 3},
    {"MAX-M10S: as u-blox 10", 13, kDefault | Bit(BeiDouB1C) | Bit(QzssL1S), 0, 1, 3},
    {"NEO-F10N: L1 and L5, no B1I or GLONASS", 14,
     Bit(GpsL1CA) | Bit(GpsL5) | Bit(GalileoE1) | Bit(GalileoE5a) | Bit(BeiDouB1C) |
         Bit(BeiDouB2a) | Bit(NavicL5) | Bit(Sbas) | Bit(QzssL1CA) | Bit(QzssL1S) | Bit(QzssL5),
     0, 2, 5},
    {"model out of range", 200, kDefault, 0, 0, 3},
};

TEST(UbxViewRules, ButtonsAndSpectraByModel) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.name);
    const ModelSetup s = ForModel(c.model);
    EXPECT_EQ(s.shown, c.shown);
    EXPECT_EQ(s.disabled, c.disabled);
    EXPECT_EQ(s.spectrumGraphs, c.spectra);
    EXPECT_EQ(ButtonRows(s.shown), c.rows);
  }
  // The NEO-F10N's 7 + 4 buttons in their two groups.
  const ModelSetup f10 = ForModel(14);
  EXPECT_EQ(FirstGroup(f10.shown), 7u);
  EXPECT_EQ(SecondGroup(f10.shown), 4u);
  const ModelSetup m9 = ForModel(9);
  EXPECT_EQ(FirstGroup(m9.shown), 4u);
  EXPECT_EQ(SecondGroup(m9.shown), 2u);
}

TEST(UbxViewRules, CaptionsInCreationOrder) {
  const char* const expected[] = {
      "GPS L1C/A",  "GPS L2C",    "GPS L5",     "Galileo E1", "Galileo E5a",
      "Galileo E5b", "GLONASS L1", "GLONASS L2", "BeiDou B1I", "BeiDou B1C",
      "BeiDou B2a", "BeiDou B2I", "NavIC L5",   "SBAS",       "QZSS L1C/A",
      "QZSS L1S",   "QZSS L2C",   "QZSS L5",    "IMES"};
  for (unsigned b = 0; b < ButtonCount; ++b)
    EXPECT_STREQ(Caption[b], expected[b]) << "button " << b;
}

// Each button drives the decoder bit of its own signal.
TEST(UbxViewRules, SelectionBitOfEachButton) {
  const uint8_t expected[ButtonCount] = {
      gnssUBX::SelGpsL1CA,   gnssUBX::SelGpsL2C,    gnssUBX::SelGpsL5,
      gnssUBX::SelGalileoE1, gnssUBX::SelGalileoE5a, gnssUBX::SelGalileoE5b,
      gnssUBX::SelGlonassL1, gnssUBX::SelGlonassL2, gnssUBX::SelBeiDouB1I,
      gnssUBX::SelBeiDouB1C, gnssUBX::SelBeiDouB2a, gnssUBX::SelBeiDouB2I,
      gnssUBX::SelNavicL5,   gnssUBX::SelSBAS,      gnssUBX::SelQzssL1CA,
      gnssUBX::SelQzssL1S,   gnssUBX::SelQzssL2C,   gnssUBX::SelQzssL5,
      gnssUBX::SelIMES};
  for (unsigned b = 0; b < ButtonCount; ++b) {
    EXPECT_EQ(SelectionBitOf[b], expected[b]) << Caption[b];
    EXPECT_EQ(CheckedFromSelection(1u << expected[b]), ButtonSet(1) << b) << Caption[b];
    EXPECT_EQ(SelectionFromChecked(ButtonSet(1) << b), 1u << expected[b]) << Caption[b];
  }
  // All 19 and nothing more; bits above 18 (kept by the decoder) are no button.
  EXPECT_EQ(SelectionFromChecked((1u << ButtonCount) - 1), (1u << 19) - 1);
  EXPECT_EQ(CheckedFromSelection(0xFFFFFFFFu), (ButtonSet(1) << ButtonCount) - 1);
  EXPECT_EQ(CheckedFromSelection(0xFFF80000u), 0u);
}

struct EnablingCase {
  const char* name;
  uint8_t model;
  ButtonSet checked;
  ButtonSet ruled;
  ButtonSet enabled;
};

const ButtonSet kF10Qzss = Bit(QzssL1CA) | Bit(QzssL1S) | Bit(QzssL5);
const EnablingCase kEnabling[] = {
    {"u-blox 9: no rule", 9, 0, 0, 0},
    {"u-blox 8: no rule", 8, Bit(GpsL1CA), 0, 0},
    {"ZED-F9R, nothing checked: SBAS off", 11, Bit(Sbas), Bit(Sbas), 0},
    {"ZED-F9R, GPS: SBAS on", 11, Bit(GpsL1CA), Bit(Sbas), Bit(Sbas)},
    {"ZED-F9R, Galileo: SBAS on", 11, Bit(GalileoE1), Bit(Sbas), Bit(Sbas)},
    {"ZED-F9R, only BeiDou and GLONASS: SBAS off", 11, Bit(BeiDouB1I) | Bit(GlonassL1), Bit(Sbas),
     0},
    {"NEO-F10N, nothing checked", 14, 0, Bit(NavicL5) | kF10Qzss, 0},
    {"NEO-F10N, GPS: NavIC and QZSS on", 14, Bit(GpsL1CA), Bit(NavicL5) | kF10Qzss,
     Bit(NavicL5) | kF10Qzss},
    {"NEO-F10N, Galileo: NavIC only", 14, Bit(GalileoE1), Bit(NavicL5) | kF10Qzss, Bit(NavicL5)},
    {"NEO-F10N, BeiDou B1C: NavIC only", 14, Bit(BeiDouB1C), Bit(NavicL5) | kF10Qzss, Bit(NavicL5)},
    {"NEO-F10N, GPS L5 alone does not count", 14, Bit(GpsL5) | Bit(BeiDouB2a),
     Bit(NavicL5) | kF10Qzss, 0},
};

TEST(UbxViewRules, EnablingRulesOfModels11And14) {
  for (const EnablingCase& c : kEnabling) {
    SCOPED_TRACE(c.name);
    const Enabling e = EnablingFor(c.model, c.checked);
    EXPECT_EQ(e.ruled, c.ruled);
    EXPECT_EQ(e.enabled, c.enabled);
  }
}

// Until the receiver's selection is read the buttons claim nothing and take
// no click; then all but those of the model's table and its rules do.
TEST(UbxViewRules, ButtonsTakeClicksOnceTheSelectionIsRead) {
  const ButtonSet all = (ButtonSet(1) << ButtonCount) - 1;
  struct Row {
    const char* name;
    uint8_t model;
    bool read;
    ButtonSet checked, enabled;
  };
  const Row rows[] = {
      {"u-blox 8, unread", 8, false, 0, 0},
      {"NEO-F10N, unread", 14, false, 0, 0},
      {"u-blox 8, read", 8, true, Bit(GpsL1CA), all & ~Bit(QzssL1CA)},
      {"NEO-F10N, GPS read", 14, true, Bit(GpsL1CA), all},
      {"ZED-F9R, BeiDou read", 11, true, Bit(BeiDouB1I),
       all & ~(Bit(Sbas) | Bit(QzssL1CA) | Bit(QzssL2C))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(EnabledFor(r.model, r.read, r.checked), r.enabled);
  }
}

TEST(UbxViewRules, ProtocolVersionText) {
  EXPECT_EQ(ProtocolVersionText(0x1701), "Protocol version 23.01");
  EXPECT_EQ(ProtocolVersionText(0x2001), "Protocol version 32.01");
  EXPECT_EQ(ProtocolVersionText(0x0F00), "Protocol version 15.00");
  EXPECT_EQ(ProtocolVersionText(0x1263), "Protocol version 18.99");
  EXPECT_EQ(ProtocolVersionText(0), "Protocol version 0.00");
  EXPECT_EQ(ProtocolVersionText(0xFFFF), "Protocol version 255.255");
}

struct PulseCase {
  const char* name;
  double rateHz, dutyPercent;
  float rate, duty;
};

const PulseCase kPulses[] = {
    {"as typed", 10, 25, 10.0f, 0.25f},
    {"duty above 100 % is full", 2.5, 150, 2.5f, 1.0f},
    {"negative duty is none", 1, -5, 1.0f, 0.0f},
    {"0.1 Hz is the slowest pulse, 0.25 Hz", 0.1, 50, 0.25f, 0.5f},
    {"negative rate", -3, 50, 0.25f, 0.5f},
    {"above 10 MHz", 2e7, 50, 1e7f, 0.5f},
    {"infinite rate", std::numeric_limits<double>::infinity(), 10, 1e7f, 0.1f},
};

TEST(UbxViewRules, PulseFromEditsClamps) {
  for (const PulseCase& c : kPulses) {
    SCOPED_TRACE(c.name);
    Pulse p;
    ASSERT_TRUE(PulseFromEdits(c.rateHz, c.dutyPercent, p));
    EXPECT_FLOAT_EQ(p.rateHz, c.rate);
    EXPECT_FLOAT_EQ(p.duty, c.duty);
  }
  Pulse p{3.0f, 0.3f};
  EXPECT_FALSE(PulseFromEdits(std::nan(""), 50, p));
  EXPECT_FALSE(PulseFromEdits(5, std::nan(""), p));
  EXPECT_EQ(p.rateHz, 3.0f); // untouched
  EXPECT_EQ(p.duty, 0.3f);
}

// What a rate or duty box takes: a plain number in its range, times its
// prefix. Anything else is refused, not read as another number.
TEST(UbxViewRules, PulseTypedTakesOnlyPlainNumbersInRange) {
  struct Row {
    const char* text;
    double multiplier, minimum, maximum;
    bool taken;
    double value;
  };
  const Row rows[] = {
      {"5", 1, 0.25, 1e7, true, 5},
      {"2.5", 1, 0.25, 1e7, true, 2.5},
      {".5", 1, 0.25, 1e7, true, 0.5},
      {"10", 1e6, 0.25, 1e7, true, 1e7},
      {"0.25", 1, 0.25, 1e7, true, 0.25},
      {"0", 1, 0.25, 1e7, false, 0},    // no pulse is not a rate
      {"0.1", 1, 0.25, 1e7, false, 0},  // below the box's range
      {"11", 1e6, 0.25, 1e7, false, 0}, // above it
      {"1e7", 1, 0.25, 1e7, false, 0},
      {"-5", 1, 0.25, 1e7, false, 0},
      {"+5", 1, 0.25, 1e7, false, 0},
      {"5 Hz", 1, 0.25, 1e7, false, 0},
      {"1.2.3", 1, 0.25, 1e7, false, 0},
      {".", 1, 0.25, 1e7, false, 0},
      {"", 1, 0.25, 1e7, false, 0},
      {"0", 1, 0, 100, true, 0},        // a duty of 0
      {"100", 1, 0, 100, true, 100},
      {"150", 1, 0, 100, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\"");
    double value = -1;
    EXPECT_EQ(PulseTyped(r.text, r.multiplier, r.minimum, r.maximum, value), r.taken);
    EXPECT_DOUBLE_EQ(value, r.taken ? r.value : -1);
  }
}

TEST(UbxViewRules, PpsHistoryDrawsFromTheSecondValue) {
  PpsHistory h;
  float low = -99, high = -99;
  EXPECT_FALSE(h.Add(5, low, high));
  EXPECT_EQ(low, -99); // nothing to draw yet
  ASSERT_TRUE(h.Add(5, low, high));
  // Equal errors: a band of 0.1 ns on each side.
  EXPECT_FLOAT_EQ(low, 4.9f);
  EXPECT_FLOAT_EQ(high, 5.1f);
  // Spread of 10 ns: 5 % of it on each side.
  ASSERT_TRUE(h.Add(-5, low, high));
  EXPECT_FLOAT_EQ(low, -5.5f);
  EXPECT_FLOAT_EQ(high, 5.5f);
  // Spread of 1 ns: 5 % is below the 0.1 ns floor.
  PpsHistory small;
  small.Add(1.0f, low, high);
  ASSERT_TRUE(small.Add(2.0f, low, high));
  EXPECT_FLOAT_EQ(low, 0.9f);
  EXPECT_FLOAT_EQ(high, 2.1f);
}

TEST(UbxViewRules, PpsHistoryKeepsTheLast300) {
  PpsHistory h;
  float low = 0, high = 0;
  for (int i = 0; i < 300; ++i)
    h.Add(static_cast<float>(i), low, high);
  ASSERT_EQ(h.Values().size(), 300u);
  EXPECT_EQ(h.Values().front(), 0.0f);
  // The 301st drops the oldest; the range follows what is kept.
  ASSERT_TRUE(h.Add(1000, low, high));
  ASSERT_EQ(h.Values().size(), 300u);
  EXPECT_EQ(h.Values().front(), 1.0f);
  EXPECT_EQ(h.Values().back(), 1000.0f);
  EXPECT_FLOAT_EQ(low, 1.0f - 0.05f * 999.0f);
  EXPECT_FLOAT_EQ(high, 1000.0f + 0.05f * 999.0f);
  for (int i = 0; i < 1000; ++i)
    h.Add(-1, low, high);
  EXPECT_EQ(h.Values().size(), 300u);
  EXPECT_FLOAT_EQ(low, -1.1f);
  EXPECT_FLOAT_EQ(high, -0.9f);
}

} // namespace
