// The silence limit on a simulated clock: receivers of every pace keep
// their values while they work and are found silent soon after they stop.
#include "engine/gnssSilence.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t kMinimumMs = 3000;
constexpr uint64_t kStepMs = 10;

// Bytes every 10 ms for burstMs at the start of each periodMs, from 0 until
// stopMs. Returns the first pause (after the second burst) that reached the
// limit while the receiver worked, or 0; *silentAfterMs: how long after the
// last bytes the receiver was found silent.
uint64_t Stream(gnssSilence& s, uint64_t periodMs, uint64_t burstMs, uint64_t stopMs,
             uint64_t* silentAfterMs) {
  uint64_t last = 0;
  uint64_t blanked = 0;
  for (uint64_t t = 0;; t += kStepMs) {
    if (t < stopMs && t % periodMs < burstMs) {
      s.Bytes(t);
      last = t;
      continue;
    }
    const uint64_t quiet = t - last;
    if (quiet < s.LimitMs(kMinimumMs))
      continue;
    if (t >= stopMs) {
      *silentAfterMs = quiet;
      return blanked;
    }
    if (t > 2 * periodMs && blanked == 0)
      blanked = quiet;
  }
}

TEST(GnssSilence, FollowsTheReceiversPace) {
  struct Row {
    const char* name;
    uint64_t periodMs, burstMs, silentWithinMs;
  };
  const Row rows[] = {
      {"10 Hz", 100, 60, kMinimumMs + kStepMs},
      {"1 Hz", 1000, 400, kMinimumMs + kStepMs},
      {"0.5 Hz", 2000, 400, 2 * 1610 + kStepMs},
      {"0.2 Hz NMEA 9600", 5000, 600, 2 * 4410 + kStepMs},
      {"0.1 Hz", 10000, 600, 2 * 9410 + kStepMs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gnssSilence s;
    uint64_t silentAfter = 0;
    EXPECT_EQ(Stream(s, r.periodMs, r.burstMs, 20 * r.periodMs, &silentAfter), 0u)
        << "blanked while it worked";
    EXPECT_GE(silentAfter, kMinimumMs);
    EXPECT_LE(silentAfter, r.silentWithinMs);
  }
}

// A pause much longer than the pace is an outage once its pace is seen
// again, and over 30 s never a pace at all.
TEST(GnssSilence, AnOutageDoesNotLastInTheLimit) {
  for (uint64_t outageMs : {20000u, 60000u}) {
    SCOPED_TRACE(outageMs);
    gnssSilence s;
    for (uint64_t t = 0; t < 5000; t += 1000)
      s.Bytes(t);
    const uint64_t back = 4000 + outageMs;
    s.Bytes(back);
    EXPECT_EQ(s.LimitMs(kMinimumMs), outageMs <= gnssSilence::PaceMaxMs ? 2 * outageMs : kMinimumMs);
    for (uint64_t i = 1; i <= gnssSilence::Paces; ++i)
      s.Bytes(back + 1000 * i);
    EXPECT_EQ(s.LimitMs(kMinimumMs), kMinimumMs);
  }
  gnssSilence none;
  EXPECT_EQ(none.LimitMs(kMinimumMs), kMinimumMs) << "no bytes yet";
  EXPECT_EQ(none.LimitMs(UINT64_MAX), UINT64_MAX);
}

} // namespace

// A receiver found anew learns its pace afresh: a slow one's pauses, or an
// outage, do not hold the next receiver's limit.
TEST(GnssSilence, ANewReceiverStartsAfresh) {
  gnssSilence s;
  uint64_t t = 0;
  for (int i = 0; i < 3; ++i, t += 10000)
    s.Bytes(t); // a 0.1 Hz receiver's pace
  EXPECT_EQ(s.LimitMs(kMinimumMs), 20000u);
  s.Reset();
  EXPECT_EQ(s.LimitMs(kMinimumMs), kMinimumMs);
  s.Bytes(t + 500); // the first bytes after a reset are no pause
  EXPECT_EQ(s.LimitMs(kMinimumMs), kMinimumMs);
}
