// How long a receiver may send nothing before what it last reported is no
// longer current. A receiver that reports slower than the minimum pauses
// longer between its bursts of data: it is silent only after twice its
// usual pause, so that it is never blanked while it works. The usual pause
// is one the receiver made at least twice lately: a single outage, however
// it ended, does not set the pace, and a receiver that streams without
// pausing wears a past pause out.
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
  // The silence limit: minimumMs, or twice the usual pause between bursts
  // if that is longer. Until the receiver has shown a pace (its first pause,
  // or a stretch of streaming), the longest pause that can be a pace; any
  // thread.
  uint64_t LimitMs(uint64_t minimumMs);

  // Shorter gaps are within one burst.
  static constexpr uint64_t BurstGapMs = 200;
  // Longer pauses are outages, not the receiver's pace.
  static constexpr uint64_t PaceMaxMs = 30000;
  // Bytes that come this long without a pause count as a pace of none.
  static constexpr uint64_t StreamMs = 1000;
  // How many recent pauses the limit follows.
  static constexpr size_t Paces = 8;

private:
  void PaceLocked(uint64_t pauseMs);
  syncLock lock_;
  uint64_t lastMs_ = 0;
  // Since when bytes came without a pause, or since the last pace of none.
  uint64_t streamFromMs_ = 0;
  bool any_ = false;
  uint64_t pauses_[Paces] = {};
  size_t count_ = 0; // pauses known, at most Paces
  size_t next_ = 0;
};
