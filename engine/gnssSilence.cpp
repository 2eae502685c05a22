#include "engine/gnssSilence.h"

void gnssSilence::Bytes(uint64_t nowMs) {
  syncLock::Guard guard(lock_);
  const uint64_t gap = any_ && nowMs > lastMs_ ? nowMs - lastMs_ : 0;
  lastMs_ = nowMs;
  any_ = true;
  if (gap < BurstGapMs)
    return;
  // An outage counts as no pace; it would keep the next one from showing.
  pauses_[next_] = gap <= PaceMaxMs ? gap : 0;
  next_ = (next_ + 1) % Paces;
}

uint64_t gnssSilence::LimitMs(uint64_t minimumMs) {
  syncLock::Guard guard(lock_);
  uint64_t longest = 0;
  for (uint64_t pause : pauses_)
    longest = pause > longest ? pause : longest;
  return 2 * longest > minimumMs ? 2 * longest : minimumMs;
}
