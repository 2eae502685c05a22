// How long a receiver may send nothing before what it last reported is no
// longer current. A receiver that reports slower than the minimum pauses
// longer between its bursts of data: it is silent only after twice the
// longest pause it made lately, so that it is never blanked while it works.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/sync.h"

class gnssSilence {
public:
  // Bytes arrived at nowMs (steady clock); any thread.
  void Bytes(uint64_t nowMs);
  // Another receiver, or the same found anew: its pace is learned afresh.
  void Reset();
  // The silence limit: minimumMs, or twice the longest recent pause between
  // bursts if that is longer; any thread.
  uint64_t LimitMs(uint64_t minimumMs);

  // Shorter gaps are within one burst.
  static constexpr uint64_t BurstGapMs = 200;
  // Longer pauses are outages, not the receiver's pace.
  static constexpr uint64_t PaceMaxMs = 30000;
  // How many recent pauses the limit follows.
  static constexpr size_t Paces = 8;

private:
  uint64_t LongestLocked() const;
  syncLock lock_;
  uint64_t lastMs_ = 0;
  bool any_ = false;
  uint64_t pauses_[Paces] = {};
  size_t next_ = 0;
};
