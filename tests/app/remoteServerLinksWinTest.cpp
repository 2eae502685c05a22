// The server side of remote control against raw peers on 127.0.0.1: the
// greeting check before receiver commands, the link limit, the stream to
// every link and links that come and go.
#include "app/remoteServerLinks.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/remoteMsg.h"
#include "tests/engine/net/netTestPeer.h"

namespace {

using nettest::Eventually;
using nettest::RawSocket;

std::string Frame(uint32_t id, const std::string& body) {
  const pktMsgHead head{id, static_cast<uint32_t>(body.size())};
  return std::string(reinterpret_cast<const char*>(&head), sizeof head) + body;
}
std::string Stream(const std::string& bytes) { return Frame(remoteIdGNSS, "STRM" + bytes); }
std::string Greeting(const std::string& ident) { return Frame(pktIdGreeting, ident); }

// Threads of this process.
size_t ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return 0;
  size_t n = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    n += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return n;
}

class RemoteServerLinks : public ::testing::Test {
protected:
  void SetUp() override {
    links_.OnCountChanged = [this] { ++countChanges_; };
    links_.OnCommand = [this](const pktComm::msgHead* m) {
      const uint8_t* data;
      size_t n;
      std::lock_guard<std::mutex> lock(mutex_);
      if (remoteStreamBytes(m, &data, &n))
        commands_.emplace_back(reinterpret_cast<const char*>(data), n);
      else
        commands_.push_back("other");
    };
    server_.PortSet(0);
    server_.Start();
    ASSERT_TRUE(Eventually([&] { return server_.ListenPort() != 0; }));
  }
  void TearDown() override { server_.Stop(true); }

