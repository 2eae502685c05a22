// The receiver view's requests: signal selection with each family's rules,
// time-pulse settings and the spectrum poll, on both configuration paths.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

using namespace ubxtest;

namespace {

const uint32_t kAll = (1u << 19) - 1;

std::string Names(uint32_t bits) {
  static const char* const kNames[] = {
      "B1C", "B1I", "B2a", "B2I", "E1",  "E5a", "E5b", "GloL1", "GloL2", "GpsL1",
      "L2C", "L5",  "IMES", "NavIC", "QzL1", "QzL1S", "QzL2C", "QzL5", "SBAS"};
  std::string s;
  for (int b = 0; b < 19; ++b)
    if (bits >> b & 1) s += std::string(kNames[b]) + " ";
  return s.empty() ? "(none)" : s;
}

} // namespace

// ---------------------------------------------------------------- rules

struct RuleCase {
  const char* name;
  uint8_t model;
  uint32_t stored, request, result;
};

TEST(gnssUBXSelect, RulesPerModel) {
  const RuleCase cases[] = {
      {"unknown receiver: as requested", gnss::ModelUnknown, 0, kAll, kAll},
      {"generic u-blox: as requested", gnss::ModelGenericUblox, kAll, 0x15555, 0x15555},
      {"u-blox 7: GPS L1, GLONASS L1, SBAS, QZSS L1C/A and the rest it cannot track",
       gnss::ModelUblox7, 0, kAll,
       kAll & ~Bits({S::SelBeiDouB1I, S::SelBeiDouB2a, S::SelGalileoE1, S::SelGalileoE5a,
                     S::SelGalileoE5b, S::SelGpsL2C, S::SelGpsL5, S::SelIMES, S::SelNavicL5,
                     S::SelQzssL1S, S::SelQzssL5})},
      {"u-blox 8: QZSS follows GPS on", gnss::ModelUblox8, 0, Bits({S::SelGpsL1CA}),
       Bits({S::SelGpsL1CA, S::SelQzssL1CA})},
      {"u-blox 8: QZSS follows GPS off", gnss::ModelUblox8,
       Bits({S::SelGpsL1CA, S::SelQzssL1CA}), Bits({S::SelQzssL1CA}), 0},
      {"u-blox 8: BeiDou ticked, GLONASS goes", gnss::ModelUblox8, Bits({S::SelGlonassL1}),
       Bits({S::SelGlonassL1, S::SelBeiDouB1I}), Bits({S::SelBeiDouB1I})},
      {"u-blox 8: GLONASS ticked, BeiDou goes", gnss::ModelUblox8, Bits({S::SelBeiDouB1I}),
       Bits({S::SelBeiDouB1I, S::SelGlonassL1}), Bits({S::SelGlonassL1})},
      {"u-blox 8: both ticked at once, BeiDou wins", gnss::ModelUblox8, 0,
       Bits({S::SelBeiDouB1I, S::SelGlonassL1}), Bits({S::SelBeiDouB1I})},
      {"u-blox 8: both already on stay", gnss::ModelUblox8,
       Bits({S::SelBeiDouB1I, S::SelGlonassL1}), Bits({S::SelBeiDouB1I, S::SelGlonassL1}),
       Bits({S::SelBeiDouB1I, S::SelGlonassL1})},
      {"u-blox 9: single band", gnss::ModelUblox9, 0, kAll,
       kAll & ~Bits({S::SelBeiDouB2a, S::SelGalileoE5a, S::SelGpsL2C, S::SelGpsL5, S::SelIMES,
                     S::SelNavicL5, S::SelQzssL1S, S::SelQzssL5})},
      {"NEO-M9N: single band", gnss::ModelNeoM9N, kAll, kAll,
       kAll & ~Bits({S::SelBeiDouB2a, S::SelGalileoE5a, S::SelGpsL2C, S::SelGpsL5, S::SelIMES,
                     S::SelNavicL5, S::SelQzssL1S, S::SelQzssL5})},
      {"ZED-F9R: E5b unticked takes the whole second band", gnss::ModelZedF9R,
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelGalileoE1, S::SelGalileoE5b, S::SelGlonassL1,
             S::SelGlonassL2, S::SelBeiDouB1I, S::SelBeiDouB2I, S::SelQzssL1CA, S::SelQzssL2C}),
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelGalileoE1, S::SelGlonassL1, S::SelGlonassL2,
             S::SelBeiDouB1I, S::SelBeiDouB2I, S::SelQzssL1CA, S::SelQzssL2C}),
       Bits({S::SelGpsL1CA, S::SelGalileoE1, S::SelGlonassL1, S::SelBeiDouB1I,
             S::SelQzssL1CA})},
      {"ZED-F9R: the listed case", gnss::ModelZedF9R,
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelGalileoE1, S::SelGalileoE5b}),
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelGalileoE1}),
       Bits({S::SelGpsL1CA, S::SelGalileoE1, S::SelQzssL1CA})},
      {"ZED-F9R: GLONASS L2 ticked brings every second band", gnss::ModelZedF9R,
       Bits({S::SelGpsL1CA, S::SelGalileoE1, S::SelGlonassL1, S::SelBeiDouB1I}),
       Bits({S::SelGpsL1CA, S::SelGalileoE1, S::SelGlonassL1, S::SelBeiDouB1I, S::SelGlonassL2}),
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelGalileoE1, S::SelGalileoE5b, S::SelGlonassL1,
             S::SelGlonassL2, S::SelBeiDouB1I, S::SelBeiDouB2I, S::SelQzssL1CA,
             S::SelQzssL2C})},
      {"ZED-F9R: GLONASS L2 decides before BeiDou B2I", gnss::ModelZedF9R,
       Bits({S::SelGpsL1CA, S::SelGlonassL1, S::SelBeiDouB1I, S::SelGlonassL2}),
       Bits({S::SelGpsL1CA, S::SelGlonassL1, S::SelBeiDouB1I, S::SelBeiDouB2I}),
       Bits({S::SelGpsL1CA, S::SelGlonassL1, S::SelBeiDouB1I, S::SelQzssL1CA})},
      {"ZED-F9R: GPS L2C decides when nothing else changed", gnss::ModelZedF9R, 0,
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelGlonassL1}),
       Bits({S::SelGpsL1CA, S::SelGpsL2C, S::SelQzssL1CA, S::SelQzssL2C, S::SelGlonassL1,
             S::SelGlonassL2})},
      {"ZED-F9R: a second band needs its first", gnss::ModelZedF9R, 0,
       Bits({S::SelGalileoE5b}), 0},
      {"ZED-F9R: SBAS without GPS rides on Galileo", gnss::ModelZedF9R, 0,
       Bits({S::SelSBAS, S::SelGalileoE1}), Bits({S::SelSBAS, S::SelGalileoE1})},
      {"ZED-F9R: SBAS alone goes", gnss::ModelZedF9R, 0, Bits({S::SelSBAS}), 0},
      {"ZED-F9R: SBAS with GPS stays", gnss::ModelZedF9R, 0, Bits({S::SelSBAS, S::SelGpsL1CA}),
       Bits({S::SelSBAS, S::SelGpsL1CA, S::SelQzssL1CA})},
      {"u-blox 10: B1C ticked, B1I goes", gnss::ModelUblox10, Bits({S::SelBeiDouB1I}),
       Bits({S::SelBeiDouB1I, S::SelBeiDouB1C}), Bits({S::SelBeiDouB1C})},
      {"u-blox 10: GLONASS ticked, B1I goes", gnss::ModelUblox10, Bits({S::SelBeiDouB1I}),
       Bits({S::SelBeiDouB1I, S::SelGlonassL1}), Bits({S::SelGlonassL1})},
      {"u-blox 10: B1I ticked, B1C and GLONASS go", gnss::ModelUblox10,
       Bits({S::SelBeiDouB1C, S::SelGlonassL1}),
       Bits({S::SelBeiDouB1C, S::SelGlonassL1, S::SelBeiDouB1I}), Bits({S::SelBeiDouB1I})},
      {"MAX-M10S: B1I ticked, B1C and GLONASS go", gnss::ModelMaxM10S, Bits({S::SelBeiDouB1C}),
       Bits({S::SelBeiDouB1C, S::SelBeiDouB1I, S::SelGpsL5}),
       Bits({S::SelBeiDouB1I, S::SelGpsL5})},
      {"MAX-M10S: nothing newly on, nothing forced", gnss::ModelMaxM10S,
       Bits({S::SelBeiDouB1C, S::SelBeiDouB1I}), Bits({S::SelBeiDouB1C, S::SelBeiDouB1I}),
       Bits({S::SelBeiDouB1C, S::SelBeiDouB1I})},
      {"NEO-F10N: GPS L5 alone brings L1C/A", gnss::ModelNeoF10N, 0, Bits({S::SelGpsL5}),
       Bits({S::SelGpsL1CA, S::SelGpsL5})},
      {"NEO-F10N: GPS off takes QZSS along", gnss::ModelNeoF10N,
       Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelQzssL1CA, S::SelQzssL1S, S::SelQzssL5}),
       Bits({S::SelGpsL1CA, S::SelQzssL1CA, S::SelQzssL1S, S::SelQzssL5}), 0},
      {"NEO-F10N: QZSS requested without GPS stays off", gnss::ModelNeoF10N, 0,
       Bits({S::SelQzssL1CA, S::SelQzssL1S, S::SelQzssL5}), 0},
      {"NEO-F10N: QZSS L1S ticked brings all of QZSS", gnss::ModelNeoF10N,
       Bits({S::SelGpsL1CA, S::SelGpsL5}), Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelQzssL1S}),
       Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelQzssL1CA, S::SelQzssL1S, S::SelQzssL5})},
      {"NEO-F10N: QZSS L5 unticked takes all of QZSS", gnss::ModelNeoF10N,
       Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelQzssL1CA, S::SelQzssL1S, S::SelQzssL5}),
       Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelQzssL1CA, S::SelQzssL1S}),
       Bits({S::SelGpsL1CA, S::SelGpsL5})},
      {"NEO-F10N: E5a unticked takes E1", gnss::ModelNeoF10N,
       Bits({S::SelGalileoE1, S::SelGalileoE5a}), Bits({S::SelGalileoE1}), 0},
      {"NEO-F10N: B1C ticked brings B2a", gnss::ModelNeoF10N, 0, Bits({S::SelBeiDouB1C}),
       Bits({S::SelBeiDouB1C, S::SelBeiDouB2a})},
      {"NEO-F10N: NavIC alone needs BeiDou", gnss::ModelNeoF10N, 0, Bits({S::SelNavicL5}), 0},
      {"NEO-F10N: NavIC with BeiDou", gnss::ModelNeoF10N, 0,
       Bits({S::SelNavicL5, S::SelBeiDouB1C}),
       Bits({S::SelNavicL5, S::SelBeiDouB1C, S::SelBeiDouB2a})},
      {"NEO-F10N: NavIC with GPS", gnss::ModelNeoF10N, 0, Bits({S::SelNavicL5, S::SelGpsL1CA}),
       Bits({S::SelNavicL5, S::SelGpsL1CA, S::SelGpsL5})},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint16_t version : {0x1200, 0x2001}) {
      TestUBX d;
      d.model = c.model;
      d.protocolVersion = version;
      SetSelection(d, c.stored);
      d.selection[2] |= 0xA8; // not ours
      Select(d, c.request);
      EXPECT_EQ(Names(d.SelectionBits()), Names(c.result));
      EXPECT_EQ(d.selection[2] & 0xF8, 0xA8);
      EXPECT_EQ(d.selectionRequest.load(), 1);
    }
  }
}

