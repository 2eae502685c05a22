// The connection manager: the decoded and reset hand-overs fed through Parse
// in network mode (no port), detection over a serial port with a silent peer
// (GnssCommPort), and end to end against the receiver simulator
// (GnssCommSim*): each kind of receiver found, configured, reset and pulled
// off the cable. The serial suites run under tests/engine/serial_peer.py,
// each with its own ports (see tests/CMakeLists.txt); without it they skip.
#include "engine/gnssComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/gnssCommFrames.h"
#include "tests/engine/serPortTestPeer.h"

namespace {

using namespace sertest;
using namespace commtest;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ frames

const Bytes kCfgRstColdStart = Ubx(0x06, 0x04, {0xFF, 0xFF, 0x00, 0x00});
const Bytes kTsipFactoryReset = Tsip(0x1E, {0x46});
// 4B with machine id 0x5A: a Lassen-SK8 names itself without any packet
// being reported as decoded.
const Bytes kTsipLassenStatus = Tsip(0x4B, {0x5A, 0x00, 0x00});
// 4A: single-precision position fix, all zero.
const Bytes kTsipPosition = Tsip(0x4A, Bytes(20, 0));

// ------------------------------------------------------------------ fixture

// A connection in network mode: the test is the server, feeding receiver
// bytes to Parse and collecting the decoders' commands from RemoteSend.
class GnssCommNet : public ::testing::Test {
protected:
  void SetUp() override {
    comm.networkMode = 1;
    // One probe round per test unless a test wants more.
    comm.detectTiming = {100, 600};
    // NMEA is identified at its first sentence, inside Parse: no u-blox
    // answer is waited for.
    comm.detectTiming.answerWaitMs = 0;
    comm.RemoteSend = [this](const uint8_t* data, size_t length) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.insert(sent.end(), data, data + length);
    };
    comm.OnDetectedGNSS = [this] { Event('D'); };
    comm.OnNewData = [this] { Event('N'); };
  }
  void TearDown() override { comm.Stop(); }

  void Event(char e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
    eventThreads.push_back(std::this_thread::get_id());
  }
  std::string Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  Bytes Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  void Feed(const Bytes& b) { comm.Parse(b.data(), b.size()); }

  // Start, then wait for the detection thread's first probe round to end
  // (its UBX poll is the round's last command), so later feeding is not
  // undone by a probe.
  void StartAndWaitForProbes() {
    const size_t mark = Sent().size();
    ASSERT_TRUE(comm.Start());
    ASSERT_TRUE(WaitFor([&] {
      if (!Contains(Sent(), kMonVerPoll, mark))
        return false;
      syncLock::Guard guard(comm.decoderLock);
      return true;
    }));
  }

  // The decoders left once the detection thread has ended.
  bool DecodersAre(bool nmea, bool tsip, bool ubx) {
    syncLock::Guard guard(comm.decoderLock);
    return bool(comm.nmea) == nmea && bool(comm.tsip) == tsip && bool(comm.ubx) == ubx;
  }

  gnssComm comm;
  std::mutex mutex;
  Bytes sent;
  std::string events;
  std::vector<std::thread::id> eventThreads;
};

// ------------------------------------------------------------------ formats

TEST(GnssCommFormats, ProgressTextsOfTheTable) {
  const char* const expected[gnssComm::FormatCount] = {
      "4800N1 8 bits",  "9600O1 8 bits",  "9600N1 8 bits",
      "19200N1 8 bits", "38400N1 8 bits", "115200N1 8 bits",
  };
  for (size_t i = 0; i < gnssComm::FormatCount; ++i)
    EXPECT_EQ(gnssComm::FormatText(gnssComm::Formats[i]), expected[i]) << "row " << i + 1;
  const gnssComm::Format twoStop = {57600, 7, serPort::ParityNone, serPort::StopTwo, 0};
  EXPECT_EQ(gnssComm::FormatText(twoStop), "57600N2 7 bits");
}

// ------------------------------------------------------------------ start and stop

TEST(GnssComm, StartFailsWhenThePortCannotOpen) {
  gnssComm comm;
  comm.name = kAbsentPort;
  bool progress = false;
  comm.OnProgress = [&](const char*) { progress = true; };
  MustReturn("Start on a missing port", [&] { EXPECT_FALSE(comm.Start()); });
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(comm.nmea || comm.tsip || comm.ubx);
  Sleep(100);
  EXPECT_FALSE(progress);
  comm.Stop();
}

TEST(GnssComm, ConstructedStoppedWithoutFlowControl) {
  gnssComm comm;
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_EQ(comm.FlowControl(), serPort::FlowNone);
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolNone);
  EXPECT_EQ(comm.identified.load(), 0);
  EXPECT_FALSE(comm.nmea || comm.tsip || comm.ubx);
  comm.Stop(); // stopping a stopped connection is harmless
}

TEST_F(GnssCommNet, StartCreatesAllDecodersAndProbesThroughTheLink) {
  StartAndWaitForProbes();
  EXPECT_TRUE(DecodersAre(true, true, true));
  const Bytes out = Sent();
  // The TSIP probe comes before the UBX probe; NMEA sends none.
  const auto tsip = std::search(out.begin(), out.end(), kTsipHardwareQuery.begin(),
                                kTsipHardwareQuery.end());
  const auto ubx = std::search(out.begin(), out.end(), kMonVerPoll.begin(), kMonVerPoll.end());
  ASSERT_NE(tsip, out.end());
  EXPECT_LT(tsip, ubx);
  comm.Stop();
  EXPECT_TRUE(DecodersAre(false, false, false));
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolNone);
}

TEST_F(GnssCommNet, UbxOnlyCreatesOnlyTheUbxDecoder) {
  comm.ubxOnly = 1;
  StartAndWaitForProbes();
  EXPECT_TRUE(DecodersAre(false, false, true));
  EXPECT_FALSE(Contains(Sent(), kTsipHardwareQuery));
}

TEST_F(GnssCommNet, WithoutRemoteSendCommandsAreDropped) {
  comm.RemoteSend = nullptr;
  comm.OnDetectedGNSS = nullptr;
  comm.OnNewData = nullptr;
  comm.detectTiming = {10, 2};
  ASSERT_TRUE(comm.Start());
  Feed(Nmea(kGGA)); // decoded with no handler installed
  EXPECT_TRUE(WaitFor([&] { return DecodersAre(true, false, false); }));
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolNMEA);
}

