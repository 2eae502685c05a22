// The serial tests' view of tests/engine/serial_peer.py: which COM ports have
// a peer on their far end, what line settings the peer sees, what it has
// received, and how to pull its cable. Also a watchdog for calls that must
// not hang.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/sync.h"

namespace sertest {

// A port name that no system registers.
constexpr const char* kAbsentPort = "COM200";

// The COM numbers the peer wrapper set up, in the order it was given them;
// empty when the test runs without the wrapper.
inline std::vector<int> PeerComs() {
  std::vector<int> coms;
  const char* list = std::getenv("ORB_PEER_COMS");
  if (!list)
    return coms;
  for (const char* p = list; *p;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p)
      break;
    coms.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return coms;
}

// The test body needs `count` peers; skips without the wrapper.
#define SERTEST_NEED_PEERS(count)                                                            \
  do {                                                                                       \
    if (sertest::PeerComs().size() < (count))                                                \
      GTEST_SKIP() << "runs under tests/engine/serial_peer.py (see tests/CMakeLists.txt)";   \
  } while (0)

inline std::string PortName(int com) {
  return "COM" + std::to_string(com);
}

// A file of the peer folder, as the Windows side names it (drive Z: is /).
inline std::string PeerFile(int com, const char* suffix) {
  const char* dir = std::getenv("ORB_PEER_DIR");
  return std::string("Z:") + (dir ? dir : "") + "/port" + std::to_string(com) + suffix;
}

inline std::string ReadWhole(const std::string& path) {
  std::string data;
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                   FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return data;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got != 0)
    data.append(buffer, got);
  CloseHandle(h);
  return data;
}

// Bytes the peer has received so far.
inline std::string PeerReceived(int com) {
  return ReadWhole(PeerFile(com, ".rx"));
}

// The line settings the peer sees: baud, parodd, cstopb, ... as numbers.
inline std::map<std::string, long> PeerLine(int com) {
  std::map<std::string, long> line;
  const std::string text = ReadWhole(PeerFile(com, ".status"));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string item = text.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq != std::string::npos)
      line[item.substr(0, eq)] = std::strtol(item.c_str() + eq + 1, nullptr, 10);
    at = end + 1;
  }
  return line;
}

// Asks the peer's wrapper for something by creating its control file.
inline bool PeerAsk(int com, const char* suffix) {
  const HANDLE h = CreateFileA(PeerFile(com, suffix).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(h);
  return true;
}

// Pulls the cable: the peer closes its side and removes the port's link.
inline void PeerVanish(int com) { ASSERT_TRUE(PeerAsk(com, ".vanish")); }

// Polls `done` every 10 ms for up to `seconds`; true once it holds.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return done();
    Sleep(10);
  }
  return true;
}

// Kills the simulator (SIGKILL, as a receiver pulled off the cable): the
// wrapper removes the port's link and writes portN.gone.
inline bool SimKill(int com) {
  return PeerAsk(com, ".kill") &&
         WaitFor([&] { return !ReadWhole(PeerFile(com, ".gone")).empty(); }, 20);
}

// Starts the killed simulator again, with a new pseudo-terminal behind the
// same port (the receiver plugged in again).
inline bool SimRevive(int com) {
  return PeerAsk(com, ".revive") &&
         WaitFor([&] { return !ReadWhole(PeerFile(com, ".alive")).empty(); }, 20);
}

// Starts another receiver in place of the killed one: the simulator with
// these arguments (once; a later SimRevive(com) starts the first one again).
inline bool SimReviveAs(int com, const std::string& simArguments) {
  // Whole or not at all: the wrapper may look at the file at any moment.
  const std::string tmp = PeerFile(com, ".revive.tmp");
  const HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, simArguments.data(), DWORD(simArguments.size()), &written, nullptr) &&
                  written == simArguments.size();
  CloseHandle(h);
  return ok &&
         MoveFileExA(tmp.c_str(), PeerFile(com, ".revive").c_str(), MOVEFILE_REPLACE_EXISTING) &&
         WaitFor([&] { return !ReadWhole(PeerFile(com, ".alive")).empty(); }, 20);
}

// Polls `value` until it has stayed the same for `quiet` seconds, for up to
// `seconds`; true once it has. For "then nothing more comes" after a burst
// whose end a loaded machine delays.
inline bool WaitSettled(const std::function<long long()>& value, double quiet,
                        double seconds = 20) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  const auto quietFor = std::chrono::milliseconds(static_cast<long>(quiet * 1000));
  long long last = value();
  auto since = Clock::now();
  for (;;) {
    Sleep(10);
    const long long now = value();
    if (now != last) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= quietFor) {
      return true;
    }
    if (Clock::now() > deadline)
      return false;
  }
}

// Runs `call` and ends the whole test program when it has not returned
// within `seconds`: a hang cannot be recovered from inside the process.
inline void MustReturn(const char* what, const std::function<void()>& call, double seconds = 20) {
  syncEvent finished;
  std::thread watchdog([&finished, what, seconds] {
    if (!finished.Wait(static_cast<uint32_t>(seconds * 1000))) {
      std::fprintf(stderr, "FAILED: %s did not return within %.0f s\n", what, seconds);
      std::fflush(stderr);
      std::_Exit(3);
    }
  });
  call();
  finished.Signal();
  watchdog.join();
}

// Seconds since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace sertest
