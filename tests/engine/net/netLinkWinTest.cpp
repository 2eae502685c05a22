// Remote control end to end on 127.0.0.1: a server and several clients
// exchanging receiver streams, and peers that misbehave: one that drops in
// the middle of a message, one that never reads, one that stalls inside a
// header; and a client that finds its server again after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/net/netStreamTestOwner.h"
#include "tests/engine/net/netTestPeer.h"

namespace {

using namespace nettest;

// Sizes of receiver blocks as a serial port delivers them: mostly small,
// now and then a long burst.
std::vector<size_t> BlockSizes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<size_t> sizes;
  for (size_t i = 0; i < count; ++i)
    sizes.push_back(i % 50 == 49 ? 4000 + random() % 4000 : 1 + random() % 600);
  return sizes;
}

// Sends one stream, cut into blocks of the given sizes, through send.
template <typename SendBlock>
uint64_t SendStream(const std::vector<size_t>& sizes, uint32_t seed, SendBlock&& send) {
  uint64_t at = 0;
  for (size_t n : sizes) {
    send(StreamRun(at, n, seed));
    at += n;
  }
  return at;
}

bool ConnectAll(std::vector<std::unique_ptr<StreamClient>>& clients, StreamServer& server) {
  for (auto& c : clients)
    c->Connect();
  return Eventually([&] {
    if (server.Greeted() != clients.size())
      return false;
    for (auto& c : clients)
      if (c->Greetings().empty())
        return false;
    return true;
  });
}

TEST(NetLink, ServerAndClientsExchangeEveryByteOnceAndInOrder) {
  StreamServer server;
  ASSERT_TRUE(server.Listen(0));
  const uint16_t port = server.srv.ListenPort();
  constexpr size_t kClients = 5;
  std::vector<std::unique_ptr<StreamClient>> clients;
  for (size_t i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<StreamClient>(port));
  ASSERT_TRUE(ConnectAll(clients, server));
  for (auto& c : clients)
    EXPECT_EQ(c->Greetings(), std::vector<std::string>{kServerIdent});

  // Every client talks back while the server streams.
  std::vector<uint64_t> upTotals(kClients);
  std::vector<std::thread> talkers;
  for (size_t i = 0; i < kClients; ++i) {
    talkers.emplace_back([&, i] {
      upTotals[i] = SendStream(BlockSizes(150, 100 + i), 100 + static_cast<uint32_t>(i),
                               [&](const std::string& b) { clients[i]->Send(b); });
    });
  }
  const uint64_t downTotal =
      SendStream(BlockSizes(400, 7), 7, [&](const std::string& b) { server.Broadcast(b); });
  for (std::thread& t : talkers)
    t.join();

  for (size_t i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Eventually([&] { return clients[i]->Received() >= downTotal; }));
    EXPECT_EQ(clients[i]->Received(), downTotal);
    EXPECT_TRUE(clients[i]->Stream() == StreamRun(0, downTotal, 7));
    EXPECT_EQ(clients[i]->States(), (std::vector<uint32_t>{0}));
  }
  // Each server link heard exactly one client's stream, and each client
  // was heard by exactly one link.
  std::vector<bool> heard(kClients);
  ASSERT_TRUE(Eventually([&] {
    uint64_t got = 0, want = 0;
    for (const auto& p : server.Peers())
      got += p.stream.size();
    for (uint64_t t : upTotals)
      want += t;
    return got >= want;
  }));
  for (const StreamServer::Peer& p : server.Peers()) {
    EXPECT_EQ(p.greeting, kClientIdent);
    EXPECT_EQ(p.otherMessages, 0u);
    bool matched = false;
    for (size_t i = 0; i < kClients && !matched; ++i) {
      if (!heard[i] && p.stream == StreamRun(0, upTotals[i], 100 + static_cast<uint32_t>(i))) {
        heard[i] = matched = true;
      }
    }
    EXPECT_TRUE(matched) << "a server link heard a stream no client sent";
  }
  EXPECT_EQ(std::count(heard.begin(), heard.end(), true), static_cast<long>(kClients));
}

TEST(NetLink, PeerDroppingInsideAMessageLosesOnlyThatMessage) {
  StreamServer server;
  ASSERT_TRUE(server.Listen(0));
  const uint16_t port = server.srv.ListenPort();
  StreamClient good(port);
  good.Connect();
  RawSocket dropper = RawSocket::ConnectTo(port);
  ASSERT_TRUE(dropper.Valid());
  EXPECT_EQ(ReadFrame(dropper), (Msg{pktIdGreeting, kServerIdent}));
  ASSERT_TRUE(Eventually([&] { return server.Greeted() == 2; }));

  // A whole message, then a header announcing 100 bytes and only 40 of them.
  std::string bytes = Frame(pktId("GNSS"), "STRMwhole");
  const std::string cut = Frame(pktId("GNSS"), "STRM" + std::string(96, 'x'));
  bytes += cut.substr(0, 8 + 40);
  ASSERT_TRUE(dropper.SendAll(bytes));
  Sleep(Ms(100));
  dropper.Close();
  ASSERT_TRUE(Eventually([&] { return server.Live() == 1; }));

  std::vector<StreamServer::Peer> peers = server.Peers();
  const auto dropped =
      std::find_if(peers.begin(), peers.end(), [](const auto& p) { return p.ended; });
  ASSERT_NE(dropped, peers.end());
  EXPECT_EQ(dropped->stream, "whole");
  EXPECT_EQ(dropped->otherMessages, 0u);

  server.Broadcast("after");
  ASSERT_TRUE(Eventually([&] { return good.Received() == 5; }));
  EXPECT_EQ(good.Stream(), "after");
  EXPECT_EQ(good.States(), (std::vector<uint32_t>{0}));
}