TEST_F(GnssCommNet, StopEndsDetectionWithinABound) {
  comm.detectTiming = {100, 20}; // the real row length, 2 s
  StartAndWaitForProbes();
  const Clock::time_point start = Clock::now();
  comm.Stop();
  EXPECT_LT(SecondsSince(start), 1.5);
  EXPECT_TRUE(DecodersAre(false, false, false));
}

// ------------------------------------------------------------------ decoded hand-over

TEST_F(GnssCommNet, NmeaIsIdentifiedOnceThenEveryMessageIsNewData) {
  StartAndWaitForProbes();
  // Count what the NMEA decoder reports, to compare with the callbacks.
  int decoded = 0;
  {
    syncLock::Guard guard(comm.decoderLock);
    auto original = comm.nmea->OnDecoded;
    comm.nmea->OnDecoded = [&decoded, original] {
      ++decoded;
      original();
    };
  }
  Feed(Nmea(kGGA));
  ASSERT_GE(decoded, 1);
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolNMEA);
  EXPECT_EQ(comm.identified.load(), 1);
  for (int i = 0; i < 5; ++i)
    Feed(Nmea(kGGA));
  const std::string events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], 'D');
  EXPECT_EQ(std::count(events.begin(), events.end(), 'D'), 1) << events;
  EXPECT_EQ(std::count(events.begin(), events.end(), 'N'), decoded) << events;
  // Fired on the receiving thread, inside Parse.
  for (std::thread::id id : eventThreads)
    EXPECT_EQ(id, std::this_thread::get_id());
  // The detection thread ends and leaves only the NMEA decoder.
  EXPECT_TRUE(WaitFor([&] { return DecodersAre(true, false, false); }));

  // Stop keeps "identified"; the next start clears it and detects again.
  comm.Stop();
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolNone);
  EXPECT_EQ(comm.identified.load(), 1);
  {
    std::lock_guard<std::mutex> lock(mutex);
    this->events.clear();
  }
  StartAndWaitForProbes();
  EXPECT_EQ(comm.identified.load(), 0);
  Feed(Nmea(kGGA));
  EXPECT_EQ(Events().substr(0, 2), "DN");
}

TEST_F(GnssCommNet, UbxFramesRaiseNothingUntilTheModelIsKnown) {
  StartAndWaitForProbes();
  Feed(NavPosLLH());
  Feed(NavPosLLH());
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolNone);
  Feed(MonVer());
  {
    syncLock::Guard guard(comm.decoderLock);
    ASSERT_TRUE(comm.ubx);
    EXPECT_NE(comm.ubx->model, gnss::ModelUnknown);
  }
  Feed(NavPosLLH());
  const std::string events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], 'D');
  EXPECT_EQ(std::count(events.begin(), events.end(), 'D'), 1) << events;
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolUBX);
  EXPECT_TRUE(WaitFor([&] { return DecodersAre(false, false, true); }));
}

TEST_F(GnssCommNet, TsipPacketRecordsProtocolAndSendsThePpsSwitch) {
  StartAndWaitForProbes();
  const size_t mark = Sent().size();
  Feed(kTsipPosition);
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolTSIP);
  EXPECT_EQ(Events(), "DN");
  // Once identified, further packets are only new data: the PPS switch is
  // sent once.
  Feed(kTsipPosition);
  Feed(kTsipPosition);
  EXPECT_EQ(Events(), "DNNN");
  EXPECT_EQ(CountOf(Sent(), kTsipPpsOnPrefix, mark), 1u);
  EXPECT_TRUE(WaitFor([&] { return DecodersAre(false, true, false); }));
}

// A TSIP receiver whose decoder has learnt the model is identified by the
// detection thread at the end of its listening, without any decoded packet.
TEST_F(GnssCommNet, TsipModelIsIdentifiedByTheDetectionThread) {
  comm.detectTiming = {50, 40};
  StartAndWaitForProbes();
  const size_t mark = Sent().size();
  Feed(kTsipLassenStatus);
  EXPECT_EQ(Events(), ""); // nothing decoded yet
  ASSERT_TRUE(WaitFor([&] { return comm.identified == 1; }));
  EXPECT_EQ(comm.protocol.load(), gnssComm::ProtocolTSIP);
  EXPECT_TRUE(Contains(Sent(), kTsipPpsOnPrefix, mark));
  ASSERT_TRUE(WaitFor([&] { return Events().size() >= 2; }));
  EXPECT_EQ(Events().substr(0, 2), "DN");
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(eventThreads[0], std::this_thread::get_id());
  }
  EXPECT_TRUE(WaitFor([&] { return DecodersAre(false, true, false); }));
}

// ------------------------------------------------------------------ reset hand-over

struct ResetStep {
  Bytes block;
  bool pendingAfter; // the request still waits after this block
};

struct ResetCase {
  const char* name;
  bool ubxOnly;
  Bytes identify; // fed first, so that its receiver is identified; empty: none is
  std::vector<ResetStep> steps;
  bool tsipResets; // the TSIP factory reset went out
  bool ubxResets;  // the UBX cold start went out
};

std::vector<ResetCase> ResetCases() {
  const Bytes gga = Nmea(kGGA);
  const Bytes ggaHead(gga.begin(), gga.begin() + 10);
  const Bytes ggaTail(gga.begin() + 10, gga.end());
  const Bytes nav = NavPosLLH();
  const Bytes navHead(nav.begin(), nav.begin() + 7);
  const Bytes navTail(nav.begin() + 7, nav.end());
  return {
      {"nothing identified: no idle decoder takes it",
       false,
       {},
       {{Text("\r\n"), true}, {ggaHead, true}},
       false,
       false},
      {"UBX inside a frame keeps it for a later block",
       true,
       MonVer(),
       {{navHead, true}, {navTail, false}},
       false,
       true},
      {"NMEA inside a sentence keeps it until the sentence ends",
       false,
       gga,
       {{ggaHead, true}, {ggaTail, false}},
       false,
       false},
  };
}

