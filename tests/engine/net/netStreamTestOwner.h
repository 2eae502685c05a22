// The two ends of remote control as the main window runs them, for the
// link tests, the soak test and the benchmark: a server that gives every
// accepted link a pktComm and sends the receiver stream to all of them
// under its client-list lock, and a client link that collects the stream.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/netTCPCli.h"
#include "engine/net/netTCPSrv.h"
#include "engine/net/pktComm.h"

namespace nettest {

inline constexpr char kServerIdent[] = "Orbilux Server v20240612";
inline constexpr char kClientIdent[] = "Orbilux Client v20240612";

// A receiver stream header with its sub-code, as an owner builds it.
struct StreamHead {
  pktMsgHead head;
  uint32_t sub;
};

inline StreamHead StreamOf(size_t n) {
  return {{pktId("GNSS"), static_cast<uint32_t>(n + 4)}, pktId("STRM")};
}

// The receiver bytes of a "GNSS"/"STRM" message; false for anything else.
inline bool StreamBytes(const pktMsgHead* m, std::string* bytes) {
  if (m->id != pktId("GNSS") || m->length < 4)
    return false;
  const char* body = reinterpret_cast<const char*>(m + 1);
  if (std::memcmp(body, "STRM", 4) != 0)
    return false;
  bytes->assign(body + 4, m->length - 4);
  return true;
}

// Byte i of a stream named by seed; any run of it is checkable on its own.
inline char StreamByte(uint64_t i, uint32_t seed) {
  return static_cast<char>(((i * 2654435761u) >> 13 ^ seed * 97 ^ i) & 0xFF);
}

inline std::string StreamRun(uint64_t from, size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (size_t k = 0; k < n; ++k)
    out[k] = StreamByte(from + k, seed);
  return out;
}

class StreamServer {
public:
  // What one accepted link brought in.
  struct Peer {
    std::string greeting;
    std::string stream; // receiver bytes of its "GNSS"/"STRM" messages
    size_t otherMessages = 0;
    bool greeted = false; // the link connected and greeted its peer
    bool ended = false;
  };

  explicit StreamServer(bool keepStreams = true) : keepStreams_(keepStreams) {
    reinterpret_cast<sockaddr_in*>(srv.ListenAddress())->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    srv.OnState = [this](uint32_t s) {
      if (s == netTCPSrv::stateListening)
        listenings_.fetch_add(1);
      if (s == netTCPSrv::stateAcceptFailed)
        acceptFailures_.fetch_add(1);
    };
    srv.OnError = [](const char* text) { std::fprintf(stderr, "server error: %s\n", text); };
    srv.OnAccepted = [this](netTCPCli* link) { Accept(link); };
  }

  ~StreamServer() { srv.Stop(true); }

