/*
 * Tests for cpuInfo. Each case describes a processor to FakeProbe as a table of CPUID leaves,
 * builds a cpuInfo from that probe and checks the fields it fills. The checks cover the vendor
 * code taken from the signature tables, the feature words after masking against saved state, which
 * leaves are read within the reported maxima, and the brand string. The last test reads the real
 * processor through cpuInfoGet instead and checks only properties that hold on any x86-64 machine.
 */
#include "foundation/cpuInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

// Leaf 1 ECX: SSE3, XSAVE, OSXSAVE, AVX, FMA.
constexpr uint32_t kSse3 = 1u << 0, kFma = 1u << 12, kXsave = 1u << 26, kOsXsave = 1u << 27,
                   kAvx = 1u << 28;
constexpr uint32_t kAvx2 = 1u << 5; // leaf 7 EBX
// Leaf 7 AVX-512 bits (F, DQ, IFMA, CD, BW, VL in EBX; VBMI, VBMI2, VNNI,
// BITALG in ECX) and one unrelated bit of each word (BMI1, UMIP).
constexpr uint32_t kAvx512Ebx = 0xD0230000, kAvx512Ecx = 0x1842;
constexpr uint32_t kBmi1 = 1u << 3, kUmip = 1u << 2;
constexpr uint32_t kFma4 = 1u << 16; // leaf 0x80000001 ECX
constexpr uint32_t kLahf = 1u << 0;  // leaf 0x80000001 ECX, never masked

using Regs = std::array<uint32_t, 4>; // EAX, EBX, ECX, EDX

// A processor described by a table of CPUID leaves.
class FakeProbe : public cpuInfoProbe {
public:
  // The 12-character vendor string is split across EBX, EDX and ECX in that order, so for
  // "GenuineIntel" EBX holds "Genu", EDX "ineI" and ECX "ntel". Leaf 0x80000000 EAX carries the
  // highest extended leaf.
  FakeProbe(const char* vendor, uint32_t maxLeaf, uint32_t maxExt) {
    Regs r{maxLeaf, 0, 0, 0};
    std::memcpy(&r[1], vendor, 4);
    std::memcpy(&r[3], vendor + 4, 4);
    std::memcpy(&r[2], vendor + 8, 4);
    Leaf(0) = r;
    Leaf(0x80000000) = {maxExt, 0, 0, 0};
  }

  // Uses map operator[], so the first use of a leaf creates a zeroed entry that the caller can
  // then fill.
  Regs& Leaf(uint32_t leaf, uint32_t subleaf = 0) { return leaves_[{leaf, subleaf}]; }

  // Copies 16 bytes into each of leaves 0x80000002 to 0x80000004, so text48 must hold at least 48
  // bytes.
  void Brand(const char* text48) {
    for (uint32_t i = 0; i < 3; ++i)
      std::memcpy(Leaf(0x80000002 + i).data(), text48 + 16 * i, 16);
  }

  // A leaf missing from the table reads as four zero registers. That includes leaves that were
  // never set and leaves beyond the maxima given to the constructor.
  void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) const override {
    const auto it = leaves_.find({leaf, subleaf});
    const Regs r = it == leaves_.end() ? Regs{} : it->second;
    std::memcpy(regs, r.data(), sizeof r);
  }
  // The call count lets a test check that XGETBV was never tried. Only XCR0 (index 0) has a value;
  // every other index reads as 0.
  uint64_t Xgetbv(uint32_t index) const override {
    ++xgetbvCalls;
    return index == 0 ? xcr0 : 0;
  }
  // Each read returns 7 more than the last one, starting from 1007, so the counter always moves
  // forward.
  uint64_t Rdtsc() const override { return tsc += 7; }
  uint32_t ProcessorCount() const override { return 6; }

  // The state the fake system has enabled; it stays 0 until a test sets it.
  uint64_t xcr0 = 0;
  mutable int xgetbvCalls = 0;

private:
  std::map<std::pair<uint32_t, uint32_t>, Regs> leaves_;
  mutable uint64_t tsc = 1000;
};

// code is the vendorCode the case expects, and intel is the expected truth of isIntel.
struct VendorCase {
  const char* name;
  const char* vendor;
  uint32_t signature;
  uint8_t code;
  bool intel;
};