// The request goes to the identified receiver's decoder, once that is
// between messages; while no receiver is identified it waits.
TEST_F(GnssCommNet, ResetGoesToTheIdentifiedReceiversDecoder) {
  for (const ResetCase& c : ResetCases()) {
    SCOPED_TRACE(c.name);
    comm.Stop();
    comm.ubxOnly = c.ubxOnly;
    StartAndWaitForProbes();
    if (!c.identify.empty()) {
      Feed(c.identify);
      ASSERT_EQ(comm.identified.load(), 1);
      const uint8_t p = comm.protocol;
      ASSERT_TRUE(WaitFor([&] {
        return DecodersAre(p == gnssComm::ProtocolNMEA, p == gnssComm::ProtocolTSIP,
                           p == gnssComm::ProtocolUBX);
      }));
    }
    const size_t mark = Sent().size();
    comm.resetRequest = 1;
    for (const ResetStep& step : c.steps) {
      Feed(step.block);
      EXPECT_EQ(comm.resetRequest.load(), step.pendingAfter ? 1 : 0);
    }
    EXPECT_EQ(Contains(Sent(), kTsipFactoryReset, mark), c.tsipResets);
    EXPECT_EQ(Contains(Sent(), kCfgRstColdStart, mark), c.ubxResets);
    comm.resetRequest = 0;
  }
}

// A request that the u-blox had no chance to take before a restart waits
// through the detection that follows: no idle decoder of the new set takes
// it. Found again, the u-blox gets it; a receiver of another protocol
// found there never does.
TEST_F(GnssCommNet, PendingResetStaysWithItsReceiverThroughARestart) {
  struct Case {
    const char* name;
    Bytes found; // the receiver identified after the restart
    bool ubxResets;
  };
  const Case cases[] = {
      {"the u-blox again", MonVer(), true},
      {"an NMEA receiver", Nmea(kGGA), false},
  };
  const Bytes nav = NavPosLLH();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comm.Stop();
    comm.ubxOnly = 1;
    StartAndWaitForProbes();
    Feed(MonVer());
    ASSERT_EQ(comm.protocol.load(), gnssComm::ProtocolUBX);
    comm.resetRequest = 1;
    Feed(Bytes(nav.begin(), nav.begin() + 5));
    EXPECT_EQ(comm.resetRequest.load(), 1);
    comm.Stop();
    comm.ubxOnly = 0;
    StartAndWaitForProbes();
    EXPECT_EQ(comm.resetRequest.load(), 1);
    const size_t mark = Sent().size();
    // The NMEA decoder is inside a sentence, the TSIP decoder would be next.
    Feed(Text("$GP"));
    EXPECT_EQ(comm.resetRequest.load(), 1);
    Feed(Text("\r\n"));
    EXPECT_EQ(comm.resetRequest.load(), 1);
    Feed(c.found);
    EXPECT_EQ(comm.identified.load(), 1);
    EXPECT_EQ(comm.resetRequest.load(), 0);
    EXPECT_FALSE(Contains(Sent(), kTsipFactoryReset, mark));
    EXPECT_EQ(Contains(Sent(), kCfgRstColdStart, mark), c.ubxResets);
    EXPECT_FALSE(Contains(Sent(), Text("$PSRF104"), mark)); // a generic NMEA receiver's cold start
  }
}

// ------------------------------------------------------------------ serial port, silent peers

struct Progress {
  std::mutex mutex;
  std::vector<std::string> texts;

