// Building UBX frames and payloads for the decoder tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/ubx/gnssUBX.h"

namespace ubxtest {

using Bytes = std::vector<uint8_t>;

// Little-endian payload writer.
class Le {
public:
  // Each writer appends the low n bytes of v, least significant first, and drops the rest:
  // U8(0x1FF) appends only 0xFF.
  Le& U8(uint32_t v) { return Put(v, 1); }
  Le& U16(uint32_t v) { return Put(v, 2); }
  Le& U32(uint32_t v) { return Put(v, 4); }
  // Signed values are cast to uint32_t, so their two's-complement bits are written: I16(-2)
  // appends 0xFE, 0xFF.
  Le& I8(int32_t v) { return Put(static_cast<uint32_t>(v), 1); }
  Le& I16(int32_t v) { return Put(static_cast<uint32_t>(v), 2); }
  Le& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
  Le& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  Le& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // Lets a chain end where Bytes is expected, returning a copy of the buffer; the payload builders
  // below return their Le this way.
  operator Bytes() const { return bytes; }

  Bytes bytes;

private:
  // Byte i is v shifted right by 8*i, so U32(0x12345678) appends 78 56 34 12.
  Le& Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// The u-blox 8-bit Fletcher check over class, id, length and payload.
inline void Checksum(const uint8_t* p, size_t n, uint8_t& a, uint8_t& b) {
  // Both sums start at zero here and wrap at 256; a is the running byte sum and b the sum of those
  // running sums.
  a = b = 0;
  for (size_t i = 0; i < n; ++i) {
    a = static_cast<uint8_t>(a + p[i]);
    b = static_cast<uint8_t>(b + a);
  }
}

// A complete frame: sync, class, id, length, payload, CK_A, CK_B.
inline Bytes Frame(uint8_t cls, uint8_t id, const Bytes& payload) {
  // Sized once and filled in place: GCC 12 warns falsely (-Warray-bounds)
  // about inserting into a vector built from an initializer list.
  Bytes f(6 + payload.size());
  f[0] = 0xB5;
  f[1] = 0x62;
  f[2] = cls;
  f[3] = id;
  // The payload length goes little-endian into two bytes, so only the low 16 bits of the size are
  // written.
  f[4] = static_cast<uint8_t>(payload.size());
  f[5] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), f.begin() + 6);
  uint8_t a, b;
  // The check covers class, id, length and payload, skipping the two sync bytes, and is taken
  // before CK_A and CK_B are appended.
  Checksum(f.data() + 2, f.size() - 2, a, b);
  f.push_back(a);
  f.push_back(b);
  return f;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  // Parts are joined in the order given, with nothing between them.
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The decoder with its protected parts opened for inspection.
class TestUBX : public gnssUBX {
public:
  using gnssUBX::configCopy;
  using gnssUBX::frame;
  using gnssUBX::held;
  using gnssUBX::heldSums;
  using gnssUBX::pulseRead;
  using gnssUBX::pulseWriting;
  using gnssUBX::received;

  // Hands the whole buffer to the decoder's parser in one call.
  void Feed(const Bytes& b) { Parse(b.data(), b.size()); }

