// What the main window's files share: the connection types in the order of
// their box and the watch's timer; the clock is the foundation's.
#pragma once

#include <cstdint>

#include <windows.h>

#include "foundation/timeSteady.h"

namespace gnssCommUIShared {

constexpr uint64_t kTypeSerial = 0;
constexpr uint64_t kTypeNetwork = 1;
constexpr uint64_t kTypeEmbedded = 2;

// Looks after a receiver in view once a second, also when it sends nothing.
constexpr UINT_PTR kWatchTimer = 0x4F54;

} // namespace gnssCommUIShared