  void Attach(gnssComm& comm) {
    comm.OnProgress = [this](const char* text) {
      std::lock_guard<std::mutex> lock(mutex);
      texts.emplace_back(text);
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.size();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }
};

// The peer's received byte count once it has stopped growing for a second.
size_t SettledSize(int com) {
  EXPECT_TRUE(WaitSettled([&] { return static_cast<long long>(PeerReceived(com).size()); }, 1.0));
  return PeerReceived(com).size();
}

bool PeerGot(int com, const Bytes& bytes, size_t from = 0) {
  const std::string got = PeerReceived(com);
  return Contains(Bytes(got.begin(), got.end()), bytes, from);
}

TEST(GnssCommPort, DetectionCyclesTheFormatsInTableOrder) {
  SERTEST_NEED_PEERS(2);
  const int com = PeerComs()[0];
  gnssComm comm;
  Progress progress;
  progress.Attach(comm);
  comm.name = PortName(com);
  comm.detectTiming = {10, 2};
  ASSERT_TRUE(comm.Start());
  // More than one pass: the table wraps round to its first row.
  EXPECT_TRUE(WaitFor([&] { return progress.Count() >= gnssComm::FormatCount + 2; }, 30));
  comm.Stop();
  const std::vector<std::string> texts = progress.Texts();
  ASSERT_GE(texts.size(), gnssComm::FormatCount + 2);
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(texts[i], gnssComm::FormatText(gnssComm::Formats[i % gnssComm::FormatCount]))
        << "progress " << i;
  // Each row probes: the TSIP hardware query and the UBX version poll.
  EXPECT_TRUE(PeerGot(com, kTsipHardwareQuery));
  EXPECT_TRUE(PeerGot(com, kMonVerPoll));
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(comm.nmea || comm.tsip || comm.ubx);
}

TEST(GnssCommPort, StopEndsDetectionPromptly) {
  SERTEST_NEED_PEERS(2);
  gnssComm comm;
  Progress progress;
  progress.Attach(comm);
  comm.name = PortName(PeerComs()[0]);
  // Rows of 20 s: a Stop that waited for its row to end would take that
  // long, so a bound generous enough for a loaded machine still tells.
  comm.detectTiming = {100, 200};
  ASSERT_TRUE(comm.Start());
  ASSERT_TRUE(WaitFor([&] { return progress.Count() >= 1; }));
  const Clock::time_point start = Clock::now();
  comm.Stop();
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(comm.IsOpen());
  const size_t seen = progress.Count();
  Sleep(300);
  EXPECT_EQ(progress.Count(), seen); // the thread is gone
}

TEST(GnssCommPort, StartOnARunningConnectionChangesNothing) {
  SERTEST_NEED_PEERS(2);
  gnssComm comm;
  Progress progress;
  progress.Attach(comm);
  comm.name = PortName(PeerComs()[0]);
  comm.detectTiming = {10, 2};
  ASSERT_TRUE(comm.Start());
  ASSERT_TRUE(WaitFor([&] { return progress.Count() >= 2; }));
  const void *nmea, *tsip, *ubx;
  {
    syncLock::Guard guard(comm.decoderLock);
    nmea = comm.nmea.get();
    tsip = comm.tsip.get();
    ubx = comm.ubx.get();
  }
  for (int i = 0; i < 20; ++i) // also while the thread has the port closed between rows
    EXPECT_TRUE(comm.Start());
  {
    syncLock::Guard guard(comm.decoderLock);
    EXPECT_EQ(comm.nmea.get(), nmea);
    EXPECT_EQ(comm.tsip.get(), tsip);
    EXPECT_EQ(comm.ubx.get(), ubx);
  }
  const size_t seen = progress.Count();
  EXPECT_TRUE(WaitFor([&] { return progress.Count() > seen; })); // still cycling
  comm.Stop();
}

TEST(GnssCommPort, PortSetMovesARunningConnection) {
  SERTEST_NEED_PEERS(2);
  const int first = PeerComs()[0], second = PeerComs()[1];
  gnssComm comm;
  Progress progress;
  progress.Attach(comm);
  comm.name = PortName(first);
  comm.detectTiming = {10, 2};
  ASSERT_TRUE(comm.Start());
  ASSERT_TRUE(WaitFor([&] { return progress.Count() >= 1; }));
  const size_t secondBefore = PeerReceived(second).size();
  comm.PortSet(PortName(second));
  EXPECT_EQ(comm.name, PortName(second));
  // Probes now reach the second port, and no longer the first (once the
  // first peer has read what was already on its line).
  EXPECT_TRUE(WaitFor([&] { return PeerGot(second, kMonVerPoll, secondBefore); }));
  const size_t firstAfter = SettledSize(first);
  const size_t secondSeen = PeerReceived(second).size();
  EXPECT_TRUE(WaitFor([&] { return PeerReceived(second).size() > secondSeen; }));
  EXPECT_EQ(PeerReceived(first).size(), firstAfter);
  comm.Stop();
}

TEST(GnssCommPort, PortSetOnAStoppedConnectionOnlyStoresTheName) {
  SERTEST_NEED_PEERS(2);
  gnssComm comm;
  Progress progress;
  progress.Attach(comm);
  comm.PortSet(PortName(PeerComs()[1]));
  EXPECT_EQ(comm.name, PortName(PeerComs()[1]));
  Sleep(200);
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(comm.nmea || comm.tsip || comm.ubx);
  EXPECT_EQ(progress.Count(), 0u);
}

TEST(GnssCommPort, PortSetToAMissingPortLeavesItStopped) {
  SERTEST_NEED_PEERS(2);
  gnssComm comm;
  Progress progress;
  progress.Attach(comm);
  comm.name = PortName(PeerComs()[0]);
  comm.detectTiming = {10, 2};
  ASSERT_TRUE(comm.Start());
  ASSERT_TRUE(WaitFor([&] { return progress.Count() >= 1; }));
  MustReturn("PortSet to a missing port", [&] { comm.PortSet(kAbsentPort); });
  EXPECT_EQ(comm.name, kAbsentPort);
  EXPECT_FALSE(comm.IsOpen());
  {
    syncLock::Guard guard(comm.decoderLock);
    EXPECT_FALSE(comm.nmea || comm.tsip || comm.ubx);
  }
  const size_t seen = progress.Count();
  Sleep(200);
  EXPECT_EQ(progress.Count(), seen);
}

} // namespace

// ------------------------------------------------------------------ receiver simulator

namespace sim {

// A connection run as the main window runs one, counting its callbacks.
struct Connection {
  gnssComm comm;
  Progress progress;
  std::atomic<int> detected{0};
  std::atomic<int> newData{0};
  std::mutex threadMutex;
  std::thread::id progressThread; // the detection thread, seen by OnProgress
  std::thread::id detectedThread; // where OnDetectedGNSS last fired
  int detectedAsNmea = 0;         // identifications before a UBX-only restart

  explicit Connection(int com) {
    comm.OnProgress = [this](const char* text) {
      {
        std::lock_guard<std::mutex> lock(threadMutex);
        progressThread = std::this_thread::get_id();
      }
      std::lock_guard<std::mutex> lock(progress.mutex);
      progress.texts.emplace_back(text);
    };
    comm.OnDetectedGNSS = [this] {
      {
        std::lock_guard<std::mutex> lock(threadMutex);
        detectedThread = std::this_thread::get_id();
      }
      ++detected;
    };
    comm.OnNewData = [this] { ++newData; };
    comm.name = PortName(com);
    // Rows of 5 s, not 2: on a loaded machine a simulator can be starved for
    // a whole row, and its receiver is then found only on the next pass.
    comm.detectTiming.rounds = 50;
  }
  ~Connection() { comm.Stop(); }

