// The connection manager's core on a scripted line: detection of each kind
// of receiver through the format table, a line that answers only noise,
// bytes reaching the detected decoder, and stopping or destroying it while
// it detects. Runs on every platform (no COM port).
#include "engine/gnssCommCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "tests/engine/commPortFake.h"
#include "tests/engine/gnssCommFrames.h"

namespace {

using namespace commtest;
using Line = commPortFake::Line;
using std::chrono::seconds;

// ------------------------------------------------------------------ bytes

Bytes Recording(const char* file, size_t limit) {
  std::ifstream in(std::string(ORB_TEST_DATA) + "/" + file, std::ios::binary);
  Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The recorder's header lines come first.
  size_t at = 0;
  while (at < all.size() && all[at] == '#') {
    while (at < all.size() && all[at] != '\n')
      ++at;
    ++at;
  }
  all.erase(all.begin(), all.begin() + std::min(at, all.size()));
  if (all.size() > limit)
    all.resize(limit);
  return all;
}

// Cut after the last whole TSIP packet: DLE ETX after an odd run of DLEs.
Bytes WholeTsipPackets(Bytes b) {
  for (size_t end = b.size(); end >= 2; --end) {
    if (b[end - 1] != 0x03)
      continue;
    size_t dles = 0;
    while (dles + 1 < end && b[end - 2 - dles] == 0x10)
      ++dles;
    if (dles % 2 == 1) {
      b.resize(end);
      return b;
    }
  }
  return {};
}

// 4A: single-precision fix at 0.8 rad north.
Bytes TsipPosition() {
  Bytes data(20, 0);
  const float lat = 0.8f;
  uint32_t bits;
  std::memcpy(&bits, &lat, sizeof bits);
  for (int i = 0; i < 4; ++i)
    data[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
  return Tsip(0x4A, data);
}

// Noise as a receiver at the wrong rate gives; the same on every run.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

Line LineOf(const gnssCommCore::Format& f) { return {f.baud, f.dataBits, f.parity, f.stopBits}; }

// Start opens the line with the stored settings; the detection thread then
// runs through the format table from its first row.
void ExpectTableOrder(const std::vector<Line>& opens) {
  for (size_t i = 1; i < opens.size(); ++i)
    EXPECT_TRUE(opens[i] == LineOf(gnssCommCore::Formats[(i - 1) % gnssCommCore::FormatCount]))
        << "open " << i;
}

bool WrittenAt(const commPortFake::State& s, const Line& line, const Bytes& bytes) {
  Bytes all;
  for (const commPortFake::Written& w : s.writes)
    if (w.line == line)
      all.insert(all.end(), w.bytes.begin(), w.bytes.end());
  return Contains(all, bytes);
}

// ------------------------------------------------------------------ recorder

// What the connection reports through its callbacks.
class Recorder {
public:
  void Attach(gnssCommCore& comm) {
    comm.OnDetectedGNSS = [this] { Add('D'); };
    comm.OnNewData = [this] { Add('N'); };
    comm.OnProgress = [this](const char* text) {
      std::lock_guard<std::mutex> lock(mutex_);
      progress_.emplace_back(text);
      changed_.notify_all();
    };
    comm.OnRawData = [this](const std::vector<uint8_t>& block) {
      std::lock_guard<std::mutex> lock(mutex_);
      raw_.push_back(block);
      changed_.notify_all();
    };
  }
  std::string Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  std::vector<Bytes> Raw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
  }
  std::vector<std::thread::id> NewDataThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return newDataThreads_;
  }
  bool WaitForEvent(char e, seconds bound = seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound,
                             [&] { return events_.find(e) != std::string::npos; });
  }

private:
  void Add(char e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    if (e == 'N')
      newDataThreads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string events_;
  std::vector<std::string> progress_;
  std::vector<Bytes> raw_;
  std::vector<std::thread::id> newDataThreads_;
};

// The decoders present; the detection thread leaves only the detected one
// when it ends, which the tests wait for by polling under the lock.
bool DecodersAre(gnssCommCore& comm, bool nmea, bool tsip, bool ubx) {
  syncLock::Guard guard(comm.decoderLock);
  return bool(comm.nmea) == nmea && bool(comm.tsip) == tsip && bool(comm.ubx) == ubx;
}

template <class Pred> bool Eventually(Pred pred, seconds bound = seconds(20)) {
  // The detection thread ends right after identifying; nothing signals it,
  // so this checks in short waits on a private condition.
  std::mutex m;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(m);
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    never.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

// ------------------------------------------------------------------ detection

// What a client's decoders send, caught (a client sends through
// RemoteSend), with no probe rounds meanwhile.
class ClientSends {
public:
  explicit ClientSends(gnssCommCore& comm) {
    comm.networkMode = 1;
    comm.detectTiming.startDelayMs = 60000;
    comm.RemoteSend = [this](const uint8_t* data, size_t length) {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.insert(sent_.end(), data, data + length);
    };
  }
  // What was sent since the last call.
  Bytes Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes taken;
    taken.swap(sent_);
    return taken;
  }

private:
  std::mutex mutex_;
  Bytes sent_;
};

