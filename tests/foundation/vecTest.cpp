#include "foundation/vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cpuInfo.h"
#include "foundation/vecImpl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VEC_TEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VEC_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VEC_TEST_POISON(p, n) ((void)(p), (void)(n))
#define VEC_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

enum class Isa { Sse2, Sse3, Avx };

bool Runs(Isa isa) {
  const cpuInfo& cpu = cpuInfoGet();
  switch (isa) {
  case Isa::Sse2:
    return true;
  case Isa::Sse3:
    return (cpu.leaf1Ecx & cpuInfo::Sse3) != 0;
  case Isa::Avx:
    return (cpu.leaf1Ecx & cpuInfo::Avx) != 0;
  }
  return false;
}

// Around every vector width and step, and a large one that runs the loops
// for long.
const size_t kLengths[] = {0, 1, 3, 4, 7, 8, 9, 12, 15, 16, 17, 31, 33, 1000, 65537};
// Byte distances from a 64-byte boundary: every float position within an
// AVX vector, and starts that are not even float-aligned.
const size_t kOffsets[] = {0, 4, 8, 12, 16, 20, 24, 28, 1, 2, 3, 34};
// A second array's offsets: every float position, and one start that is not
// float-aligned.
const size_t kSrcOffsets[] = {0, 4, 8, 12, 16, 20, 24, 28, 2};

// Offsets of a destination and a source array: every combination for the
// short lengths, and for the long ones each offset of either array at least
// once, since only where the loops start and end depends on them.
std::vector<std::pair<size_t, size_t>> OffsetPairs(size_t n) {
  std::vector<std::pair<size_t, size_t>> pairs;
  if (n >= 1000) {
    for (size_t i = 0; i < std::size(kOffsets); ++i)
      pairs.emplace_back(kOffsets[i], kSrcOffsets[i % std::size(kSrcOffsets)]);
    return pairs;
  }
  for (size_t dst : kOffsets) {
    for (size_t src : kSrcOffsets)
      pairs.emplace_back(dst, src);
  }
  return pairs;
}

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Floats at a chosen byte offset from a 64-byte boundary, between two guard
// zones of canary bytes that a kernel must leave alone: a write past either
// end shows in GuardsUntouched, in every build. Under AddressSanitizer the
// guards are poisoned as well, so that a read into them stops the test.
class Placed {
public:
  static constexpr size_t kGuardBytes = 64;
  static constexpr unsigned char kCanary = 0xA5;

  Placed(size_t count, size_t offsetBytes)
      : count_(count), front_(kGuardBytes + offsetBytes),
        total_(front_ + count * sizeof(float) + kGuardBytes),
        raw_(static_cast<unsigned char*>(::operator new(total_, std::align_val_t(64)))) {
    std::memset(raw_, kCanary, total_);
    Poison();
  }
  ~Placed() {
    VEC_TEST_UNPOISON(raw_, total_);
    ::operator delete(raw_, std::align_val_t(64));
  }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;

  float* data() { return reinterpret_cast<float*>(raw_ + front_); }
  size_t size() const { return count_; }

  float Get(size_t i) const {
    float v;
    std::memcpy(&v, raw_ + front_ + i * sizeof v, sizeof v);
    return v;
  }
  void Set(size_t i, float v) { std::memcpy(raw_ + front_ + i * sizeof v, &v, sizeof v); }

  bool GuardsUntouched() {
    VEC_TEST_UNPOISON(raw_, total_);
    bool untouched = true;
    for (size_t i = 0; i < total_; ++i) {
      const bool guard = i < front_ || i >= End();
      if (guard && raw_[i] != kCanary)
        untouched = false;
    }
    Poison();
    return untouched;
  }

private:
  size_t End() const { return front_ + count_ * sizeof(float); }
  void Poison() {
    VEC_TEST_POISON(raw_, front_);
    VEC_TEST_POISON(raw_ + End(), total_ - End());
  }

