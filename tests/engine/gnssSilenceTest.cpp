// The silence limit on a simulated clock: receivers of every pace keep
// their values while they work and are found silent soon after they stop,
// whatever outages they had before.
#include "engine/gnssSilence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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
    // Long enough for a fast receiver to have shown that it streams.
    const uint64_t stopMs = std::max<uint64_t>(20 * r.periodMs, 20000);
    EXPECT_EQ(Stream(s, r.periodMs, r.burstMs, stopMs, &silentAfter), 0u)
        << "blanked while it worked";
    EXPECT_GE(silentAfter, kMinimumMs);
    EXPECT_LE(silentAfter, r.silentWithinMs);
  }
}

// A receiver's story from the moment it is found: it sends for a while at
// its pace, or sends nothing. Every pause is watched on the way; a quiet
// stretch says after how long it must be found silent (0: never).
struct Stretch {
  uint64_t periodMs; // 0: quiet
  uint64_t burstMs;
  uint64_t lengthMs;
  uint64_t silentAfterMs; // a quiet stretch
};

// How long each stretch had been quiet when it was found silent (0: never),
// one entry per stretch; working stretches must never be.
std::vector<uint64_t> Live(gnssSilence& s, const std::vector<Stretch>& story) {
  std::vector<uint64_t> found(story.size(), 0);
  uint64_t t = 0;
  uint64_t last = 0;
  bool any = false;
  for (size_t i = 0; i < story.size(); ++i) {
    const Stretch& st = story[i];
    for (uint64_t at = 0; at < st.lengthMs; at += kStepMs, t += kStepMs) {
      if (st.periodMs != 0 && at % st.periodMs < st.burstMs) {
        s.Bytes(t);
        last = t;
        any = true;
        continue;
      }
      // Found silent once per quiet: the first time counts.
      if (any && found[i] == 0 && t - last >= s.LimitMs(kMinimumMs))
        found[i] = t - last;
    }
  }
  return found;
}

Stretch At(double hz, uint64_t burstMs, uint64_t lengthMs) {
  return {static_cast<uint64_t>(1000 / hz), burstMs, lengthMs, 0};
}
Stretch Quiet(uint64_t lengthMs, uint64_t silentAfterMs) { return {0, 0, lengthMs, silentAfterMs}; }

