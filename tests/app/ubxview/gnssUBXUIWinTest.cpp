// The u-blox view through its object: the buttons each model gets, the
// selection going to the decoder at the next refresh and coming back from
// it, the time-pulse values taken from the edits, the PPS history and the
// spectrum graphs fed from the decoder's callbacks, and a view that goes
// while the receiving thread still feeds it.
#include "app/views/gnssUBXUI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlPage.h"
#include "gui/graph/ctrlGraphTrace.h"
#include "tests/app/ubxview/ubxViewTestUtil.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

namespace {

using namespace gnssUBXUIRules;
using namespace ubxViewTest;
using ubxtest::Frame;
using ubxtest::TestUBX;

// One host window for the whole program: views come and go inside it.
class UbxView : public ::testing::Test {
protected:
  static void SetUpTestSuite() { host = new Host(40, 40, 1000, 620); }
  static void TearDownTestSuite() {
    host->Delete();
    host = nullptr;
  }
  void TearDown() override {
    if (view) {
      {
        syncLock::Guard guard(lock);
        view->Source(nullptr);
      }
      view->Destroy();
      view = nullptr;
      ctrlTest::Drain();
    }
  }

  // A view attached to the decoder, laid out and painted.
  void Attach(uint8_t model, uint16_t protocolVersion = 0x2001) {
    d.model = model;
    d.protocolVersion = protocolVersion;
    d.selectionKnown = true; // as read; the tests of an unread one say so
    d.pulseRead = true;       // what the tests store in it, as read
    view = host->ViewCreate();
    {
      syncLock::Guard guard(lock);
      view->Source(&d);
    }
    ASSERT_TRUE(host->Settle());
  }
  void Refresh() {
    syncLock::Guard guard(lock);
    view->Refresh();
  }
  void Feed(const ubxtest::Bytes& frame) {
    syncLock::Guard guard(lock);
    d.Feed(frame);
  }

  ButtonSet Visible() const {
    return ButtonsWhere(*view, [](const ctrlButton& b) { return b.IsVisible(); });
  }
  ButtonSet Checked() const {
    return ButtonsWhere(*view, [](const ctrlButton& b) { return b.Checked(); });
  }
  ButtonSet Enabled() const {
    return ButtonsWhere(*view, [](const ctrlButton& b) { return b.IsEnabledSelf(); });
  }

