// The kernels' implementations and the choice among them, for the selectors
// and for tests. Call an implementation only when cpuInfo allows it.
#pragma once

#include <cstddef>

class cpuInfo;

using vecMinMaxFn = void (*)(const float* src, float* out, size_t n);
using vecAddMulFn = void (*)(float* dst, const float* src, size_t n, float add, float mul);
using vecLnMulFn = void (*)(const float* src, float* dst, size_t n, float mul);
using vecReduceFn = float (*)(const float* src, size_t n);
using vecDeinterleaveFn = void (*)(const float* pairs, float* a, float* b, size_t n);

// There is no vendor library here: where one would be taken on Intel
// processors, the next choice applies on every vendor.
vecMinMaxFn vecMinMaxChoose(const cpuInfo& cpu);
vecAddMulFn vecAddMulChoose(const cpuInfo& cpu);
vecLnMulFn vecLnMulChoose(const cpuInfo& cpu);
vecReduceFn vecMaxChoose(const cpuInfo& cpu);
vecReduceFn vecMinChoose(const cpuInfo& cpu);
vecDeinterleaveFn vecDeinterleaveChoose(const cpuInfo& cpu);

// Baseline x86-64 (SSE2).
void vecMinMaxSse2(const float* src, float* out, size_t n);
float vecMaxSse2(const float* src, size_t n);
float vecMinSse2(const float* src, size_t n);
void vecAddMulSse(float* dst, const float* src, size_t n, float add, float mul);
void vecLnMulSse(const float* src, float* dst, size_t n, float mul);
void vecDeinterleaveSse(const float* pairs, float* a, float* b, size_t n);

// SSE3: the same reductions with a cheaper last horizontal step.
void vecMinMaxSse3(const float* src, float* out, size_t n);
float vecMaxSse3(const float* src, size_t n);
float vecMinSse3(const float* src, size_t n);

// AVX.
void vecMinMaxAvx(const float* src, float* out, size_t n);
float vecMaxAvx(const float* src, size_t n);
float vecMinAvx(const float* src, size_t n);
void vecAddMulAvx(float* dst, const float* src, size_t n, float add, float mul);
void vecLnMulAvx(const float* src, float* dst, size_t n, float mul);
