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
  // Once the pace is known, shorter pauses are between the sentences of one
  // report, or a pace too fast to hold the limit up: they count as a stretch
  // of streaming, so that a slow receiver that spaces its sentences keeps
  // its pause between reports as its pace.
  static constexpr uint64_t PauseMinMs = 1000;
  // Longer pauses are outages, not the receiver's pace.
  static constexpr uint64_t PaceMaxMs = 30000;
  // Bytes that come this long without a pause count as a pace of none. A
  // slow receiver at a low baud rate sends one report for seconds: shorter
  // than the least limit, a stretch is a report, not a pace, and neither
  // ends the wait for a receiver's first pause nor wears its pauses out.
  static constexpr uint64_t StreamMs = 3000;
  // A receiver just found waits this long for its first pause: the longest
  // report a slow receiver sends at 4800 baud is shorter.
  static constexpr uint64_t FirstStreamMs = 10000;
  // How many recent pauses the limit follows.
  static constexpr size_t Paces = 8;

private:
  void PaceLocked(uint64_t pauseMs);
  syncLock lock_;
  uint64_t lastMs_ = 0;
  // Since when bytes came without a pause, or since the last pace of none.
  uint64_t streamFromMs_ = 0;
  // The longest short pause since then: the pace that stretch shows.
  uint64_t streamPauseMs_ = 0;
  bool any_ = false;
  uint64_t pauses_[Paces] = {};
  size_t count_ = 0; // pauses known, at most Paces
  size_t next_ = 0;
};
