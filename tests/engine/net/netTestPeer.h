// Helpers for the network tests under Wine: raw blocking sockets that play
// the other end on 127.0.0.1, a port where nothing listens, and recorders
// for link states and messages. Every wait has a generous bound.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/net/pktAssembler.h"
#include "foundation/memInternal.h"

namespace nettest {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Long enough for a loaded machine under Wine; a passing test never waits
// for it.
constexpr Ms kLong{20000};

inline void Sleep(Ms ms) { std::this_thread::sleep_for(ms); }

// Polls every 5 ms until pred holds or the time is up; returns pred().
template <typename Pred> bool Eventually(Pred pred, Ms within = kLong) {
  const Clock::time_point end = Clock::now() + within;
  while (!pred()) {
    if (Clock::now() >= end)
      return pred();
    Sleep(Ms(5));
  }
  return true;
}

// Bytes in use in the memory manager (network send buffers come from it).
inline uint64_t MemInUse() {
  syncLock::Guard guard(memLock);
  return memStats.zoneBytes;
}

// Winsock for the test's own sockets, for the whole test program.
class WinsockEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

// Registered once for every test file that includes this header.
inline ::testing::Environment* const kWinsock =
    ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline uint16_t LocalPort(SOCKET s) {
  sockaddr_in a{};
  int length = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return 0;
  return ntohs(a.sin_port);
}

// A blocking socket playing the peer.
class RawSocket {
public:
  enum class End { Closed, Reset, Timeout };

