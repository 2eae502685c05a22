// UBX navigation, timing and spectrum messages.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"

using namespace ubxtest;

namespace {

// A decoder that counts its callbacks.
struct Counted : TestUBX {
  // decoded counts OnDecoded calls and pulses counts OnTimePulse calls; order appends 'D' or 'T'
  // per call so a test can check the order in which the decoder fires them.
  int decoded = 0;
  int pulses = 0;
  std::string order;
  // Both lambdas capture this, so the counts and the order string accumulate in the object that
  // installed them.
  Counted() {
    OnDecoded = [this] {
      ++decoded;
      order += 'D';
    };
    OnTimePulse = [this] {
      ++pulses;
      order += 'T';
    };
  }
  // Feeds one class 0x01 frame built by Frame around the payload; the tests below use this class
  // for every NAV message.
  void Nav(uint8_t id, const Bytes& payload) { Feed(Frame(0x01, id, payload)); }
};

// Linear search of the current satellite list on both system and id, because the same id can occur
// in two systems; returns nullptr when no entry matches.
const gnss::VisSat* Find(const gnss& d, uint8_t system, uint8_t id) {
  for (const gnss::VisSat& s : d.satellites)
    if (s.system == system && s.id == id) return &s;
  return nullptr;
}

// Copies the three signal slots into a vector so one EXPECT_EQ compares and prints them together;
// the tests treat a 0 slot as empty.
std::vector<gnss::Signal> Signals(const gnss::VisSat& s) {
  return {s.signals[0], s.signals[1], s.signals[2]};
}

} // namespace

// ---------------------------------------------------------------- NAV-POSLLH

struct PosCase {
  const char* name;
  uint32_t hAcc, vAcc; // mm
  // Expected state of the PositionValid bit after the frame is decoded.
  bool valid;
};

// PositionValid survives only when both accuracies are below 100000 mm: 99999 keeps it, exactly
// 100000 on either axis clears it, and 0xFFFFFFFF clears it.
TEST(gnssUBXNav, PosLLH) {
  const PosCase cases[] = {
      {"both just inside 100 m", 99999, 99999, true},
      {"horizontal at 100 m", 100000, 99999, false},
      {"vertical at 100 m", 99999, 100000, false},
      {"no fix yet", 0xFFFFFFFF, 0xFFFFFFFF, false},
      {"good fix", 1500, 2500, true},
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // TimeValid is set as well, so the test also proves that a position message leaves the time
    // bit alone.
    d.validity = gnss::TimeValid | gnss::PositionValid; // cleared only where the fix is poor
    // Munich, 545.4 m above sea level, geoid 46.9 m (an NMEA textbook fix).
    d.Nav(0x02, PosLLH(115166667, 481173000, 592300, 545400, c.hAcc, c.vAcc));
    EXPECT_EQ(d.decoded, 1);
    // PosLLH takes longitude first: 481173000 is the second argument and becomes latitude 48.1173
    // through the 1e-7 degree scale, while 115166667 becomes longitude.
    EXPECT_NEAR(d.latitude, 48.1173, 1e-9);
    EXPECT_NEAR(d.longitude, 11.5166667, 1e-9);
    // Altitude comes from the mean-sea-level height 545400 mm, that is 545.4 m.
    EXPECT_FLOAT_EQ(static_cast<float>(d.altitude), 545.4f);
    // Geoid separation is the ellipsoid height minus the sea-level height: 592300 - 545400 = 46900
    // mm, or 46.9 m.
    EXPECT_NEAR(d.geoidSeparation, 46.9f, 1e-4);
    EXPECT_EQ((d.validity & gnss::PositionValid) != 0, c.valid);
    EXPECT_EQ(d.validity & gnss::TimeValid, gnss::TimeValid);
  }
}

TEST(gnssUBXNav, PosLLHSouthWestBelowSeaLevel) {
  Counted d;
  // South, west and below sea level: every sign negative.
  d.Nav(0x02, PosLLH(-355000000, -315000000, -410000, -430000, 10, 10));
  // The swapped argument order again: the second argument gives -31.5 degrees latitude and the
  // first gives -35.5 degrees longitude.
  EXPECT_DOUBLE_EQ(d.latitude, -315000000 * 1e-7);
  EXPECT_DOUBLE_EQ(d.longitude, -355000000 * 1e-7);
  EXPECT_FLOAT_EQ(static_cast<float>(d.altitude), -430.0f);
  // A negative separation is not assumed: -410000 - (-430000) = 20000 mm gives +20 m.
  EXPECT_NEAR(d.geoidSeparation, 20.0f, 1e-4);
}

// ---------------------------------------------------------------- NAV-DOP

TEST(gnssUBXNav, DOP) {
  Counted d;
  // Values are in hundredths: the second to fifth arguments 152, 110, 123 and 94 become pdop 1.52,
  // tdop 1.10, vdop 1.23 and hdop 0.94; the first argument is never checked.
  d.Nav(0x04, DOP(250, 152, 110, 123, 94));
  EXPECT_EQ(d.decoded, 1);
  EXPECT_FLOAT_EQ(d.pdop, 1.52f);
  EXPECT_FLOAT_EQ(d.tdop, 1.10f);
  EXPECT_FLOAT_EQ(d.vdop, 1.23f);
  EXPECT_FLOAT_EQ(d.hdop, 0.94f);
  // 0xFFFF is not treated as a marker: it scales like any value, so 65535 becomes hdop 655.35.
  d.Nav(0x04, DOP(0xFFFF, 9999, 0, 0, 0xFFFF)); // receivers report 99.99 before a fix
  EXPECT_FLOAT_EQ(d.pdop, 99.99f);
  EXPECT_FLOAT_EQ(d.hdop, 655.35f);
}

