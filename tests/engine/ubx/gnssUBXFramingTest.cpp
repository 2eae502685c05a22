// UBX framing, frame building, payload builders, Probe and Reset.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"

using namespace ubxtest;

namespace {

// Records everything the decoder sends, one entry per OnSend call.
struct SendLog {
  std::vector<Bytes> sent;
  void Attach(gnssUBX& d) {
    d.OnSend = [this](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
  }
};

const Bytes kMonVerPoll = {0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x0E, 0x34};
const Bytes kColdStart = {0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x5D};

// A NAV-DOP whose PDOP tells which frame was decoded.
Bytes DopFrame(uint16_t pdop) { return Frame(0x01, 0x04, DOP(0, pdop, 0, 0, 0)); }

Bytes WithByte(Bytes b, size_t at, uint8_t delta) {
  b[at] = static_cast<uint8_t>(b[at] + delta);
  return b;
}

// A frame that fails its check and whose last six bytes (check bytes
// included) are the sync and header of a NAV-DOP.
Bytes BadEndingInHeader() {
  Bytes f = Frame(0x02, 0x15, {0, 0, 0, 0, 0, 0, 0, 0, 0xB5, 0x62, 0x01, 0x04});
  f[f.size() - 2] = 18; // CK_A: the DOP's length
  f[f.size() - 1] = 0;  // CK_B
  return f;
}

Bytes Truncated(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

} // namespace

TEST(gnssUBX, NewDecoderDefaults) {
  TestUBX d;
  EXPECT_EQ(d.framingState, 0);
  EXPECT_EQ(d.state, gnssUBX::Idle);
  EXPECT_EQ(d.selectionRequest.load(), 0);
  EXPECT_EQ(d.timePulseRequest.load(), 0);
  EXPECT_EQ(d.spectrumRequest.load(), 0);
  // Nothing reported yet: no value.
  EXPECT_TRUE(std::isnan(d.ppsError));
  EXPECT_TRUE(std::isnan(d.ppsTime));
  EXPECT_TRUE(std::isnan(d.tdop));
  EXPECT_TRUE(std::isnan(d.latitude));
  EXPECT_TRUE(std::isnan(d.timeOfDay));
  EXPECT_TRUE(std::isnan(d.pdop));
  EXPECT_EQ(d.month, 0);
  // No time pulse is the receiver's before it has been read.
  EXPECT_TRUE(std::isnan(d.duty.load()));
  EXPECT_TRUE(std::isnan(d.rate.load()));
  EXPECT_EQ(d.ppsWeek, 0);
  EXPECT_EQ(d.protocolVersion, 0);
  EXPECT_EQ(d.selection[0] | d.selection[1] | d.selection[2], 0);
  EXPECT_EQ(d.port, 5);
  EXPECT_EQ(d.model, gnss::ModelUnknown);
  EXPECT_EQ(d.configCopy.size(), 4u + 8u * 255u);
  for (uint8_t b : d.configCopy) ASSERT_EQ(b, 0);
}

// ---------------------------------------------------------------- Send

struct SendCase {
  const char* name;
  uint8_t cls, id;
  Bytes payload;
  Bytes wire;
};

TEST(gnssUBX, SendBuildsFrame) {
  const SendCase cases[] = {
      // u-blox interface description, MON-VER poll request.
      {"MON-VER poll", 0x0A, 0x04, {}, kMonVerPoll},
      {"MON-SPAN poll", 0x0A, 0x31, {}, {0xB5, 0x62, 0x0A, 0x31, 0x00, 0x00, 0x3B, 0xBB}},
      // CFG-RST, navBbrMask 0xFFFF, resetMode 0.
      {"CFG-RST cold start", 0x06, 0x04, {0xFF, 0xFF, 0x00, 0x00}, kColdStart},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    gnssUBX d;
    SendLog log;
    log.Attach(d);
    d.Send(c.cls, c.id, c.payload.data(), c.payload.size());
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0], c.wire);
  }
}

TEST(gnssUBX, SendLongPayloadInOneCall) {
  gnssUBX d;
  SendLog log;
  log.Attach(d);
  Bytes payload(65535);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  d.Send(0x06, 0x8A, payload.data(), payload.size());
  ASSERT_EQ(log.sent.size(), 1u);
  EXPECT_EQ(log.sent[0], Frame(0x06, 0x8A, payload));
}

