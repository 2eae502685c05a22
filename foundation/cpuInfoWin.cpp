/*
 * Counts the processors through GetSystemInfo, as dwNumberOfProcessors reports them.
 */
#include "foundation/cpuInfo.h"

#include <windows.h>

uint32_t cpuInfoProbe::ProcessorCount() const {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}
