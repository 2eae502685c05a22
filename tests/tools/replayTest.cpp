// The replay tool on real receiver recordings (tests/data, with licences).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/tsip/tsipPackets.h"
#include "tests/tools/json.h"
#include "tools/replay/replay.h"

namespace {

struct ReplayRun {
  int code = 0;
  std::vector<std::string> lines;
  std::string err;
};

std::string ReadAll(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    s.append(buf, n);
  std::fclose(f);
  return s;
}

// A file of this process's own for the tool's output, gone once closed.
// The runtime's tmpfile() reuses a name it has just let go of: under Wine,
// test programs started together collide on it and one of them gets none.
std::FILE* OutputFile() {
  static std::atomic<unsigned> count{0};
#ifdef _WIN32
  const int process = _getpid();
#else
  const int process = getpid();
#endif
  const std::string path = testing::TempDir() + "replay-out-" + std::to_string(process) + "-" +
                           std::to_string(count++) + ".txt";
#ifdef _WIN32
  return std::fopen(path.c_str(), "w+bD"); // D: deleted when closed
#else
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  if (f)
    std::remove(path.c_str());
  return f;
#endif
}

ReplayRun Replay(std::vector<std::string> args) {
  args.insert(args.begin(), "replay");
  std::vector<const char*> argv;
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  ReplayRun r;
  std::FILE* out = OutputFile();
  std::FILE* err = OutputFile();
  if (!out || !err) {
    ADD_FAILURE() << "no file for the tool's output in " << testing::TempDir();
    for (std::FILE* f : {out, err})
      if (f)
        std::fclose(f);
    r.code = -1;
    return r;
  }
  r.code = replayMain(static_cast<int>(argv.size()), argv.data(), out, err);
  const std::string text = ReadAll(out);
  r.err = ReadAll(err);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    r.lines.push_back(text.substr(start, nl - start));
  return r;
}

std::string Data(const char* name) { return std::string(ORB_TEST_DATA) + "/" + name; }

std::vector<Json> Parsed(const ReplayRun& r) {
  std::vector<Json> v;
  for (const std::string& l : r.lines)
    v.push_back(Json::Parse(l));
  return v;
}

// The record of one satellite, or a null value.
Json Sat(const Json& model, int system, int id) {
  for (const Json& s : model["sats"].items)
    if (s["sys"].Num() == system && s["id"].Num() == id)
      return s;
  return Json();
}

std::vector<int> Signals(const Json& sat) {
  return {int(sat["sig"][0].Num()), int(sat["sig"][1].Num()), int(sat["sig"][2].Num())};
}

constexpr int BeiDou = 1, Galileo = 2, GLONASS = 3, GPS = 4, SBAS = 8;

// MediaTek MT3339, GPS only: GGA, GSA, RMC, ZDA and GSV.
TEST(ReplayNmea, Mt3339) {
  const ReplayRun r = Replay({"--nmea", Data("mt3339.log")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<Json> m = Parsed(r);
  ASSERT_GT(m.size(), 10u);

  // $GPGGA,202640.000,4404.1306,N,12118.8515,W,2,10,0.98,1127.7,M,-19.6,M,0000,0000*6C
  const Json& gga = m[0];
  EXPECT_NEAR(gga["tod"].Num(), 20 * 3600 + 26 * 60 + 40, 1e-6);
  EXPECT_NEAR(gga["lat"].Num(), 44 + 4.1306 / 60, 1e-9);
  EXPECT_NEAR(gga["lon"].Num(), -(121 + 18.8515 / 60), 1e-9);
  EXPECT_NEAR(gga["alt"].Num(), 1127.7, 1e-4);
  EXPECT_NEAR(gga["geoid"].Num(), -19.6, 1e-5);
  EXPECT_NEAR(gga["hdop"].Num(), 0.98, 1e-6);
  // No RMC has brought the date yet: the position is valid, the time and date not.
  EXPECT_EQ(gga["valid"].Num(), 2);
  EXPECT_EQ(gga["model"].Num(), 1);
  EXPECT_EQ(gga["nmea"]["fix"].Num(), 2);
  EXPECT_EQ(gga["sats"].items.size(), 0u);

  // $GPRMC,202640.000,A,...,0.03,225.97,130415,,,D*73
  const Json& rmc = m[2];
  EXPECT_EQ(rmc["date"].text, "2015-04-13");
  EXPECT_EQ(rmc["valid"].Num(), 3);
  EXPECT_NEAR(rmc["speed"].Num(), 0.03 * 1.852, 1e-5);
  EXPECT_NEAR(rmc["track"].Num(), 225.97, 1e-4);

  // The first published sky: $GPGSV,3,1,12,09,88,089,31,... and 47,,,
  const Json* sky = nullptr;
  for (const Json& j : m)
    if (!j["sats"].items.empty()) {
      sky = &j;
      break;
    }
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ((*sky)["sats"].items.size(), 12u);
  const Json sv9 = Sat(*sky, GPS, 9);
  ASSERT_EQ(sv9.kind, Json::Object);
  EXPECT_EQ(sv9["el"].Num(), 88);
  EXPECT_EQ(sv9["az"].Num(), 89);
  EXPECT_EQ(sv9["cno"].Num(), 31);
  EXPECT_EQ(Signals(sv9), (std::vector<int>{0, 0, 0})); // no signal id before NMEA 4.11
  const Json waas = Sat(*sky, SBAS, 47 + 87);           // NMEA 47 is SBAS PRN 134
  ASSERT_EQ(waas.kind, Json::Object);
  EXPECT_EQ(waas["cno"].Num(), -1);

  // $GPGSA,A,3,20,16,09,03,07,10,23,19,27,30,05,,... marks them used.
  const Json& last = m.back();
  EXPECT_EQ(Sat(last, GPS, 9)["used"].Num(), 1);
  for (const Json& s : last["sats"].items) {
    if (s["sys"].Num() == SBAS) {
      EXPECT_EQ(s["used"].Num(), 0);
    }
  }
}

// Furuno GT-88, NMEA 4.1x: signal ids in GSV, system ids in GSA,
// proprietary sentences in between.
TEST(ReplayNmea, FurunoSignalAndSystemIds) {
  const ReplayRun r = Replay({"--nmea", Data("furuno_gl_ga.log")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<Json> m = Parsed(r);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0]["date"].text, "2022-07-31");
  EXPECT_NEAR(m[0]["lat"].Num(), 59 + 57.0062 / 60, 1e-9);

  // The RMC of 12:02:14 publishes the sky of 12:02:13; the two GNGSA that
  // follow it mark GLONASS and Galileo satellites used.
  const double tod = 12 * 3600 + 2 * 60 + 14;
  const Json* published = nullptr;
  const Json* marked = nullptr;
  for (const Json& j : m)
    if (std::abs(j["tod"].Num() - tod) < 1e-6 && !j["sats"].items.empty()) {
      if (!published)
        published = &j;
      marked = &j;
    }
  ASSERT_NE(published, nullptr);

  // $GAGSV,2,1,07,36,76,149,45,09,47,142,50,... ,7 (signal 7: E1)
  const Json e9 = Sat(*published, Galileo, 9);
  ASSERT_EQ(e9.kind, Json::Object);
  EXPECT_EQ(e9["el"].Num(), 47);
  EXPECT_EQ(e9["az"].Num(), 142);
  EXPECT_EQ(e9["cno"].Num(), 50);
  EXPECT_EQ(Signals(e9), (std::vector<int>{16, 0, 0}));
  // $GLGSV,3,1,10,85,85,247,32,... ,1 (GLONASS slot 85 - 64, L1 OF)
  const Json r21 = Sat(*published, GLONASS, 21);
  ASSERT_EQ(r21.kind, Json::Object);
  EXPECT_EQ(r21["cno"].Num(), 32);
  EXPECT_EQ(Signals(r21), (std::vector<int>{29, 0, 0}));
  // $GPGSV,1,1,01,36,19,156,51,,,,,,,,,,,,,1: NMEA 36 is SBAS PRN 123 (its
  // signal read by the GPS talker's table), and the empty groups that pad
  // the sentence are no satellites.
  EXPECT_EQ(Signals(Sat(*published, SBAS, 123)), (std::vector<int>{31, 0, 0}));
  EXPECT_EQ((*published)["sats"].items.size(), 1u + 10u + 7u);

  // $GNGSA,A,3,68,69,70,78,84,85,,,,,,,1.5,1.3,1.0,2 and ...04,05,09,11,36,...,3
  std::set<std::pair<int, int>> used;
  for (const Json& s : (*marked)["sats"].items)
    if (s["used"].Num() == 1)
      used.insert({int(s["sys"].Num()), int(s["id"].Num())});
  const std::set<std::pair<int, int>> expected = {
      {GLONASS, 4}, {GLONASS, 5}, {GLONASS, 6}, {GLONASS, 14}, {GLONASS, 20}, {GLONASS, 21},
      {Galileo, 4}, {Galileo, 5}, {Galileo, 9}, {Galileo, 11}, {Galileo, 36}};
  EXPECT_EQ(used, expected);
}

// Quectel LC79D (L1/L5): GSV with and without signal id for one satellite.
TEST(ReplayNmea, QuectelMixedSignalIds) {
  const ReplayRun r = Replay({"--nmea", Data("quectelLC79D.log")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<Json> m = Parsed(r);
  const Json* sky = nullptr;
  for (const Json& j : m)
    if (!j["sats"].items.empty()) {
      sky = &j;
      break;
    }
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ((*sky)["date"].text, "2020-11-30");

  // $GPGSV,3,1,10,...,06,12,215,45 and $GPGSV,3,3,10,06,,,40,...,8 (L5 Q)
  const Json g6 = Sat(*sky, GPS, 6);
  ASSERT_EQ(g6.kind, Json::Object);
  EXPECT_EQ(g6["el"].Num(), 12);
  EXPECT_EQ(g6["az"].Num(), 215);
  EXPECT_EQ(g6["cno"].Num(), 45);
  EXPECT_EQ(Signals(g6), (std::vector<int>{35, 0, 0}));
  // $GAGSV,2,1,04,102,28,167,40,... and $GAGSV,2,2,04,102,,,40,...,1 (E5a)
  const Json e102 = Sat(*sky, Galileo, 102);
  ASSERT_EQ(e102.kind, Json::Object);
  EXPECT_EQ(e102["el"].Num(), 28);
  EXPECT_EQ(Signals(e102), (std::vector<int>{19, 0, 0}));
  // $BDGSV,1,1,01,219,,,47
  EXPECT_EQ(Sat(*sky, BeiDou, 219)["cno"].Num(), 47);
  // $QZGSV is not a talker of the NMEA 4.11 table: ignored.
  for (const Json& s : (*sky)["sats"].items)
    EXPECT_NE(s["sys"].Num(), 7);

  // The GSA sentences come after the GSV and before the RMC that publishes
  // the sky: $GNGSA,A,3,02,04,06,07,09,30,... and $GNGSA,A,3,70,72,73,74,88,...
  const auto used = [](const Json& j) {
    std::set<std::pair<int, int>> set;
    for (const Json& s : j["sats"].items)
      if (s["used"].Num() == 1)
        set.insert({int(s["sys"].Num()), int(s["id"].Num())});
    return set;
  };
  const std::set<std::pair<int, int>> expected = {
      {GPS, 2},     {GPS, 4},     {GPS, 6},     {GPS, 7},      {GPS, 9},     {GPS, 30},
      {GLONASS, 6}, {GLONASS, 8}, {GLONASS, 9}, {GLONASS, 10}, {GLONASS, 24}};
  EXPECT_EQ(used(*sky), expected);
  // Every sky the receiver publishes while it has a fix shows used satellites.
  size_t skies = 0;
  for (const Json& j : m) {
    if (j["sats"].items.empty())
      continue;
    ++skies;
    EXPECT_EQ(j["nmea"]["fix"].Num(), 1);
    EXPECT_FALSE(used(j).empty()) << "update at " << j["tod"].Num();
  }
  EXPECT_GT(skies, 100u);
}

// u-blox M8T in time mode: TIM-TP, NAV-TIMEUTC, NAV-SAT, NAV-POSLLH.
TEST(ReplayUbx, M8tTiming) {
  const ReplayRun r = Replay({"--ubx", Data("u-blox-m8t-time.log")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<Json> m = Parsed(r);

  const Json* tp = nullptr;
  const Json* pos = nullptr;
  const Json* utc = nullptr;
  const Json* sky = nullptr;
  int pulses = 0;
  for (const Json& j : m) {
    if (j.Has("timepulse")) {
      ++pulses;
      if (!tp)
        tp = &j;
      continue;
    }
    // Before its first NAV-POSLLH the position is none (null).
    if (!pos && j["lat"].kind == Json::Number)
      pos = &j;
    if (!utc && j["date"].kind == Json::String)
      utc = &j;
    if (!sky && !j["sats"].items.empty())
      sky = &j;
  }
  EXPECT_EQ(pulses, 152);
  ASSERT_TRUE(tp && pos && utc && sky);

  // TIM-TP: towMS 237870000, towSubMS 0, qErr -4331 ps, week 2146.
  EXPECT_DOUBLE_EQ((*tp)["timepulse"]["time"].Num(), 237870.0);
  EXPECT_NEAR((*tp)["timepulse"]["error"].Num(), -4.331e-9, 1e-15);
  EXPECT_EQ((*tp)["timepulse"]["week"].Num(), 2146);

  // NAV-POSLLH: lon -688066651, lat 447654405, height 13684 mm, hMSL 43156 mm.
  EXPECT_NEAR((*pos)["lat"].Num(), 44.7654405, 1e-9);
  EXPECT_NEAR((*pos)["lon"].Num(), -68.8066651, 1e-9);
  EXPECT_NEAR((*pos)["alt"].Num(), 43.156, 1e-4);
  EXPECT_NEAR((*pos)["geoid"].Num(), 13.684 - 43.156, 1e-4);

  // NAV-TIMEUTC: 2021-02-23 18:04:29 + 321732 ns, valid 0xF7.
  EXPECT_EQ((*utc)["date"].text, "2021-02-23");
  EXPECT_NEAR((*utc)["tod"].Num(), (18 * 60 + 4) * 60 + 29 + 321732e-9, 1e-9);
  EXPECT_EQ(int((*utc)["valid"].Num()) & 1, 1);

  // NAV-SAT: GPS 4 cno 25, elev 48, azim 216, flags 0x191F (healthy, used).
  const Json g4 = Sat(*sky, GPS, 4);
  ASSERT_EQ(g4.kind, Json::Object);
  EXPECT_EQ(g4["el"].Num(), 48);
  EXPECT_EQ(g4["az"].Num(), 216);
  EXPECT_EQ(g4["cno"].Num(), 25);
  EXPECT_EQ(g4["used"].Num(), 1);
  EXPECT_EQ(Signals(g4), (std::vector<int>{31, 0, 0}));
  // GPS 9: cno 25, flags 0x04 (quality 4, health not known yet): tracked.
  EXPECT_EQ(Sat(*sky, GPS, 9)["cno"].Num(), 25);
}

// u-blox M9N and F9P: MON-SPAN with one and with two RF blocks among many
// messages the decoder does not know.
TEST(ReplayUbx, MonSpan) {
  const ReplayRun r = Replay({"--ubx", Data("mon_span.ubx")});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<Json> spectra;
  const Json* tp = nullptr;
  const std::vector<Json> m = Parsed(r);
  for (const Json& j : m) {
    if (j.Has("spectrum"))
      spectra.push_back(j["spectrum"]);
    if (j.Has("timepulse") && !tp)
      tp = &j;
  }
  ASSERT_EQ(spectra.size(), 13u); // one 1-block frame, six 2-block frames
  const Json& s0 = spectra[0];
  EXPECT_EQ(s0["block"].Num(), 0);
  EXPECT_EQ(s0["levels"].items.size(), 256u);
  // span 128 MHz, center 1583.4 MHz, pga 12 dB, first bin 42.
  EXPECT_DOUBLE_EQ(s0["first"].Num(), 1583400000.0 - 64000000.0);
  EXPECT_DOUBLE_EQ(s0["last"].Num(), 1583400000.0 + 128000000.0 * 127 / 256);
  EXPECT_EQ(s0["min"].Num(), -12);
  EXPECT_EQ(s0["max"].Num(), 63.75 - 12);
  EXPECT_NEAR(s0["levels"][0].Num(), (42 - 128) * 0.25098425 + 31.875 - 12, 1e-4);
  // Second RF block of a two-block frame: center 1224.00625 MHz, pga 42.
  const Json& s2 = spectra[2];
  EXPECT_EQ(s2["block"].Num(), 1);
  EXPECT_DOUBLE_EQ(s2["first"].Num(), 1224006250.0 - 64000000.0);
  EXPECT_EQ(s2["min"].Num(), -42);

  ASSERT_NE(tp, nullptr); // TIM-TP: towMS 492791000, week 2183
  EXPECT_DOUBLE_EQ((*tp)["timepulse"]["time"].Num(), 492791.0);
  EXPECT_EQ((*tp)["timepulse"]["week"].Num(), 2183);
}

// u-blox 8 (protocol 18): MON-VER identifies the receiver, and with
// --show-sent the decoder's configuration steps are printed: a CFG-PRT poll
// of UART1, which the recording answers only with USB's CFG-PRT and an
// acknowledgement (a refusal, the reply being of no use), then the CFG-GNSS
// poll, which it cannot answer, so the exchange stops.
TEST(ReplayUbx, IdentifiesAndShowsWhatItWouldSend) {
  const ReplayRun quiet = Replay({"--ubx", Data("ublox8-uniqid-monhw.log")});
  const ReplayRun r = Replay({"--ubx", Data("ublox8-uniqid-monhw.log"), "--show-sent"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> sent;
  std::vector<std::string> updates;
  for (const std::string& line : r.lines) {
    const Json j = Json::Parse(line);
    if (j.Has("sent"))
      sent.push_back(j["sent"].text);
    else
      updates.push_back(line);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"b56206000100010822", "b562063e000044d2"}));
  EXPECT_EQ(updates, quiet.lines); // without OnSend nothing is printed as sent
  EXPECT_EQ(Json::Parse(updates.back())["model"].Num(), 8);
}

// Trimble timing receivers: a Resolution SMTx and a Thunderbolt. Neither is
// one of the identified models, so the model stays unknown; the timing
// packets still decode. Dates are placed by the week-rollover rule.
TEST(ReplayTsip, TimingRecordings) {
  const struct {
    const char* file;
    double lat, lon;
    const char* date;
    double ppsOffset;
    int fullWeek, utcOffset;
  } kCases[] = {
      // 8F-AC: PPS offset -683894.4 ns (free-running oscillator), 8F-AB week 1278 + 1024.
      {"trimble-smtx-dr.log", 44.068849581169786, -121.3140767489475, "2024-02-18", -683894.4, 2302, 18},
      // 8F-AB week 825 + 1024, UTC offset 16 s (2015).
      {"thunderbolt.tsip", -37.78524662204931, 145.12535451553796, "2015-06-20", 9.215474, 1849, 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const ReplayRun r = Replay({"--tsip", Data(c.file), "--last"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 1u);
    const Json m = Json::Parse(r.lines[0]);
    EXPECT_NEAR(m["lat"].Num(), c.lat, 1e-9);
    EXPECT_NEAR(m["lon"].Num(), c.lon, 1e-9);
    EXPECT_EQ(m["date"].text, c.date);
    EXPECT_EQ(m["model"].Num(), 0);
    const Json& t = m["tsip"];
    EXPECT_EQ(t["receiver_mode"].Num(), 7); // overdetermined clock
    EXPECT_EQ(t["survey_progress"].Num(), 100);
    EXPECT_NEAR(t["pps_offset"].Num(), c.ppsOffset, 1e-3);
    EXPECT_EQ(t["full_week"].Num(), c.fullWeek);
    EXPECT_EQ(t["utc_offset"].Num(), c.utcOffset);
  }
}

// What the receiver has not reported yet is null, not a zero: the first
// update of each recording comes before any date and week, and the SMT x's
// before its first status packet.
TEST(ReplayTool, UnreportedIsNull) {
  // A receiver's first sentence after power-up, with no fix quality in it.
  const std::string gsaOnly = testing::TempDir() + "replay-gsa-only.nmea";
  {
    std::FILE* f = std::fopen(gsaOnly.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("$GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99*30\r\n", f);
    std::fclose(f);
  }
  const struct {
    const char* option;
    std::string file;
    bool datedFirst;                 // the first update has a date
    bool dated;                      // the last update has a date
    const char* block;
    std::vector<const char*> keys;   // null first, reported last
  } kCases[] = {
      {"--tsip", Data("thunderbolt.tsip"), false, true, "tsip", {"full_week"}},
      {"--tsip", Data("trimble-smtx-dr.log"), true, true, "tsip",
       {"receiver_mode", "decoding_status", "survey_progress", "minor_alarms"}},
      {"--nmea", Data("mt3339.log"), false, true, nullptr, {}},
      {"--nmea", gsaOnly, false, false, "nmea", {"fix", "dgps_age", "dgps_station"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const ReplayRun r = Replay({c.option, c.file});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Json> m = Parsed(r);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0]["date"].kind, c.datedFirst ? Json::String : Json::Null);
    if (c.dated) {
      EXPECT_EQ(m.back()["date"].kind, Json::String);
    }
    for (const char* key : c.keys) {
      SCOPED_TRACE(key);
      EXPECT_EQ(m[0][c.block][key].kind, Json::Null);
      if (c.dated) {
        EXPECT_EQ(m.back()[c.block][key].kind, Json::Number);
      }
    }
  }
  std::remove(gsaOnly.c_str());
}

// Feeding byte by byte gives the same updates as large blocks, and --last
// prints the final model once.
TEST(ReplayTool, BlockSizeAndLast) {
  const struct {
    const char* kind;
    const char* file;
  } kFiles[] = {
      {"--nmea", "mt3339.log"},          {"--nmea", "furuno_gl_ga.log"},
      {"--nmea", "quectelLC79D.log"},    {"--ubx", "u-blox-m8t-time.log"},
      {"--ubx", "mon_span.ubx"},         {"--ubx", "ublox8-uniqid-monhw.log"},
      {"--nmea", "ublox8-uniqid-monhw.log"},
      {"--tsip", "trimble-smtx-dr.log"},   {"--tsip", "thunderbolt.tsip"},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    const ReplayRun whole = Replay({f.kind, Data(f.file)});
    const ReplayRun bytes = Replay({f.kind, Data(f.file), "--block", "1"});
    const ReplayRun odd = Replay({f.kind, Data(f.file), "--block", "7"});
    ASSERT_EQ(whole.code, 0);
    EXPECT_EQ(whole.lines, bytes.lines);
    EXPECT_EQ(whole.lines, odd.lines);

    const ReplayRun last = Replay({f.kind, Data(f.file), "--last", "--stats"});
    ASSERT_EQ(last.code, 0);
    ASSERT_EQ(last.lines.size(), 1u);
    // The final model is the last update: nothing is cleared after it, not
    // even by the repeated identification of an unknown TSIP receiver.
    std::string lastUpdate;
    for (auto it = whole.lines.rbegin(); it != whole.lines.rend() && lastUpdate.empty(); ++it)
      if (it->rfind("{\"tod\"", 0) == 0)
        lastUpdate = *it;
    EXPECT_EQ(lastUpdate, last.lines[0]);
    const Json stats = Json::Parse(last.err);
    EXPECT_GT(stats["bytes"].Num(), 1000);
  }
}

std::string FileText(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  return f ? ReadAll(f) : std::string();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
}

// A Lassen-SK8 sends no 8F-AB: the scale of its times, from its I/O options,
// is the one timing flag it reports.
TEST(ReplayTsip, LassenTimingFlagIsItsTimeScale) {
  using namespace tsiptest;
  const Bytes lassen = Packet(0x4B, {0x5A, 0x00, 0x01});
  const Bytes fix = Packet(0x4A, Data4A(44, -121, 1100, 100000));
  const struct {
    const char* name;
    Bytes stream;
    Json::Kind kind;
    double flags;
  } kCases[] = {
      {"UTC options", Cat({lassen, Packet(0x55, {0x1C, 0x02, 0x01, 0x00}), fix}), Json::Number, 1},
      {"GPS options", Cat({lassen, Packet(0x55, {0x1C, 0x02, 0x00, 0x00}), fix}), Json::Number, 0},
      {"options not known", Cat({lassen, fix}), Json::Null, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = testing::TempDir() + "replay-lassen.tsip";
    WriteFile(path, std::string(c.stream.begin(), c.stream.end()));
    const ReplayRun r = Replay({"--tsip", path, "--last"});
    std::remove(path.c_str());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 1u);
    const Json m = Json::Parse(r.lines[0]);
    EXPECT_EQ(m["tsip"]["timing_flags"].kind, c.kind);
    if (c.kind == Json::Number) {
      EXPECT_EQ(m["tsip"]["timing_flags"].Num(), c.flags);
    }
  }
}

// The file is read in pieces: a header longer than a piece, a body many
// pieces long and block sizes on both sides of the piece size give the same
// updates, and the byte count is the body's.
TEST(ReplayTool, ReadsInPieces) {
  std::string recording = FileText(Data("quectelLC79D.log"));
  while (!recording.empty() && recording[0] == '#')
    recording.erase(0, recording.find('\n') + 1);
  ASSERT_GT(recording.size(), 10000u);
  std::string header;
  while (header.size() < 200000)
    header += "# recorded by hand, line " + std::to_string(header.size()) + "\n";
  std::string body;
  for (int i = 0; i < 8; ++i)
    body += recording;
  ASSERT_GT(body.size(), size_t{1} << 18);
  // Named for this run: another suite's copy of this test may share the
  // temporary folder.
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string stem = testing::TempDir() + "/replay-" +
                           std::to_string(std::random_device()()) + "-" + std::to_string(tick);
  const std::string plain = stem + "-plain.log";
  const std::string headed = stem + "-headed.log";
  WriteFile(plain, body);
  WriteFile(headed, header + body);

  const ReplayRun reference = Replay({"--nmea", plain, "--stats"});
  ASSERT_EQ(reference.code, 0);
  ASSERT_GT(reference.lines.size(), 100u);
  EXPECT_EQ(Json::Parse(reference.err)["bytes"].Num(), static_cast<double>(body.size()));
  for (const char* block : {"4096", "65535", "65536", "65537", "1000000"}) {
    SCOPED_TRACE(block);
    const ReplayRun r = Replay({"--nmea", headed, "--block", block, "--stats"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.lines, reference.lines);
    EXPECT_EQ(Json::Parse(r.err)["bytes"].Num(), static_cast<double>(body.size()));
  }
  // A file that is all header feeds nothing.
  WriteFile(headed, header);
  const ReplayRun empty = Replay({"--nmea", headed, "--last", "--stats"});
  EXPECT_EQ(Json::Parse(empty.err)["bytes"].Num(), 0);
  std::remove(plain.c_str());
  std::remove(headed.c_str());
}

TEST(ReplayTool, BadArguments) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } kCases[] = {
      {"no decoder", {}},
      {"unknown option", {"--tsv", Data("mt3339.log")}},
      {"missing file", {"--nmea", Data("no-such-file.log")}},
      {"block zero", {"--nmea", Data("mt3339.log"), "--block", "0"}},
      {"block not a number", {"--nmea", Data("mt3339.log"), "--block", "4k"}},
      {"two decoders", {"--nmea", Data("mt3339.log"), "--ubx", Data("mon_span.ubx")}},
      {"value missing", {"--nmea"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReplayRun r = Replay(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_NE(r.err.find("replay: "), std::string::npos);
  }
}

} // namespace