// ---------------------------------------------------------------- selection

struct SelectionCase {
  const char* name;
  Identity who;
  uint32_t request;
  std::vector<Bytes> frames; // sent after the trigger
  std::vector<int> states;
  bool refuse;               // the receiver NAKs the setting
  uint32_t after;            // read back from the receiver
};

TEST(gnssUBXSelect, SelectionRequest) {
  using namespace sig;
  const uint32_t m9 = Bits({S::SelGpsL1CA, S::SelSBAS, S::SelGalileoE1, S::SelBeiDouB1I});
  const uint32_t m10 =
      Bits({S::SelGpsL1CA, S::SelSBAS, S::SelGalileoE1, S::SelBeiDouB1C, S::SelBeiDouB1I,
            S::SelQzssL1S});
  const uint32_t f9r = m9 | Bits({S::SelGpsL2C, S::SelGalileoE5b, S::SelBeiDouB2I,
                                  S::SelQzssL1S, S::SelQzssL2C});
  const uint32_t f10n =
      Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelSBAS, S::SelGalileoE1, S::SelGalileoE5a,
            S::SelBeiDouB1C, S::SelBeiDouB2a, S::SelQzssL1S, S::SelQzssL5, S::SelNavicL5});
  const uint32_t m8 = Bits({S::SelGpsL1CA, S::SelSBAS, S::SelQzssL1CA, S::SelGlonassL1});
  const Bytes reread = ValGetPoll({0x0031FFFF});
  auto gnss = [](std::vector<int> enabled) {
    std::vector<GnssBlock> b = kDefaultGnss;
    for (size_t i = 0; i < b.size(); ++i) b[i].flags = (b[i].flags & ~1u) | uint32_t(enabled[i]);
    return Frame(0x06, 0x3E, CfgGnss(b));
  };

  const SelectionCase cases[] = {
      {"NEO-M9N adds GLONASS", kNeoM9N, m9 | Bits({S::SelGlonassL1}),
       {ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1}, {Gal, 1},
                {BdsB1I, 1}, {Bds, 1}, {QzssL1CA, 0}, {Qzss, 0}, {GloL1, 1}, {Glo, 1}}),
        reread},
       {17, 18, 0}, false, m9 | Bits({S::SelGlonassL1})},
      {"ZED-F9R drops its second band", kZedF9R, f9r & ~Bits({S::SelGalileoE5b}),
       {ValSet({{GpsL1CA, 1}, {GpsL2C, 0}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1},
                {GalE5b, 0}, {Gal, 1}, {BdsB1I, 1}, {BdsB2I, 0}, {Bds, 1}, {QzssL1CA, 1},
                {QzssL1S, 1}, {QzssL2C, 0}, {Qzss, 1}, {GloL1, 0}, {GloL2, 0}, {Glo, 0}}),
        reread},
       {17, 18, 0}, false, m9 | Bits({S::SelQzssL1CA, S::SelQzssL1S})},
      {"NEO-F10N drops Galileo, and QZSS with its L1C/A off", kNeoF10N,
       f10n & ~Bits({S::SelGalileoE1}),
       {ValSet({{GpsL1CA, 1}, {GpsL5, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 0},
                {GalE5a, 0}, {Gal, 0}, {BdsB1C, 1}, {BdsB2a, 1}, {Bds, 1}, {QzssL1CA, 0},
                {QzssL1S, 0}, {QzssL5, 0}, {Qzss, 0}, {NavicL5, 1}, {Navic, 1}}),
        reread},
       {17, 18, 0}, false,
       Bits({S::SelGpsL1CA, S::SelGpsL5, S::SelSBAS, S::SelBeiDouB1C, S::SelBeiDouB2a,
             S::SelNavicL5})},
      {"u-blox 10 adds GLONASS, B1I goes", kUblox10, m10 | Bits({S::SelGlonassL1}),
       {ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1}, {Gal, 1},
                {BdsB1C, 1}, {BdsB1I, 0}, {Bds, 1}, {QzssL1CA, 0}, {QzssL1S, 1}, {Qzss, 1},
                {GloL1, 1}, {Glo, 1}}),
        reread},
       {17, 18, 0}, false,
       Bits({S::SelGpsL1CA, S::SelSBAS, S::SelGalileoE1, S::SelBeiDouB1C, S::SelQzssL1S,
             S::SelGlonassL1})},
      {"MAX-M10S refuses: the view shows what it kept", kMaxM10S, m10 | Bits({S::SelGlonassL1}),
       {ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1}, {Gal, 1},
                {BdsB1C, 1}, {BdsB1I, 0}, {Bds, 1}, {QzssL1CA, 0}, {QzssL1S, 1}, {Qzss, 1},
                {GloL1, 1}, {Glo, 1}}),
        reread},
       {17, 18, 0}, true, m10},
      {"u-blox 8 adds Galileo", kUblox8, m8 | Bits({S::SelGalileoE1}),
       {kCfgGnssPoll, gnss({1, 1, 1, 0, 0, 1, 1}), kCfgGnssPoll}, {16, 17, 18, 0}, false,
       m8 | Bits({S::SelGalileoE1})},
      {"u-blox 8 swaps GLONASS for BeiDou, refused", kUblox8, m8 | Bits({S::SelBeiDouB1I}),
       {kCfgGnssPoll, gnss({1, 1, 0, 1, 0, 1, 0}), kCfgGnssPoll}, {16, 17, 18, 0}, true, m8},
      {"u-blox 7 cannot take Galileo", kUblox7, m8 | Bits({S::SelGalileoE1}),
       {kCfgGnssPoll, gnss({1, 1, 0, 0, 0, 1, 1}), kCfgGnssPoll}, {16, 17, 18, 0}, false, m8},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.who);
    b.Configure();
    if (c.refuse) b.rx.refuse = {0x8A, 0x3E};
    Select(b.d, c.request);
    EXPECT_TRUE(b.rx.sent.empty()); // nothing until the next frame
    b.Tick();
    EXPECT_EQ(b.rx.sent, c.frames);
    EXPECT_EQ(b.states, c.states);
    EXPECT_EQ(Names(b.d.SelectionBits()), Names(c.after));
    EXPECT_EQ(b.d.selectionRequest.load(), 0);
    b.rx.sent.clear();
    b.Tick(); // served once
    EXPECT_TRUE(b.rx.sent.empty());
  }
}

