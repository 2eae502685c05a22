// Milliseconds of the steady clock: for intervals, never for the time of day.
#pragma once

#include <chrono>
#include <cstdint>

inline uint64_t timeSteadyMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