  static Host* host;
  TestUBX d;
  syncLock lock; // stands for the connection's decoder lock
  gnssUBX::UI* view = nullptr;
};

Host* UbxView::host = nullptr;

constexpr ButtonSet kAll = (ButtonSet(1) << ButtonCount) - 1;

// ------------------------------------------------------------------ models

TEST_F(UbxView, NeoF10NShowsSevenAndFourButtonsAndTwoSpectra) {
  Attach(gnss::ModelNeoF10N);
  const ButtonSet shown = Visible();
  EXPECT_EQ(shown, ForModel(gnss::ModelNeoF10N).shown);
  EXPECT_EQ(std::popcount(shown & (Bit(Sbas) - 1)), 7);
  EXPECT_EQ(std::popcount(shown >> Sbas), 4);
  ASSERT_EQ(view->SpectrumGraphs().size(), 2u);
  EXPECT_EQ(view->Pages()->PageCount(), 2u);
  // The buttons are laid out in rows of three, the second group on a row of its own.
  const ctrlButton* l1 = view->SignalButton(GpsL1CA);
  const ctrlButton* sbas = view->SignalButton(Sbas);
  const ctrlButton* navic = view->SignalButton(NavicL5);
  EXPECT_GT(sbas->Y(), navic->Y());
  EXPECT_EQ(sbas->X(), l1->X());
}

// Every resize drops the view's bitmaps and asks its parent for another
// layout: a layout that resized the view on its way to the same size kept
// the main window repainting everything for ever.
TEST_F(UbxView, LayingOutAgainResizesNothing) {
  for (const uint8_t model : {gnss::ModelNeoF10N, gnss::ModelUblox9}) {
    SCOPED_TRACE(int(model));
    Attach(model);
    const unsigned width = view->Width(), height = view->Height();
    int resized = 0;
    view->OnEvent = [&](int code) {
      resized += code == ctrlWindow::EventResized;
      return false;
    };
    view->LayoutRequest();
    ASSERT_TRUE(host->Settle());
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(view->Width(), width);
    EXPECT_EQ(view->Height(), height);
    view->OnEvent = nullptr;
    TearDown();
  }
}

TEST_F(UbxView, Ublox9ShowsTheSixDefaultsAndNoSpectrumPage) {
  Attach(gnss::ModelUblox9);
  EXPECT_EQ(Visible(), DefaultShown);
  EXPECT_TRUE(view->SpectrumGraphs().empty());
  EXPECT_EQ(view->Pages()->PageCount(), 1u);
  EXPECT_EQ(Enabled(), kAll);
}

TEST_F(UbxView, Ublox8ShowsImesAndDisablesQzss) {
  Attach(gnss::ModelUblox8, 0x1200);
  EXPECT_EQ(Visible(), DefaultShown | Bit(Imes));
  EXPECT_EQ(Enabled(), kAll & ~Bit(QzssL1CA));
}

TEST_F(UbxView, ZedF9REnablesSbasWithGpsOrGalileo) {
  Attach(gnss::ModelZedF9R);
  EXPECT_EQ(view->SpectrumGraphs().size(), 2u);
  struct Row {
    const char* name;
    uint32_t selection;
    bool sbas;
  };
  const Row rows[] = {
      {"GPS", 1u << gnssUBX::SelGpsL1CA, true},
      {"Galileo", 1u << gnssUBX::SelGalileoE1, true},
      {"GLONASS and BeiDou", 1u << gnssUBX::SelGlonassL1 | 1u << gnssUBX::SelBeiDouB1I, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    d.selection[0] = uint8_t(r.selection);
    d.selection[1] = uint8_t(r.selection >> 8);
    d.selection[2] = uint8_t(r.selection >> 16);
    Refresh();
    EXPECT_EQ(Checked(), CheckedFromSelection(r.selection));
    EXPECT_EQ(view->SignalButton(Sbas)->IsEnabledSelf(), r.sbas);
    // The table's own disabled buttons stay so.
    EXPECT_FALSE(view->SignalButton(QzssL2C)->IsEnabledSelf());
  }
}

// ------------------------------------------------------------------ selection

// A click reaches the decoder once, at the next refresh; the refresh after
// that shows what the decoder made of it (on the NEO-F10N, GPS L5 and L1C/A
// go together).
TEST_F(UbxView, ClickGoesToTheDecoderAtTheNextRefreshAndComesBackCorrected) {
  Attach(gnss::ModelNeoF10N);
  d.selection[0] = d.selection[1] = d.selection[2] = 0;
  Refresh();
  ASSERT_EQ(Checked(), 0u);
  ASSERT_TRUE(host->Click(view->SignalButton(GpsL5)));
  EXPECT_TRUE(view->SignalButton(GpsL5)->Checked());
  EXPECT_EQ(d.selectionRequest.load(), 0); // nothing before the refresh
  Refresh();
  EXPECT_EQ(d.selectionRequest.load(), 1);
  EXPECT_EQ(d.SelectionBits() & (1u << gnssUBX::SelGpsL5 | 1u << gnssUBX::SelGpsL1CA),
            1u << gnssUBX::SelGpsL5 | 1u << gnssUBX::SelGpsL1CA);
  // The buttons keep the user's states until the next refresh.
  EXPECT_EQ(Checked(), Bit(GpsL5));
  d.selectionRequest.store(0);
  Refresh();
  EXPECT_EQ(d.selectionRequest.load(), 0); // once
  EXPECT_EQ(Checked(), CheckedFromSelection(d.SelectionBits()));
  EXPECT_TRUE(view->SignalButton(GpsL1CA)->Checked());
  // QZSS follows GPS on this receiver: enabled now.
  EXPECT_TRUE(view->SignalButton(QzssL1S)->IsEnabledSelf());
}

// Until the receiver's selection has been read (its UBX output never came,
// or a Probe since), the buttons claim nothing: unchecked, disabled, and a
// click sends nothing. The read refreshes them.
TEST_F(UbxView, ButtonsClaimNothingUntilTheSelectionIsRead) {
  Attach(gnss::ModelNeoM9N);
  {
    syncLock::Guard guard(lock);
    d.Probe();
  }
  Refresh();
  EXPECT_EQ(Checked(), 0u);
  EXPECT_EQ(Enabled(), 0u);
  ASSERT_TRUE(host->Click(view->SignalButton(GlonassL1)));
  Refresh();
  EXPECT_EQ(d.selectionRequest.load(), 0);
  EXPECT_EQ(Checked(), 0u);
  using namespace ubxtest;
  d.state = gnssUBX::WaitSignalConfig;
  Feed(ValGetReply({{sig::GpsL1CA, 1}, {sig::Gps, 1}, {sig::GalE1, 1}, {sig::Gal, 1},
                    {sig::GloL1, 1}, {sig::Glo, 1}}));
  Refresh();
  EXPECT_EQ(Checked(), Bit(GpsL1CA) | Bit(GalileoE1) | Bit(GlonassL1));
  EXPECT_EQ(Enabled(), kAll);
}

// ------------------------------------------------------------------ time pulse

TEST_F(UbxView, RefreshShowsTheTimePulseAndTheProtocolVersion) {
  Attach(gnss::ModelUblox8, 0x1701);
  d.duty.store(0.25f);
  d.rate.store(10.0f);
  d.ppsError = -1.5e-9;
  d.ppsTime = 345600.5;
  d.ppsWeek = 2345;
  d.tdop = 0.65f;
  Refresh();
  EXPECT_EQ(view->ProtocolVersionShown(), 0x1701);
  EXPECT_EQ(ProtocolVersionText(view->ProtocolVersionShown()), "Protocol version 23.01");
  EXPECT_DOUBLE_EQ(view->DutyEdit()->ValueGet(), 25.0);
  EXPECT_DOUBLE_EQ(view->RateEdit()->ValueGet(), 10.0);
  EXPECT_NEAR(view->PpsErrorEdit()->ValueGet(), -1500.0, 1e-6);
  EXPECT_DOUBLE_EQ(view->PpsTimeEdit()->ValueGet(), 345600.5);
  EXPECT_EQ(view->PpsWeekEdit()->ValueGetInt(), 2345);
  EXPECT_NEAR(view->TdopEdit()->ValueGet(), 0.65, 1e-6);
}

// A receiver whose UBX output has not come: no PPS week, PPS error, time or
// date, and none again after a Probe or a silence.
TEST_F(UbxView, PulseAndDateAreEmptyUntilReported) {
  Attach(gnss::ModelNeoM9N);
  const auto shown = [&] {
    return std::vector<std::string>{view->PpsWeekEdit()->Caption(), view->PpsTimeEdit()->Caption(),
                                    view->PpsErrorEdit()->Caption(), view->TdopEdit()->Caption(),
                                    view->date->Caption(), view->time->Caption()};
  };
  const std::vector<std::string> empty(6);
  Refresh();
  EXPECT_EQ(shown(), empty);
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(345600500, 0, -1500, 2345)));
  Feed(Frame(0x01, 0x04, ubxtest::DOP(0, 150, 65, 0, 0)));
  Feed(Frame(0x01, 0x21, ubxtest::TimeUTC(0, 2026, 12, 15, 21, 30, 5, 7)));
  Refresh();
  for (const std::string& f : shown())
    EXPECT_NE(f, "");
  EXPECT_EQ(view->PpsWeekEdit()->ValueGetInt(), 2345);
  {
    syncLock::Guard guard(lock);
    EXPECT_TRUE(view->Quiet(gnss::UI::SilenceMs));
  }
  EXPECT_EQ(shown(), empty);
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(345601500, 0, -1400, 2345)));
  Refresh();
  EXPECT_EQ(view->PpsWeekEdit()->ValueGetInt(), 2345);
  {
    syncLock::Guard guard(lock);
    d.Probe();
    view->Refresh();
  }
  EXPECT_EQ(shown(), empty);
}

