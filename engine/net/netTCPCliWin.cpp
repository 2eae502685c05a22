/*
 * Runs one TCP link on its own thread. Thread loops over RunConnection and EndConnection, waiting
 * out the reconnect interval between them, while owner threads act through flags, a ranked close
 * request and the reconnect event. Only the link's thread closes the socket, and senders touch the
 * handle only under the send lock, which EndConnection takes to clear it. Send and Send2 send at
 * once when nothing is queued and append the rest to a linked queue, which PollLoop drains
 * whenever the socket turns writable. Connect and Disconnect hold flagActing while they act, and
 * the thread waits for it to clear before it starts a connection.
 */
#include "engine/net/netTCPCli.h"

#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "foundation/mem.h"

namespace {

// Connect, poll and waits step by this long, so a close request or stop is noticed within one
// step.
constexpr uint32_t kPollMs = 10;
// Copied pieces share nodes of at least this size, so that a peer that reads
// slowly costs a few large allocations instead of one per message.
constexpr uint32_t kNodeRoom = 32 * 1024;
// WSAECONNABORTED and its kin after a quiet poll: the mask has bit n for
// error 10038 + n (10038, 10050, 10052, 10053, 10054, 10057, 10060, 10065).
constexpr int kDeadFirst = WSAENOTSOCK;
constexpr uint32_t kDeadMask = 0x849D001;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

// Only IPv6 storage gets the larger length; any other family is passed as IPv4.
int AddressLength(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
}

} // namespace

netTCPCli::netTCPCli(uint32_t flags) {
  address_.ss_family = AF_INET;
  flags_.fetch_or(flags);
}

// flagActing holds the thread back while the interval, stop_ and the close are set, so it ends
// after the current connection and the join below returns.
netTCPCli::~netTCPCli() {
  flags_.fetch_or(flagActing);
  reconnectInterval_.store(0);
  stop_.store(true);
  if (ThreadRunning()) {
    RequestClose(closePlain);
    reconnect_.Signal();
  }
  flags_.fetch_and(~flagActing);
  JoinThread();
  // A socket adopted by a link that never ran is still ours to close.
  const SOCKET s = socket_.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET)
    closesocket(s);
  FreeQueue(TakeQueue());
}

