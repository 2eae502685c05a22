// Message framing over a real link on 127.0.0.1: the greeting, the "NOOP"
// echo, messages in pieces, the bound on a message's size, and the two
// send forms.
#include "engine/net/pktComm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/net/netTCPCli.h"
#include "engine/net/netTCPSrv.h"
#include "tests/engine/net/netTestPeer.h"

namespace {

using namespace nettest;

// Sent as the greeting body: the tests count its length as sizeof kClientIdent - 1, because the
// terminating zero is not sent.
const char kClientIdent[] = "Orbilux Client v20240612";

// A receiver stream message as an owner builds it: the sub-code right
// after the header, the receiver bytes elsewhere.
struct StreamHead {
  pktMsgHead head;
  uint32_t sub;
};

// The length covers the 4-byte sub-code plus n receiver bytes. For example, StreamOf(3) gives a
// length of 7, so the wire body is "STRM" followed by those 3 bytes.
StreamHead StreamOf(size_t n) {
  return {{pktId("GNSS"), static_cast<uint32_t>(n + 4)}, pktId("STRM")};
}

// Deterministic bytes, so a received body can be compared with what was sent. i * 131 alone
// repeats every 256 bytes; adding i >> 9 shifts the run every 512, so long bodies do not repeat.
// Different seeds give different messages.
std::string Pattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
  return out;
}

// A client link with its framing; the link goes first when destroyed, so
// its thread never reports into a dead pktComm.
struct Framed {
  StateLog log;
  Inbox inbox;
  std::vector<uint64_t> handedOnConnect; // bytes given to the link when 0 arrived
  pktComm comm;
  netTCPCli link;

  explicit Framed(const char* ident, uint16_t port, uint32_t intervalMs = 0)
      : comm(nullptr, ident) {
    // The count of bytes already sent or queued at the moment connected is reported shows whether
    // the greeting was handed to the link before the owner heard of the connection.
    comm.OnState = [this](uint32_t s) {
      if (s == netTCPCli::stateConnected)
        handedOnConnect.push_back(link.BytesSent() + link.BytesPending());
      log.Add(s);
    };
    comm.OnMessage = [this](const pktMsgHead* m) { inbox.Add(m); };
    // The framing is attached before Connect, so a greeting can go out on the very first
    // connection.
    comm.Stream(&link);
    link.AddressSet(("127.0.0.1:" + std::to_string(port)).c_str());
    // The first test passes 200 so the link comes back after its peer closes; the others keep 0.
    link.ReconnectIntervalSet(intervalMs);
    link.Connect();
  }
};

TEST(PktComm, GreetsBeforeTheOwnerHearsConnectedOnEveryConnection) {
  RawListener listener;
  Framed f(kClientIdent, listener.Port(), 200);
  // Two rounds check that the greeting is repeated on a reconnection and not only on the first
  // connection.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RawSocket peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    EXPECT_EQ(ReadFrame(peer), (Msg{pktIdGreeting, kClientIdent}));
    ASSERT_TRUE(f.log.WaitCount(netTCPCli::stateConnected, round + 1));
    peer.Close();
    ASSERT_TRUE(f.log.WaitCount(netTCPCli::stateDisconnected, round + 1));
  }
  f.link.Disconnect(true);
  // As logged here, 0 is connected and 2 is disconnected, one pair per round.
  EXPECT_EQ(f.log.States(), (std::vector<uint32_t>{0, 2, 0, 2}));
  // The whole greeting was with the link each time the owner heard of it.
  EXPECT_EQ(f.handedOnConnect,
            (std::vector<uint64_t>{8 + sizeof kClientIdent - 1, 8 + sizeof kClientIdent - 1}));
}