// Without OnSend a command goes nowhere: it neither disturbs a frame being
// received nor is held back for a later OnSend.
TEST(gnssUBX, SendWithoutOnSendDoesNothing) {
  gnssUBX d;
  int decoded = 0;
  d.OnDecoded = [&decoded] { ++decoded; };
  const Bytes position = Frame(0x01, 0x02, PosLLH(115166667, 481173000, 592300, 545400, 5, 6));
  const uint8_t payload[] = {1, 2, 3};
  d.Parse(position.data(), 10);
  d.Send(0x06, 0x00, payload, sizeof payload);
  d.Parse(position.data() + 10, position.size() - 10);
  EXPECT_EQ(decoded, 1);
  EXPECT_NEAR(d.latitude, 48.1173, 1e-7);

  SendLog log;
  log.Attach(d);
  d.Send(0x06, 0x01, payload, sizeof payload);
  ASSERT_EQ(log.sent.size(), 1u);
  EXPECT_EQ(log.sent[0], Frame(0x06, 0x01, Bytes(payload, payload + 3)));
}

// Host only: on Windows the breakpoint goes to the crash handler.
#ifndef _WIN32
TEST(gnssUBXDeathTest, SendLongerThanLengthFieldIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bytes payload(65536);
  EXPECT_DEATH(
      {
        gnssUBX d;
        d.OnSend = [](const uint8_t*, size_t) {};
        d.Send(0x06, 0x8A, payload.data(), payload.size());
      },
      "longer than 65535");
  EXPECT_DEATH(
      {
        gnssUBX d;
        d.Send(0x06, 0x8A, payload.data(), payload.size());
      },
      "longer than 65535");
}
#endif

// ---------------------------------------------------------------- payloads

TEST(gnssUBX, PayloadBuilders) {
  TestUBX d;
  d.PayloadU32(0xDEADBEEF); // left over from an earlier payload
  d.PayloadValHeader(1);
  d.PayloadKeyU8(0x10780001, 1);
  d.PayloadKeyU32(0x40050024, 10);
  d.PayloadKeyF64(0x5005002A, 25.0);
  d.PayloadU32(0x0031FFFF);
  const Bytes expected = {
      0x00, 0x01, 0x00, 0x00,                         // version 0, layers RAM
      0x01, 0x00, 0x78, 0x10, 0x01,                   // u8 key and value
      0x24, 0x00, 0x05, 0x40, 0x0A, 0x00, 0x00, 0x00, // u32 key and value
      0x2A, 0x00, 0x05, 0x50,                         // f64 key
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x39, 0x40, // 25.0 as IEEE 754 binary64
      0xFF, 0xFF, 0x31, 0x00,                         // a bare key
  };
  EXPECT_EQ(d.frame, expected);

  d.PayloadValHeader(0);
  EXPECT_EQ(d.frame, (Bytes{0, 0, 0, 0}));
}

// ---------------------------------------------------------------- Probe, Reset

TEST(gnssUBX, ProbeWithoutOnSendClearsButSendsNothing) {
  TestUBX d;
  d.Feed(Frame(0x01, 0x02, PosLLH(0, 0, 0, 0, 1, 1)));
  d.Feed(Frame(0x01, 0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)}})));
  ASSERT_EQ(d.validity, gnss::PositionValid);
  ASSERT_EQ(d.satellites.size(), 1u);
  d.model = gnss::ModelUblox8;
  d.selection[0] = 0xFF;
  d.selection[1] = 0xFF;
  d.selection[2] = 0xFF;
  d.selectionRequest = 1;
  d.timePulseRequest = 1;
  d.spectrumRequest = 1;
  d.port = 3;
  d.Feed({0xB5, 0x62, 0x01}); // half a frame
  ASSERT_EQ(d.framingState, 2);

  d.Probe();
  EXPECT_EQ(d.state, gnssUBX::Idle);
  EXPECT_EQ(d.validity, 0);
  EXPECT_EQ(d.model, gnss::ModelUnknown);
  EXPECT_TRUE(d.satellites.empty());
  EXPECT_EQ(d.selection[0], 0);
  EXPECT_EQ(d.selection[1], 0);
  EXPECT_EQ(d.selection[2], 0xF8); // the bits above SBAS are not ours
  EXPECT_EQ(d.selectionRequest.load(), 0);
  EXPECT_EQ(d.timePulseRequest.load(), 1);
  EXPECT_EQ(d.spectrumRequest.load(), 1);
  EXPECT_EQ(d.port, 5);
  EXPECT_EQ(d.framingState, 0);
}

TEST(gnssUBX, ProbeSendsVersionPoll) {
  TestUBX d;
  SendLog log;
  log.Attach(d);
  d.Probe();
  EXPECT_EQ(d.state, gnssUBX::WaitVersion);
  ASSERT_EQ(log.sent.size(), 1u);
  EXPECT_EQ(log.sent[0], kMonVerPoll);
}