  // A peer whose server greeting has been read.
  RawSocket Connect() {
    RawSocket peer = RawSocket::ConnectTo(server_.ListenPort());
    const std::string greeting = peer.ReadExactly(Greeting(remoteServerIdent).size());
    EXPECT_EQ(greeting, Greeting(remoteServerIdent));
    return peer;
  }
  // Everything the peer sent before has been handled once its "NOOP" echo
  // is back: one link thread handles the messages in order.
  static void Sync(RawSocket& peer) {
    const std::string noop = Frame(pktIdNoop, "sync");
    ASSERT_TRUE(peer.SendAll(noop));
    ASSERT_EQ(peer.ReadExactly(noop.size()), noop);
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

  netTCPSrv server_;
  remoteServerLinks links_{server_};
  std::atomic<int> countChanges_{0};
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

TEST_F(RemoteServerLinks, ReceiverCommandsOnlyFromGreetedClients) {
  struct Peer {
    const char* name;
    std::string greeting; // empty: none
    bool accepted;
  };
  const Peer peers[] = {
      {"no greeting", "", false},
      {"client ident", remoteClientIdent, true},
      {"longer client ident", std::string(remoteClientIdent) + " beta", true},
      {"server ident", remoteServerIdent, false},
      {"ident cut short", std::string(remoteClientIdent).substr(0, 10), false},
      {"foreign ident", "Other Client v1", false},
  };
  for (const Peer& p : peers) {
    SCOPED_TRACE(p.name);
    RawSocket peer = Connect();
    if (!p.greeting.empty()) {
      ASSERT_TRUE(peer.SendAll(Greeting(p.greeting)));
    }
    const std::string command = std::string("reset from ") + p.name;
    ASSERT_TRUE(peer.SendAll(Stream(command)));
    Sync(peer);
    const std::vector<std::string> got = Commands();
    const bool reached = std::find(got.begin(), got.end(), command) != got.end();
    EXPECT_EQ(reached, p.accepted);
  }
}

TEST_F(RemoteServerLinks, StreamGoesToEveryLinkGreetedOrNot) {
  RawSocket listener = Connect();
  RawSocket client = Connect();
  ASSERT_TRUE(client.SendAll(Greeting(remoteClientIdent)));
  Sync(client);
  ASSERT_TRUE(Eventually([&] { return links_.Count() == 2; }));
  const std::string bytes = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  links_.Broadcast(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(listener.ReadExactly(Stream(bytes).size()), Stream(bytes));
  EXPECT_EQ(client.ReadExactly(Stream(bytes).size()), Stream(bytes));
}

TEST_F(RemoteServerLinks, LargeBlocksTravelInPieces) {
  RawSocket peer = Connect();
  ASSERT_TRUE(Eventually([&] { return links_.Count() == 1; }));
  std::string block(remoteStreamMaxBytes + 100, 'x');
  block.back() = 'y';
  links_.Broadcast(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  EXPECT_EQ(peer.ReadExactly(remoteStreamMaxBytes + 12), Stream(block.substr(0, remoteStreamMaxBytes)));
  EXPECT_EQ(peer.ReadExactly(100 + 12), Stream(block.substr(remoteStreamMaxBytes)));
}

TEST_F(RemoteServerLinks, LinksPastTheLimitAreClosedAtOnceAndHoldNoThread) {
  // Peers that never greet but read the stream hold the places.
  std::vector<RawSocket> peers;
  for (uint64_t i = 0; i < remoteServerLinks::linkLimit; ++i)
    peers.push_back(Connect());
  ASSERT_TRUE(Eventually([&] { return links_.Count() == remoteServerLinks::linkLimit; }));
  const std::string bytes = "$GPZDA,120000.00,01,01,2024,00,00*60\r\n";
  links_.Broadcast(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(peers.front().ReadExactly(Stream(bytes).size()), Stream(bytes));
  EXPECT_EQ(peers.back().ReadExactly(Stream(bytes).size()), Stream(bytes));

  // Each extra one is closed at once, is never counted and leaves no
  // thread behind, though its peer keeps its end open.
  const size_t threads = ThreadCount();
  ASSERT_GT(threads, remoteServerLinks::linkLimit); // a thread per link
  std::vector<RawSocket> extras;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    extras.push_back(RawSocket::ConnectTo(server_.ListenPort()));
    std::string got;
    ASSERT_NE(extras.back().ReadToEnd(&got), RawSocket::End::Timeout);
    EXPECT_TRUE(got.empty());
  }
  EXPECT_EQ(links_.Count(), remoteServerLinks::linkLimit);
  EXPECT_LE(ThreadCount(), threads + 8);

  // A place that frees up is taken again.
  peers.pop_back();
  ASSERT_TRUE(Eventually([&] { return links_.Count() == remoteServerLinks::linkLimit - 1; }));
  peers.push_back(Connect());
  ASSERT_TRUE(Eventually([&] { return links_.Count() == remoteServerLinks::linkLimit; }));
  // Once all have gone, a client connects and gets the stream.
  peers.clear();
  extras.clear();
  ASSERT_TRUE(Eventually([&] { return links_.Count() == 0; }));
  RawSocket client = Connect();
  ASSERT_TRUE(client.SendAll(Greeting(remoteClientIdent)));
  Sync(client);
  ASSERT_TRUE(Eventually([&] { return links_.Count() == 1; }));
  links_.Broadcast(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(client.ReadExactly(Stream(bytes).size()), Stream(bytes));
  EXPECT_LE(ThreadCount(), threads + 8);
}

TEST_F(RemoteServerLinks, PeerThatFallsBehindIsCutOffAtTheBacklog) {
  // Small receive buffer: what the stuck peer does not read stays with us.
  RawSocket stuck = RawSocket::ConnectTo(server_.ListenPort(), 4096);
  ASSERT_EQ(stuck.ReadExactly(Greeting(remoteServerIdent).size()), Greeting(remoteServerIdent));
  RawSocket reader = Connect();
  ASSERT_TRUE(Eventually([&] { return links_.Count() == 2; }));
  std::atomic<uint64_t> got{0};
  std::thread reading([&] {
    char buffer[65536];
    for (int k; (k = recv(reader.Handle(), buffer, sizeof buffer, 0)) > 0;)
      got += uint64_t(k);
  });

  // A receiver's reads, at a pace the reading peer keeps up with, until the
  // stuck one is cut off: well before the 16 MiB a link may hold elsewhere.
  const std::vector<uint8_t> block(4096, 0x5A);
  const uint64_t perBlock = block.size() + sizeof(remoteStreamHead);
  const uint64_t memBefore = nettest::MemInUse();
  uint64_t memMost = memBefore, sent = 0;
  for (int i = 0; i < 3072 && links_.Count() == 2; ++i) {
    links_.Broadcast(block.data(), block.size());
    sent += perBlock;
    memMost = std::max(memMost, nettest::MemInUse());
    if (i % 16 == 15) {
      ASSERT_TRUE(Eventually([&] { return got.load() >= sent; }));
    }
  }
  EXPECT_TRUE(Eventually([&] { return links_.Count() == 1; })) << sent << " bytes sent";
  EXPECT_LE(memMost - memBefore, uint64_t(remoteServerLinks::linkBacklog) + (256u << 10));
  EXPECT_NE(stuck.ReadToEnd(), RawSocket::End::Timeout);
  // The one that reads keeps its link and gets everything.
  EXPECT_TRUE(Eventually([&] { return got.load() >= sent; }));
  EXPECT_EQ(got.load(), sent);
  EXPECT_EQ(links_.Count(), 1u);
  server_.Stop(true); // ends the reading
  reading.join();
}

TEST_F(RemoteServerLinks, LinksComingAndGoingUnderAStream) {
  std::atomic<bool> stop{false};
  // The receiver's bytes keep flowing to whatever links exist.
  std::thread receiver([&] {
    const uint8_t block[200] = {0xB5, 0x62};
    while (!stop.load())
      links_.Broadcast(block, sizeof block);
  });
  std::vector<std::thread> churn;
  for (int t = 0; t < 4; ++t)
    churn.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Admitted once the greeting is there; then it leaves in some way.
        RawSocket peer = RawSocket::ConnectTo(server_.ListenPort());
        peer.ReadExactly(Greeting(remoteServerIdent).size());
        if ((i + t) % 3 == 0)
          peer.SendAll(Greeting(remoteClientIdent) + Stream("x"));
        if ((i + t) % 2 == 0)
          peer.CloseReset();
      }
    });
  for (std::thread& t : churn)
    t.join();
  stop.store(true);
  receiver.join();
  EXPECT_TRUE(Eventually([&] { return links_.Count() == 0; }));
  EXPECT_GE(countChanges_.load(), 2 * 100);
}

} // namespace
