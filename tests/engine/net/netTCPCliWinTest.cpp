// The TCP link against raw sockets on 127.0.0.1: addresses, failed and
// refused connects, reconnecting, draining, the send queue and its bound.
#include "engine/net/netTCPCli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/net/netTestPeer.h"

namespace {

using namespace nettest;

// Loopback text with a port, in the host:port form that AddressSet parses.
std::string At(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The buffer holds the longest IPv4 text; the address is read as IPv4 whatever its family.
std::string Ip(const sockaddr* a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  return text;
}

// Port in host order, for comparing with plain numbers.
uint16_t PortOf(const sockaddr* a) {
  return ntohs(reinterpret_cast<const sockaddr_in*>(a)->sin_port);
}

// Bytes that say where in a long stream they stand.
std::string Block(size_t index, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((index * 7919 + i * 31 + (i >> 10)) & 0xFF);
  return out;
}

// A link with its states recorded.
struct Logged {
  StateLog log; // outlives the link, whose thread reports into it
  netTCPCli link;
  Logged() {
    // Set before any Connect, so every state from the first attempt reaches the log.
    link.OnState = [this](uint32_t s) { log.Add(s); };
  }
};

// ------------------------------------------------------------- addresses

struct AddressCase {
  const char* name;
  // Written into the address before AddressSet, so each case can show whether the port survives.
  uint16_t portBefore;
  const char* text;
  bool resolves;
  const char* ip; // expected afterwards (unchanged on failure)
  uint16_t port;
};

const AddressCase kAddresses[] = {
    {"empty text", 4003, "", true, "0.0.0.0", 0},
    {"no text", 4003, nullptr, true, "0.0.0.0", 0},
    {"host alone keeps the port", 4003, "127.0.0.1", true, "127.0.0.1", 4003},
    {"host and port", 4003, "127.0.0.1:4004", true, "127.0.0.1", 4004},
    {"name and port", 0, "localhost:4005", true, "127.0.0.1", 4005},
    {"colon without a port keeps the port", 4003, "127.0.0.1:", true, "127.0.0.1", 4003},
    {"unknown host", 4003, "no-such-host.invalid", false, "0.0.0.0", 4003},
    {"port that is no number", 4003, "127.0.0.1:notaport", false, "0.0.0.0", 4003},
};

TEST(NetTCPCli, AddressSet) {
  for (const AddressCase& c : kAddresses) {
    SCOPED_TRACE(c.name);
    netTCPCli link;
    reinterpret_cast<sockaddr_in*>(link.Address())->sin_port = htons(c.portBefore);
    EXPECT_EQ(link.AddressSet(c.text), c.resolves);
    // The family is AF_INET in every case, even after an empty text or a failure.
    EXPECT_EQ(link.Address()->sa_family, AF_INET);
    EXPECT_EQ(Ip(link.Address()), c.ip);
    EXPECT_EQ(PortOf(link.Address()), c.port);
  }
}

TEST(NetTCPCli, ResolveIntoAnAddressOfNoFamilyCopiesTheResultWhole) {
  // A zeroed sockaddr_storage has family 0; netResolve must still fill in the family, port and
  // address.
  sockaddr_storage address{};
  ASSERT_TRUE(netResolve(reinterpret_cast<sockaddr*>(&address), "127.0.0.1:4006", AF_INET,
                         SOCK_STREAM, IPPROTO_TCP));
  EXPECT_EQ(address.ss_family, AF_INET);
  EXPECT_EQ(PortOf(reinterpret_cast<sockaddr*>(&address)), 4006);
  EXPECT_EQ(Ip(reinterpret_cast<sockaddr*>(&address)), "127.0.0.1");
}

// ------------------------------------------------------------ connecting

TEST(NetTCPCli, IdleLinkReadsAndSendsNothing) {
  // A link that never connected allocates nothing for the sends it drops.
  const uint64_t memBefore = MemInUse();
  netTCPCli link;
  char buffer[16];
  EXPECT_EQ(link.Read(buffer, sizeof buffer), 0u);
  link.Send("dropped", 7);
  link.Send2("a", 1, "b", 1);
  EXPECT_EQ(link.BytesPending(), 0u);
  EXPECT_EQ(link.BytesSent(), 0u);
  EXPECT_EQ(MemInUse(), memBefore);
  // Stopping a link that never started is allowed and leaves it not running.
  link.Disconnect(true);
  EXPECT_EQ(link.Flags() & netSocket::flagRunning, 0u);
}

TEST(NetTCPCli, RefusedConnectReportsOneThenTwoAndRetriesAfterThePause) {
  ClosedPort closed;
  Logged l;
  ASSERT_TRUE(l.link.AddressSet(At(closed.Port()).c_str()));
  // Reconnect interval of 300 ms: each refusal reports ConnectFailed, then Disconnected, and the
  // link tries again.
  l.link.ReconnectIntervalSet(300);
  l.link.Connect();
  // Three Disconnected states mean three attempts, so at least six states.
  ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateDisconnected, 3));
  l.link.Disconnect(true);
  EXPECT_TRUE(l.link.Flags() & netSocket::flagEnded);

