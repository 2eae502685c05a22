#include "gui/colour.h"

#include <algorithm>

namespace {

// The division by den of both functions: a multiply and shift instead of a
// divide. It can come out one above the exact quotient for large products,
// which the shading tables were tuned with.
int64_t DivideApprox(int64_t value, unsigned den) {
  if (den <= 1)
    return value;
  if (den == 2)
    return value >> 1; // rounds toward minus infinity, as the shift below
  const int64_t m = 65535 / den + 1;
  return (value * m) >> 16;
}

uint32_t Byte(COLORREF colour, unsigned index) { return (uint32_t(colour) >> (8 * index)) & 0xFF; }

} // namespace

COLORREF colourScale(COLORREF colour, unsigned num, unsigned den) {
  if (den > 255) {
    num = unsigned(uint64_t(num) * 255 / den);
    den = 255;
  }
  if (num > 255) {
    den = unsigned(uint64_t(den) * 255 / num);
    num = 255;
  }
  uint32_t result = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const int64_t q = DivideApprox(int64_t(Byte(colour, i)) * num, den);
    result |= uint32_t(std::min<int64_t>(q, 255)) << (8 * i);
  }
  return COLORREF(result);
}

COLORREF colourBlend(COLORREF c0, COLORREF c1, unsigned den, unsigned num) {
  if (den > 127) {
    num = unsigned(uint64_t(num) * 127 / den);
    den = 127;
  }
  if (num > 127) {
    den = unsigned(uint64_t(den) * 127 / num);
    num = 127;
  }
  uint32_t result = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const int64_t a = Byte(c0, i);
    const int64_t d = (int64_t(Byte(c1, i)) - a) * num;
    const int64_t v = std::clamp<int64_t>(a + DivideApprox(d, den), 0, 255);
    result |= uint32_t(v) << (8 * i);
  }
  return COLORREF(result);
}
