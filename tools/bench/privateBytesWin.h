// The process's private (committed) bytes, for the benchmarks and the soak
// tests that watch memory.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <cstddef>

namespace bench {

// Windows reports the same figure as PrivateUsage and PagefileUsage; Wine 8
// fills only the second.
inline size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(),
                            reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
    return 0;
  return pmc.PrivateUsage != 0 ? pmc.PrivateUsage : pmc.PagefileUsage;
}

} // namespace bench
