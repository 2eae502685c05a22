// The processor's features, vendor and brand text, read once at start-up.
// Feature bits whose registers the system does not save (AVX, AVX-512) are
// already cleared here, so every reader may trust a set bit.
#pragma once

#include <cstdint>

// The instructions the description is read from. Tests replace them to
// describe processors the machine is not.
class cpuInfoProbe {
public:
  virtual ~cpuInfoProbe() = default;
  // CPUID of leaf and subleaf into regs: EAX, EBX, ECX, EDX.
  virtual void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) const;
  // XGETBV of an extended control register; only called when CPUID says the
  // system has enabled it (OSXSAVE).
  virtual uint64_t Xgetbv(uint32_t index) const;
  virtual uint64_t Rdtsc() const;
  virtual uint32_t ProcessorCount() const;
};

class cpuInfo {
public:
  // Leaf 1 ECX bits the program reads.
  static constexpr uint32_t Sse3 = 1u << 0;
  static constexpr uint32_t Fma = 1u << 12;
  static constexpr uint32_t Xsave = 1u << 26;
  static constexpr uint32_t OsXsave = 1u << 27;
  static constexpr uint32_t Avx = 1u << 28;

  // Vendor bits of vendorCode.
  static constexpr uint8_t VendorMask = 0xC0;
  static constexpr uint8_t VendorAmd = 0x80;
  static constexpr uint8_t VendorIntel = 0x40;

  // Reads this processor.
  cpuInfo();
  explicit cpuInfo(const cpuInfoProbe& probe);

  uint64_t tscFrequency = 0; // time-stamp counter ticks per second
  uint32_t leaf1Ecx = 0;
  uint32_t leaf1Edx = 0;
  uint32_t leaf7Ebx = 0;     // subleaf 0; 0 without leaf 7
  uint32_t leaf7Ecx = 0;
  uint32_t ext1Ecx = 0;      // leaf 0x80000001; 0 when absent
  uint32_t ext1Edx = 0;
  uint32_t ext1A[4] = {};    // leaf 0x8000001A EAX..EDX; 0 when absent
  uint32_t processorCount = 1;
  uint32_t signature = 0;    // leaf 1 EAX: stepping, model, family
  char brand[49] = {};       // leaves 0x80000002..4
  uint8_t isIntel = 0;
  uint8_t vendorCode = 0;    // vendor bits (top two) and signature row
  char vendor[13] = {};      // leaf 0 EBX, EDX, ECX

private:
  void Read(const cpuInfoProbe& probe);
  void MaskUnsavedFeatures(const cpuInfoProbe& probe, uint32_t maxLeaf);
  void MeasureTsc(const cpuInfoProbe& probe);
};

// The description of this processor, read on first use. A static
// initializer reads it before the program's main function.
const cpuInfo& cpuInfoGet();

// Vendor code of a vendor's bits and a leaf 1 signature (0 for a vendor
// outside the table).
uint8_t cpuInfoVendorCode(uint8_t vendorBits, uint32_t signature);
