// Throughput of the vector kernels, for every implementation this processor
// runs, on a short buffer (a graph's worth of samples, in the cache) and a
// long one (beyond the caches), and the start-up cost of reading the
// processor description. Run by hand on the optimised build:
//   cmake --preset host-release
//   cmake --build --preset host-release --target vec-bench
//   build/host-release/vec-bench
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "foundation/cpuInfo.h"
#include "foundation/vecImpl.h"

namespace {

using Clock = std::chrono::steady_clock;

const size_t kSizes[] = {256, 1'000'000};
constexpr size_t kMaxSize = 1'000'000;

// 64-byte aligned floats, as the graphs' sample buffers come from the heap.
class Buffer {
public:
  explicit Buffer(size_t n)
      : p_(static_cast<float*>(::operator new(n * sizeof(float), std::align_val_t(64)))) {}
  ~Buffer() { ::operator delete(p_, std::align_val_t(64)); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  float* data() const { return p_; }

private:
  float* p_;
};

struct Buffers {
  Buffer src{2 * kMaxSize}; // pairs for the deinterleave, samples for the rest
  Buffer dst{kMaxSize};
  Buffer b{kMaxSize};
};

volatile float sink;

// Seconds per call: the call is repeated until a batch takes 50 ms, then the
// fastest of five such batches counts (the others met a noisy neighbour).
template <class Call> double SecondsPerCall(Call call) {
  size_t reps = 1;
  for (;;) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < reps; ++i)
      call();
    if (std::chrono::duration<double>(Clock::now() - start).count() >= 0.05)
      break;
    reps *= 2;
  }
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < reps; ++i)
      call();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  return best;
}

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

// One implementation of one kernel; run calls it once over n elements (n
// pairs for the deinterleave).
struct Row {
  const char* kernel;
  const char* impl;
  Isa isa;
  bool chosen; // what the kernel pointer selects on this processor
  void (*run)(Buffers& buf, size_t n);
};

template <vecMinMaxFn F> void RunMinMax(Buffers& buf, size_t n) {
  F(buf.src.data(), buf.dst.data(), n);
}
template <vecReduceFn F> void RunReduce(Buffers& buf, size_t n) {
  sink = F(buf.src.data(), n);
}
template <vecAddMulFn F> void RunAddMul(Buffers& buf, size_t n) {
  F(buf.dst.data(), buf.src.data(), n, 1.5f, 0.25f);
}
template <vecLnMulFn F> void RunLnMul(Buffers& buf, size_t n) {
  F(buf.src.data(), buf.dst.data(), n, 4.3429448f);
}
template <vecDeinterleaveFn F> void RunDeinterleave(Buffers& buf, size_t n) {
  F(buf.src.data(), buf.dst.data(), buf.b.data(), n);
}

std::vector<Row> Rows() {
  const cpuInfo& cpu = cpuInfoGet();
  const vecMinMaxFn minMax = vecMinMaxChoose(cpu);
  const vecReduceFn max = vecMaxChoose(cpu);
  const vecReduceFn min = vecMinChoose(cpu);
  const vecAddMulFn addMul = vecAddMulChoose(cpu);
  const vecLnMulFn lnMul = vecLnMulChoose(cpu);
  const vecDeinterleaveFn deinterleave = vecDeinterleaveChoose(cpu);
  return {
      {"vecMinMax", "SSE2", Isa::Sse2, minMax == vecMinMaxSse2, RunMinMax<vecMinMaxSse2>},
      {"vecMinMax", "SSE3", Isa::Sse3, minMax == vecMinMaxSse3, RunMinMax<vecMinMaxSse3>},
      {"vecMinMax", "AVX", Isa::Avx, minMax == vecMinMaxAvx, RunMinMax<vecMinMaxAvx>},
      {"vecMax", "SSE2", Isa::Sse2, max == vecMaxSse2, RunReduce<vecMaxSse2>},
      {"vecMax", "SSE3", Isa::Sse3, max == vecMaxSse3, RunReduce<vecMaxSse3>},
      {"vecMax", "AVX", Isa::Avx, max == vecMaxAvx, RunReduce<vecMaxAvx>},
      {"vecMin", "SSE2", Isa::Sse2, min == vecMinSse2, RunReduce<vecMinSse2>},
      {"vecMin", "SSE3", Isa::Sse3, min == vecMinSse3, RunReduce<vecMinSse3>},
      {"vecMin", "AVX", Isa::Avx, min == vecMinAvx, RunReduce<vecMinAvx>},
      {"vecAddMul", "SSE", Isa::Sse2, addMul == vecAddMulSse, RunAddMul<vecAddMulSse>},
      {"vecAddMul", "AVX", Isa::Avx, addMul == vecAddMulAvx, RunAddMul<vecAddMulAvx>},
      {"vecLnMul", "SSE", Isa::Sse2, lnMul == vecLnMulSse, RunLnMul<vecLnMulSse>},
      {"vecLnMul", "AVX", Isa::Avx, lnMul == vecLnMulAvx, RunLnMul<vecLnMulAvx>},
      {"vecDeinterleave", "SSE", Isa::Sse2, deinterleave == vecDeinterleaveSse,
       RunDeinterleave<vecDeinterleaveSse>},
  };
}

// A probe with a free time-stamp counter, to tell the CPUID part of a read
// from the counter's calibration loop.
class CheapTscProbe : public cpuInfoProbe {
public:
  uint64_t Rdtsc() const override { return ++ticks_; }

private:
  mutable uint64_t ticks_ = 0;
};

template <class Read> void ReportRead(const char* what, Read read) {
  std::vector<double> ms;
  for (int i = 0; i < 7; ++i) {
    const Clock::time_point start = Clock::now();
    read();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s min %8.3f ms  median %8.3f ms  max %8.3f ms\n", what, ms.front(),
              ms[ms.size() / 2], ms.back());
}

} // namespace

int main() {
  const cpuInfo& cpu = cpuInfoGet();
  std::printf("processor: %s (%s), %u logical processors\n", cpu.brand, cpu.vendor,
              cpu.processorCount);
  std::printf("elements per second (pairs for vecDeinterleave); * = the implementation "
              "the kernel selects here\n\n");

  Buffers buf;
  // Positive samples over several decades, as spectrum powers are.
  uint32_t state = 12345;
  for (size_t i = 0; i < 2 * kMaxSize; ++i) {
    state = state * 1664525u + 1013904223u;
    buf.src.data()[i] = 1e-3f + float(state >> 8) / float(1 << 24) * 1e3f;
  }

  std::printf("%-16s %-6s", "kernel", "impl");
  for (size_t n : kSizes)
    std::printf(" %16s", (std::to_string(n) + " elem/s").c_str());
  std::printf("\n");
  for (const Row& row : Rows()) {
    std::printf("%-16s %-4s %c", row.kernel, row.impl, row.chosen ? '*' : ' ');
    if (!Runs(row.isa)) {
      std::printf(" %16s\n", "(not available)");
      continue;
    }
    for (size_t n : kSizes) {
      const double s = SecondsPerCall([&] { row.run(buf, n); });
      std::printf(" %16.4g", double(n) / s);
    }
    std::printf("\n");
  }

  std::printf("\nprocessor description, read afresh (it is read once before main):\n");
  ReportRead("cpuInfo(), whole read", [] {
    const cpuInfo fresh;
    sink = float(fresh.tscFrequency);
  });
  ReportRead("cpuInfo(probe), rdtsc free (same loop)", [] {
    const CheapTscProbe probe;
    const cpuInfo fresh(probe);
    sink = float(fresh.tscFrequency);
  });
  return 0;
}
