// Real TSIP recordings (tests/data, with their licences) through the decoder.
// The expected values were read off the recordings with a separate decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/engine/tsip/tsipPackets.h"

using namespace tsiptest;

namespace {

// The receiver's bytes, after the recorder's header lines that begin with "#".
Bytes Recording(const char* name) {
  std::ifstream in(std::string(ORB_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  const Bytes all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t pos = 0;
  while (pos < all.size() && all[pos] == '#') {
    while (pos < all.size() && all[pos] != '\n') ++pos;
    ++pos;
  }
  return Bytes(all.begin() + static_cast<ptrdiff_t>(std::min(pos, all.size())), all.end());
}

struct Status {
  uint16_t minorAlarms;
  uint8_t decodingStatus;
  bool operator==(const Status&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Status& s) {
  return os << "{0x" << std::hex << s.minorAlarms << std::dec << ", " << int(s.decodingStatus)
            << "}";
}

struct RecordingCase {
  const char* file;
  size_t bytes;         // after the header
  int decoded;          // 8F-AB and 8F-AC packets
  int supplemental;     // 8F-AC packets
  // The last values.
  double latitude, longitude, altitude;
  uint8_t receiverMode, surveyProgress;
  float ppsOffset, clockOffset, temperature, quantisation;
  double timeOfDay;
  float weekTime, utcOffset;
  uint8_t timingFlags;
  // Minor alarms and decoding status as they changed from one 8F-AC to the next.
  std::vector<Status> statusChanges;
};

// Resolution SMTx going from its surveyed position to dead reckoning and
// back; a Thunderbolt in a steady state.
const RecordingCase kRecordings[] = {
    {"trimble-smtx-dr.log", 6390, 76, 38,
     44.068849581169786, -121.3140767489475, 1107.375071411133, 7, 100,
     -683894.375f, -128.97039794921875f, 34.809486389160156f, -3.9603729248046875f * 1e-9f,
     22 * 3600 + 23 * 60 + 43, 80623 - 18, 18, 0x00,
     {{0x0, 0}, {0x2, 0}, {0xA, 8}, {0xC, 8}, {0x8, 8}, {0x0, 0}, {0x8, 8}, {0x0, 0}}},
    {"thunderbolt.tsip", 9946, 211, 106,
     -37.78524662204931, 145.12535451553796, 157.54852713737637, 7, 100,
     9.215474128723145f, 0.0032789420802146196f, 42.74998092651367f, 0.0f,
     34 * 60, 520456 - 16, 16, 0x03,
     {{0xC0, 0}}},
};

TEST(gnssTSIPRecording, LastValuesAndStatusChanges) {
  for (const RecordingCase& c : kRecordings) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = Recording(c.file);
    ASSERT_EQ(bytes.size(), c.bytes);
    TestTSIP d(kJdn2026Dec13);
    int decoded = 0, supplemental = 0;
    std::vector<Status> changes;
    float lastPpsOffset = d.ppsOffset;
    d.OnDecoded = [&] {
      ++decoded;
      // Bitwise: a PPS offset still unreported (NaN) is no new one.
      if (std::memcmp(&d.ppsOffset, &lastPpsOffset, sizeof lastPpsOffset) == 0) return;
      // A new PPS offset: an 8F-AC has just been decoded.
      lastPpsOffset = d.ppsOffset;
      ++supplemental;
      const Status s{d.minorAlarms.load(), d.decodingStatus};
      if (changes.empty() || !(changes.back() == s)) changes.push_back(s);
    };
    d.Feed(bytes);
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_EQ(supplemental, c.supplemental);
    EXPECT_EQ(changes, c.statusChanges);
    EXPECT_NEAR(d.latitude, c.latitude, 1e-9);
    EXPECT_NEAR(d.longitude, c.longitude, 1e-9);
    EXPECT_NEAR(d.altitude, c.altitude, 1e-6);
    EXPECT_EQ(d.receiverMode, c.receiverMode);
    EXPECT_EQ(d.surveyProgress.load(), c.surveyProgress);
    EXPECT_EQ(d.ppsOffset, c.ppsOffset);
    EXPECT_EQ(d.clockOffset, c.clockOffset);
    EXPECT_EQ(d.temperature, c.temperature);
    EXPECT_EQ(d.quantisation, c.quantisation);
    EXPECT_EQ(d.timeOfDay, c.timeOfDay);
    EXPECT_EQ(d.weekTime, c.weekTime);
    EXPECT_EQ(d.utcOffset, c.utcOffset);
    EXPECT_EQ(d.timingFlags.load(), c.timingFlags);
    // Neither is one of the three models the decoder knows.
    EXPECT_EQ(d.model, gnss::ModelUnknown);
  }
}

// The recorded dates, as shown on the day of the test and after the next
// rollover of the 10-bit GPS week.
TEST(gnssTSIPRecording, DateAndWeek) {
  struct Case {
    const char* file;
    uint32_t today;
    uint16_t year;
    uint8_t month, day;
    uint16_t fullWeek;
  };
  constexpr uint32_t kJdn2045Jan01 = 2467982;
  const Case cases[] = {
      {"trimble-smtx-dr.log", kJdn2026Dec13, 2024, 2, 18, 2302},
      {"trimble-smtx-dr.log", kJdn2045Jan01, 2043, 10, 4, 2302 + 1024},
      {"thunderbolt.tsip", kJdn2026Dec13, 2015, 6, 20, 1849},
      {"thunderbolt.tsip", kJdn2045Jan01, 2035, 2, 3, 1849 + 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " today " << c.today);
    TestTSIP d(c.today);
    d.Feed(Recording(c.file));
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.fullWeek, c.fullWeek);
  }
}

// The SMTx selection packets: TDOP only, and four satellites at the end.
TEST(gnssTSIPRecording, SelectionPacket) {
  TestTSIP d(kJdn2026Dec13);
  d.Feed(Recording("trimble-smtx-dr.log"));
  EXPECT_EQ(d.tdop, 1.0f);
  EXPECT_EQ(d.pdop, 0.0f);
  EXPECT_EQ(d.hdop, 0.0f);
  EXPECT_EQ(d.vdop, 0.0f);
}

// Fed in blocks of every size from 1 to 64 bytes, the recordings decode as
// they do in one go.
TEST(gnssTSIPRecording, BlockSizeDoesNotMatter) {
  for (const RecordingCase& c : kRecordings) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = Recording(c.file);
    TestTSIP whole(kJdn2026Dec13);
    Log wholeLog;
    wholeLog.Attach(whole);
    whole.Feed(bytes);
    for (size_t block = 1; block <= 64; ++block) {
      SCOPED_TRACE(block);
      TestTSIP d(kJdn2026Dec13);
      Log log;
      log.Attach(d);
      for (size_t at = 0; at < bytes.size(); at += block)
        d.Parse(bytes.data() + at, std::min(block, bytes.size() - at));
      ASSERT_EQ(Capture(d), Capture(whole));
      ASSERT_EQ(log.sent, wholeLog.sent);
      ASSERT_EQ(log.decoded, wholeLog.decoded);
    }
  }
}

} // namespace
