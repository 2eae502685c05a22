#include "engine/gnssSilence.h"

#include <algorithm>
#include <functional>
#include <iterator>

void gnssSilence::PaceLocked(uint64_t pauseMs) {
  pauses_[next_] = pauseMs;
  next_ = (next_ + 1) % Paces;
  count_ = std::min(count_ + 1, Paces);
}

void gnssSilence::Bytes(uint64_t nowMs) {
  syncLock::Guard guard(lock_);
  if (!any_) {
    any_ = true;
    lastMs_ = streamFromMs_ = nowMs;
    return;
  }
  const uint64_t gap = nowMs > lastMs_ ? nowMs - lastMs_ : 0;
  lastMs_ = nowMs;
  if (gap < BurstGapMs) {
    // A receiver faster than the bursts can tell: its pace is none, and a
    // pause it once made wears out as it streams.
    if (nowMs - streamFromMs_ >= StreamMs) {
      PaceLocked(0);
      streamFromMs_ = nowMs;
    }
    return;
  }
  streamFromMs_ = nowMs;
  // Longer is an outage; it is no pace, and it wears out the pauses before.
  PaceLocked(gap <= PaceMaxMs ? gap : 0);
}

void gnssSilence::Reset() {
  syncLock::Guard guard(lock_);
  any_ = false;
  count_ = next_ = 0;
  std::fill(std::begin(pauses_), std::end(pauses_), 0);
}

uint64_t gnssSilence::LimitMs(uint64_t minimumMs) {
  syncLock::Guard guard(lock_);
  // Its first pause may be its pace: a slow receiver just found is not
  // blanked before it has shown one.
  if (count_ == 0)
    return std::max(minimumMs, PaceMaxMs);
  // The second longest: a pause made once, an outage shown as silence or a
  // hiccup just under the limit, does not hold the limit up.
  uint64_t sorted[Paces];
  std::copy(std::begin(pauses_), std::end(pauses_), std::begin(sorted));
  std::sort(std::begin(sorted), std::begin(sorted) + count_, std::greater<>());
  const uint64_t usual = count_ >= 2 ? sorted[1] : sorted[0];
  return std::max(minimumMs, 2 * usual);
}