  bool Identified(uint8_t protocol, double seconds) {
    return WaitFor([&] { return comm.identified == 1 && comm.protocol == protocol; }, seconds);
  }
  bool DecodersAre(bool nmea, bool tsip, bool ubx) {
    syncLock::Guard guard(comm.decoderLock);
    return bool(comm.nmea) == nmea && bool(comm.tsip) == tsip && bool(comm.ubx) == ubx;
  }
  // The model and validity of the detected protocol's decoder.
  // Call under the decoder lock.
  const gnss* Decoder() const {
    if (comm.nmea)
      return comm.nmea.get();
    if (comm.tsip)
      return comm.tsip.get();
    return comm.ubx.get();
  }
  uint8_t Model() {
    syncLock::Guard guard(comm.decoderLock);
    const gnss* d = Decoder();
    return d ? d->model : uint8_t(gnss::ModelUnknown);
  }
  bool PositionValid() {
    syncLock::Guard guard(comm.decoderLock);
    const gnss* d = Decoder();
    return d && (d->validity & gnss::PositionValid) != 0;
  }
  // Data keeps arriving after identification.
  bool KeepsReceiving() {
    const int seen = newData;
    return WaitFor([&] { return newData >= seen + 3; }, 20);
  }
  size_t SatelliteCount() {
    syncLock::Guard guard(comm.decoderLock);
    gnss* d = const_cast<gnss*>(Decoder());
    return d ? d->SatellitesCopy().size() : 0;
  }
  // The UBX decoder's configuration step; Idle when there is none.
  gnssUBX::State UbxState() {
    syncLock::Guard guard(comm.decoderLock);
    return comm.ubx ? comm.ubx->state : gnssUBX::Idle;
  }
  bool UbxConfigured() {
    syncLock::Guard guard(comm.decoderLock);
    return comm.ubx && comm.ubx->model != gnss::ModelUnknown && comm.ubx->state == gnssUBX::Idle;
  }
  // Detection across the formats, then, for a u-blox that was found talking
  // NMEA, a restart in UBX-only mode as the main window does. True once the
  // UBX decoder is identified.
  bool DetectUblox(double seconds) {
    if (!comm.Start() || !WaitFor([&] { return comm.identified == 1; }, seconds))
      return false;
    if (comm.protocol == gnssComm::ProtocolNMEA) {
      const bool ublox = WaitFor([&] {
        syncLock::Guard guard(comm.decoderLock);
        return comm.nmea && comm.nmea->model == gnss::ModelGenericUblox;
      }, 20);
      if (!ublox)
        return false;
      detectedAsNmea = detected;
      comm.Stop();
      comm.ubxOnly = 1;
      {
        std::lock_guard<std::mutex> lock(progress.mutex);
        progress.texts.clear();
      }
      if (!comm.Start())
        return false;
    }
    return Identified(gnssComm::ProtocolUBX, seconds);
  }
};

// The names of the frames the simulator received, one per line of its log.
std::vector<std::string> SimReceived(int com) {
  std::vector<std::string> names;
  const std::string log = ReadWhole(PeerFile(com, ".simlog"));
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos)
      end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#')
      continue;
    const size_t space = line.find(' ');
    if (space != std::string::npos)
      names.push_back(line.substr(space + 1));
  }
  return names;
}

bool SimGot(int com, const std::string& name) {
  const std::vector<std::string> names = SimReceived(com);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The simulator's log line by line: frames received ("<hex> <name>") and
// events ("# <text>").
struct SimLine {
  bool event;
  std::string name;  // frame name, or the event's text
  std::string bytes; // the frame's bytes
};

std::vector<SimLine> SimLog(int com) {
  std::vector<SimLine> lines;
  const std::string log = ReadWhole(PeerFile(com, ".simlog"));
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos)
      break; // a line still being written
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.rfind("# ", 0) == 0) {
      lines.push_back({true, line.substr(2), {}});
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos || space % 2 != 0)
      continue;
    std::string bytes;
    for (size_t i = 0; i < space; i += 2)
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    lines.push_back({false, line.substr(space + 1), bytes});
  }
  return lines;
}

// Index of the first line at or after `from` that is the frame `name` (or,
// with event, an event whose text starts with `name`); -1 when none.
long SimFind(const std::vector<SimLine>& lines, const std::string& name, bool event = false,
             size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].event != event)
      continue;
    if (event ? lines[i].name.rfind(name, 0) == 0 : lines[i].name == name)
      return static_cast<long>(i);
  }
  return -1;
}

std::vector<std::string> FormatTexts(size_t rows) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < rows; ++i)
    texts.push_back(gnssComm::FormatText(gnssComm::Formats[i]));
  return texts;
}

} // namespace sim

// A generic NMEA receiver at 4800 8N1 is found on the first format.
TEST(GnssCommSimNmea, GenericNmeaAt4800) {
  SERTEST_NEED_PEERS(1);
  sim::Connection c(PeerComs()[0]);
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolNMEA, 60));
  EXPECT_EQ(c.detected, 1);
  EXPECT_EQ(c.progress.Texts().back(), "4800N1 8 bits");
  EXPECT_TRUE(WaitFor([&] { return c.DecodersAre(true, false, false); }));
  EXPECT_TRUE(c.comm.IsOpen());
  EXPECT_EQ(c.comm.BaudRate(), 4800u);
  EXPECT_EQ(c.comm.Parity(), serPort::ParityNone);
  EXPECT_TRUE(c.KeepsReceiving());
  EXPECT_TRUE(WaitFor([&] { return c.PositionValid(); }, 10));
  EXPECT_EQ(c.Model(), gnss::ModelGenericNMEA);
  EXPECT_EQ(c.detected, 1);
}

// A u-blox talking NMEA at 9600 8N1, the port's own settings before the
// first start: a detection thread that starts late must not find it through
// the open that only checked the port, which would end detection before any
// probe (so the model stays unknown) or leave the port at another format.
TEST(GnssCommSimLate, NothingIsFoundBeforeTheFirstRow) {
  SERTEST_NEED_PEERS(1);
  sim::Connection c(PeerComs()[0]);
  // More than the receiver's second between two epochs.
  c.comm.detectTiming.startDelayMs = 2500;
  ASSERT_EQ(c.comm.BaudRate(), 9600u);
  ASSERT_TRUE(c.comm.Start());
  // Found as UBX when the MON-VER reply beats the next NMEA epoch, else as
  // NMEA; either way on the third row, where the probes were answered.
  ASSERT_TRUE(WaitFor([&] { return c.comm.identified == 1; }, 60));
  EXPECT_EQ(c.progress.Texts(), sim::FormatTexts(3));
  EXPECT_TRUE(c.comm.IsOpen());
  EXPECT_EQ(c.comm.BaudRate(), 9600u);
  EXPECT_EQ(c.comm.Parity(), serPort::ParityNone);
  // Found as NMEA, the probe may still wait in the line for a simulator
  // that has not been scheduled yet.
  EXPECT_TRUE(WaitFor([&] { return sim::SimGot(PeerComs()[0], "UBX-MON-VER"); }, 20));
  EXPECT_TRUE(WaitFor([&] {
    syncLock::Guard guard(c.comm.decoderLock);
    return c.comm.protocol == gnssComm::ProtocolUBX
               ? c.comm.ubx && c.comm.ubx->model != gnss::ModelUnknown
               : c.comm.nmea && c.comm.nmea->model == gnss::ModelGenericUblox;
  }, 20));
}