// Signatures of real processors (leaf 1 EAX as they report it).
const VendorCase kVendors[] = {
    {"AMD family 15 (Athlon 64 X2)", "AuthenticAMD", 0x00020F32, 0x81, false},
    {"AMD family 16 (Phenom II)", "AuthenticAMD", 0x00100F42, 0x83, false},
    {"AMD family 20 (Bobcat)", "AuthenticAMD", 0x00500F10, 0x84, false},
    {"AMD family 21 model 0x60", "AuthenticAMD", 0x00630F01, 0x85, false},
    {"AMD family 25 model 0x61 (Zen 4)", "AuthenticAMD", 0x00A60F12, 0x86, false},
    {"AMD Zen 1 matches only the last row", "AuthenticAMD", 0x00800F11, 0x80, false},
    {"Intel Nehalem", "GenuineIntel", 0x000106A5, 0x47, true},
    {"Intel Atom Bonnell", "GenuineIntel", 0x000106C2, 0x43, true},
    {"Intel Sandy Bridge", "GenuineIntel", 0x000206A7, 0x49, true},
    {"Intel Haswell", "GenuineIntel", 0x000306C3, 0x4B, true},
    {"Intel Skylake", "GenuineIntel", 0x000506E3, 0x4D, true},
    {"Intel Coffee Lake", "GenuineIntel", 0x000906EA, 0x4E, true},
    {"Intel Core 2 (family 6 model 15)", "GenuineIntel", 0x000006F6, 0x45, true},
    {"Intel Pentium 4", "GenuineIntel", 0x00000F29, 0x46, true},
    {"Intel Alder Lake matches only the last row", "GenuineIntel", 0x00090672, 0x40, true},
    {"Hygon is outside the table", "HygonGenuine", 0x00900F01, 0x00, false},
    {"VIA is outside the table", "CentaurHauls", 0x000006F2, 0x00, false},
};

TEST(cpuInfo, VendorAndCodeFollowTheTables) {
  for (const VendorCase& c : kVendors) {
    SCOPED_TRACE(c.name);
    // The maximum standard leaf is 1 and only leaf 1 EAX is set, so the vendor code can depend on
    // nothing but the vendor string and the signature.
    FakeProbe probe(c.vendor, 1, 0x80000000);
    probe.Leaf(1) = {c.signature, 0, 0, 0};
    const cpuInfo info(probe);
    EXPECT_STREQ(info.vendor, c.vendor);
    EXPECT_EQ(info.signature, c.signature);
    EXPECT_EQ(info.vendorCode, c.code);
    EXPECT_EQ(info.isIntel != 0, c.intel);
  }
}

TEST(cpuInfo, VendorCodeOfUnknownVendorBitsIsZero) {
  // The Haswell signature gives 0x4B as Intel and 0x80 as AMD. 0x80 is the same code the unmatched
  // AMD Zen 1 row above expects.
  EXPECT_EQ(cpuInfoVendorCode(0, 0x000306C3), 0);
  EXPECT_EQ(cpuInfoVendorCode(cpuInfo::VendorIntel, 0x000306C3), 0x4B);
  EXPECT_EQ(cpuInfoVendorCode(cpuInfo::VendorAmd, 0x000306C3), 0x80);
}

struct MaskCase {
  const char* name;
  uint32_t maxLeaf;
  uint32_t ecx1, ebx7, ecx7, ecxExt;
  // Leaf 0xD is only read when maxLeaf reaches 0xD. The "no leaf 0xD" row sets stateD but still
  // expects the AVX-dependent bits cleared.
  uint32_t stateD; // leaf 0xD EAX: state the processor can save
  uint64_t xcr0;   // state the system has enabled
  uint32_t wantEcx1, wantEbx7, wantEcx7, wantEcxExt;
  bool readsXcr0;
};

// FMA4 and LAHF are the extended-leaf bits. Every row that expects AVX cleared also expects FMA
// and FMA4 cleared, while LAHF survives.
constexpr uint32_t kAllEcx1 = kSse3 | kFma | kXsave | kOsXsave | kAvx;
constexpr uint32_t kAllEbx7 = kAvx2 | kAvx512Ebx | kBmi1;
constexpr uint32_t kAllEcx7 = kAvx512Ecx | kUmip;
constexpr uint32_t kAllExt = kFma4 | kLahf;
constexpr uint32_t kNoAvxEcx1 = kSse3 | kXsave | kOsXsave;

