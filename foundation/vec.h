// Float-array kernels for graph and spectrum buffers. Each is called through a
// pointer that starts at a selector: the first call picks the best
// implementation this processor and system allow (from cpuInfo), stores it
// and runs it, so later calls go straight to it.
#pragma once

#include <atomic>
#include <cstddef>

template <class Signature> class vecKernel;

template <class R, class... Args> class vecKernel<R(Args...)> {
public:
  using Fn = R (*)(Args...);

  constexpr explicit vecKernel(Fn selector) : fn_(selector) {}
  vecKernel(const vecKernel&) = delete;
  vecKernel& operator=(const vecKernel&) = delete;

  R operator()(Args... args) const { return fn_.load(std::memory_order_relaxed)(args...); }

  // Concurrent first calls store the same value, so no ordering is needed.
  Fn Get() const { return fn_.load(std::memory_order_relaxed); }
  void Set(Fn fn) { fn_.store(fn, std::memory_order_relaxed); }

private:
  std::atomic<Fn> fn_;
};

// out[0] = smallest, out[1] = largest of n elements; n = 0 writes nothing.
extern vecKernel<void(const float* src, float* out, size_t n)> vecMinMax;
// dst[i] = (src[i] + add) * mul in single precision; dst may equal src.
extern vecKernel<void(float* dst, const float* src, size_t n, float add, float mul)> vecAddMul;
// dst[i] = ln(max(src[i], FLT_MIN)) * mul; dst may equal src. NaN counts as
// FLT_MIN, so no element yields a NaN or an infinite logarithm below ln(FLT_MIN).
extern vecKernel<void(const float* src, float* dst, size_t n, float mul)> vecLnMul;
// Largest / smallest of n elements; 0 for n = 0.
extern vecKernel<float(const float* src, size_t n)> vecMax;
extern vecKernel<float(const float* src, size_t n)> vecMin;
// a[i] = pairs[2i], b[i] = pairs[2i + 1] for i < n.
extern vecKernel<void(const float* pairs, float* a, float* b, size_t n)> vecDeinterleave;