// ---------------------------------------------------------------- NAV-VELNED

struct VelCase {
  const char* name;
  // Ground speed in cm/s; the decoder reports km/h, so 1000 cm/s = 10 m/s = 36 km/h.
  uint32_t gSpeed; // cm/s
  int32_t heading; // 1e-5 degrees
  float kmh, track;
};

// Speed is cm/s times 0.036, so 2778 cm/s gives 100.008 km/h. Track is heading times 1e-5, and a
// negative heading stays negative (-45, not 315).
TEST(gnssUBXNav, VelNED) {
  const VelCase cases[] = {
      {"10 m/s east", 1000, 9000000, 36.0f, 90.0f},
      {"standing still", 0, 0, 0.0f, 0.0f},
      {"100 km/h south-west", 2778, 22500000, 100.008f, 225.0f},
      {"negative heading", 500, -4500000, 18.0f, -45.0f},
  };
  for (const VelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    d.Nav(0x12, VelNED(c.gSpeed, c.heading));
    EXPECT_EQ(d.decoded, 1);
    EXPECT_FLOAT_EQ(d.speed, c.kmh);
    EXPECT_FLOAT_EQ(d.track, c.track);
  }
}

// ---------------------------------------------------------------- NAV-TIMEUTC

struct TimeCase {
  const char* name;
  int32_t nano;
  uint8_t valid;
  double tod;
  bool timeValid;
};

// Time of day is hour*3600 + minute*60 + second plus nano*1e-9: 12:34:56 gives 45296 s, and a nano
// of -1000 gives 45295.999999.
TEST(gnssUBXNav, TimeUTC) {
  const TimeCase cases[] = {
      {"TOW, week and UTC valid", 0, 0x07, 45296.0, true},
      {"UTC not yet valid", 0, 0x03, 45296.0, false},
      {"only UTC valid", 0, 0x04, 45296.0, false},
      {"resolution bit as well", 0, 0x0F, 45296.0, true},
      {"half a second", 500000000, 0x07, 45296.5, true},
      {"rounded up by the receiver", -1000, 0x07, 45295.999999, true},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // PositionValid is preset so the test shows a time message never clears it.
    d.validity = gnss::TimeValid | gnss::PositionValid;
    d.Nav(0x21, TimeUTC(c.nano, 2024, 6, 12, 12, 34, 56, c.valid));
    EXPECT_EQ(d.decoded, 1);
    EXPECT_NEAR(d.timeOfDay, c.tod, 1e-9);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 6);
    EXPECT_EQ(d.day, 12);
    // Only valid bytes whose three low bits are all set (0x07, 0x0F) keep TimeValid; 0x03 and 0x04
    // clear it.
    EXPECT_EQ((d.validity & gnss::TimeValid) != 0, c.timeValid);
    EXPECT_EQ(d.validity & gnss::PositionValid, gnss::PositionValid);
  }
}

// ---------------------------------------------------------------- NAV-SAT

struct DefaultSignalCase {
  const char* name;
  uint8_t gnssId;
  uint8_t system;
  gnss::Signal signal;
};

TEST(gnssUBXNav, SatDefaultSignalPerSystem) {
  // u-blox gnssId numbering.
  const DefaultSignalCase cases[] = {
      {"GPS", 0, gnss::GPS, 31},         {"SBAS", 1, gnss::SBAS, 43},
      {"Galileo", 2, gnss::Galileo, 16}, {"BeiDou", 3, gnss::BeiDou, 4},
      {"IMES", 4, gnss::IMES, 0},        {"QZSS", 5, gnss::QZSS, 37},
      {"GLONASS", 6, gnss::GLONASS, 29}, {"NavIC", 7, gnss::NavIC, 36},
      {"unknown gnssId", 8, gnss::None, 0}, {"gnssId 255", 255, gnss::None, 0},
  };
  for (const DefaultSignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // Each NAV-SAT block is gnssId, satellite id, cno, elevation, azimuth and flags;
    // SatFlags(true) marks the satellite as used.
    d.Nav(0x35, NavSat({{c.gnssId, 12, 41, 55, 270, SatFlags(true)}}));
    EXPECT_EQ(d.decoded, 1);
    ASSERT_EQ(d.satellites.size(), 1u);
    const gnss::VisSat& s = d.satellites[0];
    EXPECT_EQ(s.system, c.system);
    EXPECT_EQ(s.id, 12);
    // Without a NAV-SIG, a satellite gets one default signal chosen by its system in slot 0.
    // gnssId 8 and 255 map to gnss::None and get no signal.
    EXPECT_EQ(Signals(s), (std::vector<gnss::Signal>{c.signal, 0, 0}));
    EXPECT_FLOAT_EQ(s.cno, 41);
    EXPECT_FLOAT_EQ(s.elevation, 55);
    EXPECT_FLOAT_EQ(s.azimuth, 270);
    EXPECT_EQ(s.used, 1);
  }
}

