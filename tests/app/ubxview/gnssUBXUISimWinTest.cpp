// The u-blox view end to end on the receiver simulator: a click on a real
// signal button reaches the receiver as the configuration message of its
// protocol and the buttons then show what the receiver took; typed rate and
// duty reach it once; a receiver that reports its RF spectrum fills the
// spectrum graphs. Each suite runs under tests/engine/serial_peer.py with its
// own simulator (tests/app/ubxview/CMakeLists.txt); without it they skip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlPage.h"
#include "tests/app/ubxview/ubxViewSim.h"

namespace {

using namespace gnssUBXUIRules;
using namespace ubxViewTest;

class UbxViewSimF10 : public SimTest {};
class UbxViewSimM8 : public SimTest {};

// Published configuration keys (u-blox interface descriptions).
constexpr uint32_t kKeyGpsL1CA = 0x10310001, kKeyGpsL5 = 0x10310004, kKeyGps = 0x1031001F;
constexpr uint32_t kKeyGalileoE1 = 0x10310007;
constexpr uint32_t kKeyFreqTP1 = 0x40050024, kKeyDutyTP1 = 0x5005002A, kKeyDutyLockTP1 = 0x5005002B;

// The CFG-VALSET frames that carry `key`.
std::vector<std::vector<KeyValue>> ValsetsWith(int com, uint32_t key) {
  std::vector<std::vector<KeyValue>> out;
  for (const SimFrame& f : Named(com, "UBX-CFG-VALSET")) {
    std::vector<KeyValue> items = ValsetItems(f);
    if (Has(items, key))
      out.push_back(std::move(items));
  }
  return out;
}

double F64(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// ------------------------------------------------------------------ NEO-F10N, keys

TEST_F(UbxViewSimF10, UntickingGpsL5TurnsGpsOffOnTheReceiver) {
  ASSERT_TRUE(s->PumpUntil([&] { return s->Checked() & Bit(GpsL5); }));
  ASSERT_TRUE(s->view->SignalButton(GpsL1CA)->Checked());
  const size_t before = ValsetsWith(com, kKeyGps).size();

  ASSERT_TRUE(s->host->Click(s->view->SignalButton(GpsL5)));
  // The receiver gets one CFG-VALSET with GPS off, both signals with it.
  ASSERT_TRUE(s->PumpUntil([&] { return ValsetsWith(com, kKeyGps).size() > before; }));
  const std::vector<KeyValue> set = ValsetsWith(com, kKeyGps).back();
  uint64_t v = 9;
  EXPECT_TRUE(Has(set, kKeyGps, &v) && v == 0);
  EXPECT_TRUE(Has(set, kKeyGpsL1CA, &v) && v == 0);
  EXPECT_TRUE(Has(set, kKeyGpsL5, &v) && v == 0);
  EXPECT_TRUE(Has(set, kKeyGalileoE1, &v) && v == 1);
  EXPECT_FALSE(s->PumpUntil([&] { return ValsetsWith(com, kKeyGps).size() > before + 1; }, 3));

  // After the receiver's answer and the re-read, the buttons show its
  // selection: GPS off, QZSS (which needs GPS here) disabled.
  ASSERT_TRUE(s->PumpUntil([&] { return s->Idle() && s->refreshes > 0; }));
  const int seen = s->refreshes;
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > seen + 1; }));
  EXPECT_FALSE(s->view->SignalButton(GpsL1CA)->Checked());
  EXPECT_FALSE(s->view->SignalButton(GpsL5)->Checked());
  EXPECT_TRUE(s->view->SignalButton(GalileoE1)->Checked());
  EXPECT_FALSE(s->view->SignalButton(QzssL1CA)->IsEnabledSelf());
  EXPECT_EQ(s->Checked(), CheckedFromSelection(s->SelectionBits()));
}