  // Listens on the port (0: the system's choice); true once listening.
  bool Listen(uint16_t port) {
    const uint32_t before = listenings_.load();
    srv.PortSet(port);
    srv.Start();
    for (int i = 0; i < 2000 && listenings_.load() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return listenings_.load() != before && (srv.Flags() & netSocket::flagConnected);
  }

  // One receiver block to every link, as one message each.
  void Broadcast(const std::string& bytes) {
    const StreamHead head = StreamOf(bytes.size());
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (auto& comm : live_)
      comm->Send(&head.head, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Accepts that failed and ended the listening.
  uint32_t AcceptFailures() const { return acceptFailures_.load(); }

  size_t Live() const {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    return live_.size();
  }
  // Links that have greeted their peers and not ended: a broadcast reaches
  // exactly these.
  size_t Greeted() const {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    size_t n = 0;
    for (const auto& [comm, peer] : peers_)
      n += peer.greeted && !peer.ended;
    return n;
  }
  size_t Accepted() const {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    return peers_.size();
  }
  std::vector<Peer> Peers() const {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    std::vector<Peer> out;
    for (const auto& [comm, peer] : peers_)
      out.push_back(peer);
    return out;
  }

private:
  void Accept(netTCPCli* link) {
    auto comm = std::make_unique<pktComm>(nullptr, kServerIdent);
    pktComm* self = comm.get();
    comm->OnMessage = [this, self](const pktMsgHead* m) {
      std::lock_guard<std::mutex> lock(clientsMutex_);
      Peer& peer = peers_[self];
      std::string bytes;
      if (m->id == pktIdGreeting)
        peer.greeting.assign(reinterpret_cast<const char*>(m + 1), m->length);
      else if (!StreamBytes(m, &bytes))
        ++peer.otherMessages;
      else if (keepStreams_)
        peer.stream += bytes;
    };
    comm->OnState = [this, self](uint32_t s) {
      std::lock_guard<std::mutex> lock(clientsMutex_);
      if (s == netTCPCli::stateConnected)
        peers_[self].greeted = true;
      if (s != netTCPCli::stateDisconnected)
        return;
      // The pktComm whose callback runs cannot be deleted here; it is kept
      // until the server is gone.
      peers_[self].ended = true;
      for (auto it = live_.begin(); it != live_.end(); ++it) {
        if (it->get() == self) {
          retired_.push_back(std::move(*it));
          live_.erase(it);
          break;
        }
      }
    };
    std::lock_guard<std::mutex> lock(clientsMutex_);
    peers_[self];
    live_.push_back(std::move(comm));
    self->Stream(link);
  }

  const bool keepStreams_;
  std::atomic<uint32_t> listenings_{0};
  std::atomic<uint32_t> acceptFailures_{0};
  mutable std::mutex clientsMutex_; // the client-list lock, before each pktComm's
  std::vector<std::unique_ptr<pktComm>> live_;
  std::vector<std::unique_ptr<pktComm>> retired_;
  std::map<pktComm*, Peer> peers_;

public:
  netTCPSrv srv; // last: destroyed first, with every link
};

// A client link with its framing that collects the server's stream.
class StreamClient {
public:
  explicit StreamClient(uint16_t port, uint32_t intervalMs = 0, bool keepStream = true)
      : keepStream_(keepStream), comm(nullptr, kClientIdent) {
    comm.OnState = [this](uint32_t s) {
      std::lock_guard<std::mutex> lock(mutex_);
      states_.push_back(s);
    };
    comm.OnMessage = [this](const pktMsgHead* m) {
      std::string bytes;
      std::lock_guard<std::mutex> lock(mutex_);
      if (m->id == pktIdGreeting) {
        greetings_.emplace_back(reinterpret_cast<const char*>(m + 1), m->length);
      } else if (StreamBytes(m, &bytes)) {
        ++messages_;
        received_ += bytes.size();
        if (keepStream_)
          stream_ += bytes;
      } else {
        ++otherMessages_;
      }
    };
    comm.Stream(&link);
    link.AddressSet(("127.0.0.1:" + std::to_string(port)).c_str());
    link.ReconnectIntervalSet(intervalMs);
  }

  void Connect() { link.Connect(); }
  void Send(const std::string& bytes) {
    const StreamHead head = StreamOf(bytes.size());
    comm.Send(&head.head, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  std::string Stream() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_;
  }
  uint64_t Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  uint64_t Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<std::string> Greetings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return greetings_;
  }
  std::vector<uint32_t> States() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  size_t Count(uint32_t state) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (uint32_t s : states_)
      n += s == state;
    return n;
  }

private:
  const bool keepStream_;
  mutable std::mutex mutex_;
  std::vector<uint32_t> states_;
  std::vector<std::string> greetings_;
  std::string stream_;
  uint64_t received_ = 0;
  uint64_t messages_ = 0;
  uint64_t otherMessages_ = 0;

public:
  pktComm comm;
  netTCPCli link; // last: destroyed first, so its thread is gone before the rest
};

} // namespace nettest
