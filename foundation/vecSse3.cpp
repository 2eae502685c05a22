// The reductions for processors with SSE3; they differ from the SSE2 ones
// only in the last horizontal step (MOVSHDUP instead of a shuffle).
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "foundation/vecImpl.h"

#pragma GCC push_options
#pragma GCC target("sse3")

#include "foundation/vecCommon.h"

namespace {

struct LastMoveHigh {
  static __m128 Lane1(__m128 v) { return _mm_movehdup_ps(v); }
};

} // namespace

void vecMinMaxSse3(const float* src, float* out, size_t n) {
  vecMinMaxSseImpl<LastMoveHigh>(src, out, n);
}

float vecMaxSse3(const float* src, size_t n) {
  return vecReduceSse<vecMaxOp, LastMoveHigh>(src, n);
}

float vecMinSse3(const float* src, size_t n) {
  return vecReduceSse<vecMinOp, LastMoveHigh>(src, n);
}

#pragma GCC pop_options
