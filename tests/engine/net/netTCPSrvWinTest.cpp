// The TCP server on 127.0.0.1 with raw peers: listening, a port in use,
// restarts, purging ended links, rejecting, stopping.
#include "engine/net/netTCPSrv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/net/netTestPeer.h"

namespace {

using namespace nettest;

// A server on loopback with its states and accepted links recorded.
struct Server {
  StateLog log;
  std::mutex mutex;
  std::vector<netTCPCli*> accepted;
  netTCPSrv srv;

  Server() {
    reinterpret_cast<sockaddr_in*>(srv.ListenAddress())->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    srv.OnState = [this](uint32_t s) { log.Add(s); };
    srv.OnAccepted = [this](netTCPCli* link) {
      std::lock_guard<std::mutex> lock(mutex);
      accepted.push_back(link);
    };
  }
  size_t Accepted() {
    std::lock_guard<std::mutex> lock(mutex);
    return accepted.size();
  }
  netTCPCli* Link(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return accepted.at(i);
  }
  // Listens on a port of the system's choice; returns it.
  uint16_t Listen() {
    const size_t before = log.Count(netTCPSrv::stateListening);
    srv.PortSet(0);
    srv.Start();
    EXPECT_TRUE(log.WaitCount(netTCPSrv::stateListening, before + 1));
    return srv.ListenPort();
  }
};

bool Ended(netTCPCli* link) { return (link->Flags() & netSocket::flagEnded) != 0; }

TEST(NetTCPSrv, ListensAndAcceptsOnLoopback) {
  Server s;
  const uint16_t port = s.Listen();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(s.srv.Flags() & netSocket::flagConnected);
  RawSocket peer = RawSocket::ConnectTo(port);
  ASSERT_TRUE(peer.Valid());
  ASSERT_TRUE(Eventually([&] { return s.Accepted() == 1; }));
  netTCPCli* link = s.Link(0);
  EXPECT_TRUE(link->Flags() & netSocket::flagAdopted);
  EXPECT_TRUE(Eventually([&] { return (link->Flags() & netSocket::flagConnected) != 0; }));
  EXPECT_EQ(s.log.States(), (std::vector<uint32_t>{3}));
}

TEST(NetTCPSrv, PortInUseReportsTwoThenOneAndStaysStopped) {
  Server first;
  const uint16_t port = first.Listen();
  Server second;
  second.srv.PortSet(port);
  second.srv.Start();
  ASSERT_TRUE(second.log.WaitCount(netTCPSrv::stateStopped, 1));
  EXPECT_EQ(second.log.States(), (std::vector<uint32_t>{2, 1}));
  EXPECT_TRUE(Eventually([&] { return (second.srv.Flags() & netSocket::flagEnded) != 0; }));
  EXPECT_EQ(second.srv.Flags() & (netSocket::flagConnected | netSocket::flagConnecting), 0u);
  // The first one is untouched.
  EXPECT_TRUE(RawSocket::ConnectTo(port).Valid());
}

TEST(NetTCPSrv, PortSetWhileListeningRestartsEvenOnTheSamePort) {
  Server s;
  const uint16_t port = s.Listen();
  s.srv.PortSet(port);
  ASSERT_TRUE(s.log.WaitCount(netTCPSrv::stateListening, 2));
  s.srv.PortSet(port);
  ASSERT_TRUE(s.log.WaitCount(netTCPSrv::stateListening, 3));
  EXPECT_EQ(s.log.States(), (std::vector<uint32_t>{3, 1, 3, 1, 3}));
  EXPECT_EQ(s.srv.ListenPort(), port);
  EXPECT_TRUE(RawSocket::ConnectTo(port).Valid());
}

TEST(NetTCPSrv, PortSetWhileStoppedOnlyStores) {
  Server s;
  s.srv.PortSet(4321);
  EXPECT_EQ(s.srv.Port(), 4321);
  EXPECT_EQ(s.srv.Flags() & netSocket::flagRunning, 0u);
  Sleep(Ms(100));
  EXPECT_TRUE(s.log.States().empty());
}

TEST(NetTCPSrv, StoppingAListeningServerReportsOne) {
  Server s;
  const uint16_t port = s.Listen();
  s.srv.Stop(false);
  EXPECT_EQ(s.log.States(), (std::vector<uint32_t>{3, 1}));
  EXPECT_TRUE(s.srv.Flags() & netSocket::flagEnded);
  // A port given up is not reported: on port 0 the next one differs.
  EXPECT_EQ(s.srv.ListenPort(), 0);
  EXPECT_FALSE(RawSocket::ConnectTo(port).Valid());
}

TEST(NetTCPSrv, EndedLinkStaysUntilTheNextAcceptPurgesIt) {
  Server s;
  const uint16_t port = s.Listen();
  RawSocket a = RawSocket::ConnectTo(port);
  ASSERT_TRUE(Eventually([&] { return s.Accepted() == 1; }));
  netTCPCli* first = s.Link(0);
  a.Close();
  ASSERT_TRUE(Eventually([&] { return Ended(first); }));
  Sleep(Ms(50));
  EXPECT_EQ(s.srv.ClientCount(), 1u);

  RawSocket b = RawSocket::ConnectTo(port);
  ASSERT_TRUE(Eventually([&] { return s.Accepted() == 2; }));
  EXPECT_EQ(s.srv.ClientCount(), 1u);
}

TEST(NetTCPSrv, PeerThatResetsBeforeItIsAcceptedDoesNotEndTheListening) {
  Server s;
  // The first accepted link holds the accept thread in its handler while a
  // second peer connects and resets, still waiting in the backlog.
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::atomic<bool> inHandler{false};
  s.srv.OnAccepted = [&](netTCPCli* link) {
    inHandler.store(true);
    std::lock_guard<std::mutex> wait(gate);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.accepted.push_back(link);
  };
  const uint16_t port = s.Listen();
  RawSocket first = RawSocket::ConnectTo(port);
  ASSERT_TRUE(Eventually([&] { return inHandler.load(); }));
  RawSocket gone = RawSocket::ConnectTo(port);
  ASSERT_TRUE(gone.Valid());
  gone.CloseReset();
  Sleep(Ms(100));
  held.unlock();

  ASSERT_TRUE(Eventually([&] { return s.Accepted() >= 1; }));
  RawSocket third = RawSocket::ConnectTo(port);
  ASSERT_TRUE(third.Valid());
  EXPECT_TRUE(Eventually([&] { return s.Accepted() >= 2; }));
  EXPECT_TRUE(s.srv.Flags() & netSocket::flagConnected);
  EXPECT_EQ(s.log.States(), (std::vector<uint32_t>{3}));
}

struct RejectCase {
  const char* name;
  uint64_t limit;
  bool filterRefuses;
  size_t peers;
  size_t accepted;
};

const RejectCase kRejects[] = {
    {"no limit", 0, false, 3, 3},
    {"limit of two", 2, false, 3, 2},
    {"filter refuses", 0, true, 2, 0},
};

TEST(NetTCPSrv, RejectedPeersAreClosedAtOnceUnreportedAndUnlisted) {
  for (const RejectCase& c : kRejects) {
    SCOPED_TRACE(c.name);
    Server s;
    s.srv.ClientLimitSet(c.limit);
    std::vector<std::string> filtered;
    if (c.filterRefuses) {
      s.srv.AcceptFilter = [&](const sockaddr* peer) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text,
                  sizeof text);
        filtered.push_back(text);
        return false;
      };
    }
    const uint16_t port = s.Listen();
    std::vector<RawSocket> peers;
    for (size_t i = 0; i < c.peers; ++i) {
      SCOPED_TRACE(i);
      peers.push_back(RawSocket::ConnectTo(port));
      ASSERT_TRUE(peers.back().Valid());
      // One at a time, so that the count the limit sees is known. A
      // rejected peer is closed (with a reset, which Wine's recv reports
      // as an ordinary end) while its own end is still open.
      if (i < c.accepted) {
        // The server lists a link before it tells its owner: wait for both.
        ASSERT_TRUE(Eventually(
            [&] { return s.srv.ClientCount() == i + 1 && s.Accepted() == i + 1; }));
      } else {
        ASSERT_NE(peers.back().ReadToEnd(), RawSocket::End::Timeout);
      }
    }
    EXPECT_EQ(s.Accepted(), c.accepted);
    EXPECT_EQ(s.srv.ClientCount(), c.accepted);
    for (size_t i = 0; i < c.accepted; ++i)
      EXPECT_EQ(peers[i].ReadToEnd(nullptr, Ms(200)), RawSocket::End::Timeout) << "peer " << i;
    if (c.filterRefuses) {
      EXPECT_EQ(filtered, std::vector<std::string>(c.peers, "127.0.0.1"));
    }
  }
}