// Flags come from SatFlags(used, health, quality). An expected cno of -1 is how the decoder
// reports a satellite it gives no signal strength.
struct HealthCase {
  const char* name;
  uint32_t flags;
  float cno;
  uint8_t used;
};

// cno becomes -1 when quality is 1 (searching) or health is 2 (unhealthy); health 0 and the
// undefined 3 keep the measured 38. used follows the used flag even for an unhealthy satellite.
TEST(gnssUBXNav, SatHealthAndQuality) {
  const HealthCase cases[] = {
      {"healthy, code locked, used", SatFlags(true, 1, 4), 38, 1},
      {"healthy, searching only", SatFlags(false, 1, 1), -1, 0},
      {"healthy, signal acquired", SatFlags(false, 1, 2), 38, 0},
      {"unhealthy", SatFlags(false, 2, 7), -1, 0},
      {"unhealthy, used", SatFlags(true, 2, 4), -1, 1},
      // Tracked before its health is known: unknown is not unhealthy.
      {"health unknown", SatFlags(false, 0, 7), 38, 0},
      {"health unknown, signal acquired", SatFlags(false, 0, 2), 38, 0},
      {"health unknown, searching only", SatFlags(false, 0, 1), -1, 0},
      {"health 3, not a defined value", SatFlags(true, 3, 7), 38, 1},
  };
  for (const HealthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // A negative elevation (-5) goes into the block to show it is not clamped to the horizon.
    d.Nav(0x35, NavSat({{0, 7, 38, -5, 359, c.flags}}));
    ASSERT_EQ(d.satellites.size(), 1u);
    const gnss::VisSat& s = d.satellites[0];
    EXPECT_FLOAT_EQ(s.cno, c.cno);
    EXPECT_FLOAT_EQ(s.elevation, -5); // the position in the sky is kept either way
    EXPECT_FLOAT_EQ(s.azimuth, 359);
    EXPECT_EQ(s.used, c.used);
  }
}

// NAV-SIG replaces a listed satellite's default signal with its own: Galileo 11 goes from 16 to
// 17. A later NAV-SAT for the same satellites keeps those slots, while updating cno and used.
TEST(gnssUBXNav, SignalsFromNavSigSurviveNextNavSat) {
  Counted d;
  d.Nav(0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)}, {2, 11, 33, 20, 80, SatFlags(true)}}));
  ASSERT_NE(Find(d, gnss::GPS, 5), nullptr);
  EXPECT_EQ(Signals(*Find(d, gnss::GPS, 5)), (std::vector<gnss::Signal>{31, 0, 0}));

  // GPS 5 on L1C/A and L2 CL; Galileo 11 on E1-B.
  d.Nav(0x43, NavSig({{0, 5, 0}, {0, 5, 3}, {2, 11, 1}}));
  // NAV-SIG fires OnDecoded too, hence two.
  EXPECT_EQ(d.decoded, 2);
  EXPECT_EQ(Signals(*Find(d, gnss::GPS, 5)), (std::vector<gnss::Signal>{31, 32, 0}));
  EXPECT_EQ(Signals(*Find(d, gnss::Galileo, 11)), (std::vector<gnss::Signal>{17, 0, 0}));

  // The next epoch brings a new satellite as well.
  d.Nav(0x35, NavSat({{0, 5, 41, 31, 101, SatFlags(true)},
                      {2, 11, 34, 21, 81, SatFlags(false)},
                      {0, 7, 25, 10, 300, SatFlags(false)}}));
  ASSERT_EQ(d.satellites.size(), 3u);
  EXPECT_EQ(Signals(*Find(d, gnss::GPS, 5)), (std::vector<gnss::Signal>{31, 32, 0}));
  EXPECT_EQ(Signals(*Find(d, gnss::Galileo, 11)), (std::vector<gnss::Signal>{17, 0, 0}));
  // A satellite new in this NAV-SAT starts with its system's default signal, as in the first list.
  EXPECT_EQ(Signals(*Find(d, gnss::GPS, 7)), (std::vector<gnss::Signal>{31, 0, 0}));
  EXPECT_FLOAT_EQ(Find(d, gnss::GPS, 5)->cno, 41);
  EXPECT_EQ(Find(d, gnss::Galileo, 11)->used, 0);
}

// Signals are matched on system and id together, so GLONASS 3 does not inherit the slots GPS 3
// got. The list from the new NAV-SAT replaces the old one, leaving one entry.
TEST(gnssUBXNav, SatSameIdOtherSystemGetsOwnSignal) {
  Counted d;
  d.Nav(0x35, NavSat({{0, 3, 40, 30, 100, SatFlags(true)}}));
  d.Nav(0x43, NavSig({{0, 3, 0}, {0, 3, 6}}));
  d.Nav(0x35, NavSat({{6, 3, 40, 30, 100, SatFlags(true)}})); // GLONASS 3, not GPS 3
  ASSERT_EQ(d.satellites.size(), 1u);
  EXPECT_EQ(Signals(d.satellites[0]), (std::vector<gnss::Signal>{29, 0, 0}));
}

// ---------------------------------------------------------------- NAV-SIG

struct SigCase {
  const char* name;
  uint8_t gnssId, sigId;
  gnss::Signal signal; // 0: the block is skipped
};