TEST(gnssUBX, ProbeAbandonsHalfReceivedFrame) {
  TestUBX d;
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  const Bytes f = DopFrame(150);
  d.Feed(Bytes(f.begin(), f.begin() + 5));
  d.Probe();
  d.Feed(Bytes(f.begin() + 5, f.end()));
  EXPECT_EQ(decoded, 0);
  d.Feed(f);
  EXPECT_EQ(decoded, 1);
}

TEST(gnssUBX, ResetSendsColdStartThenProbes) {
  TestUBX d;
  SendLog log;
  log.Attach(d);
  d.validity = gnss::TimeValid | gnss::PositionValid;
  d.Reset();
  ASSERT_EQ(log.sent.size(), 2u);
  EXPECT_EQ(log.sent[0], kColdStart);
  EXPECT_EQ(log.sent[1], kMonVerPoll);
  EXPECT_EQ(d.state, gnssUBX::WaitVersion);
  EXPECT_EQ(d.validity, 0);
}

TEST(gnssUBX, ResetWithoutOnSendDoesNothing) {
  TestUBX d;
  d.validity = gnss::TimeValid;
  d.model = gnss::ModelUblox9;
  d.Reset();
  EXPECT_EQ(d.validity, gnss::TimeValid);
  EXPECT_EQ(d.model, gnss::ModelUblox9);
  EXPECT_EQ(d.state, gnssUBX::Idle);
}

// Until MON-VER answers, frames are decoded and kept, and the poll is
// repeated only once a reply is overdue, then once its repeat period has
// passed.
TEST(gnssUBX, FrameWhileWaitingForVersionIsKept) {
  TestUBX d;
  SendLog log;
  log.Attach(d);
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  d.Probe();
  d.Feed(DopFrame(150));
  EXPECT_EQ(decoded, 1);
  EXPECT_FLOAT_EQ(d.pdop, 1.5f);
  EXPECT_EQ(log.sent.size(), 1u);
  EXPECT_EQ(d.state, gnssUBX::WaitVersion);
  d.nowNs = gnssUBX::VersionFirstRepeatNs - 1;
  d.Feed(DopFrame(160));
  EXPECT_EQ(log.sent.size(), 1u);
  d.nowNs = gnssUBX::VersionFirstRepeatNs;
  d.Feed(Frame(0x02, 0x15, {})); // a class we do not handle still shows time going on
  ASSERT_EQ(log.sent.size(), 2u);
  EXPECT_EQ(log.sent[1], kMonVerPoll);
  d.nowNs += gnssUBX::VersionRepeatNs - 1;
  d.Feed(DopFrame(170));
  EXPECT_EQ(log.sent.size(), 2u);
  d.nowNs += 1;
  d.Feed(DopFrame(180));
  ASSERT_EQ(log.sent.size(), 3u);
  EXPECT_EQ(log.sent[2], kMonVerPoll);
  EXPECT_EQ(d.state, gnssUBX::WaitVersion);
  EXPECT_FLOAT_EQ(d.pdop, 1.8f);
}

TEST(gnssUBX, IdleDecoderSendsNothing) {
  TestUBX d;
  SendLog log;
  log.Attach(d);
  d.Feed(Cat({DopFrame(150), Frame(0x0D, 0x01, TimTP(1, 2, 3, 4)), Frame(0x02, 0x15, {})}));
  EXPECT_TRUE(log.sent.empty());
}

// ---------------------------------------------------------------- framing

struct FramingCase {
  const char* name;
  Bytes stream;
  int decoded;       // OnDecoded calls
  float pdop;        // of the last frame decoded; none without one
  uint8_t framing;   // framing state afterwards
};

