/*
 * Implements name resolution, the reset close and the Winsock lifetime that the TCP link and
 * server share. Each netSocket starts Winsock in its constructor. Its destructor joins any worker
 * thread first, then calls WSACleanup only if that start succeeded. Error texts reach OnError only
 * when one is installed.
 */
#include "engine/net/netSocket.h"

#include <cstring>
#include <string>

#include "foundation/utf.h"

namespace {

constexpr size_t kAddressStorage = 128;

bool IsInet(int family) { return family == AF_INET || family == AF_INET6; }

uint16_t* PortOf(sockaddr* address) {
  // sin_port and sin6_port share their offset.
  return &reinterpret_cast<sockaddr_in*>(address)->sin_port;
}

} // namespace

// Splits at the first colon, so "example:5000" gives host "example" and service "5000".
bool netResolve(sockaddr* address, const char* text, int family, int socktype, int protocol) {
  const char* colon = std::strchr(text, ':');
  const std::string host = colon ? std::string(text, colon) : std::string(text);
  const std::string service = colon ? std::string(colon + 1) : std::string();

  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  hints.ai_protocol = protocol;
  addrinfo* result = nullptr;
  // "host:" names no port, as "host" does.
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(),
                  service.empty() ? nullptr : service.c_str(), &hints, &result) != 0 ||
      !result)
    return false;

  bool ok = true;
  const addrinfo* first = result;
  // Only the first result is used. When both the stored and the resolved address are inet, at most
  // the resolved family's size is copied, and the old port is put back when the text named none.
  if (IsInet(address->sa_family) && IsInet(first->ai_family)) {
    const uint16_t keptPort = *PortOf(address);
    const size_t size = first->ai_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(address, first->ai_addr, std::min<size_t>(size, first->ai_addrlen));
    if (service.empty())
      *PortOf(address) = keptPort;
  } else if (first->ai_addrlen <= kAddressStorage) {
    std::memcpy(address, first->ai_addr, first->ai_addrlen);
  } else {
    ok = false;
  }
  freeaddrinfo(result);
  return ok;
}

void netCloseReset(SOCKET s) {
  // l_onoff 1 with l_linger 0 makes closesocket drop unsent data and send a reset.
  linger abortive{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
  closesocket(s);
}

netSocket::netSocket() {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) == 0) {
    wsaStarted_ = true;
    if (LOBYTE(data.wVersion) >= 2)
      flags_.fetch_or(flagStarted);
  }
}

netSocket::~netSocket() {
  JoinThread();
  if (wsaStarted_)
    WSACleanup();
}

void netSocket::JoinThread() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}

void netSocket::Error(const char* prefix, int code) {
  if (!OnError)
    return;
  const std::string text = std::string(prefix) + winErrorText(static_cast<uint32_t>(code));
  OnError(text.c_str());
}