// A u-blox 9 at 115200 talks NMEA after power-up: it is found as NMEA on the
// last format, recognised as u-blox by its MON-VER reply, and restarted in
// UBX-only mode (as the main window does), which configures it by keys.
TEST(GnssCommSimUblox, UbloxKeyPathAt115200) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(WaitFor([&] { return c.comm.identified == 1; }, 90));
  EXPECT_EQ(c.progress.Texts(), sim::FormatTexts(gnssComm::FormatCount));
  EXPECT_EQ(c.comm.BaudRate(), 115200u);
  if (c.comm.protocol == gnssComm::ProtocolNMEA) {
    ASSERT_TRUE(WaitFor([&] {
      syncLock::Guard guard(c.comm.decoderLock);
      return c.comm.nmea && c.comm.nmea->model == gnss::ModelGenericUblox;
    }, 20));
    c.comm.Stop();
    c.comm.ubxOnly = 1;
    c.progress.texts.clear();
    ASSERT_TRUE(c.comm.Start());
  }
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolUBX, 90));
  // The UBX-only start runs through the table again, in its order.
  EXPECT_EQ(c.progress.Texts(), sim::FormatTexts(gnssComm::FormatCount));
  EXPECT_TRUE(WaitFor([&] { return c.DecodersAre(false, false, true); }));
  EXPECT_EQ(c.Model(), gnss::ModelUblox9);
  // The configuration sequence ends in state 0, ready for the view's requests.
  ASSERT_TRUE(WaitFor([&] { return c.UbxConfigured(); }, 60)) << "state " << int(c.UbxState());
  EXPECT_TRUE(c.KeepsReceiving());
  EXPECT_TRUE(WaitFor([&] { return c.PositionValid(); }, 20));
  EXPECT_EQ(c.UbxState(), gnssUBX::Idle);
  // Protocol 27.12 is configured through configuration keys only.
  EXPECT_TRUE(sim::SimGot(com, "UBX-CFG-VALSET"));
  EXPECT_FALSE(sim::SimGot(com, "UBX-CFG-MSG"));
  EXPECT_FALSE(sim::SimGot(com, "UBX-CFG-PRT"));
}

// A Resolution T at 9600 8O1 is found on the second format, by TSIP.
TEST(GnssCommSimTsip, ResolutionTAt9600Odd) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolTSIP, 60));
  EXPECT_EQ(c.detected, 1);
  const std::vector<std::string> texts = c.progress.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "9600O1 8 bits");
  EXPECT_TRUE(WaitFor([&] { return c.DecodersAre(false, true, false); }));
  EXPECT_EQ(c.comm.BaudRate(), 9600u);
  EXPECT_EQ(c.comm.Parity(), serPort::ParityOdd);
  EXPECT_TRUE(WaitFor([&] { return c.Model() == gnss::ModelResolutionT; }, 20));
  EXPECT_TRUE(c.KeepsReceiving());
  // Recording TSIP sends the stored PPS switch.
  EXPECT_TRUE(WaitFor([&] { return sim::SimGot(com, "TSIP-8E-4A"); }, 10));
  EXPECT_EQ(c.detected, 1);
}

// An NVS NV08C-CSM at 9600 8N1 is found as NMEA on the third format, named
// by its $ALVER answer, and has its GSA and GSV output switched on.
TEST(GnssCommSimNvs, NvsAt9600SwitchesOnGsaAndGsv) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolNMEA, 60));
  EXPECT_EQ(c.progress.Texts(), sim::FormatTexts(3));
  EXPECT_EQ(c.comm.BaudRate(), 9600u);
  EXPECT_EQ(c.comm.Parity(), serPort::ParityNone);
  EXPECT_TRUE(WaitFor([&] { return c.DecodersAre(true, false, false); }));
  ASSERT_TRUE(WaitFor([&] { return c.Model() == gnss::ModelNVS; }, 20));
  // $POVER asked for the version; $PORZB then switched GSA (every 2 s) and
  // GSV (every 3 s) on, leaving GGA and RMC as they were.
  ASSERT_TRUE(WaitFor([&] { return sim::SimGot(com, "NMEA-PORZB"); }, 10));
  const std::vector<sim::SimLine> log = sim::SimLog(com);
  const long pover = sim::SimFind(log, "NMEA-POVER");
  const long porzb = sim::SimFind(log, "NMEA-PORZB");
  ASSERT_GE(pover, 0);
  ASSERT_GT(porzb, pover);
  EXPECT_EQ(log[porzb].bytes.substr(0, 18), "$PORZB,GSA,2,GSV,3");
  // The satellites of the GSV sentences that now arrive: GPS and GLONASS.
  EXPECT_TRUE(WaitFor([&] {
    syncLock::Guard guard(c.comm.decoderLock);
    if (!c.comm.nmea)
      return false;
    bool gps = false, glonass = false;
    for (const gnss::VisSat& sat : c.comm.nmea->SatellitesCopy()) {
      gps = gps || sat.system == gnss::GPS;
      glonass = glonass || sat.system == gnss::GLONASS;
    }
    return gps && glonass;
  }, 20));
  EXPECT_TRUE(c.KeepsReceiving());
  EXPECT_TRUE(WaitFor([&] { return c.PositionValid(); }, 10));
  EXPECT_EQ(c.detected, 1);
}

// What each kind of receiver receives when the user asks for a reset, and
// the event its simulator logs for it.
struct SimResetCase {
  uint8_t protocol;
  bool ubxOnly;          // a u-blox is run in UBX-only mode, as the main window does
  uint8_t model;         // identified again once the receiver is back
  const char* command;   // the frame the simulator receives
  std::string bytes;     // how that frame starts
  const char* event;     // the start of the simulator's log event
};

const SimResetCase kSimResets[] = {
    // NVS: $PORST,F
    {gnssComm::ProtocolNMEA, false, gnss::ModelNVS, "NMEA-PORST", "$PORST,F*", "cold start"},
    // u-blox: CFG-RST, navBbrMask 0xFFFF (cold), resetMode 0 (hardware, at once)
    {gnssComm::ProtocolUBX, true, gnss::ModelUblox8, "UBX-CFG-RST",
     std::string("\xB5\x62\x06\x04\x04\x00\xFF\xFF\x00\x00", 10), "reset (mode 0)"},
    // Trimble: 0x1E "F", factory reset
    {gnssComm::ProtocolTSIP, false, gnss::ModelResolutionT, "TSIP-1E", "\x10\x1E\x46\x10\x03",
     "factory reset"},
};

// Frames of a reset that the other decoders would send.
const char* const kResetCommands[] = {"NMEA-PORST", "UBX-CFG-RST", "TSIP-1E"};