TEST(NetLink, PeerThatNeverReadsIsCutOffWhileOthersGetEverything) {
  StreamServer server;
  ASSERT_TRUE(server.Listen(0));
  const uint16_t port = server.srv.ListenPort();
  StreamClient good(port);
  good.Connect();
  RawSocket deaf = RawSocket::ConnectTo(port, 4096);
  ASSERT_TRUE(deaf.Valid());
  ASSERT_TRUE(Eventually([&] { return server.Greeted() == 2 && !good.Greetings().empty(); }));
  const uint64_t memBefore = MemInUse();

  // Bursts of 1 MiB in 8 KiB blocks; the good client keeps up between
  // bursts, the deaf peer's link queues until it reaches its bound.
  constexpr size_t kBlock = 8192;
  uint64_t sent = 0;
  int bursts = 0;
  while (server.Live() == 2 && bursts < 60) {
    for (size_t i = 0; i < (1u << 20) / kBlock; ++i) {
      server.Broadcast(StreamRun(sent, kBlock, 11));
      sent += kBlock;
    }
    ++bursts;
    ASSERT_TRUE(Eventually([&] { return good.Received() == sent; }));
  }
  EXPECT_EQ(server.Live(), 1u) << "the deaf peer was never cut off";
  // Cut off near the bound: 16 MiB queued, plus what the sockets held.
  EXPECT_GE(sent, uint64_t(netTCPCli::pendingLimit));
  EXPECT_TRUE(good.Stream() == StreamRun(0, sent, 11));
  EXPECT_EQ(good.States(), (std::vector<uint32_t>{0}));
  EXPECT_NE(deaf.ReadToEnd(), RawSocket::End::Timeout);
  EXPECT_TRUE(Eventually([&] { return MemInUse() == memBefore; }));
}

TEST(NetLink, PeerStallingInsideANoopHeaderHoldsUpNobody) {
  StreamServer server;
  ASSERT_TRUE(server.Listen(0));
  const uint16_t port = server.srv.ListenPort();
  StreamClient good(port);
  good.Connect();
  RawSocket staller = RawSocket::ConnectTo(port);
  ASSERT_TRUE(staller.Valid());
  ASSERT_TRUE(Eventually([&] { return server.Greeted() == 2 && !good.Greetings().empty(); }));

  const std::string noop = Frame(pktIdNoop, "");
  ASSERT_TRUE(staller.SendAll(noop.substr(0, 4)));
  uint64_t sent = 0;
  for (int i = 0; i < 100; ++i) {
    server.Broadcast(StreamRun(sent, 1000, 12));
    sent += 1000;
  }
  ASSERT_TRUE(Eventually([&] { return good.Received() == sent; }));
  EXPECT_TRUE(good.Stream() == StreamRun(0, sent, 12));
  Sleep(Ms(200));
  EXPECT_EQ(server.Live(), 2u);

  // The rest of the header, much later: the echo comes after the stream.
  ASSERT_TRUE(staller.SendAll(noop.substr(4)));
  EXPECT_EQ(ReadFrame(staller), (Msg{pktIdGreeting, kServerIdent}));
  std::string stream;
  for (int i = 0; i < 100; ++i) {
    std::string bytes;
    const Msg m = ReadFrame(staller);
    const std::string wire = Frame(m.id, m.body);
    ASSERT_TRUE(StreamBytes(reinterpret_cast<const pktMsgHead*>(wire.data()), &bytes)) << i;
    stream += bytes;
  }
  EXPECT_TRUE(stream == StreamRun(0, sent, 12));
  EXPECT_EQ(ReadFrame(staller), (Msg{pktIdNoop, ""}));
  for (const StreamServer::Peer& p : server.Peers())
    EXPECT_EQ(p.otherMessages, 0u);

  staller.Close();
  EXPECT_TRUE(Eventually([&] { return server.Live() == 1; }));
}

TEST(NetLink, ClientFindsItsServerAgainAfterARestart) {
  StreamServer server;
  ASSERT_TRUE(server.Listen(0));
  const uint16_t port = server.srv.ListenPort();
  StreamClient client(port, 200);
  client.Connect();
  ASSERT_TRUE(Eventually([&] { return client.Greetings().size() == 1; }));
  server.Broadcast("before");
  ASSERT_TRUE(Eventually([&] { return client.Received() == 6; }));

  server.srv.Stop(true);
  ASSERT_TRUE(Eventually([&] { return client.Count(netTCPCli::stateConnectFailed) >= 2; }));
  ASSERT_TRUE(server.Listen(port));
  ASSERT_TRUE(Eventually([&] { return client.Greetings().size() == 2; }));
  ASSERT_TRUE(Eventually([&] { return server.Greeted() == 1; }));
  server.Broadcast("after");
  ASSERT_TRUE(Eventually([&] { return client.Received() == 11; }));
  EXPECT_EQ(client.Stream(), "beforeafter");

  // Connected, dropped, failed attempts while the server was away, connected.
  const std::vector<uint32_t> states = client.States();
  ASSERT_GE(states.size(), 7u);
  EXPECT_EQ(states.front(), 0u);
  EXPECT_EQ(states[1], 2u);
  EXPECT_EQ(states.back(), 0u);
  for (size_t i = 2; i + 1 < states.size(); ++i)
    EXPECT_EQ(states[i], i % 2 ? 2u : 1u) << i;
  client.link.Disconnect(true);
}

} // namespace
