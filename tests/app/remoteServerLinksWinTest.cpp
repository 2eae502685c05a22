// The server side of remote control against raw peers on 127.0.0.1: the
// greeting check before receiver commands, the greeting deadline and the
// places strangers give up to newcomers, the link limit, each client's
// share of the line, the stream to every link and links that come and go.
// The links' clock is the test's: it moves only when a test moves it.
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

std::string Header(uint32_t id, uint32_t length) {
  const pktMsgHead head{id, length};
  return std::string(reinterpret_cast<const char*>(&head), sizeof head);
}
std::string Frame(uint32_t id, const std::string& body) {
  return Header(id, static_cast<uint32_t>(body.size())) + body;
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
      if (holding_.load()) {
        links_.CommandHeldBack();
        return;
      }
      if (!links_.Take(m))
        return;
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

  // A peer whose server greeting has been read, from 127.0.0.host: each
  // address is a peer of its own, whatever links it opens.
  RawSocket Connect(uint8_t host = 1) {
    RawSocket peer(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in from = nettest::Loopback(0);
    from.sin_addr.s_addr = htonl(0x7F000000u | host);
    const sockaddr_in to = nettest::Loopback(server_.ListenPort());
    EXPECT_EQ(bind(peer.Handle(), reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    EXPECT_EQ(connect(peer.Handle(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const std::string greeting = peer.ReadExactly(Greeting(remoteServerIdent).size());
    EXPECT_EQ(greeting, Greeting(remoteServerIdent));
    return peer;
  }
  // A peer that has greeted as a client, its greeting handled.
  RawSocket ConnectClient(uint8_t host = 1) {
    RawSocket peer = Connect(host);
    EXPECT_TRUE(peer.SendAll(Greeting(remoteClientIdent)));
    Sync(peer);
    return peer;
  }
  // The server has run a round of its greeting checks with the clock as it
  // is now: a peer that never greets, connected before the clock moved on
  // past its deadline, has been closed.
  static void Swept(RawSocket& sentinel) {
    ASSERT_NE(sentinel.ReadToEnd(), RawSocket::End::Timeout);
  }
  // Open and served: its "NOOP" comes back.
  static bool Served(RawSocket& peer) {
    const std::string noop = Frame(pktIdNoop, "alive");
    return peer.SendAll(noop) && peer.ReadExactly(noop.size()) == noop;
  }
  bool Reached(const std::string& command) {
    const std::vector<std::string> got = Commands();
    return std::find(got.begin(), got.end(), command) != got.end();
  }
  void Advance(uint64_t ms) { now_ += ms; }
  // Everything the peer sent before has been handled once its "NOOP" echo
  // is back: one link thread handles the messages in order.
  static void Sync(RawSocket& peer) {
    const std::string noop = Frame(pktIdNoop, "sync");
    ASSERT_TRUE(peer.SendAll(noop));
    ASSERT_EQ(peer.ReadExactly(noop.size()), noop);
  }
  // Each peer sends the bytes, then all are synced at once: the links
  // handle them side by side.
  static void SendAndSync(std::vector<RawSocket>& peers, const std::string& bytes) {
    const std::string noop = Frame(pktIdNoop, "sync");
    for (RawSocket& peer : peers)
      ASSERT_TRUE(peer.SendAll(bytes + noop));
    for (RawSocket& peer : peers)
      ASSERT_EQ(peer.ReadExactly(noop.size()), noop);
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

  std::atomic<uint64_t> now_{1000000};
  // The owner holds every command back, as while no receiver is known.
  std::atomic<bool> holding_{false};
  netTCPSrv server_;
  remoteServerLinks links_{server_, [this] { return now_.load(); }};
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
  // Clients that read the stream hold the places (strangers would give
  // theirs up to a newcomer).
  std::vector<RawSocket> peers;
  for (uint64_t i = 0; i < remoteServerLinks::linkLimit; ++i)
    peers.push_back(ConnectClient());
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
  peers.push_back(ConnectClient());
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

TEST_F(RemoteServerLinks, PeersThatDoNotGreetInTimeAreClosed) {
  const uint64_t deadline = remoteServerLinks::greetingDeadlineMs;
  struct Peer {
    const char* name;
    int64_t greetAfterMs;  // -1: never
    std::string instead;   // sent when it does not greet
    bool kept;
  };
  const Peer rows[] = {
      {"never greets", -1, "", false},
      {"sends a stream message instead", -1, Stream("cold start"), false},
      {"announces 1 MiB, sends part of it", -1,
       Header(remoteIdGNSS, 1u << 20) + std::string(1000, 'x'), false},
      {"greets with another ident", 0, "", false},
      {"greets at once", 0, "", true},
      {"greets just before the deadline", int64_t(deadline) - 100, "", true},
      {"greets once the deadline has passed", int64_t(deadline) + 100, "", false},
  };
  std::vector<RawSocket> kept;
  for (const Peer& row : rows) {
    SCOPED_TRACE(row.name);
    RawSocket sentinel = Connect();
    RawSocket peer = Connect();
    const std::string ident = std::string(row.name) == "greets with another ident"
                                  ? std::string("Other Client v1")
                                  : std::string(remoteClientIdent);
    if (!row.instead.empty()) {
      ASSERT_TRUE(peer.SendAll(row.instead));
    }
    if (row.greetAfterMs >= 0 && uint64_t(row.greetAfterMs) < deadline) {
      Advance(uint64_t(row.greetAfterMs));
      ASSERT_TRUE(peer.SendAll(Greeting(ident)));
      Sync(peer);
      Advance(deadline - uint64_t(row.greetAfterMs) - 1);
    } else {
      Advance(deadline - 1);
    }
    // Not a moment before its deadline.
    Sync(sentinel);
    EXPECT_TRUE(Served(sentinel));
    if (row.instead.size() < 1000) {
      EXPECT_TRUE(Served(peer));
    }
    Advance(row.greetAfterMs > int64_t(deadline) ? uint64_t(row.greetAfterMs) + 1 - deadline : 1);
    Swept(sentinel);
    const std::string command = std::string("reset from a peer that ") + row.name;
    if (row.greetAfterMs > int64_t(deadline)) {
      peer.SendAll(Greeting(ident));
    }
    peer.SendAll(Stream(command));
    if (row.kept) {
      Sync(peer);
      EXPECT_TRUE(Reached(command));
      // Long after: a client keeps its place.
      Advance(3600 * 1000);
      RawSocket sentinel2 = Connect();
      Advance(deadline);
      Swept(sentinel2);
      EXPECT_TRUE(Served(peer));
      kept.push_back(std::move(peer));
    } else {
      EXPECT_NE(peer.ReadToEnd(), RawSocket::End::Timeout);
      EXPECT_FALSE(Reached(command));
    }
  }
  EXPECT_TRUE(Eventually([&] { return links_.Count() == kept.size(); }));
  EXPECT_EQ(kept.size(), 2u);
}

TEST_F(RemoteServerLinks, NewcomerTakesThePlaceOfTheOldestThatHasNotGreeted) {
  // All places taken: strangers that never greet, and clients between them.
  std::vector<RawSocket> strangers, clients;
  for (uint64_t i = 0; i < remoteServerLinks::linkLimit; ++i) {
    if (i % 2 == 0)
      strangers.push_back(Connect());
    else
      clients.push_back(ConnectClient());
  }
  ASSERT_TRUE(Eventually([&] { return links_.Count() == remoteServerLinks::linkLimit; }));

  // A client that connects now takes the oldest stranger's place.
  RawSocket newcomer = Connect();
  ASSERT_TRUE(newcomer.SendAll(Greeting(remoteClientIdent) + Stream("poll from the newcomer")));
  Sync(newcomer);
  EXPECT_TRUE(Reached("poll from the newcomer"));
  EXPECT_NE(strangers.front().ReadToEnd(), RawSocket::End::Timeout);
  EXPECT_TRUE(Served(strangers[1]));
  EXPECT_TRUE(Served(strangers.back()));
  for (RawSocket& client : clients)
    EXPECT_TRUE(Served(client));
  EXPECT_EQ(links_.Count(), remoteServerLinks::linkLimit);

  // Seventy more strangers push out every stranger in turn, and one
  // another; never a client.
  std::vector<RawSocket> more;
  for (int i = 0; i < 70; ++i)
    more.push_back(Connect());
  for (size_t i = 1; i < strangers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(strangers[i].ReadToEnd(), RawSocket::End::Timeout);
  }
  for (RawSocket& client : clients)
    EXPECT_TRUE(Served(client));
  EXPECT_TRUE(Served(newcomer));
  EXPECT_TRUE(Served(more.back()));
  EXPECT_EQ(links_.Count(), remoteServerLinks::linkLimit);

  // And a client that comes back still gets in.
  clients.pop_back();
  RawSocket back = ConnectClient();
  ASSERT_TRUE(back.SendAll(Stream("poll from a client that came back")));
  Sync(back);
  EXPECT_TRUE(Reached("poll from a client that came back"));
}

TEST_F(RemoteServerLinks, ClientsFloodOnlyTheirOwnShareOfTheLine) {
  const uint32_t rate = 960; // 9600 baud, 8N1
  links_.LineRateSet(rate);
  RawSocket flooder = ConnectClient(2);
  RawSocket other = ConnectClient(3);
  // The clients together may send half the line, the rest is the
  // program's: with two sending, each is owed a quarter (240 bytes a
  // second), after a first burst.
  const std::string command(100, 'c');
  std::string flood;
  const size_t floodCommands = 100;
  for (size_t i = 0; i < floodCommands; ++i)
    flood += Stream(command);
  ASSERT_TRUE(flooder.SendAll(flood));
  Sync(flooder);
  const size_t burst = remoteServerLinks::commandBurst / command.size();
  EXPECT_EQ(Commands().size(), burst);
  EXPECT_EQ(links_.CommandDrops(), floodCommands - burst);
  EXPECT_EQ(links_.CommandDropBytes(), (floodCommands - burst) * command.size());

  // The other client is not held back by it.
  ASSERT_TRUE(other.SendAll(Stream("poll")));
  Sync(other);
  EXPECT_TRUE(Reached("poll"));

  // Ten seconds of flood on while the other polls every second: each of
  // the other's polls goes through; the flooder gets at least its quarter,
  // and the two together no more than the clients' half.
  size_t before = Commands().size();
  const size_t leftover = remoteServerLinks::commandBurst % command.size();
  for (int s = 0; s < 10; ++s) {
    Advance(1000);
    ASSERT_TRUE(other.SendAll(Stream("poll")));
    Sync(other);
    ASSERT_TRUE(flooder.SendAll(flood));
    Sync(flooder);
  }
  const std::vector<std::string> got = Commands();
  const size_t polls = size_t(std::count(got.begin() + ptrdiff_t(before), got.end(), "poll"));
  EXPECT_EQ(polls, 10u);
  const size_t flooded = got.size() - before - polls;
  EXPECT_GE(flooded, 10 * 240 / command.size());
  EXPECT_LE(flooded * command.size() + 10 * 4, leftover - 4 + 10 * 480);
  // A command that was dropped is dropped whole: every one that reached
  // the receiver is complete.
  for (const std::string& got : Commands())
    if (got != "poll") {
      EXPECT_EQ(got, command);
    }

  // Once the flooder has gone, the other client has the clients' whole
  // half of the line, never more.
  flooder.CloseReset();
  ASSERT_TRUE(Eventually([&] { return links_.Count() == 1; }));
  Advance(10000);
  before = Commands().size();
  ASSERT_TRUE(other.SendAll(flood));
  Sync(other);
  EXPECT_EQ(Commands().size() - before, remoteServerLinks::commandBurst / command.size());
  Advance(1000);
  before = Commands().size();
  ASSERT_TRUE(other.SendAll(flood));
  Sync(other);
  EXPECT_EQ(Commands().size() - before, (leftover + 480) / command.size());
}

// A client that sends now and then, less often than it counts as sending,
// keeps what it is owed while another floods: each of its commands goes
// through, whatever size the flood's commands are.
TEST_F(RemoteServerLinks, AClientThatSendsNowAndThenIsNotCrowdedOutByAFlood) {
  links_.LineRateSet(960); // 9600 baud, 8N1
  struct Row {
    size_t flood;      // bytes of each flood command
    size_t occasional; // bytes of the other's command, every 5 s
  };
  for (const Row row : {Row{100, 150}, Row{8, 150}, Row{64, 64}}) {
    SCOPED_TRACE(testing::Message() << row.flood << "-byte flood, " << row.occasional
                                    << "-byte command");
    Advance(3600 * 1000);
    RawSocket flooder = ConnectClient(2);
    RawSocket other = ConnectClient(3);
    std::string flood;
    for (size_t i = 0; i < 2000 / row.flood; ++i)
      flood += Stream(std::string(row.flood, 'f'));
    const std::string command(row.occasional, 'o');
    const size_t before = Commands().size();
    size_t sent = 0;
    // The other's command comes after the flood took what it could.
    const auto occasional = [&] {
      ASSERT_TRUE(other.SendAll(Stream(command)));
      Sync(other);
      ++sent;
    };
    occasional();
    for (int s = 1; s <= 20; ++s) {
      Advance(1000);
      ASSERT_TRUE(flooder.SendAll(flood));
      Sync(flooder);
      if (s % 5 == 0)
        occasional();
    }
    const std::vector<std::string> got = Commands();
    EXPECT_EQ(size_t(std::count(got.begin() + ptrdiff_t(before), got.end(), command)), sent);
    flooder.CloseReset();
    other.CloseReset();
    ASSERT_TRUE(Eventually([&] { return links_.Count() == 0; }));
  }
}

// A peer that floods beside a client of another address: whatever the
// flood's links stored up or however many they are, each of the client's
// commands goes through, and the two together send no more than the
// burst and the clients' half of the line. On the test clock, 9600 baud.
TEST_F(RemoteServerLinks, AClientKeepsItsPartBesideAFloodingPeer) {
  links_.LineRateSet(960);
  struct Row {
    const char* name;
    size_t floodLinks;    // of one peer
    size_t floodCommands; // each link, each round
    size_t floodBytes;    // each command
    uint64_t floodEveryMs;
    uint64_t clientEveryMs;
    uint64_t clientAfterMs; // after the flood's round
    bool storedUp;          // each flood link sent a byte after 4.3 s of quiet first
    uint64_t seconds;
  };
  const Row rows[] = {
      {"a client 10 ms after another's 16 x 128 bytes, every 5 s", 1, 16, 128, 5000, 5000, 10,
       false, 51},
      {"eight links that stored up parts flood, a client every second", 8, 10, 100, 1000,
       1000, 0, true, 60},
      {"sixty links of one peer flood, a client every 3 s", 60, 2, 100, 1000, 3000, 0, false,
       57},
      {"nine links of one peer flood, a client every 500 ms", 9, 5, 100, 500, 500, 0, false,
       60},
  };
  const std::string command(100, 'o');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh, full budget.
    Advance(3600 * 1000);
    RawSocket client = ConnectClient(3);
    std::vector<RawSocket> flood;
    for (size_t i = 0; i < row.floodLinks; ++i)
      flood.push_back(ConnectClient(2));
    if (row.storedUp)
      for (RawSocket& link : flood) {
        Advance(4300);
        ASSERT_TRUE(link.SendAll(Stream("s")));
        Sync(link);
      }
    std::string round;
    for (size_t i = 0; i < row.floodCommands; ++i)
      round += Stream(std::string(row.floodBytes, 'f'));
    const size_t before = Commands().size();
    size_t sent = 0;
    const auto send = [&] {
      ASSERT_TRUE(client.SendAll(Stream(command)));
      Sync(client);
      ++sent;
    };
    // The client has sent before the flood begins, as a client copy that
    // polls its receiver has.
    send();
    for (uint64_t t = 10; t <= row.seconds * 1000; t += 10) {
      Advance(10);
      if (t % row.floodEveryMs == 0)
        SendAndSync(flood, round);
      if (t >= row.clientAfterMs + row.clientEveryMs &&
          (t - row.clientAfterMs) % row.clientEveryMs == 0)
        send();
    }
    const std::vector<std::string> got = Commands();
    const size_t passed = size_t(std::count(got.begin() + ptrdiff_t(before), got.end(), command));
    size_t flooded = 0;
    for (auto it = got.begin() + ptrdiff_t(before); it != got.end(); ++it)
      flooded += *it == command ? 0 : it->size();
    EXPECT_EQ(passed, sent);
    // Together within the clients' half; the flood keeps most of what the
    // client leaves.
    const size_t half = remoteServerLinks::commandBurst + row.seconds * 480;
    EXPECT_LE(flooded + passed * command.size(), half) << flooded << " bytes of flood";
    EXPECT_GE(flooded, (row.seconds * 480 - sent * command.size()) / 2);
    client.CloseReset();
    flood.clear();
    ASSERT_TRUE(Eventually([&] { return links_.Count() == 0; }));
  }
}

// A command the owner holds back (no receiver known) costs nothing and
// makes no one a sender: the budget and the parts are as if it never came.
TEST_F(RemoteServerLinks, HeldBackCommandsCostNothing) {
  links_.LineRateSet(960);
  RawSocket held = ConnectClient(2);
  RawSocket client = ConnectClient(3);
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += Stream(std::string(100, 'h'));
  holding_.store(true);
  ASSERT_TRUE(held.SendAll(twenty));
  Sync(held);
  holding_.store(false);
  EXPECT_EQ(links_.DetectionDrops(), 20u);
  EXPECT_EQ(links_.CommandDrops(), 0u);
  EXPECT_TRUE(Commands().empty());
  // The whole burst is still there.
  ASSERT_TRUE(client.SendAll(twenty));
  Sync(client);
  EXPECT_EQ(Commands().size(), 20u);
  // Held back again: the client, alone a sender, has all that the next
  // second brings, with the 48 bytes the burst left.
  holding_.store(true);
  ASSERT_TRUE(held.SendAll(twenty));
  Sync(held);
  holding_.store(false);
  Advance(1000);
  ASSERT_TRUE(client.SendAll(twenty));
  Sync(client);
  EXPECT_EQ(Commands().size(), 20u + (48 + 480) / 100);
  EXPECT_EQ(links_.DetectionDrops(), 40u);
}

// One budget for every client: over 20 s at 9600 baud (480 bytes a second
// for the clients), one link, a peer that reconnects again and again, and
// sixty links at once get the same burst and half line in all, never more.
TEST_F(RemoteServerLinks, ClientsTogetherHaveOneBudget) {
  links_.LineRateSet(960);
  const std::string command(100, 'c');
  std::string ten;
  for (int i = 0; i < 10; ++i)
    ten += Stream(command);
  const size_t seconds = 20;
  const size_t most = (remoteServerLinks::commandBurst + seconds * 480) / command.size();
  struct Row {
    const char* name;
    size_t links;      // at once
    size_t peers;      // addresses the links come from
    size_t reconnects; // a second, each a new connection
  };
  const Row rows[] = {
      {"one link", 1, 1, 0},
      {"a peer that reconnects every second", 0, 1, 1},
      {"sixty links of one peer", 60, 1, 0},
      {"sixty peers", 60, 60, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh budget: the clock moves on far enough to fill it.
    Advance(3600 * 1000);
    const size_t before = Commands().size();
    std::vector<RawSocket> peers;
    for (size_t i = 0; i < row.links; ++i)
      peers.push_back(ConnectClient(uint8_t(2 + i % row.peers)));
    for (size_t s = 0; s <= seconds; ++s) {
      SendAndSync(peers, ten);
      for (size_t r = 0; r < row.reconnects; ++r) {
        RawSocket peer = ConnectClient();
        ASSERT_TRUE(peer.SendAll(ten));
        Sync(peer);
        peer.CloseReset();
        ASSERT_TRUE(Eventually([&] { return links_.Count() == 0; }));
      }
      if (s < seconds)
        Advance(1000);
    }
    const size_t passed = Commands().size() - before;
    if (row.peers == 60) {
      // Fewer than the burst and the half line: sixty peers' parts of it
      // come 8 bytes a second each, 100 at a time, and a part of the burst
      // is 34 bytes. Once the budget is full again (4.3 s after the burst),
      // a command at least every second: the line never stands idle.
      EXPECT_LE(passed, most);
      EXPECT_GE(passed, remoteServerLinks::commandBurst / command.size() + seconds - 4);
    } else {
      EXPECT_EQ(passed, most);
    }
    peers.clear();
    ASSERT_TRUE(Eventually([&] { return links_.Count() == 0; }));
  }
}

// At 1200 baud shared by 61 clients each is owed less than a byte a second:
// the parts keep their fractions.
TEST_F(RemoteServerLinks, SlowLineSharedByManyKeepsItsFractions) {
  links_.LineRateSet(120); // 1200 baud, 8N1: the clients' half is 60 bytes a second
  std::vector<RawSocket> peers;
  for (int i = 0; i < 61; ++i)
    peers.push_back(ConnectClient(uint8_t(2 + i)));
  // Each spends its burst: the budget is empty.
  const std::string burst(remoteServerLinks::commandBurst, 'b');
  SendAndSync(peers, Stream(burst));
  const size_t before = Commands().size();
  EXPECT_EQ(before, 1u);
  const int seconds = 10;
  for (int s = 0; s < seconds; ++s) {
    Advance(1000);
    SendAndSync(peers, Stream("x"));
  }
  const size_t passed = Commands().size() - before;
  EXPECT_LE(passed, size_t(seconds * 60));
  EXPECT_GE(passed, size_t(seconds * 60 - 2 * 61));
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
