// The receiver views through their objects: what each field and grid row
// shows for the model's values, the grid's widening, metrics at two scales,
// recordings fed through the decoders, and a live stream while painting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/views/gnssNMEAUI.h"
#include "app/views/gnssTSIPUI.h"
#include "tests/engine/tsip/tsipPackets.h"
#include "tests/foundation/regionalDecimal.h"
#include "tests/gui/ctrlTestUtil.h"
#include "tools/viewer/viewerWindow.h"

namespace {

using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;
using namespace std::chrono_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Deleter {
  void operator()(ctrlWindow* w) const { w->Delete(); }
};

bool Quiet(const ctrlWindow& w) {
  return !GetUpdateRect(w.Handle(), nullptr, FALSE) &&
         !(w.State() & (ctrlWindow::StateRepaintRequested | ctrlWindow::StateDirty |
                        ctrlWindow::StateChildDirty | ctrlWindow::StateLayoutPending));
}

// Quiet, and again after a moment: a second layout pass may follow the
// first. Other test programs' windows that come and go over this one ask
// for paints of their own, so quiet again is waited for, not sampled.
bool Settle(ctrlWindow& w) {
  const bool done = PumpUntil([&] { return Quiet(w); });
  PumpFor(50ms);
  return done && PumpUntil([&] { return Quiet(w); });
}

// One scene per protocol: the viewer's window with its decoder, which the
// tests fill by hand.
struct Scene {
  explicit Scene(viewer::Protocol protocol) : source(protocol) {
    window.reset(new viewer::Window(source, 40, 40, 0));
    window->Show();
    EXPECT_TRUE(Settle(*window));
  }
  ~Scene() { window.reset(); }

  gnss::UI& View() { return *window->View; }
  void Refresh() {
    syncLock::Guard guard(source.decoderLock);
    window->View->Refresh();
  }