  const std::vector<uint32_t> states = l.log.States();
  const std::vector<Clock::time_point> times = l.log.Times();
  ASSERT_GE(states.size(), 6u);
  // Even indices are ConnectFailed and odd ones Disconnected: 1, 2, 1, 2, and so on.
  for (size_t i = 0; i < states.size(); ++i)
    EXPECT_EQ(states[i], i % 2 ? netTCPCli::stateDisconnected : netTCPCli::stateConnectFailed) << i;
  // Each new attempt waits out the interval after the last one ended.
  for (size_t i = 2; i + 1 < states.size(); i += 2)
    EXPECT_GE(times[i] - times[i - 1], Ms(290)) << "pause before attempt " << i / 2 + 1;

  // Stopped hard: no more attempts.
  const size_t seen = states.size();
  // 700 ms is more than two intervals, so a retry that was still scheduled would have logged.
  Sleep(Ms(700));
  EXPECT_EQ(l.log.States().size(), seen);
}

TEST(NetTCPCli, ConnectHookRefusesWithoutTouchingTheNetwork) {
  RawListener listener;
  Logged l;
  int asked = 0;
  // A hook that returns true refuses: the link reports 1, then 2, and ends, since no interval is
  // set, and the listener never sees a connection.
  l.link.ConnectHook = [&] {
    ++asked;
    return true;
  };
  ASSERT_TRUE(l.link.AddressSet(At(listener.Port()).c_str()));
  l.link.Connect();
  ASSERT_TRUE(Eventually([&] { return (l.link.Flags() & netSocket::flagEnded) != 0; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(l.log.States(), (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(listener.Accept(Ms(300)).Valid());
}

TEST(NetTCPCli, DestroyingAPausedLinkCutsThePauseShort) {
  ClosedPort closed;
  auto l = std::make_unique<Logged>();
  ASSERT_TRUE(l->link.AddressSet(At(closed.Port()).c_str()));
  // A ten-minute pause (600000 ms) begins after the first refusal.
  l->link.ReconnectIntervalSet(600000);
  l->link.Connect();
  ASSERT_TRUE(l->log.WaitCount(netTCPCli::stateDisconnected, 1));
  const Clock::time_point start = Clock::now();
  // Destroying the link must wake it from the pause and return within kLong.
  l.reset();
  EXPECT_LT(Clock::now() - start, kLong);
}

struct RestartCase {
  const char* name;
  void (*act)(netTCPCli&);
};

// Two ways to end a connection gracefully; each must lead to a fresh connection after the
// interval.
const RestartCase kRestarts[] = {
    {"graceful disconnect", [](netTCPCli& link) { link.Disconnect(false); }},
    {"connect while connected", [](netTCPCli& link) { link.Connect(); }},
};

TEST(NetTCPCli, GracefulEndWithAnIntervalConnectsAgain) {
  for (const RestartCase& c : kRestarts) {
    SCOPED_TRACE(c.name);
    RawListener listener;
    Logged l;
    ASSERT_TRUE(l.link.AddressSet(At(listener.Port()).c_str()));
    l.link.ReconnectIntervalSet(200);
    l.link.Connect();
    RawSocket first = listener.Accept();
    ASSERT_TRUE(first.Valid());
    ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateConnected, 1));

    c.act(l.link);
    // The link only closed its sending side and waits for ours.
    EXPECT_EQ(first.ReadToEnd(), RawSocket::End::Closed);
    EXPECT_EQ(l.log.Count(netTCPCli::stateDisconnected), 0u);
    // Closing our side completes the end; the link then reports Disconnected and dials again after
    // the 200 ms interval.
    first.Close();

    RawSocket second = listener.Accept();
    EXPECT_TRUE(second.Valid());
    ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateConnected, 2));
    // Connected, Disconnected, Connected: the graceful end passes through no failure state.
    EXPECT_EQ(l.log.States(), (std::vector<uint32_t>{0, 2, 0}));
    // Stopping hard keeps the link from redialing the listener that this iteration destroys.
    l.link.Disconnect(true);
  }
}

TEST(NetTCPCli, HardDisconnectEndsAtOnceAndStaysDown) {
  RawListener listener;
  Logged l;
  ASSERT_TRUE(l.link.AddressSet(At(listener.Port()).c_str()));
  l.link.ReconnectIntervalSet(200);
  l.link.Connect();
  RawSocket peer = listener.Accept();
  ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateConnected, 1));

  l.link.Disconnect(true);
  // Joined: the thread has ended before Disconnect returns.
  EXPECT_TRUE(l.link.Flags() & netSocket::flagEnded);
  EXPECT_EQ(l.log.States(), (std::vector<uint32_t>{0, 2}));
  // Any end but a timeout: the peer sees a close or a reset.
  EXPECT_NE(peer.ReadToEnd(), RawSocket::End::Timeout);
  // The 200 ms interval is ignored after a hard stop: there is no new dial within 600 ms.
  EXPECT_FALSE(listener.Accept(Ms(600)).Valid());
}

