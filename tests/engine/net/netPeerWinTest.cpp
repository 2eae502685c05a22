// The link against a native Linux peer (tests/engine/net/peer.py), which
// the CTest entry starts around this program and names in ORB_NET_PEER.
// Without it these tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/net/netStreamTestOwner.h"
#include "tests/engine/net/netTestPeer.h"

namespace {

using namespace nettest;

// Reads the peer's port from ORB_NET_PEER; with the variable unset, or with text strtoul cannot
// read as a number, the result is 0, which REQUIRE_PEER takes as no peer.
uint16_t PeerPort() {
  const char* port = std::getenv("ORB_NET_PEER");
  return port ? static_cast<uint16_t>(std::strtoul(port, nullptr, 10)) : 0;
}

// An if without braces, so each test uses it as its first statement; GTEST_SKIP returns from the
// test body when no port is set.
#define REQUIRE_PEER()                                                                             \
  if (PeerPort() == 0)                                                                             \
  GTEST_SKIP() << "needs the native peer: run through tests/engine/net/peer.py"

// The peer's streams: byte k of the stream named by seed, in messages of
// the sizes it uses.
char PeerByte(uint64_t k, uint32_t seed) {
  // k counts bytes across the whole stream, not within one message, so how the stream is cut into
  // messages does not change its bytes.
  return static_cast<char>((k * 31 + seed * 7 + (k >> 8)) & 0xFF);
}

std::string PeerStream(uint32_t count, uint32_t seed) {
  std::string out;
  for (uint32_t i = 0; i < count; ++i) {
    // Message i has 1 to 2000 bytes: i = 0 gives 1, i = 1 gives 7919 % 2000 + 1 = 1920, i = 2
    // gives 1839.
    const size_t size = (uint64_t(i) * 7919) % 2000 + 1;
    for (size_t k = 0; k < size; ++k)
      out.push_back(PeerByte(out.size(), seed));
  }
  return out;
}

template <typename T> std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A client link to the peer, keeping every message it hands on.
struct Control {
  StateLog log;
  Inbox inbox;
  pktComm comm;
  // Destroying the link first stops its thread, which runs the callbacks, before comm, inbox and
  // log that they write into are destroyed.
  netTCPCli link; // last: destroyed first

  Control() : comm(nullptr, kClientIdent) {
    // Both callbacks are set before Stream and Connect so neither the first state nor the greeting
    // can be missed.
    comm.OnState = [this](uint32_t s) { log.Add(s); };
    comm.OnMessage = [this](const pktMsgHead* m) { inbox.Add(m); };
    comm.Stream(&link);
    link.AddressSet(("127.0.0.1:" + std::to_string(PeerPort())).c_str());
    link.Connect();
  }

