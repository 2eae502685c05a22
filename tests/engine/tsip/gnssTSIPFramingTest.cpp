// TSIP framing and the decoder's defence against bad input.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/tsip/tsipPackets.h"

using namespace tsiptest;

namespace {

// The identification step runs once per complete packet: from state 0 every
// second packet sends the hardware query, so the count of complete packets is
// twice the queries plus the state.
int CompletedPackets(const Log& log, const gnssTSIP& d) {
  for (const Bytes& f : log.sent) EXPECT_EQ(f, kHardwareQuery);
  return 2 * static_cast<int>(log.sent.size()) + d.identificationState;
}

struct FramingCase {
  const char* name;
  Bytes wire;
  int packets;
  Bytes last; // id and data of the last complete packet
};

const FramingCase kFraming[] = {
    {"plain packet", {0x10, 0x46, 0x08, 0x01, 0x10, 0x03}, 1, {0x46, 0x08, 0x01}},
    {"stuffed DLE as sub-code", {0x10, 0x8F, 0x10, 0x10, 0xAB, 0x01, 0x02, 0x10, 0x03}, 1,
     {0x8F, 0x10, 0xAB, 0x01, 0x02}},
    {"stuffed DLE last", {0x10, 0x46, 0x10, 0x10, 0x10, 0x03}, 1, {0x46, 0x10}},
    {"two stuffed DLEs", {0x10, 0x46, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}, 1, {0x46, 0x10, 0x10}},
    {"stuffed DLE before ETX data", {0x10, 0x46, 0x10, 0x10, 0x03, 0x10, 0x03}, 1,
     {0x46, 0x10, 0x03}},
    {"DLE as id is not a packet", {0x10, 0x10, 0x46, 0x00, 0x10, 0x03}, 0, {}},
    {"noise before a packet", {0x41, 0x42, 0x03, 0x10, 0x46, 0x00, 0x10, 0x03}, 1, {0x46, 0x00}},
    {"id only", {0x10, 0x41, 0x10, 0x03}, 1, {0x41}},
    {"DLE ETX alone", {0x10, 0x03}, 0, {}},
    {"back to back", {0x10, 0x46, 0x01, 0x10, 0x03, 0x10, 0x46, 0x02, 0x10, 0x03}, 2,
     {0x46, 0x02}},
    // A DLE followed by anything but DLE or ETX breaks the packet, and the
    // byte after it is not taken as a new id.
    {"broken packet dropped", {0x10, 0x46, 0x01, 0x10, 0x41, 0x02, 0x10, 0x03}, 0, {}},
    {"broken packet then a good one",
     {0x10, 0x46, 0x01, 0x10, 0x41, 0x10, 0x46, 0x02, 0x10, 0x03}, 1, {0x46, 0x02}},
    {"no end yet", {0x10, 0x46, 0x01, 0x02}, 0, {}},
};

TEST(gnssTSIPFraming, PacketsLikeTheTable) {
  for (const FramingCase& c : kFraming) {
    SCOPED_TRACE(c.name);
    TestTSIP d;
    Log log;
    log.Attach(d);
    d.Feed(c.wire);
    EXPECT_EQ(CompletedPackets(log, d), c.packets);
    if (c.packets > 0) {
      EXPECT_EQ(d.packet, c.last);
    }
  }
}

// Several packets with DLE bytes in their data, split in two at every offset
// and fed byte by byte: the decoder ends in the same state and says the same.
TEST(gnssTSIPFraming, SplitAtEveryOffset) {
  AcFields ac;
  ac.surveyProgress = 0x10;
  ac.minorAlarms = 0x1010;
  ac.ppsOffset = 16.0f;
  ac.latitudeDeg = 44.07;
  ac.longitudeDeg = -121.31;
  ac.altitude = 1107.4;
  const Bytes stream = Cat({
      {0x10, 0x10, 0x03}, // the tail of a packet the recording came in on
      Packet(0x46, {0x10, 0x10}),
      Packet(0x8F, Data8FAB(0x100010, 0x0810, 0x10, 0x03, 0x10, 0x10, 0x10, 0x10, 0x10, 0x2010)),
      Packet(0x8F, Data8FAC(ac)),
      Packet(0x56, Data56(-1, 0, 0)),
      Packet(0x87, {0x10, 0x03, 0x10}), // an id the decoder does not know
      Packet(0x8F, Data8FAD(0.25, 16, 16, 16, 16, 10, 2016)),
  });
  ASSERT_GT(std::count(stream.begin(), stream.end(), DLE), 30);

  TestTSIP whole;
  Log wholeLog;
  wholeLog.Attach(whole);
  whole.Feed(stream);
  ASSERT_EQ(whole.model, gnss::ModelAcutimeGold);
  ASSERT_EQ(whole.surveyProgress.load(), 0x10);
  ASSERT_EQ(whole.utcOffset, 16.0f);
  ASSERT_EQ(wholeLog.decoded, 4);

  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    TestTSIP split;
    Log splitLog;
    splitLog.Attach(split);
    split.Parse(stream.data(), cut);
    split.Parse(stream.data() + cut, stream.size() - cut);
    ASSERT_EQ(Capture(split), Capture(whole));
    ASSERT_EQ(splitLog.sent, wholeLog.sent);
    ASSERT_EQ(splitLog.decoded, wholeLog.decoded);
  }