TEST(PktComm, NothingGoesOutOnAnAcceptedLinkBeforeItsGreeting) {
  // A server's owner is handed the link before the link's thread runs, and
  // may already be sending the receiver stream to its other links.
  const char kServerIdent[] = "Orbilux Server v20240612";
  std::unique_ptr<pktComm> comm;
  StateLog log;
  const StreamHead early = StreamOf(0);
  netTCPSrv srv;
  // Listens only on the loopback address.
  reinterpret_cast<sockaddr_in*>(srv.ListenAddress())->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Server states are offset by 100 so they can share one log with the link's states.
  srv.OnState = [&](uint32_t s) { log.Add(100 + s); };
  srv.OnAccepted = [&](netTCPCli* link) {
    comm = std::make_unique<pktComm>(nullptr, kServerIdent);
    comm->OnState = [&](uint32_t s) { log.Add(s); };
    comm->Stream(link);
    // This send happens in OnAccepted, before the link's thread has run. The frames read next are
    // the greeting and then the later message, so this early send never appears ahead of the
    // greeting.
    comm->Send(&early.head, nullptr, 0);
  };
  srv.Start();
  ASSERT_TRUE(log.WaitCount(100 + netTCPSrv::stateListening, 1));
  RawSocket peer = RawSocket::ConnectTo(srv.ListenPort());
  EXPECT_EQ(ReadFrame(peer), (Msg{pktIdGreeting, kServerIdent}));
  ASSERT_TRUE(log.WaitCount(netTCPCli::stateConnected, 1));
  const StreamHead later = StreamOf(3);
  // Sent only after connected was reported, so it must reach the peer.
  comm->Send(&later.head, reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(ReadFrame(peer), (Msg{pktId("GNSS"), "STRMabc"}));
  srv.Stop(true);
}

TEST(PktComm, EmptyIdentGreetsWithABareHeader) {
  RawListener listener;
  // An empty identity still yields a greeting whose header has length 0.
  Framed f("", listener.Port());
  RawSocket peer = listener.Accept();
  EXPECT_EQ(ReadFrame(peer), (Msg{pktIdGreeting, ""}));
  ASSERT_TRUE(f.log.WaitCount(netTCPCli::stateConnected, 1));
  const pktMsgHead next{pktId("ABCD"), 0};
  // A message with no body is framed as its header alone.
  f.comm.SendMsg(&next);
  EXPECT_EQ(ReadFrame(peer), (Msg{pktId("ABCD"), ""}));
}

TEST(PktComm, NoopIsEchoedWholeAndNeverHandedOn) {
  // The 5000-byte body cannot arrive in a single small read, so its echo must be reassembled whole
  // before it is sent back.
  const std::string bodies[] = {"", "ping", Pattern(5000, 1)};
  RawListener listener;
  Framed f(kClientIdent, listener.Port());
  RawSocket peer = listener.Accept();
  ASSERT_EQ(ReadFrame(peer).id, pktIdGreeting);
  for (const std::string& body : bodies)
    ASSERT_TRUE(peer.SendAll(Frame(pktIdNoop, body)));
  // Sent after the echoes: the inbox then holding exactly this one message shows that none of the
  // NOOPs were handed to the owner.
  ASSERT_TRUE(peer.SendAll(Frame(pktId("GNSS"), "STRMx")));
  for (const std::string& body : bodies)
    EXPECT_EQ(ReadFrame(peer), (Msg{pktIdNoop, body}));
  ASSERT_TRUE(f.inbox.WaitSize(1));
  EXPECT_EQ(f.inbox.Messages(), (std::vector<Msg>{{pktId("GNSS"), "STRMx"}}));
}

TEST(PktComm, MessagesInPiecesArriveWhole) {
  RawListener listener;
  Framed f(kClientIdent, listener.Port());
  RawSocket peer = listener.Accept();
  ASSERT_EQ(ReadFrame(peer).id, pktIdGreeting);

  // 8 + 4 + 3000 = 3012 bytes, so substr(1009) carries the last 2003 body bytes.
  const std::string gnss = Frame(pktId("GNSS"), "STRM" + Pattern(3000, 2));
  const std::string empty = Frame(pktId("ABCD"), "");
  const std::string tail = Frame(pktId("GNSS"), "STRMend");
  // A header in 3 and 5 bytes, a body in three pieces, an empty message
  // and the start of the next in one piece.
  const std::vector<std::string> pieces = {gnss.substr(0, 3),
                                           gnss.substr(3, 5),
                                           gnss.substr(8, 1000),
                                           gnss.substr(1008, 1),
                                           gnss.substr(1009) + empty + tail.substr(0, 6),
                                           tail.substr(6)};
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(peer.SendAll(piece));
    // The pause makes it likely that each piece is read by itself.
    Sleep(Ms(40));
  }
  ASSERT_TRUE(f.inbox.WaitSize(3));
  EXPECT_EQ(f.inbox.Messages(), (std::vector<Msg>{{pktId("GNSS"), "STRM" + Pattern(3000, 2)},
                                                  {pktId("ABCD"), ""},
                                                  {pktId("GNSS"), "STRMend"}}));
  // No disconnect and no reconnect happened while the pieces were reassembled.
  EXPECT_EQ(f.log.States(), (std::vector<uint32_t>{0}));
}

TEST(PktComm, PeerClosingRightAfterItsLastMessagesHasThemAllDelivered) {
  RawListener listener;
  Framed f(kClientIdent, listener.Port());
  RawSocket peer = listener.Accept();
  ASSERT_EQ(ReadFrame(peer).id, pktIdGreeting);
  ASSERT_TRUE(f.log.WaitCount(netTCPCli::stateConnected, 1));

  std::string bytes;
  std::vector<Msg> sent;
  // Bodies of 5 to 4758 bytes, all sent in one burst and then closed.
  for (uint32_t i = 0; i < 50; ++i) {
    sent.push_back({pktId("GNSS"), "STRM" + Pattern(1 + i * 97, i)});
    bytes += Frame(sent.back().id, sent.back().body);
  }
  ASSERT_TRUE(peer.SendAll(bytes));
  peer.Close();
  ASSERT_TRUE(f.log.WaitCount(netTCPCli::stateDisconnected, 1));
  // Checked right after the disconnect is reported, so every buffered message must already have
  // been delivered by then.
  EXPECT_EQ(f.inbox.Messages(), sent);
}

struct SizeCase {
  const char* name;
  uint32_t length;
  bool delivered;
};