  void Send(uint32_t id, const std::string& body) {
    std::string message = Frame(id, body);
    comm.SendMsg(reinterpret_cast<const pktMsgHead*>(message.data()));
  }
  // The next message with this id after index from, waiting for it.
  bool WaitFor(uint32_t id, size_t from, Msg* found) {
    // Each poll copies the inbox and scans from index from, so callers skip messages already
    // looked at, such as the greeting at index 0.
    return Eventually([&] {
      const std::vector<Msg> all = inbox.Messages();
      for (size_t i = from; i < all.size(); ++i) {
        if (all[i].id == id) {
          *found = all[i];
          return true;
        }
      }
      return false;
    });
  }
};

TEST(NetLinuxPeer, ClientExchangesStreamsAndEchoesWithANativeServer) {
  REQUIRE_PEER();
  Control c;
  ASSERT_TRUE(c.inbox.WaitSize(1));
  EXPECT_EQ(c.inbox.Messages()[0], (Msg{pktIdGreeting, kServerIdent}));
  ASSERT_TRUE(c.log.WaitCount(netTCPCli::stateConnected, 1));

  // Down: 300 messages written in random pieces.
  c.Send(pktId("SEND"), Bytes(uint32_t(300)) + Bytes(uint32_t(21)));
  Msg done;
  ASSERT_TRUE(c.WaitFor(pktId("DONE"), 1, &done));
  std::string down;
  const std::vector<Msg> received = c.inbox.Messages();
  size_t doneAt = 0;
  for (size_t i = 1; i < received.size(); ++i) {
    if (received[i].id == pktId("DONE")) {
      doneAt = i;
      break;
    }
    // Every message between the greeting and DONE must be a stream message: with 300 of them, DONE
    // lands at index 301.
    ASSERT_EQ(received[i].id, pktId("GNSS"));
    ASSERT_EQ(received[i].body.substr(0, 4), "STRM");
    down += received[i].body.substr(4);
  }
  EXPECT_EQ(doneAt, 301u);
  EXPECT_TRUE(down == PeerStream(300, 21));

  // Up and back: what the peer echoes is what was sent, in order.
  std::string up;
  for (uint32_t i = 0; i < 200; ++i) {
    // Each run starts where the last one ended, so up is one continuous seed 22 run; sizes are 1 +
    // (i * 37) % 1500, e.g. 1, then 38.
    const std::string bytes = StreamRun(up.size(), 1 + (i * 37) % 1500, 22);
    up += bytes;
    const StreamHead head = StreamOf(bytes.size());
    c.comm.Send(&head.head, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  ASSERT_TRUE(c.inbox.WaitSize(doneAt + 1 + 200));
  std::string echoed;
  const std::vector<Msg> all = c.inbox.Messages();
  for (size_t i = doneAt + 1; i < all.size(); ++i)
    echoed += all[i].body.substr(4);
  EXPECT_TRUE(echoed == up);

  // The peer's "NOOP" comes back unchanged and never reaches the owner.
  const size_t before = c.inbox.Size();
  c.Send(pktId("PING"), Bytes(uint32_t(777)));
  Msg pong;
  ASSERT_TRUE(c.WaitFor(pktId("PONG"), before, &pong));
  EXPECT_EQ(pong.body, "ok");
  // The count grows by exactly one, PONG alone; any other message delivered would make it larger.
  EXPECT_EQ(c.inbox.Size(), before + 1);
  // A single logged state: the link connected once and never dropped during the whole exchange.
  EXPECT_EQ(c.log.States(), (std::vector<uint32_t>{0}));
}

TEST(NetLinuxPeer, ServerServesANativeClient) {
  REQUIRE_PEER();
  StreamServer server;
  // Port 0 lets the system choose; the port actually bound is what DIAL hands to the peer.
  ASSERT_TRUE(server.Listen(0));
  Control c;
  ASSERT_TRUE(c.log.WaitCount(netTCPCli::stateConnected, 1));
  c.Send(pktId("DIAL"), Bytes(uint16_t(server.srv.ListenPort())));
  // Greeted() reaches 1 once the native client's link has connected to this server.
  ASSERT_TRUE(Eventually([&] { return server.Greeted() == 1; }));

  std::string sent;
  for (uint32_t i = 0; i < 300; ++i) {
    // One seed 23 run, continuous across blocks, with sizes 1 + (i * 53) % 1800, e.g. 1, then 54.
    const std::string bytes = StreamRun(sent.size(), 1 + (i * 53) % 1800, 23);
    sent += bytes;
    server.Broadcast(bytes);
  }
  // Everything comes back before the peer leaves.
  ASSERT_TRUE(Eventually([&] {
    const std::vector<StreamServer::Peer> peers = server.Peers();
    // peers[0] is the native client's link, the one link this server accepted.
    return !peers.empty() && peers[0].stream.size() >= sent.size();
  }));
  server.Broadcast("bye");
  Msg report;
  ASSERT_TRUE(c.WaitFor(pktId("DIAL"), 0, &report));
  EXPECT_EQ(report.body, std::string("greeting=") + kServerIdent + ";noop=ok");
  ASSERT_TRUE(Eventually([&] { return server.Live() == 0; }));
  const StreamServer::Peer native = server.Peers().at(0);
  EXPECT_EQ(native.greeting, kClientIdent);
  EXPECT_TRUE(native.stream == sent);
  EXPECT_EQ(native.otherMessages, 0u);
}

// How the peer saw its connection end, asked over a second connection.
std::string PeerSawEnd() {
  // A second connection, since the first has ended by the time callers ask; the placeholder texts
  // fail the callers' "reset " check.
  Control asker;
  Msg last;
  if (!asker.log.WaitCount(netTCPCli::stateConnected, 1))
    return "(no second connection)";
  asker.Send(pktId("LAST"), "");
  return asker.WaitFor(pktId("LAST"), 0, &last) ? last.body : "(no answer)";
}

TEST(NetLinuxPeer, NativePeerAnnouncingAHugeMessageIsReset) {
  REQUIRE_PEER();
  Control c;
  ASSERT_TRUE(c.log.WaitCount(netTCPCli::stateConnected, 1));
  // After HUGE the link must drop, and the inbox holds only the greeting: nothing of the announced
  // message is handed on.
  c.Send(pktId("HUGE"), "");
  ASSERT_TRUE(c.log.WaitCount(netTCPCli::stateDisconnected, 1));
  EXPECT_EQ(c.inbox.Messages(), (std::vector<Msg>{{pktIdGreeting, kServerIdent}}));
  EXPECT_EQ(PeerSawEnd().substr(0, 6), "reset ");
}

TEST(NetLinuxPeer, NativePeerThatStopsReadingIsCutOffWithAReset) {
  REQUIRE_PEER();
  Control c;
  ASSERT_TRUE(c.log.WaitCount(netTCPCli::stateConnected, 1));
  c.Send(pktId("DEAF"), "");
  const std::string block = StreamRun(0, 1 << 20, 24);
  const StreamHead head = StreamOf(block.size());
  // The 1 MiB seed 24 block is sent again until the link drops, at most 200 times.
  for (int i = 0; i < 200 && c.log.Count(netTCPCli::stateDisconnected) == 0; ++i)
    c.comm.Send(&head.head, reinterpret_cast<const uint8_t*>(block.data()), block.size());
  ASSERT_TRUE(c.log.WaitCount(netTCPCli::stateDisconnected, 1));
  const std::string end = PeerSawEnd();
  EXPECT_EQ(end.substr(0, 6), "reset ") << end;
}

} // namespace