// ---------------------------------------------------------------- time pulse

struct PulseCase {
  const char* name;
  Identity who;
  float rate, duty;
  Bytes frame;
};

// Written over the scripted receiver's own settings: its 50 ns cable delay
// stays, and so does the duty of the set it uses until locked to GNSS time
// (none): the duty goes to the locked set, the one in use.
Bytes TP5Set(uint8_t version, uint32_t freqPeriod, uint32_t ratio, uint32_t flags) {
  return Frame(0x06, 0x31,
               Le().U8(0).U8(version).U16(0).I16(50).I16(0).U32(freqPeriod).U32(freqPeriod)
                   .U32(0).U32(ratio).I32(0).U32(flags));
}

// Both sets' rate, the one used until locked to GNSS time and the locked
// one; the duty of the locked set, the unlocked one's pulse length of 0 as
// a ratio; a new rate switches the pulse on.
Bytes PulseKeys(bool freq, uint32_t value, double percent) {
  using namespace tp;
  return ValSet({{PulseDef, freq ? 1u : 0u},
                 {PulseLengthDef, 0},
                 {freq ? Freq : Period, value},
                 {Duty, F64Bits(0.0)},
                 {freq ? FreqLock : PeriodLock, value},
                 {DutyLock, F64Bits(percent)},
                 {Enable, 1}});
}

