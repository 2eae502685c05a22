// The kernels for processors whose system saves the AVX registers. Only
// this file is built for AVX; everything it defines besides the exported
// kernels has internal linkage (see vecCommon.h).
#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <math.h>

#include "foundation/vecImpl.h"

#pragma GCC push_options
#pragma GCC target("avx")

#include "foundation/vecCommon.h"

namespace {

// movehdup copies lane 1 into lane 0 in one step; vecReduce4 uses it for its last fold.
struct LastMoveHigh {
  static __m128 Lane1(__m128 v) { return _mm_movehdup_ps(v); }
};

// The using-declaration keeps vecMinOp's scalar and 128-bit Fold visible beside the new 256-bit
// one, which would otherwise hide them.
struct MinOp : vecMinOp {
  using vecMinOp::Fold;
  static __m256 Fold(__m256 acc, __m256 x) { return _mm256_min_ps(acc, x); }
};

struct MaxOp : vecMaxOp {
  using vecMaxOp::Fold;
  static __m256 Fold(__m256 acc, __m256 x) { return _mm256_max_ps(acc, x); }
};

// Eight lanes to four: the low half folded with the high half.
template <class Op> __m128 Halve(__m256 acc) {
  return Op::Fold(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
}

// Below 8 elements the whole array is folded as scalars. Otherwise the first 8 go in unaligned and
// the loop restarts at vecLoopStart, which may fold some of them twice; a repeat cannot change a
// minimum or maximum. Example: src at 8 mod 32 restarts at src + 6, so elements 6 and 7 are seen
// twice.
template <class Op> float Reduce(const float* src, size_t n) {
  if (n == 0)
    return 0.0f;
  const float* end = src + n;
  if (n < 8)
    return vecFoldScalar<Op>(vecGet(src), src + 1, end);
  __m256 acc = _mm256_loadu_ps(src);
  const float* p = vecLoopStart<8>(src);
  for (; end - p >= 8; p += 8)
    acc = Op::Fold(acc, _mm256_loadu_ps(p));
  // Under 8 elements remain after the loop: at most one 4-wide step, then at most 3 scalars.
  __m128 acc4 = Halve<Op>(acc);
  if (end - p >= 4) {
    acc4 = Op::Fold(acc4, _mm_loadu_ps(p));
    p += 4;
  }
  return vecFoldScalar<Op>(vecReduce4<Op, LastMoveHigh>(acc4), p, end);
}

inline __m256 Const(uint32_t bits) {
  return _mm256_castsi256_ps(_mm256_set1_epi32(int(bits)));
}

// The exponent field minus the bias, as floats. AVX has no 256-bit integer
// shift, so the halves go through the 128-bit unit.
inline __m256 Exponent(__m256 x) {
  // After the clamp every lane is positive, so its sign bit is zero and the shift leaves only the
  // biased exponent; 8.0 gives 130 - 127 = 3.
  const __m128i bias = _mm_set1_epi32(127);
  const __m128i lo = _mm_castps_si128(_mm256_castps256_ps128(x));
  const __m128i hi = _mm_castps_si128(_mm256_extractf128_ps(x, 1));
  const __m128i eLo = _mm_sub_epi32(_mm_srli_epi32(lo, 23), bias);
  const __m128i eHi = _mm_sub_epi32(_mm_srli_epi32(hi, 23), bias);
  return _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(eLo), eHi, 1));
}

// A separate multiply and add, rounded twice as in the SSE version, so both versions do the same
// arithmetic.
inline __m256 MulAdd(__m256 y, __m256 m, float c) {
  return _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(c));
}

// Cephes' single-precision logarithm on eight lanes, lane for lane the same
// arithmetic as the SSE version; a NaN or non-positive lane counts as FLT_MIN.
__m256 LnCephes(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  // MAXPS returns its second operand when a lane is NaN, so NaN, zero and negative lanes all
  // become FLT_MIN.
  x = _mm256_max_ps(x, _mm256_set1_ps(FLT_MIN));
  __m256 e = Exponent(x);
  // Keeps the mantissa bits and gives them the exponent of 0.5, placing m in [0.5, 1).
  __m256 m = _mm256_or_ps(_mm256_and_ps(x, Const(0x807FFFFF)), _mm256_set1_ps(0.5f));
  const __m256 small = _mm256_cmp_ps(m, _mm256_set1_ps(0.70710677f), _CMP_LT_OS);
  // x = 1.0: e = 0 and m = 0.5 is small, so e stays 0, m becomes 0.5 - 1 + 0.5 = 0, and the result
  // is 0.
  e = _mm256_add_ps(e, _mm256_andnot_ps(small, one));
  m = _mm256_add_ps(_mm256_sub_ps(m, one), _mm256_and_ps(m, small));

  const __m256 z = _mm256_mul_ps(m, m);
  __m256 y = _mm256_set1_ps(7.0376836292e-2f);
  y = MulAdd(y, m, -1.1514610310e-1f);
  y = MulAdd(y, m, 1.1676998740e-1f);
  y = MulAdd(y, m, -1.2420140846e-1f);
  y = MulAdd(y, m, 1.4249322787e-1f);
  y = MulAdd(y, m, -1.6668057665e-1f);
  y = MulAdd(y, m, 2.0000714765e-1f);
  y = MulAdd(y, m, -2.4999993993e-1f);
  y = MulAdd(y, m, 3.3333331174e-1f);
  // Horner's scheme in m, then multiplied by m and by z = m², giving the polynomial times m³.
  y = _mm256_mul_ps(_mm256_mul_ps(y, m), z);

  y = _mm256_add_ps(y, _mm256_mul_ps(e, _mm256_set1_ps(-2.12194440e-4f)));
  y = _mm256_sub_ps(y, _mm256_mul_ps(z, _mm256_set1_ps(0.5f)));
  return _mm256_add_ps(_mm256_add_ps(y, m), _mm256_mul_ps(e, _mm256_set1_ps(0.693359375f)));
}