TEST(gnssUBX, Framing) {
  const Bytes a = DopFrame(111);
  const Bytes b = DopFrame(222);
  const Bytes dop444 = DopFrame(444);
  const FramingCase cases[] = {
      {"one frame", a, 1, 1.11f, 0},
      {"two frames back to back", Cat({a, b}), 2, 2.22f, 0},
      {"repeated sync byte before a frame", Cat({{0xB5}, a}), 1, 1.11f, 0},
      {"three sync bytes before a frame", Cat({{0xB5, 0xB5}, a}), 1, 1.11f, 0},
      {"sync then another byte, then a frame", Cat({{0xB5, 0x00}, a}), 1, 1.11f, 0},
      {"sync then 0x63, then a frame", Cat({{0xB5, 0x63}, a}), 1, 1.11f, 0},
      {"noise between frames", Cat({{0x24, 0x47, 0x50}, a, {0x0D, 0x0A, 0x62, 0x00}, b}), 2,
       2.22f, 0},
      {"wrong CK_B dropped, next decoded", Cat({WithByte(a, a.size() - 1, 1), b}), 1, 2.22f, 0},
      {"wrong CK_A dropped, next decoded", Cat({WithByte(a, a.size() - 2, 1), b}), 1, 2.22f, 0},
      {"corrupt payload dropped", WithByte(a, 12, 1), 0, 0.0f, 0},
      {"length one too long: frame dropped, the next one found again",
       Cat({WithByte(a, 4, 1), b}), 1, 2.22f, 0},
      {"length one too short: frame dropped, the next one decoded",
       Cat({WithByte(a, 4, 0xFF), b}), 1, 2.22f, 0},
      {"length 256 too long swallows both: both found again",
       Cat({WithByte(a, 5, 1), b, DopFrame(333), Bytes(300, 0)}), 2, 3.33f, 0},
      {"frames swallowed by two bad lengths in a row",
       Cat({WithByte(a, 5, 1), WithByte(b, 5, 2), DopFrame(333), Bytes(600, 0)}), 1, 3.33f, 0},
      {"a frame that begins inside a bad one and outlasts it",
       Cat({BadEndingInHeader(), Bytes(dop444.begin() + 6, dop444.end())}), 1, 4.44f, 0},
      {"frame missing CK_B", Truncated(a, 1), 0, 0.0f, 2},
      {"sync only", {0xB5}, 0, 0.0f, 1},
      {"sync pair only", {0xB5, 0x62}, 0, 0.0f, 2},
      {"no sync at all", {0x00, 0x62, 0x01, 0x04, 0xFF}, 0, 0.0f, 0},
      {"frame whose first sync byte was lost", WithByte(b, 0, 0x4B), 0, 0.0f, 0},
      // The broken header's 40 bytes end inside the frame after the good one.
      {"frame whose first sync byte was lost, after a broken frame",
       Cat({{0xB5, 0x62, 0x01, 0x04, 0x28, 0x00}, a, WithByte(b, 0, 0x4B)}), 1, 1.11f, 0},
      {"unhandled class ignored, next decoded", Cat({Frame(0x02, 0x15, {1, 2, 3}), b}), 1, 2.22f,
       0},
      {"unhandled NAV id ignored", Frame(0x01, 0x07, Bytes(92)), 0, 0.0f, 0},
  };
  for (const FramingCase& c : cases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bytewise ? ", byte by byte" : ""));
      TestUBX d;
      int decoded = 0;
      d.OnDecoded = [&] { ++decoded; };
      if (bytewise) {
        for (uint8_t x : c.stream) d.Parse(&x, 1);
      } else {
        d.Feed(c.stream);
      }
      EXPECT_EQ(decoded, c.decoded);
      if (c.decoded == 0)
        EXPECT_TRUE(std::isnan(d.pdop)) << d.pdop;
      else
        EXPECT_FLOAT_EQ(d.pdop, c.pdop);
      EXPECT_EQ(d.framingState, c.framing);
    }
  }
}

// A frame without payload is complete six bytes after the sync pair.
TEST(gnssUBX, ZeroLengthPayload) {
  TestUBX d;
  const Bytes f = Frame(0x0A, 0x06, {});
  ASSERT_EQ(f.size(), 8u);
  d.Feed(Bytes(f.begin(), f.end() - 1));
  EXPECT_TRUE(d.received.empty());
  EXPECT_EQ(d.framingState, 2);
  d.Feed({f.back()});
  EXPECT_EQ(d.received, Bytes(f.begin() + 2, f.end())); // handled as a frame
  EXPECT_EQ(d.framingState, 0);
}

// What the decoder has made of a stream, for comparing split feeds.
struct Outcome {
  int decoded = 0, pulses = 0, spectra = 0;
  double latitude = 0, longitude = 0, ppsError = 0;
  float pdop = 0, speed = 0;
  size_t satellites = 0;
  uint8_t validity = 0, framing = 0;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "decoded " << o.decoded << " pulses " << o.pulses << " spectra " << o.spectra
            << " lat " << o.latitude << " lon " << o.longitude << " pdop " << o.pdop << " speed "
            << o.speed << " sats " << o.satellites << " validity " << int(o.validity)
            << " framing " << int(o.framing);
}

