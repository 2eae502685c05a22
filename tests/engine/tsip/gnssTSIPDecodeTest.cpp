// TSIP packet decoding, commands, polls, the week rollover and identification.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <iterator>
#include <tuple>

#include "foundation/timeDate.h"
#include "tests/engine/tsip/tsipPackets.h"

using namespace tsiptest;

namespace {

// A decoder that has identified its receiver, so that the identification
// step stays quiet.
struct Identified {
  explicit Identified(uint8_t model, uint32_t today = kJdn2025Jun01) : d(today) {
    d.model = model;
    d.identificationState = 3;
    log.Attach(d);
  }
  TestTSIP d;
  Log log;
};

Bytes DynamicsFrame(uint8_t code) {
  Bytes f = {0x10, 0xBB, 0x00, 0xFF, 0xFF, code};
  f.insert(f.end(), 39, 0xFF);
  f.insert(f.end(), {0x10, 0x03});
  return f;
}

Bytes PPSFrame(std::initializer_list<uint8_t> on) {
  Bytes f = {0x10, 0x8E, 0x4A};
  f.insert(f.end(), on);
  f.insert(f.end(), {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x43, 0x96, 0x00, 0x00, 0x10, 0x03});
  return f;
}

const std::vector<Bytes> kPolls = {kPollAltitude, kPollSelection, kPollLevels, kPollTracking};

TEST(gnssTSIP, NewDecoderDefaults) {
  const auto steadyNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = steadyNs();
  gnssTSIP d;
  const int64_t after = steadyNs();
  EXPECT_GE(d.lastPoll, before);
  EXPECT_LE(d.lastPoll, after);
  EXPECT_EQ(d.model, gnss::ModelUnknown);
  EXPECT_STREQ(d.ModelName(), "Unknown");
  EXPECT_EQ(d.validity, 0);
  EXPECT_TRUE(d.satellites.empty());
  EXPECT_TRUE(d.packet.empty());
  EXPECT_EQ(d.identificationState, 0);
  EXPECT_EQ(d.framingState, 0);
  EXPECT_EQ(d.decodingStatus, 0xFF);
  EXPECT_EQ(d.ppsSwitch, 1);
  EXPECT_EQ(d.receiverMode, gnssTSIP::ReceiverModeUnreported);
  // Nothing reported yet: no value.
  for (float v : {d.ppsOffset, d.clockOffset, d.quantisation, d.tdop, d.temperature, d.weekTime,
                  d.utcOffset, d.hdop, d.vdop, d.pdop, d.speed, d.track, d.geoidSeparation})
    EXPECT_TRUE(std::isnan(v));
  for (double v : {d.latitude, d.longitude, d.altitude, d.timeOfDay})
    EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(d.month, 0);
  EXPECT_FALSE(d.weekReported);
  EXPECT_EQ(d.minorAlarms.load(), 0);
  EXPECT_EQ(d.fullWeek, 0);
  EXPECT_EQ(d.surveyProgress.load(), 0);
  EXPECT_EQ(d.timingFlags.load(), 0);
}

// ---------------------------------------------------------------- commands

struct CommandCase {
  const char* name;
  uint8_t model;
  std::function<void(gnssTSIP&)> action;
  std::vector<Bytes> sent;
};

TEST(gnssTSIP, CommandsOnTheWire) {
  const CommandCase cases[] = {
      {"probe", 0, [](gnssTSIP& d) { d.Probe(); }, {kHardwareQuery}},
      {"factory reset", 5, [](gnssTSIP& d) { d.Reset(); }, {kFactoryReset, kHardwareQuery}},
      {"PPS on", 0, [](gnssTSIP& d) { d.PPSEnable(1); }, {PPSFrame({0x01})}},
      {"PPS off", 0, [](gnssTSIP& d) { d.PPSEnable(0); }, {PPSFrame({0x00})}},
      // A DLE among the data bytes goes out doubled.
      {"PPS switch 0x10 is stuffed", 0, [](gnssTSIP& d) { d.PPSEnable(0x10); },
       {PPSFrame({0x10, 0x10})}},
      {"stationary", 3, [](gnssTSIP& d) { d.DynamicsSet(0); },
       {kSurveyRestart, kSurveyOn, kSurveyRestart, DynamicsFrame(4)}},
      {"land", 3, [](gnssTSIP& d) { d.DynamicsSet(1); },
       {kSurveyRestart, kSurveyOff, kSurveyRestart, DynamicsFrame(1)}},
      {"sea", 3, [](gnssTSIP& d) { d.DynamicsSet(2); },
       {kSurveyRestart, kSurveyOff, kSurveyRestart, DynamicsFrame(2)}},
      {"air", 3, [](gnssTSIP& d) { d.DynamicsSet(3); },
       {kSurveyRestart, kSurveyOff, kSurveyRestart, DynamicsFrame(3)}},
      {"unknown dynamics", 3, [](gnssTSIP& d) { d.DynamicsSet(4); },
       {kSurveyRestart, kSurveyOff, kSurveyRestart, DynamicsFrame(0)}},
      {"dynamics 255", 3, [](gnssTSIP& d) { d.DynamicsSet(255); },
       {kSurveyRestart, kSurveyOff, kSurveyRestart, DynamicsFrame(0)}},
      {"dynamics on a Resolution T", 5, [](gnssTSIP& d) { d.DynamicsSet(3); }, {}},
      {"dynamics on a Lassen-SK8", 4, [](gnssTSIP& d) { d.DynamicsSet(0); }, {}},
      {"dynamics before identification", 0, [](gnssTSIP& d) { d.DynamicsSet(3); }, {}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(c.model);
    c.action(r.d);
    EXPECT_EQ(r.log.sent, c.sent);
    // A bare frame is 47 bytes: 44 of body and three of framing.
    if (c.sent.size() == 4) {
      EXPECT_EQ(c.sent[3].size(), 47u);
    }
  }
}

TEST(gnssTSIP, NothingIsSentWithoutOnSend) {
  TestTSIP d;
  d.model = gnss::ModelAcutimeGold;
  d.identificationState = 3;
  d.nowNs += 2000000000;
  const int64_t lastPoll = d.lastPoll;
  d.PPSEnable(0);
  EXPECT_EQ(d.ppsSwitch, 0); // kept for the next detection
  d.DynamicsSet(0);
  d.Poll();
  EXPECT_EQ(d.lastPoll, lastPoll);
  d.Feed(Packet(0x84, Data84(44, -121, 1100, 80000)));
  d.Feed(Packet(0x55, {0, 0, 0, 0}));
  EXPECT_EQ(d.lastPoll, lastPoll);
  d.validity = gnss::PositionValid;
  d.Reset(); // still restarts identification
  EXPECT_EQ(d.model, gnss::ModelUnknown);
  EXPECT_EQ(d.validity, 0);
  EXPECT_EQ(d.identificationState, 0);
}

TEST(gnssTSIP, PollsAtMostOncePerInterval) {
  struct Case {
    const char* name;
    int64_t advanceNs;
    bool polled;
  };
  const Case cases[] = {
      {"0.9 s", 900000000, false},
      {"0.9 s and 1 ns", 900000001, true},
      {"a minute", 60000000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelResolutionT);
    r.d.nowNs += c.advanceNs;
    r.d.Poll();
    EXPECT_EQ(r.log.sent, c.polled ? kPolls : std::vector<Bytes>{});
    r.log.sent.clear();
    r.d.Poll(); // at once again: never
    EXPECT_TRUE(r.log.sent.empty());
  }
}

TEST(gnssTSIP, PacketsThatPoll) {
  struct Case {
    const char* name;
    Bytes packet;
    bool polls;
  };
  const Case cases[] = {
      {"0x4A fix", Packet(0x4A, Data4A(44, -121, 1100, 80000)), true},
      {"0x84 fix", Packet(0x84, Data84(44, -121, 1100, 80000)), true},
      {"8F-AB timing", Packet(0x8F, Data8FAB(80586, 2302, 18, 3, 22, 23, 6, 18, 2, 2024)), true},
      {"0x4A reference altitude", Packet(0x4A, Data4AReference(20)), false},
      {"8F-AC", Packet(0x8F, Data8FAC({})), false},
      {"0x56 velocity", Packet(0x56, Data56(1, 1, 0)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelResolutionT);
    r.d.nowNs += 1000000000;
    r.d.Feed(c.packet);
    EXPECT_EQ(r.log.sent, c.polls ? kPolls : std::vector<Bytes>{});
    EXPECT_EQ(r.log.decoded, 1);
  }
}

// ---------------------------------------------------------------- I/O options

TEST(gnssTSIP, IOOptionsGetTheMissingBits) {
  struct Case {
    const char* name;
    Bytes options; // position, velocity, timing, auxiliary
    std::vector<Bytes> sent;
  };
  const Case cases[] = {
      {"every bit there", {0x1C, 0x02, 0x01, 0x00}, {}},
      {"more bits than needed", {0x3E, 0x03, 0x03, 0x08}, {}},
      {"nothing set", {0x00, 0x00, 0x00, 0x00},
       {{0x10, 0x35, 0x1C, 0x02, 0x01, 0x00, 0x10, 0x03}}},
      {"GPS time only missing", {0x1C, 0x02, 0x00, 0x04},
       {{0x10, 0x35, 0x1C, 0x02, 0x01, 0x04, 0x10, 0x03}}},
      {"other bits kept", {0x22, 0x00, 0x01, 0x08},
       {{0x10, 0x35, 0x3E, 0x02, 0x01, 0x08, 0x10, 0x03}}},
      // The auxiliary byte is the receiver's; a DLE there goes out doubled.
      {"auxiliary DLE", {0x00, 0x00, 0x00, 0x10},
       {{0x10, 0x35, 0x1C, 0x02, 0x01, 0x10, 0x10, 0x10, 0x03}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelAcutimeGold);
    r.d.Feed(Packet(0x1C, Data1C83(3001))); // asks for them
    r.log.sent.clear();
    r.d.Feed(Packet(0x55, c.options));
    EXPECT_EQ(r.log.sent, c.sent);
    EXPECT_EQ(r.log.decoded, 0);
    // The receiver's answer to the setting, or any later 0x55, sends none
    // until the decoder asks again.
    r.log.sent.clear();
    r.d.Feed(Packet(0x55, c.options));
    EXPECT_TRUE(r.log.sent.empty());
  }
  // Options nobody asked for.
  Identified r(gnss::ModelAcutimeGold);
  r.d.Feed(Packet(0x55, {0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(r.log.sent.empty());
}

// ---------------------------------------------------------------- time

struct TimingCase {
  const char* name;
  uint32_t tow;
  uint16_t week, utcOffset;
  uint8_t decodingStatus;
  float weekTime;
  uint16_t fullWeek;
  bool timeValid;
};

TEST(gnssTSIP, PrimaryTiming) {
  const TimingCase cases[] = {
      {"time below the UTC offset borrows a week", 10, 2300, 18, 0, 604792, 2299, true},
      {"same week", 100000, 2300, 18, 0, 99982, 2300, true},
      {"week number after two rollovers", 100000, 2300 - 2048, 18, 0, 99982, 2300, true},
      {"no GPS time yet", 100000, 2300, 18, 1, 99982, 2300, false},
      {"status unknown", 100000, 2300, 18, 0xFF, 99982, 2300, false},
      {"too few satellites", 100000, 2300, 18, 8, 99982, 2300, true},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelAcutimeGold);
    r.d.decodingStatus = c.decodingStatus;
    r.d.Feed(Packet(0x8F, Data8FAB(c.tow, c.week, c.utcOffset, 0x03, 21, 30, 15, 9, 2, 2024)));
    EXPECT_EQ(r.d.weekTime, c.weekTime);
    EXPECT_EQ(r.d.fullWeek, c.fullWeek);
    EXPECT_EQ(r.d.utcOffset, c.utcOffset);
    EXPECT_EQ(r.d.timingFlags.load(), 0x03);
    EXPECT_EQ(r.d.timeOfDay, 21 * 3600 + 30 * 60 + 15);
    EXPECT_EQ(r.d.year, 2024);
    EXPECT_EQ(r.d.month, 2);
    EXPECT_EQ(r.d.day, 9);
    EXPECT_EQ((r.d.validity & gnss::TimeValid) != 0, c.timeValid);
    EXPECT_EQ(r.log.decoded, 1);
  }
}

// A receiver that reports GPS time is told again to use UTC.
TEST(gnssTSIP, GpsTimeIsSwitchedToUtc) {
  struct Case {
    const char* name;
    uint8_t model, flags;
    std::vector<Bytes> sent;
  };
  const Case cases[] = {
      {"Acutime Gold, GPS time", gnss::ModelAcutimeGold, 0x00, {kIOOptionsQuery}},
      {"Resolution T, GPS time", gnss::ModelResolutionT, 0x02, {kUTCTiming}},
      {"Lassen-SK8, GPS time", gnss::ModelLassenSK8, 0x00, {}},
      {"Acutime Gold, UTC", gnss::ModelAcutimeGold, 0x01, {}},
      {"Resolution T, UTC", gnss::ModelResolutionT, 0x03, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(c.model);
    r.d.Feed(Packet(0x8F, Data8FAB(100000, 2300, 18, c.flags, 3, 46, 40, 1, 6, 2025)));
    EXPECT_EQ(r.log.sent, c.sent);
    EXPECT_EQ(r.d.timingFlags.load(), c.flags);
  }
}

// A Resolution T whose 8F-AB keeps reporting GPS time is told to use UTC
// every few seconds, not at each epoch; after a Probe at its first 8F-AB.
TEST(gnssTSIP, ResolutionUtcTimingIsPaced) {
  const Bytes gpsTime = Packet(0x8F, Data8FAB(100000, 2300, 18, 0x02, 3, 46, 40, 1, 6, 2025));
  constexpr int64_t kInterval = gnssTSIP::OptionsQueryIntervalNs;
  Identified r(gnss::ModelResolutionT);
  auto utcTimings = [&r, &gpsTime](int64_t advanceNs) {
    r.log.sent.clear();
    r.d.nowNs += advanceNs;
    r.d.Feed(gpsTime);
    return std::count(r.log.sent.begin(), r.log.sent.end(), kUTCTiming);
  };
  EXPECT_EQ(utcTimings(0), 1);
  EXPECT_EQ(utcTimings(1000000000), 0);
  EXPECT_EQ(utcTimings(kInterval - 1000000001), 0);
  EXPECT_EQ(utcTimings(1), 1);
  EXPECT_EQ(utcTimings(1), 0);
  r.d.Probe();
  r.d.model = gnss::ModelResolutionT;
  r.d.identificationState = 3;
  EXPECT_EQ(utcTimings(1), 1);
}

// A receiver that sends no 8F-AB (the Lassen-SK8) times its fixes in the
// scale its I/O options set: bit 0 of the timing flags, which the captions
// follow, takes that scale at each 0x4A or 0x84, and stays as it is while
// the options are not known. An 8F-AD is UTC.
TEST(gnssTSIP, TimeScaleOfEveryTimedPacket) {
  const Bytes gpsOptions = Packet(0x55, {0x1C, 0x02, 0x00, 0x00});
  const Bytes utcOptions = Packet(0x55, {0x1C, 0x02, 0x01, 0x00});
  const Bytes fix4A = Packet(0x4A, Data4A(44, -121, 1100, 100000));
  const Bytes fix84 = Packet(0x84, Data84(44, -121, 1100, 100000));
  struct Case {
    const char* name;
    uint8_t before;
    std::vector<Bytes> packets;
    uint8_t after;
  };
  const Case cases[] = {
      {"UTC options, single precision", 0x00, {utcOptions, fix4A}, 0x01},
      {"UTC options, double precision", 0x00, {utcOptions, fix84}, 0x01},
      {"GPS options", 0x03, {gpsOptions, fix84}, 0x02},
      // The decoder's own request for UTC counts once the receiver says so.
      {"switched to UTC", 0x00, {gpsOptions, fix84, utcOptions, fix84}, 0x01},
      {"options not known", 0x03, {fix4A, fix84}, 0x03},
      {"options alone", 0x00, {utcOptions}, 0x00},
      {"other flags kept", 0x1C, {utcOptions, fix4A}, 0x1D},
      {"primary UTC time", 0x1C, {Packet(0x8F, Data8FAD(0.5, 3, 46, 40, 1, 6, 2025))}, 0x1D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelLassenSK8);
    r.d.timingFlags = c.before;
    for (const Bytes& p : c.packets) r.d.Feed(p);
    EXPECT_EQ(r.d.timingFlags.load(), c.after);
  }

  // A new detection does not know the receiver's options.
  Identified r(gnss::ModelLassenSK8);
  r.d.Feed(gpsOptions);
  r.d.Probe();
  r.d.timingFlags = 0x01;
  r.d.Feed(fix84);
  EXPECT_EQ(r.d.timingFlags.load(), 0x01);
}

// A receiver that sends 8F-AB may time its fixes in another scale (until its
// 8E-A2 takes effect): the captions follow its flags, not every packet.
TEST(gnssTSIP, TimingFlagsOutrankTheFixScale) {
  const Bytes gpsOptions = Packet(0x55, {0x1C, 0x02, 0x00, 0x00});
  const Bytes utcOptions = Packet(0x55, {0x1C, 0x02, 0x01, 0x00});
  const Bytes fix4A = Packet(0x4A, Data4A(44, -121, 1100, 100000));
  const Bytes fix84 = Packet(0x84, Data84(44, -121, 1100, 100000));
  for (uint8_t flags : {0x00, 0x03}) {
    SCOPED_TRACE(int(flags));
    Identified r(gnss::ModelResolutionT);
    r.d.Feed(flags ? gpsOptions : utcOptions);
    for (int i = 0; i < 2; ++i) {
      r.d.Feed(Packet(0x8F, Data8FAB(100000, 2300, 18, flags, 3, 46, 40, 1, 6, 2025)));
      r.d.Feed(fix84);
      EXPECT_EQ(r.d.timingFlags.load(), flags);
      r.d.Feed(fix4A);
      EXPECT_EQ(r.d.timingFlags.load(), flags);
    }
  }
  // The receiver of the next detection may send none.
  Identified r(gnss::ModelResolutionT);
  r.d.Feed(Packet(0x8F, Data8FAB(100000, 2300, 18, 0x00, 3, 46, 40, 1, 6, 2025)));
  r.d.Probe();
  r.d.Feed(utcOptions);
  r.d.Feed(fix84);
  EXPECT_EQ(r.d.timingFlags.load(), 0x01);
}

// A factory reset puts a Lassen-SK8 back on GPS time. Whichever packet names
// it again, its fixes are shown as GPS time, and it is asked for its options
// (the 0x55 reply gets the switch to UTC).
TEST(gnssTSIP, ResetLassenIsBackOnGpsTime) {
  const Bytes notKnown = Packet(0x13, {0x1C, 0x03});
  const Bytes named = Packet(0x4B, {0x5A, 0x00, 0x01});
  const Bytes version = Packet(0x45, Data45());
  const Bytes fix = Packet(0x4A, Data4A(44, -121, 1100, 100018));
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    bool asked;
  };
  const Case cases[] = {
      {"not named yet", {fix}, false},
      {"named by 0x4B", {named, fix}, true},
      {"0x4B before the version reply", {notKnown, named, version, fix}, true},
      {"version reply first", {notKnown, version, named, fix}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelLassenSK8);
    r.d.Feed(Packet(0x55, {0x1C, 0x02, 0x01, 0x00}));
    r.d.Feed(fix);
    ASSERT_EQ(r.d.timingFlags.load(), 0x01);
    r.d.Reset();
    for (const Bytes& p : c.packets) r.d.Feed(p);
    EXPECT_EQ(r.d.timingFlags.load(), 0x00);
    const auto& sent = r.log.sent;
    EXPECT_EQ(std::find(sent.begin(), sent.end(), kIOOptionsQuery) != sent.end(), c.asked);
  }
}

// A Lassen-SK8 whose options are not known is asked for them at its 0x4B,
// every few seconds, until a 0x55 comes, whatever it says: the answer to a
// query or to the setting may have been lost.
TEST(gnssTSIP, LassenIsAskedUntilItAnswers) {
  const Bytes gpsOptions = Packet(0x55, {0x1C, 0x02, 0x00, 0x00});
  const Bytes utcOptions = Packet(0x55, {0x1C, 0x02, 0x01, 0x00});
  const Bytes lassen = Packet(0x4B, {0x5A, 0x00, 0x01});
  const Bytes setUtc = {0x10, 0x35, 0x1C, 0x02, 0x01, 0x00, 0x10, 0x03};
  constexpr int64_t kInterval = gnssTSIP::OptionsQueryIntervalNs;
  struct Step {
    int64_t advanceNs;
    Bytes packet;
    std::vector<Bytes> sent;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"options not known", {{0, lassen, {kIOOptionsQuery}}}},
      {"no answer: not before the interval",
       {{0, lassen, {kIOOptionsQuery}}, {kInterval - 1, lassen, {}}, {1, lassen, {kIOOptionsQuery}}}},
      {"answered on GPS time, setting refused",
       {{0, lassen, {kIOOptionsQuery}}, {0, gpsOptions, {setUtc}}, {0, gpsOptions, {}},
        {kInterval, lassen, {}}}},
      {"answered on UTC", {{0, lassen, {kIOOptionsQuery}}, {0, utcOptions, {}}, {kInterval, lassen, {}}}},
      {"setting's answer lost",
       {{0, lassen, {kIOOptionsQuery}}, {0, gpsOptions, {setUtc}}, {1, lassen, {}},
        {kInterval, lassen, {kIOOptionsQuery}}, {0, utcOptions, {}}, {kInterval, lassen, {}}}},
      // Unasked, or the answer to a query sent before a reset: no answer to
      // the decoder's own query, which still goes.
      {"options told before it was named",
       {{0, gpsOptions, {}}, {0, lassen, {kIOOptionsQuery}}, {0, gpsOptions, {setUtc}}}},
      {"Acutime Gold", {{0, Packet(0x4B, {0x61, 0x00, 0x01}), {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelLassenSK8);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      r.log.sent.clear();
      r.d.nowNs += c.steps[i].advanceNs;
      r.d.Feed(c.steps[i].packet);
      EXPECT_EQ(r.log.sent, c.steps[i].sent);
    }
  }
}

TEST(gnssTSIP, WeekSetResolvesRollovers) {
  struct Case {
    const char* name;
    float weekTime; // before the call: gives the day of the week
    uint16_t week;
    uint16_t fullWeek;
    bool reported = true; // the week time came from a packet
  };
  // Today is 1 June 2025, the first day of week 2369.
  const Case cases[] = {
      {"this week", 0, 2369, 2369},
      {"a week of the past cycle", 0, 2300, 2300},
      {"one rollover", 0, 2369 - 1024, 2369},
      {"two rollovers", 0, 2369 - 2048, 2369},
      {"next week", 0, 2370, 2370},
      // Six days into a week 1024 weeks ago lies in the future of the last
      // cycle: no rollover yet.
      {"day of the week counts", 6 * 86400, 2369 - 1024, 2369 - 1024},
      {"no number", NAN, 2369 - 1024, 2369 - 1024},
      {"minus infinity", -INFINITY, 2369 - 1024, 2369 - 1024},
      {"infinity", INFINITY, 2369 - 1024, 2369 - 1024},
      // None yet: the first day of the week, not a week time of no number.
      {"not reported", NAN, 2369 - 1024, 2369, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTSIP d(kJdn2025Jun01);
    d.weekTime = c.weekTime;
    d.weekTimeReported = c.reported;
    d.WeekSet(c.week);
    EXPECT_EQ(d.fullWeek, c.fullWeek);
  }
}

struct Ymd {
  uint16_t year;
  uint8_t month, day;
};

TEST(gnssTSIP, DatesMoveIntoTodaysCycle) {
  struct Case {
    const char* name;
    Ymd sent, shown;
  };
  // Today is 1 June 2025.
  const Case cases[] = {
      {"today", {2025, 6, 1}, {2025, 6, 1}},
      {"yesterday", {2025, 5, 31}, {2025, 5, 31}},
      {"one day after today is left as it is", {2025, 6, 2}, {2025, 6, 2}},
      {"1024 weeks ago", {2005, 10, 16}, {2025, 6, 1}},
      {"1024 weeks and a day ago", {2005, 10, 15}, {2025, 5, 31}},
      {"a day less than 1024 weeks ago", {2005, 10, 17}, {2005, 10, 17}},
      {"2048 weeks ago", {1986, 3, 2}, {2025, 6, 1}},
      {"no date yet", {0, 0, 0}, {0, 0, 0}},
      {"no such month", {2005, 13, 1}, {2005, 13, 1}},
      {"no such day", {2005, 2, 29}, {2005, 2, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelAcutimeGold);
    r.d.decodingStatus = 0;
    r.d.Feed(Packet(0x8F, Data8FAD(0.25, 12, 34, 56, c.sent.day, c.sent.month, c.sent.year)));
    EXPECT_EQ(r.d.year, c.shown.year);
    EXPECT_EQ(r.d.month, c.shown.month);
    EXPECT_EQ(r.d.day, c.shown.day);
    EXPECT_EQ(r.d.timeOfDay, 12 * 3600 + 34 * 60 + 56.25);
    EXPECT_EQ(r.d.validity, gnss::TimeValid);
    EXPECT_EQ(r.log.decoded, 1);
  }
}

// The same with the system's own clock.
TEST(gnssTSIP, RolloverUsesTodaysDate) {
  timeDate today;
  today.Now();
  const uint32_t todayJdn = today.JulianDay();
  struct Case {
    const char* name;
    uint32_t sentJdn;
    bool moved;
  };
  const Case cases[] = {
      {"1024 weeks ago shows today", todayJdn - 7168, true},
      {"a day after today is left as it is", todayJdn + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timeDate sent;
    sent.FromJulianDay(c.sentJdn);
    gnssTSIP d;
    d.identificationState = 3;
    const Bytes packet =
        Packet(0x8F, Data8FAD(0, 0, 0, 1, sent.day, sent.month, static_cast<uint16_t>(sent.year)));
    d.Parse(packet.data(), packet.size());
    timeDate shown(static_cast<int16_t>(d.year), d.month, d.day);
    if (c.moved) {
      // Midnight may pass between the two readings of the clock.
      timeDate after;
      after.Now();
      EXPECT_GE(shown.JulianDay(), todayJdn);
      EXPECT_LE(shown.JulianDay(), after.JulianDay());
    } else {
      EXPECT_EQ(shown.JulianDay(), c.sentJdn);
    }
  }
}

TEST(gnssTSIP, ComprehensiveTime) {
  Identified r(gnss::ModelAcutimeGold);
  r.d.Feed(Packet(0x8F, Data8FAB(80018, 2300, 18, 0x03, 22, 13, 20, 18, 2, 2024))); // in UTC
  r.d.timeOfDay = 5;
  r.d.Feed(Packet(0x8F, Data8F0B(80000.25, 18, 2, 2024, 18, 44.07, -121.31, 1107.4)));
  EXPECT_EQ(r.d.weekTime, 80000.25f);
  EXPECT_EQ(r.d.year, 2024);
  EXPECT_EQ(r.d.month, 2);
  EXPECT_EQ(r.d.day, 18);
  EXPECT_EQ(r.d.utcOffset, 18.0f);
  EXPECT_NEAR(r.d.latitude, 44.07, 1e-12);
  EXPECT_NEAR(r.d.longitude, -121.31, 1e-12);
  EXPECT_DOUBLE_EQ(r.d.altitude, 1107.4);
  EXPECT_EQ(r.d.validity, gnss::PositionValid); // not the time
  EXPECT_EQ(r.d.timeOfDay, 5);
  EXPECT_EQ(r.log.decoded, 2);
}

// The 8F-0B time is in the timing packets' scale; the week time is UTC
// whichever it is, and none while the scale is not known.
TEST(gnssTSIP, ComprehensiveTimeIsUTC) {
  const float none = NAN;
  const struct {
    const char* name;
    int flags;   // an 8F-AB's timing flags sent first, -1 none
    int timing;  // the 0x55 timing byte sent first, -1 none
    double time; // the 8F-0B time of week
    float weekTime;
  } cases[] = {
      {"UTC", 0x03, -1, 80000.25, 80000.25f},
      {"GPS time", 0x02, -1, 80018.25, 80000.25f},
      {"GPS time, early in the week", 0x02, -1, 10, 604792},
      {"GPS time after UTC options", 0x02, 0x01, 80018.25, 80000.25f},
      {"no 8F-AB, GPS options", -1, 0x00, 80018.25, 80000.25f},
      {"no 8F-AB, UTC options", -1, 0x01, 80000.25, 80000.25f},
      {"scale not known", -1, -1, 80000.25, none},
      {"time that is no number", 0x03, -1, NAN, none},
      {"negative time", 0x02, -1, -1, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelAcutimeGold);
    if (c.timing >= 0) r.d.Feed(Packet(0x55, {0x1C, 0x02, uint8_t(c.timing), 0x00}));
    if (c.flags >= 0) {
      r.d.Feed(Packet(0x8F, Data8FAB(0, 2300, 18, uint8_t(c.flags), 0, 0, 0, 18, 2, 2024)));
      r.d.weekTime = NAN;
      r.d.weekTimeReported = false;
    }
    r.d.Feed(Packet(0x8F, Data8F0B(c.time, 18, 2, 2024, 18, 44.07, -121.31, 1107.4)));
    if (std::isnan(c.weekTime)) {
      EXPECT_TRUE(std::isnan(r.d.weekTime)) << r.d.weekTime;
      EXPECT_FALSE(r.d.weekTimeReported);
    } else {
      EXPECT_EQ(r.d.weekTime, c.weekTime);
    }
    EXPECT_EQ(r.d.utcOffset, 18.0f);
  }
}

TEST(gnssTSIP, GpsTimePacket) {
  struct Case {
    const char* name;
    uint8_t model;
    uint16_t week;
    float tow;          // GPS seconds of the week
    int options;        // the 0x55 timing byte sent first, -1 none
    float weekTime;     // UTC
    unsigned day;       // of June 2025, 0: no date
    double timeOfDay;   // NaN: none
  };
  constexpr double kNone = NAN;
  // Wednesday of week 2369, 01:00:18 GPS, 01:00:00 UTC; and 00:00:10 GPS,
  // still Tuesday 23:59:52 UTC.
  const Case cases[] = {
      // Fixes of unknown scale: the date is UTC's, the time of day the 0x4A's.
      {"Lassen-SK8, options not known", gnss::ModelLassenSK8, 2369, 3 * 86400 + 3600 + 18, -1,
       3 * 86400 + 3600, 4, kNone},
      {"Lassen-SK8 after two rollovers", gnss::ModelLassenSK8, 2369 - 2048, 3 * 86400 + 3600 + 18,
       0x00, 3 * 86400 + 3600, 4, 3618},
      {"Lassen-SK8, options not known, just after midnight GPS", gnss::ModelLassenSK8, 2369,
       3 * 86400 + 10, -1, 3 * 86400 - 8, 3, kNone},
      {"Lassen-SK8, fixes in GPS time, just after midnight GPS", gnss::ModelLassenSK8, 2369,
       3 * 86400 + 10, 0x00, 3 * 86400 - 8, 4, 10},
      {"Lassen-SK8, fixes in UTC, just before midnight UTC", gnss::ModelLassenSK8, 2369,
       3 * 86400 + 10, 0x01, 3 * 86400 - 8, 3, 86392},
      {"Resolution T sends the date elsewhere", gnss::ModelResolutionT, 2369,
       3 * 86400 + 3600 + 18, -1, 3 * 86400 + 3600, 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(c.model);
    if (c.options >= 0) r.d.Feed(Packet(0x55, {0x1C, 0x02, uint8_t(c.options), 0x00}));
    r.d.Feed(Packet(0x41, Data41(c.tow, c.week, 18)));
    EXPECT_EQ(r.d.weekTime, c.weekTime);
    EXPECT_EQ(r.d.utcOffset, 18.0f);
    EXPECT_EQ(r.d.fullWeek, 2369);
    // A time is valid only with its time of day.
    if (c.day != 0) {
      EXPECT_EQ(r.d.year, 2025);
      EXPECT_EQ(r.d.month, 6);
      EXPECT_EQ(r.d.day, c.day);
      if (std::isnan(c.timeOfDay)) {
        EXPECT_TRUE(std::isnan(r.d.timeOfDay)) << r.d.timeOfDay;
        EXPECT_EQ(r.d.validity, 0);
      } else {
        EXPECT_EQ(r.d.timeOfDay, c.timeOfDay);
        EXPECT_EQ(r.d.validity, gnss::TimeValid);
      }
    } else {
      EXPECT_EQ(r.d.year, 0);
      EXPECT_TRUE(std::isnan(r.d.timeOfDay));
      EXPECT_EQ(r.d.validity, 0);
    }
    EXPECT_EQ(r.log.decoded, c.day != 0 ? 1 : 0);
  }
}

// The week time is UTC whichever packet gives it: a receiver timing its
// fixes in GPS time has them moved by the UTC offset, once one is known.
// The scale is the I/O options' or, without them, the 8F-AB flags'; a time
// of fix of unknown scale gives no week time (taken as GPS time, a receiver
// giving UTC would step by the offset at each fix).
TEST(gnssTSIP, WeekTimeIsUTCInEveryPacket) {
  const float none = NAN;
  struct Step {
    Bytes packet;
    float weekTime;
  };
  const auto ab = [](uint32_t tow, uint8_t flags) {
    return Packet(0x8F, Data8FAB(tow, 2369, 18, flags, 46, 46, 3, 4, 6, 2025));
  };
  const struct {
    const char* name;
    uint8_t model;
    int timing; // the 0x55 timing byte sent first (bit 0 UTC), -1 none
    std::vector<Step> steps;
  } cases[] = {
      {"fixes in GPS time",
       gnss::ModelLassenSK8,
       0x00,
       {{Packet(0x4A, Data4A(44, -121, 1100, 100017)), none}, // no UTC offset yet
        {Packet(0x41, Data41(100018, 2369, 18)), 100000},
        {Packet(0x4A, Data4A(44, -121, 1100, 100019)), 100001},
        {Packet(0x84, Data84(44, -121, 1100, 100020)), 100002},
        {Packet(0x41, Data41(100023, 2369, 18)), 100005},
        // The next GPS week begins 18 s before the UTC one.
        {Packet(0x4A, Data4A(44, -121, 1100, 5)), 604787}}},
      {"fixes in UTC",
       gnss::ModelLassenSK8,
       0x01,
       {{Packet(0x4A, Data4A(44, -121, 1100, 100000)), 100000},
        {Packet(0x41, Data41(100019, 2369, 18)), 100001},
        {Packet(0x84, Data84(44, -121, 1100, 100002)), 100002}}},
      {"options not known",
       gnss::ModelLassenSK8,
       -1,
       {{Packet(0x4A, Data4A(44, -121, 1100, 100000)), none},
        {Packet(0x41, Data41(100019, 2369, 18)), 100001},
        {Packet(0x4A, Data4A(44, -121, 1100, 100002)), 100001},
        {Packet(0x84, Data84(44, -121, 1100, 100003)), 100001},
        {Packet(0x41, Data41(100022, 2369, 18)), 100004}}},
      {"no options, 8F-AB in UTC",
       gnss::ModelResolutionT,
       -1,
       {{ab(100018, 0x03), 100000},
        {Packet(0x84, Data84(44, -121, 1100, 100001)), 100001},
        {ab(100020, 0x03), 100002},
        {Packet(0x4A, Data4A(44, -121, 1100, 100003)), 100003}}},
      {"no options, 8F-AB in GPS time",
       gnss::ModelAcutimeGold,
       -1,
       {{ab(100018, 0x02), 100000},
        {Packet(0x84, Data84(44, -121, 1100, 100019)), 100001},
        {ab(100020, 0x02), 100002}}},
      // The options name the scale of the fixes; the 8F-AB flags their own.
      {"UTC options, 8F-AB in GPS time",
       gnss::ModelResolutionT,
       0x01,
       {{ab(100018, 0x02), 100000}, {Packet(0x84, Data84(44, -121, 1100, 100001)), 100001}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(c.model);
    if (c.timing >= 0) r.d.Feed(Packet(0x55, {0x1C, 0x02, uint8_t(c.timing), 0x00}));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      r.d.Feed(c.steps[i].packet);
      if (std::isnan(c.steps[i].weekTime))
        EXPECT_TRUE(std::isnan(r.d.weekTime)) << "step " << i << ": " << r.d.weekTime;
      else
        EXPECT_EQ(r.d.weekTime, c.steps[i].weekTime) << "step " << i;
    }
  }
  // A Lassen-SK8 whose options are not known keeps its fixes' time of day.
  Identified r(gnss::ModelLassenSK8);
  for (int s = 0; s < 2; ++s) {
    r.d.Feed(Packet(0x4A, Data4A(44, -121, 1100, 3 * 86400 + 14980 + s)));
    r.d.Feed(Packet(0x41, Data41(3 * 86400 + 14998 + s, 2369, 18)));
    EXPECT_EQ(r.d.timeOfDay, 14980 + s);
  }
}

TEST(gnssTSIP, GpsTimePacketThatIsNoNumber) {
  Identified r(gnss::ModelLassenSK8);
  r.d.Feed(Packet(0x41, Data41(NAN, 2369, 18)));
  r.d.Feed(Packet(0x41, Data41(100, 2369, INFINITY)));
  EXPECT_FALSE(r.d.weekReported);
  EXPECT_TRUE(std::isnan(r.d.weekTime));
  EXPECT_EQ(r.d.validity, 0);
  EXPECT_EQ(r.log.decoded, 0);
}

// ---------------------------------------------------------------- position, velocity

TEST(gnssTSIP, SinglePrecisionFix) {
  Identified r(gnss::ModelLassenSK8);
  r.d.Feed(Packet(0x4A, Data4A(44.07, -121.31, 1107.5f, 2 * 86400 + 80586.5f)));
  EXPECT_NEAR(r.d.latitude, 44.07, 1e-5);
  EXPECT_NEAR(r.d.longitude, -121.31, 1e-5);
  EXPECT_EQ(r.d.altitude, 1107.5);
  // A time of fix in GPS time (no options known), no UTC offset yet: no
  // UTC week time.
  EXPECT_TRUE(std::isnan(r.d.weekTime));
  EXPECT_EQ(r.d.timeOfDay, 80586.5);
  EXPECT_EQ(r.d.validity, gnss::PositionValid | gnss::TimeValid);

  r.d.Feed(Packet(0x4A, Data4AReference(-21.5f)));
  EXPECT_EQ(r.d.geoidSeparation, 21.5f);
  EXPECT_EQ(r.d.altitude, 1107.5); // the short form is not a fix
  EXPECT_EQ(r.log.decoded, 2);
}

TEST(gnssTSIP, DoublePrecisionFix) {
  Identified r(gnss::ModelLassenSK8);
  r.d.Feed(Packet(0x84, Data84(-37.78524662204931, 145.12535451553796, 157.54852713737637,
                               6 * 86400 + 1934.25f)));
  EXPECT_NEAR(r.d.latitude, -37.78524662204931, 1e-12);
  EXPECT_NEAR(r.d.longitude, 145.12535451553796, 1e-12);
  EXPECT_DOUBLE_EQ(r.d.altitude, 157.54852713737637);
  EXPECT_EQ(r.d.timeOfDay, 1934.25);
  EXPECT_EQ(r.d.validity, gnss::PositionValid | gnss::TimeValid);
  EXPECT_EQ(r.log.decoded, 1);
}

TEST(gnssTSIP, Velocity) {
  struct Case {
    const char* name;
    float east, north;
    float speed, track;
  };
  const Case cases[] = {
      {"south", 0, -1, 3.6f, 180},
      {"west", -1, 0, 3.6f, -90},
      {"north-east", 3, 3, 15.273506f, 45},
      {"standing", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelLassenSK8);
    r.d.Feed(Packet(0x56, Data56(c.east, c.north, 5)));
    EXPECT_NEAR(r.d.speed, c.speed, 1e-4);
    EXPECT_NEAR(r.d.track, c.track, 1e-4);
    EXPECT_EQ(r.log.decoded, 1);
  }
}

// ---------------------------------------------------------------- timing status

TEST(gnssTSIP, SupplementalTiming) {
  struct Case {
    const char* name;
    uint8_t model;
    uint8_t mode;
    float quantisation;
    uint8_t modeShown;
    float quantisationShown;
  };
  const Case cases[] = {
      // Every receiver reports nanoseconds; the decoder keeps seconds.
      {"Acutime Gold", gnss::ModelAcutimeGold, 7, 5.5f, 7, 5.5e-9f},
      {"Resolution T", gnss::ModelResolutionT, 7, 7.97f, 7, 7.97e-9f},
      {"unknown receiver", gnss::ModelUnknown, 4, -2.0f, 4, -2e-9f},
      {"mode beyond the list", gnss::ModelResolutionT, 9, 0, 8, 0},
      {"mode 255", gnss::ModelResolutionT, 255, 0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcFields ac;
    ac.receiverMode = c.mode;
    ac.surveyProgress = 37;
    ac.minorAlarms = 0x1020;
    ac.decodingStatus = 8;
    ac.ppsOffset = -678088.5f;
    ac.clockOffset = -170.76f;
    ac.temperature = 34.36f;
    ac.latitudeDeg = 44.068849581169786;
    ac.longitudeDeg = -121.3140767489475;
    ac.altitude = 1107.375071411133;
    ac.quantisation = c.quantisation;
    Identified r(c.model);
    r.d.Feed(Packet(0x8F, Data8FAC(ac)));
    EXPECT_EQ(r.d.receiverMode, c.modeShown);
    EXPECT_EQ(r.d.surveyProgress.load(), 37);
    EXPECT_EQ(r.d.minorAlarms.load(), 0x1020);
    EXPECT_EQ(r.d.decodingStatus, 8);
    EXPECT_EQ(r.d.ppsOffset, -678088.5f);
    EXPECT_EQ(r.d.clockOffset, -170.76f);
    EXPECT_EQ(r.d.temperature, 34.36f);
    EXPECT_NEAR(r.d.latitude, 44.068849581169786, 1e-12);
    EXPECT_NEAR(r.d.longitude, -121.3140767489475, 1e-12);
    EXPECT_DOUBLE_EQ(r.d.altitude, 1107.375071411133);
    EXPECT_EQ(r.d.validity, gnss::PositionValid);
    EXPECT_FLOAT_EQ(r.d.quantisation, c.quantisationShown);
    EXPECT_EQ(r.log.decoded, 1);
  }
}

TEST(gnssTSIP, HealthAndStatus) {
  Identified r(gnss::ModelUnknown);
  r.d.identificationState = 3;
  r.d.Feed(Packet(0x46, {0x08, 0x11}));
  EXPECT_EQ(r.d.decodingStatus, 8);

  struct Case {
    const char* name;
    Bytes status; // machine id, status 1, status 2
    uint8_t model;
    uint16_t alarms;
  };
  const Case cases[] = {
      {"Lassen-SK8, almanac incomplete", {0x5A, 0x08, 0x00}, gnss::ModelLassenSK8, 0x0820},
      {"Acutime Gold, almanac complete", {0x61, 0x02, 0x00}, gnss::ModelAcutimeGold, 0x0020},
      {"another machine, almanac incomplete", {0x60, 0x0A, 0x00}, gnss::ModelUnknown, 0x0820},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTSIP d;
    Log log;
    log.Attach(d);
    AcFields ac;
    ac.minorAlarms = 0x0020;
    d.Feed(Packet(0x8F, Data8FAC(ac)));
    d.Feed(Packet(0x4B, c.status));
    EXPECT_EQ(d.model, c.model);
    EXPECT_EQ(d.identificationState, c.model ? 3 : 0);
    EXPECT_EQ(d.minorAlarms.load(), c.alarms);
    EXPECT_EQ(log.decoded, 1);
    // The next 8F-AC has the last word.
    d.Feed(Packet(0x8F, Data8FAC(ac)));
    EXPECT_EQ(d.minorAlarms.load(), 0x0020);
  }
}

// ---------------------------------------------------------------- satellites

TEST(gnssTSIP, SatelliteList) {
  Identified r(gnss::ModelResolutionT);
  r.d.Feed(Packet(0x47, Data47({{19, 44.5f}, {3, 40}, {12, 0}})));
  // Selection, then the positions of two of them and of one not in the list.
  r.d.Feed(Packet(0x6D, Data6D(1.5f, 0.9f, 1.2f, 0.8f, {19, 3, 25})));
  r.d.Feed(Packet(0x5C, Data5C(3, 37, 172)));
  r.d.Feed(Packet(0x5C, Data5C(19, 56, 51)));
  r.d.Feed(Packet(0x5C, Data5C(25, 7, 296)));
  EXPECT_EQ(r.d.pdop, 1.5f);
  EXPECT_EQ(r.d.hdop, 0.9f);
  EXPECT_EQ(r.d.vdop, 1.2f);
  EXPECT_EQ(r.d.tdop, 0.8f);

  struct Sat {
    uint8_t id;
    float cno, elevation, azimuth;
    uint8_t used;
  };
  // 12 has had no 0x5C: no place in the sky.
  const Sat expected[] = {
      {3, 40, 37, 172, 1},
      {12, 0, NAN, NAN, 0},
      {19, 44.5f, 56, 51, 1},
  };
  const std::vector<gnss::VisSat> list = r.d.SatellitesCopy();
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].id, expected[i].id);
    EXPECT_EQ(list[i].system, gnss::GPS);
    EXPECT_STREQ(gnss::SignalName(list[i].signals[0]), "L1C/A");
    EXPECT_EQ(list[i].signals[1], 0);
    EXPECT_EQ(list[i].cno, expected[i].cno);
    for (auto [got, want] : {std::pair{list[i].elevation, expected[i].elevation},
                             std::pair{list[i].azimuth, expected[i].azimuth}}) {
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << got;
      else
        EXPECT_NEAR(got, want, 1e-4);
    }
    EXPECT_EQ(list[i].used, expected[i].used);
  }

  // A new list keeps the used flags and the places; the next selection
  // replaces the flags.
  r.d.Feed(Packet(0x47, Data47({{12, 30}, {3, 41}})));
  ASSERT_EQ(r.d.satellites.size(), 2u);
  EXPECT_EQ(r.d.satellites[0].id, 3);
  EXPECT_EQ(r.d.satellites[0].used, 1);
  EXPECT_NEAR(r.d.satellites[0].elevation, 37, 1e-4);
  EXPECT_EQ(r.d.satellites[1].used, 0);
  r.d.Feed(Packet(0x6D, Data6D(2, 1, 1, 1, {12})));
  EXPECT_EQ(r.d.satellites[0].used, 0);
  EXPECT_EQ(r.d.satellites[1].used, 1);
  EXPECT_EQ(r.log.decoded, 0); // none of these reports an update
}

// The order the timing receivers send in: 8F-AB, the signal levels, then a
// 0x5C for each satellite; in a later round an update (0x56) comes between
// the list and the 0x5C replies. Each update shows every satellite where its
// last 0x5C placed it; one that left and came back is not placed until its
// next 0x5C.
TEST(gnssTSIP, SatellitesKeepTheirPlaceUntilTheirNext5C) {
  Identified r(gnss::ModelResolutionT);
  using Place = std::tuple<int, float, float>; // id, elevation, azimuth; -1 not placed
  std::vector<std::vector<Place>> updates;
  r.d.OnDecoded = [&] {
    std::vector<Place> shown;
    // To a hundredth of a degree: the radians lose a little on the way.
    const auto place = [](float degrees) {
      return std::isnan(degrees) ? -1 : std::round(degrees * 100) / 100;
    };
    for (const gnss::VisSat& s : r.d.SatellitesCopy())
      shown.emplace_back(s.id, place(s.elevation), place(s.azimuth));
    updates.push_back(shown);
  };
  const auto round = [&](std::initializer_list<std::pair<uint8_t, float>> levels,
                         std::initializer_list<std::tuple<uint8_t, float, float>> places) {
    r.d.Feed(Packet(0x8F, Data8FAB(100000, 2300, 18, 0x03, 3, 46, 40, 1, 6, 2025)));
    r.d.Feed(Packet(0x47, Data47(levels)));
    r.d.Feed(Packet(0x56, Data56(0, 0, 0)));
    for (const auto& [id, elevation, azimuth] : places)
      r.d.Feed(Packet(0x5C, Data5C(id, elevation, azimuth)));
  };
  // The first round: nothing is placed before its 0x5C.
  round({{3, 40}, {12, 35}, {19, 44}}, {{3, 37, 172}, {12, 20, 80}, {19, 56, 51}});
  // 12 leaves, 25 comes; 3 moves, 19 has no 0x5C this round.
  round({{3, 41}, {19, 44}, {25, 30}}, {{3, 38, 173}, {25, 7, 296}});
  // 12 comes back.
  round({{3, 41}, {12, 36}, {19, 44}, {25, 31}}, {});
  const std::vector<std::vector<Place>> expected = {
      {{3, -1, -1}, {12, -1, -1}, {19, -1, -1}},
      {{3, 37, 172}, {19, 56, 51}, {25, -1, -1}},
      {{3, 38, 173}, {12, -1, -1}, {19, 56, 51}, {25, 7, 296}},
  };
  // Two updates a round: at the 8F-AB and at the 0x56.
  ASSERT_EQ(updates.size(), 2 * expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(updates[2 * i + 1], expected[i]) << "round " << i + 1;
}

// An infinite time of fix from a 4A or 84 once reached the next week
// number's rollover (found by fuzzing; the conversion of minus infinity was
// undefined). It is no time at all, in any scale, known or not: the week
// that follows is resolved as though none had come.
TEST(gnssTSIP, InfiniteTimeOfFixBeforeWeek) {
  const int scales[] = {-1, 0x00, 0x01}; // the 0x55 timing byte sent first, -1 none
  for (int timing : scales) {
    for (float timeOfFix : {-INFINITY, INFINITY, NAN}) {
      SCOPED_TRACE(testing::Message() << timeOfFix << " options " << timing);
      Identified r(gnss::ModelResolutionT);
      if (timing >= 0) r.d.Feed(Packet(0x55, {0x1C, 0x02, uint8_t(timing), 0x00}));
      r.d.Feed(Packet(0x4A, Data4A(44, -121, 1100, timeOfFix)));
      r.d.Feed(Packet(0x84, Data84(44, -121, 1100, timeOfFix)));
      EXPECT_FALSE(r.d.weekTimeReported);
      r.d.Feed(Packet(0x41, Data41(100000, 2300 - 2048, 18)));
      EXPECT_EQ(r.d.fullWeek, 2300);
      EXPECT_FLOAT_EQ(r.d.weekTime, 100000 - 18);
    }
  }
}

// A time of fix that is no number or lies before the week names no time:
// neither the time of day, its validity nor the week time, in either scale.
TEST(gnssTSIP, TimeOfFixThatIsNoTime) {
  const Bytes gpsOptions = Packet(0x55, {0x1C, 0x02, 0x00, 0x00});
  const Bytes utcOptions = Packet(0x55, {0x1C, 0x02, 0x01, 0x00});
  for (const Bytes& options : {gpsOptions, utcOptions}) {
    for (float t : {NAN, -INFINITY, INFINITY, -1.0f}) {
      SCOPED_TRACE(testing::Message() << t << (options == utcOptions ? " UTC" : " GPS"));
      Identified r(gnss::ModelLassenSK8);
      r.d.Feed(options);
      r.d.utcOffset = 18; // as a 0x41 gives it
      r.d.Feed(Packet(0x4A, Data4A(44, -121, 1100, t)));
      r.d.Feed(Packet(0x84, Data84(44, -121, 1100, t)));
      EXPECT_TRUE(std::isnan(r.d.timeOfDay));
      EXPECT_TRUE(std::isnan(r.d.weekTime)) << r.d.weekTime;
      EXPECT_FALSE(r.d.weekTimeReported);
      EXPECT_EQ(r.d.validity, gnss::PositionValid);
    }
  }
}

// ---------------------------------------------------------------- Probe

// Another receiver may answer, or the same after a reset or a silence: what
// was reported before is not shown as its, the status no more than the
// numbers, until the packets that report them come again.
TEST(gnssTSIP, ProbeAndForgetLeaveNothingReported) {
  const struct {
    const char* name;
    void (*call)(gnssTSIP&);
  } cases[] = {
      {"Probe", [](gnssTSIP& d) { d.Probe(); }},
      {"Forget", [](gnssTSIP& d) { d.Forget(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Identified r(gnss::ModelAcutimeGold);
    AcFields ac;
    ac.latitudeDeg = 44;
    ac.ppsOffset = 12;
    ac.surveyProgress = 50;
    ac.minorAlarms = 0x0020;
    ac.decodingStatus = 0;
    ac.receiverMode = 4;
    r.d.Feed(Packet(0x47, Data47({{3, 40}})));
    r.d.Feed(Packet(0x8F, Data8FAC(ac)));
    r.d.Feed(Packet(0x8F, Data8FAB(100000, 2300, 18, 3, 1, 2, 3, 4, 5, 2025)));
    ASSERT_EQ(r.d.validity, gnss::PositionValid | gnss::TimeValid);
    ASSERT_EQ(r.d.receiverMode, 4);
    ASSERT_EQ(r.d.surveyProgress.load(), 50);
    c.call(r.d);
    EXPECT_EQ(r.d.validity, 0);
    EXPECT_TRUE(r.d.satellites.empty());
    EXPECT_TRUE(std::isnan(r.d.latitude));
    EXPECT_TRUE(std::isnan(r.d.timeOfDay));
    EXPECT_EQ(r.d.month, 0);
    EXPECT_TRUE(std::isnan(r.d.ppsOffset));
    EXPECT_TRUE(std::isnan(r.d.temperature));
    EXPECT_TRUE(std::isnan(r.d.weekTime));
    EXPECT_TRUE(std::isnan(r.d.utcOffset));
    EXPECT_FALSE(r.d.weekReported);
    EXPECT_EQ(r.d.receiverMode, gnssTSIP::ReceiverModeUnreported);
    EXPECT_EQ(r.d.decodingStatus, 0xFF);
    EXPECT_EQ(r.d.surveyProgress.load(), 0);
    EXPECT_EQ(r.d.minorAlarms.load(), 0);
    EXPECT_EQ(r.d.alarmsReported.load(), 0);
    EXPECT_EQ(r.d.timingFlags.load(), 0);
    EXPECT_FALSE(r.d.sends8FAB.load());
    if (std::string_view(c.name) == "Probe") {
      EXPECT_EQ(r.d.model, gnss::ModelUnknown);
      EXPECT_EQ(r.d.identificationState, 0);
      EXPECT_EQ(r.log.sent.back(), kHardwareQuery);
    } else {
      EXPECT_EQ(r.d.model, gnss::ModelAcutimeGold); // the model stays
    }
    // The next status packet brings it all back.
    r.d.Feed(Packet(0x8F, Data8FAC(ac)));
    EXPECT_EQ(r.d.receiverMode, 4);
    EXPECT_EQ(r.d.decodingStatus, 0);
    EXPECT_EQ(r.d.surveyProgress.load(), 50);
    EXPECT_EQ(r.d.minorAlarms.load(), 0x0020);
  }
}

// ---------------------------------------------------------------- identification

// A receiver at the end of the cable: it answers requests it knows with the
// packets of its script and otherwise keeps quiet.
class ScriptedReceiver {
public:
  using Answers = std::vector<std::pair<Bytes, std::vector<Bytes>>>;

  ScriptedReceiver(TestTSIP& d, Answers answers) : d_(d), answers_(std::move(answers)) {
    d.OnSend = [this](const uint8_t* p, size_t n) {
      const Bytes request(p, p + n);
      heard.push_back(request);
      for (const auto& a : answers_)
        if (a.first == request) outbox_.insert(outbox_.end(), a.second.begin(), a.second.end());
    };
    d.OnDecoded = [this] { ++decoded; };
  }

  // Its own output, and then whatever it owes.
  void Send(const Bytes& packet) {
    outbox_.push_back(packet);
    Pump();
  }
  void Pump() {
    while (!outbox_.empty()) {
      const Bytes next = outbox_.front();
      outbox_.pop_front();
      d_.Feed(next);
    }
  }

  std::vector<Bytes> heard;
  int decoded = 0;

private:
  TestTSIP& d_;
  Answers answers_;
  std::deque<Bytes> outbox_;
};

struct ModelScript {
  const char* name;
  ScriptedReceiver::Answers answers;
  std::vector<Bytes> output; // sent after the first probe
  uint8_t model;
  std::vector<Bytes> heard;  // everything the decoder sent, in order
};

TEST(gnssTSIP, IdentifiesEachModel) {
  const Bytes utcTiming = Packet(0x8F, Data8FAB(100000, 2300, 18, 0x03, 3, 46, 40, 1, 6, 2025));
  const Bytes gpsTiming = Packet(0x8F, Data8FAB(100018, 2300, 18, 0x00, 3, 47, 0, 1, 6, 2025));
  const Bytes ioSetAcutime = {0x10, 0x35, 0x1E, 0x02, 0x01, 0x08, 0x10, 0x03};
  const Bytes ioSetResolution = {0x10, 0x35, 0x1E, 0x02, 0x01, 0x00, 0x10, 0x03};
  const Bytes ioSetLassen = {0x10, 0x35, 0x1C, 0x02, 0x01, 0x00, 0x10, 0x03};
  const ModelScript scripts[] = {
      {"Acutime Gold",
       {{kHardwareQuery, {Packet(0x1C, Data1C83(3001))}},
        {kIOOptionsQuery, {Packet(0x55, {0x02, 0x00, 0x00, 0x08})}},
        {ioSetAcutime, {Packet(0x55, {0x1E, 0x02, 0x01, 0x08})}}},
       {utcTiming, Packet(0x8F, Data8FAC({}))},
       gnss::ModelAcutimeGold,
       {kHardwareQuery, kIOOptionsQuery, kBroadcastMask, ioSetAcutime}},
      // It does not know 1C-03; its status packet names it before the
      // version reply arrives.
      {"Lassen-SK8",
       {{kHardwareQuery, {Packet(0x13, {0x1C, 0x03}), Packet(0x4B, {0x5A, 0x00, 0x00})}},
        {kVersionQuery, {Packet(0x45, Data45())}},
        {kIOOptionsQuery, {Packet(0x55, {0x1C, 0x02, 0x00, 0x00})}},
        {ioSetLassen, {Packet(0x55, {0x1C, 0x02, 0x01, 0x00})}}},
       {Packet(0x41, Data41(100000, 2369, 18)), Packet(0x4A, Data4A(44, -121, 1100, 100000))},
       gnss::ModelLassenSK8,
       {kHardwareQuery, kVersionQuery, kIOOptionsQuery, ioSetLassen}},
      {"Resolution T",
       {{kHardwareQuery, {Packet(0x13, {0x1C, 0x03})}},
        {kVersionQuery, {Packet(0x45, Data45())}},
        {kIOOptionsQuery, {Packet(0x55, {0x12, 0x02, 0x00, 0x00})}},
        {ioSetResolution, {Packet(0x55, {0x1E, 0x02, 0x01, 0x00})}}},
       {gpsTiming, utcTiming},
       gnss::ModelResolutionT,
       {kHardwareQuery, kVersionQuery, kIOOptionsQuery, ioSetResolution, kUTCTiming}},
      // Some other Trimble receiver: no answer, so every second packet asks
      // again.
      {"silent receiver",
       {},
       {utcTiming, utcTiming, utcTiming, utcTiming, utcTiming},
       gnss::ModelUnknown,
       {kHardwareQuery, kHardwareQuery, kHardwareQuery}},
  };
  for (const ModelScript& s : scripts) {
    SCOPED_TRACE(s.name);
    TestTSIP d;
    ScriptedReceiver rx(d, s.answers);
    d.Probe();
    rx.Pump();
    for (const Bytes& packet : s.output) rx.Send(packet);
    EXPECT_EQ(d.model, s.model);
    EXPECT_EQ(d.identificationState, s.model ? 3 : 1);
    EXPECT_EQ(rx.heard, s.heard);
    EXPECT_EQ(rx.decoded, static_cast<int>(s.output.size()));
  }
}

// A timing receiver outside the identified models never answers the hardware
// query. Asking again must not wipe what it reports: its satellites, its
// decoding status and so its valid time stay from one second to the next.
TEST(gnssTSIP, UnansweredQueryKeepsTheData) {
  TestTSIP d;
  ScriptedReceiver rx(d, {});
  d.Probe();
  const std::vector<Bytes> second = {
      Packet(0x46, {0x00, 0x00}),
      Packet(0x47, Data47({{3, 40}, {7, 35}})),
      Packet(0x8F, Data8FAB(100000, 2300, 18, 0x03, 3, 46, 40, 1, 6, 2025)),
  };
  for (int s = 0; s < 4; ++s) {
    for (const Bytes& packet : second) {
      rx.Send(packet);
      SCOPED_TRACE(testing::Message() << "second " << s << ", packet 0x" << std::hex
                                      << int(packet[1]));
      if (s == 0 && packet[1] != 0x8F) continue; // the first second is still arriving
      EXPECT_EQ(d.satellites.size(), 2u);
      EXPECT_EQ(d.decodingStatus, 0);
      EXPECT_EQ(d.validity & gnss::TimeValid, gnss::TimeValid);
    }
  }
  EXPECT_EQ(d.model, gnss::ModelUnknown);
  // The probe's query, then one with every second packet.
  EXPECT_EQ(rx.heard, std::vector<Bytes>(1 + 12 / 2, kHardwareQuery));
  // A new probe starts from nothing.
  d.Probe();
  EXPECT_TRUE(d.satellites.empty());
  EXPECT_EQ(d.validity, 0);
  EXPECT_EQ(d.decodingStatus, 0xFF);
}

// An Acutime Gold is also known by its 8F-AD, and is then told its dynamics.
TEST(gnssTSIP, AcutimeGoldByItsUtcPacket) {
  TestTSIP d;
  ScriptedReceiver rx(d, {});
  d.Probe();
  rx.Send(Packet(0x8F, Data8FAD(0, 1, 2, 3, 1, 6, 2025)));
  EXPECT_EQ(d.model, gnss::ModelAcutimeGold);
  d.DynamicsSet(3);
  EXPECT_EQ(rx.heard, (std::vector<Bytes>{kHardwareQuery, kSurveyRestart, kSurveyOff,
                                          kSurveyRestart, DynamicsFrame(3)}));
}

// After a 0x13 the version query goes out with every packet until a reply.
TEST(gnssTSIP, VersionQueryRepeatsUntilAnswered) {
  TestTSIP d;
  ScriptedReceiver rx(d, {{kHardwareQuery, {Packet(0x13, {0x1C, 0x03})}}});
  d.Probe();
  rx.Pump();
  rx.Send(Packet(0x8F, Data8FAC({})));
  rx.Send(Packet(0x8F, Data8FAC({})));
  EXPECT_EQ(d.identificationState, 2);
  rx.Send(Packet(0x45, Data45()));
  EXPECT_EQ(d.model, gnss::ModelResolutionT);
  EXPECT_EQ(rx.heard, (std::vector<Bytes>{kHardwareQuery, kVersionQuery, kVersionQuery,
                                          kVersionQuery, kIOOptionsQuery}));
}

// A version reply that was not asked for after a 0x13 names nothing, and a
// hardware code of another receiver neither.
TEST(gnssTSIP, RepliesThatNameNoModel) {
  struct Case {
    const char* name;
    Bytes packet;
  };
  const Case cases[] = {
      {"version without 0x13", Packet(0x45, Data45())},
      {"hardware code 3017", Packet(0x1C, Data1C83(3017))},
      {"0x13 for another packet", Packet(0x13, {0x8E, 0xA5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTSIP d;
    ScriptedReceiver rx(d, {});
    rx.Send(c.packet);
    EXPECT_EQ(d.model, gnss::ModelUnknown);
    EXPECT_EQ(d.identificationState, 1);
    EXPECT_TRUE(rx.heard.empty());
  }
}

} // namespace