// In these rows XCR0 is read exactly when leaf 1 ECX has XSAVE, OSXSAVE and AVX all set. The three
// rows missing one of them expect readsXcr0 false.
const MaskCase kMasks[] = {
    {"system saves everything", 0xD, kAllEcx1, kAllEbx7, kAllEcx7, kAllExt, 0xE7, 0xE7,
     kAllEcx1, kAllEbx7, kAllEcx7, kAllExt, true},
    {"system saves AVX but not AVX-512", 0xD, kAllEcx1, kAllEbx7, kAllEcx7, kAllExt, 0xE7, 0x07,
     kAllEcx1, kAvx2 | kBmi1, kUmip, kAllExt, true},
    {"processor cannot save the opmask state", 0xD, kAllEcx1, kAllEbx7, kAllEcx7, kAllExt, 0xA7,
     0xE7, kAllEcx1, kAvx2 | kBmi1, kUmip, kAllExt, true},
    {"system has not enabled YMM state", 0xD, kAllEcx1, kAvx2 | kBmi1, kUmip, kAllExt, 0x07, 0x03,
     kNoAvxEcx1, kBmi1, kUmip, kLahf, true},
    {"processor reports no YMM state in leaf 0xD", 0xD, kAllEcx1, kAvx2, 0, kAllExt, 0x03, 0x07,
     kNoAvxEcx1, 0, 0, kLahf, true},
    {"no leaf 0xD", 0xC, kAllEcx1, kAvx2, 0, kAllExt, 0x07, 0x07, kNoAvxEcx1, 0, 0, kLahf, true},
    {"no OSXSAVE clears all, even with XCR0 set", 0xD, kAllEcx1 & ~kOsXsave, kAllEbx7, kAllEcx7,
     kAllExt, 0xE7, 0xE7, kSse3 | kXsave, kBmi1, kUmip, kLahf, false},
    {"no XSAVE clears all", 0xD, kAllEcx1 & ~kXsave, kAllEbx7, kAllEcx7, kAllExt, 0xE7, 0xE7,
     kSse3 | kOsXsave, kBmi1, kUmip, kLahf, false},
    {"AVX-512 bits without AVX are cleared", 0xD, kNoAvxEcx1, kAvx512Ebx, kAvx512Ecx, 0, 0xE7,
     0xE7, kNoAvxEcx1, 0, 0, 0, false},
    {"no leaf 7 to mask", 0x6, kAllEcx1, kAllEbx7, kAllEcx7, kAllExt, 0x07, 0x07, kNoAvxEcx1, 0, 0,
     kLahf, true},
};

TEST(cpuInfo, ClearsFeaturesTheSystemDoesNotSave) {
  for (const MaskCase& c : kMasks) {
    SCOPED_TRACE(c.name);
    // maxExt 0x80000001 makes the extended feature leaf readable, so ext1Ecx is masked rather than
    // zeroed for lack of the leaf.
    FakeProbe probe("GenuineIntel", c.maxLeaf, 0x80000001);
    probe.Leaf(1) = {0x000906EA, 0, c.ecx1, 0};
    probe.Leaf(7) = {0, c.ebx7, c.ecx7, 0};
    probe.Leaf(0xD) = {c.stateD, 0, 0, 0};
    probe.Leaf(0x80000001) = {0, 0, c.ecxExt, 0};
    probe.xcr0 = c.xcr0;
    const cpuInfo info(probe);
    EXPECT_EQ(info.leaf1Ecx, c.wantEcx1);
    EXPECT_EQ(info.leaf7Ebx, c.wantEbx7);
    EXPECT_EQ(info.leaf7Ecx, c.wantEcx7);
    EXPECT_EQ(info.ext1Ecx, c.wantEcxExt);
    // XGETBV faults without OSXSAVE, so it must not even be tried then.
    EXPECT_EQ(probe.xgetbvCalls != 0, c.readsXcr0);
  }
}

// The text has 39 characters, and NUL padding brings it to the 48 bytes of the three brand leaves.
// The string literal's own terminator makes 49, which the static_assert checks.
constexpr char kBrand[] = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\0\0\0\0\0\0\0\0\0";
static_assert(sizeof kBrand == 49);

struct LeafCase {
  const char* name;
  uint32_t maxLeaf, maxExt;
  bool leaf7, ext1;
  size_t brandLength;
  bool leaf1A;
};

// brandLength follows how many brand leaves maxExt covers: 0 below 0x80000002, then 16 and 32 for
// one and two leaves, and the full 39 from 0x80000004 up. leaf1A is expected only when maxExt
// reaches 0x8000001A.
const LeafCase kLeaves[] = {
    {"every leaf", 0xD, 0x8000001F, true, true, 39, true},
    {"no leaf 7", 0x6, 0x8000001F, false, true, 39, true},
    {"no extended leaves", 0xD, 0x80000000, true, false, 0, false},
    {"no brand leaves", 0xD, 0x80000001, true, true, 0, false},
    {"brand cut after 16", 0xD, 0x80000002, true, true, 16, false},
    {"brand cut after 32", 0xD, 0x80000003, true, true, 32, false},
    {"brand but no leaf 0x8000001A", 0xD, 0x80000019, true, true, 39, false},
};