// The limit follows the receiver's usual pace: a pause made once, even one
// that was shown as silence, does not hold it up, and a receiver just found
// is not blanked in its first pause, however slow it is.
TEST(GnssSilence, TheLimitFollowsTheUsualPace) {
  struct Row {
    const char* name;
    std::vector<Stretch> story;
  };
  const Row rows[] = {
      {"1 Hz: a 25 s outage, 5 s of data, then it stops",
       {At(1, 400, 20000), Quiet(25000, kMinimumMs), At(1, 400, 5000),
        Quiet(120000, kMinimumMs)}},
      {"10 Hz: a 20 s outage, a minute of data, then it stops",
       {At(10, 60, 20000), Quiet(20000, kMinimumMs), At(10, 60, 60000),
        Quiet(120000, kMinimumMs)}},
      {"10 Hz: a pause just under the limit, then it stops",
       {At(10, 60, 10000), Quiet(2900, 0), At(10, 60, 30000), Quiet(60000, kMinimumMs)}},
      {"1 Hz: two outages far apart",
       {At(1, 400, 10000), Quiet(20000, kMinimumMs), At(1, 400, 30000),
        Quiet(20000, kMinimumMs), At(1, 400, 30000), Quiet(60000, kMinimumMs)}},
      {"0.2 Hz just found, then it stops", {At(0.2, 600, 60000), Quiet(60000, 2 * 4410)}},
      {"0.1 Hz just found, then it stops", {At(0.1, 600, 60000), Quiet(60000, 2 * 9410)}},
      {"0.2 Hz after an outage, then it stops",
       {At(0.2, 600, 30000), Quiet(25000, 2 * 4410), At(0.2, 600, 30000),
        Quiet(60000, 2 * 4410)}},
      // A slow receiver at 4800 baud streams its report for seconds, a
      // block every 50 ms: a long report is no pace of none.
      {"0.2 Hz, 1.3 s reports, just found, then it stops",
       {{5000, 1300, 60000, 0}, Quiet(60000, 2 * 3710)}},
      {"0.1 Hz, 4.2 s reports, then it stops",
       {{10000, 4200, 120000, 0}, Quiet(60000, 2 * 5810)}},
      // Outages close together repeat: they set the pace until the
      // receiver's own pauses wear them out, so a death soon after is
      // found only after twice such an outage.
      {"1 Hz: two outages close together, then it stops",
       {At(1, 400, 10000), Quiet(20000, kMinimumMs), At(1, 400, 2000), Quiet(20000, kMinimumMs),
        At(1, 400, 2000), Quiet(60000, 2 * 20610)}},
      // Nothing tells its death from a slow pace yet.
      {"just found, quiet at once", {At(1, 400, 400), Quiet(60000, gnssSilence::PaceMaxMs)}},
      {"10 Hz just found, quiet after 2 s",
       {At(10, 60, 2000), Quiet(60000, gnssSilence::PaceMaxMs)}},
      {"10 Hz just found, quiet after 15 s", {At(10, 60, 15000), Quiet(60000, kMinimumMs)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gnssSilence s;
    const std::vector<uint64_t> found = Live(s, r.story);
    for (size_t i = 0; i < r.story.size(); ++i) {
      SCOPED_TRACE(i);
      const uint64_t want = r.story[i].silentAfterMs;
      if (want == 0) {
        EXPECT_EQ(found[i], 0u) << "blanked while it worked";
        continue;
      }
      EXPECT_GE(found[i], want);
      EXPECT_LE(found[i], want + kStepMs);
    }
  }
}

// A slow receiver that spaces its sentences (one every 250 ms for a
// report, then a long pause) keeps its pause between reports as its pace:
// the short pauses within a report do not wear it out. Only its first
// pauses, before the long one has been seen twice, may be taken for silence.
TEST(GnssSilence, SpacedSentencesKeepTheirReportsPace) {
  struct Row {
    const char* name;
    uint64_t periodMs, sentences;
  };
  const Row rows[] = {
      {"0.1 Hz, 7 sentences", 10000, 7},
      {"0.2 Hz, 6 sentences", 5000, 6},
      {"0.1 Hz, 20 sentences", 10000, 20},
  };
  constexpr uint64_t kSpacingMs = 250;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gnssSilence s;
    const uint64_t pause = r.periodMs - (r.sentences - 1) * kSpacingMs;
    uint64_t last = 0;
    uint64_t blankedAt = 0;
    uint64_t silentAfter = 0;
    const uint64_t stopMs = 12 * r.periodMs;
    for (uint64_t t = 0; t < stopMs + 60000; t += kStepMs) {
      const uint64_t at = t % r.periodMs;
      if (t < stopMs && at % kSpacingMs == 0 && at / kSpacingMs < r.sentences) {
        s.Bytes(t);
        last = t;
        continue;
      }
      if (t - last < s.LimitMs(kMinimumMs))
        continue;
      if (t < stopMs) {
        if (t > 3 * r.periodMs && blankedAt == 0)
          blankedAt = t;
        continue;
      }
      silentAfter = t - last;
      break;
    }
    EXPECT_EQ(blankedAt, 0u) << "blanked while it worked";
    EXPECT_GE(silentAfter, 2 * pause);
    EXPECT_LE(silentAfter, 2 * pause + kStepMs);
  }
}

// Pauses over 30 s are never a pace; the limit is the minimum for a
// receiver that has shown a fast pace, whatever is asked.
TEST(GnssSilence, AnOutageIsNoPace) {
  gnssSilence s;
  for (uint64_t t = 0; t < 5000; t += 1000)
    s.Bytes(t);
  s.Bytes(4000 + 60000);
  s.Bytes(4000 + 60000 + 40000);
  EXPECT_EQ(s.LimitMs(kMinimumMs), kMinimumMs);
  EXPECT_EQ(s.LimitMs(UINT64_MAX), UINT64_MAX);
  gnssSilence none;
  EXPECT_EQ(none.LimitMs(kMinimumMs), gnssSilence::PaceMaxMs) << "no pace yet";
  EXPECT_EQ(none.LimitMs(UINT64_MAX), UINT64_MAX);
}

// A receiver found anew learns its pace afresh: a slow one's pauses do not
// hold the next receiver's limit, and the next is not blanked before its
// own first pause.
TEST(GnssSilence, ANewReceiverStartsAfresh) {
  gnssSilence s;
  uint64_t t = 0;
  for (int i = 0; i < 3; ++i, t += 10000)
    s.Bytes(t); // a 0.1 Hz receiver's pace
  EXPECT_EQ(s.LimitMs(kMinimumMs), 20000u);
  s.Reset();
  EXPECT_EQ(s.LimitMs(kMinimumMs), gnssSilence::PaceMaxMs);
  s.Bytes(t + 500); // the first bytes after a reset are no pause
  EXPECT_EQ(s.LimitMs(kMinimumMs), gnssSilence::PaceMaxMs);
  for (int i = 1; i <= 3; ++i)
    s.Bytes(t + 500 + 1000 * i);
  EXPECT_EQ(s.LimitMs(kMinimumMs), kMinimumMs);
}

} // namespace