// The request goes to the one decoder left after detection, which sends its
// own reset command, and the receiver restarts. Then, as the main window's
// reset work does, the connection is restarted and finds the receiver again.
void RunSimReset(const SimResetCase& r) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  c.comm.ubxOnly = r.ubxOnly;
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(r.protocol, 90));
  ASSERT_TRUE(WaitFor([&] { return c.Model() == r.model; }, 30));
  if (r.protocol == gnssComm::ProtocolUBX) {
    ASSERT_TRUE(WaitFor([&] { return c.UbxConfigured(); }, 60));
  }
  const size_t mark = sim::SimLog(com).size();

  c.comm.resetRequest = 1;
  ASSERT_TRUE(WaitFor([&] { return c.comm.resetRequest == 0; }, 10));
  ASSERT_TRUE(WaitFor([&] { return sim::SimFind(sim::SimLog(com), r.event, true, mark) >= 0; }, 10));
  const std::vector<sim::SimLine> log = sim::SimLog(com);
  const long sent = sim::SimFind(log, r.command, false, mark);
  ASSERT_GE(sent, 0);
  EXPECT_LT(sent, sim::SimFind(log, r.event, true, mark));
  EXPECT_EQ(log[sent].bytes.substr(0, r.bytes.size()), r.bytes);
  for (const char* other : kResetCommands) {
    if (std::string(other) != r.command) {
      EXPECT_LT(sim::SimFind(log, other, false, mark), 0) << other;
    }
  }
  EXPECT_EQ(c.detected, 1);

  // The main window's reset work: let the output drain, restart.
  c.comm.WaitSent(true);
  Sleep(200);
  c.comm.Stop();
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(r.protocol, 90));
  EXPECT_TRUE(WaitFor([&] { return c.Model() == r.model; }, 30));
  if (r.protocol == gnssComm::ProtocolUBX) {
    EXPECT_TRUE(WaitFor([&] { return c.UbxConfigured(); }, 60));
  }
  EXPECT_TRUE(c.KeepsReceiving());
  EXPECT_EQ(c.detected, 2);
  EXPECT_EQ(c.comm.resetRequest.load(), 0);
}

TEST(GnssCommSimNvs, ResetIsAColdStart) { RunSimReset(kSimResets[0]); }
TEST(GnssCommSimTsip, ResetIsAFactoryReset) { RunSimReset(kSimResets[2]); }

// A u-blox 8 at 9600 8N1 with protocol 18.00: configured by the UBX
// messages of the older protocols, to state 0, then its NAV messages are
// decoded.
TEST(GnssCommSimUblox8, MessagePathAt9600) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  ASSERT_TRUE(c.DetectUblox(60));
  EXPECT_EQ(c.progress.Texts(), sim::FormatTexts(3));
  EXPECT_EQ(c.comm.BaudRate(), 9600u);
  EXPECT_TRUE(WaitFor([&] { return c.DecodersAre(false, false, true); }));
  EXPECT_EQ(c.Model(), gnss::ModelUblox8);
  ASSERT_TRUE(WaitFor([&] { return c.UbxConfigured(); }, 60)) << "state " << int(c.UbxState());
  {
    syncLock::Guard guard(c.comm.decoderLock);
    ASSERT_TRUE(c.comm.ubx);
    EXPECT_EQ(c.comm.ubx->protocolVersion, 18 * 256 + 0);
    EXPECT_EQ(c.comm.ubx->port, 1); // UART1, the only port the older path configures
  }
  // The port and each message by its own CFG message; no configuration key.
  EXPECT_TRUE(sim::SimGot(com, "UBX-CFG-PRT"));
  EXPECT_TRUE(sim::SimGot(com, "UBX-CFG-MSG"));
  EXPECT_TRUE(sim::SimGot(com, "UBX-CFG-GNSS"));
  EXPECT_FALSE(sim::SimGot(com, "UBX-CFG-VALSET"));
  EXPECT_FALSE(sim::SimGot(com, "UBX-CFG-VALGET"));
  // NAV messages now arrive and fill the data model.
  const int seen = c.newData;
  EXPECT_TRUE(WaitFor([&] { return c.newData >= seen + 10; }, 30));
  EXPECT_TRUE(WaitFor([&] {
    syncLock::Guard guard(c.comm.decoderLock);
    const gnssUBX* u = c.comm.ubx.get();
    return u && (u->validity & gnss::PositionValid) && (u->validity & gnss::TimeValid) &&
           std::abs(u->latitude - 48.1173) < 1e-4 && std::abs(u->longitude - 11.516667) < 1e-4 &&
           u->year >= 2024 && u->pdop > 0;
  }, 20));
  EXPECT_TRUE(WaitFor([&] { return c.SatelliteCount() > 0; }, 20));
  EXPECT_EQ(c.UbxState(), gnssUBX::Idle);
  EXPECT_EQ(c.detected, c.detectedAsNmea + 1);
}

TEST(GnssCommSimUblox8, ResetIsAColdStart) { RunSimReset(kSimResets[1]); }

// A u-blox 6 (protocol 13.00) has no CFG-GNSS and refuses its poll: the
// configuration goes on without it and ends in state 0, and its port's
// output becomes UBX only after the NAV messages were switched on, so the
// receiver does not fall silent.
TEST(GnssCommSimUblox6, RefusedSignalPollIsSkipped) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  ASSERT_TRUE(c.DetectUblox(60));
  EXPECT_EQ(c.Model(), gnss::ModelGenericUblox);
  ASSERT_TRUE(WaitFor([&] { return c.UbxConfigured(); }, 60)) << "state " << int(c.UbxState());

  const std::vector<sim::SimLine> log = sim::SimLog(com);
  const long gnssPoll = sim::SimFind(log, "UBX-CFG-GNSS");
  ASSERT_GE(gnssPoll, 0);
  long lastMsg = -1, portSet = -1;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].event)
      continue;
    if (log[i].name == "UBX-CFG-MSG")
      lastMsg = static_cast<long>(i);
    if (log[i].name == "UBX-CFG-PRT" && log[i].bytes.size() == 8 + 20)
      portSet = static_cast<long>(i);
  }
  EXPECT_GT(lastMsg, gnssPoll);
  ASSERT_GT(portSet, lastMsg);
  EXPECT_EQ(log[portSet].bytes[6 + 14], 0x01); // outProtoMask: UBX only

  // NAV-POSLLH and NAV-SVINFO now arrive and fill the data model.
  const int seen = c.newData;
  EXPECT_TRUE(WaitFor([&] { return c.newData >= seen + 10; }, 30));
  EXPECT_TRUE(WaitFor([&] { return c.PositionValid(); }, 20));
  EXPECT_TRUE(WaitFor([&] { return c.SatelliteCount() > 0; }, 20));
  EXPECT_EQ(c.UbxState(), gnssUBX::Idle);
}

