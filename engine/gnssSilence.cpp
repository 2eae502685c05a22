#include "engine/gnssSilence.h"

#include <algorithm>
#include <functional>
#include <iterator>

void gnssSilence::PaceLocked(uint64_t pauseMs) {
  // A receiver's first pause is its pace until it shows another: kept as if
  // made twice, a stretch of its next report does not undo it.
  for (int i = count_ == 0 && pauseMs != 0 ? 2 : 1; i > 0; --i) {
    pauses_[next_] = pauseMs;
    next_ = (next_ + 1) % Paces;
    count_ = std::min(count_ + 1, Paces);
  }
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
  if (gap < BurstGapMs || (gap < PauseMinMs && count_ != 0)) {
    // A receiver faster than the bursts can tell: its pace is none, and a
    // pause it once made wears out as it streams.
    streamPauseMs_ = std::max(streamPauseMs_, gap < BurstGapMs ? 0 : gap);
    if (nowMs - streamFromMs_ >= (count_ == 0 ? FirstStreamMs : StreamMs)) {
      PaceLocked(streamPauseMs_);
      streamFromMs_ = nowMs;
      streamPauseMs_ = 0;
    }
    return;
  }
  streamFromMs_ = nowMs;
  streamPauseMs_ = 0;
  // Longer is an outage; it is no pace, and it wears out the pauses before.
  PaceLocked(gap <= PaceMaxMs ? gap : 0);
}

void gnssSilence::Reset() {
  syncLock::Guard guard(lock_);
  any_ = false;
  count_ = next_ = 0;
  streamPauseMs_ = 0;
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
  uint64_t longest = 0, second = 0;
  for (size_t i = 0; i < count_ && i < Paces; ++i) {
    if (pauses_[i] > longest) {
      second = longest;
      longest = pauses_[i];
    } else if (pauses_[i] > second) {
      second = pauses_[i];
    }
  }
  const uint64_t usual = count_ >= 2 ? second : longest;
  return std::max(minimumMs, 2 * usual);
}