  size_t count_;
  size_t front_; // guard and offset bytes before the first float
  size_t total_;
  unsigned char* raw_;
};

// The floats of p, to show that a kernel did not change its source.
std::vector<uint32_t> Snapshot(const Placed& p) {
  std::vector<uint32_t> bits(p.size());
  for (size_t i = 0; i < p.size(); ++i)
    bits[i] = Bits(p.Get(i));
  return bits;
}

// A fixed pseudo-random sequence of floats in about -8192..8192.
class Samples {
public:
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return float(int32_t(state_ >> 8) - (1 << 23)) / 1024.0f;
  }
  void Fill(Placed& p) {
    for (size_t i = 0; i < p.size(); ++i)
      p.Set(i, Next());
  }

private:
  uint32_t state_ = 12345;
};

std::string Where(size_t n, size_t offset) {
  return "n=" + std::to_string(n) + " offset=" + std::to_string(offset);
}

// ---- Reductions -----------------------------------------------------------

struct ReduceImpl {
  const char* name;
  Isa isa;
  vecReduceFn max;
  vecReduceFn min;
  vecMinMaxFn minMax;
};

void PrintTo(const ReduceImpl& impl, std::ostream* os) {
  *os << impl.name;
}

const ReduceImpl kReduceImpls[] = {
    {"Sse2", Isa::Sse2, vecMaxSse2, vecMinSse2, vecMinMaxSse2},
    {"Sse3", Isa::Sse3, vecMaxSse3, vecMinSse3, vecMinMaxSse3},
    {"Avx", Isa::Avx, vecMaxAvx, vecMinAvx, vecMinMaxAvx},
};

class vecReduce : public testing::TestWithParam<ReduceImpl> {
protected:
  void SetUp() override {
    if (!Runs(GetParam().isa))
      GTEST_SKIP() << GetParam().name << " is not available on this processor and system";
  }

  // All three reductions of p against a plain scan; out is guarded too, at
  // an offset of its own. Nothing outside out changes, p not at all.
  void ExpectReductions(Placed& p, size_t outOffset = 4) {
    const ReduceImpl& impl = GetParam();
    const size_t n = p.size();
    float lo = p.Get(0), hi = p.Get(0);
    for (size_t i = 1; i < n; ++i) {
      lo = std::min(lo, p.Get(i));
      hi = std::max(hi, p.Get(i));
    }
    const std::vector<uint32_t> before = Snapshot(p);
    EXPECT_EQ(impl.max(p.data(), n), hi);
    EXPECT_EQ(impl.min(p.data(), n), lo);
    Placed out(2, outOffset);
    impl.minMax(p.data(), out.data(), n);
    EXPECT_EQ(out.Get(0), lo);
    EXPECT_EQ(out.Get(1), hi);
    EXPECT_TRUE(out.GuardsUntouched());
    EXPECT_TRUE(p.GuardsUntouched());
    EXPECT_EQ(Snapshot(p), before);
  }
};

TEST_P(vecReduce, EmptyArray) {
  const ReduceImpl& impl = GetParam();
  for (size_t offset : kOffsets) {
    SCOPED_TRACE(offset);
    Placed none(0, offset);
    EXPECT_EQ(impl.max(none.data(), 0), 0.0f);
    EXPECT_EQ(impl.min(none.data(), 0), 0.0f);
    Placed out(2, offset);
    out.Set(0, 123.0f);
    out.Set(1, -456.0f);
    impl.minMax(none.data(), out.data(), 0);
    EXPECT_EQ(out.Get(0), 123.0f);
    EXPECT_EQ(out.Get(1), -456.0f);
    EXPECT_TRUE(out.GuardsUntouched());
    EXPECT_TRUE(none.GuardsUntouched());
  }
}

TEST_P(vecReduce, SingleElementIsBothEnds) {
  Placed one(1, 4);
  one.Set(0, -2.5f);
  float out[2] = {0, 0};
  GetParam().minMax(one.data(), out, 1);
  EXPECT_EQ(out[0], -2.5f);
  EXPECT_EQ(out[1], -2.5f);
  EXPECT_EQ(GetParam().max(one.data(), 1), -2.5f);
  EXPECT_EQ(GetParam().min(one.data(), 1), -2.5f);
}