// At the limit, a peer the filter refuses costs nobody their place: the
// owner is not even asked for one.
TEST(NetTCPSrv, APeerTheFilterRefusesEvictsNobody) {
  Server s;
  s.srv.ClientLimitSet(1);
  std::atomic<int> roomAsked{0};
  s.srv.MakeRoom = [&]() -> netTCPCli* {
    roomAsked.fetch_add(1);
    return s.Link(0);
  };
  std::atomic<int> seen{0};
  s.srv.AcceptFilter = [&](const sockaddr*) { return seen.fetch_add(1) == 0; };
  const uint16_t port = s.Listen();
  RawSocket kept = RawSocket::ConnectTo(port);
  ASSERT_TRUE(Eventually([&] { return s.srv.ClientCount() == 1; }));
  RawSocket refused = RawSocket::ConnectTo(port);
  ASSERT_TRUE(refused.Valid());
  EXPECT_NE(refused.ReadToEnd(), RawSocket::End::Timeout);
  EXPECT_EQ(roomAsked.load(), 0);
  EXPECT_EQ(kept.ReadToEnd(nullptr, Ms(300)), RawSocket::End::Timeout);
  EXPECT_FALSE(Ended(s.Link(0)));
  EXPECT_EQ(s.Accepted(), 1u);
}

