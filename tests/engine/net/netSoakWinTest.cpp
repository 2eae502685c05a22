// Thirty seconds of 20 clients that connect, receive, talk back, disconnect
// (gracefully, hard, with a reset, by reconnecting or by vanishing) and come
// back at random while the server streams. Afterwards no link is left, no
// send buffer is held, and every client saw each connection's stream whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/net/netStreamTestOwner.h"
#include "tests/engine/net/netTestPeer.h"

namespace {

using namespace nettest;

constexpr auto kSoak = std::chrono::seconds(30);
constexpr size_t kClients = 20;
constexpr uint32_t kSeed = 5;

// A block of the server's stream: its sequence number, then bytes that
// follow from it.
std::string SoakBlock(uint64_t sequence, size_t n) {
  std::string out(sizeof sequence, '\0');
  std::memcpy(out.data(), &sequence, sizeof sequence);
  return out + StreamRun(sequence * 4096, n, kSeed);
}

// A client that checks, message by message, that one connection's stream
// has no gap, no repeat and no damaged byte.
class SoakClient {
public:
  SoakClient(uint16_t port, uint32_t intervalMs) : comm(nullptr, kClientIdent) {
    comm.OnState = [this](uint32_t s) {
      if (s == netTCPCli::stateConnected) {
        haveSequence_ = false;
        connections.fetch_add(1);
      }
    };
    comm.OnMessage = [this](const pktMsgHead* m) { Check(m); };
    comm.Stream(&link);
    link.AddressSet(("127.0.0.1:" + std::to_string(port)).c_str());
    link.ReconnectIntervalSet(intervalMs);
  }

