// Remote control under load: a server on the receiver simulator at its full
// rate (115200 baud, line saturated) and two clients that connect and go at
// random for a minute, each decoding the stream and probing the receiver
// through the server. Nothing may crash or hang, the server's link count
// must return to zero and the memory to where it was. Runs under
// tests/engine/serial_peer.py with the simulator on the first port
// (app/CMakeLists.txt); ORB_SOAK_SECONDS changes the length.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/remoteMsg.h"
#include "app/remoteServerLinks.h"
#include "engine/gnssComm.h"
#include "engine/net/netTCPCli.h"
#include "engine/net/pktComm.h"
#include "foundation/memInternal.h"
#include "tests/engine/serPortTestPeer.h"
#include "tools/bench/privateBytesWin.h"

namespace {

using namespace sertest;

int SoakSeconds() {
  const char* text = std::getenv("ORB_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

uint64_t MemInUse() {
  syncLock::Guard guard(memLock);
  return memStats.zoneBytes;
}

using bench::PrivateBytes;

// What the main window wires together in serial mode with "Server" on.
struct Server {
  gnssComm receiver;
  netTCPSrv server;
  remoteServerLinks links{server};
  std::atomic<uint64_t> newData{0};
  std::atomic<uint64_t> commands{0};

  explicit Server(int com) {
    receiver.name = PortName(com);
    receiver.ubxOnly = 1;
    receiver.OnNewData = [this] { ++newData; };
    receiver.OnRawData = [this](const std::vector<uint8_t>& block) {
      links.Broadcast(block.data(), block.size());
    };
    links.OnCommand = [this](const pktComm::msgHead* m) {
      const uint8_t* data;
      size_t n;
      if (remoteStreamBytes(m, &data, &n) && receiver.IsOpen() && links.Take(m)) {
        ++commands;
        receiver.Write(data, n);
      }
    };
    server.PortSet(0);
  }
  ~Server() {
    server.Stop(true);
    receiver.Stop();
  }
};

// What the main window wires together in network mode.
struct Client {
  netTCPCli link{0};
  pktComm framing{&link, remoteClientIdent};
  gnssComm decoders;
  std::atomic<uint64_t> newData{0};

  explicit Client(uint16_t port) {
    decoders.networkMode.store(1);
    decoders.RemoteSend = [this](const uint8_t* data, size_t n) {
      remoteStreamSend(data, n, [this](const pktComm::msgHead* head, const uint8_t* bytes,
                                       size_t count) { framing.Send(head, bytes, count); });
    };
    decoders.OnNewData = [this] { ++newData; };
    framing.OnMessage = [this](const pktComm::msgHead* m) {
      const uint8_t* data;
      size_t n;
      if (remoteStreamBytes(m, &data, &n))
        decoders.Parse(data, n);
    };
    decoders.Start();
    link.AddressSet(("127.0.0.1:" + std::to_string(port)).c_str());
    link.Connect();
  }
  ~Client() {
    link.Disconnect(true);
    decoders.Stop();
  }
};

TEST(RemoteSoak, ClientsComeAndGoWhileTheReceiverRunsFlatOut) {
  SERTEST_NEED_PEERS(1);
  Server s(PeerComs()[0]);
  ASSERT_TRUE(s.receiver.Start());
  ASSERT_TRUE(WaitFor([&] { return s.receiver.protocol == gnssComm::ProtocolUBX; }, 90));
  s.server.Start();
  ASSERT_TRUE(WaitFor([&] { return s.server.ListenPort() != 0; }));
  const uint16_t port = s.server.ListenPort();

  // Settle: one client session first, so that every lazily made buffer
  // exists before the baseline is taken.
  {
    Client warm(port);
    ASSERT_TRUE(WaitFor([&] { return warm.newData > 0; }, 30));
  }
  ASSERT_TRUE(WaitFor([&] { return s.links.Count() == 0; }));
  const uint64_t memStart = MemInUse();
  const size_t privateStart = PrivateBytes();

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
  std::atomic<int> sessions{0};
  std::atomic<int> longSessions{0};
  std::atomic<int> longDecoded{0};
  auto churn = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lifeMs(50, 4000);
    while (std::chrono::steady_clock::now() < end) {
      const int ms = lifeMs(random);
      Client c(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ++sessions;
      if (ms >= 2500) {
        // One that stays decodes the stream: a loaded machine may take
        // longer than its planned life to get there.
        ++longSessions;
        longDecoded += WaitFor([&] { return c.newData > 0; }, 30);
      }
    }
  };
  std::thread a(churn, 1u);
  std::thread b(churn, 2u);
  a.join();
  b.join();

  EXPECT_GT(sessions.load(), 10);
  // A client that stays decodes the stream.
  EXPECT_EQ(longDecoded.load(), longSessions.load());
  // Their probes reached the receiver through the server.
  EXPECT_GT(s.commands.load(), 0u);
  EXPECT_TRUE(WaitFor([&] { return s.links.Count() == 0; }));
  // The receiver side went on all along.
  const uint64_t seen = s.newData;
  EXPECT_TRUE(WaitFor([&] { return s.newData > seen; }, 10));
  // Link buffers are freed with their links.
  EXPECT_TRUE(WaitFor([&] { return MemInUse() <= memStart + 256 * 1024; }))
      << "memory manager: " << memStart << " -> " << MemInUse();
  EXPECT_LE(PrivateBytes(), privateStart + 16 * 1024 * 1024)
      << "private bytes: " << privateStart << " -> " << PrivateBytes();
}

} // namespace
