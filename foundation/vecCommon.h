// Building blocks shared by the kernel files. Everything here has internal
// linkage on purpose: a file built for AVX must not hand its copy of an inline
// function to code that runs on processors without AVX.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// Callers may pass arrays that are not even 4-byte aligned, so single
// elements are moved with memcpy.
inline float vecGet(const float* p) {
  float v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void vecPut(float* p, float v) {
  __builtin_memcpy(p, &v, sizeof v);
}

inline uintptr_t vecAddress(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Where a reduction's vector loop starts once the first Lanes elements are in
// the accumulator: past them when the array is not 4-byte aligned, otherwise
// at least one element on, at the next (4 * Lanes)-byte boundary. Either way
// no element beyond the first Lanes is skipped.
template <size_t Lanes> const float* vecLoopStart(const float* src) {
  if (vecAddress(src) % sizeof(float) != 0)
    return src + Lanes;
  const float* p = src;
  do
    ++p;
  while (vecAddress(p) % (sizeof(float) * Lanes) != 0);
  return p;
}

// Folding keeps the accumulator only while it wins the comparison, exactly as
// MINPS / MAXPS with the accumulator as first operand.
struct vecMinOp {
  static float Fold(float acc, float x) { return acc < x ? acc : x; }
  static __m128 Fold(__m128 acc, __m128 x) { return _mm_min_ps(acc, x); }
};

struct vecMaxOp {
  static float Fold(float acc, float x) { return acc > x ? acc : x; }
  static __m128 Fold(__m128 acc, __m128 x) { return _mm_max_ps(acc, x); }
};

// Four lanes to lane 0; Last brings lane 1 down to lane 0 for the final fold.
template <class Op, class Last> float vecReduce4(__m128 acc) {
  acc = Op::Fold(acc, _mm_movehl_ps(acc, acc));
  acc = Op::Fold(acc, Last::Lane1(acc));
  return _mm_cvtss_f32(acc);
}

template <class Op> float vecFoldScalar(float acc, const float* p, const float* end) {
  for (; p < end; ++p)
    acc = Op::Fold(acc, vecGet(p));
  return acc;
}

// Largest or smallest element with 4-lane vectors.
template <class Op, class Last> float vecReduceSse(const float* src, size_t n) {
  if (n == 0)
    return 0.0f;
  const float* end = src + n;
  if (n < 8)
    return vecFoldScalar<Op>(vecGet(src), src + 1, end);
  __m128 acc = _mm_loadu_ps(src);
  const float* p = vecLoopStart<4>(src);
  for (; end - p >= 4; p += 4)
    acc = Op::Fold(acc, _mm_loadu_ps(p));
  return vecFoldScalar<Op>(vecReduce4<Op, Last>(acc), p, end);
}

template <class Last> void vecMinMaxSseImpl(const float* src, float* out, size_t n) {
  if (n == 0)
    return;
  const float* end = src + n;
  float lo, hi;
  const float* p;
  if (n < 8) {
    lo = hi = vecGet(src);
    p = src + 1;
  } else {
    __m128 accLo = _mm_loadu_ps(src);
    __m128 accHi = accLo;
    for (p = vecLoopStart<4>(src); end - p >= 4; p += 4) {
      const __m128 x = _mm_loadu_ps(p);
      accLo = vecMinOp::Fold(accLo, x);
      accHi = vecMaxOp::Fold(accHi, x);
    }
    lo = vecReduce4<vecMinOp, Last>(accLo);
    hi = vecReduce4<vecMaxOp, Last>(accHi);
  }
  for (; p < end; ++p) {
    const float x = vecGet(p);
    lo = vecMinOp::Fold(lo, x);
    hi = vecMaxOp::Fold(hi, x);
  }
  vecPut(out, lo);
  vecPut(out + 1, hi);
}

} // namespace