TEST_P(vecReduce, MatchesScanForEveryLengthAndAlignment) {
  Samples samples;
  for (size_t n : kLengths) {
    if (n == 0)
      continue;
    for (size_t offset : kOffsets) {
      SCOPED_TRACE(Where(n, offset));
      Placed p(n, offset);
      samples.Fill(p);
      ExpectReductions(p, (offset + 12) % 32);
    }
  }
}

// Each element in turn holds the extreme, so that an element the alignment
// steps skip, or the tail misses, shows up.
TEST_P(vecReduce, FindsTheExtremeAtEveryPosition) {
  const ReduceImpl& impl = GetParam();
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t offset : kOffsets) {
      Placed p(n, offset);
      for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(Where(n, offset) + " k=" + std::to_string(k));
        for (size_t i = 0; i < n; ++i)
          p.Set(i, float(i % 7) - 3.0f);
        p.Set(k, 100.0f);
        float out[2];
        impl.minMax(p.data(), out, n);
        ASSERT_EQ(impl.max(p.data(), n), 100.0f);
        ASSERT_EQ(out[1], 100.0f);
        p.Set(k, -100.0f);
        impl.minMax(p.data(), out, n);
        ASSERT_EQ(impl.min(p.data(), n), -100.0f);
        ASSERT_EQ(out[0], -100.0f);
      }
    }
  }
}

TEST_P(vecReduce, AllEqualAndInfinities) {
  Placed p(19, 8);
  for (size_t i = 0; i < p.size(); ++i)
    p.Set(i, 7.0f);
  ExpectReductions(p);
  p.Set(3, -std::numeric_limits<float>::infinity());
  p.Set(17, std::numeric_limits<float>::infinity());
  ExpectReductions(p);
}