TEST(gnssUBXTimePulse, Request) {
  const Identity m8 = kUblox8; // 18.00
  const Identity old{"00080000", nullptr, "PROTVER=15.00", gnss::ModelUblox8, false};
  const Identity m9 = kNeoM9N; // 32.01
  const PulseCase cases[] = {
      {"2.5 Hz as a period", m8, 2.5f, 0.5f, TP5Set(1, 400000, 0x80000000u, 0x67)},
      {"5 Hz as a frequency", m8, 5, 0.5f, TP5Set(1, 5, 0x80000000u, 0x6F)},
      {"0.25 Hz as a period", m8, 0.25f, 0.1f, TP5Set(1, 4000000, 429496736, 0x67)},
      {"333.3 Hz: a period of 3000 us comes closer", m8, 333.3f, 0.25f,
       TP5Set(1, 3000, 0x40000000u, 0x67)},
      {"1000.3 Hz: no period comes closer", m8, 1000.3f, 0.25f,
       TP5Set(1, 1000, 0x40000000u, 0x6F)},
      {"10 MHz", m8, 10e6f, 0.5f, TP5Set(1, 10000000, 0x80000000u, 0x6F)},
      {"duty 100 %", m8, 1, 1, TP5Set(1, 1, 0xFFFFFFFFu, 0x6F)},
      {"duty 0", m8, 1, 0, TP5Set(1, 1, 0, 0x6F)},
      {"before 16.00 the message is version 0", old, 1, 0.5f, TP5Set(0, 1, 0x80000000u, 0x6F)},
      {"keys: 10 Hz at 25 %", m9, 10, 0.25f, PulseKeys(true, 10, 25.0)},
      {"keys: 1 Hz at 100 %", m9, 1, 1, PulseKeys(true, 1, 100.0)},
      {"keys: 10 MHz", m9, 10e6f, 0.5f, PulseKeys(true, 10000000, 50.0)},
      {"keys: 0.25 Hz as its period", m9, 0.25f, 0.5f, PulseKeys(false, 4000000, 50.0)},
      {"keys: 2.5 Hz as its period", m9, 2.5f, 0.1f,
       PulseKeys(false, 400000, double(0.1f) * 100)},
      {"keys: 333.3 Hz to the nearest microsecond", m9, 333.3f, 0.5f,
       PulseKeys(false, 3000, 50.0)},
      {"1500000.5 Hz: no period comes closer", m8, 1500000.5f, 0.5f,
       TP5Set(1, 1500001, 0x80000000u, 0x6F)},
      {"keys: 1500000.5 Hz: no period comes closer", m9, 1500000.5f, 0.5f,
       PulseKeys(true, 1500001, 50.0)},
      {"keys: 1000.3 Hz: no period comes closer", m9, 1000.3f, 0.25f,
       PulseKeys(true, 1000, 25.0)},
  };
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool refuse : {false, true}) {
      SCOPED_TRACE(refuse ? "refused" : "accepted");
      Bench b(c.who);
      b.Configure();
      if (refuse) b.rx.refuse = {0x31, 0x8A};
      b.d.rate = c.rate;
      b.d.duty = c.duty;
      b.d.TimePulseRequest();
      b.Tick();
      // The setting, then the time pulse read back, taken or not.
      ASSERT_EQ(b.rx.sent.size(), 2u);
      EXPECT_EQ(b.rx.sent[0], c.frame);
      EXPECT_EQ(b.rx.sent[1], c.who.keys ? ValGetPoll(kTimePulseKeys) : kCfgTP5Poll);
      EXPECT_EQ(b.states, (std::vector<int>{15, 14, 0}));
      EXPECT_EQ(b.d.timePulseRequest.load(), 0);
      // What the receiver uses: the nearest it could take, or its own 1 Hz
      // with 100 ms pulses.
      EXPECT_NEAR(b.d.rate.load(), refuse ? 1 : c.rate, refuse ? 0 : c.rate * 1e-3);
      EXPECT_NEAR(b.d.duty.load(), refuse ? 0.1 : c.duty, 1e-6);
      b.rx.sent.clear();
      b.Tick(); // served once
      EXPECT_TRUE(b.rx.sent.empty());
    }
  }
}