// Each gnssId/sigId pair maps to a signal value. Unmapped pairs are skipped, and the satellite
// then ends with no signal at all, not its NAV-SAT default, because NAV-SIG clears the slots
// before filling them.
TEST(gnssUBXNav, SigIdToSignal) {
  // u-blox gnssId/sigId pairs.
  const SigCase cases[] = {
      {"GPS L1C/A", 0, 0, 31},      {"GPS L2 CL", 0, 3, 32},      {"GPS L2 CM", 0, 4, 33},
      {"GPS L5 I", 0, 6, 34},       {"GPS L5 Q", 0, 7, 35},       {"GPS sigId 1", 0, 1, 0},
      {"SBAS L1C/A", 1, 0, 43},     {"SBAS sigId 1", 1, 1, 0},    {"Galileo E1 C", 2, 0, 18},
      {"Galileo E1 B", 2, 1, 17},   {"Galileo E5 aI", 2, 3, 20},  {"Galileo E5 aQ", 2, 4, 21},
      {"Galileo E5 bI", 2, 5, 23},  {"Galileo E5 bQ", 2, 6, 24},  {"Galileo E6 B", 2, 8, 26},
      {"Galileo E6 C", 2, 9, 28},   {"Galileo E6 A", 2, 10, 25},  {"Galileo sigId 2", 2, 2, 0},
      {"BeiDou B1I D1", 3, 0, 5},   {"BeiDou B1I D2", 3, 1, 6},   {"BeiDou B2I D1", 3, 2, 11},
      {"BeiDou B2I D2", 3, 3, 12},  {"BeiDou B3I D1", 3, 4, 14},  {"BeiDou B1 Cp", 3, 5, 3},
      {"BeiDou B1 Cd", 3, 6, 2},    {"BeiDou B2 ap", 3, 7, 9},    {"BeiDou B2 ad", 3, 8, 8},
      {"BeiDou B3I D2", 3, 10, 15}, {"BeiDou sigId 9", 3, 9, 0},  {"IMES", 4, 0, 0},
      {"QZSS L1C/A", 5, 0, 37},     {"QZSS L1S", 5, 1, 38},       {"QZSS L2 CM", 5, 4, 40},
      {"QZSS L2 CL", 5, 5, 39},     {"QZSS L5 I", 5, 8, 41},      {"QZSS L5 Q", 5, 9, 42},
      {"QZSS sigId 2", 5, 2, 0},    {"GLONASS L1 OF", 6, 0, 29},  {"GLONASS L2 OF", 6, 2, 30},
      {"GLONASS sigId 1", 6, 1, 0}, {"NavIC L5 A", 7, 0, 36},     {"NavIC sigId 1", 7, 1, 0},
      {"gnssId 8", 8, 0, 0},        {"sigId 11", 2, 11, 0},       {"sigId 255", 0, 255, 0},
  };
  for (const SigCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    d.Nav(0x35, NavSat({{c.gnssId, 9, 40, 30, 100, SatFlags(true)}}));
    d.Nav(0x43, NavSig({{c.gnssId, 9, c.sigId}}));
    // The first frame is NAV-SAT and the second NAV-SIG; both count as decoded even when the block
    // is skipped.
    EXPECT_EQ(d.decoded, 2);
    ASSERT_EQ(d.satellites.size(), 1u);
    EXPECT_EQ(Signals(d.satellites[0]), (std::vector<gnss::Signal>{c.signal, 0, 0}));
  }
}

// Only three slots exist: a fourth signal for GPS 1 is dropped. Blocks for satellites missing from
// the last NAV-SAT list are ignored and never add an entry.
TEST(gnssUBXNav, SigSlotsAndUnknownSatellites) {
  Counted d;
  d.Nav(0x35, NavSat({{0, 1, 40, 30, 100, SatFlags(true)},
                      {0, 2, 40, 30, 100, SatFlags(true)},
                      {5, 1, 40, 30, 100, SatFlags(true)}}));
  d.Nav(0x43, NavSig({
                  {0, 1, 0}, {0, 1, 3}, {0, 1, 4}, {0, 1, 6}, // a fourth signal has no slot
                  {0, 9, 0},                                  // not in the list: ignored
                  {5, 1, 1},                                  // QZSS 1 only on L1S
              }));
  ASSERT_EQ(d.satellites.size(), 3u);
  // Slots fill in block order: sigIds 0, 3 and 4 give 31, 32 and 33, and sigId 6 is lost.
  EXPECT_EQ(Signals(*Find(d, gnss::GPS, 1)), (std::vector<gnss::Signal>{31, 32, 33}));
  // Listed in no block: no signal at all.
  EXPECT_EQ(Signals(*Find(d, gnss::GPS, 2)), (std::vector<gnss::Signal>{0, 0, 0}));
  EXPECT_EQ(Signals(*Find(d, gnss::QZSS, 1)), (std::vector<gnss::Signal>{38, 0, 0}));
  // GPS 9 appeared only in NAV-SIG, so it is not in the list.
  EXPECT_EQ(Find(d, gnss::GPS, 9), nullptr);
}