bool netTCPCli::AddressSet(const char* text) {
  if (!text || !*text) {
    address_ = sockaddr_storage{};
    address_.ss_family = AF_INET;
    return true;
  }
  return netResolve(Address(), text, AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

// Only the IPv4 peer is copied over the start of the storage.
void netTCPCli::Adopt(SOCKET socket, const sockaddr_in& peer) {
  std::memcpy(&address_, &peer, sizeof peer);
  socket_.store(socket);
}

void netTCPCli::RequestClose(uint32_t how) {
  // Raises the request but never lowers it: closeReset outranks closePlain, so a later plain close
  // cannot undo an Abort. The loop retries until it stores how or sees an equal or stronger
  // request.
  uint32_t seen = closeRequest_.load();
  while (seen < how && !closeRequest_.compare_exchange_weak(seen, how)) {
  }
}

void netTCPCli::WaitActingClear() {
  while (flags_.load() & flagActing)
    Pause();
}

// ------------------------------------------------------------ owner's side

void netTCPCli::Connect() {
  // From the link's own thread, as in an OnState handler, it does nothing, because the thread
  // cannot join itself.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
    return;
  if (ThreadRunning()) {
    flags_.fetch_or(flagActing);
    const uint32_t flags = flags_.load();
    // Connecting: a close request ends the attempt. Connected: shutting the sending side lets the
    // peer close. Between connections: the event cuts the wait short.
    if (flags & flagConnecting) {
      RequestClose(closePlain);
    } else if (flags & flagConnected) {
      // The send lock keeps EndConnection from clearing and closing the handle between the load
      // and the shutdown.
      syncLock::Guard guard(sendLock_);
      const SOCKET s = socket_.load();
      if (s != INVALID_SOCKET)
        shutdown(s, SD_SEND);
      else
        reconnect_.Signal();
    } else {
      reconnect_.Signal();
    }
    flags_.fetch_and(~flagActing);
    // A running thread with an interval connects again by itself.
    if (!(flags_.load() & flagEnded) && reconnectInterval_.load() != 0)
      return;
  }
  // Reached when no thread runs, when it has ended, or when it has no interval. In that last case
  // the join waits for the current connection to end before a fresh thread starts.
  JoinThread();
  stop_.store(false);
  flags_.fetch_and(~(flagRunning | flagEnded));
  thread_ = std::thread(&netTCPCli::Thread, this);
  // Returns only once the new thread has set flagRunning, so ThreadRunning is true for the caller.
  while (!(flags_.load() & flagRunning))
    Pause();
}

void netTCPCli::Disconnect(bool hard) {
  flags_.fetch_or(flagActing);
  if (hard) {
    // Set before the thread can look at the interval again, so it will not reconnect.
    reconnectInterval_.store(0);
    stop_.store(true);
  }
  const bool running = ThreadRunning();
  if (running) {
    const uint32_t flags = flags_.load();
    // A hard disconnect always asks for a close and signals, so a thread waiting out its interval
    // wakes, sees stop_ and ends; the join below then returns.
    if ((flags & flagConnecting) || hard) {
      RequestClose(closePlain);
      if (hard)
        reconnect_.Signal();
    } else if (flags & flagConnected) {
      syncLock::Guard guard(sendLock_);
      const SOCKET s = socket_.load();
      if (s != INVALID_SOCKET)
        shutdown(s, SD_SEND);
      else
        reconnect_.Signal();
    } else {
      reconnect_.Signal();
    }
  }
  flags_.fetch_and(~flagActing);
  // Gracefully the thread ends the connection when the peer has closed.
  if (running && !hard)
    return;
  JoinThread();
}

// The thread sees the request within one step and closes with a reset. Sendable turns false at
// once, so later sends are dropped.
void netTCPCli::Abort() { RequestClose(closeReset); }

void netTCPCli::KeepAliveSet(bool on, uint32_t seconds) {
  syncLock::Guard guard(sendLock_);
  if (!Sendable())
    return;
  // Zero seconds means the 7200 s default; the cap keeps idleS * 1000 within 32 bits. For example,
  // 5 gives 5000 ms idle, then a probe each second.
  const uint32_t idleS = seconds ? std::min<uint32_t>(seconds, UINT32_MAX / 1000) : 7200;
  tcp_keepalive values{};
  values.onoff = on ? 1 : 0;
  values.keepalivetime = idleS * 1000;
  values.keepaliveinterval = 1000;
  DWORD returned = 0;
  WSAIoctl(socket_.load(), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
           nullptr, nullptr);
}

size_t netTCPCli::Read(char* buffer, size_t size) {
  // Clearing flagData as it is tested lets each data signal serve one Read; a second call returns
  // 0 until PollLoop signals again.
  if (size == 0 || !(flags_.fetch_and(~flagData) & flagData))
    return 0;
  // The socket does not block: recv takes what is there, up to size, which
  // is what asking FIONREAD first would give at the price of one more call;
  // and a wake-up with nothing to read stays apart from the peer's close.
  const int count = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
  const int got = recv(socket_.load(), buffer, count, 0);
  if (got > 0) {
    bytesReceived_.fetch_add(static_cast<uint64_t>(got));
    return static_cast<size_t>(got);
  }
  // WSAEWOULDBLOCK only means nothing is there yet. Zero or any other error marks the link closed,
  // and PollLoop ends after the handler returns.
  if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
    flags_.fetch_or(flagClosed);
  return 0;
}

// ------------------------------------------------------------------ sending

void netTCPCli::Send(const void* data, size_t length, bool byRef) {
  syncLock::Guard guard(sendLock_);
  const char* at = static_cast<const char*>(data);
  while (length) {
    // Pieces are cut at UINT32_MAX because nodes count in 32 bits; all pieces go under one hold of
    // the lock, so no other thread's bytes come between them.
    const size_t piece = std::min<size_t>(length, UINT32_MAX);
    SendChunk(at, piece, byRef);
    at += piece;
    length -= piece;
  }
}

void netTCPCli::Send2(const void* first, size_t firstLength, const void* second,
                      size_t secondLength, bool firstByRef, bool secondByRef) {
  syncLock::Guard guard(sendLock_);
  // One gathered send for the usual small header and body: half the calls,
  // and the pair leaves in one segment.
  if (!pendingHead_ && firstLength && secondLength && firstLength <= INT_MAX &&
      secondLength <= INT_MAX - firstLength && Sendable()) {
    WSABUF parts[2] = {
        {static_cast<u_long>(firstLength), const_cast<char*>(static_cast<const char*>(first))},
        {static_cast<u_long>(secondLength), const_cast<char*>(static_cast<const char*>(second))}};
    DWORD sent = 0;
    if (WSASend(socket_.load(), parts, 2, &sent, 0, nullptr, nullptr) == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // The sending side is already shut, so the bytes are dropped quietly.
      if (error == WSAESHUTDOWN)
        return;
      if (error != WSAEWOULDBLOCK) {
        Error("Error while sending data - ", error);
        ShutdownLocked();
        return;
      }
      // Nothing left; all of it is queued below.
      sent = 0;
    }
    bytesSent_.fetch_add(sent);
    const size_t total = firstLength + secondLength;
    if (sent == total)
      return;
    // The bound counts what is queued plus this remainder; past it the link is reset and nothing
    // is queued.
    if (bytesPending_.load() + uint64_t(total - sent) > pendingLimit_.load()) {
      RequestClose(closeReset);
      return;
    }
    // With a 10-byte header and a 100-byte body: 4 sent queues 6 header bytes, then the body; 30
    // sent queues the last 80 body bytes.
    if (sent < firstLength) {
      QueueChunk(static_cast<const char*>(first) + sent, uint32_t(firstLength - sent), firstByRef);
      QueueChunk(static_cast<const char*>(second), uint32_t(secondLength), secondByRef);
    } else {
      QueueChunk(static_cast<const char*>(second) + (sent - firstLength), uint32_t(total - sent),
                 secondByRef);
    }
    return;
  }
  const char* parts[2] = {static_cast<const char*>(first), static_cast<const char*>(second)};
  size_t lengths[2] = {firstLength, secondLength};
  const bool byRef[2] = {firstByRef, secondByRef};
  for (int i = 0; i < 2; ++i) {
    while (lengths[i]) {
      const size_t piece = std::min<size_t>(lengths[i], UINT32_MAX);
      SendChunk(parts[i], piece, byRef[i]);
      parts[i] += piece;
      lengths[i] -= piece;
    }
  }
}

// False also after a close request, so bytes sent while a close is pending are dropped without an
// error.
bool netTCPCli::Sendable() const {
  const uint32_t flags = flags_.load();
  return (flags & (flagConnected | flagAdopted)) && !(flags & flagClosed) &&
         socket_.load() != INVALID_SOCKET && closeRequest_.load() == closeNone;
}

void netTCPCli::SendChunk(const char* data, size_t length, bool byRef) {
  if (!Sendable())
    return;
  size_t sent = 0;
  // While anything waits, new bytes queue behind it to keep the order.
  if (!pendingHead_) {
    const int took =
        send(socket_.load(), data, static_cast<int>(std::min<size_t>(length, INT_MAX)), 0);
    if (took == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAESHUTDOWN)
        return;
      if (error != WSAEWOULDBLOCK) {
        Error("Error while sending data - ", error);
        ShutdownLocked();
        return;
      }
    } else {
      sent = static_cast<size_t>(took);
      bytesSent_.fetch_add(sent);
    }
  }
  const size_t rest = length - sent;
  if (rest == 0)
    return;
  if (bytesPending_.load() + uint64_t(rest) > pendingLimit_.load()) {
    RequestClose(closeReset);
    return;
  }
  QueueChunk(data + sent, static_cast<uint32_t>(rest), byRef);
}

void netTCPCli::QueueChunk(const char* data, uint32_t length, bool byRef) {
  bytesPending_.fetch_add(length);
  Node* tail = pendingTail_;
  // Copied bytes join a copied tail that has room; a byRef piece, or a byRef tail, always means a
  // new node.
  if (!byRef && tail && !tail->data) {
    // The link's thread sends only below offset + remaining, so bytes
    // appended above it need no more than the send lock.
    const uint32_t used = tail->offset + tail->remaining;
    if (tail->capacity - used >= length) {
      std::memcpy(tail->Stored() + used, data, length);
      tail->remaining += length;
      return;
    }
  }
  // A copied node gets at least 32 KiB, so a 100-byte piece leaves room for 32668 more; a byRef
  // node stores nothing.
  const uint32_t room = byRef ? 0 : std::max(length, kNodeRoom);
  Node* node = static_cast<Node*>(memAlloc(sizeof(Node) + room));
  node->next = nullptr;
  node->data = byRef ? data : nullptr;
  node->remaining = length;
  node->offset = 0;
  node->capacity = room;
  if (!byRef)
    std::memcpy(node->Stored(), data, length);
  if (tail)
    tail->next = node;
  else
    pendingHead_ = node;
  pendingTail_ = node;
}

void netTCPCli::ShutdownLocked() {
  const SOCKET s = socket_.load();
  if (s != INVALID_SOCKET)
    shutdown(s, SD_SEND);
}

netTCPCli::Node* netTCPCli::TakeQueue() {
  syncLock::Guard guard(sendLock_);
  Node* head = pendingHead_;
  pendingHead_ = pendingTail_ = nullptr;
  // Reset together with the list, so the next connection's bound starts from zero.
  bytesPending_.store(0);
  return head;
}

// Frees only nodes; bytes that byRef nodes point to stay the caller's.
void netTCPCli::FreeQueue(Node* node) {
  while (node) {
    Node* next = node->next;
    memFree(node);
    node = next;
  }
}

// ------------------------------------------------------------ link's thread

void netTCPCli::Thread() {
  // Set first, so Connect's wait ends even while StartHook delays the thread.
  flags_.fetch_or(flagRunning);
  if (StartHook)
    StartHook();
  for (;;) {
    WaitActingClear();
    // Cleared before stop_ is read: a hard Disconnect sets stop_ before it
    // asks for the close, so neither can be missed.
    const uint32_t asked = closeRequest_.exchange(closeNone);
    if (stop_.load()) {
      // An adopted socket's owner listed the link when it was accepted and
      // waits for its end: report it once even when told to stop before it
      // ran, or the owner would keep a link that is gone.
      if (flags_.load() & flagAdopted) {
        // Putting back the request taken above lets EndConnection close the adopted socket with a
        // reset if one was asked.
        RequestClose(asked);
        EndConnection();
      }
      break;
    }
    RunConnection();
    EndConnection();
    // An adopted socket is gone with its one connection.
    if (reconnectInterval_.load() == 0 || stop_.load() || (flags_.load() & flagAdopted))
      break;
  }
  // Set last: ThreadRunning turns false, and the next Connect starts a new thread.
  flags_.fetch_or(flagEnded);
}

void netTCPCli::RunConnection() {
  bytesReceived_.store(0);
  bytesSent_.store(0);
  // While this is set, Connect and Disconnect ask for a close instead of shutting the socket down.
  flags_.fetch_or(flagConnecting);

  SOCKET s = socket_.load();
  if (!(flags_.load() & flagAdopted)) {
    // On each failure return, Thread still calls EndConnection, so state 1 is followed by state 2.
    if (ConnectHook && ConnectHook()) {
      if (OnState)
        OnState(stateConnectFailed);
      return;
    }
    // The handle is stored before connecting, so EndConnection closes it even when the connect
    // fails.
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    socket_.store(s);
    if (s == INVALID_SOCKET || !ConnectSocket(s)) {
      if (OnState)
        OnState(stateConnectFailed);
      return;
    }
  } else if (s == INVALID_SOCKET) {
    if (OnState)
      OnState(stateConnectFailed);
    return;
  }

  int size = 0;
  int sizeLength = sizeof size;
  sendBufferSize_.store(
      getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), &sizeLength) == 0
          ? static_cast<uint32_t>(size)
          : 0);
  // Adopted sockets turn non-blocking here too; Read, SendChunk and SendPending rely on calls that
  // never block.
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  // Set before flagConnecting clears, so owners always see one of the two during the change.
  flags_.fetch_or(flagConnected);
  flags_.fetch_and(~flagConnecting);
  if (OnState)
    OnState(stateConnected);
  PollLoop(s);
}