template <typename FeedFn> Outcome Observe(FeedFn feed) {
  TestUBX d;
  Outcome o;
  d.OnDecoded = [&] { ++o.decoded; };
  d.OnTimePulse = [&] { ++o.pulses; };
  d.OnRFSpectrum = [&](uint64_t, const float*, uint64_t, double, double, float, float) {
    ++o.spectra;
  };
  feed(d);
  o.latitude = d.latitude;
  o.longitude = d.longitude;
  o.ppsError = d.ppsError;
  o.pdop = d.pdop;
  o.speed = d.speed;
  o.satellites = d.satellites.size();
  o.validity = d.validity;
  o.framing = d.framingState;
  return o;
}

TEST(gnssUBX, SplitAtEveryOffset) {
  const Bytes stream = Cat({
      {0x00, 0xB5, 0x41, 0x62},
      Frame(0x01, 0x02, PosLLH(115166000, 481173000, 592300, 545400, 5000, 8000)),
      {0xB5},
      DopFrame(152),
      WithByte(DopFrame(999), 9, 1), // bad check
      Frame(0x01, 0x12, VelNED(1000, 9000000)),
      Frame(0x0D, 0x01, TimTP(1000, 0, -1500, 2318)),
      Frame(0x01, 0x35, NavSat({{0, 5, 40, 30, 100, SatFlags(true)},
                                {6, 3, 35, 60, 200, SatFlags(false)}})),
      Frame(0x0A, 0x31, MonSpan({{128, 128000000, 500000, 1500000000, 20}})),
      {0x62, 0xB5},
  });
  Outcome expected;
  expected.decoded = 5; // POSLLH, DOP, VELNED, TIM-TP, NAV-SAT
  expected.pulses = 1;
  expected.spectra = 1;
  expected.latitude = 481173000 * 1e-7;
  expected.longitude = 115166000 * 1e-7;
  expected.ppsError = -1500 * 1e-12;
  expected.pdop = 152 * 0.01f;
  expected.speed = 36.0f;
  expected.satellites = 2;
  expected.validity = gnss::PositionValid;
  expected.framing = 1; // the trailing sync byte

  const Outcome whole = Observe([&](TestUBX& d) { d.Feed(stream); });
  EXPECT_EQ(whole, expected);

  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    const Outcome split = Observe([&](TestUBX& d) {
      d.Parse(stream.data(), cut);
      d.Parse(stream.data() + cut, stream.size() - cut);
    });
    ASSERT_EQ(split, expected) << "split at " << cut;
  }
  const Outcome bytewise = Observe([&](TestUBX& d) {
    for (uint8_t b : stream) d.Parse(&b, 1);
  });
  EXPECT_EQ(bytewise, expected);
}