INSTANTIATE_TEST_SUITE_P(Impl, vecReduce, testing::ValuesIn(kReduceImpls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Shift and scale ------------------------------------------------------

struct AddMulImpl {
  const char* name;
  Isa isa;
  vecAddMulFn fn;
};

void PrintTo(const AddMulImpl& impl, std::ostream* os) {
  *os << impl.name;
}

const AddMulImpl kAddMulImpls[] = {
    {"Sse", Isa::Sse2, vecAddMulSse},
    {"Avx", Isa::Avx, vecAddMulAvx},
};

class vecAddMulImpl : public testing::TestWithParam<AddMulImpl> {
protected:
  void SetUp() override {
    if (!Runs(GetParam().isa))
      GTEST_SKIP() << GetParam().name << " is not available on this processor and system";
  }
};

TEST_P(vecAddMulImpl, EveryElementIsShiftedThenScaled) {
  const float add = 3.25f, mul = -0.7f;
  Samples samples;
  for (size_t n : kLengths) {
    for (const auto& [dstOffset, srcOffset] : OffsetPairs(n)) {
      SCOPED_TRACE(Where(n, dstOffset) + " src offset=" + std::to_string(srcOffset));
      Placed src(n, srcOffset), dst(n, dstOffset);
      samples.Fill(src);
      const std::vector<uint32_t> before = Snapshot(src);
      GetParam().fn(dst.data(), src.data(), n, add, mul);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(Bits(dst.Get(i)), Bits((src.Get(i) + add) * mul)) << "i=" << i;
      EXPECT_TRUE(dst.GuardsUntouched());
      EXPECT_TRUE(src.GuardsUntouched());
      EXPECT_EQ(Snapshot(src), before);
    }
  }
}

TEST_P(vecAddMulImpl, InPlace) {
  Samples samples;
  for (size_t n : kLengths) {
    for (size_t offset : kOffsets) {
      SCOPED_TRACE(Where(n, offset));
      Placed p(n, offset);
      samples.Fill(p);
      std::vector<float> before(n);
      for (size_t i = 0; i < n; ++i)
        before[i] = p.Get(i);
      GetParam().fn(p.data(), p.data(), n, -1.5f, 0.125f);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(Bits(p.Get(i)), Bits((before[i] - 1.5f) * 0.125f)) << "i=" << i;
      EXPECT_TRUE(p.GuardsUntouched());
    }
  }
}

TEST_P(vecAddMulImpl, ZeroAndOneCopy) {
  Samples samples;
  Placed src(1000, 12), dst(1000, 4);
  samples.Fill(src);
  GetParam().fn(dst.data(), src.data(), 1000, 0.0f, 1.0f);
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(Bits(dst.Get(i)), Bits(src.Get(i))) << "i=" << i;
}

INSTANTIATE_TEST_SUITE_P(Impl, vecAddMulImpl, testing::ValuesIn(kAddMulImpls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Scaled logarithm -----------------------------------------------------

// Cephes' single-precision logarithm, written out element by element.
float CephesLn(float x) {
  if (!(x > FLT_MIN))
    x = FLT_MIN;
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  float e = float(int32_t(bits >> 23) - 127);
  const uint32_t mantissa = (bits & 0x807FFFFF) | 0x3F000000;
  float m;
  std::memcpy(&m, &mantissa, sizeof m);
  if (m < 0.70710677f) {
    m = (m - 1.0f) + m;
  } else {
    m = m - 1.0f;
    e = e + 1.0f;
  }
  const float z = m * m;
  float y = 7.0376836292e-2f;
  y = y * m + -1.1514610310e-1f;
  y = y * m + 1.1676998740e-1f;
  y = y * m + -1.2420140846e-1f;
  y = y * m + 1.4249322787e-1f;
  y = y * m + -1.6668057665e-1f;
  y = y * m + 2.0000714765e-1f;
  y = y * m + -2.4999993993e-1f;
  y = y * m + 3.3333331174e-1f;
  y = y * m * z;
  y = y + e * -2.12194440e-4f;
  y = y - 0.5f * z;
  return (y + m) + e * 0.693359375f;
}

float LibraryLn(float x) {
  return logf(x > FLT_MIN ? x : FLT_MIN);
}

// Whole blocks of four go through the vector code (eight and then one four
// for AVX cover the same elements); the last n mod 4 through the C library.
float ExpectedLnMul(float x, size_t i, size_t n, float mul) {
  return (i < n - n % 4 ? CephesLn(x) : LibraryLn(x)) * mul;
}

// The definition itself: the logarithm in double precision, scaled and
// rounded to float once. NaN and everything below FLT_MIN count as FLT_MIN.
float ReferenceLnMul(float x, float mul) {
  const double clamped = x > FLT_MIN ? double(x) : double(FLT_MIN);
  return float(std::log(clamped) * double(mul));
}

// Floats between a and b, counting across zero.
int64_t UlpDistance(float a, float b) {
  const auto ordered = [](float f) {
    const uint32_t bits = Bits(f);
    return (bits & 0x80000000u) ? -int64_t(bits & 0x7FFFFFFFu) : int64_t(bits);
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

// Every element's distance from the definition; +infinity (whose logarithm
// the vector code does not produce, and no caller passes) is left out.
int64_t WorstUlp(Placed& src, Placed& dst, float mul) {
  int64_t worst = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    const float x = src.Get(i);
    if (std::isinf(x) && x > 0)
      continue;
    worst = std::max(worst, UlpDistance(dst.Get(i), ReferenceLnMul(x, mul)));
  }
  return worst;
}

TEST(vecLnReference, CephesIsALogarithm) {
  for (double x = 1e-37; x < 1e38; x *= 1.37) {
    const float f = float(x);
    const double want = std::log(double(f));
    EXPECT_NEAR(CephesLn(f), want, 2e-7 * std::max(1.0, std::fabs(want))) << "x=" << f;
  }
}

struct LnMulImpl {
  const char* name;
  Isa isa;
  vecLnMulFn fn;
};

void PrintTo(const LnMulImpl& impl, std::ostream* os) {
  *os << impl.name;
}

const LnMulImpl kLnMulImpls[] = {
    {"Sse", Isa::Sse2, vecLnMulSse},
    {"Avx", Isa::Avx, vecLnMulAvx},
};

class vecLnMulImpl : public testing::TestWithParam<LnMulImpl> {
protected:
  void SetUp() override {
    if (!Runs(GetParam().isa))
      GTEST_SKIP() << GetParam().name << " is not available on this processor and system";
  }
};

// Positive values across the whole float range, and some that are not.
float LnSample(Samples& samples, size_t i) {
  static const float kSpecial[] = {0.0f, -0.0f, -1.0f, FLT_MIN, 1e-40f, 1.0f, 2.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), FLT_MAX};
  if (i % 5 == 4)
    return kSpecial[(i / 5) % std::size(kSpecial)];
  return std::exp(samples.Next() / 100.0f);
}

TEST_P(vecLnMulImpl, MatchesTheDefinitionForEveryLengthAndAlignment) {
  const float mul = 4.3429448f; // 10 / ln 10: decibels of a power ratio
  Samples samples;
  for (size_t n : kLengths) {
    for (const auto& [dstOffset, srcOffset] : OffsetPairs(n)) {
      SCOPED_TRACE(Where(n, dstOffset) + " src offset=" + std::to_string(srcOffset));
      Placed src(n, srcOffset), dst(n, dstOffset);
      for (size_t i = 0; i < n; ++i)
        src.Set(i, LnSample(samples, i + dstOffset));
      const std::vector<uint32_t> before = Snapshot(src);
      GetParam().fn(src.data(), dst.data(), n, mul);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(Bits(dst.Get(i)), Bits(ExpectedLnMul(src.Get(i), i, n, mul)))
            << "i=" << i << " x=" << src.Get(i);
      }
      EXPECT_LE(WorstUlp(src, dst, mul), 2);
      EXPECT_TRUE(dst.GuardsUntouched());
      EXPECT_TRUE(src.GuardsUntouched());
      EXPECT_EQ(Snapshot(src), before);
    }
  }
}

// Against the logarithm itself, over the whole range of normal floats,
// densely around 1 (where the result is small and an absolute error would
// show most), and below FLT_MIN.
TEST_P(vecLnMulImpl, WithinTwoUlpOfTheLogarithm) {
  std::vector<float> xs = {0.0f, -0.0f, -1.0f, -FLT_MAX, 1e-42f, FLT_MIN, FLT_MAX, 1.0f,
                           std::numeric_limits<float>::quiet_NaN()};
  const auto add = [&](uint32_t from, uint32_t to, uint32_t step) {
    for (uint32_t bits = from; bits < to; bits += step) {
      float x;
      std::memcpy(&x, &bits, sizeof x);
      xs.push_back(x);
    }
  };
  add(0x00800000u, 0x7F800000u, 4099); // FLT_MIN up to FLT_MAX
  add(0x3F000000u, 0x40000000u, 61);   // 0.5 up to 2
  const float muls[] = {1.0f, 4.3429448f, 8.6858896f, -1.0f, 0.5f};
  for (const float mul : muls) {
    SCOPED_TRACE(mul);
    Placed src(xs.size(), 4), dst(xs.size(), 12);
    for (size_t i = 0; i < xs.size(); ++i)
      src.Set(i, xs[i]);
    GetParam().fn(src.data(), dst.data(), xs.size(), mul);
    EXPECT_LE(WorstUlp(src, dst, mul), 2);
    EXPECT_TRUE(dst.GuardsUntouched());
  }
}

TEST_P(vecLnMulImpl, NonPositiveAndNaNCountAsSmallestNormal) {
  const float floor = std::log(FLT_MIN) * 2.0f; // about -174.7
  struct Row {
    const char* name;
    float x;
    float want;
  };
  const Row rows[] = {
      {"zero", 0.0f, floor},
      {"negative zero", -0.0f, floor},
      {"negative", -3.0f, floor},
      {"most negative", -FLT_MAX, floor},
      {"smallest normal", FLT_MIN, floor},
      {"subnormal", 1e-42f, floor},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), floor},
      {"one", 1.0f, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Four elements through the vector code, the fifth through the tail.
    Placed src(5, 0), dst(5, 0);
    for (size_t i = 0; i < 5; ++i)
      src.Set(i, r.x);
    GetParam().fn(src.data(), dst.data(), 5, 2.0f);
    for (size_t i = 0; i < 5; ++i) {
      if (r.want == 0.0f)
        EXPECT_EQ(dst.Get(i), 0.0f) << "i=" << i;
      else
        EXPECT_NEAR(dst.Get(i), r.want, 2e-4f) << "i=" << i;
    }
  }
}

TEST_P(vecLnMulImpl, InPlace) {
  Samples samples;
  for (size_t n : kLengths) {
    Placed p(n, 4);
    std::vector<float> before(n);
    for (size_t i = 0; i < n; ++i)
      p.Set(i, before[i] = LnSample(samples, i));
    GetParam().fn(p.data(), p.data(), n, -1.0f);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(Bits(p.Get(i)), Bits(ExpectedLnMul(before[i], i, n, -1.0f))) << "n=" << n << " i=" << i;
    EXPECT_TRUE(p.GuardsUntouched());
  }
}

INSTANTIATE_TEST_SUITE_P(Impl, vecLnMulImpl, testing::ValuesIn(kLnMulImpls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Deinterleave ---------------------------------------------------------

TEST(vecDeinterleaveSse, SplitsPairsForEveryLengthAndAlignment) {
  Samples samples;
  for (size_t n : kLengths) {
    for (size_t offset : kOffsets) {
      SCOPED_TRACE(Where(n, offset));
      Placed pairs(2 * n, offset), a(n, (offset + 4) % 64), b(n, 64 - offset % 32);
      samples.Fill(pairs);
      vecDeinterleaveSse(pairs.data(), a.data(), b.data(), n);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(Bits(a.Get(i)), Bits(pairs.Get(2 * i))) << "i=" << i;
        ASSERT_EQ(Bits(b.Get(i)), Bits(pairs.Get(2 * i + 1))) << "i=" << i;
      }
      EXPECT_TRUE(a.GuardsUntouched());
      EXPECT_TRUE(b.GuardsUntouched());
      EXPECT_TRUE(pairs.GuardsUntouched());
    }
  }
}

TEST(vecDeinterleaveSse, SixPairsTouchNothingBeyond) {
  // pairs ends exactly after pairs[11]; the sanitizer watches reads past it.
  Placed pairs(12, 0);
  for (size_t i = 0; i < 12; ++i)
    pairs.Set(i, float(i));
  float a[8], b[8];
  for (size_t i = 0; i < 8; ++i)
    a[i] = b[i] = -1.0f;
  vecDeinterleaveSse(pairs.data(), a, b, 6);
  const float wantA[8] = {0, 2, 4, 6, 8, 10, -1, -1};
  const float wantB[8] = {1, 3, 5, 7, 9, 11, -1, -1};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(a[i], wantA[i]) << i;
    EXPECT_EQ(b[i], wantB[i]) << i;
  }
}

// ---- Dispatch -------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  uint32_t leaf1Ecx;
  uint8_t vendorCode;
  Isa reduce; // vecMinMax, vecMax, vecMin
  Isa arith;  // vecAddMul, vecLnMul (Sse2 stands for the SSE version)
};

// No vendor library is linked, so Intel processors take the same
// implementations as any other.
const ChoiceCase kChoices[] = {
    {"Intel with AVX", cpuInfo::Avx | cpuInfo::Sse3, 0x4E, Isa::Avx, Isa::Avx},
    {"AMD with AVX", cpuInfo::Avx | cpuInfo::Sse3, 0x86, Isa::Avx, Isa::Avx},
    {"other vendor with AVX", cpuInfo::Avx | cpuInfo::Sse3, 0x00, Isa::Avx, Isa::Avx},
    {"Intel with SSE3 only", cpuInfo::Sse3, 0x47, Isa::Sse3, Isa::Sse2},
    {"AMD with SSE3 only", cpuInfo::Sse3, 0x81, Isa::Sse3, Isa::Sse2},
    {"SSE2 only", 0, 0x46, Isa::Sse2, Isa::Sse2},
    {"AVX and FMA without SSE3 bit", cpuInfo::Avx | cpuInfo::Fma, 0x80, Isa::Avx, Isa::Avx},
};

const ReduceImpl& ReduceOf(Isa isa) {
  return kReduceImpls[int(isa)];
}

TEST(vecDispatch, ChoosesFromTheProcessorDescription) {
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.name);
    cpuInfo cpu = cpuInfoGet();
    cpu.leaf1Ecx = c.leaf1Ecx;
    cpu.vendorCode = c.vendorCode;
    cpu.isIntel = (c.vendorCode & cpuInfo::VendorMask) == cpuInfo::VendorIntel;
    EXPECT_EQ(vecMinMaxChoose(cpu), ReduceOf(c.reduce).minMax);
    EXPECT_EQ(vecMaxChoose(cpu), ReduceOf(c.reduce).max);
    EXPECT_EQ(vecMinChoose(cpu), ReduceOf(c.reduce).min);
    EXPECT_EQ(vecAddMulChoose(cpu), c.arith == Isa::Avx ? vecAddMulAvx : vecAddMulSse);
    EXPECT_EQ(vecLnMulChoose(cpu), c.arith == Isa::Avx ? vecLnMulAvx : vecLnMulSse);
    EXPECT_EQ(vecDeinterleaveChoose(cpu), vecDeinterleaveSse);
  }
}

