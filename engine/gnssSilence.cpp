#include "engine/gnssSilence.h"

#include <algorithm>
#include <iterator>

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

void gnssSilence::Reset() {
  syncLock::Guard guard(lock_);
  any_ = false;
  next_ = 0;
  std::fill(std::begin(pauses_), std::end(pauses_), 0);
}

uint64_t gnssSilence::LongestLocked() const {
  return *std::max_element(std::begin(pauses_), std::end(pauses_));
}

uint64_t gnssSilence::LimitMs(uint64_t minimumMs) {
  syncLock::Guard guard(lock_);
  return std::max(minimumMs, 2 * LongestLocked());
}
