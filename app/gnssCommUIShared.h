// What the main window's files share: the connection types in the order of
// their box, the watch's timer and the clock.
#pragma once

#include <chrono>
#include <cstdint>

#include <windows.h>

namespace gnssCommUIShared {

constexpr uint64_t kTypeSerial = 0;
constexpr uint64_t kTypeNetwork = 1;
constexpr uint64_t kTypeEmbedded = 2;

// Looks after a receiver in view once a second, also when it sends nothing.
constexpr UINT_PTR kWatchTimer = 0x4F54;

inline uint64_t NowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace gnssCommUIShared
