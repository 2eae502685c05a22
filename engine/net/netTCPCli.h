// One TCP connection with its own thread: it connects to an address (and
// reconnects after a pause when the link drops) or adopts a socket that a
// server accepted, reports its states, lets the owner read when data is
// available and sends from any thread, queueing what the socket cannot take.
#pragma once

#include "engine/net/netSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/sync.h"

class netTCPSrv;

class netTCPCli : public netSocket {
public:
  // OnState values.
  static constexpr uint32_t stateConnected = 0;
  static constexpr uint32_t stateConnectFailed = 1;
  static constexpr uint32_t stateDisconnected = 2;
  static constexpr uint32_t stateData = 3;

  // Bytes a link may hold for a peer that does not read, unless its owner
  // sets another bound. Past it the peer is cut off with a reset; the queue
  // would otherwise grow until memory runs out, and a peer that far behind
  // is of no use to a live stream.
  static constexpr uint32_t pendingLimit = 16u << 20;

  // flags: 0, or flagAdopted for a socket a server accepted.
  explicit netTCPCli(uint32_t flags = 0);
  // Closes and joins; not from the link's own thread.
  ~netTCPCli() override;

  // Resolves "host" or "host:port" (IPv4) into the address; null or empty
  // sets 0.0.0.0 port 0. Call while the link is not connecting.
  bool AddressSet(const char* text);
  // The stored address (128 bytes of storage); an owner may set its port
  // before AddressSet, which keeps it when the text names none.
  sockaddr* Address() { return reinterpret_cast<sockaddr*>(&address_); }

  // Starts the link's thread, or makes a running one connect afresh.
  void Connect();
  // Graceful: asks the peer to close (shutdown of the sending side); the
  // thread ends the connection when the peer has closed and reconnects
  // after the pause. Hard: closes at once, ends reconnecting and joins.
  void Disconnect(bool hard);
  // Closes the current connection at once with a reset, keeping the
  // reconnect interval; for a peer that broke the protocol or stopped
  // reading. Any thread, the link's own included; never waits.
  void Abort();

  // Only while connected (or adopted) and not closed.
  void KeepAliveSet(bool on, uint32_t seconds);

  // From the OnState(3) handler: reads what is available, at most size
  // bytes; 0 when nothing was signalled or the peer has closed.
  size_t Read(char* buffer, size_t size);

  // Any thread. Sends at once what the socket takes and queues the rest in
  // order; byRef queues a pointer to the caller's bytes, which must then
  // stay valid until sent (or the connection ends).
  void Send(const void* data, size_t length, bool byRef = false);
  // Both buffers back to back, with nothing from other threads between.
  void Send2(const void* first, size_t firstLength, const void* second, size_t secondLength,
             bool firstByRef = false, bool secondByRef = false);

  // The bound on the bytes waiting to be sent (pendingLimit until set); any
  // thread.
  void PendingLimitSet(uint32_t bytes) { pendingLimit_.store(bytes); }

  // 0: no automatic reconnection; the thread then ends after one connection.
  void ReconnectIntervalSet(uint32_t ms) { reconnectInterval_.store(ms); }
  uint32_t ReconnectInterval() const { return reconnectInterval_.load(); }

  // Since the current connection began.
  uint64_t BytesReceived() const { return bytesReceived_.load(); }
  uint64_t BytesSent() const { return bytesSent_.load(); }
  uint32_t BytesPending() const { return bytesPending_.load(); }
  // SO_SNDBUF when the connection was made; 0 when it could not be read.
  uint32_t SendBufferSize() const { return sendBufferSize_.load(); }

  // Asked before each connect; true refuses it (a failed connect).
  std::function<bool()> ConnectHook;
  // Called on the link's thread as it starts, before anything else: lets a
  // test start the thread late. Install before Connect.
  std::function<void()> StartHook;
  // Whether a hard Disconnect (or the destructor) has told the thread to stop.
  bool StopAsked() const { return stop_.load(); }
  // 0 connected, 1 connect failed, 2 disconnected, 3 data available; on the
  // link's thread. Install before Connect.
  std::function<void(uint32_t)> OnState;

private:
  friend class netTCPSrv;

  // A queued piece: the caller's bytes (byRef), or bytes stored after the
  // node, to which later pieces are appended while there is room.
  struct Node {
    Node* next;
    const char* data; // null: stored after the node
    uint32_t remaining;
    uint32_t offset;
    uint32_t capacity; // stored bytes the node has room for
    char* Stored() { return reinterpret_cast<char*>(this + 1); }
    const char* Next() const {
      return (data ? data : reinterpret_cast<const char*>(this + 1)) + offset;
    }
  };

  // What another thread asks of the link's thread, which alone closes its
  // socket, so that no thread ever uses a handle that was closed (and
  // perhaps reused).
  enum : uint32_t { closeNone = 0, closePlain = 1, closeReset = 2 };

  // The server hands over an accepted socket before Connect.
  void Adopt(SOCKET socket, const sockaddr_in& peer);

  void Thread();
  // One connection, from connecting to the end of its poll loop.
  void RunConnection();
  bool ConnectSocket(SOCKET s);
  void PollLoop(SOCKET s);
  // Sends from the head node; false ends the connection.
  bool SendPending(SOCKET s);
  void DrainUnread(SOCKET s);
  bool TimeoutCheck(SOCKET s);
  void EndConnection();

  // The send lock is held for these.
  void SendChunk(const char* data, size_t length, bool byRef);
  void QueueChunk(const char* data, uint32_t length, bool byRef);
  bool Sendable() const;
  void ShutdownLocked();

  // Empties the queue under the send lock; freeing needs no lock.
  Node* TakeQueue();
  static void FreeQueue(Node* node);

  void RequestClose(uint32_t how);
  // Waits in 10 ms steps while flagActing is set.
  void WaitActingClear();

  syncEvent reconnect_;
  Node* pendingHead_ = nullptr;
  Node* pendingTail_ = nullptr;
  syncLock sendLock_;
  std::atomic<uint32_t> sendBufferSize_{0};
  sockaddr_storage address_{};
  std::atomic<uint64_t> bytesReceived_{0};
  std::atomic<uint64_t> bytesSent_{0};
  std::atomic<uint32_t> bytesPending_{0};
  std::atomic<uint32_t> pendingLimit_{pendingLimit};
  std::atomic<uint32_t> reconnectInterval_{0};
  std::atomic<uint32_t> closeRequest_{closeNone};
  // Set by a hard disconnect and the destructor: no new connection starts.
  std::atomic<bool> stop_{false};
};
