/*
 * Counts the processors online through sysconf, reporting one when the call fails.
 */
#include "foundation/cpuInfo.h"

#include <unistd.h>

uint32_t cpuInfoProbe::ProcessorCount() const {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? uint32_t(n) : 1;
}