struct DetectCase {
  const char* name;
  Line line; // where the receiver is
  uint8_t protocol;
  // The receiver: talks on its own, or answers the probes.
  std::function<Bytes(const Line&)> talk;
  std::function<Bytes(const Line&, const Bytes&)> answer;
  Bytes next;                      // a later block from the receiver
  double (*value)(gnssCommCore&);  // what that block changes, under the lock
  double expected;
  // The detection thread probes its row this late (cut short once the
  // receiver is identified), so the reader finds the receiver first.
  uint32_t probeDelayMs = 0;
};

const Line k4800N1 = {4800, 8, commPort::ParityNone, commPort::StopOne};
const Line k9600O1 = {9600, 8, commPort::ParityOdd, commPort::StopOne};
const Line k115200N1 = {115200, 8, commPort::ParityNone, commPort::StopOne};

std::vector<DetectCase> DetectCases() {
  const Bytes nmeaStream = Recording("mt3339.log", 2000);
  const Bytes tsipStream = WholeTsipPackets(Recording("thunderbolt.tsip", 2000));
  return {
      {"NMEA talking at 4800", k4800N1, gnssCommCore::ProtocolNMEA,
       [nmeaStream](const Line& l) { return l == k4800N1 ? nmeaStream : Bytes(); }, nullptr,
       Nmea(kGGA),
       [](gnssCommCore& c) { return c.nmea->latitude; }, 48.1173},
      {"TSIP talking at 9600 odd parity", k9600O1, gnssCommCore::ProtocolTSIP,
       [tsipStream](const Line& l) { return l == k9600O1 ? tsipStream : Bytes(); }, nullptr,
       TsipPosition(), [](gnssCommCore& c) { return c.tsip->latitude; }, 45.8366},
      {"u-blox answering the poll at 115200", k115200N1, gnssCommCore::ProtocolUBX, nullptr,
       [](const Line& l, const Bytes& written) {
         return l == k115200N1 && Contains(written, kMonVerPoll) ? MonVer() : Bytes();
       },
       NavPosLLH(), [](gnssCommCore& c) { return c.ubx->latitude; }, 48.0643},
      {"NMEA found by the reader before a late probe", k4800N1, gnssCommCore::ProtocolNMEA,
       [nmeaStream](const Line& l) { return l == k4800N1 ? nmeaStream : Bytes(); }, nullptr,
       Nmea(kGGA), [](gnssCommCore& c) { return c.nmea->latitude; }, 48.1173, 60000},
  };
}

// The identified decoder's model and validity, under the lock.
std::pair<uint8_t, uint32_t> Identity(gnssCommCore& comm) {
  syncLock::Guard guard(comm.decoderLock);
  const gnss* d = nullptr;
  switch (comm.protocol.load()) {
  case gnssCommCore::ProtocolNMEA:
    d = comm.nmea.get();
    break;
  case gnssCommCore::ProtocolTSIP:
    d = comm.tsip.get();
    break;
  case gnssCommCore::ProtocolUBX:
    d = comm.ubx.get();
    break;
  }
  if (!d)
    return {gnss::ModelUnknown, 0};
  return {d->model, d->validity};
}