// Non-blocking, so that a close request ends a connect in progress without
// another thread closing the handle under it.
bool netTCPCli::ConnectSocket(SOCKET s) {
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
    return false;
  // Otherwise only WSAEWOULDBLOCK means the connect is under way; select then watches it one step
  // at a time.
  if (connect(s, Address(), AddressLength(address_)) == 0)
    return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK)
    return false;
  for (;;) {
    if (closeRequest_.load() != closeNone || stop_.load())
      return false;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{0, kPollMs * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR)
      return false;
    if (ready == 0)
      continue;
    // A socket in the failed set did not connect; a writable one is still checked through
    // SO_ERROR.
    if (FD_ISSET(s, &failed))
      return false;
    int error = 0;
    int errorLength = sizeof error;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &errorLength) ==
               0 &&
           error == 0;
  }
}

void netTCPCli::PollLoop(SOCKET s) {
  // Every return, whether on close, request, poll error, dead socket or failed send, goes back
  // through RunConnection to EndConnection.
  while (!(flags_.load() & flagClosed)) {
    if (closeRequest_.load() != closeNone)
      return;
    WSAPOLLFD poll{};
    poll.fd = s;
    poll.events = POLLRDNORM | POLLRDBAND;
    // Writability is asked for only while bytes wait; otherwise each poll would return at once.
    if (bytesPending_.load())
      poll.events |= POLLWRNORM;
    const int ready = WSAPoll(&poll, 1, kPollMs);
    if (ready == SOCKET_ERROR)
      return;
    if (ready == 0) {
      if (!TimeoutCheck(s))
        return;
      continue;
    }
    if (poll.revents & (POLLERR | POLLNVAL))
      return;
    bool readable = poll.revents & (POLLRDNORM | POLLRDBAND);
    if (poll.revents & POLLHUP) {
      // The peer's last bytes arrive before its close: deliver them first.
      u_long available = 0;
      // A hang-up with nothing left to read ends the connection now.
      if (ioctlsocket(s, FIONREAD, &available) != 0 || available == 0)
        return;
      readable = true;
    }
    if (readable) {
      // Without a handler, the bytes are read and thrown away 16 at a time, so unread data cannot
      // keep the poll waking and the peer's close is still noticed.
      flags_.fetch_or(flagData);
      if (OnState)
        OnState(stateData);
      else
        DrainUnread(s);
      // Read or DrainUnread may have seen the close.
      if (flags_.load() & flagClosed)
        return;
    }
    if ((poll.revents & POLLWRNORM) && !SendPending(s))
      return;
  }
}