  TestTSIP bytewise;
  Log bytewiseLog;
  bytewiseLog.Attach(bytewise);
  for (uint8_t b : stream) bytewise.Parse(&b, 1);
  EXPECT_EQ(Capture(bytewise), Capture(whole));
  EXPECT_EQ(bytewiseLog.sent, wholeLog.sent);
}

// ---------------------------------------------------------------- bad input

AcFields GoodAc() {
  AcFields ac;
  ac.receiverMode = 5;
  ac.surveyProgress = 37;
  ac.decodingStatus = 0;
  ac.ppsOffset = -12.5f;
  ac.temperature = 41.25f;
  ac.latitudeDeg = -37.785;
  ac.longitudeDeg = 145.125;
  ac.altitude = 157.5;
  return ac;
}

void ExpectGoodAc(const gnssTSIP& d) {
  EXPECT_EQ(d.receiverMode, 5);
  EXPECT_EQ(d.surveyProgress.load(), 37);
  EXPECT_EQ(d.ppsOffset, -12.5f);
  EXPECT_EQ(d.temperature, 41.25f);
  EXPECT_NEAR(d.latitude, -37.785, 1e-9);
  EXPECT_NEAR(d.longitude, 145.125, 1e-9);
}

struct OversizeCase {
  const char* name;
  Bytes body; // repeated after DLE and an id, never ended
};

TEST(gnssTSIPFraming, EndlessPacketIsAbandoned) {
  const OversizeCase cases[] = {
      {"plain bytes", {0x41}},
      {"stuffed DLEs among them", {0x41, 0x10, 0x10, 0x42}},
      {"only stuffed DLEs", {0x10, 0x10}},
  };
  const Bytes good = Packet(0x8F, Data8FAC(GoodAc()));
  for (const OversizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes endless = {DLE, 0x8F};
    while (endless.size() < 10000) endless.insert(endless.end(), c.body.begin(), c.body.end());
    TestTSIP d;
    d.identificationState = 3;
    Log log;
    log.Attach(d);
    for (size_t at = 0; at < endless.size(); at += 100) {
      d.Parse(endless.data() + at, std::min<size_t>(100, endless.size() - at));
      ASSERT_LE(d.packet.size(), gnssTSIP::PacketMax);
    }
    EXPECT_EQ(log.decoded, 0);
    // A stream that stops mid-pair leaves one DLE to pair with the next.
    d.Feed(Cat({good, good}));
    EXPECT_GE(log.decoded, 1);
    ExpectGoodAc(d);
  }
}