TEST(GnssCommCoreDetect, FindsEachReceiverThenFeedsItsDecoder) {
  for (const DetectCase& c : DetectCases()) {
    SCOPED_TRACE(c.name);
    commPortFake port;
    port.talk = c.talk;
    port.answer = c.answer;
    gnssCommCore comm(&port);
    Recorder rec;
    rec.Attach(comm);
    // A silent row lasts 0.2 s; a reply that misses its row is found on the
    // next pass through the table.
    comm.detectTiming = {10, 20};
    comm.detectTiming.probeDelayMs = c.probeDelayMs;
    ASSERT_TRUE(comm.Start());
    ASSERT_TRUE(rec.WaitForEvent('D'));
    EXPECT_EQ(comm.protocol.load(), c.protocol);
    const uint8_t p = c.protocol;
    ASSERT_TRUE(Eventually([&] {
      return DecodersAre(comm, p == gnssCommCore::ProtocolNMEA, p == gnssCommCore::ProtocolTSIP,
                         p == gnssCommCore::ProtocolUBX);
    }));
    EXPECT_EQ(comm.identified.load(), 1);
    // What identified the receiver is kept: no probe after it wiped it.
    // (The TSIP recording's first packets do not name the receiver.)
    const auto [model, validity] = Identity(comm);
    if (p != gnssCommCore::ProtocolTSIP) {
      EXPECT_NE(model, gnss::ModelUnknown);
    }
    if (p == gnssCommCore::ProtocolNMEA) {
      EXPECT_NE(validity & gnss::PositionValid, 0u);
    }

    // The port stays open where the receiver was found, after the rows
    // before it in table order, each announced once.
    const commPortFake::State s = port.Snapshot();
    EXPECT_TRUE(s.open);
    ASSERT_GE(s.opens.size(), 2u);
    EXPECT_TRUE(s.opens.back() == c.line);
    ExpectTableOrder(s.opens);
    const std::vector<std::string> progress = rec.Progress();
    ASSERT_EQ(progress.size(), s.opens.size() - 1);
    for (size_t i = 0; i < progress.size(); ++i)
      EXPECT_EQ(progress[i],
                gnssCommCore::FormatText(gnssCommCore::Formats[i % gnssCommCore::FormatCount]));
    // Every row was probed on its own line settings, also when the reader
    // found the receiver before the probe (the other decoders still ask).
    for (size_t i = 1; i < s.opens.size(); ++i) {
      EXPECT_TRUE(WrittenAt(s, s.opens[i], kTsipHardwareQuery)) << "open " << i;
      EXPECT_TRUE(WrittenAt(s, s.opens[i], kMonVerPoll)) << "open " << i;
    }
    if (p == gnssCommCore::ProtocolTSIP) {
      EXPECT_TRUE(WrittenAt(s, c.line, kTsipPpsOnPrefix));
    }

    // Later bytes go to the detected decoder, raw first, then new data on
    // the receiving thread.
    const size_t rawBefore = rec.Raw().size();
    const size_t newBefore = rec.NewDataThreads().size();
    ASSERT_TRUE(port.Feed(c.next));
    const std::vector<Bytes> raw = rec.Raw();
    ASSERT_EQ(raw.size(), rawBefore + 1);
    EXPECT_EQ(raw.back(), c.next);
    const std::vector<std::thread::id> threads = rec.NewDataThreads();
    ASSERT_GT(threads.size(), newBefore);
    EXPECT_EQ(threads.back(), std::this_thread::get_id());
    {
      syncLock::Guard guard(comm.decoderLock);
      EXPECT_NEAR(c.value(comm), c.expected, 1e-3);
    }
    const std::string events = rec.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 'D'), 1) << events;

    comm.Stop();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(DecodersAre(comm, false, false, false));
    EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolNone);
  }
}

// A line that answers noise at every rate: the table wraps around and no
// protocol is ever claimed.
TEST(GnssCommCoreDetect, NoiseAtEveryRateKeepsCycling) {
  commPortFake port;
  port.talk = [](const Line& l) { return Noise(300, l.baud + l.parity); };
  port.answer = [](const Line& l, const Bytes& w) { return Noise(80, l.baud + w.size()); };
  gnssCommCore comm(&port);
  Recorder rec;
  rec.Attach(comm);
  comm.detectTiming = {5, 4};
  ASSERT_TRUE(comm.Start());
  const size_t rows = 2 * gnssCommCore::FormatCount + 1;
  ASSERT_TRUE(
      port.WaitFor([&](const commPortFake::State& s) { return s.opens.size() >= 1 + rows; }));
  EXPECT_EQ(rec.Events(), "");
  EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolNone);
  EXPECT_EQ(comm.identified.load(), 0);
  EXPECT_TRUE(DecodersAre(comm, true, true, true));
  comm.Stop();
  const commPortFake::State s = port.Snapshot();
  EXPECT_FALSE(s.open);
  ExpectTableOrder(s.opens);
  for (size_t i = 0; i < gnssCommCore::FormatCount; ++i) {
    const Line line = LineOf(gnssCommCore::Formats[i]);
    EXPECT_TRUE(WrittenAt(s, line, kTsipHardwareQuery)) << "row " << i + 1;
    EXPECT_TRUE(WrittenAt(s, line, kMonVerPoll)) << "row " << i + 1;
  }
  EXPECT_GE(rec.Progress().size(), rows);
  EXPECT_EQ(rec.Events(), "");
  EXPECT_TRUE(DecodersAre(comm, false, false, false));
}

// ------------------------------------------------------------------ lifetime

struct EndCase {
  const char* name;
  gnssCommCore::DetectTiming timing;
  size_t opensFirst; // rows tried before the end comes
  bool destroy;      // the destructor instead of Stop
};

