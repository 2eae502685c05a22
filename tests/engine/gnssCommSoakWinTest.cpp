// A minute of a u-blox at 115200 baud with the line saturated by NAV-SAT and
// NAV-SIG (the simulator's --fast): every frame the simulator sent whole
// reaches the decoders and every NAV message is decoded, and neither the
// memory manager's zones nor the process's private bytes grow once the
// connection has settled. Runs under tests/engine/serial_peer.py with the
// simulator on the first port (see tests/CMakeLists.txt).
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gnssComm.h"
#include "foundation/mem.h"
#include "tests/engine/serPortTestPeer.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tools/bench/privateBytesWin.h"

namespace {

using namespace sertest;
using Bytes = std::vector<uint8_t>;

// The simulator's frame names, so its counts can be compared with ours.
struct UbxName {
  uint8_t cls, id;
  const char* name;
};
const UbxName kUbxNames[] = {
    {0x01, 0x02, "NAV-POSLLH"}, {0x01, 0x04, "NAV-DOP"},    {0x01, 0x12, "NAV-VELNED"},
    {0x01, 0x21, "NAV-TIMEUTC"}, {0x01, 0x30, "NAV-SVINFO"}, {0x01, 0x35, "NAV-SAT"},
    {0x01, 0x43, "NAV-SIG"},    {0x05, 0x00, "ACK-NAK"},    {0x05, 0x01, "ACK-ACK"},
    {0x06, 0x00, "CFG-PRT"},    {0x06, 0x01, "CFG-MSG"},    {0x06, 0x04, "CFG-RST"},
    {0x06, 0x09, "CFG-CFG"},    {0x06, 0x31, "CFG-TP5"},    {0x06, 0x3E, "CFG-GNSS"},
    {0x06, 0x8A, "CFG-VALSET"}, {0x06, 0x8B, "CFG-VALGET"}, {0x06, 0x8C, "CFG-VALDEL"},
    {0x0A, 0x04, "MON-VER"},    {0x0A, 0x31, "MON-SPAN"},   {0x0A, 0x36, "MON-COMMS"},
    {0x0D, 0x01, "TIM-TP"},
};

std::string UbxFrameName(uint8_t cls, uint8_t id) {
  for (const UbxName& n : kUbxNames)
    if (n.cls == cls && n.id == id)
      return std::string("UBX-") + n.name;
  char text[16];
  std::snprintf(text, sizeof text, "UBX-%02X-%02X", cls, id);
  return text;
}

// Whole UBX frames with a good checksum, counted by name; a framer of its
// own beside the decoder, fed the same blocks.
class UbxCounter {
public:
  void Feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
      Step(data[i]);
  }
  std::map<std::string, uint64_t> counts;
  uint64_t badChecksums = 0;

private:
  void Step(uint8_t b) {
    if (frame_.empty()) {
      if (b == 0xB5)
        frame_.push_back(b);
      return;
    }
    if (frame_.size() == 1) {
      if (b == 0x62)
        frame_.push_back(b);
      else if (b != 0xB5)
        frame_.clear();
      return;
    }
    frame_.push_back(b);
    if (frame_.size() < 6)
      return;
    const size_t total = 8 + size_t(frame_[4] | frame_[5] << 8);
    if (frame_.size() < total)
      return;
    uint8_t a = 0, c = 0;
    for (size_t k = 2; k < total - 2; ++k) {
      a = uint8_t(a + frame_[k]);
      c = uint8_t(c + a);
    }
    if (a == frame_[total - 2] && c == frame_[total - 1])
      ++counts[UbxFrameName(frame_[2], frame_[3])];
    else
      ++badChecksums;
    frame_.clear();
  }
  Bytes frame_;
};

// The NAV and TIM frames: each one the decoder takes is reported as new data.
uint64_t NavAndTimFrames(const std::map<std::string, uint64_t>& counts) {
  uint64_t n = 0;
  for (const auto& [name, count] : counts)
    if (name.rfind("UBX-NAV-", 0) == 0 || name.rfind("UBX-TIM-", 0) == 0)
      n += count;
  return n;
}