// The longest packet the buffer takes is still decoded; one byte more is not.
TEST(gnssTSIPFraming, PacketAtTheBound) {
  struct Case {
    const char* name;
    size_t padding;
    int decoded;
  };
  const Bytes ac = Data8FAC(GoodAc());
  const Case cases[] = {
      {"id and data fill the buffer", gnssTSIP::PacketMax - 1 - ac.size(), 1},
      {"one byte over", gnssTSIP::PacketMax - ac.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = ac;
    data.insert(data.end(), c.padding, 0x55);
    TestTSIP d;
    Log log;
    log.Attach(d);
    d.Feed(Packet(0x8F, data));
    EXPECT_EQ(log.decoded, c.decoded);
  }
}

TEST(gnssTSIPFraming, RandomBytes) {
  std::mt19937 rng(20240612);
  // Mostly DLE and ETX, so that many packets start and end.
  std::discrete_distribution<int> kind({3, 1, 6});
  std::uniform_int_distribution<int> byte(0, 255), chunk(1, 64);
  TestTSIP d;
  Log log;
  log.Attach(d);
  for (int round = 0; round < 20000; ++round) {
    Bytes b(static_cast<size_t>(chunk(rng)));
    for (uint8_t& x : b) {
      const int k = kind(rng);
      x = k == 0 ? DLE : k == 1 ? ETX : static_cast<uint8_t>(byte(rng));
    }
    d.Feed(b);
    ASSERT_LE(d.packet.size(), gnssTSIP::PacketMax);
    ASSERT_LE(d.framingState, 3);
  }
  ASSERT_TRUE(d.receiverMode <= 8 || d.receiverMode == gnssTSIP::ReceiverModeUnreported);
  // Whatever the noise left behind, two good packets get one through.
  const Bytes good = Packet(0x8F, Data8FAC(GoodAc()));
  d.Feed(Cat({good, good}));
  ExpectGoodAc(d);
}

// Packets of every id the decoder knows, with random lengths and contents.
TEST(gnssTSIPFraming, RandomPacketsOfKnownIds) {
  const uint8_t ids[] = {0x13, 0x1C, 0x41, 0x45, 0x46, 0x47, 0x4A, 0x4B,
                         0x55, 0x56, 0x5C, 0x6D, 0x84, 0x8F};
  const uint8_t subs[] = {0x83, 0x0B, 0xAB, 0xAC, 0xAD};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 90), pick(0, 13), sub(0, 4);
  TestTSIP d;
  Log log;
  log.Attach(d);
  for (int round = 0; round < 20000; ++round) {
    Bytes data(static_cast<size_t>(length(rng)));
    for (uint8_t& x : data) x = static_cast<uint8_t>(byte(rng));
    if (!data.empty() && byte(rng) < 200) data[0] = subs[sub(rng)];
    d.Feed(Packet(ids[pick(rng)], data));
    if (round % 50 == 0) d.nowNs += 1000000000;
    ASSERT_TRUE(d.receiverMode <= 8 || d.receiverMode == gnssTSIP::ReceiverModeUnreported);
  }
  EXPECT_GT(log.decoded, 1000);
}

// A packet cut anywhere, then good packets: the cut one is lost (with at
// most one more), and the stream recovers.
TEST(gnssTSIPFraming, TruncatedPacketThenGoodOnes) {
  const Bytes cut =
      Packet(0x8F, Data8FAB(0x100010, 0x0810, 0x10, 0x03, 0x10, 0x10, 0x10, 0x10, 0x10, 0x2010));
  const Bytes good = Packet(0x8F, Data8FAC(GoodAc()));
  for (size_t n = 1; n < cut.size(); ++n) {
    SCOPED_TRACE(n);
    TestTSIP d;
    d.identificationState = 3;
    Log log;
    log.Attach(d);
    d.Feed(Bytes(cut.begin(), cut.begin() + static_cast<ptrdiff_t>(n)));
    EXPECT_EQ(log.decoded, 0);
    d.Feed(Cat({good, good}));
    ASSERT_GE(log.decoded, 1);
    ExpectGoodAc(d);
  }
}

