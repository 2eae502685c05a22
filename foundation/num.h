// Number <-> text conversions that do not allocate.
#pragma once

#include <cstdint>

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