// Sync, class, id, length, payload, Fletcher check.
Bytes Ubx(uint8_t cls, uint8_t id, const Bytes& payload) {
  return ubxtest::Frame(cls, id, payload);
}

// The simulator's --count-file: {"sent": {"UBX-NAV-SAT": 12, ...}, ...,
// "bytes_overrun": 0}. Only the parts read here are parsed.
struct SimCounts {
  std::map<std::string, uint64_t> sent;
  uint64_t bytesOverrun = 0;
  bool valid = false;
};

SimCounts ReadSimCounts(int com) {
  SimCounts c;
  const std::string text = ReadWhole(PeerFile(com, ".simcount"));
  const size_t sent = text.find("\"sent\"");
  if (sent == std::string::npos)
    return c;
  const size_t open = text.find('{', sent);
  const size_t close = text.find('}', open);
  if (open == std::string::npos || close == std::string::npos)
    return c;
  for (size_t at = open; at < close;) {
    const size_t q1 = text.find('"', at);
    if (q1 == std::string::npos || q1 > close)
      break;
    const size_t q2 = text.find('"', q1 + 1);
    const size_t colon = text.find(':', q2);
    if (q2 == std::string::npos || colon == std::string::npos || colon > close)
      break;
    c.sent[text.substr(q1 + 1, q2 - q1 - 1)] = std::strtoull(text.c_str() + colon + 1, nullptr, 10);
    at = colon + 1;
  }
  const size_t overrun = text.find("\"bytes_overrun\"");
  if (overrun != std::string::npos)
    c.bytesOverrun = std::strtoull(text.c_str() + text.find(':', overrun) + 1, nullptr, 10);
  c.valid = true;
  return c;
}

// Only the UBX frames: the NMEA the receiver talks before it is configured is
// read by no counter here.
std::map<std::string, uint64_t> UbxOnly(const std::map<std::string, uint64_t>& counts) {
  std::map<std::string, uint64_t> out;
  for (const auto& [name, count] : counts)
    if (name.rfind("UBX-", 0) == 0)
      out[name] = count;
  return out;
}

using bench::PrivateBytes;