// Until the receiver's time pulse has been read, and again after a Probe
// (the receiver may be another), the boxes are empty, and any value typed
// into them is an edit, also the one the previous receiver had.
TEST_F(UbxView, RateAndDutyAreEmptyUntilRead) {
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  Refresh();
  EXPECT_EQ(view->RateEdit()->Caption(), "");
  EXPECT_EQ(view->DutyEdit()->Caption(), "");
  d.rate.store(10.0f);
  d.duty.store(0.25f);
  Refresh();
  EXPECT_DOUBLE_EQ(view->RateEdit()->ValueGet(), 10.0);
  EXPECT_DOUBLE_EQ(view->DutyEdit()->ValueGet(), 25.0);
  {
    syncLock::Guard guard(lock);
    d.Probe();
  }
  Refresh();
  EXPECT_EQ(view->RateEdit()->Caption(), "");
  EXPECT_EQ(view->DutyEdit()->Caption(), "");
  ASSERT_TRUE(host->Type(view->RateEdit(), "10"));
  EXPECT_FLOAT_EQ(d.rate.load(), 10.0f);
  EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseRate);
  ASSERT_TRUE(host->Type(view->DutyEdit(), "25"));
  EXPECT_FLOAT_EQ(d.duty.load(), 0.25f);
  EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseDuty);
}

// A box emptied and committed (a digit typed and erased, a prefix or a
// point alone) holds no value: nothing goes to the receiver, and the box
// shows what it showed before: empty while unread, the receiver's value
// once read.
TEST_F(UbxView, AnEmptiedRateOrDutyIsNoEdit) {
  struct Case {
    const char* name;
    bool rate;  // the rate box, else the duty box
    bool read;  // the receiver's pulse read: 10 Hz, 25 %
    const char* typed;
    bool erase; // the typed character erased again
  };
  const Case cases[] = {
      {"rate unread, a digit typed and erased", true, false, "5", true},
      {"duty unread, a digit typed and erased", false, false, "5", true},
      {"rate unread, a prefix alone", true, false, "k", false},
      {"duty unread, a point alone", false, false, ".", false},
      {"rate read, erased", true, true, "", false},
      {"duty read, erased", false, true, "", false},
  };
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  const float unread = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.rate.store(c.read ? 10.0f : unread);
    d.duty.store(c.read ? 0.25f : unread);
    Refresh();
    ctrlEdit_Val* edit = c.rate ? view->RateEdit() : view->DutyEdit();
    ASSERT_TRUE(host->TypeNoCommit(edit, c.typed));
    if (c.erase)
      host->Key(VK_BACK);
    ASSERT_TRUE(host->Commit(edit));
    EXPECT_EQ(d.timePulseRequest.exchange(0), 0);
    for (int refreshed = 0; refreshed < 2; ++refreshed) {
      SCOPED_TRACE(refreshed ? "refreshed" : "committed");
      if (c.read) {
        EXPECT_FLOAT_EQ(d.rate.load(), 10.0f);
        EXPECT_FLOAT_EQ(d.duty.load(), 0.25f);
        EXPECT_DOUBLE_EQ(edit->ValueGet(), c.rate ? 10.0 : 25.0);
      } else {
        EXPECT_TRUE(std::isnan(d.rate.load())) << d.rate.load();
        EXPECT_TRUE(std::isnan(d.duty.load())) << d.duty.load();
        EXPECT_EQ(edit->Caption(), "");
      }
      Refresh();
    }
  }
}

TEST_F(UbxView, RateAndDutyAreReadOnlyUntilAllowed) {
  Attach(gnss::ModelNeoM9N);
  EXPECT_FALSE(view->RateEdit()->Style() & ctrlWindow::StyleFocusable);
  EXPECT_FALSE(view->DutyEdit()->Style() & ctrlWindow::StyleFocusable);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  EXPECT_TRUE(view->RateEdit()->Style() & ctrlWindow::StyleFocusable);
  EXPECT_TRUE(view->DutyEdit()->Style() & ctrlWindow::StyleFocusable);
  EXPECT_TRUE(view->Style() & gnssUBX::UI::StylePulseEditable);
}

// Typed values are sent as typed, each once; the same value again sends
// nothing.
TEST_F(UbxView, TypedRateAndDutyAreStoredAndRequestedOnce) {
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  Refresh();
  ASSERT_TRUE(host->Type(view->DutyEdit(), "100"));
  EXPECT_FLOAT_EQ(d.duty.load(), 1.0f);
  EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseDuty);
  ASSERT_TRUE(host->Type(view->RateEdit(), "0.25"));
  EXPECT_FLOAT_EQ(d.rate.load(), 0.25f);
  EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseRate);
  ASSERT_TRUE(host->Type(view->RateEdit(), "0.25"));
  EXPECT_EQ(d.timePulseRequest.load(), 0);
}

// Text the box cannot read as typed (keys it drops: a sign, an exponent, a
// unit letter of another box), or a value the receiver cannot take, is
// refused: nothing is sent, and the box shows the receiver's value again,
// "off" for a pulse that is off.
TEST_F(UbxView, TypedValuesNotAsTypedOrOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    bool rate;   // the rate box, else the duty box
    float hz;    // the receiver's rate; 0: off
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"an exponent", true, 1, "1e7", "1"},
      {"a sign", true, 1, "-5", "1"},
      {"a sign, the pulse off", true, 0, "-5", "off"},
      {"0 Hz", true, 1, "0", "1"},
      {"0 Hz, the pulse off", true, 0, "0", "off"},
      {"below the range", true, 1, "0.1", "1"},
      {"above the range", true, 1, "20000000", "1"},
      {"a duty of 150 %", false, 1, "150", "10.00"},
      {"a duty with a sign", false, 1, "-5", "10.00"},
      {"a duty with a prefix", false, 1, "5k", "10.00"},
  };
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.rate.store(c.hz);
    d.duty.store(0.1f);
    Refresh();
    ctrlEdit_Val* edit = c.rate ? view->RateEdit() : view->DutyEdit();
    ASSERT_TRUE(host->Type(edit, c.typed));
    EXPECT_EQ(d.timePulseRequest.exchange(0), 0);
    EXPECT_FLOAT_EQ(d.rate.load(), c.hz);
    EXPECT_FLOAT_EQ(d.duty.load(), 0.1f);
    EXPECT_EQ(edit->Caption(), c.shown);
    Refresh();
    EXPECT_EQ(edit->Caption(), c.shown);
  }
}