// Stop and the destructor end detection within a bound, whether it sleeps
// in one 60 s wait or reopens the line as fast as it can, while the
// receiver keeps sending; under the sanitizers this also shows no late
// delivery.
TEST(GnssCommCoreLife, StopOrDestroyWhileDetecting) {
  const EndCase cases[] = {
      {"stop inside a long wait", {60000, 1}, 2, false},
      {"destroy inside a long wait", {60000, 1}, 2, true},
      {"destroy while rows change fast", {1, 1}, 25, true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    commPortFake port;
    port.talk = [](const Line& l) { return Noise(200, l.baud); };
    port.answer = [](const Line& l, const Bytes& w) { return Noise(50, l.baud + w.size()); };
    auto comm = std::make_unique<gnssCommCore>(&port);
    Recorder rec;
    rec.Attach(*comm);
    comm->detectTiming = c.timing;
    ASSERT_TRUE(comm->Start());
    ASSERT_TRUE(port.WaitFor(
        [&](const commPortFake::State& s) { return s.opens.size() >= c.opensFirst; }));
    auto ended = std::async(std::launch::async, [&] {
      if (c.destroy)
        comm.reset();
      else
        comm->Stop();
    });
    ASSERT_EQ(ended.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_FALSE(port.IsOpen());
    const size_t opens = port.Snapshot().opens.size();
    if (comm) {
      EXPECT_TRUE(DecodersAre(*comm, false, false, false));
      comm.reset();
    }
    EXPECT_EQ(port.Snapshot().opens.size(), opens);
    EXPECT_EQ(rec.Events(), "");
  }
}

// The receiver's adapter is pulled out and plugged in again. Lost while
// detecting, it is left to the detection thread, which keeps trying; lost
// once identified, it is reported once, and detection started again on the
// same port (as the main window does) finds it when it is back.
TEST(GnssCommCoreLife, LostReceiverIsFoundAgainOnTheSamePort) {
  const Bytes nmeaStream = Recording("mt3339.log", 2000);
  std::atomic<bool> talking{false};
  commPortFake port;
  port.talk = [&](const Line& l) { return talking && l == k4800N1 ? nmeaStream : Bytes(); };
  gnssCommCore comm(&port);
  Recorder rec;
  rec.Attach(comm);
  std::atomic<int> lost{0};
  comm.OnLostGNSS = [&] { ++lost; };
  comm.detectTiming = {10, 20};
  const auto detections = [&] {
    const std::string events = rec.Events();
    return std::count(events.begin(), events.end(), 'D');
  };
  const auto refusedAfter = [&](size_t n) {
    return port.WaitFor([n](const commPortFake::State& s) { return s.refused >= n; });
  };

  ASSERT_TRUE(comm.Start());
  ASSERT_TRUE(port.WaitFor([](const commPortFake::State& s) { return s.opens.size() >= 3; }));
  port.Vanish();
  ASSERT_TRUE(refusedAfter(3));
  EXPECT_EQ(lost, 0);
  talking = true;
  port.Return();
  ASSERT_TRUE(rec.WaitForEvent('D'));
  EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolNMEA);
  EXPECT_FALSE(comm.Lost());

  port.Vanish();
  ASSERT_TRUE(Eventually([&] { return lost == 1; }));
  EXPECT_TRUE(comm.Lost());
  const size_t refused = port.Snapshot().refused;
  comm.Redetect();
  EXPECT_FALSE(comm.Lost());
  ASSERT_TRUE(refusedAfter(refused + 3));
  EXPECT_EQ(detections(), 1);
  port.Return();
  ASSERT_TRUE(Eventually([&] { return detections() == 2; }));
  EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolNMEA);
  EXPECT_TRUE(Eventually([&] { return DecodersAre(comm, true, false, false); }));
  const commPortFake::State s = port.Snapshot();
  EXPECT_TRUE(s.open);
  EXPECT_TRUE(s.opens.back() == k4800N1);
  EXPECT_EQ(lost, 1);
  comm.Stop();
  EXPECT_EQ(lost, 1);
}

// ------------------------------------------------------------------ UBX only