bool netTCPCli::SendPending(SOCKET s) {
  Node* node;
  const char* from;
  uint32_t count;
  {
    syncLock::Guard guard(sendLock_);
    node = pendingHead_;
    if (!node)
      return true;
    from = node->Next();
    count = node->remaining;
  }
  const int took = send(s, from, static_cast<int>(std::min<uint32_t>(count, INT_MAX)), 0);
  if (took == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
      return true;
    if (error != WSAESHUTDOWN)
      Error("Error while sending more data - ", error);
    return false;
  }
  // A node is unlinked only once it is empty, and freed after the lock is released.
  Node* done = nullptr;
  {
    syncLock::Guard guard(sendLock_);
    node->remaining -= static_cast<uint32_t>(took);
    node->offset += static_cast<uint32_t>(took);
    bytesPending_.fetch_sub(static_cast<uint32_t>(took));
    bytesSent_.fetch_add(static_cast<uint64_t>(took));
    if (node->remaining == 0) {
      pendingHead_ = node->next;
      if (!pendingHead_)
        pendingTail_ = nullptr;
      done = node;
    }
  }
  memFree(done);
  return true;
}

void netTCPCli::DrainUnread(SOCKET s) {
  char discard[16];
  // If FIONREAD fails, up to 16 bytes are tried anyway.
  u_long available = sizeof discard;
  if (ioctlsocket(s, FIONREAD, &available) != 0)
    available = sizeof discard;
  const int count = static_cast<int>(std::min<u_long>(available, sizeof discard));
  const int got = recv(s, discard, count, 0);
  if (got > 0)
    bytesReceived_.fetch_add(static_cast<uint64_t>(got));
  else if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
    flags_.fetch_or(flagClosed);
}