// Tail elements use logf with the same clamp; the comparison is false for NaN, so NaN also becomes
// FLT_MIN.
inline float LnTail(float x) {
  return logf(x > FLT_MIN ? x : FLT_MIN);
}

inline float AddMulOne(float x, float add, float mul) {
  return (x + add) * mul;
}

} // namespace

// Same shape as Reduce, with a minimum and a maximum accumulator fed by each load.
void vecMinMaxAvx(const float* src, float* out, size_t n) {
  if (n == 0)
    return;
  const float* end = src + n;
  float lo, hi;
  const float* p;
  if (n < 8) {
    lo = hi = vecGet(src);
    p = src + 1;
  } else {
    __m256 accLo = _mm256_loadu_ps(src);
    __m256 accHi = accLo;
    for (p = vecLoopStart<8>(src); end - p >= 8; p += 8) {
      const __m256 x = _mm256_loadu_ps(p);
      accLo = MinOp::Fold(accLo, x);
      accHi = MaxOp::Fold(accHi, x);
    }
    __m128 lo4 = Halve<MinOp>(accLo);
    __m128 hi4 = Halve<MaxOp>(accHi);
    if (end - p >= 4) {
      const __m128 x = _mm_loadu_ps(p);
      lo4 = MinOp::Fold(lo4, x);
      hi4 = MaxOp::Fold(hi4, x);
      p += 4;
    }
    lo = vecReduce4<MinOp, LastMoveHigh>(lo4);
    hi = vecReduce4<MaxOp, LastMoveHigh>(hi4);
  }
  // This is also the whole loop when n is below 8, starting at src + 1.
  for (; p < end; ++p) {
    const float x = vecGet(p);
    lo = MinOp::Fold(lo, x);
    hi = MaxOp::Fold(hi, x);
  }
  vecPut(out, lo);
  vecPut(out + 1, hi);
}

float vecMaxAvx(const float* src, size_t n) {
  return Reduce<MaxOp>(src, n);
}

float vecMinAvx(const float* src, size_t n) {
  return Reduce<MinOp>(src, n);
}

void vecAddMulAvx(float* dst, const float* src, size_t n, float add, float mul) {
  size_t i = 0;
  // Scalar steps run until dst reaches a 32-byte boundary, never past n. A dst that is not 4-byte
  // aligned can never reach one and is left to unaligned stores. Example: dst at 20 mod 32 peels 3
  // elements.
  if (vecAddress(dst) % sizeof(float) == 0) {
    for (; i < n && vecAddress(dst + i) % 32 != 0; ++i)
      vecPut(dst + i, AddMulOne(vecGet(src + i), add, mul));
  }
  const __m256 vAdd = _mm256_set1_ps(add);
  const __m256 vMul = _mm256_set1_ps(mul);
  for (; n - i >= 8; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(src + i), vAdd), vMul));
  if (n - i >= 4) {
    const __m128 x = _mm_add_ps(_mm_loadu_ps(src + i), _mm256_castps256_ps128(vAdd));
    _mm_storeu_ps(dst + i, _mm_mul_ps(x, _mm256_castps256_ps128(vMul)));
    i += 4;
  }
  for (; i < n; ++i)
    vecPut(dst + i, AddMulOne(vecGet(src + i), add, mul));
}

// There is no peeling here. Each block of src is loaded before the same block of dst is written,
// so dst may equal src.
void vecLnMulAvx(const float* src, float* dst, size_t n, float mul) {
  const __m256 vMul = _mm256_set1_ps(mul);
  size_t i = 0;
  for (; n - i >= 8; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_mul_ps(LnCephes(_mm256_loadu_ps(src + i)), vMul));
  if (n - i >= 4) {
    // Four lanes through the same code, the upper four zero and discarded.
    const __m256 x = _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_loadu_ps(src + i), 0);
    const __m256 r = _mm256_mul_ps(LnCephes(x), vMul);
    _mm_storeu_ps(dst + i, _mm256_castps256_ps128(r));
    i += 4;
  }
  for (; i < n; ++i)
    vecPut(dst + i, LnTail(vecGet(src + i)) * mul);
}

#pragma GCC pop_options