// UBX-only mode is for the u-blox found before: while it answers the poll,
// it alone is probed, also when it answers only on the table's last row,
// when its answers are lost through a whole pass, and when they are lost
// longer while its UBX output comes. A line where nothing answered at any
// format in two passes has another receiver on it, which then gets every
// probe and is found.
TEST(GnssCommCoreDetect, UbxOnlyLastsWhileTheUbloxAnswers) {
  const Bytes nmeaStream = Recording("mt3339.log", 2000);
  const Bytes tsipStream = WholeTsipPackets(Recording("thunderbolt.tsip", 2000));
  constexpr size_t kRows = gnssCommCore::FormatCount;
  // A u-blox at 115200 that answers its poll once the line has been opened
  // more than `lostUntil` times.
  const auto ublox = [](size_t lostUntil) {
    return [lostUntil](const Line& l, const Bytes& written, size_t opens) {
      return l == k115200N1 && opens > lostUntil && Contains(written, kMonVerPoll) ? MonVer()
                                                                                   : Bytes();
    };
  };
  struct Case {
    const char* name;
    Line line;
    uint8_t protocol;
    std::function<Bytes(const Line&)> talk;
    std::function<Bytes(const Line&, const Bytes&, size_t opens)> answer;
    // Rows long enough for the u-blox's answer, which the case counts on.
    gnssCommCore::DetectTiming timing;
    size_t passes; // the u-blox: found in this pass of the table
  };
  const Case cases[] = {
      {"the u-blox, answering at 115200", k115200N1, gnssCommCore::ProtocolUBX, nullptr,
       ublox(0), {10, 100}, 1},
      {"the u-blox talking NMEA, its answers lost in the first pass", k115200N1,
       gnssCommCore::ProtocolUBX, [&](const Line& l) { return l == k115200N1 ? nmeaStream : Bytes(); },
       ublox(1 + kRows), {10, 50}, 2},
      {"the u-blox sending UBX, its answers lost in two passes", k115200N1,
       gnssCommCore::ProtocolUBX, [](const Line& l) { return l == k115200N1 ? NavPosLLH() : Bytes(); },
       ublox(1 + 2 * kRows), {10, 50}, 3},
      {"a TSIP receiver in its place", k9600O1, gnssCommCore::ProtocolTSIP,
       [&](const Line& l) { return l == k9600O1 ? tsipStream : Bytes(); }, nullptr, {10, 20}, 0},
      {"an NMEA receiver in its place", k4800N1, gnssCommCore::ProtocolNMEA,
       [&](const Line& l) { return l == k4800N1 ? nmeaStream : Bytes(); }, nullptr, {10, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commPortFake port;
    port.talk = c.talk;
    if (c.answer)
      port.answer = [&](const Line& l, const Bytes& written) {
        return c.answer(l, written, port.Snapshot().opens.size());
      };
    gnssCommCore comm(&port);
    Recorder rec;
    rec.Attach(comm);
    comm.detectTiming = c.timing;
    comm.ubxOnly = 1;
    ASSERT_TRUE(comm.Start());
    ASSERT_TRUE(rec.WaitForEvent('D', seconds(60)));
    EXPECT_EQ(comm.protocol.load(), c.protocol);
    const uint8_t p = c.protocol;
    EXPECT_TRUE(Eventually([&] {
      return DecodersAre(comm, p == gnssCommCore::ProtocolNMEA, p == gnssCommCore::ProtocolTSIP,
                         p == gnssCommCore::ProtocolUBX);
    }));
    const bool isUblox = p == gnssCommCore::ProtocolUBX;
    EXPECT_EQ(comm.ubxOnly.load(), isUblox ? 1 : 0);
    const commPortFake::State s = port.Snapshot();
    EXPECT_TRUE(s.opens.back() == c.line);
    // The first two passes through the table polled only the u-blox; the
    // other probes came after them, and only when it had not answered.
    size_t polls = 0, tsipFirst = 0;
    for (const commPortFake::Written& w : s.writes) {
      if (Contains(w.bytes, kMonVerPoll))
        ++polls;
      if (Contains(w.bytes, kTsipHardwareQuery) && tsipFirst == 0)
        tsipFirst = w.opens;
    }
    if (isUblox) {
      EXPECT_EQ(tsipFirst, 0u);
      EXPECT_EQ(s.opens.size(), 1 + c.passes * kRows);
    } else {
      EXPECT_GT(tsipFirst, 1 + 2 * kRows);
      EXPECT_GE(polls, 2 * kRows);
    }
    comm.Stop();
  }
}

// A receiver at 0.2 Hz (on a clock ten times faster): it talks NMEA once per
// epoch, at 9600N1, and a u-blox answers its version poll only behind its
// next sentence, as a busy one does. The first visit that hears it keeps
// it: a u-blox that answered is taken as one, its configuration under way,
// not as NMEA to be dropped and looked for again.
TEST(GnssCommCoreDetect, ASlowReceiverIsKeptAtTheVisitThatHearsIt) {
  const Line k9600N1 = {9600, 8, commPort::ParityNone, commPort::StopOne};
  constexpr auto kEpoch = std::chrono::milliseconds(500);
  struct Row {
    const char* name;
    bool ublox;
    uint8_t protocol;
  };
  const Row rows[] = {
      {"u-blox 8 talking NMEA", true, gnssCommCore::ProtocolUBX},
      {"NMEA receiver", false, gnssCommCore::ProtocolNMEA},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    commPortFake port;
    std::atomic<bool> held{false};
    if (r.ublox)
      port.answer = [&](const Line& l, const Bytes& written) {
        if (l == k9600N1 && Contains(written, kMonVerPoll))
          held = true;
        return Bytes();
      };
    gnssCommCore comm(&port);
    Recorder rec;
    rec.Attach(comm);
    // Rows of 0.2 s, shorter than the pause between epochs; the wait for a
    // u-blox's answer outlasts it, so that a poll that came after the
    // epoch's sentence is answered within it.
    comm.detectTiming = {10, 20};
    comm.detectTiming.answerWaitMs = 600;
    // The session (opens so far) in which the receiver was first heard.
    std::atomic<size_t> firstHeard{0};
    std::stop_source stop;
    std::thread epochs([&] {
      while (!stop.get_token().stop_requested()) {
        std::this_thread::sleep_for(kEpoch);
        Bytes burst = Nmea(kGGA);
        if (held.exchange(false)) {
          const Bytes reply = MonVer();
          burst.insert(burst.end(), reply.begin(), reply.end());
        }
        size_t session = 0;
        if (port.FeedAt(k9600N1, burst, &session) && firstHeard == 0)
          firstHeard = session;
      }
    });
    ASSERT_TRUE(comm.Start());
    const bool found = rec.WaitForEvent('D', seconds(60));
    EXPECT_TRUE(found);
    const uint8_t p = r.protocol;
    EXPECT_TRUE(Eventually([&] {
      return DecodersAre(comm, p == gnssCommCore::ProtocolNMEA, p == gnssCommCore::ProtocolTSIP,
                         p == gnssCommCore::ProtocolUBX);
    }));
    // Two more epochs: the line stays where the receiver was first heard.
    std::this_thread::sleep_for(2 * kEpoch);
    stop.request_stop();
    epochs.join();
    EXPECT_EQ(comm.protocol.load(), r.protocol);
    const commPortFake::State s = port.Snapshot();
    EXPECT_TRUE(s.open);
    EXPECT_TRUE(s.opens.back() == k9600N1);
    EXPECT_EQ(s.opens.size(), firstHeard.load()) << "dropped at the visit that heard it";
    if (r.ublox) {
      {
        syncLock::Guard guard(comm.decoderLock);
        ASSERT_TRUE(comm.ubx);
        EXPECT_NE(comm.ubx->model, gnss::ModelUnknown);
      }
      // Its configuration went on in that session: a CFG frame after the
      // answer.
      const Bytes cfg = {0xB5, 0x62, 0x06};
      bool configured = false;
      for (const commPortFake::Written& w : s.writes)
        configured = configured || (w.opens == s.opens.size() && Contains(w.bytes, cfg));
      EXPECT_TRUE(configured);
    }
    const std::string events = rec.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 'D'), 1) << events;
    comm.Stop();
  }
}