// A Lassen-SK8 sending only 0x46, 0x4B and 0x47, answering nothing: none of
// these packets is reported as decoded, so the detection thread's TSIP check
// at the end of the row identifies it, from the model the 0x4B gave.
TEST(GnssCommSimTsipUnsolicited, IdentifiedByTheDetectionThread) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolTSIP, 60));
  EXPECT_EQ(c.detected, 1);
  EXPECT_EQ(c.progress.Texts(), sim::FormatTexts(2));
  EXPECT_EQ(c.comm.Parity(), serPort::ParityOdd);
  {
    std::lock_guard<std::mutex> lock(c.threadMutex);
    EXPECT_EQ(c.detectedThread, c.progressThread);
    EXPECT_NE(c.detectedThread, std::thread::id());
  }
  EXPECT_TRUE(WaitFor([&] { return c.DecodersAre(false, true, false); }));
  EXPECT_EQ(c.Model(), gnss::ModelLassenSK8);
  // The check sent the stored PPS switch; the probes went unanswered.
  EXPECT_TRUE(WaitFor([&] { return sim::SimGot(com, "TSIP-8E-4A"); }, 10));
  EXPECT_TRUE(sim::SimGot(com, "TSIP-1C-03"));
  // The 0x47 signal levels keep the satellite list filled.
  EXPECT_TRUE(WaitFor([&] { return c.SatelliteCount() > 0; }, 10));
  Sleep(2000);
  EXPECT_EQ(c.detected, 1);
  EXPECT_EQ(c.comm.protocol.load(), gnssComm::ProtocolTSIP);
}

// The receiver goes away while its data flows (the simulator is killed and
// its port removed, as an adapter pulled out): reading stops, the loss is
// reported once, and nothing hangs. Detection started again on the same
// port, as the main window does, keeps trying while nothing is there and
// finds the receiver once it is back.
TEST(GnssCommSimVanish, ReceiverKilledWhileReceivingIsFoundWhenBack) {
  SERTEST_NEED_PEERS(2);
  const int com = PeerComs()[0];
  sim::Connection c(com);
  std::atomic<int> lost{0};
  c.comm.OnLostGNSS = [&] { ++lost; };
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolNMEA, 60));
  ASSERT_TRUE(c.KeepsReceiving());
  EXPECT_FALSE(c.comm.Lost());
  ASSERT_TRUE(sertest::SimKill(com));
  ASSERT_TRUE(WaitFor([&] { return lost == 1; }, 20));
  EXPECT_TRUE(c.comm.Lost());
  // The decoders stay usable: the lock is free and the model is kept.
  EXPECT_EQ(c.Model(), gnss::ModelGenericNMEA);

  MustReturn("Redetect after the receiver vanished", [&] { c.comm.Redetect(); });
  EXPECT_FALSE(c.comm.Lost());
  // Whether the port opens meanwhile depends on the system (Windows: the
  // device is gone; Wine: a port object with nothing behind it, whose
  // reader gives up too). Either way nothing is found, and no loss is
  // reported while detecting.
  Sleep(3000);
  EXPECT_EQ(c.comm.identified.load(), 0);
  EXPECT_EQ(c.detected, 1);
  EXPECT_EQ(lost, 1);

  ASSERT_TRUE(sertest::SimRevive(com));
  ASSERT_TRUE(c.Identified(gnssComm::ProtocolNMEA, 90));
  EXPECT_EQ(c.detected, 2);
  EXPECT_TRUE(c.KeepsReceiving());
  EXPECT_EQ(c.comm.BaudRate(), 4800u);
  EXPECT_EQ(c.Model(), gnss::ModelGenericNMEA);
  EXPECT_EQ(lost, 1);
  MustReturn("Stop after the receiver came back", [&] { c.comm.Stop(); });
  EXPECT_FALSE(c.comm.IsOpen());
  EXPECT_FALSE(c.comm.nmea || c.comm.tsip || c.comm.ubx);
  EXPECT_EQ(lost, 1);
}

// The receiver goes away while the detection thread cycles the formats:
// detection goes on finding nothing (each open fails, or opens a port with
// nothing behind it, depending on the system) and still stops promptly.
TEST(GnssCommSimVanish, ReceiverKilledDuringDetection) {
  SERTEST_NEED_PEERS(2);
  const int com = PeerComs()[1]; // a receiver at 115200: found only on the last row
  sim::Connection c(com);
  c.comm.detectTiming.rounds = 20; // 2 s rows: the rest of the table fits the wait below
  std::atomic<int> lost{0};
  c.comm.OnLostGNSS = [&] { ++lost; };
  ASSERT_TRUE(c.comm.Start());
  ASSERT_TRUE(WaitFor([&] { return c.progress.Count() >= 2; }, 20));
  ASSERT_TRUE(sertest::SimKill(com));
  // Longer than the rest of the table: the row of the receiver's own format
  // is tried with nothing behind it.
  Sleep(10000);
  EXPECT_EQ(c.comm.identified.load(), 0);
  EXPECT_EQ(c.detected, 0);
  EXPECT_EQ(c.newData, 0);
  EXPECT_EQ(lost, 0); // detection goes on by itself
  // Stop interrupts a row (StopEndsDetectionPromptly times that with long
  // rows); here the bound only tells a Stop stuck on the vanished port.
  const Clock::time_point start = Clock::now();
  MustReturn("Stop while detection finds nothing", [&] { c.comm.Stop(); });
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_FALSE(c.comm.IsOpen());
  EXPECT_FALSE(c.comm.nmea || c.comm.tsip || c.comm.ubx);
  const size_t texts = c.progress.Count();
  Sleep(500);
  EXPECT_EQ(c.progress.Count(), texts); // the thread is gone
}