TEST(vecDispatch, FirstCallStoresTheChoiceAndRunsIt) {
  const cpuInfo& cpu = cpuInfoGet();
  float data[11] = {4, -2, 9, 0.5f, 3, 3, -7, 8, 1, 2, 6};
  float out[2] = {0, 0};
  vecMinMax(data, out, 11);
  EXPECT_EQ(out[0], -7.0f);
  EXPECT_EQ(out[1], 9.0f);
  EXPECT_EQ(vecMinMax.Get(), vecMinMaxChoose(cpu));

  EXPECT_EQ(vecMax(data, 11), 9.0f);
  EXPECT_EQ(vecMax.Get(), vecMaxChoose(cpu));
  EXPECT_EQ(vecMin(data, 11), -7.0f);
  EXPECT_EQ(vecMin.Get(), vecMinChoose(cpu));

  float shifted[11];
  vecAddMul(shifted, data, 11, 1.0f, 2.0f);
  EXPECT_EQ(shifted[1], -2.0f);
  EXPECT_EQ(shifted[10], 14.0f);
  EXPECT_EQ(vecAddMul.Get(), vecAddMulChoose(cpu));

  float logs[11];
  vecLnMul(data, logs, 11, 1.0f);
  EXPECT_NEAR(logs[0], std::log(4.0f), 1e-6f);
  EXPECT_NEAR(logs[10], std::log(6.0f), 1e-6f);
  EXPECT_NEAR(logs[1], std::log(FLT_MIN), 1e-4f);
  EXPECT_EQ(vecLnMul.Get(), vecLnMulChoose(cpu));

  float a[5], b[5];
  vecDeinterleave(data, a, b, 5);
  EXPECT_EQ(a[4], 1.0f);
  EXPECT_EQ(b[4], 2.0f);
  EXPECT_EQ(vecDeinterleave.Get(), vecDeinterleaveChoose(cpu));
}

} // namespace