// The unit typed after the number only ends it: the number is taken.
TEST_F(UbxView, TypedValuesWithTheirUnitAreTaken) {
  struct Case {
    bool rate;
    const char* typed;
    float value;
  };
  const Case cases[] = {{true, "5 Hz", 5.0f}, {true, "5Hz", 5.0f}, {false, "25 %", 0.25f}};
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d.rate.store(1.0f);
    d.duty.store(0.1f);
    Refresh();
    ASSERT_TRUE(host->Type(c.rate ? view->RateEdit() : view->DutyEdit(), c.typed));
    EXPECT_EQ(d.timePulseRequest.exchange(0), c.rate ? gnssUBX::PulseRate : gnssUBX::PulseDuty);
    EXPECT_FLOAT_EQ(c.rate ? d.rate.load() : d.duty.load(), c.value);
  }
}

// A prefix, a blank and the unit after the number, in that order and in
// either letter case, are read as typed: never a value 1000 times smaller
// ("10 kHz" as 10 Hz). Keys out of that order, or an ambiguous prefix
// ("mHz" or "MHz"), refuse the text: nothing is sent, the box shows the
// receiver's value again.
TEST_F(UbxView, TypedPrefixesAndUnitsAreReadAsTyped) {
  struct Case {
    const char* typed;
    bool rate;      // the rate box, else the duty box
    float shownHz;  // the receiver's rate (2000: shown as "2" with "k")
    double sent;    // Hz, or a duty fraction; NaN: refused
  };
  const double refused = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"2 kHz", true, 1, 2000},
      {"10 kHz", true, 1, 10000},
      {"10kHz", true, 1, 10000},
      {"1 MHz", true, 1, 1000000},
      {"4kHz", true, 1, 4000},
      {"2.5 kHz", true, 1, 2500},
      {"3k", true, 1, 3000},
      {"10 k", true, 1, 10000},
      {"10k Hz", true, 1, 10000},
      {"5 KHZ", true, 1, 5000},
      {"5 HZ", true, 1, 5},
      {"5 hz", true, 1, 5},
      {"500 Hz", true, 2000, 500},
      {"7 kHz", true, 2000, 7000},
      {"25%", false, 1, 0.25},
      {"5k3", true, 1, refused},
      {"5 Hz 3", true, 1, refused},
      {"5 Hzk", true, 1, refused},
      {"5 kM", true, 1, refused},
      {"5 zH", true, 1, refused},
      {"1 mHz", true, 1, refused},
      {"1.2.3", true, 1, refused},
      {"5 GHz", true, 1, refused},
      {"25 k%", false, 1, refused},
  };
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d.rate.store(c.shownHz);
    d.duty.store(0.1f);
    Refresh();
    ctrlEdit_Val* edit = c.rate ? view->RateEdit() : view->DutyEdit();
    const std::string shown = edit->Caption();
    ASSERT_TRUE(host->Type(edit, c.typed));
    if (std::isnan(c.sent)) {
      EXPECT_EQ(d.timePulseRequest.exchange(0), 0);
      EXPECT_FLOAT_EQ(d.rate.load(), c.shownHz);
      EXPECT_FLOAT_EQ(d.duty.load(), 0.1f);
      EXPECT_EQ(edit->Caption(), shown);
      continue;
    }
    EXPECT_EQ(d.timePulseRequest.exchange(0), c.rate ? gnssUBX::PulseRate : gnssUBX::PulseDuty);
    EXPECT_FLOAT_EQ(c.rate ? d.rate.load() : d.duty.load(), float(c.sent));
    EXPECT_DOUBLE_EQ(edit->ValueGet(), c.rate ? c.sent : c.sent * 100);
  }
}

// A key the box drops marks the text around it: text that holds it is
// refused, but replacing that text (typing over a selection, erasing it)
// or an Enter that commits nothing takes the mark away, so the usual way
// of correcting an entry (select it all, type again) works; a refresh that
// replaces the selected text the key was dropped over does not. A digit
// put inside the number after its unit or prefix is typed belongs to it;
// one after them, or a prefix inside the number, is out of order.
TEST_F(UbxView, ADroppedKeysMarkGoesWithTheTextThatHoldsIt) {
  struct Case {
    const char* name;
    const char* keys; // after a click into the box, its text selected
    double sent;      // Hz; NaN: refused, nothing sent
  };
  const double refused = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"a sign, Enter, then 5 over the selection", "-\n5\n", 5},
      {"an exponent, all selected, 5", "1e7\x01" "5\n", 5},
      {"an exponent, the text erased, 5", "1e7\b\b5\n", 5},
      {"an exponent, the digit after it erased", "1e7\b\n", 1},
      {"an exponent, Home, Delete", "1e7\x02\x7F\n", 7},
      {"an exponent, a digit added", "1e7\x03" "0\n", refused},
      {"an exponent, a digit in front", "1e7\x02" "2\n", refused},
      {"a sign, then digits", "-50\n", refused},
      {"a sign, a refresh, then 5", "-\x05" "5\n", refused},
      {"a sign, a refresh, Enter, then 5", "-\x05\n5\n", 5},
      {"a unit, a digit put inside the number", "15 Hz\x04" "2\n", 125},
      {"a prefix, a digit put inside the number", "15k\x04" "2\n", 125000},
      {"a prefix, a digit put in front", "10k\x02" "5\n", 510000},
      {"a unit, a digit inside, then one after it", "15 Hz\x04" "2\x03" "3\n", refused},
      {"a unit, the first digit erased, one after it", "15 Hz\x02\x7F\x03" "3\n", refused},
      {"a prefix typed inside the number", "15\x04k\n", refused},
  };
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.rate.store(2.0f);
    Refresh();
    ctrlEdit_Val* edit = view->RateEdit();
    ASSERT_TRUE(host->Focus(edit));
    // '\x05': the receiver's rate changes to 3 Hz, and a refresh shows it.
    float shown = 2.0f;
    std::string keys = c.keys;
    for (size_t at; (at = keys.find('\x05')) != std::string::npos; keys.erase(0, at + 1)) {
      ASSERT_TRUE(host->Keys(keys.substr(0, at)));
      shown = 3.0f;
      d.rate.store(shown);
      Refresh();
      ASSERT_EQ(edit->Caption(), "3");
    }
    ASSERT_TRUE(host->Keys(keys));
    if (std::isnan(c.sent)) {
      EXPECT_EQ(d.timePulseRequest.exchange(0), 0);
      EXPECT_FLOAT_EQ(d.rate.load(), shown);
      EXPECT_EQ(edit->Caption(), shown == 2.0f ? "2" : "3");
    } else {
      EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseRate);
      EXPECT_FLOAT_EQ(d.rate.load(), float(c.sent));
    }
    ASSERT_TRUE(host->Focus(view->TdopEdit()->Parent()));
  }
}

