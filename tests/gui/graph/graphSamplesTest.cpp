// Storing samples, the decibel transform and smoothing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "gui/graph/graphSamples.h"

namespace {

TEST(GraphSamples, StoreWithStridesAndTraces) {
  const float data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  graphTraceData a, b;
  graphTraceData* one[] = {&a};
  // One trace at stride 2 over 7 values makes 7 / 2 = 3 frames, so indices 0, 2 and 4 are read;
  // the last three arguments land in Span, Start and TimeStamp.
  ASSERT_TRUE(graphSamplesStore(one, 1, data, 7, 2, 100, 5, 42));
  ASSERT_EQ(a.Count, 3u);
  EXPECT_EQ(std::vector<float>(a.Samples, a.Samples + 3), (std::vector<float>{0, 2, 4}));
  EXPECT_EQ(a.Span, 100);
  EXPECT_EQ(a.Start, 5);
  EXPECT_EQ(a.TimeStamp, 42);
  EXPECT_TRUE(a.Changed);

  graphTraceData* two[] = {&a, &b};
  // With two traces and stride 1, a frame is 2 values: trace a takes the even indices and trace b
  // the odd ones.
  ASSERT_TRUE(graphSamplesStore(two, 2, data, 8, 1, 1, 0, 0));
  EXPECT_EQ(std::vector<float>(a.Samples, a.Samples + a.Count), (std::vector<float>{0, 2, 4, 6}));
  EXPECT_EQ(std::vector<float>(b.Samples, b.Samples + b.Count), (std::vector<float>{1, 3, 5, 7}));

  // Two traces, stride 2: only what the given length holds is read.
  ASSERT_TRUE(graphSamplesStore(two, 2, data, 7, 2, 1, 0, 0));
  EXPECT_EQ(std::vector<float>(a.Samples, a.Samples + a.Count), (std::vector<float>{0}));
  EXPECT_EQ(std::vector<float>(b.Samples, b.Samples + b.Count), (std::vector<float>{2}));

  // Three traces need a multiple of three values.
  graphTraceData c;
  graphTraceData* three[] = {&a, &b, &c};
  // Three traces over 8 values give 8 / 3 = 2 frames, so c reads indices 2 and 5.
  ASSERT_TRUE(graphSamplesStore(three, 3, data, 8, 1, 1, 0, 0));
  EXPECT_EQ(a.Count, 2u);
  EXPECT_EQ(c.Samples[1], 5);
}

TEST(GraphSamples, CallerErrorsAndEmptyStores) {
  const float data[4] = {1, 2, 3, 4};
  graphTraceData a;
  graphTraceData* one[] = {&a};
  ASSERT_TRUE(graphSamplesStore(one, 1, data, 4, 1, 1, 0, 0));
  // Stride 0 is refused with false and leaves the stored samples alone.
  EXPECT_FALSE(graphSamplesStore(one, 1, data, 4, 0, 1, 0, 0)) << "stride 0";
  EXPECT_EQ(a.Count, 4u) << "an ignored call keeps the samples";
  // A length of 1 under stride 2 makes zero frames: the call succeeds and leaves the trace empty
  // with null Samples.
  ASSERT_TRUE(graphSamplesStore(one, 1, data, 1, 2, 1, 0, 0)) << "shorter than the stride";
  EXPECT_EQ(a.Count, 0u);
  EXPECT_EQ(a.Samples, nullptr);
}

TEST(GraphSamples, DecibelTransformOnce) {
  graphTraceData t;
  t.Resize(3, false, false);
  t.Samples[0] = 0;
  t.Samples[1] = 100;
  t.Samples[2] = 1;
  // Changed must be set, because a trace that is not marked changed is skipped.
  t.Changed = true;
  // Bit 0x4000 gives 20 * log10 of each sample, with 0 clamped to FLT_MIN: 100 becomes 40 and 1
  // becomes 0.
  graphDecibels(t, 0x4000, 20);
  EXPECT_NEAR(t.Samples[0], 20 * std::log10(FLT_MIN), 0.01);
  EXPECT_NEAR(t.Samples[1], 40, 1e-4);
  EXPECT_NEAR(t.Samples[2], 0, 1e-6);

  t.Samples[1] = 20;
  graphDecibels(t, 0x8000, 20);
  EXPECT_NEAR(t.Samples[1], 10, 1e-4);

  t.Samples[1] = 7;
  graphDecibels(t, 0xC000, 20);
  EXPECT_EQ(t.Samples[1], 7) << "both bits: as stored";
  t.Changed = false;
  graphDecibels(t, 0x4000, 20);
  EXPECT_EQ(t.Samples[1], 7) << "unchanged traces are not transformed again";
}

TEST(GraphSamples, Smoothing) {
  std::vector<float> v{0, 10, 0, 10, 0};
  // A constant of 1000 leaves the values as they are, while 0.1 pulls each inner value strictly
  // between 0 and 10.
  graphSmooth(v.data(), v.size(), 1000.0f);
  EXPECT_EQ(v, (std::vector<float>{0, 10, 0, 10, 0})) << "the default constant leaves them";
  graphSmooth(v.data(), v.size(), 0.1f);
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    EXPECT_GT(v[i], 0);
    EXPECT_LT(v[i], 10);
  }
  std::vector<float> two{0, 10};
  // Two samples have no inner value, so they stay unchanged.
  graphSmooth(two.data(), 2, 0.1f);
  EXPECT_EQ(two, (std::vector<float>{0, 10}));
}

} // namespace