struct StopCase {
  const char* name;
  void (*act)(netTCPSrv&);
  bool linksJoined; // link threads have ended when the call returns
  uint32_t lastState;
};

const StopCase kStops[] = {
    {"graceful stop", [](netTCPSrv& srv) { srv.Stop(false); }, false, netTCPSrv::stateStopped},
    {"hard stop", [](netTCPSrv& srv) { srv.Stop(true); }, true, netTCPSrv::stateStopped},
    // The links of the server that went are closed at once.
    {"restart", [](netTCPSrv& srv) { srv.Start(); }, true, netTCPSrv::stateListening},
};

TEST(NetTCPSrv, StopAndRestartDisconnectTheLinks) {
  for (const StopCase& c : kStops) {
    SCOPED_TRACE(c.name);
    Server s;
    const uint16_t port = s.Listen();
    std::vector<RawSocket> peers;
    for (int i = 0; i < 2; ++i)
      peers.push_back(RawSocket::ConnectTo(port));
    ASSERT_TRUE(Eventually([&] { return s.Accepted() == 2; }));
    for (size_t i = 0; i < 2; ++i)
      ASSERT_TRUE(Eventually([&] { return (s.Link(i)->Flags() & netSocket::flagConnected) != 0; }));

    c.act(s.srv);
    ASSERT_TRUE(s.log.WaitCount(c.lastState, c.lastState == netTCPSrv::stateListening ? 2 : 1));
    if (c.linksJoined) {
      EXPECT_TRUE(Ended(s.Link(0)));
      EXPECT_TRUE(Ended(s.Link(1)));
    }
    for (RawSocket& peer : peers) {
      EXPECT_NE(peer.ReadToEnd(), RawSocket::End::Timeout);
      peer.Close();
    }
    EXPECT_TRUE(Eventually([&] { return Ended(s.Link(0)) && Ended(s.Link(1)); }));
    // Not purged by stopping.
    EXPECT_EQ(s.srv.ClientCount(), 2u);
  }
}

TEST(NetTCPSrv, DestroyingTheServerEndsEveryLink) {
  auto s = std::make_unique<Server>();
  const uint16_t port = s->Listen();
  std::vector<RawSocket> peers;
  for (int i = 0; i < 3; ++i)
    peers.push_back(RawSocket::ConnectTo(port));
  ASSERT_TRUE(Eventually([&] { return s->Accepted() == 3; }));
  s.reset();
  for (RawSocket& peer : peers)
    EXPECT_NE(peer.ReadToEnd(), RawSocket::End::Timeout);
  EXPECT_FALSE(RawSocket::ConnectTo(port).Valid());
}

// A newcomer at the limit takes the place of the link the owner names. When
// that is a link whose thread has not yet begun its connection, the link
// must still report its end, once, as every other: its owner listed it when
// it was accepted, and would otherwise keep it after the server deleted it.
TEST(NetTCPSrv, EveryEvictedLinkReportsItsEndOnceEvenBeforeItsThreadRan) {
  Server s;
  s.srv.ClientLimitSet(1);
  constexpr size_t kPeers = 4;
  std::atomic<int> ends[kPeers] = {};
  std::atomic<int> connects[kPeers] = {};
  std::atomic<size_t> admitted{0};
  std::atomic<netTCPCli*> newest{nullptr};
  s.srv.OnAccepted = [&](netTCPCli* link) {
    const size_t i = admitted.load();
    link->OnState = [&, i](uint32_t state) {
      if (state == netTCPCli::stateDisconnected)
        ends[i].fetch_add(1);
      if (state == netTCPCli::stateConnected)
        connects[i].fetch_add(1);
    };
    // Each link's thread waits until it is told to stop: evicted by the
    // next peer, or stopped with the server, before it began.
    link->StartHook = [link] { Eventually([link] { return link->StopAsked(); }, Ms(10000)); };
    newest.store(link);
    admitted.fetch_add(1);
  };
  s.srv.MakeRoom = [&] { return newest.load(); };
  const uint16_t port = s.Listen();
  std::vector<RawSocket> peers;
  for (size_t i = 0; i < kPeers; ++i) {
    SCOPED_TRACE(i);
    peers.push_back(RawSocket::ConnectTo(port));
    ASSERT_TRUE(peers.back().Valid());
    ASSERT_TRUE(Eventually([&] { return admitted.load() == i + 1; }));
  }
  // Every peer but the last was evicted, and their links are gone.
  for (size_t i = 0; i + 1 < kPeers; ++i)
    EXPECT_NE(peers[i].ReadToEnd(), RawSocket::End::Timeout) << "peer " << i;
  EXPECT_LE(s.srv.ClientCount(), 1u);
  s.srv.Stop(true);
  for (size_t i = 0; i < kPeers; ++i) {
    EXPECT_EQ(ends[i].load(), 1) << "link " << i;
    EXPECT_EQ(connects[i].load(), 0) << "link " << i;
  }
  EXPECT_NE(peers.back().ReadToEnd(), RawSocket::End::Timeout);
}

} // namespace
