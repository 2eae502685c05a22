// Baseline kernels: every x86-64 processor has SSE2.
#include <emmintrin.h>

#include <cfloat>
#include <math.h>

#include "foundation/vecCommon.h"
#include "foundation/vecImpl.h"

namespace {

// SSE2 has no movehdup, so a shuffle broadcasts lane 1 to every lane for vecReduce4's last fold.
struct LastShuffle {
  static __m128 Lane1(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)); }
};

inline __m128 Const(uint32_t bits) {
  return _mm_castsi128_ps(_mm_set1_epi32(int(bits)));
}

// Cephes' single-precision logarithm on four lanes; a NaN or non-positive
// lane counts as FLT_MIN.
__m128 LnCephes(__m128 x) {
  const __m128 one = _mm_set1_ps(1.0f);
  x = _mm_max_ps(x, _mm_set1_ps(FLT_MIN));
  // x is positive after the clamp, so the logical shift leaves only the biased exponent.
  const __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(x), 23),
                                         _mm_set1_epi32(127));
  __m128 e = _mm_cvtepi32_ps(exponent);
  // Mantissa into [0.5, 1).
  __m128 m = _mm_or_ps(_mm_and_ps(x, Const(0x807FFFFF)), _mm_set1_ps(0.5f));
  // Below sqrt(1/2): 2m - 1 with e kept, else m - 1 with e + 1, so that the
  // polynomial sees a small argument either way.
  const __m128 small = _mm_cmplt_ps(m, _mm_set1_ps(0.70710677f));
  // x = 0.75: e = -1 and m = 0.75 is not small, so e becomes 0 and m becomes -0.25, the argument
  // of ln(1 - 0.25).
  e = _mm_add_ps(e, _mm_andnot_ps(small, one));
  m = _mm_add_ps(_mm_sub_ps(m, one), _mm_and_ps(m, small));

  const __m128 z = _mm_mul_ps(m, m);
  __m128 y = _mm_set1_ps(7.0376836292e-2f);
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.1514610310e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(1.1676998740e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.2420140846e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(1.4249322787e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.6668057665e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(2.0000714765e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-2.4999993993e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(3.3333331174e-1f));
  // The Horner result times m and then z gives the polynomial times m³.
  y = _mm_mul_ps(_mm_mul_ps(y, m), z);

  y = _mm_add_ps(y, _mm_mul_ps(e, _mm_set1_ps(-2.12194440e-4f)));
  y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
  return _mm_add_ps(_mm_add_ps(y, m), _mm_mul_ps(e, _mm_set1_ps(0.693359375f)));
}

inline float LnTail(float x) {
  return logf(x > FLT_MIN ? x : FLT_MIN);
}

} // namespace

void vecMinMaxSse2(const float* src, float* out, size_t n) {
  vecMinMaxSseImpl<LastShuffle>(src, out, n);
}

float vecMaxSse2(const float* src, size_t n) {
  return vecReduceSse<vecMaxOp, LastShuffle>(src, n);
}

float vecMinSse2(const float* src, size_t n) {
  return vecReduceSse<vecMinOp, LastShuffle>(src, n);
}

// Below 8 elements everything is scalar. From 8 up, at most 3 scalar steps bring a 4-byte-aligned
// dst to a 16-byte boundary, and n >= 8 keeps those steps inside the array. Example: dst at 4 mod
// 16 peels 3.
void vecAddMulSse(float* dst, const float* src, size_t n, float add, float mul) {
  size_t i = 0;
  if (n >= 8) {
    if (vecAddress(dst) % sizeof(float) == 0) {
      for (; vecAddress(dst + i) % 16 != 0; ++i)
        vecPut(dst + i, (vecGet(src + i) + add) * mul);
    }
    const __m128 vAdd = _mm_set1_ps(add);
    const __m128 vMul = _mm_set1_ps(mul);
    for (; n - i >= 4; i += 4)
      _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(src + i), vAdd), vMul));
  }
  for (; i < n; ++i)
    vecPut(dst + i, (vecGet(src + i) + add) * mul);
}

// Blocks of 4 go through LnCephes, each loaded before it is stored, so dst may equal src; the last
// 0 to 3 elements go through logf.
void vecLnMulSse(const float* src, float* dst, size_t n, float mul) {
  const __m128 vMul = _mm_set1_ps(mul);
  size_t i = 0;
  for (; n - i >= 4; i += 4)
    _mm_storeu_ps(dst + i, _mm_mul_ps(LnCephes(_mm_loadu_ps(src + i)), vMul));
  for (; i < n; ++i)
    vecPut(dst + i, LnTail(vecGet(src + i)) * mul);
}

// Each block reads four pairs: a0 b0 a1 b1 and a2 b2 a3 b3. Shuffle (2,0,2,0) takes lanes 0 and 2
// of each, giving a0 a1 a2 a3. Shuffle (3,1,3,1) takes the odd lanes, giving b0 b1 b2 b3.
void vecDeinterleaveSse(const float* pairs, float* a, float* b, size_t n) {
  size_t i = 0;
  for (; n - i >= 4; i += 4) {
    const __m128 lo = _mm_loadu_ps(pairs + 2 * i);
    const __m128 hi = _mm_loadu_ps(pairs + 2 * i + 4);
    _mm_storeu_ps(a + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(b + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; i < n; ++i) {
    vecPut(a + i, vecGet(pairs + 2 * i));
    vecPut(b + i, vecGet(pairs + 2 * i + 1));
  }
}
