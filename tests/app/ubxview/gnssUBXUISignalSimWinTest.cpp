// The signal buttons end to end on the receiver simulator: what a click
// shows is what the receiver tracks. A ZED-F9P reads back both bands while
// its view shows one button per system; a u-blox 6 (protocol 13.00) refuses
// signal configuration altogether.
#include <gtest/gtest.h>

#include "gui/controls/ctrlButton.h"
#include "tests/app/ubxview/ubxViewSim.h"

namespace {

using namespace gnssUBXUIRules;
using namespace ubxViewTest;

class UbxViewSimF9P : public SimTest {};
class UbxViewSimUblox6 : public SimTest {};

// Published configuration keys (u-blox interface descriptions).
constexpr uint32_t kKeyGalileoE1 = 0x10310007, kKeyGalileo = 0x10310021;
constexpr uint32_t kKeyBeiDou = 0x10310022, kKeyQzss = 0x10310024, kKeyGlonass = 0x10310025;

// The last CFG-VALSET that carries `key`, and its value there.
bool LastValue(int com, uint32_t key, uint64_t& value) {
  bool found = false;
  for (const SimFrame& f : Named(com, "UBX-CFG-VALSET"))
    found = Has(ValsetItems(f), key, &value) || found;
  return found;
}

size_t SatellitesOf(SimScene& s, uint8_t system) {
  syncLock::Guard guard(s.comm.decoderLock);
  if (!s.comm.ubx)
    return 0;
  size_t n = 0;
  for (const gnss::VisSat& sat : s.comm.ubx->SatellitesCopy())
    n += sat.system == system;
  return n;
}

// ------------------------------------------------------------------ ZED-F9P

TEST_F(UbxViewSimF9P, UntickingGalileoE1StopsGalileo) {
  ASSERT_TRUE(s->PumpUntil([&] { return (s->Checked() & Bit(GalileoE1)) != 0; }));
  // Both bands read back, the second hidden.
  ASSERT_TRUE(s->SelectionBits() >> gnssUBX::SelGalileoE5b & 1);
  ASSERT_FALSE(s->view->SignalButton(GalileoE5b)->IsVisible());
  ASSERT_TRUE(s->PumpUntil([&] { return SatellitesOf(*s, gnss::Galileo) > 0; }));
  const size_t before = Named(com, "UBX-CFG-VALSET").size();

  ASSERT_TRUE(s->host->Click(s->view->SignalButton(GalileoE1)));
  uint64_t v = 9;
  ASSERT_TRUE(s->PumpUntil([&] {
    return Named(com, "UBX-CFG-VALSET").size() > before && LastValue(com, kKeyGalileo, v);
  }));
  EXPECT_TRUE(LastValue(com, kKeyGalileoE1, v) && v == 0);
  EXPECT_TRUE(LastValue(com, kKeyGalileo, v) && v == 0);

  // The button shows it off, and the receiver has stopped tracking it.
  ASSERT_TRUE(s->PumpUntil([&] { return SatellitesOf(*s, gnss::Galileo) == 0; }));
  ASSERT_TRUE(s->PumpUntil([&] { return s->Idle(); }));
  const int seen = s->refreshes;
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > seen + 1; }));
  EXPECT_FALSE(s->view->SignalButton(GalileoE1)->Checked());
  EXPECT_EQ(s->Checked(), CheckedFromSelection(s->SelectionBits()));
}

TEST_F(UbxViewSimF9P, UntickingEachSystemsButtonStopsIt) {
  struct System {
    Button button;
    uint32_t key;
    uint8_t source;
  };
  const System systems[] = {{GlonassL1, kKeyGlonass, gnss::GLONASS},
                            {BeiDouB1I, kKeyBeiDou, gnss::BeiDou},
                            {QzssL1CA, kKeyQzss, gnss::QZSS}};
  for (const System& sys : systems) {
    SCOPED_TRACE(Caption[sys.button]);
    ASSERT_TRUE(s->PumpUntil([&] { return s->Idle() && (s->Checked() & Bit(sys.button)); }));
    ASSERT_TRUE(s->PumpUntil([&] { return SatellitesOf(*s, sys.source) > 0; }));
    const size_t before = Named(com, "UBX-CFG-VALSET").size();
    ASSERT_TRUE(s->host->Click(s->view->SignalButton(sys.button)));
    ASSERT_TRUE(s->PumpUntil([&] { return Named(com, "UBX-CFG-VALSET").size() > before; }));
    uint64_t v = 9;
    EXPECT_TRUE(LastValue(com, sys.key, v) && v == 0);
    ASSERT_TRUE(s->PumpUntil([&] { return SatellitesOf(*s, sys.source) == 0; }));
    ASSERT_TRUE(s->PumpUntil([&] { return s->Idle() && !(s->Checked() & Bit(sys.button)); }));
  }
  EXPECT_EQ(s->Checked(), CheckedFromSelection(s->SelectionBits()));
}

// ------------------------------------------------------------------ u-blox 6

// No CFG-GNSS: the selection is never read, so the buttons claim nothing
// (unchecked, disabled) and a click sends nothing.
TEST_F(UbxViewSimUblox6, UnreadSelectionTakesNoClick) {
  ASSERT_TRUE(s->PumpUntil([&] { return s->refreshes > 2 && s->Idle(); }));
  EXPECT_EQ(s->Checked(), 0u);
  EXPECT_FALSE(s->view->SignalButton(GalileoE1)->IsEnabledSelf());
  const size_t polls = Named(com, "UBX-CFG-GNSS").size();
  ASSERT_TRUE(s->host->Click(s->view->SignalButton(GalileoE1)));
  EXPECT_FALSE(s->PumpUntil([&] { return Named(com, "UBX-CFG-GNSS").size() > polls; }, 3));
  EXPECT_EQ(s->Checked(), 0u);
  for (const SimFrame& f : Named(com, "UBX-CFG-GNSS"))
    EXPECT_EQ(f.bytes.size(), 8u); // polls only
}

} // namespace