// With no NAV-SAT yet there is nothing to attach signals to. The frame is still counted as decoded
// and the list stays empty.
TEST(gnssUBXNav, SigBeforeAnySatIsHarmless) {
  Counted d;
  d.Nav(0x43, NavSig({{0, 1, 0}}));
  EXPECT_EQ(d.decoded, 1);
  EXPECT_TRUE(d.satellites.empty());
}

// ---------------------------------------------------------------- NAV-SVINFO

struct SVInfoCase {
  const char* name;
  uint8_t svid;
  uint8_t id, system;
  gnss::Signal signal;
};

// svid 1-32 is GPS with the same id, 65-96 is GLONASS minus 64 (96 gives 32), 120-158 is SBAS
// unchanged, and 193-197 is QZSS minus 192 (197 gives 5). 255 is GLONASS keeping id 255. Anything
// else is gnss::None with the raw id and no signal.
TEST(gnssUBXNav, SVInfoNumbering) {
  // The svid ranges of the older u-blox protocol.
  const SVInfoCase cases[] = {
      {"GPS 1", 1, 1, gnss::GPS, 31},
      {"GPS 32", 32, 32, gnss::GPS, 31},
      {"33 unassigned", 33, 33, gnss::None, 0},
      {"GLONASS 1", 65, 1, gnss::GLONASS, 29},
      {"GLONASS 32", 96, 32, gnss::GLONASS, 29},
      {"97 unassigned", 97, 97, gnss::None, 0},
      {"SBAS 120", 120, 120, gnss::SBAS, 43},
      {"SBAS 158", 158, 158, gnss::SBAS, 43},
      {"159 unassigned", 159, 159, gnss::None, 0},
      {"QZSS 1", 193, 1, gnss::QZSS, 37},
      {"QZSS 5", 197, 5, gnss::QZSS, 37},
      {"198 unassigned", 198, 198, gnss::None, 0},
      {"GLONASS slot unknown", 255, 255, gnss::GLONASS, 29},
      {"0 unassigned", 0, 0, gnss::None, 0},
  };
  for (const SVInfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // Each SVINFO block is svid, flags, quality, cno, elevation and azimuth; flag bit 0x01 marks
    // the satellite as used.
    d.Nav(0x30, SVInfo({{c.svid, 0x01, 7, 44, 12, 181}}));
    EXPECT_EQ(d.decoded, 1);
    ASSERT_EQ(d.satellites.size(), 1u);
    const gnss::VisSat& s = d.satellites[0];
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.system, c.system);
    EXPECT_EQ(Signals(s), (std::vector<gnss::Signal>{c.signal, 0, 0}));
  }
}

struct SVInfoHealthCase {
  const char* name;
  uint8_t flags, quality;
  float cno;
  uint8_t used;
};

// Bit 0x01 sets used; adding 0x10 (0x11) blanks cno to -1 yet leaves used at 1. Quality 1 also
// blanks cno, while quality 2 keeps it.
TEST(gnssUBXNav, SVInfoHealthAndQuality) {
  const SVInfoHealthCase cases[] = {
      {"used, locked", 0x01, 7, 44, 1},
      {"acquired, not used", 0x00, 2, 44, 0},
      {"searching", 0x00, 1, -1, 0},
      {"unhealthy", 0x11, 7, -1, 1},
  };
  for (const SVInfoHealthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    d.Nav(0x30, SVInfo({{3, c.flags, c.quality, 44, -3, 181}}));
    ASSERT_EQ(d.satellites.size(), 1u);
    EXPECT_FLOAT_EQ(d.satellites[0].cno, c.cno);
    EXPECT_FLOAT_EQ(d.satellites[0].elevation, -3);
    EXPECT_FLOAT_EQ(d.satellites[0].azimuth, 181);
    EXPECT_EQ(d.satellites[0].used, c.used);
  }
}

// SVINFO rebuilds the list from scratch: slots that NAV-SIG set for GPS 3 are gone and only the
// default signal is left. Flags 0x00 clear used.
TEST(gnssUBXNav, SVInfoDropsSignalsOfPreviousList) {
  Counted d;
  d.Nav(0x35, NavSat({{0, 3, 40, 30, 100, SatFlags(true)}}));
  d.Nav(0x43, NavSig({{0, 3, 0}, {0, 3, 3}}));
  d.Nav(0x30, SVInfo({{3, 0x00, 7, 44, 12, 181}}));
  ASSERT_EQ(d.satellites.size(), 1u);
  EXPECT_EQ(Signals(d.satellites[0]), (std::vector<gnss::Signal>{31, 0, 0}));
  EXPECT_EQ(d.satellites[0].used, 0);
}

// ---------------------------------------------------------------- short and malformed

struct ShortCase {
  const char* name;
  uint8_t cls, id;
  Bytes payload; // a good payload; every shorter prefix must be ignored
};

