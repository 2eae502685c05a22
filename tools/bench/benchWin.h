// What the Windows benchmarks share: the clocks they measure with, the
// process's own figures and the GUI loop they run.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "gui/ctrlWindow.h"
#include "tools/bench/privateBytesWin.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Unix seconds, comparable with the simulator's stamps (Wine reads the
// host's real-time clock).
inline double UnixNow() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (double(ticks) - 116444736000000000.0) * 1e-7;
}

// The process's user and kernel time.
inline double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
    return 0;
  const auto s = [](const FILETIME& f) {
    return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
  };
  return s(kernel) + s(user);
}

// The program's own loop, blocking in GetMessage; a thread timer wakes it
// to look at the clock.
inline void Pump(Clock::duration span) {
  const auto end = Clock::now() + span;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  while (Clock::now() < end)
    ctrlWindow::MessageLoopStep(true);
  KillTimer(nullptr, timer);
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace bench