  viewer::Source source;
  std::unique_ptr<viewer::Window, Deleter> window;
};

gnss::VisSat Sat(uint8_t system, uint8_t id, float cno, gnss::Signal s0 = 31,
                 gnss::Signal s1 = 0, gnss::Signal s2 = 0, uint8_t used = 0) {
  gnss::VisSat v;
  v.system = system;
  v.id = id;
  v.elevation = 30;
  v.azimuth = 200;
  v.cno = cno;
  v.signals[0] = s0;
  v.signals[1] = s1;
  v.signals[2] = s2;
  v.used = used;
  return v;
}

void SatellitesSet(gnss& model, std::vector<gnss::VisSat> list) { model.SatellitesSwap(list); }

// What a twin edit, set up alike and given the value, shows: the views must
// feed each edit the model's value in the right set-up.
std::string NumberText(double value, const char* unit, int32_t resolution, bool integer = false) {
  std::unique_ptr<ctrlWindow, Deleter> host(new ctrlWindow(nullptr, 0, 0, 50, 50, 0));
  auto* e = new ctrlEdit_Val(host.get(), integer ? 0x200 : 0);
  e->StyleClear(0x02);
  e->StyleSet(unit ? 0x60000 : 0x20000);
  if (unit)
    e->UnitSet(unit);
  e->ResolutionSet(resolution);
  if (integer)
    e->ValueSet(int64_t(value));
  else
    e->ValueSet(value);
  return e->Caption();
}

TEST(GnssView, BaseFieldsSpeedSwitchAndEmptyValues) {
  RegionalDecimal dot(".");
  Scene scene(viewer::Protocol::NMEA);
  gnss& m = scene.source.Model();
  gnss::UI& v = scene.View();
  m.altitude = 245.96;
  m.geoidSeparation = 40.0f;
  m.speed = 50.0f;
  m.track = 359.94f;
  m.hdop = 0.77f;
  m.latitude = 50.02457296;
  m.longitude = -19.58828604;
  m.timeOfDay = 41433.5;
  m.year = 2020;
  m.month = 11;
  m.day = 30;
  scene.Refresh();
  EXPECT_EQ(v.altitude->Caption(), "246.0");
  EXPECT_EQ(v.seaLevel->Caption(), "40.0");
  EXPECT_EQ(v.speed->Caption(), "50.0"); // 50.0 keeps its decimal
  EXPECT_EQ(v.track->Caption(), "359.9");
  EXPECT_EQ(v.hdop->Caption(), "0.77");
  EXPECT_EQ(v.altitude->Unit(), "m");
  EXPECT_EQ(v.speed->Unit(), "km/h");
  EXPECT_NE(v.latitude->Caption().find("N"), std::string::npos);
  EXPECT_NE(v.longitude->Caption().find("W"), std::string::npos);
  EXPECT_NE(v.time->Caption().find("33.50"), std::string::npos); // 11:30:33.50
  EXPECT_NE(v.date->Caption().find("2020"), std::string::npos);

  m.speed = 50.1f;
  scene.Refresh();
  EXPECT_EQ(v.speed->Caption(), "50"); // above 50: whole km/h
  m.speed = 12.25f;
  scene.Refresh();
  EXPECT_EQ(v.speed->Caption(), "12.3");

  // No fix yet, or garbage: empty fields, never "NaN" or "∞".
  m.altitude = kNaN;
  m.speed = std::numeric_limits<float>::infinity();
  m.latitude = kNaN;
  m.timeOfDay = kNaN;
  scene.Refresh();
  EXPECT_EQ(v.altitude->Caption(), "");
  EXPECT_EQ(v.speed->Caption(), "");
  EXPECT_EQ(v.latitude->Caption(), "");
  EXPECT_EQ(v.time->Caption(), "");
  // The same values as before come back.
  m.altitude = 245.96;
  m.speed = 12.25f;
  m.latitude = 50.02457296;
  m.timeOfDay = 41433.5;
  scene.Refresh();
  EXPECT_EQ(v.altitude->Caption(), "246.0");
  EXPECT_EQ(v.speed->Caption(), "12.3");
  EXPECT_NE(v.latitude->Caption().find("N"), std::string::npos);
  EXPECT_NE(v.time->Caption().find("33.50"), std::string::npos);
}

TEST(GnssView, GridRowsIdsAndWidening) {
  Scene scene(viewer::Protocol::NMEA);
  gnss& m = scene.source.Model();
  gnss::UI& v = scene.View();
  const unsigned baseWidth = v.Width();

  // An empty list: only the header row.
  scene.Refresh();
  EXPECT_TRUE(v.Shown().empty());
  EXPECT_EQ(v.satellites->RowCount(), 1u);

  SatellitesSet(m, {Sat(gnss::GPS, 255, 40), Sat(gnss::Combined, 12, -1),
                    Sat(gnss::Galileo, 7, 35, 16, 19)});
  scene.Refresh();
  ASSERT_EQ(v.Shown().size(), 3u);
  EXPECT_EQ(v.satellites->RowCount(), 4u);
  EXPECT_EQ(viewFormat::CellText(v.Shown()[0], 0), "G? ");
  EXPECT_EQ(viewFormat::CellText(v.Shown()[1], 0), "*12 ");
  EXPECT_EQ(viewFormat::CellText(v.Shown()[2], 4), "E1 , E5 a");
  EXPECT_EQ(v.SignalColumns(), 2u);
  ASSERT_TRUE(Settle(*scene.window));
  EXPECT_EQ(v.satellites->Width(), unsigned(2 * 63 + 142));

  // Three signals widen the grid and the view; fewer never narrow them.
  SatellitesSet(m, {Sat(gnss::GPS, 3, 40, 31, 32, 35)});
  scene.Refresh();
  EXPECT_EQ(v.SignalColumns(), 3u);
  ASSERT_TRUE(Settle(*scene.window));
  EXPECT_EQ(v.satellites->Width(), unsigned(3 * 63 + 142));
  EXPECT_EQ(v.Width(), 216u + 12u + 331u);
  EXPECT_GT(v.Width(), baseWidth);
  EXPECT_GE(scene.window->Width(), v.X() + v.Width());

  SatellitesSet(m, {Sat(gnss::GPS, 3, 40)});
  scene.Refresh();
  ASSERT_TRUE(Settle(*scene.window));
  EXPECT_EQ(v.SignalColumns(), 3u);
  EXPECT_EQ(v.satellites->Width(), 331u);
  EXPECT_EQ(v.satellites->RowCount(), 2u);

  SatellitesSet(m, {});
  scene.Refresh();
  EXPECT_EQ(v.satellites->RowCount(), 1u);
  EXPECT_TRUE(Settle(*scene.window)); // a paint with the rows gone reads nothing
}

TEST(GnssView, MetricsAtTwoScales) {
  Scene scene(viewer::Protocol::TSIP);
  gnss::UI& v = scene.View();
  // At 100 %: C 216, quarter 53, grid 205.
  EXPECT_EQ(v.ColumnWidth(0), 224u);
  EXPECT_EQ(v.ColumnWidth(1), 205u);
  EXPECT_EQ(v.altitude->Width(), 53u);
  EXPECT_EQ(v.track->X(), 171);
  EXPECT_EQ(v.satellites->X(), 228);
  EXPECT_EQ(v.satellites->Width(), 205u);
  EXPECT_EQ(v.Width(), 170u + 205u + 224u + 8u);
  EXPECT_EQ(v.satellites->Height(), v.Height());

  // At 125 %, as a layout during a paint of a 120 DPI window sees it.
  uiScale = 1.25f;
  v.Layout();
  EXPECT_EQ(v.ColumnWidth(0), 272u);
  EXPECT_EQ(v.ColumnWidth(1), 257u);
  EXPECT_EQ(v.altitude->Width(), 65u);
  EXPECT_EQ(v.altitude->Height(), 23u);
  EXPECT_EQ(v.satellites->X(), 264 + 12);
  EXPECT_EQ(v.satellites->Width(), 257u);
  EXPECT_EQ(v.MinWidth(), 213u + 257u + 272u + 8u);
  auto& t = static_cast<gnssTSIP::UI&>(v);
  EXPECT_EQ(t.receiverMode->X(), 101);
  uiScale = 1.0f;
  v.Layout();
  EXPECT_EQ(v.altitude->Width(), 53u);
}

TEST(GnssView, NMEAFixQualityAndMagneticVariation) {
  RegionalDecimal dot(".");
  Scene scene(viewer::Protocol::NMEA);
  gnssNMEA& m = *scene.source.NMEA();
  auto& v = static_cast<gnssNMEA::UI&>(scene.View());
  m.fixQuality = 6;
  m.fixQualityReported = true;
  m.magneticVariation = -4.56f;
  scene.Refresh();
  EXPECT_EQ(v.fixQuality->Caption(), "Estimated (dead reckoning)");
  EXPECT_EQ(v.magneticVariation->Caption(), "-4.6");
  EXPECT_EQ(v.magneticVariation->Unit(), "\xC2\xB0");
  m.fixQuality = 0;
  m.magneticVariation = std::numeric_limits<float>::quiet_NaN();
  scene.Refresh();
  EXPECT_EQ(v.fixQuality->Caption(), "Invalid fix");
  EXPECT_EQ(v.magneticVariation->Caption(), "");
  // The fields sit where the layout puts them.
  EXPECT_EQ(v.magneticVariation->X(), 171);
  EXPECT_EQ(v.fixQuality->Y(), 168);
  EXPECT_EQ(v.fixQuality->Width(), 224u);
}

TEST(GnssView, TSIPTimingFields) {
  RegionalDecimal dot(".");
  Scene scene(viewer::Protocol::TSIP);
  gnssTSIP& m = *scene.source.TSIP();
  auto& v = static_cast<gnssTSIP::UI&>(scene.View());
  struct Case {
    const char* name;
    float ppsOffset, clockOffset;
    const char* bias;
    const char* biasUnit;
    const char* rate;
    const char* rateUnit;
  };
  const Case cases[] = {
      {"just under the switch", 99999.99f, 9999.0f, nullptr, "ns", "9999.00", "ppb"},
      {"at the switch", 100000.0f, -12000.0f, "100.000", "\xCE\xBCs", "-12.00", "ppm"},
      {"negative", -250000.0f, 0.5f, "-250.000", "\xCE\xBCs", "0.50", "ppb"},
      {"small", 12.345f, -9999.5f, "12.35", "ns", "-9999.50", "ppb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.ppsOffset = c.ppsOffset;
    m.clockOffset = c.clockOffset;
    scene.Refresh();
    const std::string expectedBias =
        c.bias ? c.bias : NumberText(double(c.ppsOffset), "ns", -2);
    EXPECT_EQ(v.clockBias->Caption(), expectedBias);
    EXPECT_EQ(v.clockBias->Unit(), c.biasUnit);
    EXPECT_EQ(v.biasRate->Caption(), c.rate);
    EXPECT_EQ(v.biasRate->Unit(), c.rateUnit);
  }

  m.decodingStatus = 0xFF;
  m.receiverMode = gnssTSIP::ReceiverModeUnreported;
  scene.Refresh();
  EXPECT_EQ(v.decodingStatus->Caption(), "") << "not reported";
  EXPECT_EQ(v.receiverMode->Caption(), "") << "not reported";
  m.receiverMode = 8;
  scene.Refresh();
  EXPECT_EQ(v.receiverMode->Caption(), "Unknown");
  m.decodingStatus = 4; // not listed
  m.receiverMode = 7;
  scene.Refresh();
  EXPECT_EQ(v.decodingStatus->Caption(), "Unknown");
  EXPECT_EQ(v.receiverMode->Caption(), "Over-determine clock");
  m.decodingStatus = 16;
  scene.Refresh();
  EXPECT_EQ(v.decodingStatus->Caption(), "T-RAIM rejected fix");

  m.timingFlags = 0x03;
  scene.Refresh();
  EXPECT_EQ(v.dateCaption->Caption(), "Date UTC");
  EXPECT_EQ(v.timeCaption->Caption(), "Time UTC");
  m.timingFlags = 0x02;
  scene.Refresh();
  EXPECT_EQ(v.dateCaption->Caption(), "Date GPS");
  EXPECT_EQ(v.timeCaption->Caption(), "Time GPS");

  m.fullWeek = 2299;
  m.weekReported = true;
  m.weekTime = 604792.9f;
  m.utcOffset = 18.0f;
  m.quantisation = -1.5e-9f;
  m.temperature = 41.25f;
  m.tdop = 0.814f;
  scene.Refresh();
  EXPECT_EQ(v.weekNumber->Caption(), "2299");
  EXPECT_EQ(v.weekTime->Caption(), "604792"); // toward zero
  EXPECT_EQ(v.utcOffset->Caption(), "18");
  EXPECT_EQ(v.ppsError->Caption(), "-1500");
  EXPECT_EQ(v.ppsError->Unit(), "ps");
  EXPECT_EQ(v.temperature->Caption(), NumberText(double(41.25f), "\xC2\xB0" "C", -1));
  EXPECT_EQ(v.tdop->Caption(), "0.81");
  // Garbage never reaches an integer conversion.
  m.weekTime = std::numeric_limits<float>::infinity();
  m.utcOffset = std::numeric_limits<float>::quiet_NaN();
  m.ppsOffset = std::numeric_limits<float>::quiet_NaN();
  scene.Refresh();
  EXPECT_EQ(v.weekTime->Caption(), "");
  EXPECT_EQ(v.utcOffset->Caption(), "");
  EXPECT_EQ(v.clockBias->Caption(), "");

  // The flag lists paint from the decoder's words; a change repaints the
  // view, no change does not.
  ASSERT_TRUE(Settle(*scene.window));
  int paints = 0;
  v.OnEvent = [&paints](int code) {
    paints += code == ctrlWindow::EventPainted;
    return false;
  };
  m.minorAlarms = 0x0020;
  m.surveyProgress = 37;
  scene.Refresh();
  ASSERT_TRUE(Settle(*scene.window));
  EXPECT_EQ(paints, 1);
  scene.Refresh();
  ASSERT_TRUE(Settle(*scene.window));
  EXPECT_EQ(paints, 1);
  v.OnEvent = nullptr;
}

// What a receiver has not reported shows nothing: a decoder that has
// decoded nothing yet, one that was probed again, and one whose receiver has
// sent nothing for the silence bound. Values come back with the next data.
TEST(GnssView, NothingReportedShowsNothing) {
  RegionalDecimal dot(".");
  for (viewer::Protocol protocol : {viewer::Protocol::NMEA, viewer::Protocol::TSIP}) {
    SCOPED_TRACE(int(protocol));
    Scene scene(protocol);
    gnss& m = scene.source.Model();
    gnss::UI& v = scene.View();
    gnssTSIP* tsip = scene.source.TSIP();
    auto* tv = tsip ? static_cast<gnssTSIP::UI*>(&v) : nullptr;
    gnssNMEA* nmea = scene.source.NMEA();
    auto* nv = nmea ? static_cast<gnssNMEA::UI*>(&v) : nullptr;
    const auto shown = [&] {
      std::vector<std::string> fields = {
          v.date->Caption(),     v.time->Caption(),  v.latitude->Caption(), v.longitude->Caption(),
          v.altitude->Caption(), v.seaLevel->Caption(), v.speed->Caption(), v.track->Caption(),
          v.hdop->Caption(),     v.vdop->Caption(),  v.pdop->Caption()};
      if (tv) {
        for (ctrlEdit_Val* e : {tv->tdop, tv->weekNumber, tv->weekTime, tv->utcOffset,
                                tv->clockBias, tv->biasRate, tv->ppsError, tv->temperature})
          fields.push_back(e->Caption());
        fields.push_back(tv->receiverMode->Caption());
        fields.push_back(tv->decodingStatus->Caption());
        // The flag lines painted beside the grid, without their headings.
        std::string flags;
        for (const viewFormat::FlagListLine& l : viewFormat::FlagLists(viewFormat::FlagStateOf(*tsip)))
          if (l.kind != viewFormat::FlagListLine::Heading)
            flags += l.text + ";";
        fields.push_back(flags);
      }
      if (nv) {
        fields.push_back(nv->magneticVariation->Caption());
        fields.push_back(nv->fixQuality->Caption());
      }
      return fields;
    };
    const auto report = [&] {
      m.latitude = 50.5;
      m.longitude = -19.5;
      m.altitude = 245.96;
      m.geoidSeparation = 40;
      m.speed = 1;
      m.track = 2;
      m.hdop = m.vdop = m.pdop = 1.5f;
      m.timeOfDay = 41433.5;
      m.year = 2026;
      m.month = 12;
      m.day = 15;
      if (nmea) {
        nmea->magneticVariation = -3.1f;
        nmea->fixQuality = 2;
        nmea->fixQualityReported = true;
      }
      if (tsip) {
        tsip->tdop = 0.8f;
        tsip->fullWeek = 2400;
        tsip->weekReported = true;
        tsip->weekTime = 100;
        tsip->utcOffset = 18;
        tsip->ppsOffset = tsip->clockOffset = tsip->temperature = 1;
        tsip->quantisation = 1e-9f;
        // As an 8F-AB and an 8F-AC of a surveying receiver report them.
        tsip->receiverMode = 4;
        tsip->decodingStatus = 0;
        tsip->minorAlarms = 0x0020;
        tsip->alarmsReported = 0xFFFF;
        tsip->surveyProgress = 37;
        tsip->timingFlags = 0x03;
        tsip->sends8FAB = true;
      }
    };
    const std::vector<std::string> empty(shown().size());
    scene.Refresh();
    EXPECT_EQ(shown(), empty) << "before anything was reported";
    report();
    scene.Refresh();
    for (const std::string& f : shown())
      EXPECT_NE(f, "");
    {
      syncLock::Guard guard(scene.source.decoderLock);
      EXPECT_FALSE(v.Quiet(gnss::UI::SilenceMs - 1));
    }
    for (const std::string& f : shown())
      EXPECT_NE(f, "") << "a moment's quiet is no silence";
    {
      syncLock::Guard guard(scene.source.decoderLock);
      EXPECT_TRUE(v.Quiet(gnss::UI::SilenceMs));
    }
    EXPECT_EQ(shown(), empty) << "after the silence bound";
    report(); // the data comes back
    {
      syncLock::Guard guard(scene.source.decoderLock);
      EXPECT_FALSE(v.Quiet(0));
      v.Refresh();
    }
    for (const std::string& f : shown())
      EXPECT_NE(f, "");
    if (!tsip)
      continue; // the NMEA decoder's Probe keeps its last position
    {
      syncLock::Guard guard(scene.source.decoderLock);
      tsip->Probe();
    }
    scene.Refresh();
    EXPECT_EQ(shown(), empty) << "after a Probe";
  }
}

// The date and time captions say the scale of the times shown, whichever
// packet brought them: a Lassen-SK8 sends no 8F-AB, and its times of fix
// are UTC once its I/O options say so (the decoder asks for it).
TEST(GnssView, TSIPCaptionsFollowTheTimesShown) {
  using namespace tsiptest;
  Scene scene(viewer::Protocol::TSIP);
  auto& v = static_cast<gnssTSIP::UI&>(scene.View());
  const Bytes fix = Packet(0x84, Data84(44, -121, 1100, 99982));
  struct Step {
    const char* name;
    Bytes packets;
    const char* date;
    const char* time;
  };
  const Step steps[] = {
      {"Lassen-SK8, options not known",
       Cat({Packet(0x4B, {0x5A, 0x00, 0x01}), Packet(0x41, Data41(100000, 2369 - 2048, 18)), fix}),
       "Date GPS", "Time GPS"},
      {"GPS options", Cat({Packet(0x55, {0x1C, 0x02, 0x00, 0x00}), fix}), "Date GPS", "Time GPS"},
      {"UTC options", Cat({Packet(0x55, {0x1C, 0x02, 0x01, 0x00}), fix}), "Date UTC", "Time UTC"},
      {"8F-AB in GPS time",
       Packet(0x8F, Data8FAB(100000, 2369 - 2048, 18, 0x02, 3, 46, 40, 1, 6, 2025)), "Date GPS",
       "Time GPS"},
      // Its flags outrank the UTC options of the fixes around them.
      {"fix after 8F-AB", fix, "Date GPS", "Time GPS"},
      {"8F-AD", Packet(0x8F, Data8FAD(0.5, 3, 46, 22, 1, 6, 2025)), "Date UTC", "Time UTC"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    {
      syncLock::Guard guard(scene.source.decoderLock);
      scene.source.Parse(s.packets.data(), s.packets.size());
    }
    scene.Refresh();
    EXPECT_EQ(v.dateCaption->Caption(), s.date);
    EXPECT_EQ(v.timeCaption->Caption(), s.time);
  }
}

// ---- Recordings through the decoder into the view ----

struct RecordingCase {
  const char* file;
  viewer::Protocol protocol;
  const char* ppsError; // TSIP: the receiver's last quantisation error, reported in ns
};

void ExpectViewShowsModel(Scene& scene) {
  RegionalDecimal dot(".");
  syncLock::Guard guard(scene.source.decoderLock);
  gnss& m = scene.source.Model();
  gnss::UI& v = scene.View();
  std::vector<gnss::VisSat> list;
  {
    syncLock::Guard data(m.dataLock);
    list = m.satellites;
  }
  ASSERT_EQ(v.Shown().size(), list.size());
  EXPECT_EQ(v.satellites->RowCount(), list.size() + 1);
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t c = 0; c < viewFormat::GridColumns; ++c)
      EXPECT_EQ(viewFormat::CellText(v.Shown()[i], c), viewFormat::CellText(list[i], c))
          << "row " << i << " column " << c;
  EXPECT_EQ(v.altitude->Caption(), NumberText(m.altitude, "m", -1));
  EXPECT_EQ(v.seaLevel->Caption(), NumberText(m.geoidSeparation, "m", -1));
  EXPECT_EQ(v.track->Caption(), NumberText(m.track, "\xC2\xB0", -1));
  EXPECT_EQ(v.hdop->Caption(), NumberText(m.hdop, nullptr, -2));
  EXPECT_EQ(v.pdop->Caption(), NumberText(m.pdop, nullptr, -2));
  EXPECT_EQ(v.speed->Caption(),
            NumberText(m.speed, "km/h", viewFormat::SpeedResolution(m.speed)));
}

TEST(GnssViewRecording, LastMessageIsShown) {
  const RecordingCase cases[] = {
      {"quectelLC79D.log", viewer::Protocol::NMEA, nullptr},
      {"thunderbolt.tsip", viewer::Protocol::TSIP, "0"},
      {"trimble-smtx-dr.log", viewer::Protocol::TSIP, "-3960"},
  };
  for (const RecordingCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(viewer::RecordingRead(std::string(ORB_TEST_DATA) + "/" + c.file, bytes));
    Scene scene(c.protocol);
    scene.window->FeedStart(bytes, viewer::Feeder::Pace::Fast);
    ASSERT_TRUE(PumpUntil([&] {
      return scene.window->Feeding()->Done() && !scene.window->RefreshPending();
    }));
    EXPECT_GT(scene.window->Feeding()->Decoded(), 10u);
    ASSERT_TRUE(Settle(*scene.window));
    ExpectViewShowsModel(scene);
    if (c.protocol == viewer::Protocol::NMEA) {
      // Several systems, and rows with signals.
      std::set<uint8_t> systems;
      size_t withSignals = 0;
      for (const gnss::VisSat& s : scene.View().Shown()) {
        systems.insert(s.system);
        withSignals += s.signals[0] != 0;
      }
      EXPECT_GE(systems.size(), 3u);
      EXPECT_GT(withSignals, 0u);
      auto& v = static_cast<gnssNMEA::UI&>(scene.View());
      syncLock::Guard guard(scene.source.decoderLock);
      EXPECT_EQ(v.fixQuality->Caption(),
                viewFormat::FixQualityText(scene.source.NMEA()->fixQuality));
    } else {
      auto& v = static_cast<gnssTSIP::UI&>(scene.View());
      syncLock::Guard guard(scene.source.decoderLock);
      const gnssTSIP& t = *scene.source.TSIP();
      EXPECT_EQ(v.decodingStatus->Caption(), viewFormat::DecodingStatusText(t.decodingStatus));
      EXPECT_EQ(v.receiverMode->Caption(), viewFormat::ReceiverModeText(t.receiverMode));
      EXPECT_EQ(v.weekNumber->Caption(), std::to_string(t.fullWeek));
      EXPECT_EQ(v.dateCaption->Caption(), viewFormat::DateCaption(t.timingFlags));
      EXPECT_EQ(v.ppsError->Caption(), c.ppsError);
      EXPECT_EQ(v.ppsError->Unit(), "ps");
    }
  }
}

// A signal-level list decodes nothing on its own: a recording that ends in
// one shows it only through the refresh at the end of the feed.
TEST(GnssViewRecording, PacketsAfterTheLastDecodedMessageAreShown) {
  const std::vector<uint8_t> levels = {0x10, 0x47, 2,    5,    0x42, 0x34, 0,    0,
                                       12,   0x42, 0x1A, 0,    0,    0x10, 0x03};
  Scene scene(viewer::Protocol::TSIP);
  scene.window->FeedStart(levels, viewer::Feeder::Pace::Fast);
  ASSERT_TRUE(PumpUntil([&] {
    return scene.window->Feeding()->Done() && !scene.window->RefreshPending();
  }));
  EXPECT_EQ(scene.window->Feeding()->Decoded(), 0u);
  ASSERT_TRUE(Settle(*scene.window));
  ASSERT_EQ(scene.View().Shown().size(), 2u);
  ExpectViewShowsModel(scene);
}

// ---- A live stream while the view refreshes and paints ----

using Row = std::tuple<float, float, float, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t>;
Row RowOf(const gnss::VisSat& s) {
  return {s.elevation, s.azimuth, s.cno, s.id, s.system, s.signals[0], s.signals[1], s.signals[2],
          s.used};
}

TEST(GnssViewLive, PaintedRowsAreAlwaysWholeSatellites) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(viewer::RecordingRead(std::string(ORB_TEST_DATA) + "/quectelLC79D.log", bytes));
  Scene scene(viewer::Protocol::NMEA);
  // Every state of every record the list has held between two decoder
  // steps: all the GUI thread can ever see under the lock.
  std::set<Row> seen;
  std::vector<gnss::VisSat> last;
  scene.window->FeedStartWatched(bytes, 20ms, [&](gnss& m) {
    syncLock::Guard data(m.dataLock);
    if (m.satellites.size() == last.size() &&
        std::equal(last.begin(), last.end(), m.satellites.begin(),
                   [](const gnss::VisSat& a, const gnss::VisSat& b) { return RowOf(a) == RowOf(b); }))
      return;
    last = m.satellites;
    for (const gnss::VisSat& s : last)
      seen.insert(RowOf(s));
  });
  gnss::UI& v = scene.View();
  size_t paints = 0, rowsChecked = 0, torn = 0;
  v.satellites->OnEvent = [&](int code) {
    if (code != ctrlWindow::EventPainted)
      return false;
    ++paints;
    syncLock::Guard guard(scene.source.decoderLock); // `seen` is written under it
    for (const gnss::VisSat& s : v.Shown()) {
      ++rowsChecked;
      torn += !seen.count(RowOf(s));
    }
    return false;
  };
  // One message at a time: under a stream the queue is never empty, and a
  // pump that drains it first would never look at the clock.
  const auto end = std::chrono::steady_clock::now() + 3000ms;
  while (std::chrono::steady_clock::now() < end)
    if (!ctrlWindow::MessageLoopStep(false))
      MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  scene.window->FeedStop();
  v.satellites->OnEvent = nullptr;
  // A software renderer on a busy machine paints a few times a second.
  EXPECT_GE(scene.window->Refreshes.load(), 5u);
  EXPECT_GE(paints, 5u);
  EXPECT_GE(rowsChecked, 20u);
  EXPECT_EQ(torn, 0u);
}

} // namespace
