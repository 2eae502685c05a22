// UBX identification against receivers that answer MON-VER late or never:
// how often they are asked, and what becomes of their output meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

using namespace ubxtest;

namespace {

using Take = ScriptedReceiver::Take;

constexpr int64_t kEpochNs = 100000000; // 10 Hz navigation output

// One navigation epoch: six UBX messages, with NMEA sentences between them
// when the port puts out both.
std::vector<Bytes> Epoch(bool nmea) {
  std::vector<Bytes> out = {
      Frame(0x01, 0x02, PosLLH(115166667, 481173000, 592300, 545400, 1500, 2500)),
      Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)),
      Frame(0x01, 0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)},
                                {6, 3, 35, 60, 200, SatFlags(false)}})),
      Frame(0x01, 0x21, TimeUTC(0, 2024, 6, 12, 10, 0, 0, 0x07)),
      Frame(0x01, 0x12, VelNED(1000, 9000000)),
      Frame(0x0D, 0x01, TimTP(1000, 0, -1500, 2318)),
  };
  if (nmea) {
    const std::string gga =
        "$GNGGA,100000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*7B\r\n";
    const std::string rmc = "$GNRMC,100000.00,A,4807.038,N,01131.000,E,0.0,,120624,,,A*6E\r\n";
    out.insert(out.begin() + 1, Bytes(gga.begin(), gga.end()));
    out.insert(out.begin() + 4, Bytes(rmc.begin(), rmc.end()));
  }
  return out;
}

size_t VersionPolls(const ScriptedReceiver& rx) {
  return static_cast<size_t>(std::count(rx.sent.begin(), rx.sent.end(), kMonVerPollFrame));
}

// What the epochs left in the data model.
void ExpectNavigationKept(const TestUBX& d) {
  EXPECT_EQ(d.validity, gnss::PositionValid | gnss::TimeValid);
  EXPECT_EQ(d.satellites.size(), 2u);
  EXPECT_NEAR(d.latitude, 48.1173, 1e-7);
  EXPECT_FLOAT_EQ(d.pdop, 1.5f);
  EXPECT_FLOAT_EQ(d.speed, 36.0f);
  EXPECT_EQ(d.ppsWeek, 2318);
}

} // namespace

// A u-blox that streams UBX at 10 Hz but takes no UBX input on this port
// never answers MON-VER. For a minute it is asked at the probe, again with
// its first frames once a reply is overdue (0.3 s), then once a second
// (1.3, ..., 59.3 s), not after every frame, and each message it sends is
// decoded and stays in the data model.
TEST(gnssUBXIdentify, SilentReceiverIsAskedOnceASecondAndItsOutputKept) {
  for (bool nmea : {false, true}) {
    SCOPED_TRACE(nmea ? "UBX and NMEA" : "UBX only");
    TestUBX d;
    ScriptedReceiver rx(kUblox8);
    rx.take = [](uint8_t, uint8_t, const Bytes&) { return Take::Ignore; };
    rx.Attach(d);
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    d.Probe();
    const std::vector<Bytes> epoch = Epoch(nmea);
    for (int k = 0; k < 600; ++k) {
      d.nowNs = k * kEpochNs;
      for (const Bytes& f : epoch) d.Feed(f);
      ASSERT_EQ(d.validity, gnss::PositionValid | gnss::TimeValid) << "epoch " << k;
      ASSERT_EQ(d.satellites.size(), 2u) << "epoch " << k;
    }
    EXPECT_EQ(VersionPolls(rx), 61u);
    EXPECT_EQ(rx.sent.size(), 61u); // nothing else
    EXPECT_EQ(decoded, 600 * 6);
    EXPECT_EQ(d.state, gnssUBX::WaitVersion);
    EXPECT_EQ(d.model, gnss::ModelUnknown);
    ExpectNavigationKept(d);
  }
}