// NMEA heard while the version poll is out waits for a u-blox's answer, and
// no longer: an answer that comes after a gap names a u-blox, none or half a
// frame leaves NMEA found once the wait is over, and Stop ends the wait.
TEST(GnssCommCoreDetect, NmeaWaitsAMomentForAUbloxAnswer) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  enum Then { Answer, Nothing, HalfFrame, Stop };
  struct Row {
    const char* name;
    Then then;
    uint8_t protocol; // ProtocolNone: stopped
  };
  const Row rows[] = {
      {"the answer 400 ms after the sentence", Answer, gnssCommCore::ProtocolUBX},
      {"no answer ever", Nothing, gnssCommCore::ProtocolNMEA},
      {"half a UBX frame after the sentence", HalfFrame, gnssCommCore::ProtocolNMEA},
      {"stopped during the wait", Stop, gnssCommCore::ProtocolNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gnssCommCore comm(nullptr);
    comm.networkMode = 1;
    std::mutex mutex;
    Bytes sent;
    comm.RemoteSend = [&](const uint8_t* data, size_t length) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.insert(sent.end(), data, data + length);
    };
    Recorder rec;
    rec.Attach(comm);
    const uint32_t waitMs = comm.detectTiming.answerWaitMs;
    ASSERT_GT(waitMs, 0u);
    ASSERT_TRUE(comm.Start());
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return Contains(sent, kMonVerPoll);
    }));
    const Clock::time_point heard = Clock::now();
    const Bytes sentence = Nmea(kGGA);
    comm.ParseRemote(sentence.data(), sentence.size());
    EXPECT_EQ(rec.Events(), "") << "NMEA taken before a u-blox could answer";
    switch (r.then) {
    case Answer: {
      std::this_thread::sleep_for(milliseconds(400));
      const Bytes reply = MonVer();
      comm.ParseRemote(reply.data(), reply.size());
      break;
    }
    case HalfFrame: {
      const Bytes head = {0xB5, 0x62, 0x0A, 0x04, 0xA0, 0x00, 0x31, 0x2E};
      comm.ParseRemote(head.data(), head.size());
      break;
    }
    case Stop: {
      std::this_thread::sleep_for(milliseconds(200));
      const Clock::time_point asked = Clock::now();
      comm.Stop();
      EXPECT_LT(Clock::now() - asked, seconds(5)) << "Stop waited out the wait";
      std::this_thread::sleep_for(milliseconds(3 * waitMs));
      EXPECT_EQ(rec.Events(), "") << "found after Stop";
      EXPECT_TRUE(DecodersAre(comm, false, false, false));
      continue;
    }
    case Nothing:
      break;
    }
    ASSERT_TRUE(rec.WaitForEvent('D', seconds(20)));
    const auto took = Clock::now() - heard;
    const uint8_t p = r.protocol;
    EXPECT_EQ(comm.protocol.load(), p);
    EXPECT_TRUE(Eventually([&] {
      return DecodersAre(comm, p == gnssCommCore::ProtocolNMEA, false,
                         p == gnssCommCore::ProtocolUBX);
    }));
    if (p == gnssCommCore::ProtocolNMEA) {
      // After the wait, and bounded even while a frame seems to arrive.
      EXPECT_GE(took, milliseconds(waitMs));
      EXPECT_LT(took, milliseconds(3 * waitMs) + seconds(10));
    }
    comm.Stop();
  }
}