// What the receiver took is what it reports afterwards.
TEST(gnssUBXTimePulse, SettingReadBack) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    SCOPED_TRACE(who.protver);
    Bench b(who);
    b.Configure();
    b.d.rate = 2.5f;
    b.d.duty = 0.25f;
    b.d.TimePulseRequest();
    b.Tick();
    b.d.rate = 1;
    b.d.duty = 0;
    b.Configure(); // identification and configuration again, reading it back
    EXPECT_FLOAT_EQ(b.d.rate.load(), 2.5f);
    EXPECT_FLOAT_EQ(b.d.duty.load(), 0.25f);
  }
}

// An edit of the duty leaves each set's period as the receiver has it, a
// 10 s one or none at all; an edit of the rate leaves each set's duty, also
// one given as a pulse length. Both sets get an edited rate; an edited duty
// goes to the set in use once locked, the one shown.
TEST(gnssUBXTimePulse, AnEditChangesOnlyItsValue) {
  struct Receiver {
    const char* name;
    double lockedHz, lockedFraction; // the set in use once locked
  };
  const Receiver receivers[] = {
      {"10 s periods, 1 s pulses once locked", 0.1, 0.1},
      {"no pulse", 0, 0},
  };
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    for (const Receiver& r : receivers) {
      for (bool rateEdit : {false, true}) {
        SCOPED_TRACE(std::string(who.protver) + ", " + r.name +
                     (rateEdit ? ", rate edited" : ", duty edited"));
        Bench b(who);
        // The factory's settings, but for the locked period: the normal set
        // has 1 s periods without a pulse, both sets give lengths.
        const uint32_t lockedPeriod = r.lockedHz ? uint32_t(1e6 / r.lockedHz) : 0;
        const uint32_t lockedLength = uint32_t(r.lockedFraction * lockedPeriod);
        b.rx.tp5 = TP5Locked(1000000, lockedPeriod, 0, lockedLength, 0x77);
        b.rx.store[tp::PeriodLock] = lockedPeriod;
        b.rx.store[tp::LenLock] = lockedLength;
        b.Configure();
        EXPECT_NEAR(b.d.rate.load(), r.lockedHz, 1e-6);
        EXPECT_NEAR(b.d.duty.load(), r.lockedFraction, 1e-6);
        const std::array<SetOut, 2> before = PulseOut(b.rx);

        if (rateEdit) {
          b.d.rate = 2.5f;
          b.d.TimePulseRequest(gnssUBX::PulseRate);
        } else {
          b.d.duty = 0.25f;
          b.d.TimePulseRequest(gnssUBX::PulseDuty);
        }
        b.Tick();
        EXPECT_EQ(b.states, (std::vector<int>{15, 14, 0}));
        const std::array<SetOut, 2> after = PulseOut(b.rx);
        for (int set = 0; set < 2; ++set) {
          SCOPED_TRACE(set ? "locked set" : "normal set");
          EXPECT_NEAR(after[size_t(set)].hz, rateEdit ? 2.5 : before[size_t(set)].hz, 1e-6);
          EXPECT_NEAR(after[size_t(set)].fraction,
                      rateEdit || set == 0 ? before[size_t(set)].fraction : 0.25, 1e-6);
        }
        // Read back: what the receiver puts out once locked.
        EXPECT_NEAR(b.d.rate.load(), rateEdit ? 2.5 : r.lockedHz, 1e-6);
        EXPECT_NEAR(b.d.duty.load(), rateEdit ? r.lockedFraction : 0.25, 1e-6);
      }
    }
  }
}

// Once the receiver's CFG-TP5 is known, every write starts from it: its
// cable delay, polarity and grid stay, whichever edits meet in one serve,
// and one of our own writes, acknowledged, counts as known even when its
// read-back is lost (the next edit must not undo it).
TEST(gnssUBXTimePulse, WritesStartFromTheReceiversOwnMessage) {
  auto u32 = [](const Bytes& m, size_t at) {
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
           uint32_t(m[at + 3]) << 24;
  };
  for (bool loseReadBack : {false, true}) {
    SCOPED_TRACE(loseReadBack ? "rate, read-back lost, then duty" : "rate and duty together");
    Bench b(kUblox8);
    // Falling edge, GPS grid, cable delay 50 ns.
    b.rx.tp5 = TP5Locked(1000000, 1000000, 0, 100000, 0xB7);
    b.Configure();
    bool lose = false;
    b.rx.take = [&](uint8_t cls, uint8_t id, const Bytes& p) {
      if (!(lose && cls == 0x06 && id == 0x31 && p.empty()))
        return ScriptedReceiver::Take::Normal;
      lose = false;
      return ScriptedReceiver::Take::Ignore;
    };
    b.d.rate = 2.0f;
    b.d.TimePulseRequest(gnssUBX::PulseRate);
    if (loseReadBack) {
      lose = true;
      b.Tick();
      b.d.nowNs += gnssUBX::StepBoundNs;
      b.Tick();
      ASSERT_EQ(b.d.state, gnssUBX::Idle);
    }
    b.d.duty = 0.2f;
    b.d.TimePulseRequest(gnssUBX::PulseDuty);
    b.Tick();
    const Bytes& m = b.rx.tp5;
    ASSERT_EQ(m.size(), 32u);
    EXPECT_EQ(int16_t(m[4] | m[5] << 8), 50) << "cable delay";
    EXPECT_EQ(u32(m, 28), 0xBFu & ~0x10u) << "falling edge, GPS grid, a frequency, a ratio";
    for (size_t set = 0; set < 2; ++set) {
      EXPECT_EQ(u32(m, 8 + 4 * set), 2u);
      // The locked set's; the other keeps its length of 0.
      EXPECT_NEAR(u32(m, 16 + 4 * set) * 0x1p-32, set ? 0.2 : 0, 1e-6);
    }
  }
}

// ---------------------------------------------------------------- spectrum