TEST(NetTCPCli, PeerClosingEndsALinkWithoutInterval) {
  RawListener listener;
  Logged l;
  ASSERT_TRUE(l.link.AddressSet(At(listener.Port()).c_str()));
  l.link.Connect();
  RawSocket peer = listener.Accept();
  ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateConnected, 1));
  peer.Close();
  ASSERT_TRUE(Eventually([&] { return (l.link.Flags() & netSocket::flagEnded) != 0; }));
  EXPECT_EQ(l.log.States(), (std::vector<uint32_t>{0, 2}));
  // Neither connected nor closed is left set once the link has ended.
  EXPECT_EQ(l.link.Flags() & (netSocket::flagConnected | netSocket::flagClosed), 0u);
}

// ---------------------------------------------------------------- reading

TEST(NetTCPCli, WithoutOnStateIncomingBytesAreDrainedAndCounted) {
  RawListener listener;
  netTCPCli link;
  ASSERT_TRUE(link.AddressSet(At(listener.Port()).c_str()));
  link.Connect();
  RawSocket peer = listener.Accept();
  ASSERT_TRUE(peer.Valid());
  ASSERT_TRUE(Eventually([&] { return (link.Flags() & netSocket::flagConnected) != 0; }));

  ASSERT_TRUE(peer.SendAll(Block(1, 1000)));
  // BytesReceived counts the discarded bytes too; the link stays connected while draining.
  EXPECT_TRUE(Eventually([&] { return link.BytesReceived() == 1000; }));
  EXPECT_TRUE(link.Flags() & netSocket::flagConnected);

  peer.Close();
  EXPECT_TRUE(Eventually([&] { return (link.Flags() & netSocket::flagEnded) != 0; }));
}

TEST(NetTCPCli, ReadTakesAtMostWhatWasAskedAndCounts) {
  RawListener listener;
  netTCPCli link;
  std::string got;
  std::mutex mutex;
  // Runs on the link's thread, hence the mutex around got; each stateData call reads at most 7
  // bytes, so 5000 bytes take at least 715 calls.
  link.OnState = [&](uint32_t s) {
    if (s != netTCPCli::stateData)
      return;
    char buffer[7];
    const size_t n = link.Read(buffer, sizeof buffer);
    EXPECT_LE(n, sizeof buffer);
    std::lock_guard<std::mutex> lock(mutex);
    got.append(buffer, n);
  };
  ASSERT_TRUE(link.AddressSet(At(listener.Port()).c_str()));
  link.Connect();
  RawSocket peer = listener.Accept();
  const std::string sent = Block(2, 5000);
  ASSERT_TRUE(peer.SendAll(sent));
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size() == sent.size();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(link.BytesReceived(), sent.size());
}

// ---------------------------------------------------------------- sending