// The view on a decoder that talks to a scripted receiver: the receiver
// answers at once, the decoder's clock moves only when a test moves it,
// and no navigation message comes unless a test sends one. A refresh the
// decoder asks for (as the main window would post it) runs when the
// receiver has said everything.
class UbxViewReceiver : public UbxView {
protected:
  using Take = ubxtest::ScriptedReceiver::Take;

  void Connect(const ubxtest::Identity& who) {
    rx = std::make_unique<ubxtest::ScriptedReceiver>(who);
    Attach(who.model);
    view->StyleSet(gnssUBX::UI::StylePulseEditable);
    rx->Attach(d);
    d.OnDecoded = [this] { refreshAsked = true; };
    {
      syncLock::Guard guard(lock);
      d.Probe();
    }
    Settle(true);
    ASSERT_EQ(d.state, gnssUBX::Idle);
  }
  // The receiver's answers, then the watch tick once a second until the
  // decoder is idle with nothing to serve; with epochs, one navigation
  // message a second as well.
  void Settle(bool epochs = false) {
    for (int second = 0; second < 90; ++second) {
      {
        syncLock::Guard guard(lock);
        rx->Run(d);
        if (d.state == gnssUBX::Idle && !d.timePulseRequest.load() &&
            !d.selectionRequest.load() && rx->out.empty())
          break;
        d.nowNs += 1000000000;
        if (epochs)
          rx->Epoch();
        d.Tick();
      }
    }
    if (std::exchange(refreshAsked, false))
      Refresh();
  }
  // The time pulse the receiver puts out in the set it uses.
  double ReceiverHz() const {
    const bool locked = rx->who.keys ? rx->store.at(ubxtest::tp::UseLocked) != 0
                                     : (ubxtest::U32At(rx->tp5, 28) & 0x04) != 0;
    return ubxtest::PulseOut(*rx)[locked ? 1 : 0].hz;
  }
  static bool TimePulseWrite(uint8_t cls, uint8_t id, const ubxtest::Bytes& p) {
    return cls == 0x06 && ((id == 0x31 && p.size() == 32) || id == 0x8A);
  }
  static bool TimePulsePoll(uint8_t cls, uint8_t id, const ubxtest::Bytes& p) {
    return cls == 0x06 && ((id == 0x31 && p.empty()) ||
                           (id == 0x8B && p.size() >= 8 &&
                            ubxtest::U32At(p, 4) == ubxtest::tp::PulseDef));
  }
  size_t Sent(bool (*what)(uint8_t, uint8_t, const ubxtest::Bytes&)) const {
    size_t n = 0;
    for (const ubxtest::Bytes& f : rx->sent)
      n += what(f[2], f[3], ubxtest::Bytes(f.begin() + 6, f.end() - 2)) ? 1 : 0;
    return n;
  }

  std::unique_ptr<ubxtest::ScriptedReceiver> rx;
  bool refreshAsked = false;
};

// A write neither acknowledged nor read back leaves the receiver's pulse in
// doubt, and the box shows the rate last read. Typing that rate again is
// an edit: the receiver is read first, and written when it has another
// rate (the write went through, only its answers were lost), not when it
// has that one (the write was lost).
TEST_F(UbxViewReceiver, TheShownRateTypedAfterAnUnansweredWriteReachesTheReceiver) {
  for (const ubxtest::Identity& who : {ubxtest::kUblox8, ubxtest::kNeoM9N}) {
    for (bool taken : {true, false}) {
      SCOPED_TRACE(std::string(gnss::ModelName(who.model)) +
                   (taken ? ", the write taken, its answers lost" : ", the write lost"));
      Connect(who);
      ASSERT_DOUBLE_EQ(ReceiverHz(), 1);
      ASSERT_EQ(view->RateEdit()->Caption(), "1");
      bool lossy = true;
      rx->take = [&](uint8_t cls, uint8_t id, const ubxtest::Bytes& p) {
        if (lossy && (TimePulsePoll(cls, id, p) || (!taken && TimePulseWrite(cls, id, p))))
          return Take::Ignore;
        return Take::Normal;
      };
      rx->alter = [&](size_t index, std::vector<ubxtest::Bytes>& answers) {
        const ubxtest::Bytes& f = rx->sent[index];
        if (lossy && TimePulseWrite(f[2], f[3], ubxtest::Bytes(f.begin() + 6, f.end() - 2)))
          answers.clear();
      };
      ASSERT_TRUE(host->Type(view->RateEdit(), "5"));
      Settle();
      ASSERT_DOUBLE_EQ(ReceiverHz(), taken ? 5 : 1);
      EXPECT_EQ(view->RateEdit()->Caption(), "1") << "the rate last read";

      lossy = false;
      rx->sent.clear();
      ASSERT_TRUE(host->Type(view->RateEdit(), "1"));
      Settle();
      EXPECT_DOUBLE_EQ(ReceiverHz(), 1);
      EXPECT_EQ(Sent(TimePulsePoll), taken ? 2u : 1u) << "read first, and back after a write";
      EXPECT_EQ(Sent(TimePulseWrite), taken ? 1u : 0u);
      EXPECT_FLOAT_EQ(d.rate.load(), 1);
      EXPECT_EQ(view->RateEdit()->Caption(), "1");
      TearDown();
    }
  }
}