  // The decoder's clock: stands still unless a test moves it.
  int64_t nowNs = 0;
  // The decoder reads time through this override, so time passes only when a test changes nowNs.
  int64_t SteadyNs() const override { return nowNs; }
};

// Payloads of the messages the decoder handles.
inline Bytes PosLLH(int32_t lon, int32_t lat, int32_t height, int32_t hMSL, uint32_t hAcc,
                    uint32_t vAcc) {
  // A zero first field, then the arguments in order, each four bytes wide.
  return Le().U32(0).I32(lon).I32(lat).I32(height).I32(hMSL).U32(hAcc).U32(vAcc);
}

inline Bytes DOP(uint16_t g, uint16_t p, uint16_t t, uint16_t v, uint16_t h) {
  return Le().U32(0).U16(g).U16(p).U16(t).U16(v).U16(h).U16(0).U16(0);
}

inline Bytes VelNED(uint32_t gSpeed, int32_t heading) {
  // gSpeed is written into two consecutive fields, after three zero signed fields.
  return Le().U32(0).I32(0).I32(0).I32(0).U32(gSpeed).U32(gSpeed).I32(heading).U32(0).U32(0);
}

inline Bytes TimeUTC(int32_t nano, uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                     uint8_t min, uint8_t sec, uint8_t valid) {
  return Le().U32(0).U32(0).I32(nano).U16(year).U8(month).U8(day).U8(hour).U8(min).U8(sec).U8(
      valid);
}

inline Bytes TimTP(uint32_t towMS, uint32_t towSubMS, int32_t qErr, uint16_t week) {
  return Le().U32(towMS).U32(towSubMS).I32(qErr).U16(week).U8(0).U8(0);
}

struct SatBlock {
  uint8_t gnssId, svId, cno;
  int8_t elev;
  int16_t azim;
  uint32_t flags; // quality 0-2, svUsed 3, health 4-5
};

inline Bytes NavSat(const std::vector<SatBlock>& sats, uint8_t version = 1) {
  Le p;
  // The block count takes one byte, so it wraps past 255; each block written below is 12 bytes.
  p.U32(0).U8(version).U8(static_cast<uint8_t>(sats.size())).U16(0);
  for (const SatBlock& s : sats)
    p.U8(s.gnssId).U8(s.svId).U8(s.cno).I8(s.elev).I16(s.azim).I16(0).U32(s.flags);
  return p;
}

// Healthy (1), quality 4 (code locked), with svUsed as given.
constexpr uint32_t SatFlags(bool used, uint32_t health = 1, uint32_t quality = 4) {
  // Quality fills bits 0-2, svUsed is bit 3 and health starts at bit 4: SatFlags(true) is 4 | 8 |
  // 16 = 0x1C.
  return quality | (used ? 0x08u : 0u) | (health << 4);
}

struct SigBlock {
  uint8_t gnssId, svId, sigId;
};

inline Bytes NavSig(const std::vector<SigBlock>& sigs, uint8_t version = 0) {
  Le p;
  p.U32(0).U8(version).U8(static_cast<uint8_t>(sigs.size())).U16(0);
  for (const SigBlock& s : sigs)
    p.U8(s.gnssId).U8(s.svId).U8(s.sigId).U8(0).I16(0).U8(40).U8(7).U8(0).U8(0).U16(0).U32(0);
  return p;
}

struct SVInfoBlock {
  uint8_t svid, flags, quality, cno;
  int8_t elev;
  int16_t azim;
};

inline Bytes SVInfo(const std::vector<SVInfoBlock>& sats) {
  Le p;
  p.U32(0).U8(static_cast<uint8_t>(sats.size())).U8(0).U16(0);
  // Channel numbers count up from 0 in the order the blocks are given.
  uint8_t chn = 0;
  for (const SVInfoBlock& s : sats)
    p.U8(chn++).U8(s.svid).U8(s.flags).U8(s.quality).U8(s.cno).I8(s.elev).I16(s.azim).I32(0);
  return p;
}

struct SpanBlock {
  uint8_t level; // every bin
  uint32_t span, res, center;
  uint8_t pga;
};

inline Bytes MonSpan(const std::vector<SpanBlock>& blocks) {
  Le p;
  p.U8(0).U8(static_cast<uint8_t>(blocks.size())).U16(0);
  for (const SpanBlock& b : blocks) {
    // Each block begins with 256 bins all set to level, followed by span, res, center, pga and
    // three zero bytes.
    p.bytes.insert(p.bytes.end(), 256, b.level);
    p.U32(b.span).U32(b.res).U32(b.center).U8(b.pga).Zeros(3);
  }
  return p;
}

} // namespace ubxtest