// Every prefix of a valid payload, from empty to one byte short, must leave the decoder untouched:
// no callback, validity 0, NaN measurements, ppsWeek 0 and no satellites. The full payload is then
// accepted, and TIM-TP counts as decoded too.
TEST(gnssUBXNav, ShortFramesIgnored) {
  const ShortCase cases[] = {
      {"NAV-POSLLH", 0x01, 0x02, PosLLH(1, 2, 3, 4, 5, 6)},
      {"NAV-DOP", 0x01, 0x04, DOP(1, 2, 3, 4, 5)},
      {"NAV-VELNED", 0x01, 0x12, VelNED(1000, 100)},
      {"NAV-TIMEUTC", 0x01, 0x21, TimeUTC(1, 2024, 1, 2, 3, 4, 5, 7)},
      {"NAV-SVINFO", 0x01, 0x30, SVInfo({{3, 1, 7, 44, 12, 181}, {4, 1, 7, 44, 12, 181}})},
      {"NAV-SAT", 0x01, 0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)}})},
      {"NAV-SIG", 0x01, 0x43, NavSig({{0, 5, 0}, {0, 5, 3}})},
      {"TIM-TP", 0x0D, 0x01, TimTP(1000, 5, -1500, 2318)},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // n stops one short of the full size, so the complete payload is fed only after the loop.
    for (size_t n = 0; n < c.payload.size(); ++n) {
      d.Feed(Frame(c.cls, c.id, Bytes(c.payload.begin(), c.payload.begin() + n)));
      ASSERT_EQ(d.decoded, 0) << n << " payload bytes";
    }
    EXPECT_EQ(d.pulses, 0);
    EXPECT_EQ(d.validity, 0);
    EXPECT_TRUE(std::isnan(d.pdop));
    EXPECT_TRUE(std::isnan(d.speed));
    EXPECT_TRUE(std::isnan(d.timeOfDay));
    EXPECT_TRUE(std::isnan(d.ppsTime));
    EXPECT_EQ(d.ppsWeek, 0);
    EXPECT_TRUE(d.satellites.empty());
    d.Feed(Frame(c.cls, c.id, c.payload)); // and the whole one is taken
    EXPECT_EQ(d.decoded, 1);
  }
}

// Messages with repeated blocks need an exact length, header plus count times block size: one
// extra byte rejects them. NAV-SAT must carry version 1 and NAV-SIG version 0. A rejected frame
// leaves the earlier list as it was.
TEST(gnssUBXNav, CountMismatchIgnored) {
  const ShortCase cases[] = {
      {"NAV-SVINFO one byte more", 0x01, 0x30,
       Le().Raw(SVInfo({{3, 1, 7, 44, 12, 181}})).U8(0)},
      {"NAV-SAT one byte more", 0x01, 0x35,
       Le().Raw(NavSat({{0, 5, 40, 30, 100, SatFlags(true)}})).U8(0)},
      {"NAV-SAT version 0", 0x01, 0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)}}, 0)},
      {"NAV-SAT version 2", 0x01, 0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)}}, 2)},
      {"NAV-SIG one byte more", 0x01, 0x43, Le().Raw(NavSig({{0, 5, 0}})).U8(0)},
      {"NAV-SIG version 1", 0x01, 0x43, NavSig({{0, 5, 0}}, 1)},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counted d;
    // gnssId 3 makes a BeiDou satellite whose default signal is 4; these are the markers that must
    // survive the bad frame.
    d.Nav(0x35, NavSat({{3, 1, 40, 30, 100, SatFlags(true)}}));
    ASSERT_EQ(d.decoded, 1);
    d.Feed(Frame(c.cls, c.id, c.payload));
    EXPECT_EQ(d.decoded, 1);
    ASSERT_EQ(d.satellites.size(), 1u); // the list from before stays
    EXPECT_EQ(d.satellites[0].system, gnss::BeiDou);
    EXPECT_EQ(Signals(d.satellites[0]), (std::vector<gnss::Signal>{4, 0, 0}));
  }
}

// Frames with a good check and garbage inside reach the handlers; they must
// stay inside the payload whatever the counts say.
TEST(gnssUBXNav, RandomPayloadsStayInBounds) {
  // The table holds the payload layout for the messages whose block counts drive loops; zeros mark
  // fixed-size messages, which get no matching count.
  struct Target {
    uint8_t cls, id;
    size_t countAt, block, header; // count byte, block size, bytes before blocks
  };
  const Target targets[] = {
      {0x01, 0x02, 0, 0, 0},  {0x01, 0x04, 0, 0, 0},   {0x01, 0x12, 0, 0, 0},
      {0x01, 0x21, 0, 0, 0},  {0x01, 0x30, 4, 12, 8},  {0x01, 0x35, 5, 12, 8},
      {0x01, 0x43, 5, 16, 8}, {0x0D, 0x01, 0, 0, 0},   {0x0A, 0x31, 1, 272, 4},
      {0x0A, 0x04, 0, 0, 0},  {0x0A, 0x36, 0, 0, 0},   {0x05, 0x01, 0, 0, 0},
      {0x06, 0x8B, 0, 0, 0},  {0x06, 0x3E, 0, 0, 0},
  };
  // Fixed seed, so a failing payload recurs on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  Counted d;
  uint64_t spectra = 0;
  // Summing reads every reported level, so levels outside the buffer would be touched here. sum ==
  // sum is false only for NaN, so spectra counts the ones with numeric levels.
  d.OnRFSpectrum = [&](uint64_t, const float* levels, uint64_t count, double, double, float,
                       float) {
    float sum = 0;
    for (uint64_t i = 0; i < count; ++i) sum += levels[i];
    spectra += sum == sum ? 1 : 0;
  };
  for (const Target& t : targets) {
    for (int round = 0; round < 200; ++round) {
      // Random length from 0 to 765 in steps of 3; in most rounds this does not match any count.
      Bytes p(static_cast<size_t>(byte(rng)) * 3);
      for (uint8_t& b : p) b = static_cast<uint8_t>(byte(rng));
      // In odd rounds, a block message gets a payload sized exactly for a count from 0 to 23, so
      // the decoder's per-block loops run over random content instead of failing the length check.
      if (t.block && round % 2) { // a count that matches, so the loops run
        const size_t count = static_cast<size_t>(byte(rng)) % 24;
        p.resize(t.header + t.block * count);
        for (uint8_t& b : p) b = static_cast<uint8_t>(byte(rng));
        p[t.countAt] = static_cast<uint8_t>(count);
        // The version byte at offset 4 is set to the value each handler accepts (1 for NAV-SAT, 0
        // for NAV-SIG), otherwise the blocks would never be read.
        if (t.id == 0x35) p[4] = 1;
        if (t.id == 0x43) p[4] = 0;
      }
      d.Feed(Frame(t.cls, t.id, p));
    }
  }
  // Some random frames must have decoded and some spectra arrived, or the test would not have
  // exercised the handlers.
  EXPECT_GT(d.decoded, 0);
  EXPECT_GT(spectra, 0u);
  const int before = d.decoded;
  // After all that garbage, a clean DOP frame must still decode normally: 321 hundredths gives
  // pdop 3.21.
  d.Nav(0x04, DOP(0, 321, 0, 0, 0));
  EXPECT_EQ(d.decoded, before + 1);
  EXPECT_FLOAT_EQ(d.pdop, 3.21f);
}