// What the receiver makes of a wish is shown as soon as it is known, also
// when no navigation message follows: a refusal, a write left unanswered
// (given up at the watch tick), a wish given up because the receiver never
// names its port, a refused signal selection.
TEST_F(UbxViewReceiver, ARefusedOrGivenUpWishIsShownWithoutNavigationData) {
  enum class How { Refused, Unanswered, PortUnknown, SelectionRefused };
  struct Case {
    const char* name;
    ubxtest::Identity who;
    How how;
  };
  const Case cases[] = {
      {"u-blox 8, CFG-TP5 refused", ubxtest::kUblox8, How::Refused},
      {"NEO-M9N, CFG-VALSET refused", ubxtest::kNeoM9N, How::Refused},
      {"u-blox 8, CFG-TP5 unanswered", ubxtest::kUblox8, How::Unanswered},
      {"NEO-M9N, CFG-VALSET unanswered", ubxtest::kNeoM9N, How::Unanswered},
      {"NEO-M9N, its port never named", ubxtest::kNeoM9N, How::PortUnknown},
      {"u-blox 8, CFG-GNSS refused", ubxtest::kUblox8, How::SelectionRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool portUnknown = c.how == How::PortUnknown;
    if (portUnknown) {
      rx = std::make_unique<ubxtest::ScriptedReceiver>(c.who);
      Attach(c.who.model);
      view->StyleSet(gnssUBX::UI::StylePulseEditable);
      rx->Attach(d);
      d.OnDecoded = [this] { refreshAsked = true; };
      rx->take = [](uint8_t cls, uint8_t id, const ubxtest::Bytes&) {
        return cls == 0x0A && id == 0x36 ? Take::Ignore : Take::Normal;
      };
      {
        syncLock::Guard guard(lock);
        d.Probe();
        rx->Run(d);
        ASSERT_NE(d.state, gnssUBX::Idle) << "waits for the port";
      }
      Refresh(); // nothing read: empty boxes, no button claimed
    } else {
      Connect(c.who);
    }
    const std::string rateShown = view->RateEdit()->Caption();
    const ButtonSet checked = Checked();
    rx->take = [&](uint8_t cls, uint8_t id, const ubxtest::Bytes& p) {
      if (portUnknown)
        return cls == 0x0A && id == 0x36 ? Take::Ignore : Take::Normal;
      if (c.how == How::SelectionRefused)
        return cls == 0x06 && id == 0x3E && !p.empty() ? Take::Refuse : Take::Normal;
      if (!TimePulseWrite(cls, id, p))
        return Take::Normal;
      return c.how == How::Refused ? Take::Refuse : Take::Ignore;
    };
    if (c.how == How::SelectionRefused) {
      ASSERT_TRUE(host->Click(view->SignalButton(GpsL1CA)));
      Refresh(); // the click goes to the decoder
      ASSERT_NE(Checked(), checked);
    } else {
      ASSERT_TRUE(host->Type(view->RateEdit(), "5"));
      ASSERT_EQ(view->RateEdit()->Caption(), "5");
    }
    refreshAsked = false;
    Settle();
    EXPECT_EQ(view->RateEdit()->Caption(), rateShown);
    EXPECT_EQ(Checked(), checked);
    EXPECT_DOUBLE_EQ(ReceiverHz(), 1);
    TearDown();
  }
}

// Return keeps the focus with the text selected; the receiver's value put
// in by a refresh then is all selected too, so what is typed next replaces
// it ("5" over "10" is 5, not 50).
TEST_F(UbxView, ARefreshUnderTheFocusKeepsAllOfTheTextSelected) {
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  d.rate.store(10.0f);
  Refresh();
  ctrlEdit_Val* edit = view->RateEdit();
  ASSERT_TRUE(host->Type(edit, "2"));
  ASSERT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseRate);
  ASSERT_EQ(ctrlFocus, edit);
  d.rate.store(10.0f); // the receiver refused it
  Refresh();
  ASSERT_EQ(edit->Caption(), "10");
  EXPECT_EQ(edit->SelectionStart(), 0u);
  EXPECT_EQ(edit->SelectionEnd(), 2u);
  ASSERT_TRUE(host->Keys("5\n"));
  EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseRate);
  EXPECT_FLOAT_EQ(d.rate.load(), 5.0f);
}

// Leaving the edits without typing commits nothing; a value being typed is
// not replaced by a refresh.
TEST_F(UbxView, FocusWithoutTypingSendsNothingAndRefreshSparesTyping) {
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  d.rate.store(1.0f);
  Refresh();
  ASSERT_TRUE(host->Focus(view->RateEdit()));
  ASSERT_TRUE(host->Focus(view->DutyEdit()));
  ASSERT_TRUE(host->Focus(view->TdopEdit()->Parent()));
  EXPECT_EQ(d.timePulseRequest.load(), 0);

  ASSERT_TRUE(host->TypeNoCommit(view->RateEdit(), "5"));
  const std::string typed = view->RateEdit()->Caption();
  d.rate.store(2.0f);
  Refresh();
  EXPECT_EQ(view->RateEdit()->Caption(), typed);
  ASSERT_TRUE(host->Commit(view->RateEdit()));
  EXPECT_FLOAT_EQ(d.rate.load(), 5.0f);
  EXPECT_EQ(d.timePulseRequest.load(), gnssUBX::PulseRate);
}