TEST(gnssUBXSpectrum, Request) {
  struct Case {
    Identity who;
    bool polls;
  };
  const Case cases[] = {
      {kUblox6, false}, {kUblox7, false}, {kUblox8, false},  {kUblox9, false},
      {kNeoM9N, true},  {kZedF9R, true},  {kUblox10, true},  {kMaxM10S, true},
      {kNeoF10N, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gnss::ModelName(c.who.model));
    Bench b(c.who);
    b.Configure();
    int spectra = 0;
    b.d.OnRFSpectrum = [&](uint64_t, const float*, uint64_t, double, double, float, float) {
      ++spectra;
    };
    b.d.SpectrumRequest();
    b.Tick();
    EXPECT_EQ(b.d.spectrumRequest.load(), 0);
    EXPECT_EQ(b.states, (std::vector<int>{0}));
    if (c.polls) {
      EXPECT_EQ(b.rx.sent, (std::vector<Bytes>{kMonSpanPollFrame}));
      EXPECT_EQ(spectra, 1);
    } else {
      EXPECT_TRUE(b.rx.sent.empty());
    }
  }
}

// A shown spectrum graph raises the request at every paint: before every
// frame while the pointer moves over it, and at every spectrum it shows.
// The polls go out at most about once a second, one at a time; one left
// unanswered is given up after a few seconds, and the next one goes.
TEST(gnssUBXSpectrum, PollsArePaced) {
  constexpr int64_t kSecond = 1000000000;
  constexpr int64_t kFrameNs = kSecond / 20;
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "each poll answered" : "no poll answered");
    Bench b(kNeoM9N);
    b.Configure();
    std::vector<int64_t> polls;
    b.rx.take = [&](uint8_t cls, uint8_t id, const Bytes&) {
      if (cls != 0x0A || id != 0x31) return ScriptedReceiver::Take::Normal;
      polls.push_back(b.d.nowNs);
      return answered ? ScriptedReceiver::Take::Normal : ScriptedReceiver::Take::Ignore;
    };
    int spectra = 0;
    b.d.OnRFSpectrum = [&](uint64_t, const float*, uint64_t, double, double, float, float) {
      ++spectra;
      b.d.SpectrumRequest();
    };
    // A decoder that polls for every request feeds itself: a poll per
    // spectrum shown, while the frames wait.
    b.rx.alter = [&](size_t, std::vector<Bytes>& answers) {
      if (polls.size() > 200) answers.clear();
    };
    for (int64_t t = 0; t < 60 * kSecond && polls.size() <= 200; t += kFrameNs) {
      b.d.nowNs = t;
      b.d.SpectrumRequest();
      b.Tick();
    }
    if (answered) {
      EXPECT_GE(polls.size(), 55u);
      EXPECT_LE(polls.size(), 61u);
      EXPECT_EQ(spectra, int(polls.size()));
    } else {
      EXPECT_GE(polls.size(), 10u);
      EXPECT_LE(polls.size(), 31u);
    }
    size_t early = 0; // polls sooner than one a second, or than the bound
    for (size_t i = 1; i < polls.size(); ++i)
      early += polls[i] - polls[i - 1] < (answered ? kSecond : 2 * kSecond);
    EXPECT_EQ(early, 0u);
  }
}

// ---------------------------------------------------------------- serving

// Requests raised while the receiver is still being configured wait for the
// end of it, then go out one after the other, the selection first.
TEST(gnssUBXRequests, RaisedDuringConfiguration) {
  struct Case {
    Identity who;
    uint32_t wish;
    std::vector<Bytes> frames;
  };
  using namespace sig;
  const uint32_t wish = Bits({S::SelGpsL1CA, S::SelQzssL1CA, S::SelGalileoE1});
  std::vector<GnssBlock> blocks = kDefaultGnss;
  for (GnssBlock& g : blocks)
    g.flags = (g.flags & ~1u) | (g.gnssId == 0 || g.gnssId == 2 || g.gnssId == 5 ? 1 : 0);
  const Case cases[] = {
      {kNeoM9N, wish,
       {ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 0}, {Sbas, 0}, {GalE1, 1}, {Gal, 1},
                {BdsB1I, 0}, {Bds, 0}, {QzssL1CA, 1}, {Qzss, 1}, {GloL1, 0}, {Glo, 0}}),
        ValGetPoll({0x0031FFFF}), PulseKeys(true, 2, 50.0), ValGetPoll(kTimePulseKeys),
        kMonSpanPollFrame}},
      {kUblox8, wish,
       {kCfgGnssPoll, Frame(0x06, 0x3E, CfgGnss(blocks)), kCfgGnssPoll,
        TP5Set(1, 2, 0x80000000u, 0x6F), kCfgTP5Poll}}, // no spectrum from a u-blox 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gnss::ModelName(c.who.model));
    Bench b(c.who);
    b.d.Probe();
    b.d.rate = 2;
    b.d.duty = 0.5f;
    b.d.TimePulseRequest();
    b.d.SpectrumRequest();
    b.d.SpectrumRequest(); // twice: served once
    b.d.Feed(b.rx.out.front()); // the MON-VER reply: the model is known
    b.rx.out.pop_front();
    ASSERT_NE(b.d.state, gnssUBX::Idle);
    Select(b.d, c.wish);
    // The receiver's selection, read meanwhile, must not replace the wish.
    b.rx.Run(b.d);
    EXPECT_EQ(b.d.state, gnssUBX::Idle);
    ASSERT_GE(b.rx.sent.size(), c.frames.size());
    const std::vector<Bytes> tail(b.rx.sent.end() - c.frames.size(), b.rx.sent.end());
    EXPECT_EQ(tail, c.frames);
    EXPECT_EQ(Names(b.d.SelectionBits()), Names(c.wish));
    b.rx.sent.clear();
    b.Tick();
    EXPECT_TRUE(b.rx.sent.empty());
  }
}

