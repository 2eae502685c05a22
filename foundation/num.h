// Number <-> text conversions that do not allocate.
#pragma once

#include <cstdint>
#include <limits>

// Digits of value in radix 2..36 (upper case), at least minDigits of them,
// zero-terminated. Nothing is written for another radix. Only radix 10 writes
// a negative value with "-"; other radixes write its 32-bit pattern.
void numI32ToStr(int32_t value, int radix, char* buf, unsigned minDigits);
void numU32ToStr(uint32_t value, int radix, char* buf, unsigned minDigits);
void numU64ToStr(uint64_t value, int radix, char* buf, unsigned minDigits);

// Reads a decimal number with an optional sign, fraction and exponent. The
// separator is "." or, unless dotOnly, the first byte of the regional one.
// *end (when end is not null) receives the first byte not consumed.
double numStrToF64(const char* text, const char** end, bool dotOnly);

// Narrows to float, saturating: a value beyond float's range becomes an
// infinity of its sign (converting it is undefined); NaN stays NaN.
inline float numF64ToF32(double value) {
  if (value > std::numeric_limits<float>::max())
    return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max())
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}