// The rate box shows the receiver's rate, also one below what can be typed,
// or that there is no pulse; typed, 0.1 Hz is refused.
TEST_F(UbxView, RateShowsTheReceiversPulseOrNone) {
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  const ctrlEdit_Val* rate = view->RateEdit();
  d.rate.store(0.1f);
  Refresh();
  EXPECT_NEAR(rate->ValueGet(), 0.1, 1e-6);
  EXPECT_EQ(rate->Caption(), "0.1");
  d.rate.store(0);
  Refresh();
  EXPECT_EQ(rate->Caption(), "off");
  d.rate.store(20e6f);
  Refresh();
  EXPECT_DOUBLE_EQ(rate->ValueGet(), 20e6);
  d.rate.store(0);
  Refresh();
  EXPECT_EQ(rate->Caption(), "off");
  d.rate.store(1);
  Refresh();
  EXPECT_DOUBLE_EQ(rate->ValueGet(), 1.0);
  EXPECT_NE(rate->Caption(), "off");

  d.rate.store(0.1f);
  Refresh();
  ASSERT_TRUE(host->Type(view->RateEdit(), "0.1"));
  EXPECT_FLOAT_EQ(d.rate.load(), 0.1f);
  EXPECT_EQ(d.timePulseRequest.exchange(0), 0);
  // From no pulse, any rate typed is one.
  d.rate.store(0);
  Refresh();
  ASSERT_TRUE(host->Type(view->RateEdit(), "1"));
  EXPECT_FLOAT_EQ(d.rate.load(), 1.0f);
  EXPECT_EQ(d.timePulseRequest.exchange(0), gnssUBX::PulseRate);
}

// The pixels inside an edit that differ from its background, read back
// until `shows` holds for their count: the screen can lag the paint, and
// another test's window can lie over ours for a while.
size_t Ink(const ctrlWindow& top, const ctrlWindow* c, const std::function<bool(size_t)>& shows) {
  const POINT o = Host::Origin(c);
  const auto ink = [&](const ctrlTest::Pixels& px) {
    const COLORREF background = px.At(o.x + 3, o.y + 3);
    size_t n = 0;
    for (int y = o.y + 2; y < o.y + int(c->Height()) - 2; ++y)
      for (int x = o.x + 2; x < o.x + int(c->Width()) - 2; ++x)
        n += px.At(x, y) != background;
    return n;
  };
  return ink(ctrlTest::ReadBack(top, [&](const ctrlTest::Pixels& px) { return shows(ink(px)); }));
}

// On screen too: a rate the edit cannot take and "off" are drawn while the
// edit is not focused, not only held as its caption.
TEST_F(UbxView, RateOutsideTheEditsRangeIsDrawn) {
  Attach(gnss::ModelNeoM9N);
  view->StyleSet(gnssUBX::UI::StylePulseEditable);
  ctrlEdit_Val* rate = view->RateEdit();
  for (float hz : {1.0f, 0.1f, 0.0f, 20e6f, 5e6f, 0.0f}) {
    d.rate.store(hz);
    Refresh();
    const std::string shown = rate->Caption();
    rate->CaptionSet(""); // the unit alone, the same twice in a row
    ASSERT_TRUE(host->Settle());
    size_t last = SIZE_MAX;
    const size_t unit = Ink(*host, rate, [&](size_t n) { return n > 0 && std::exchange(last, n) == n; });
    Refresh(); // shows the caption again
    ASSERT_TRUE(host->Settle());
    ASSERT_EQ(rate->Caption(), shown);
    EXPECT_GT(Ink(*host, rate, [&](size_t n) { return n > unit; }), unit)
        << hz << " Hz shown as \"" << shown << '"';
  }
}

// A duty typed for a receiver whose pulse comes every 10 s once locked, or
// that puts out none, reaches it without a period: the receiver keeps its
// own, on both configuration paths.
TEST_F(UbxView, TypedDutyLeavesTheReceiversPeriod) {
  using namespace ubxtest;
  std::vector<Bytes> sent;
  d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
  for (bool keys : {false, true}) {
    for (uint32_t lockedPeriodUs : {10000000u, 0u}) {
      SCOPED_TRACE(std::string(keys ? "keys, " : "CFG-TP5, ") +
                   (lockedPeriodUs ? "10 s periods" : "no pulse"));
      TearDown();
      d.Probe(); // another receiver: the last row's write is no longer on its way
      Attach(keys ? gnss::ModelNeoM9N : gnss::ModelUblox8, keys ? 0x2001 : 0x1200);
      view->StyleSet(gnssUBX::UI::StylePulseEditable);
      // The receiver's settings as read during configuration: 1 s periods
      // without a pulse until locked, then the locked set, with 1 s pulses.
      const uint32_t lengthUs = lockedPeriodUs ? 1000000 : 0;
      d.state = gnssUBX::Idle;
      if (keys) {
        Feed(ValGetReply({{tp::PulseDef, 0}, {tp::PulseLengthDef, 1}, {tp::Period, 1000000},
                          {tp::Freq, 1}, {tp::Len, 0}, {tp::Duty, 0}, {tp::UseLocked, 1},
                          {tp::PeriodLock, lockedPeriodUs}, {tp::FreqLock, 1},
                          {tp::LenLock, lengthUs}, {tp::DutyLock, 0}, {tp::Enable, 1}}));
      } else {
        Feed(Frame(0x06, 0x31, TP5Locked(1000000, lockedPeriodUs, 0, lengthUs, 0x77)));
      }
      Refresh();
      if (lockedPeriodUs) {
        EXPECT_NEAR(view->RateEdit()->ValueGet(), 0.1, 1e-6);
      } else {
        EXPECT_EQ(view->RateEdit()->Caption(), "off");
      }
      EXPECT_NEAR(view->DutyEdit()->ValueGet(), lockedPeriodUs ? 10.0 : 0.0, 1e-4);

      ASSERT_TRUE(host->Type(view->DutyEdit(), "25"));
      sent.clear();
      Feed(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
      ASSERT_EQ(sent.size(), 1u);
      if (keys) {
        // The duty of the locked set, the one shown; the other set's
        // length of 0 as a ratio.
        EXPECT_EQ(sent[0], ValSet({{tp::PulseLengthDef, 0},
                                   {tp::Duty, F64Bits(0.0)},
                                   {tp::DutyLock, F64Bits(25.0)}}));
      } else {
        EXPECT_EQ(sent[0], Frame(0x06, 0x31,
                                 TP5Locked(1000000, lockedPeriodUs, 0, 0x40000000u, 0x67)));
      }
    }
  }
}

// ------------------------------------------------------------------ PPS history

TEST_F(UbxView, PpsHistoryDrawsFromTheSecondPulseAndKeeps300) {
  Attach(gnss::ModelNeoM9N);
  ctrlGraphTrace* graph = view->PpsGraph();
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(1000, 0, 5000, 2300)));
  {
    syncLock::Guard guard(lock);
    EXPECT_EQ(view->PpsErrors().size(), 1u);
  }
  EXPECT_EQ(TraceCount(graph), 0u); // nothing drawn yet
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(2000, 0, 5000, 2300)));
  EXPECT_EQ(TraceCount(graph), 2u);
  // Equal errors of 5 ns: 0.1 ns above and below.
  EXPECT_NEAR(graph->AxisY.Min, 4.9, 1e-5);
  EXPECT_NEAR(graph->AxisY.Max, 5.1, 1e-5);
  for (int i = 2; i < 301; ++i)
    Feed(Frame(0x0D, 0x01, ubxtest::TimTP(1000 * (i + 1), 0, 1000 * i, 2300)));
  syncLock::Guard guard(lock);
  ASSERT_EQ(view->PpsErrors().size(), 300u);
  EXPECT_FLOAT_EQ(view->PpsErrors().front(), 5.0f); // the first of 301 went
  EXPECT_FLOAT_EQ(view->PpsErrors().back(), 300.0f);
  EXPECT_EQ(TraceCount(graph), 300u);
}