TEST(NetTCPCli, SendsThatTheSocketCannotTakeQueueAndKeepTheirOrder) {
  RawListener listener;
  Logged l;
  ASSERT_TRUE(l.link.AddressSet(At(listener.Port()).c_str()));
  l.link.Connect();
  RawSocket peer = listener.Accept();
  ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateConnected, 1));

  // The peer reads nothing yet: fill the socket until the link queues,
  // then add more, some of it by reference.
  constexpr size_t kBlock = 64 * 1024;
  std::vector<std::string> blocks;
  // Capacity 1024 covers the most blocks this test makes, 1000 + 16, so the vector never
  // reallocates while sends may still refer into its strings.
  blocks.reserve(1024);
  auto sendNext = [&](bool byRef) {
    blocks.push_back(Block(blocks.size(), kBlock));
    // Odd counts go out with one Send, even ones with Send2 split at byte 100, so both paths feed
    // one queue.
    if (blocks.size() % 2)
      l.link.Send(blocks.back().data(), kBlock, byRef);
    else
      l.link.Send2(blocks.back().data(), 100, blocks.back().data() + 100, kBlock - 100, false,
                   byRef);
  };
  // Stops at the first send the socket could not take whole; 1000 blocks of 64 KiB bound the loop.
  while (l.link.BytesPending() == 0 && blocks.size() < 1000)
    sendNext(false);
  ASSERT_GT(l.link.BytesPending(), 0u) << "the socket took 64 MB without queueing";
  // With the queue started, 16 more blocks, every third by reference, must line up behind it.
  for (int i = 0; i < 16; ++i)
    sendNext(i % 3 == 0);
  EXPECT_LE(l.link.BytesPending(), netTCPCli::pendingLimit);

  std::string expected;
  for (const std::string& b : blocks)
    expected += b;
  // Reading everything back checks the order across Send and Send2, by value and by reference.
  const std::string got = peer.ReadExactly(expected.size());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the stream differs from what was sent";
  EXPECT_TRUE(Eventually([&] { return l.link.BytesPending() == 0; }));
  EXPECT_EQ(l.link.BytesSent(), expected.size());
  // One state only: queueing never ended the link.
  EXPECT_EQ(l.log.States(), (std::vector<uint32_t>{0}));
  l.link.Disconnect(true);
}

TEST(NetTCPCli, PeerThatNeverReadsIsCutOffAtTheBoundAndOthersGoOn) {
  RawListener listener;
  Logged stuck;
  Logged fine;
  ASSERT_TRUE(stuck.link.AddressSet(At(listener.Port()).c_str()));
  ASSERT_TRUE(fine.link.AddressSet(At(listener.Port()).c_str()));
  // Taken before either link connects, so every queue the cut link held must be freed to match it.
  const uint64_t memBefore = MemInUse();
  stuck.link.Connect();
  RawSocket stuckPeer = listener.Accept();
  fine.link.Connect();
  RawSocket finePeer = listener.Accept();
  ASSERT_TRUE(stuck.log.WaitCount(netTCPCli::stateConnected, 1));
  ASSERT_TRUE(fine.log.WaitCount(netTCPCli::stateConnected, 1));

  const std::string block = Block(3, 1 << 20);
  uint32_t mostPending = 0;
  // 1 MiB per send, at most 256 sends, stopping once the stuck link reports Disconnected.
  for (int i = 0; i < 256 && stuck.log.Count(netTCPCli::stateDisconnected) == 0; ++i) {
    stuck.link.Send(block.data(), block.size());
    mostPending = std::max(mostPending, stuck.link.BytesPending());
  }
  ASSERT_TRUE(stuck.log.WaitCount(netTCPCli::stateDisconnected, 1));
  EXPECT_LE(mostPending, netTCPCli::pendingLimit);
  // With the line above: the queue peaked within one block of pendingLimit, so the cut came at the
  // bound and not earlier.
  EXPECT_GT(mostPending, netTCPCli::pendingLimit - block.size());
  EXPECT_EQ(stuck.log.States(), (std::vector<uint32_t>{0, 2}));
  // Cut off with a reset: what the system had taken but not yet delivered
  // is dropped too, where a graceful close would still deliver it. (Wine's
  // recv reports the reset as an ordinary end.)
  std::string drained;
  EXPECT_NE(stuckPeer.ReadToEnd(&drained), RawSocket::End::Timeout);
  // Fewer bytes arrive than the link counted as sent, because the reset dropped the rest.
  EXPECT_LT(drained.size(), stuck.link.BytesSent());
  // Every queued byte of the cut link is freed.
  EXPECT_TRUE(Eventually([&] { return MemInUse() == memBefore; }));

  // The other link never noticed.
  const std::string more = Block(4, 200000);
  fine.link.Send(more.data(), more.size());
  // The second link still delivers 200000 bytes whole and logs only Connected.
  EXPECT_EQ(finePeer.ReadExactly(more.size()), more);
  EXPECT_EQ(fine.log.States(), (std::vector<uint32_t>{0}));
  fine.link.Disconnect(true);
}

TEST(NetTCPCli, SendAfterThePeerResetDoesNotQueue) {
  RawListener listener;
  Logged l;
  ASSERT_TRUE(l.link.AddressSet(At(listener.Port()).c_str()));
  l.link.Connect();
  RawSocket peer = listener.Accept();
  ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateConnected, 1));
  peer.CloseReset();
  ASSERT_TRUE(l.log.WaitCount(netTCPCli::stateDisconnected, 1));
  // A send after the reset is neither queued nor counted.
  l.link.Send("late", 4);
  EXPECT_EQ(l.link.BytesPending(), 0u);
  EXPECT_EQ(l.link.BytesSent(), 0u);
}

} // namespace