// Noise may open a frame announcing up to PayloadMax bytes; once that many
// bytes have gone by, decoding resumes. Nothing held grows past two of the
// longest frames.
TEST(gnssUBX, RandomBytesThenGoodFrame) {
  std::mt19937 rng(20240612);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> chunk(1, 700);
  TestUBX d;
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  d.OnRFSpectrum = [](uint64_t, const float*, uint64_t, double, double, float, float) {};
  Bytes noise(200000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(byte(rng));
  for (size_t i = 0; i < noise.size();) {
    const size_t n = std::min(chunk(rng), noise.size() - i);
    d.Parse(noise.data() + i, n);
    i += n;
    ASSERT_LE(d.held.size(), 2 * (gnssUBX::FrameMax + 2));
    ASSERT_EQ(d.heldSums.size(), d.held.size() + 1);
  }
  d.Feed(Bytes(gnssUBX::FrameMax, 0));
  ASSERT_EQ(d.framingState, 0);
  const int before = decoded;
  d.Feed(DopFrame(321));
  EXPECT_EQ(decoded, before + 1);
  EXPECT_FLOAT_EQ(d.pdop, 3.21f);
}

// A header announcing the longest payload taken, whose bytes are still
// coming: the frames that arrive meanwhile are taken as its payload; once
// its check fails they are searched again and decoded, and so is the frame
// that was cut at its end.
TEST(gnssUBX, LongestAnnouncedFrameIsBounded) {
  TestUBX d;
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  const uint8_t lo = gnssUBX::PayloadMax & 0xFF, hi = gnssUBX::PayloadMax >> 8;
  const Bytes header = {0xB5, 0x62, 0x01, 0x04, lo, hi};
  d.Feed(header);

  const Bytes dop = DopFrame(150);
  Bytes body; // its payload bytes: good frames, cut to fit
  while (body.size() < gnssUBX::PayloadMax) body.insert(body.end(), dop.begin(), dop.end());
  body.resize(gnssUBX::PayloadMax);
  for (size_t i = 0; i < body.size(); i += 1024) {
    d.Parse(body.data() + i, std::min<size_t>(1024, body.size() - i));
    ASSERT_LE(d.held.size(), 2 + gnssUBX::FrameMax);
  }
  EXPECT_EQ(decoded, 0);
  EXPECT_EQ(d.held.size(), 6u + gnssUBX::PayloadMax);
  EXPECT_EQ(d.framingState, 2);

  // Check bytes that do not match: the frame is dropped, the whole frames
  // inside it are decoded, and the one cut at its end waits for its rest.
  Bytes whole = Cat({Bytes(header.begin() + 2, header.end()), body});
  uint8_t a, b;
  Checksum(whole.data(), whole.size(), a, b);
  const Bytes checkBytes = {static_cast<uint8_t>(a + 1), b};
  d.Feed(checkBytes);
  const int inside = static_cast<int>(gnssUBX::PayloadMax / dop.size());
  EXPECT_EQ(decoded, inside);
  EXPECT_EQ(d.framingState, 2);
  EXPECT_LE(d.received.capacity(), gnssUBX::FrameMax);

  // Its rest, then a frame: the cut one fails its check too, and the frame
  // after it is found inside it.
  const size_t cut = gnssUBX::PayloadMax % dop.size();
  const Bytes rest = Cat({Bytes(dop.begin() + cut + 2, dop.end()), DopFrame(275)});
  d.Feed(rest);
  EXPECT_EQ(decoded, inside + 1);
  EXPECT_FLOAT_EQ(d.pdop, 2.75f);
  EXPECT_EQ(d.framingState, 0);
  EXPECT_LE(d.held.size(), 2 * (gnssUBX::FrameMax + 2));
}

// No message is longer than PayloadMax: a longer length is a broken frame at
// once, and the frame right after its header is decoded without waiting for
// the bytes it announced.
TEST(gnssUBX, LengthAboveLongestMessageIsBrokenAtOnce) {
  const size_t lengths[] = {gnssUBX::PayloadMax + 1, 0x8000, 0xFF00, 0xFFFF};
  for (size_t n : lengths) {
    for (bool apart : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (apart ? ", frame in the next block" : ""));
      TestUBX d;
      int decoded = 0;
      d.OnDecoded = [&] { ++decoded; };
      const Bytes header = {0xB5, 0x62, 0x01, 0x02, static_cast<uint8_t>(n),
                            static_cast<uint8_t>(n >> 8)};
      if (apart) {
        d.Feed(header);
        EXPECT_EQ(d.framingState, 0);
        d.Feed(DopFrame(412));
      } else {
        d.Feed(Cat({header, DopFrame(412)}));
      }
      EXPECT_EQ(decoded, 1);
      EXPECT_FLOAT_EQ(d.pdop, 4.12f);
      EXPECT_EQ(d.framingState, 0);
      EXPECT_TRUE(d.held.empty());
    }
  }
}

// Where the frames of a recording that pass their check start, in order.
std::vector<size_t> GoodFrameStarts(const Bytes& recording) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 8 <= recording.size();) {
    const size_t n = recording[at + 4] | recording[at + 5] << 8;
    uint8_t a, b;
    if (recording[at] == 0xB5 && recording[at + 1] == 0x62 && at + 8 + n <= recording.size() &&
        (Checksum(recording.data() + at + 2, n + 4, a, b),
         a == recording[at + 6 + n] && b == recording[at + 7 + n])) {
      starts.push_back(at);
      at += 8 + n;
    } else {
      ++at;
    }
  }
  return starts;
}