int SoakSeconds() {
  const char* text = std::getenv("ORB_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

// The connection, with the serial data handler replaced by one that feeds
// the test's framer and then the decoders, under a lock of its own so that
// both counts can be read at one instant.
struct SoakConnection {
  gnssComm comm;
  std::mutex mutex;
  UbxCounter framed;       // guarded by mutex
  uint64_t newData = 0;    // guarded by mutex (OnNewData runs inside Parse)
  uint64_t bytesRead = 0;  // guarded by mutex

  explicit SoakConnection(int com) {
    comm.name = PortName(com);
    comm.ubxOnly = 1;
    comm.OnNewData = [this] { ++newData; };
    comm.OnData = [this](std::vector<uint8_t>& block) {
      std::lock_guard<std::mutex> lock(mutex);
      bytesRead += block.size();
      framed.Feed(block.data(), block.size());
      comm.Parse(block.data(), block.size());
    };
  }
  ~SoakConnection() { comm.Stop(); }

  struct Snapshot {
    std::map<std::string, uint64_t> framed;
    uint64_t newData;
    uint64_t bytesRead;
    uint64_t badChecksums;
  };
  Snapshot Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return {framed.counts, newData, bytesRead, framed.badChecksums};
  }
  bool Configured() {
    syncLock::Guard guard(comm.decoderLock);
    return comm.ubx && comm.ubx->model != gnss::ModelUnknown && comm.ubx->state == gnssUBX::Idle;
  }
};

std::string Describe(const std::map<std::string, uint64_t>& counts) {
  std::string text;
  for (const auto& [name, count] : counts)
    text += name + "=" + std::to_string(count) + " ";
  return text;
}

// The accessor the soak relies on: an allocation shows in the total, and
// freeing it gives the bytes back.
TEST(GnssCommSoakMemory, InUseFollowsAllocations) {
  const size_t before = memInUse();
  void* p = memAlloc(100000);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(memInUse(), before + 100000);
  memFree(p);
  EXPECT_EQ(memInUse(), before);
}

TEST(GnssCommSoak, SaturatedUbloxLosesNothingAndDoesNotGrow) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  const int seconds = SoakSeconds();
  SoakConnection c(com);
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(WaitFor([&] {
    return c.comm.identified == 1 && c.comm.protocol == gnssComm::ProtocolUBX;
  }, 90));
  ASSERT_TRUE(WaitFor([&] { return c.Configured(); }, 60));
  // The configuration turned NAV-SAT and NAV-SIG on, so the line fills up.
  ASSERT_TRUE(WaitFor([&] {
    const auto counts = c.Take().framed;
    return counts.count("UBX-NAV-SIG") && counts.count("UBX-NAV-SAT");
  }, 20));

  // A few seconds to settle: buffers reach their working sizes.
  Sleep(5000);
  const SoakConnection::Snapshot start = c.Take();
  const size_t memStart = memInUse();
  const size_t privateStart = PrivateBytes();
  ASSERT_GT(privateStart, 0u);
  size_t memPeak = memStart, privatePeak = privateStart;
  for (int s = 0; s < seconds; ++s) {
    Sleep(1000);
    memPeak = std::max(memPeak, memInUse());
    privatePeak = std::max(privatePeak, PrivateBytes());
  }
  const SoakConnection::Snapshot end = c.Take();
  const size_t memEnd = memInUse();
  const size_t privateEnd = PrivateBytes();

  // Every NAV and TIM frame of the minute was decoded and reported.
  const uint64_t navFrames = NavAndTimFrames(end.framed) - NavAndTimFrames(start.framed);
  EXPECT_EQ(end.newData - start.newData, navFrames);
  EXPECT_EQ(end.badChecksums, 0u);
  // The line was really full: NAV-SIG alone is several frames a second.
  EXPECT_GE(end.framed.at("UBX-NAV-SIG") - start.framed.at("UBX-NAV-SIG"),
            uint64_t(seconds) * 3);

  // Memory: only a small slack for the host's own bookkeeping.
  EXPECT_LE(memEnd, memStart + 64 * 1024) << "memory manager zones, start " << memStart;
  EXPECT_LE(memPeak, memStart + 256 * 1024);
  EXPECT_LE(privateEnd, privateStart + 4 * 1024 * 1024) << "private bytes, start " << privateStart;
  std::printf("soak: %d s, %llu bytes read, %llu NAV/TIM frames, zones %zu -> %zu (peak %zu), "
              "private bytes %zu -> %zu (peak %zu)\n",
              seconds, static_cast<unsigned long long>(end.bytesRead - start.bytesRead),
              static_cast<unsigned long long>(navFrames), memStart, memEnd, memPeak, privateStart,
              privateEnd, privatePeak);

  // Silence the receiver (UBX output of UART1 off, RAM layer), so the
  // simulator's counts come to rest: then each UBX frame it delivered whole
  // must have been framed here, once.
  Bytes valset = {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x74, 0x10, 0x00};
  const Bytes frame = Ubx(0x06, 0x8A, valset);
  c.comm.Write(frame.data(), frame.size());
  uint64_t lastRead = 0;
  ASSERT_TRUE(WaitFor([&] {
    const uint64_t read = c.Take().bytesRead;
    const bool quiet = read == lastRead;
    lastRead = read;
    Sleep(1000);
    return quiet;
  }, 30)) << "the receiver did not go quiet";
  SimCounts sim;
  const auto ours = UbxOnly(c.Take().framed);
  WaitFor([&] {
    sim = ReadSimCounts(com);
    return sim.valid && UbxOnly(sim.sent) == ours;
  }, 10);
  ASSERT_TRUE(sim.valid);
  EXPECT_EQ(Describe(UbxOnly(sim.sent)), Describe(ours));
  EXPECT_EQ(sim.bytesOverrun, 0u) << "the program did not keep up with the line";
}

} // namespace
