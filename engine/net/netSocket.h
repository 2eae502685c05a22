// The base of the TCP link and server over Winsock 2.2, and name resolution.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Turns "host" or "host:port" into a socket address. An address that is
// already AF_INET or AF_INET6 keeps its port when the text names none (or
// an empty one). False when the name does not resolve.
bool netResolve(sockaddr* address, const char* text, int family, int socktype, int protocol);
// Closes with a reset (no linger), so that the peer learns at once.
void netCloseReset(SOCKET s);

class netSocket {
public:
  // Flag bits.
  static constexpr uint32_t flagStarted = 0x01;    // Winsock started
  static constexpr uint32_t flagConnecting = 0x02; // server: starting
  static constexpr uint32_t flagConnected = 0x04;  // server: listening
  static constexpr uint32_t flagData = 0x08;       // data available
  static constexpr uint32_t flagClosed = 0x10;     // peer closed, or a receive failed
  static constexpr uint32_t flagAdopted = 0x20;    // accepted by a server
  static constexpr uint32_t flagRunning = 0x80;    // thread running
  static constexpr uint32_t flagEnded = 0x100;     // thread ended
  static constexpr uint32_t flagActing = 0x200;    // Connect or Disconnect at work

  netSocket();
  virtual ~netSocket();
  netSocket(const netSocket&) = delete;
  netSocket& operator=(const netSocket&) = delete;

  uint32_t Flags() const { return flags_.load(); }

  // Error texts; the program installs none.
  std::function<void(const char*)> OnError;

protected:
  bool ThreadRunning() const { return (flags_.load() & (flagRunning | flagEnded)) == flagRunning; }
  // Joins the worker thread unless it is the calling thread.
  void JoinThread();
  // prefix + the system's text for code, to OnError when installed.
  void Error(const char* prefix, int code);

  std::atomic<SOCKET> socket_{INVALID_SOCKET};
  std::thread thread_;
  std::atomic<uint32_t> flags_{0};

private:
  // Balances WSAStartup; the flag bit alone cannot, because a server sets it
  // again when it starts.
  bool wsaStarted_ = false;
};