TEST_F(UbxViewSimF10, SpectrumGraphsShowTheReceiversLevels) {
  ASSERT_EQ(s->view->SpectrumGraphs().size(), 2u);
  s->view->Pages()->PageSelect(1);
  ASSERT_TRUE(s->PumpUntil([&] { return s->SpectraFilled(); }));
  EXPECT_FALSE(Named(com, "UBX-MON-SPAN").empty());
  // The simulator's bands: L1 at pga 54 dB, L5 at 52 dB, 128 MHz wide.
  struct Band {
    double centerHz;
    double pga;
  };
  const Band bands[] = {{1575420000, 54}, {1176450000, 52}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ctrlGraphSpectrum* g = s->view->SpectrumGraphs()[i];
    syncLock::Guard guard(g->Lock);
    EXPECT_DOUBLE_EQ(g->AxisX.Min, bands[i].centerHz - 64e6);
    EXPECT_DOUBLE_EQ(g->AxisX.Max, bands[i].centerHz + 128e6 * 127 / 256);
    EXPECT_DOUBLE_EQ(g->AxisY.Min, -bands[i].pga);
    EXPECT_DOUBLE_EQ(g->AxisY.Max, 63.75 - bands[i].pga);
    const ctrlGraphTrace::Trace* t = g->TraceFind(0);
    ASSERT_NE(t, nullptr);
    // The simulated spectrum peaks at its centre.
    EXPECT_GT(t->Samples[128], t->Samples[0] + 5);
  }
  // Shown spectra keep asking: more MON-SPAN polls follow.
  const size_t polls = Named(com, "UBX-MON-SPAN").size();
  EXPECT_TRUE(s->PumpUntil([&] { return Named(com, "UBX-MON-SPAN").size() > polls + 2; }));
}

// The simulated receivers have the factory's time pulse: none until locked
// to GNSS time, then 1 s periods with 100 ms pulses. The view shows the
// pulse the receiver puts out once locked.
TEST_F(UbxViewSimF10, ShowsTheTimePulseUsedOnceLocked) {
  // A refresh after the configuration, which read the time pulse last.
  const int seen = s->refreshes;
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > seen; }));
  EXPECT_DOUBLE_EQ(s->view->RateEdit()->ValueGet(), 1.0);
  EXPECT_NEAR(s->view->DutyEdit()->ValueGet(), 10.0, 1e-4);
}

// Each edit sends only its own value: the rate leaves the receiver's 10 %
// duty, the duty the new rate. The duty is the locked set's, the one shown:
// the set used before lock keeps its own (none).
TEST_F(UbxViewSimF10, TypedRateAndDutyReachTheReceiverOnce) {
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > 2; }));
  ASSERT_TRUE(s->host->Type(s->view->RateEdit(), "10"));
  ASSERT_TRUE(s->PumpUntil([&] { return ValsetsWith(com, kKeyFreqTP1).size() == 1; }));
  uint64_t v = 0;
  EXPECT_TRUE(Has(ValsetsWith(com, kKeyFreqTP1).back(), kKeyFreqTP1, &v) && v == 10);
  ASSERT_TRUE(s->PumpUntil([&] { return s->Idle(); }));
  ASSERT_TRUE(s->PumpUntil([&] {
    return s->view->RateEdit()->ValueGet() == 10.0 &&
           std::fabs(s->view->DutyEdit()->ValueGet() - 10.0) < 1e-4;
  }));
  const size_t duties = ValsetsWith(com, kKeyDutyLockTP1).size();
  ASSERT_TRUE(s->host->Type(s->view->DutyEdit(), "25"));
  ASSERT_TRUE(s->PumpUntil([&] { return ValsetsWith(com, kKeyDutyLockTP1).size() == duties + 1; }));
  const std::vector<KeyValue> last = ValsetsWith(com, kKeyDutyLockTP1).back();
  EXPECT_FALSE(Has(last, kKeyFreqTP1));
  EXPECT_FALSE(Has(last, kKeyDutyTP1));
  ASSERT_TRUE(Has(last, kKeyDutyLockTP1, &v));
  EXPECT_DOUBLE_EQ(F64(v), 25.0);
  // Focus moving on, refreshes and pulses: nothing more is sent.
  ASSERT_TRUE(s->host->Focus(s->view->RateEdit()));
  ASSERT_TRUE(s->host->Focus(s->view->DutyEdit()));
  EXPECT_FALSE(s->PumpUntil([&] { return ValsetsWith(com, kKeyDutyLockTP1).size() > duties + 1; }, 3));
  EXPECT_EQ(ValsetsWith(com, kKeyFreqTP1).size(), 1u);
  EXPECT_DOUBLE_EQ(s->view->RateEdit()->ValueGet(), 10.0);
  EXPECT_NEAR(s->view->DutyEdit()->ValueGet(), 25.0, 1e-9);
}