// One corrupted length in a real recording costs that frame alone: the
// frames it swallowed are found again. Each case changes one length byte of
// one frame of an M8T recording; the stream goes on afterwards (filler), as
// a live one would.
TEST(gnssUBX, CorruptedLengthCostsOneFrame) {
  std::ifstream in(std::string(ORB_TEST_DATA) + "/u-blox-m8t-time.log", std::ios::binary);
  ASSERT_TRUE(in);
  Bytes recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  recording.insert(recording.end(), gnssUBX::FrameMax, 0);

  // Where the recording's frames start.
  const std::vector<size_t> frames = GoodFrameStarts(recording);
  ASSERT_GT(frames.size(), 1500u);

  const auto updates = [](const Bytes& stream) {
    TestUBX d;
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    for (size_t i = 0; i < stream.size(); i += 1024)
      d.Parse(stream.data() + i, std::min<size_t>(1024, stream.size() - i));
    return decoded;
  };
  const int all = updates(recording);
  ASSERT_EQ(all, 756);

  struct Change {
    const char* name;
    size_t at; // 4 length low byte, 5 high byte
    uint8_t to(uint8_t was) const { return at == 5 ? uint8_t(was ^ mask) : uint8_t(was + mask); }
    uint8_t mask;
  };
  const Change changes[] = {
      {"length + 65280 at most", 5, 0xFF},
      {"length + 4096", 5, 0x10},
      {"length + 1", 4, 1},
      {"length - 1", 4, 0xFF},
  };
  for (const Change& c : changes) {
    // Every 31st frame: all the recording's message kinds, in a few seconds.
    for (size_t f = 0; f < frames.size(); f += 31) {
      Bytes stream = recording;
      uint8_t& byte = stream[frames[f] + c.at];
      byte = c.to(byte);
      const int decoded = updates(stream);
      ASSERT_GE(decoded, all - 1) << c.name << ", frame " << f << " at " << frames[f];
      ASSERT_LE(decoded, all) << c.name << ", frame " << f << " at " << frames[f];
    }
  }
}

// The longest length taken, with the right check bytes, is a frame like any
// other; one byte longer, even with the right check bytes, is not.
TEST(gnssUBX, LongestFrameDecodes) {
  for (size_t n : {gnssUBX::PayloadMax, gnssUBX::PayloadMax + 1}) {
    SCOPED_TRACE(n);
    TestUBX d;
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    Bytes payload = DOP(0, 480, 0, 0, 0);
    payload.resize(n, 0xAA);
    d.Feed(Cat({Frame(0x01, 0x04, payload), DopFrame(123)}));
    const bool taken = n <= gnssUBX::PayloadMax;
    EXPECT_EQ(decoded, taken ? 2 : 1);
    EXPECT_FLOAT_EQ(d.pdop, 1.23f);
    EXPECT_LE(d.received.capacity(), gnssUBX::FrameMax);
  }
}

// What the decoder makes of a stream: one line per decoded message, with
// the frame it came from and the data model after it.
struct Trace {
  std::vector<std::string> lines;

  void Attach(TestUBX& d) {
    d.OnDecoded = [this, &d] { Add(d, "decoded"); };
    d.OnTimePulse = [this, &d] { Add(d, "pulse"); };
    d.OnRFSpectrum = [this, &d](uint64_t block, const float* levels, uint64_t, double first,
                                double, float, float) {
      lines.push_back("spectrum " + std::to_string(block) + " " + std::to_string(first) + " " +
                      std::to_string(levels[100]) + " of " + Frame(d));
    };
  }
  static std::string Frame(const TestUBX& d) {
    const Bytes& f = d.received;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02X-%02X %zu", f.size() > 0 ? f[0] : 0,
                  f.size() > 1 ? f[1] : 0, f.size());
    return buf;
  }
  void Add(const TestUBX& d, const char* what) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %s lat %.7f lon %.7f pdop %.2f tdop %.2f pps %.3f %.12f "
                  "sats %zu valid %u model %u",
                  what, Frame(d).c_str(), d.latitude, d.longitude, double(d.pdop),
                  double(d.tdop), d.ppsTime, d.ppsError, d.satellites.size(),
                  unsigned(d.validity), unsigned(d.model));
    lines.push_back(buf);
  }
};