// Called after a quiet poll: a pending error in the masked set ends the connection; any other
// keeps polling.
bool netTCPCli::TimeoutCheck(SOCKET s) {
  int error = 0;
  int errorLength = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &errorLength) != 0) {
    Error("Fatal error after select timeout - ", WSAGetLastError());
    return false;
  }
  const int bit = error - kDeadFirst;
  return !(bit >= 0 && bit < 32 && (kDeadMask >> bit) & 1);
}

void netTCPCli::EndConnection() {
  SOCKET s;
  {
    // Senders use the handle only under the send lock, so after this none
    // holds it.
    syncLock::Guard guard(sendLock_);
    s = socket_.exchange(INVALID_SOCKET);
  }
  if (s != INVALID_SOCKET) {
    // An Abort, or a send past the pending bound, closes with a reset; everything else closes
    // plainly.
    if (closeRequest_.load() == closeReset)
      netCloseReset(s);
    else
      closesocket(s);
  }
  // Cleared before OnState(2), so the handler already sees the link as not connected.
  flags_.fetch_and(~(flagConnecting | flagConnected));
  if (OnState)
    OnState(stateDisconnected);
  // Dropped only after the handle is gone: from then on Sendable fails, so nothing new joins the
  // old socket's queue.
  FreeQueue(TakeQueue());
  // Cleared so the next connection starts with no stale close or data signal.
  flags_.fetch_and(~(flagClosed | flagData));
  const uint32_t interval = reconnectInterval_.load();
  // Waits out the interval unless Connect or Disconnect signals first; adopted links do not wait,
  // since they never reconnect.
  if (!(flags_.load() & flagAdopted) && interval != 0 && !stop_.load())
    reconnect_.Wait(interval);
}