// Each handler with a packet of its real length changes the model; the same
// packet one byte shorter than the handler needs changes nothing, just like a
// packet of an unknown id.
struct ShortCase {
  const char* name;
  uint8_t id;
  Bytes data;           // a complete packet's data
  size_t shortLength;   // the longest length that is ignored
  uint8_t identification = 3;
};

TEST(gnssTSIPFraming, ShortPacketsAreIgnored) {
  AcFields ac = GoodAc();
  ac.minorAlarms = 0x0020;
  const ShortCase cases[] = {
      {"0x13 unknown hardware query", 0x13, {0x1C, 0x03}, 0},
      {"1C-83 hardware code", 0x1C, Data1C83(3001), 11, 0},
      {"0x41 GPS time", 0x41, Data41(100000, 2300, 18), 9},
      {"0x45 version", 0x45, Data45(), 9, 2},
      {"0x46 health", 0x46, {0x08, 0x01}, 0},
      {"0x47 levels, second entry cut", 0x47, Data47({{3, 40}, {7, 42}}), 10},
      {"0x47 count alone", 0x47, Data47({{3, 40}}), 1},
      {"0x4A single-precision fix", 0x4A, Data4A(44, -121, 1100, 80000), 19},
      {"0x4A between the two forms", 0x4A, Data4A(44, -121, 1100, 80000), 10},
      {"0x4A reference altitude", 0x4A, Data4AReference(-21.5f), 8},
      {"0x4B machine id", 0x4B, {0x5A, 0x08, 0x00}, 1},
      {"0x55 I/O options", 0x55, {0x00, 0x00, 0x00, 0x00}, 3},
      {"0x56 velocity", 0x56, Data56(3, 4, 0), 11},
      {"0x5C tracking", 0x5C, Data5C(7, 30, 120), 19},
      {"0x6D selection, ids cut", 0x6D, Data6D(1.5f, 0.9f, 1.2f, 0.8f, {3, 7}), 18},
      {"0x6D selection", 0x6D, Data6D(1.5f, 0.9f, 1.2f, 0.8f, {3, 7}), 16},
      {"0x84 double-precision fix", 0x84, Data84(44, -121, 1100, 80000), 35},
      {"8F-0B comprehensive time", 0x8F, Data8F0B(80000, 18, 2, 2024, 18, 44, -121, 1100), 65},
      {"8F-AB primary timing", 0x8F, Data8FAB(80586, 2302, 18, 0, 22, 23, 6, 18, 2, 2024), 16},
      {"8F-AC supplemental timing", 0x8F, Data8FAC(ac), 63},
      {"8F-AD primary UTC time", 0x8F, Data8FAD(0.5, 22, 23, 6, 18, 2, 2024), 17},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.shortLength, c.data.size());
    struct Run {
      Fields fields;
      std::vector<Bytes> sent;
      int decoded;
    };
    auto run = [&c](uint8_t id, const Bytes& data) {
      TestTSIP d;
      d.identificationState = c.identification;
      d.nowNs += 1000000000; // polls due
      std::vector<gnss::VisSat> list(2);
      list[0].id = 3;
      list[1].id = 7;
      d.SatellitesSwap(list);
      Log log;
      log.Attach(d);
      d.Feed(Packet(id, data));
      return Run{Capture(d), log.sent, log.decoded};
    };
    const Bytes shortData(c.data.begin(), c.data.begin() + static_cast<ptrdiff_t>(c.shortLength));
    const Run unknown = run(0xFE, shortData);
    const Run full = run(c.id, c.data);
    const Run cut = run(c.id, shortData);
    EXPECT_TRUE(full.fields != unknown.fields || full.sent != unknown.sent ||
                full.decoded != unknown.decoded)
        << "the complete packet must have an effect";
    EXPECT_EQ(cut.fields, unknown.fields);
    EXPECT_EQ(cut.sent, unknown.sent);
    EXPECT_EQ(cut.decoded, 0);
  }
}

} // namespace
