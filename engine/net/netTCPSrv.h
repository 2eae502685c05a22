// Listens on one TCP port with an accept thread, wraps every accepted
// connection in a link that adopts the socket, hands the accepted ones to
// its owner, closes the rejected ones at once, and deletes links whose
// threads have ended.
#pragma once

#include "engine/net/netSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/net/netTCPCli.h"
#include "foundation/sync.h"

class netTCPSrv : public netSocket {
public:
  // OnState values.
  static constexpr uint32_t stateAcceptFailed = 0;
  static constexpr uint32_t stateStopped = 1;
  static constexpr uint32_t stateListenFailed = 2;
  static constexpr uint32_t stateListening = 3;

  netTCPSrv();
  ~netTCPSrv() override;

  // The address to listen on (128 bytes of storage): 0.0.0.0, all
  // interfaces, unless the owner narrows it before Start.
  sockaddr* ListenAddress() { return reinterpret_cast<sockaddr*>(&listenAddress_); }
  // Stores the port (listening restarts the server, even on the same port).
  void PortSet(uint16_t port);
  uint16_t Port() const;
  // The port the listening socket is bound to (the system's choice for port
  // 0); 0 while the server is not listening, so a restart on port 0 never
  // shows the port it has just given up.
  uint16_t ListenPort() const { return listenPort_.load(); }

  // Stops listening if it was, then listens afresh; the outcome arrives as
  // OnState 3 or 2 (then 1). Clients of a previous listening are closed at
  // once and their threads joined.
  void Start();
  // Ends listening and disconnects every client (graceful, or hard: sockets
  // closed and link threads joined). The links stay in the list until they
  // are purged or the server is destroyed.
  void Stop(bool hard);
  // Makes the accept thread close the listening socket, and joins it; the
  // links run on. After it, nothing is accepted, evicted or timed out until
  // the next Start.
  void StopAccepting();

  // 0: no limit. A connection past the limit is closed at once with a reset.
  void ClientLimitSet(uint64_t limit) { clientLimit_.store(limit); }
  // Links in the list, ended ones that were not purged yet included.
  size_t ClientCount() const;

  // False rejects the peer (closed at once with a reset). On the accept
  // thread.
  std::function<bool(const sockaddr*)> AcceptFilter;
  // Asked when a connection arrives at the limit: a link to close so that
  // the new one takes its place, or null to turn the new one away. The link
  // is closed and its thread joined before the new one is admitted. On the
  // accept thread, with no lock of the server held.
  std::function<netTCPCli*()> MakeRoom;
  // Every round of the accept thread (every 10 ms or so while no connection
  // waits): for an owner's time-outs. No lock of the server held.
  std::function<void()> OnAcceptRound;
  // A link that was not rejected, before it runs: install its callbacks
  // here. On the accept thread, with no lock of the server held.
  std::function<void(netTCPCli*)> OnAccepted;
  // 3 listening, 2 could not listen, 0 accept failed, 1 stopped.
  std::function<void(uint32_t)> OnState;

private:
  void AcceptThread();
  // Accepts until stopped or failed; false after an accept error.
  void AcceptLoop(SOCKET listener);
  void Admit(SOCKET socket, const sockaddr_in& peer);
  // At the limit: closes the link the owner gives up, if any; true when
  // that made room.
  bool Evict(uint64_t& running, uint64_t limit);
  // Deletes links whose threads have ended; returns how many are running.
  uint64_t Purge();
  void DisconnectAll(bool hard);

  // The accept thread alone changes the list; the lock lets other threads
  // look at it meanwhile.
  std::vector<std::unique_ptr<netTCPCli>> clients_;
  mutable syncLock clientsLock_;
  sockaddr_storage listenAddress_{};
  std::atomic<uint64_t> clientLimit_{0};
  std::atomic<uint16_t> listenPort_{0};
  std::atomic<bool> stopAccepting_{false};
};