// Exactly at the bound, one byte over, and the largest length a header can hold, where adding the
// 8 header bytes in 32 bits wraps around.
const SizeCase kSizes[] = {
    {"largest allowed body", pktAssembler::maxBody, true},
    {"one byte more", pktAssembler::maxBody + 1, false},
    {"all ones", 0xFFFFFFFFu, false},
};

TEST(PktComm, MessageOverTheBoundCutsOffOnlyThatLink) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    RawListener listener;
    Framed hostile(kClientIdent, listener.Port());
    RawSocket hostilePeer = listener.Accept();
    // A second link on the same listener shows that cutting off one link leaves the other alone.
    Framed calm(kClientIdent, listener.Port());
    RawSocket calmPeer = listener.Accept();
    ASSERT_EQ(ReadFrame(hostilePeer).id, pktIdGreeting);
    ASSERT_EQ(ReadFrame(calmPeer).id, pktIdGreeting);

    // A good message first, then the big header with some of its body.
    const pktMsgHead big{pktId("GNSS"), c.length};
    std::string bytes = Frame(pktId("GNSS"), "STRMfirst");
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
    // An over-bound body is never fully read, so only 4096 bytes of it are sent.
    bytes += Pattern(c.delivered ? c.length : 4096, 3);
    // Taken after the bytes are built, so the test's own string is not counted.
    const uint64_t memBefore = MemInUse();
    // When the link cuts off partway, the send may fail; that is tolerated only for the cases that
    // are not delivered.
    ASSERT_TRUE(hostilePeer.SendAll(bytes) || !c.delivered);

    if (c.delivered) {
      ASSERT_TRUE(hostile.inbox.WaitSize(2));
      EXPECT_EQ(hostile.inbox.Messages()[1].body.size(), c.length);
      EXPECT_EQ(hostile.log.States(), (std::vector<uint32_t>{0}));
    } else {
      ASSERT_TRUE(hostile.log.WaitCount(netTCPCli::stateDisconnected, 1));
      EXPECT_EQ(hostile.inbox.Messages(), (std::vector<Msg>{{pktId("GNSS"), "STRMfirst"}}));
      // The peer's read must end with the link closed, not by timing out.
      EXPECT_NE(hostilePeer.ReadToEnd(), RawSocket::End::Timeout);
    }
    // Neither a delivered large body nor a rejected header leaves memory held.
    EXPECT_EQ(MemInUse(), memBefore);

    // The other link carries on both ways.
    ASSERT_TRUE(calmPeer.SendAll(Frame(pktId("GNSS"), "STRMcalm")));
    ASSERT_TRUE(calm.inbox.WaitSize(1));
    EXPECT_EQ(calm.inbox.Messages(), (std::vector<Msg>{{pktId("GNSS"), "STRMcalm"}}));
    const StreamHead head = StreamOf(2);
    calm.comm.Send(&head.head, reinterpret_cast<const uint8_t*>("ok"), 2);
    EXPECT_EQ(ReadFrame(calmPeer), (Msg{pktId("GNSS"), "STRMok"}));
    EXPECT_EQ(calm.log.States(), (std::vector<uint32_t>{0}));
  }
}

TEST(PktComm, SendFormsPutTheSameBytesOnTheWire) {
  RawListener listener;
  Framed f(kClientIdent, listener.Port());
  RawSocket peer = listener.Accept();
  ASSERT_EQ(ReadFrame(peer).id, pktIdGreeting);
  ASSERT_TRUE(f.log.WaitCount(netTCPCli::stateConnected, 1));

  const std::string receiverBytes = Pattern(700, 4);
  const StreamHead head = StreamOf(receiverBytes.size());
  f.comm.Send(&head.head, reinterpret_cast<const uint8_t*>(receiverBytes.data()),
              receiverBytes.size());
  EXPECT_EQ(ReadFrame(peer), (Msg{pktId("GNSS"), "STRM" + receiverBytes}));

  // n = 0: the header and the bytes that follow it in memory.
  const StreamHead bare = StreamOf(0);
  f.comm.Send(&bare.head, nullptr, 0);
  EXPECT_EQ(ReadFrame(peer), (Msg{pktId("GNSS"), "STRM"}));
  // SendMsg takes the head's length in bytes from memory after the header, which here is the
  // sub-code, so the wire bytes match those of Send with n = 0.
  f.comm.SendMsg(&bare.head);
  EXPECT_EQ(ReadFrame(peer), (Msg{pktId("GNSS"), "STRM"}));
}

TEST(PktComm, WithoutALinkSendsAreDropped) {
  const uint64_t memBefore = MemInUse();
  pktComm comm(nullptr, kClientIdent);
  const StreamHead head = StreamOf(3);
  comm.SendMsg(&head.head);
  comm.Send(&head.head, reinterpret_cast<const uint8_t*>("abc"), 3);
  // A link state reported with no link attached must not allocate either.
  comm.OnLinkState(netTCPCli::stateData);
  EXPECT_EQ(MemInUse(), memBefore);
}

} // namespace