  RawSocket() = default;
  explicit RawSocket(SOCKET s) : s_(s) {}
  RawSocket(RawSocket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  RawSocket& operator=(RawSocket&& other) noexcept {
    if (this != &other) {
      Close();
      s_ = std::exchange(other.s_, INVALID_SOCKET);
    }
    return *this;
  }
  ~RawSocket() { Close(); }

  static RawSocket ConnectTo(uint16_t port, int receiveBuffer = 0) {
    RawSocket r(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (receiveBuffer)
      setsockopt(r.s_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    const sockaddr_in a = Loopback(port);
    if (connect(r.s_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      r.Close();
    return r;
  }

  bool Valid() const { return s_ != INVALID_SOCKET; }
  SOCKET Handle() const { return s_; }

  bool SendAll(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n) {
      const int k = send(s_, p, static_cast<int>(n), 0);
      if (k <= 0)
        return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }
  bool SendAll(const std::string& s) { return SendAll(s.data(), s.size()); }

  // Up to n bytes, returning early only at the peer's close or the bound.
  std::string ReadExactly(size_t n, Ms within = kLong) {
    std::string out;
    const Clock::time_point end = Clock::now() + within;
    while (out.size() < n && Wait(end)) {
      char buffer[65536];
      const int k = recv(s_, buffer, static_cast<int>(std::min(n - out.size(), sizeof buffer)), 0);
      if (k <= 0)
        break;
      out.append(buffer, static_cast<size_t>(k));
    }
    return out;
  }

  // Whatever arrives until the peer closes (or the bound).
  End ReadToEnd(std::string* into = nullptr, Ms within = kLong) {
    const Clock::time_point end = Clock::now() + within;
    while (Wait(end)) {
      char buffer[65536];
      const int k = recv(s_, buffer, sizeof buffer, 0);
      if (k == 0)
        return End::Closed;
      if (k < 0)
        return End::Reset;
      if (into)
        into->append(buffer, static_cast<size_t>(k));
    }
    return End::Timeout;
  }

  void ShutdownSend() { shutdown(s_, SD_SEND); }
  void Close() {
    if (s_ != INVALID_SOCKET)
      closesocket(std::exchange(s_, INVALID_SOCKET));
  }
  void CloseReset() {
    linger abortive{1, 0};
    setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
    Close();
  }

private:
  // True when readable before the deadline.
  bool Wait(Clock::time_point end) {
    for (;;) {
      const auto left = std::chrono::duration_cast<Ms>(end - Clock::now()).count();
      if (left <= 0)
        return false;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s_, &readable);
      timeval wait{0, static_cast<long>(std::min<long long>(left, 100) * 1000)};
      if (select(0, &readable, nullptr, nullptr, &wait) > 0)
        return true;
    }
  }

  SOCKET s_ = INVALID_SOCKET;
};

// Listens on 127.0.0.1 at a port the system chooses.
class RawListener {
public:
  RawListener() {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in a = Loopback(0);
    bind(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    listen(s_, 16);
    port_ = LocalPort(s_);
  }
  ~RawListener() { closesocket(s_); }
  uint16_t Port() const { return port_; }

  RawSocket Accept(Ms within = kLong) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_, &readable);
    timeval wait{static_cast<long>(within.count() / 1000),
                 static_cast<long>(within.count() % 1000 * 1000)};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
      return RawSocket();
    return RawSocket(accept(s_, nullptr, nullptr));
  }
  // Connects are refused (the port stays bound, not listening) until Listen:
  // a peer's reconnect cannot complete behind the test's back.
  bool Refuse() {
    closesocket(s_);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in a = Loopback(port_);
    return bind(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  bool Listen() { return listen(s_, 16) == 0; }

private:
  SOCKET s_;
  uint16_t port_ = 0;
};

// A port where a connect is refused: bound for the test, never listening,
// so that no one else can take it meanwhile.
class ClosedPort {
public:
  ClosedPort() {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in a = Loopback(0);
    bind(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    port_ = LocalPort(s_);
  }
  ~ClosedPort() { closesocket(s_); }
  uint16_t Port() const { return port_; }

private:
  SOCKET s_;
  uint16_t port_ = 0;
};

// Records states in arrival order with their times.
class StateLog {
public:
  void Add(uint32_t state) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
    times_.push_back(Clock::now());
    cond_.notify_all();
  }
  std::vector<uint32_t> States() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  std::vector<Clock::time_point> Times() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  size_t Count(uint32_t state) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (uint32_t s : states_)
      n += s == state;
    return n;
  }
  bool WaitCount(uint32_t state, size_t n, Ms within = kLong) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, within, [&] {
      size_t seen = 0;
      for (uint32_t s : states_)
        seen += s == state;
      return seen >= n;
    });
  }

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cond_;
  std::vector<uint32_t> states_;
  std::vector<Clock::time_point> times_;
};

inline std::string Frame(uint32_t id, const std::string& body) {
  const pktMsgHead head{id, static_cast<uint32_t>(body.size())};
  std::string out(reinterpret_cast<const char*>(&head), sizeof head);
  return out + body;
}

inline std::string Greeting(const std::string& ident) { return Frame(pktIdGreeting, ident); }

struct Msg {
  uint32_t id;
  std::string body;
  bool operator==(const Msg&) const = default;
};

// Collects the messages a pktComm hands on.
class Inbox {
public:
  void Add(const pktMsgHead* m) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({m->id, std::string(reinterpret_cast<const char*>(m + 1), m->length)});
    cond_.notify_all();
  }
  std::vector<Msg> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  bool WaitSize(size_t n, Ms within = kLong) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, within, [&] { return messages_.size() >= n; });
  }

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cond_;
  std::vector<Msg> messages_;
};

// Reads one framed message from a raw socket; id 0 and an empty body when
// it did not arrive whole.
inline Msg ReadFrame(RawSocket& s, Ms within = kLong) {
  const std::string head = s.ReadExactly(sizeof(pktMsgHead), within);
  if (head.size() != sizeof(pktMsgHead))
    return {0, {}};
  pktMsgHead h;
  std::memcpy(&h, head.data(), sizeof h);
  std::string body = s.ReadExactly(h.length, within);
  if (body.size() != h.length)
    return {0, {}};
  return {h.id, body};
}

} // namespace nettest