// Receivers that answer in the end: late, after some of their output; only
// the second poll, a second after the first (within one 2 s try of a serial
// format while detecting); and one whose identification a reset request
// restarted, which takes no input while it starts again. The output that
// came before the answer is kept, and the configuration runs once the
// receiver is known.
TEST(gnssUBXIdentify, LateAnswerKeepsWhatCameBefore) {
  struct Case {
    const char* name;
    const Identity& who;
    bool reset;       // configured first, then a reset request
    size_t answered;  // the poll it answers, counted from the probe
    int lateEpochs;   // epochs of output between that poll and the answer
    int knownBy;      // the epoch by which it is identified
    size_t polls;     // polls sent by then: the first repeat goes at 0.3 s
  };
  const Case cases[] = {
      {"answers after 0.7 s of output", kUblox8, false, 1, 7, 8, 2},
      {"answers the second poll at once", kUblox8, false, 2, 0, 4, 2},
      {"answers the second poll late", kNeoM9N, false, 2, 5, 9, 2},
      {"answers the fourth poll after 0.9 s", kNeoM9N, false, 4, 9, 33, 4},
      {"reset, then answers the next poll", kNeoM9N, true, 2, 0, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    ScriptedReceiver rx(c.who);
    rx.Attach(d);
    if (c.reset) {
      d.Probe();
      rx.Run(d);
      ASSERT_EQ(d.state, gnssUBX::Idle);
      rx.sent.clear();
    }
    size_t polls = 0;
    int answerAt = -1; // epoch of a late answer
    int k = 0;
    rx.take = [&](uint8_t cls, uint8_t id, const Bytes&) {
      if (cls == 0x06 && id == 0x04) return Take::Ignore; // CFG-RST: it restarts
      if (cls != 0x0A || id != 0x04) return Take::Normal;
      if (++polls != c.answered) return Take::Ignore;
      if (c.lateEpochs == 0) return Take::Normal;
      answerAt = k + c.lateEpochs;
      return Take::Ignore;
    };
    if (c.reset) {
      d.Reset();
    } else {
      d.Probe();
    }
    const std::vector<Bytes> epoch = Epoch(false);
    for (; k < 200 && d.model == gnss::ModelUnknown; ++k) {
      d.nowNs = k * kEpochNs;
      for (const Bytes& f : epoch) rx.Emit(f);
      if (k == answerAt) rx.Emit(rx.VersionReply());
      rx.Run(d);
    }
    EXPECT_EQ(d.model, c.who.model);
    EXPECT_LE(k, c.knownBy);
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_EQ(VersionPolls(rx), c.polls);
    EXPECT_TRUE(rx.UbxMessagesOut());
    ExpectNavigationKept(d);
  }
}

// Detection tries each serial format for 2 s. A 1 Hz u-blox that lost the
// first poll (its input out of step after the other formats' bytes) is
// asked again with its first frames once a reply is overdue, so that the
// reply, 0.3 s on a 9600-baud line, comes within the try, whatever the
// phase of its epochs; later repeats wait a second.
TEST(gnssUBXIdentify, FirstRepeatGoesWithTheFirstFramesOnceAReplyIsOverdue) {
  constexpr int64_t kMs = 1000000;
  constexpr int64_t kReplyNs = 300 * kMs;
  for (int64_t phase : {100 * kMs, 500 * kMs, 850 * kMs, 990 * kMs}) {
    SCOPED_TRACE(std::to_string(phase / kMs) + " ms");
    TestUBX d;
    ScriptedReceiver rx(kNeoM9N);
    rx.Attach(d);
    std::vector<int64_t> polledAt;
    rx.take = [&](uint8_t cls, uint8_t id, const Bytes&) {
      if (cls != 0x0A || id != 0x04) return Take::Normal;
      polledAt.push_back(d.nowNs);
      return Take::Ignore; // answered below, as late as the line takes
    };
    d.Probe();
    const std::vector<Bytes> epoch = Epoch(false);
    // Bytes come only with an epoch or a reply; the clock runs in 10 ms steps.
    for (int64_t t = 0; t < 2000 * kMs && d.model == gnss::ModelUnknown; t += 10 * kMs) {
      d.nowNs = t;
      if (t % (1000 * kMs) == phase)
        for (const Bytes& f : epoch) rx.Emit(f);
      if (polledAt.size() >= 2 && t == polledAt[1] + kReplyNs) rx.Emit(rx.VersionReply());
      rx.Run(d);
    }
    EXPECT_EQ(d.model, kNeoM9N.model) << "identified within the try";
    ASSERT_GE(polledAt.size(), 2u);
    EXPECT_EQ(polledAt[0], 0);
    EXPECT_EQ(polledAt[1], phase < gnssUBX::VersionFirstRepeatNs ? phase + 1000 * kMs : phase);
    EXPECT_EQ(polledAt.size(), 2u);
  }
}

// A receiver that answers the poll at once, on a slow line: its reply, as
// long as a NEO-M9N's, comes in over more than the first repeat's wait, in
// the reads a serial port hands on, and is not asked for again.
TEST(gnssUBXIdentify, ReplyStillComingInIsNotAskedForAgain) {
  for (int64_t baud : {4800, 9600}) {
    SCOPED_TRACE(std::to_string(baud) + " baud");
    TestUBX d;
    ScriptedReceiver rx(kNeoM9N);
    rx.take = [](uint8_t cls, uint8_t id, const Bytes&) {
      return cls == 0x0A && id == 0x04 ? Take::Ignore : Take::Normal; // answered below
    };
    rx.Attach(d);
    d.Probe();
    const Bytes reply = Frame(0x0A, 0x04,
                              MonVer(kNeoM9N.hw, {"FWVER=SPG 4.04", "PROTVER=32.01", "MOD=NEO-M9N",
                                                  "GPS;GLO;GAL;BDS", "SBAS;QZSS", "ROM BASE"}));
    const int64_t byteNs = 10000000000 / baud; // a start, eight data and a stop bit
    ASSERT_GT(20000000 + int64_t(reply.size()) * byteNs, gnssUBX::VersionFirstRepeatNs);
    for (size_t at = 0; at < reply.size(); at += 16) {
      const size_t n = std::min<size_t>(16, reply.size() - at);
      d.nowNs = 20000000 + int64_t(at + n) * byteNs;
      d.Parse(reply.data() + at, n);
    }
    EXPECT_EQ(d.model, gnss::ModelNeoM9N);
    EXPECT_EQ(VersionPolls(rx), 1u);
  }
}

// A signal wish made before MON-VER has named the receiver has none of its
// rules to go by: identification and configuration run as without it, and
// the receiver's own selection is read.
TEST(gnssUBXIdentify, SignalWishBeforeTheReceiverIsKnownIsDropped) {
  for (const Identity* who : {&kUblox8, &kNeoM9N}) {
    SCOPED_TRACE(who->model);
    const auto run = [who](bool wish) {
      TestUBX d;
      ScriptedReceiver rx(*who);
      rx.Attach(d);
      d.Probe();
      if (wish) Select(d, Bits({S::SelGpsL1CA}));
      rx.Run(d);
      EXPECT_EQ(d.model, who->model);
      EXPECT_EQ(d.state, gnssUBX::Idle);
      return std::make_pair(rx.sent, d.SelectionBits());
    };
    EXPECT_EQ(run(true), run(false));
  }
}