// ---------------------------------------------------------------- TIM-TP

TEST(gnssUBXTiming, TimePulse) {
  // TimTP takes tow in ms, a sub-ms fraction in units of 2^-32 ms, quantisation error in ps, and
  // week.
  Counted d;
  // 2024-06-12 is GPS week 2318.
  d.Feed(Frame(0x0D, 0x01, TimTP(302400000, 0x80000000u, -1500, 2318)));
  // OnDecoded fires before OnTimePulse for the same frame.
  EXPECT_EQ(d.order, "DT");
  // The error is picoseconds times 1e-12: -1500 gives -1.5e-9 s.
  EXPECT_DOUBLE_EQ(d.ppsError, -1.5e-9);
  // 302400000 ms is 302400 s, and 0x80000000 / 2^32 = 0.5 ms adds 0.0005 s.
  EXPECT_DOUBLE_EQ(d.ppsTime, 302400.0005);
  EXPECT_EQ(d.ppsWeek, 2318);

  d.Feed(Frame(0x0D, 0x01, TimTP(0, 0, 2147483647, 0)));
  EXPECT_EQ(d.order, "DTDT");
  // The largest int32 error converts without overflow: 2147483647 ps is about 2.147 ms.
  EXPECT_NEAR(d.ppsError, 2.147483647e-3, 1e-15);
  EXPECT_EQ(d.ppsTime, 0);
}

TEST(gnssUBXTiming, TimePulseWithLongerPayload) {
  Counted d;
  // Four extra trailing bytes are accepted: TIM-TP needs only a minimum length, unlike the counted
  // NAV messages.
  d.Feed(Frame(0x0D, 0x01, Le().Raw(TimTP(1000, 0, 250, 7)).Zeros(4)));
  EXPECT_EQ(d.pulses, 1);
  EXPECT_DOUBLE_EQ(d.ppsError, 250e-12);
}

TEST(gnssUBXTiming, OtherTimIdsIgnored) {
  Counted d;
  // Class 0x0D ids other than 0x01 are ignored entirely: no callback and no state change.
  d.Feed(Frame(0x0D, 0x03, TimTP(1000, 0, 250, 7))); // TIM-TM2
  d.Feed(Frame(0x0D, 0x11, TimTP(1000, 0, 250, 7)));
  EXPECT_EQ(d.order, "");
  EXPECT_EQ(d.ppsWeek, 0);
}

TEST(gnssUBXTiming, TimePulseWithoutCallbacks) {
  // A bare TestUBX has no callbacks installed; decoding must still update the fields.
  TestUBX d;
  d.Feed(Frame(0x0D, 0x01, TimTP(1000, 0, 250, 7)));
  EXPECT_EQ(d.ppsWeek, 7);
}

// ---------------------------------------------------------------- MON-SPAN

struct Spectrum {
  // One spectrum as reported to OnRFSpectrum, with the levels copied out.
  uint64_t block;
  std::vector<float> levels;
  double firstHz, lastHz;
  float levelMin, levelMax;
};

struct SpanListener {
  std::vector<Spectrum> got;
  // Copies the levels inside the callback, so the stored spectrum does not rely on the decoder's
  // pointer after the call.
  void Attach(gnssUBX& d) {
    d.OnRFSpectrum = [this](uint64_t block, const float* levels, uint64_t count, double first,
                            double last, float lo, float hi) {
      got.push_back({block, std::vector<float>(levels, levels + count), first, last, lo, hi});
    };
  }
};

struct LevelCase {
  const char* name;
  uint8_t level, pga;
  float dB;
};