// A request raised twice before it is served is served once; one raised
// while another runs waits for it.
TEST(gnssUBXRequests, OneAtATime) {
  Bench b(kZedF9R);
  b.Configure();
  b.d.rate = 5;
  b.d.duty = 0.5f;
  b.d.TimePulseRequest();
  b.d.TimePulseRequest();
  b.rx.Emit(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
  b.d.Feed(b.rx.out.front()); // the trigger only: the answer is not in yet
  b.rx.out.pop_front();
  EXPECT_EQ(b.d.state, gnssUBX::WaitTimePulseSet);
  b.d.SpectrumRequest();
  b.d.Feed(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0))); // still waiting for the ACK
  EXPECT_EQ(b.rx.sent.size(), 1u);
  b.rx.Run(b.d); // the ACK and the read-back end it; the spectrum poll follows
  EXPECT_EQ(b.rx.sent, (std::vector<Bytes>{PulseKeys(true, 5, 50.0), ValGetPoll(kTimePulseKeys),
                                           kMonSpanPollFrame}));
  EXPECT_EQ(b.d.state, gnssUBX::Idle);
}

// A receiver that stops sending and taking anything in for ten minutes,
// on the owner's one-second tick: a wish made meanwhile is tried and given
// up within a few step bounds, the view's selection goes back to what was
// read, and nothing is sent once it is given up, also when the receiver
// speaks again.
TEST(gnssUBXRequests, AReceiverGoneQuietGivesUpTheWishes) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    const char* name;
    bool select, pulse;
  };
  const Case cases[] = {{"a signal click", true, false},
                        {"a rate edit", false, true},
                        {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(kNeoM9N);
    b.Configure();
    const uint32_t read = b.d.SelectionBits();
    const std::map<uint32_t, uint64_t> before = b.rx.store;
    bool quiet = true;
    b.rx.take = [&](uint8_t, uint8_t, const Bytes&) { return quiet ? Take::Ignore : Take::Normal; };
    if (c.select) Select(b.d, read ^ Bits({S::SelGalileoE1}));
    if (c.pulse) {
      b.d.rate = 5;
      b.d.TimePulseRequest(gnssUBX::PulseRate);
    }
    size_t sentAtIdle = 0;
    int idleAfterS = -1;
    for (int second = 1; second <= 600; ++second) {
      b.d.nowNs += 1000000000;
      b.d.Tick();
      const bool pending = b.d.selectionRequest.load() || b.d.timePulseRequest.load();
      if (idleAfterS < 0 && b.d.state == gnssUBX::Idle && !pending) {
        idleAfterS = second;
        sentAtIdle = b.rx.sent.size();
      }
    }
    // A write and a read-back per wish, each given up at its bound.
    EXPECT_GT(idleAfterS, 0);
    EXPECT_LE(idleAfterS, 4 * gnssUBX::StepBoundNs / 1000000000 + 2);
    EXPECT_EQ(b.rx.sent.size(), sentAtIdle) << "sent after the wishes were given up";
    EXPECT_EQ(Names(b.d.SelectionBits()), Names(read));
    // It speaks again: nothing left over goes to it.
    quiet = false;
    b.rx.sent.clear();
    b.Tick();
    b.Tick();
    EXPECT_TRUE(b.rx.sent.empty());
    EXPECT_EQ(b.rx.store, before);
    EXPECT_EQ(Names(b.d.SelectionBits()), Names(read));
  }
}

// A frame cut off when the receiver falls silent is dropped once the
// silence has lasted a step bound: the requests are served again.
TEST(gnssUBXRequests, AFrameCutOffBySilenceIsDropped) {
  Bench b(kNeoM9N);
  b.Configure();
  const Bytes dop = Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0));
  b.d.Feed(Bytes(dop.begin(), dop.begin() + 10));
  ASSERT_EQ(b.d.framingState, 2);
  b.d.SpectrumRequest();
  b.d.nowNs += gnssUBX::StepBoundNs - 1;
  b.d.Tick();
  EXPECT_EQ(b.d.framingState, 2);
  EXPECT_TRUE(b.rx.sent.empty());
  b.d.nowNs += 1;
  b.d.Tick();
  EXPECT_EQ(b.d.framingState, 0);
  EXPECT_EQ(b.rx.sent, (std::vector<Bytes>{kMonSpanPollFrame}));
}

// Without a way to the receiver nothing is taken; the requests wait.
TEST(gnssUBXRequests, WaitForOnSend) {
  TestUBX d;
  d.model = gnss::ModelNeoM9N;
  d.protocolVersion = 0x2001;
  d.TimePulseRequest();
  d.SpectrumRequest();
  Select(d, Bits({S::SelGpsL1CA}));
  d.Feed(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
  EXPECT_EQ(d.state, gnssUBX::Idle);
  EXPECT_EQ(d.selectionRequest.load(), 1);
  EXPECT_EQ(d.timePulseRequest.load(), 1);
  EXPECT_EQ(d.spectrumRequest.load(), 1);

  std::vector<Bytes> sent;
  d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
  d.Feed(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][3], 0x8A); // the selection first
  EXPECT_EQ(d.state, gnssUBX::WaitSelectionSet);
}