  void Talk(std::mt19937& random) {
    for (uint32_t i = 0, n = random() % 5; i < n; ++i) {
      const std::string bytes = StreamRun(random(), 1 + random() % 300, 9);
      const StreamHead head = StreamOf(bytes.size());
      comm.Send(&head.head, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }

  std::atomic<uint64_t> connections{0};
  std::atomic<uint64_t> messages{0};
  std::atomic<uint64_t> errors{0};

private:
  void Check(const pktMsgHead* m) {
    if (m->id == pktIdGreeting) {
      if (std::string(reinterpret_cast<const char*>(m + 1), m->length) != kServerIdent)
        errors.fetch_add(1);
      return;
    }
    std::string bytes;
    uint64_t sequence;
    if (!StreamBytes(m, &bytes) || bytes.size() < sizeof sequence) {
      errors.fetch_add(1);
      return;
    }
    std::memcpy(&sequence, bytes.data(), sizeof sequence);
    if ((haveSequence_ && sequence != nextSequence_) ||
        bytes.compare(sizeof sequence, std::string::npos,
                      StreamRun(sequence * 4096, bytes.size() - sizeof sequence, kSeed)) != 0)
      errors.fetch_add(1);
    haveSequence_ = true;
    nextSequence_ = sequence + 1;
    messages.fetch_add(1);
  }

  // The link's thread alone touches these.
  bool haveSequence_ = false;
  uint64_t nextSequence_ = 0;

public:
  pktComm comm;
  netTCPCli link; // last: destroyed first
};

struct Totals {
  std::atomic<uint64_t> clients{0};
  std::atomic<uint64_t> connections{0};
  std::atomic<uint64_t> messages{0};
  std::atomic<uint64_t> errors{0};
};

// One of the 20: a life of short-lived connections, each ended a different
// way, until the time is up.
void ClientLife(uint16_t port, uint32_t seed, Clock::time_point until, Totals& totals) {
  std::mt19937 random(seed);
  while (Clock::now() < until) {
    auto c = std::make_unique<SoakClient>(port, random() % 3 == 0 ? 100 : 0);
    totals.clients.fetch_add(1);
    c->link.Connect();
    for (uint32_t round = 0, rounds = 1 + random() % 3; round < rounds; ++round) {
      Sleep(Ms(100 + random() % 1400));
      c->Talk(random);
      switch (random() % 5) {
      case 0: // asks the server to close, then dials again
        c->link.Disconnect(false);
        Sleep(Ms(random() % 100));
        c->link.Connect();
        break;
      case 1:
        c->link.Disconnect(true);
        c->link.Connect();
        break;
      case 2: // a reset; with an interval the link comes back by itself
        c->link.Abort();
        if (c->link.ReconnectInterval() == 0) {
          Eventually([&] { return (c->link.Flags() & netSocket::flagEnded) != 0; });
          c->link.Connect();
        }
        break;
      case 3:
        c->link.Connect();
        break;
      default: // stays on
        break;
      }
    }
    Sleep(Ms(random() % 300));
    totals.connections.fetch_add(c->connections.load());
    totals.messages.fetch_add(c->messages.load());
    totals.errors.fetch_add(c->errors.load());
    // Gone without a word, connected or not.
  }
}

TEST(NetSoak, TwentyClientsComeAndGoWhileTheServerStreams) {
  const uint64_t memStart = MemInUse();
  {
    StreamServer server(false);
    ASSERT_TRUE(server.Listen(0));
    const uint16_t port = server.srv.ListenPort();

    std::atomic<bool> streaming{true};
    std::atomic<uint64_t> blocks{0};
    std::thread streamer([&] {
      std::mt19937 random(1);
      for (uint64_t sequence = 0; streaming.load(); ++sequence) {
        server.Broadcast(SoakBlock(sequence, random() % 2000));
        blocks.fetch_add(1);
        Sleep(Ms(5 + random() % 15));
      }
    });

    Totals totals;
    const Clock::time_point until = Clock::now() + kSoak;
    std::vector<std::thread> clients;
    for (uint32_t i = 0; i < kClients; ++i)
      clients.emplace_back(ClientLife, port, 1000 + i, until, std::ref(totals));
    for (std::thread& t : clients)
      t.join();
    streaming.store(false);
    streamer.join();

    EXPECT_EQ(totals.errors.load(), 0u);
    EXPECT_GT(totals.clients.load(), kClients);
    EXPECT_GT(totals.connections.load(), totals.clients.load());
    // How much each connection receives depends on how busy the machine is;
    // that every one of them was checked whole is what counts.
    EXPECT_GT(totals.messages.load(), 0u);
    // Every link the server accepted has ended.
    EXPECT_TRUE(Eventually([&] { return server.Live() == 0; })) << server.Live() << " links left";
    // (A client may count a connection the server never accepted: it
    // connects into the backlog and leaves before its turn.)
    EXPECT_GT(server.Accepted(), kClients);
    EXPECT_EQ(server.AcceptFailures(), 0u);
    for (const StreamServer::Peer& p : server.Peers()) {
      EXPECT_TRUE(p.ended);
      EXPECT_EQ(p.otherMessages, 0u);
    }
    // The next accept purges every ended link from the server's list.
    RawSocket probe = RawSocket::ConnectTo(port);
    ASSERT_TRUE(probe.Valid());
    EXPECT_TRUE(Eventually([&] { return server.Live() == 1; }));
    EXPECT_EQ(server.srv.ClientCount(), 1u);
    probe.Close();
    EXPECT_TRUE(Eventually([&] { return server.Live() == 0; }));
    EXPECT_TRUE(Eventually([&] { return MemInUse() == memStart; }))
        << MemInUse() - memStart << " bytes of send buffers held with no link left";
    std::printf("[ soak     ] %llu clients, %llu connections, %llu blocks streamed, "
                "%llu messages checked\n",
                static_cast<unsigned long long>(totals.clients.load()),
                static_cast<unsigned long long>(totals.connections.load()),
                static_cast<unsigned long long>(blocks.load()),
                static_cast<unsigned long long>(totals.messages.load()));
  }
  EXPECT_EQ(MemInUse(), memStart);
}

} // namespace