// ------------------------------------------------------------------ without a port

TEST(GnssCommCore, NetworkModeNeedsNoPort) {
  gnssCommCore comm(nullptr);
  EXPECT_FALSE(comm.Start()); // serial mode has nothing to open
  EXPECT_TRUE(DecodersAre(comm, false, false, false));

  comm.networkMode = 1;
  comm.detectTiming = {10, 500};
  std::mutex mutex;
  std::condition_variable changed;
  Bytes sent;
  comm.RemoteSend = [&](const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex);
    sent.insert(sent.end(), data, data + length);
    changed.notify_all();
  };
  Recorder rec;
  rec.Attach(comm);
  ASSERT_TRUE(comm.Start());
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, seconds(20), [&] { return Contains(sent, kMonVerPoll); }));
    EXPECT_TRUE(Contains(sent, kTsipHardwareQuery));
  }
  const Bytes monVer = MonVer();
  comm.Parse(monVer.data(), monVer.size());
  EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolUBX);
  EXPECT_EQ(rec.Events().substr(0, 1), "D");
  EXPECT_TRUE(Eventually([&] { return DecodersAre(comm, false, false, true); }));
  EXPECT_TRUE(rec.Progress().empty());
  comm.Stop();
  EXPECT_TRUE(DecodersAre(comm, false, false, false));
}

// The remote stream can outlive network mode (a server that goes on
// sending after the user switched to the serial port): its bytes reach the
// decoders only while network mode is on.
TEST(GnssCommCore, RemoteBytesOnlyInNetworkMode) {
  gnssCommCore comm(nullptr);
  comm.networkMode = 1;
  comm.detectTiming = {10, 500};
  comm.RemoteSend = [](const uint8_t*, size_t) {};
  ASSERT_TRUE(comm.Start());
  const Bytes monVer = MonVer();
  comm.networkMode = 0;
  comm.ParseRemote(monVer.data(), monVer.size());
  EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolNone);
  comm.networkMode = 1;
  comm.ParseRemote(monVer.data(), monVer.size());
  EXPECT_EQ(comm.protocol.load(), gnssCommCore::ProtocolUBX);
  comm.Stop();
}

// Right after identification the other decoders still exist until the
// detection thread drops them; a reset asked for then goes to the
// identified receiver's decoder, not to an idle one of the others.
TEST(GnssCommCore, ResetAfterIdentificationGoesToTheIdentifiedDecoder) {
  gnssCommCore comm(nullptr);
  // The detection thread waits until Stop wakes it, so nothing drops the
  // other decoders.
  ClientSends sends(comm);
  ASSERT_TRUE(comm.Start());
  const Bytes monVer = MonVer();
  comm.Parse(monVer.data(), monVer.size());
  ASSERT_EQ(comm.protocol.load(), gnssCommCore::ProtocolUBX);
  ASSERT_TRUE(DecodersAre(comm, true, true, true));

  comm.resetRequest = 1;
  // The NMEA decoder is inside a sentence, so the TSIP decoder would be the
  // first between messages and send a Trimble factory reset to a u-blox.
  const Bytes midSentence = {'$', 'G', 'P'};
  comm.Parse(midSentence.data(), midSentence.size());
  EXPECT_EQ(comm.resetRequest.load(), 0);
  const Bytes coldStart = {0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  const Bytes sent = sends.Take();
  EXPECT_TRUE(Contains(sent, coldStart));
  EXPECT_FALSE(Contains(sent, {0x10, 0x1E, 0x46, 0x10, 0x03})); // TSIP factory reset
  comm.Stop();
}

// Identifying the receiver again asks what detection asks: behind NMEA also
// the u-blox version poll, whose answer names a u-blox that talks NMEA; a
// u-blox its own poll, once.
TEST(GnssCommCore, IdentifyingAgainAsksAsDetectionDoes) {
  struct Row {
    const char* name;
    Bytes found; // what the receiver sent to be found
    uint8_t protocol;
  };
  const Row rows[] = {
      {"NMEA", Nmea(kGGA), gnssCommCore::ProtocolNMEA},
      {"u-blox", MonVer(), gnssCommCore::ProtocolUBX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gnssCommCore comm(nullptr);
    ClientSends sends(comm);
    comm.detectTiming.answerWaitMs = 0;
    ASSERT_TRUE(comm.Start());
    comm.Parse(r.found.data(), r.found.size());
    ASSERT_EQ(comm.protocol.load(), r.protocol);
    sends.Take();
    {
      syncLock::Guard guard(comm.decoderLock);
      comm.IdentifyAgainLocked();
      EXPECT_EQ(comm.Detected()->model, gnss::ModelUnknown);
    }
    EXPECT_EQ(sends.Take(), kMonVerPoll); // one poll, framed as the u-blox decoder frames it
    // Asked again, as a lost answer would need: behind NMEA only, and
    // until a u-blox has answered.
    const auto askAgain = [&] {
      sends.Take(); // what the other decoders sent meanwhile
      bool asked;
      {
        syncLock::Guard guard(comm.decoderLock);
        asked = comm.UbloxAskLocked();
      }
      EXPECT_EQ(sends.Take(), asked ? kMonVerPoll : Bytes());
      return asked;
    };
    EXPECT_EQ(askAgain(), r.protocol == gnssCommCore::ProtocolNMEA);
    if (r.protocol == gnssCommCore::ProtocolNMEA) {
      const Bytes answer = MonVer(), next = Nmea(kGGA);
      comm.Parse(answer.data(), answer.size());
      comm.Parse(next.data(), next.size());
      {
        syncLock::Guard guard(comm.decoderLock);
        EXPECT_EQ(comm.nmea->model, gnss::ModelGenericUblox);
      }
      EXPECT_FALSE(askAgain()) << "a u-blox that answered is not asked again";
    }
    comm.Stop();
  }
}

// A reset request reads as taken only once its command is on its way: the
// main window waits for it to be taken, then for the output to drain, and
// then closes the port.
TEST(GnssCommCore, ResetIsTakenOnlyOnceItsCommandIsSent) {
  gnssCommCore comm(nullptr);
  comm.networkMode = 1;
  comm.detectTiming = {10, 500};
  struct Sent {
    Bytes bytes;
    uint8_t requestPending;
  };
  std::mutex mutex;
  std::vector<Sent> sent;
  comm.RemoteSend = [&](const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex);
    sent.push_back({Bytes(data, data + length), comm.resetRequest.load()});
  };
  ASSERT_TRUE(comm.Start());
  const Bytes monVer = MonVer();
  comm.Parse(monVer.data(), monVer.size());
  ASSERT_TRUE(Eventually([&] { return DecodersAre(comm, false, false, true); }));

  comm.resetRequest = 1;
  const Bytes fix = NavPosLLH();
  comm.Parse(fix.data(), fix.size());
  EXPECT_EQ(comm.resetRequest.load(), 0);
  const Bytes coldStart = {0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto reset = std::find_if(sent.begin(), sent.end(),
                                    [&](const Sent& s) { return Contains(s.bytes, coldStart); });
    ASSERT_NE(reset, sent.end());
    EXPECT_EQ(int(reset->requestPending), 1);
  }
  comm.Stop();
}

} // namespace

