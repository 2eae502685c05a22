/*
 * Fills a cpuInfo from CPUID, XGETBV and the time-stamp counter, all reached through a
 * cpuInfoProbe so that a replaced probe describes another processor. The constructor reads the
 * leaves, clears vector features whose register state is not saved, times the counter and then
 * asks for the processor count. Vendor and signature map to a one-byte code through an ordered
 * table.
 */
#include "foundation/cpuInfo.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <chrono>
#include <cstring>

#include "foundation/startupOrder.h"

void cpuInfoProbe::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) const {
  unsigned a, b, c, d;
  __cpuid_count(leaf, subleaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

uint64_t cpuInfoProbe::Xgetbv(uint32_t index) const {
  // Inline rather than _xgetbv, which would need the whole file built for XSAVE.
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
  return (uint64_t(hi) << 32) | lo;
}

uint64_t cpuInfoProbe::Rdtsc() const {
  return __rdtsc();
}

namespace {

// Leaf 7 bits of the AVX-512 family (F, DQ, IFMA, CD, BW, VL; VBMI, VBMI2,
// VNNI, BITALG).
constexpr uint32_t kAvx512Ebx = (1u << 16) | (1u << 17) | (1u << 21) | (1u << 28) |
                                (1u << 30) | (1u << 31);
constexpr uint32_t kAvx512Ecx = (1u << 1) | (1u << 6) | (1u << 11) | (1u << 12);
constexpr uint32_t kAvx2Ebx = 1u << 5;
constexpr uint32_t kFma4Ext1Ecx = 1u << 16;

// XCR0 / leaf 0xD state components: XMM and YMM; plus opmask, ZMM upper
// halves and high ZMM registers.
constexpr uint64_t kStateAvx = 0x06;
constexpr uint64_t kStateAvx512 = 0xE6;

struct VendorRow {
  const char* text;
  uint8_t bits;
};
constexpr VendorRow kVendors[] = {
    {"AuthenticAMD", cpuInfo::VendorAmd},
    {"GenuineIntel", cpuInfo::VendorIntel},
};

// First match wins; the last row of each vendor matches every signature.
struct CodeRow {
  uint32_t mask;
  uint32_t value;
  uint8_t code;
};
// A signature matches a row when signature & mask equals value; the top two bits of code are the
// vendor bits, so a lookup only considers its own vendor's rows.
constexpr CodeRow kCodes[] = {
    {0x0FF00F00, 0x00000F00, 0x81}, {0x0FF00FF0, 0x00100F40, 0x83},
    {0x0FF00FF0, 0x00500F10, 0x84}, {0x0FFF0FF0, 0x00630F00, 0x85},
    {0x0FFF0FF0, 0x00A60F10, 0x86}, {0, 0, 0x80},
    {0x000F0FF0, 0x000106A0, 0x47}, {0x000F0FF0, 0x000106C0, 0x43},
    {0x000F0FF0, 0x000106D0, 0x48}, {0x000F0FF0, 0x000106E0, 0x47},
    {0x000F0FF0, 0x00020650, 0x47}, {0x000F0FF0, 0x000206A0, 0x49},
    {0x000F0FF0, 0x000206D0, 0x49}, {0x000F0FF0, 0x000306A0, 0x4A},
    {0x000F0FF0, 0x000306C0, 0x4B}, {0x000F0FF0, 0x00040650, 0x4B},
    {0x000F0FF0, 0x000406C0, 0x4F}, {0x000F0FF0, 0x000506E0, 0x4D},
    {0x000F0FF0, 0x000906E0, 0x4E}, {0x00000FF0, 0x000006F0, 0x45},
    {0x0FF00F00, 0x00000F00, 0x46}, {0, 0, 0x40},
};

constexpr uint32_t kBrandLeaf = 0x80000002;

} // namespace

uint8_t cpuInfoVendorCode(uint8_t vendorBits, uint32_t signature) {
  if (vendorBits == 0)
    return 0;
  for (const CodeRow& row : kCodes) {
    if ((row.code & cpuInfo::VendorMask) == vendorBits && (signature & row.mask) == row.value)
      return row.code;
  }
  return 0;
}

cpuInfo::cpuInfo() : cpuInfo(cpuInfoProbe()) {}

cpuInfo::cpuInfo(const cpuInfoProbe& probe) {
  Read(probe);
  MeasureTsc(probe);
  processorCount = probe.ProcessorCount();
}

void cpuInfo::Read(const cpuInfoProbe& probe) {
  uint32_t r[4];
  probe.Cpuid(0, 0, r);
  const uint32_t maxLeaf = r[0];
  // The vendor text is EBX, EDX, ECX in that order; vendor[12] stays the zero terminator set at
  // construction.
  std::memcpy(vendor + 0, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  uint8_t vendorBits = 0;
  for (const VendorRow& row : kVendors) {
    if (std::memcmp(vendor, row.text, 12) == 0)
      vendorBits = row.bits;
  }
  isIntel = vendorBits == VendorIntel;

  probe.Cpuid(1, 0, r);
  signature = r[0];
  leaf1Ecx = r[2];
  leaf1Edx = r[3];
  if (maxLeaf >= 7) {
    probe.Cpuid(7, 0, r);
    leaf7Ebx = r[1];
    leaf7Ecx = r[2];
  }

  probe.Cpuid(0x80000000, 0, r);
  const uint32_t maxExt = r[0];
  if (maxExt >= 0x80000001) {
    probe.Cpuid(0x80000001, 0, r);
    ext1Ecx = r[2];
    ext1Edx = r[3];
  }
  // Each brand leaf gives 16 bytes; a leaf the processor lacks leaves its part zero, and brand[48]
  // stays the terminator.
  for (uint32_t i = 0; i < 3 && maxExt >= kBrandLeaf + i; ++i) {
    probe.Cpuid(kBrandLeaf + i, 0, r);
    std::memcpy(brand + 16 * i, r, 16);
  }
  if (maxExt >= 0x8000001A) {
    probe.Cpuid(0x8000001A, 0, r);
    std::memcpy(ext1A, r, sizeof ext1A);
  }

  vendorCode = cpuInfoVendorCode(vendorBits, signature);
  MaskUnsavedFeatures(probe, maxLeaf);
}

void cpuInfo::MaskUnsavedFeatures(const cpuInfoProbe& probe, uint32_t maxLeaf) {
  // Both XSAVE and OSXSAVE must be set; if either is missing, every AVX, FMA, FMA4 and AVX-512 bit
  // is cleared and XGETBV is never executed.
  const bool osSaves = (leaf1Ecx & (Xsave | OsXsave)) == (Xsave | OsXsave);
  if (!osSaves) {
    leaf1Ecx &= ~(Avx | Fma);
    leaf7Ebx &= ~(kAvx2Ebx | kAvx512Ebx);
    leaf7Ecx &= ~kAvx512Ecx;
    ext1Ecx &= ~kFma4Ext1Ecx;
    return;
  }

  // s holds the state components the processor supports (leaf 0xD EAX); with no leaf 0xD it stays
  // 0, which clears AVX below.
  uint64_t s = 0;
  if (maxLeaf >= 0xD) {
    uint32_t r[4];
    probe.Cpuid(0xD, 0, r);
    s = r[0];
  }
  // XGETBV exists only with OSXSAVE, which osSaves guarantees here.
  const uint64_t x = (leaf1Ecx & Avx) ? probe.Xgetbv(0) : 0;

  // AVX and its dependants stay only if both s and XCR0 have the XMM and YMM components: for
  // example x = 0x07 keeps them, while x = 0x03 gives 0x02 after the mask and clears them.
  if ((leaf1Ecx & Avx) && (x & s & kStateAvx) != kStateAvx) {
    leaf1Ecx &= ~(Avx | Fma);
    leaf7Ebx &= ~kAvx2Ebx;
    ext1Ecx &= ~kFma4Ext1Ecx;
  }
  const bool anyAvx512 = (leaf7Ebx & kAvx512Ebx) || (leaf7Ecx & kAvx512Ecx);
  // AVX-512 needs all of 0xE6 in both s and XCR0; when Avx was already clear, x is 0, so any
  // AVX-512 bits are cleared too.
  if (anyAvx512 && !((s & kStateAvx512) == kStateAvx512 && (x & kStateAvx512) == kStateAvx512)) {
    leaf7Ebx &= ~kAvx512Ebx;
    leaf7Ecx &= ~kAvx512Ecx;
  }
}

void cpuInfo::MeasureTsc(const cpuInfoProbe& probe) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  const uint64_t first = probe.Rdtsc();
  uint64_t last = first;
  // Five million counter reads set the measured interval; a clock that shows no time passing
  // leaves tscFrequency at 0.
  for (int i = 0; i < 5'000'000; ++i)
    last = probe.Rdtsc();
  // ns is the wall time of the loop: for example 3,000,000,000 ticks over 1,000,000,000 ns gives a
  // tscFrequency of 3,000,000,000.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
  if (ns <= 0)
    return;
  // 128 bits: the tick difference times 1e9 overflows 64 bits after a few seconds.
  tscFrequency = uint64_t((unsigned __int128)(last - first) * 1'000'000'000u / uint64_t(ns));
}

const cpuInfo& cpuInfoGet() {
  // A function-local static: it is built once, on the first call, and every later call returns the
  // same object.
  static const cpuInfo info;
  return info;
}

namespace {
// Read before main, as the rest of the start-up expects, after the graphics
// objects (see startupOrder.h).
struct CpuInfoStep {
  CpuInfoStep() {
    cpuInfoGet();
    startupRecord("processor description");
  }
};
// init_priority 1004 places this constructor among the prioritized static initializers, which GCC
// runs lowest number first.
CpuInfoStep cpuInfoStep __attribute__((init_priority(1004)));
} // namespace