// ------------------------------------------------------------------ spectrum

TEST_F(UbxView, SpectrumFeedsOnlyTheGraphsThereAre) {
  Attach(gnss::ModelNeoM9N);
  ASSERT_EQ(view->SpectrumGraphs().size(), 1u);
  // Two blocks from a receiver that the view gave one graph.
  Feed(Frame(0x0A, 0x31,
             ubxtest::MonSpan({{128, 128000000, 500000, 1500000000, 20},
                               {200, 64000000, 250000, 1227600000, 30}})));
  ctrlGraphSpectrum* graph = view->SpectrumGraphs()[0];
  EXPECT_DOUBLE_EQ(graph->AxisX.Min, 1436000000.0);
  EXPECT_DOUBLE_EQ(graph->AxisX.Max, 1563500000.0);
  EXPECT_DOUBLE_EQ(graph->AxisY.Min, -20.0);
  EXPECT_DOUBLE_EQ(graph->AxisY.Max, 43.75);
  EXPECT_EQ(TraceCount(graph), 256u);
}

TEST_F(UbxView, PaintedSpectrumAsksForTheNextOne) {
  Attach(gnss::ModelNeoF10N);
  d.spectrumRequest.store(0);
  view->Pages()->PageSelect(1);
  ASSERT_TRUE(host->Settle());
  EXPECT_EQ(d.spectrumRequest.load(), 1);
  d.spectrumRequest.store(0);
  view->Pages()->PageSelect(0); // hidden graphs ask for nothing
  ASSERT_TRUE(host->Settle());
  view->SpectrumGraphs()[0]->Invalidate();
  ASSERT_TRUE(host->Settle());
  EXPECT_EQ(d.spectrumRequest.load(), 0);
}

// ------------------------------------------------------------------ detaching

// A decoder that outlives its view (or is detached from it) calls nothing of it.
TEST_F(UbxView, DetachedViewIsNoLongerFed) {
  Attach(gnss::ModelNeoM9N);
  {
    syncLock::Guard guard(lock);
    view->Source(nullptr);
  }
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(1000, 0, 5000, 2300)));
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(2000, 0, 5000, 2300)));
  Feed(Frame(0x0A, 0x31, ubxtest::MonSpan({{128, 128000000, 500000, 1500000000, 20}})));
  EXPECT_EQ(TraceCount(view->PpsGraph()), 0u);
  EXPECT_EQ(TraceCount(view->SpectrumGraphs()[0]), 0u);
  view->Destroy();
  view = nullptr;
  ctrlTest::Drain();
  Feed(Frame(0x0D, 0x01, ubxtest::TimTP(3000, 0, 5000, 2300))); // nothing to reach
}

// The receiving thread keeps feeding spectra and pulses while the GUI thread
// destroys the view: every feed either completes before the graphs go or
// reaches nothing.
TEST_F(UbxView, DestroyedWhileTheReceivingThreadFeedsIt) {
  for (int round = 0; round < 5; ++round) {
    Attach(gnss::ModelNeoF10N);
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0};
    const ubxtest::Bytes span = Frame(
        0x0A, 0x31,
        ubxtest::MonSpan({{128, 128000000, 500000, 1575420000, 20},
                          {140, 128000000, 500000, 1176450000, 20}}));
    const ubxtest::Bytes pulse = Frame(0x0D, 0x01, ubxtest::TimTP(1000, 0, 5000, 2300));
    std::thread receiver([&] {
      while (!stop.load()) {
        Feed(span);
        Feed(pulse);
        ++fed;
      }
    });
    while (fed.load() < 20)
      std::this_thread::yield();
    view->Destroy();
    view = nullptr;
    ctrlTest::Drain();
    const int after = fed.load();
    while (fed.load() < after + 20)
      std::this_thread::yield();
    stop.store(true);
    receiver.join();
    d.OnTimePulse = nullptr;
    d.OnRFSpectrum = nullptr;
  }
}

} // namespace