TEST(cpuInfo, ReadsOnlyTheLeavesTheProcessorHas) {
  for (const LeafCase& c : kLeaves) {
    SCOPED_TRACE(c.name);
    FakeProbe probe("AuthenticAMD", c.maxLeaf, c.maxExt);
    probe.Leaf(1) = {0x00A60F12, 0x11, kSse3, 0x178BFBFF};
    probe.Leaf(7) = {0, kBmi1, kUmip, 0};
    probe.Leaf(0x80000001) = {0, 0, kLahf, 0x2FD3FBFF};
    // Every leaf is filled even when the maxima exclude it. Any non-zero value in an excluded
    // field therefore means a leaf beyond the maximum was read.
    probe.Brand(kBrand);
    probe.Leaf(0x8000001A) = {6, 7, 8, 9};
    const cpuInfo info(probe);
    EXPECT_EQ(info.leaf1Ecx, kSse3);
    EXPECT_EQ(info.leaf1Edx, 0x178BFBFFu);
    EXPECT_EQ(info.leaf7Ebx, c.leaf7 ? kBmi1 : 0);
    EXPECT_EQ(info.leaf7Ecx, c.leaf7 ? kUmip : 0);
    EXPECT_EQ(info.ext1Ecx, c.ext1 ? kLahf : 0);
    EXPECT_EQ(info.ext1Edx, c.ext1 ? 0x2FD3FBFFu : 0);
    EXPECT_EQ(std::string(info.brand), std::string(kBrand, c.brandLength));
    // brand[48] must be 0 in every case, including a brand cut short by maxExt.
    EXPECT_EQ(info.brand[48], 0);
    const uint32_t want1A[4] = {6, 7, 8, 9}, none[4] = {};
    EXPECT_EQ(std::memcmp(info.ext1A, c.leaf1A ? want1A : none, sizeof want1A), 0);
  }
}

TEST(cpuInfo, FillsCountAndClockFromTheProbe) {
  // Only leaf 0 and the extended maximum are set, so the count and clock can come from nothing but
  // the probe's ProcessorCount and Rdtsc.
  FakeProbe probe("GenuineIntel", 1, 0x80000000);
  const cpuInfo info(probe);
  EXPECT_EQ(info.processorCount, 6u);
  EXPECT_GT(info.tscFrequency, 0u);
}

TEST(cpuInfo, DescribesThisProcessor) {
  const cpuInfo& info = cpuInfoGet();
  // cpuInfoGet must return the same object on every call.
  EXPECT_EQ(&info, &cpuInfoGet());
  EXPECT_EQ(std::strlen(info.vendor), 12u);
  EXPECT_EQ(info.isIntel != 0, std::strcmp(info.vendor, "GenuineIntel") == 0);
  EXPECT_EQ(info.vendorCode & cpuInfo::VendorMask,
            cpuInfoVendorCode(info.vendorCode & cpuInfo::VendorMask, info.signature) &
                cpuInfo::VendorMask);
  // Recomputing the code from the reported vendor bits and signature must reproduce the whole
  // vendorCode, not only its vendor bits.
  EXPECT_EQ(info.vendorCode, cpuInfoVendorCode(info.vendorCode & cpuInfo::VendorMask,
                                               info.signature));
  EXPECT_GE(info.processorCount, 1u);
  // Any time-stamp counter of the last twenty years runs between these.
  EXPECT_GT(info.tscFrequency, 10'000'000u);
  // Both bounds hold between 10 MHz and 100 GHz.
  EXPECT_LT(info.tscFrequency, 100'000'000'000u);
  // Every x86-64 processor has SSE2 (leaf 1 EDX bit 26).
  EXPECT_NE(info.leaf1Edx & (1u << 26), 0u);
  // A set AVX bit is only left standing when the system saves YMM state.
  if (info.leaf1Ecx & kAvx) {
    EXPECT_NE(info.leaf1Ecx & kOsXsave, 0u);
  }
  // Reading again gives the same description.
  const cpuInfo again;
  // Only fields read from CPUID are compared between the two reads.
  EXPECT_EQ(again.leaf1Ecx, info.leaf1Ecx);
  EXPECT_EQ(again.leaf7Ebx, info.leaf7Ebx);
  EXPECT_STREQ(again.brand, info.brand);
  EXPECT_EQ(again.vendorCode, info.vendorCode);
}

} // namespace