// An answer that ends a request, whether the receiver took the setting or
// not; the selection and the time pulse are read back either way.
TEST(gnssUBXRequests, AnswersInRequestStates) {
  struct Case {
    const char* name;
    bool keys;
    gnssUBX::State state;
    Bytes answer;
    gnssUBX::State after;
    Bytes sent; // empty: nothing
  };
  using St = gnssUBX;
  const Bytes gnssPoll = kCfgGnssPoll;
  const Bytes valPoll = ValGetPoll({0x0031FFFF});
  const Case cases[] = {
      {"CFG-TP5 taken", false, St::WaitTimePulseSet, Ack(0x31), St::WaitTimePulse, kCfgTP5Poll},
      {"CFG-TP5 refused", false, St::WaitTimePulseSet, Ack(0x31, false), St::WaitTimePulse,
       kCfgTP5Poll},
      {"time-pulse keys taken", true, St::WaitTimePulseSet, Ack(0x8A), St::WaitTimePulse,
       ValGetPoll(kTimePulseKeys)},
      {"time-pulse keys refused", true, St::WaitTimePulseSet, Ack(0x8A, false),
       St::WaitTimePulse, ValGetPoll(kTimePulseKeys)},
      {"another message's NAK", false, St::WaitTimePulseSet, Ack(0x3E, false),
       St::WaitTimePulseSet, {}},
      {"CFG-GNSS poll refused", false, St::WaitSelectionGNSS, Ack(0x3E, false),
       St::WaitSignalReread, gnssPoll},
      {"CFG-GNSS poll acknowledged without its reply", false, St::WaitSelectionGNSS, Ack(0x3E),
       St::WaitSignalReread, gnssPoll},
      {"CFG-GNSS taken", false, St::WaitSelectionSet, Ack(0x3E), St::WaitSignalReread, gnssPoll},
      {"CFG-GNSS refused", false, St::WaitSelectionSet, Ack(0x3E, false), St::WaitSignalReread,
       gnssPoll},
      {"signal keys taken", true, St::WaitSelectionSet, Ack(0x8A), St::WaitSignalReread, valPoll},
      {"signal keys refused", true, St::WaitSelectionSet, Ack(0x8A, false), St::WaitSignalReread,
       valPoll},
      {"another message's ACK", true, St::WaitSelectionSet, Ack(0x8B), St::WaitSelectionSet, {}},
      {"CFG-GNSS read back", false, St::WaitSignalReread, Ack(0x3E), St::Idle, {}},
      {"signal keys read back", true, St::WaitSignalReread, Ack(0x8B), St::Idle, {}},
      {"read back refused", true, St::WaitSignalReread, Ack(0x8B, false), St::Idle, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    std::vector<Bytes> sent;
    d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
    d.model = c.keys ? gnss::ModelNeoM9N : gnss::ModelUblox8;
    d.protocolVersion = c.keys ? 0x2001 : 0x1200;
    d.state = c.state;
    if (c.state == St::WaitSelectionGNSS) d.selectionRequest = 1;
    d.Feed(c.answer);
    EXPECT_EQ(d.state, c.after);
    EXPECT_EQ(d.selectionRequest.load(), 0);
    if (c.sent.empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      EXPECT_EQ(sent, (std::vector<Bytes>{c.sent}));
    }
  }
}

// ---------------------------------------------------------------- two copies

// A copy serving the receiver and a client whose commands pass through it,
// as in remote control: both read every frame the receiver puts out, the
// answers to the other's commands too. The client connects after `start`
// frames of the server's configuration, and its commands reach the receiver
// `lag` frames late. Whatever the order, both show the receiver's time
// pulse: the factory's locked 1 Hz at 10 % after configuration, and the one
// the serving copy's user set after that.
TEST(gnssUBXTimePulse, ServerAndClientShowTheReceiversPulse) {
  const Identity paths[] = {
      {"00190000", "MOD=NEO-M9N", "PROTVER=18.00", gnss::ModelNeoM9N, false}, kNeoM9N};
  for (const Identity& who : paths) {
    for (size_t lag : {0, 1, 3}) {
      for (size_t start = 0; start < 24; ++start) {
        SCOPED_TRACE(std::string(who.protver) + ", lag " + std::to_string(lag) +
                     ", client from frame " + std::to_string(start));
        TestUBX server, client;
        ScriptedReceiver rx(who);
        rx.Attach(server);
        const auto toReceiver = server.OnSend;
        std::deque<std::pair<Bytes, size_t>> relay; // a command and the frames it waited
        client.OnSend = [&](const uint8_t* p, size_t n) { relay.emplace_back(Bytes(p, p + n), 0); };
        auto pass = [&](bool all) {
          while (!relay.empty() && (all || relay.front().second >= lag)) {
            const Bytes f = relay.front().first;
            relay.pop_front();
            toReceiver(f.data(), f.size());
          }
        };
        size_t frames = 0;
        bool connected = false;
        auto settle = [&] {
          for (int epoch = 0; epoch < 40; ++epoch) {
            for (int guard = 0; guard < 2000; ++guard) {
              if (rx.out.empty()) {
                if (relay.empty()) break;
                pass(true);
                continue;
              }
              const Bytes f = rx.out.front();
              rx.out.pop_front();
              server.Feed(f);
              client.Feed(f);
              for (auto& r : relay) ++r.second;
              pass(false);
              if (!connected && ++frames > start) {
                connected = true;
                client.Probe();
              }
            }
            const auto idle = [](const TestUBX& d) {
              return d.state == gnssUBX::Idle && !d.timePulseRequest.load();
            };
            if (connected && idle(server) && idle(client)) return;
            server.nowNs += 1000000000;
            client.nowNs += 1000000000;
            rx.Epoch();
          }
        };
        server.Probe();
        settle();
        ASSERT_TRUE(connected);
        EXPECT_EQ(server.state, gnssUBX::Idle);
        EXPECT_EQ(client.state, gnssUBX::Idle);
        EXPECT_FLOAT_EQ(server.rate.load(), 1);
        EXPECT_FLOAT_EQ(server.duty.load(), 0.1f);
        EXPECT_FLOAT_EQ(client.rate.load(), 1);
        EXPECT_FLOAT_EQ(client.duty.load(), 0.1f);

        server.rate = 5;
        server.duty = 0.25f;
        server.TimePulseRequest();
        rx.Epoch();
        settle();
        EXPECT_FLOAT_EQ(server.rate.load(), 5);
        EXPECT_FLOAT_EQ(server.duty.load(), 0.25f);
        EXPECT_FLOAT_EQ(client.rate.load(), 5);
        EXPECT_FLOAT_EQ(client.duty.load(), 0.25f);
      }
    }
  }
}
