/*
 * Wires each dispatched kernel to a selector and decides, per kernel, which implementation the
 * processor gets. On a first call, a selector reads cpuInfoGet and asks the matching Choose
 * function. It then stores the result in the kernel and runs it with the caller's arguments, so
 * later calls bypass the selector. Choose prefers AVX, then SSE3 for the min/max reductions, then
 * the SSE2 baseline. Deinterleave always gets the SSE version.
 */
#include "foundation/vec.h"

#include "foundation/cpuInfo.h"
#include "foundation/vecImpl.h"

namespace {

bool HasAvx(const cpuInfo& cpu) {
  // Already cleared by cpuInfo when the system does not save YMM state.
  return (cpu.leaf1Ecx & cpuInfo::Avx) != 0;
}

bool HasSse3(const cpuInfo& cpu) {
  return (cpu.leaf1Ecx & cpuInfo::Sse3) != 0;
}

// Each selector stores its choice and runs it with the same arguments.

void MinMaxSelect(const float* src, float* out, size_t n) {
  const vecMinMaxFn fn = vecMinMaxChoose(cpuInfoGet());
  vecMinMax.Set(fn);
  fn(src, out, n);
}

void AddMulSelect(float* dst, const float* src, size_t n, float add, float mul) {
  const vecAddMulFn fn = vecAddMulChoose(cpuInfoGet());
  vecAddMul.Set(fn);
  fn(dst, src, n, add, mul);
}

void LnMulSelect(const float* src, float* dst, size_t n, float mul) {
  const vecLnMulFn fn = vecLnMulChoose(cpuInfoGet());
  vecLnMul.Set(fn);
  fn(src, dst, n, mul);
}

float MaxSelect(const float* src, size_t n) {
  const vecReduceFn fn = vecMaxChoose(cpuInfoGet());
  vecMax.Set(fn);
  return fn(src, n);
}

float MinSelect(const float* src, size_t n) {
  const vecReduceFn fn = vecMinChoose(cpuInfoGet());
  vecMin.Set(fn);
  return fn(src, n);
}

void DeinterleaveSelect(const float* pairs, float* a, float* b, size_t n) {
  const vecDeinterleaveFn fn = vecDeinterleaveChoose(cpuInfoGet());
  vecDeinterleave.Set(fn);
  fn(pairs, a, b, n);
}

} // namespace

// constinit makes these pointers hold their selectors from static initialization on, so a kernel
// called during another file's dynamic initialization still reaches its selector.
constinit vecKernel<void(const float*, float*, size_t)> vecMinMax{MinMaxSelect};
constinit vecKernel<void(float*, const float*, size_t, float, float)> vecAddMul{AddMulSelect};
constinit vecKernel<void(const float*, float*, size_t, float)> vecLnMul{LnMulSelect};
constinit vecKernel<float(const float*, size_t)> vecMax{MaxSelect};
constinit vecKernel<float(const float*, size_t)> vecMin{MinSelect};
constinit vecKernel<void(const float*, float*, float*, size_t)> vecDeinterleave{DeinterleaveSelect};

vecMinMaxFn vecMinMaxChoose(const cpuInfo& cpu) {
  if (HasAvx(cpu))
    return vecMinMaxAvx;
  return HasSse3(cpu) ? vecMinMaxSse3 : vecMinMaxSse2;
}

vecAddMulFn vecAddMulChoose(const cpuInfo& cpu) {
  return HasAvx(cpu) ? vecAddMulAvx : vecAddMulSse;
}

vecLnMulFn vecLnMulChoose(const cpuInfo& cpu) {
  return HasAvx(cpu) ? vecLnMulAvx : vecLnMulSse;
}

vecReduceFn vecMaxChoose(const cpuInfo& cpu) {
  if (HasAvx(cpu))
    return vecMaxAvx;
  return HasSse3(cpu) ? vecMaxSse3 : vecMaxSse2;
}

vecReduceFn vecMinChoose(const cpuInfo& cpu) {
  if (HasAvx(cpu))
    return vecMinAvx;
  return HasSse3(cpu) ? vecMinSse3 : vecMinSse2;
}

// The processor is not consulted: the SSE version runs everywhere, since SSE2 is the baseline.
vecDeinterleaveFn vecDeinterleaveChoose(const cpuInfo&) {
  return vecDeinterleaveSse;
}