// A level byte maps linearly from 1..255 onto 0..63.75 dB, minus the gain: (128-1) * 63.75/254 =
// 31.875, and 31.875 - 20 = 11.875. The reported range is -pga to 63.75 - pga.
TEST(gnssUBXSpectrum, Levels) {
  const LevelCase cases[] = {
      {"mid scale, 20 dB gain", 128, 20, 11.875f},
      {"byte 1 is the bottom of the range", 1, 0, 0.0f},
      {"byte 255 is the top of the range", 255, 0, 63.75f},
      {"top with 10 dB gain", 255, 10, 53.75f},
      {"bottom with 30 dB gain", 1, 30, -30.0f},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    SpanListener span;
    span.Attach(d);
    // Each MON-SPAN block is level byte, span, resolution and centre in Hz, and pga; the helper
    // fills all 256 bins with the same byte.
    d.Feed(Frame(0x0A, 0x31, MonSpan({{c.level, 128000000, 500000, 1500000000, c.pga}})));
    ASSERT_EQ(span.got.size(), 1u);
    const Spectrum& s = span.got[0];
    ASSERT_EQ(s.levels.size(), 256u);
    for (float v : s.levels) ASSERT_NEAR(v, c.dB, 1e-4);
    EXPECT_FLOAT_EQ(s.levelMin, -float(c.pga));
    EXPECT_FLOAT_EQ(s.levelMax, 63.75f - c.pga);
  }
}

TEST(gnssUBXSpectrum, BinFrequenciesAndBlocks) {
  TestUBX d;
  d.model = gnss::ModelUblox8; // not a model that is polled for it: decoded all the same
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  SpanListener span;
  span.Attach(d);
  // The first bin is centre minus half the span, and the last is the first plus 255 bins times the
  // resolution. Block 0: 1500e6 - 64e6 = 1436e6 and 1436e6 + 255*0.5e6 = 1563.5e6. Block 1: 1200e6
  // - 32e6 = 1168e6 and 1168e6 + 63.75e6 = 1231.75e6.
  d.Feed(Frame(0x0A, 0x31, MonSpan({{128, 128000000, 500000, 1500000000, 20},
                                     {100, 64000000, 250000, 1200000000, 30}})));
  ASSERT_EQ(span.got.size(), 2u);
  EXPECT_EQ(span.got[0].block, 0u);
  EXPECT_DOUBLE_EQ(span.got[0].firstHz, 1436e6);
  EXPECT_DOUBLE_EQ(span.got[0].lastHz, 1563.5e6);
  EXPECT_EQ(span.got[1].block, 1u);
  EXPECT_DOUBLE_EQ(span.got[1].firstHz, 1168e6);
  EXPECT_DOUBLE_EQ(span.got[1].lastHz, 1231.75e6);
  EXPECT_FLOAT_EQ(span.got[1].levelMin, -30.0f);
  EXPECT_EQ(decoded, 0); // the spectrum is not part of the navigation data
}

TEST(gnssUBXSpectrum, BinsKeepTheirOrder) {
  TestUBX d;
  SpanListener span;
  span.Attach(d);
  Bytes p = MonSpan({{0, 256000000, 1000000, 1575420000, 0}});
  // Block 0's levels start at payload byte 4, after the header, so bin j gets byte j.
  for (size_t j = 0; j < 256; ++j) p[4 + j] = static_cast<uint8_t>(j);
  d.Feed(Frame(0x0A, 0x31, p));
  ASSERT_EQ(span.got.size(), 1u);
  // Strictly rising levels show the bins come out in payload order; bin 0 (byte 0) sits below 0
  // dB.
  for (size_t j = 1; j < 256; ++j) ASSERT_LT(span.got[0].levels[j - 1], span.got[0].levels[j]);
  EXPECT_NEAR(span.got[0].levels[1], 0.0f, 1e-4);
  EXPECT_NEAR(span.got[0].levels[255], 63.75f, 1e-4);
}

struct SpanDropCase {
  const char* name;
  Bytes payload;
};

// Any length that disagrees with the announced block count drops the whole message, so no partial
// spectrum reaches the listener.
TEST(gnssUBXSpectrum, MalformedFramesDropped) {
  const Bytes one = MonSpan({{128, 128000000, 500000, 1500000000, 20}});
  Bytes twoAnnounced = one;
  // The block count lives in payload byte 1.
  twoAnnounced[1] = 2;
  const SpanDropCase cases[] = {
      {"two blocks announced, one sent", twoAnnounced},
      {"block cut by one byte", Bytes(one.begin(), one.end() - 1)},
      {"header only", Bytes(one.begin(), one.begin() + 4)},
      {"shorter than its header", Bytes(one.begin(), one.begin() + 3)},
      {"empty", {}},
  };
  for (const SpanDropCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    SpanListener span;
    span.Attach(d);
    d.Feed(Frame(0x0A, 0x31, c.payload));
    EXPECT_TRUE(span.got.empty());
  }
}

// Without an OnRFSpectrum listener a MON-SPAN frame does nothing, and it never fires OnDecoded.
// The following DOP frame still decodes, so the only count comes from it.
TEST(gnssUBXSpectrum, IgnoredWithoutListener) {
  TestUBX d;
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  d.Feed(Frame(0x0A, 0x31, MonSpan({{128, 128000000, 500000, 1500000000, 20}})));
  d.Feed(Frame(0x01, 0x04, DOP(0, 100, 0, 0, 0)));
  EXPECT_EQ(decoded, 1);
}
