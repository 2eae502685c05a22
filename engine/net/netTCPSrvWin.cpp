#include "engine/net/netTCPSrv.h"

#include <chrono>

namespace {

constexpr int kBacklog = SOMAXCONN; // the largest the system allows

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// A peer that connected and went away before its turn: that connection is
// lost, not the listening (else any peer could end it with a reset).
// Wine reports the case as "not connected".
bool PeerGone(int error) {
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN ||
         error == WSAETIMEDOUT || error == WSAEINTR;
}

// The system is short of sockets or buffers for a moment; they come back as
// links end.
bool OutOfResources(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

uint16_t* PortOf(sockaddr_storage& address) {
  // sin_port and sin6_port share their offset.
  return &reinterpret_cast<sockaddr_in*>(&address)->sin_port;
}

} // namespace

netTCPSrv::netTCPSrv() { listenAddress_.ss_family = AF_INET; }

netTCPSrv::~netTCPSrv() {
  StopAccepting();
  DisconnectAll(true);
  syncLock::Guard guard(clientsLock_);
  clients_.clear();
}

void netTCPSrv::PortSet(uint16_t port) {
  if (listenAddress_.ss_family != AF_INET && listenAddress_.ss_family != AF_INET6)
    return;
  *PortOf(listenAddress_) = htons(port);
  if (flags_.load() & flagConnected)
    Start();
}

uint16_t netTCPSrv::Port() const {
  return ntohs(reinterpret_cast<const sockaddr_in*>(&listenAddress_)->sin_port);
}

size_t netTCPSrv::ClientCount() const {
  syncLock::Guard guard(clientsLock_);
  return clients_.size();
}

void netTCPSrv::Start() {
  StopAccepting();
  // A peer of the server that went must not stay in control of the new one.
  DisconnectAll(true);
  stopAccepting_.store(false);
  flags_.fetch_or(flagStarted | flagConnecting);
  flags_.fetch_and(~(flagRunning | flagEnded));
  thread_ = std::thread(&netTCPSrv::AcceptThread, this);
  while (!(flags_.load() & flagRunning))
    Pause();
}

void netTCPSrv::Stop(bool hard) {
  StopAccepting();
  DisconnectAll(hard);
}

void netTCPSrv::StopAccepting() {
  stopAccepting_.store(true);
  JoinThread();
}

// The accept thread is joined, so nothing changes the list meanwhile.
void netTCPSrv::DisconnectAll(bool hard) {
  // Hard: every link is told first, so that they all close at once rather
  // than one poll round after another.
  if (hard)
    for (auto& client : clients_)
      client->Abort();
  for (auto& client : clients_)
    client->Disconnect(hard);
}

void netTCPSrv::AcceptThread() {
  flags_.fetch_or(flagRunning);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const int addressLength =
      listenAddress_.ss_family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<const sockaddr*>(&listenAddress_), addressLength) != 0 ||
      listen(listener, kBacklog) != 0) {
    Error("", WSAGetLastError());
    flags_.fetch_and(~flagConnecting);
    if (OnState)
      OnState(stateListenFailed);
  } else {
    socket_.store(listener);
    sockaddr_in bound{};
    int boundLength = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
      listenPort_.store(ntohs(bound.sin_port));
    flags_.fetch_or(flagStarted | flagConnected);
    flags_.fetch_and(~flagConnecting);
    if (OnState)
      OnState(stateListening);
    u_long nonBlocking = 1;
    ioctlsocket(listener, FIONBIO, &nonBlocking);
    AcceptLoop(listener);
  }
  socket_.store(INVALID_SOCKET);
  listenPort_.store(0);
  if (listener != INVALID_SOCKET)
    closesocket(listener);
  if (OnState)
    OnState(stateStopped);
  flags_.fetch_and(~flagConnected);
  flags_.fetch_or(flagEnded);
}

void netTCPSrv::AcceptLoop(SOCKET listener) {
  while (!stopAccepting_.load()) {
    if (OnAcceptRound)
      OnAcceptRound();
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (accepted == INVALID_SOCKET) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK || error == 0) {
        Pause();
        continue;
      }
      if (PeerGone(error))
        continue;
      Error("", error);
      if (OutOfResources(error)) {
        Pause();
        continue;
      }
      if (OnState)
        OnState(stateAcceptFailed);
      return;
    }
    Admit(accepted, peer);
  }
}

void netTCPSrv::Admit(SOCKET socket, const sockaddr_in& peer) {
  uint64_t running = Purge();
  const uint64_t limit = clientLimit_.load();
  // The filter first: a peer it refuses must not cost anyone their place.
  if ((AcceptFilter && !AcceptFilter(reinterpret_cast<const sockaddr*>(&peer))) ||
      (limit != 0 && running >= limit && !Evict(running, limit))) {
    // Closed with a reset, before it costs a link and a thread: a peer could
    // otherwise hold any number of them by never closing its end.
    netCloseReset(socket);
    return;
  }

  auto client = std::make_unique<netTCPCli>(netTCPCli::flagAdopted);
  client->Adopt(socket, peer);
  netTCPCli* link = client.get();
  {
    syncLock::Guard guard(clientsLock_);
    clients_.push_back(std::move(client));
  }
  if (OnAccepted)
    OnAccepted(link);
  link->Connect();
}

bool netTCPSrv::Evict(uint64_t& running, uint64_t limit) {
  netTCPCli* victim = MakeRoom ? MakeRoom() : nullptr;
  if (!victim)
    return false;
  // Only this thread deletes links, so the victim lives until purged.
  // Joined before the newcomer runs: the limit holds for threads too.
  victim->Abort();
  victim->Disconnect(true);
  running = Purge();
  return running < limit;
}

uint64_t netTCPSrv::Purge() {
  std::vector<std::unique_ptr<netTCPCli>> ended;
  uint64_t running = 0;
  {
    syncLock::Guard guard(clientsLock_);
    for (size_t i = clients_.size(); i-- > 0;) {
      const uint32_t flags = clients_[i]->Flags();
      if (!(flags & flagRunning) || (flags & flagEnded)) {
        ended.push_back(std::move(clients_[i]));
        clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(i));
      } else {
        ++running;
      }
    }
  }
  // Their threads have ended; deleting only joins them.
  ended.clear();
  return running;
}