// A reset asked while no receiver is known waits for the one the next start
// finds: that receiver is going from the start, and stays going once its
// reset is sent, until the start after it.
TEST(GnssCommCore, AReceiverThatAPendingResetFindsIsGoing) {
  gnssCommCore comm(nullptr);
  comm.networkMode = 1;
  comm.detectTiming.startDelayMs = 60000;
  comm.RemoteSend = [](const uint8_t*, size_t) {};
  ASSERT_TRUE(comm.Start());
  comm.leaving = 1;
  comm.resetRequest = 1;
  comm.Stop();
  ASSERT_TRUE(comm.Start());
  EXPECT_FALSE(comm.ReceiverKnown());
  const Bytes monVer = MonVer();
  comm.Parse(monVer.data(), monVer.size());
  ASSERT_EQ(comm.identified.load(), 1);
  EXPECT_EQ(comm.resetRequest.load(), 0) << "the reset went to the receiver found";
  EXPECT_FALSE(comm.ReceiverKnown()) << "commands would land in its reset";
  comm.Stop();
  ASSERT_TRUE(comm.Start());
  comm.Parse(monVer.data(), monVer.size());
  EXPECT_TRUE(comm.ReceiverKnown());
  comm.Stop();
}

// A reset left pending for an NMEA receiver is dropped when the next start
// finds a receiver of another protocol: no reset is coming, so that one is
// not going, and clients' commands reach it.
TEST(GnssCommCore, AReceiverOfAnotherProtocolThanThePendingResetsIsNotGoing) {
  gnssCommCore comm(nullptr);
  comm.networkMode = 1;
  comm.detectTiming.answerWaitMs = 0;
  comm.RemoteSend = [](const uint8_t*, size_t) {};
  ASSERT_TRUE(comm.Start());
  const Bytes gga = Nmea(kGGA);
  comm.Parse(gga.data(), gga.size());
  ASSERT_EQ(comm.protocol.load(), gnssCommCore::ProtocolNMEA);
  comm.leaving = 1;
  comm.resetRequest = 1;
  comm.Stop();
  ASSERT_TRUE(comm.Start());
  EXPECT_FALSE(comm.ReceiverKnown());
  const Bytes monVer = MonVer(), fix = NavPosLLH();
  comm.Parse(monVer.data(), monVer.size());
  comm.Parse(fix.data(), fix.size());
  ASSERT_EQ(comm.protocol.load(), gnssCommCore::ProtocolUBX);
  EXPECT_EQ(comm.resetRequest.load(), 0) << "dropped for a receiver of another protocol";
  EXPECT_TRUE(comm.ReceiverKnown()) << "no reset is coming: the receiver is not going";
  comm.Stop();
}