Bytes ReadRecording(const char* name) {
  std::ifstream in(std::string(ORB_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The frames of a recording that pass their check, in order.
std::vector<Bytes> GoodFrames(const Bytes& recording) {
  std::vector<Bytes> frames;
  for (const size_t at : GoodFrameStarts(recording)) {
    const size_t n = recording[at + 4] | recording[at + 5] << 8;
    frames.emplace_back(recording.begin() + at, recording.begin() + at + 8 + n);
  }
  return frames;
}

std::vector<std::string> TraceOf(const Bytes& stream, size_t block) {
  TestUBX d;
  Trace t;
  t.Attach(d);
  for (size_t i = 0; i < stream.size(); i += block)
    d.Parse(stream.data() + i, std::min(block, stream.size() - i));
  t.lines.push_back("framing " + std::to_string(d.framingState));
  return t.lines;
}

// The frames of two real recordings with broken frames between them: a run
// of headers that announce 65535 bytes, headers of the longest length taken
// whose check fails after they swallowed the frames that followed, frames
// with a corrupted byte, a cut frame, lengths corrupted up and down, and
// stray sync bytes. Every real frame is decoded once, in order, nothing
// else is, and the outcome is the same for every block size.
TEST(gnssUBX, CorruptedStreamSameForEveryBlockSize) {
  std::vector<Bytes> good = GoodFrames(ReadRecording("u-blox-m8t-time.log"));
  const std::vector<Bytes> span = GoodFrames(ReadRecording("mon_span.ubx"));
  good.insert(good.end(), span.begin(), span.end());
  ASSERT_GT(good.size(), 1500u);

  const Bytes pattern = {0xB5, 0x62, 0x01, 0x02, 0xFF, 0xFF};
  auto repeated = [](const Bytes& b, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  auto lengthPlus = [](Bytes f, int delta) {
    const size_t n = (f[4] | f[5] << 8) + delta;
    f[4] = static_cast<uint8_t>(n);
    f[5] = static_cast<uint8_t>(n >> 8);
    return f;
  };
  const uint8_t lo = gnssUBX::PayloadMax & 0xFF, hi = gnssUBX::PayloadMax >> 8;
  Bytes clean, stream;
  for (size_t k = 0; k < good.size(); ++k) {
    const Bytes& f = good[k];
    clean.insert(clean.end(), f.begin(), f.end());
    Bytes broken;
    switch (k % 23) {
    case 1: broken = repeated(pattern, 40); break;
    case 4: broken = {0xB5, 0x62, 0x01, 0x07, lo, hi}; break; // swallows what follows
    case 7: broken = WithByte(f, f.size() / 2, 0x5A); break;
    case 10: broken = Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2)); break;
    case 13: broken = lengthPlus(f, 256); break;
    case 16: broken = lengthPlus(f, -1); break;
    case 18: broken = WithByte(f, 5, 0x80); break; // high length byte: far too long
    case 20: broken = {0xB5, 0xB5, 0x00, 0x62, 0xB5}; break;
    default: break;
    }
    stream.insert(stream.end(), broken.begin(), broken.end());
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // The stream goes on, as a live one would, so that every frame settles.
  stream.insert(stream.end(), gnssUBX::FrameMax, 0);
  clean.insert(clean.end(), gnssUBX::FrameMax, 0);

  const std::vector<std::string> expected = TraceOf(clean, clean.size());
  ASSERT_GT(expected.size(), 900u);
  for (size_t block : {stream.size(), size_t(1), size_t(2), size_t(3), size_t(5), size_t(7),
                       size_t(64), size_t(1000), size_t(4096), gnssUBX::FrameMax,
                       gnssUBX::FrameMax + 3, size_t(65536)}) {
    const std::vector<std::string> got = TraceOf(stream, block);
    ASSERT_EQ(got.size(), expected.size()) << "block " << block;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], expected[i]) << "block " << block << ", line " << i;
  }
}

// A short corrupted stream split in two at every offset: the same outcome.
TEST(gnssUBX, CorruptedStreamSplitAtEveryOffset) {
  const Bytes a = DopFrame(111), b = Frame(0x01, 0x02, PosLLH(1, 2, 3, 4, 5, 6));
  const Bytes c = Frame(0x0D, 0x01, TimTP(1000, 0, -1500, 2318));
  auto lengthPlus = [](Bytes f, int delta) {
    const size_t n = (f[4] | f[5] << 8) + delta;
    f[4] = static_cast<uint8_t>(n);
    f[5] = static_cast<uint8_t>(n >> 8);
    return f;
  };
  const Bytes stream = Cat({
      {0xB5, 0x62, 0x01, 0x02, 0xFF, 0xFF, 0xB5, 0x62, 0x01, 0x02, 0xFF, 0xFF},
      a,
      lengthPlus(b, 40), // swallows the frames after it
      c,
      WithByte(a, 9, 1),
      b,
      Bytes(a.begin(), a.begin() + 10),
      c,
      {0xB5, 0xB5, 0x62}, // with the sync pair of the next frame: a length of 513
      b,
      lengthPlus(c, -2),
      a,
      Bytes(600, 0),
  });
  const std::vector<std::string> expected = TraceOf(Cat({a, c, b, c, b, a}), 1);
  ASSERT_EQ(expected.size(), 9u); // six updates, two pulses, the framing state
  EXPECT_EQ(TraceOf(stream, stream.size()), expected);
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TestUBX d;
    Trace t;
    t.Attach(d);
    d.Parse(stream.data(), cut);
    d.Parse(stream.data() + cut, stream.size() - cut);
    t.lines.push_back("framing " + std::to_string(d.framingState));
    ASSERT_EQ(t.lines, expected) << "split at " << cut;
  }
}