// ------------------------------------------------------------------ u-blox 8, messages

// Protocol 18.00 selects by CFG-GNSS; the u-blox 8 tracks GLONASS or BeiDou,
// so ticking BeiDou turns GLONASS off.
TEST_F(UbxViewSimM8, TickingBeiDouSendsCfgGnssAndGlonassGoes) {
  ASSERT_TRUE(s->PumpUntil([&] { return s->Checked() & Bit(GlonassL1); }));
  ASSERT_FALSE(s->view->SignalButton(BeiDouB1I)->Checked());
  const size_t before = Named(com, "UBX-CFG-GNSS").size();

  ASSERT_TRUE(s->host->Click(s->view->SignalButton(BeiDouB1I)));
  // A poll, then the set carrying the blocks (then the poll of the re-read).
  const auto setAfterClick = [&](SimFrame& out) {
    const std::vector<SimFrame> frames = Named(com, "UBX-CFG-GNSS");
    for (size_t i = before; i < frames.size(); ++i)
      if (frames[i].bytes.size() > 8) {
        out = frames[i];
        return true;
      }
    return false;
  };
  SimFrame set;
  ASSERT_TRUE(s->PumpUntil([&] { return setAfterClick(set); }));
  const uint8_t* p = set.bytes.data() + 6;
  bool sawBeiDou = false, sawGlonass = false;
  for (unsigned i = 0; i < p[3]; ++i) {
    const uint8_t* block = p + 4 + 8 * i;
    if (block[0] == 3) {
      sawBeiDou = true;
      EXPECT_EQ(block[4] & 1, 1) << "BeiDou enabled";
    }
    if (block[0] == 6) {
      sawGlonass = true;
      EXPECT_EQ(block[4] & 1, 0) << "GLONASS disabled";
    }
  }
  EXPECT_TRUE(sawBeiDou && sawGlonass);
  ASSERT_TRUE(s->PumpUntil([&] {
    return s->Idle() && (s->Checked() & (Bit(BeiDouB1I) | Bit(GlonassL1))) == Bit(BeiDouB1I);
  }));
  EXPECT_EQ(s->Checked(), CheckedFromSelection(s->SelectionBits()));
}

TEST_F(UbxViewSimM8, ShowsTheTimePulseUsedOnceLocked) {
  // A refresh after the configuration, which read the time pulse last.
  const int seen = s->refreshes;
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > seen; }));
  EXPECT_DOUBLE_EQ(s->view->RateEdit()->ValueGet(), 1.0);
  EXPECT_NEAR(s->view->DutyEdit()->ValueGet(), 10.0, 1e-4);
}

TEST_F(UbxViewSimM8, TypedRateSendsCfgTp5) {
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > 2; }));
  const auto tp5Sets = [&] {
    size_t n = 0;
    for (const SimFrame& f : Named(com, "UBX-CFG-TP5"))
      n += f.bytes.size() == 8 + 32;
    return n;
  };
  ASSERT_EQ(tp5Sets(), 0u);
  ASSERT_TRUE(s->host->Type(s->view->RateEdit(), "5"));
  ASSERT_TRUE(s->PumpUntil([&] { return tp5Sets() == 1; }));
  EXPECT_FALSE(s->PumpUntil([&] { return tp5Sets() > 1; }, 3));
  for (const SimFrame& f : Named(com, "UBX-CFG-TP5")) {
    if (f.bytes.size() != 8 + 32)
      continue;
    const uint8_t* p = f.bytes.data() + 6;
    EXPECT_EQ(p[8] | p[9] << 8 | p[10] << 16 | p[11] << 24, 5); // freqPeriod
    EXPECT_EQ(p[28], 0x6F);                                      // a frequency
  }
}

} // namespace
