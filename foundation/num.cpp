#include "foundation/num.h"

#include <cmath>
#include <vector>

#include "foundation/utfLocale.h"

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void WriteDigits(uint64_t magnitude, bool negative, int radix, char* buf, unsigned minDigits) {
  if (radix < 2 || radix > 36)
    return;
  char* p = buf;
  unsigned count = 0;
  do {
    *p++ = kDigits[magnitude % radix];
    magnitude /= radix;
    ++count;
  } while (magnitude != 0);
  for (; count < minDigits; ++count)
    *p++ = '0';
  if (negative)
    *p++ = '-';
  *p = 0;
  for (char* q = p - 1; buf < q; ++buf, --q) {
    const char t = *buf;
    *buf = *q;
    *q = t;
  }
}

// x rounded to a whole number, unless that does not fit a 64-bit integer.
double RoundWhole(double x) {
  const double r = x + 0.5;
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
    return std::floor(r);
  return x;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, integer digits and fraction, without an exponent. Text without
// digits reads as a signed zero and leaves p just after the blanks and sign.
double ReadMantissa(const char*& p, bool dotOnly, bool& hasDigits) {
  while (*p == ' ' || *p == '\t')
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  const char* const afterSign = p;
  hasDigits = false;
  double value = 0;
  for (; IsDigit(*p); hasDigits = true)
    value = value * 10 + (*p++ - '0');
  const char regional = utfLocaleTable()[utfLocale::Decimal][0];
  if (*p == '.' || (!dotOnly && regional != 0 && *p == regional)) {
    ++p;
    double scale = 1.0;
    for (; IsDigit(*p); hasDigits = true) {
      // Digits this far past the last significant one change nothing, and
      // taking them all would let the scale underflow to 0 while the value
      // overflows (a long run of zeros would then read as 0 x inf = NaN).
      if (value < 1e300) {
        value = value * 10 + (*p - '0');
        scale *= 0.1;
      }
      ++p;
    }
    value = RoundWhole(value) * scale;
  }
  if (!hasDigits)
    p = afterSign;
  return negative ? -value : value;
}

bool StartsExponent(const char* p) {
  return (p[0] == 'e' || p[0] == 'E') && (p[1] == '+' || p[1] == '-' || IsDigit(p[1]));
}

} // namespace

void numI32ToStr(int32_t value, int radix, char* buf, unsigned minDigits) {
  if (radix == 10 && value < 0)
    WriteDigits(0u - static_cast<uint64_t>(static_cast<int64_t>(value)), true, radix, buf, minDigits);
  else
    WriteDigits(static_cast<uint32_t>(value), false, radix, buf, minDigits);
}

void numU32ToStr(uint32_t value, int radix, char* buf, unsigned minDigits) {
  WriteDigits(value, false, radix, buf, minDigits);
}

void numU64ToStr(uint64_t value, int radix, char* buf, unsigned minDigits) {
  WriteDigits(value, false, radix, buf, minDigits);
}

double numStrToF64(const char* text, const char** end, bool dotOnly) {
  const char* p = text;
  bool hasDigits = false;
  double value = ReadMantissa(p, dotOnly, hasDigits);
  // An exponent may itself carry a fraction and further exponents
  // ("1e1e1" is 1 x 10^(1 x 10^1)). Read the chain without recursion, so
  // that a hostile field cannot exhaust the stack, then fold it from the
  // right, as nested reading would.
  std::vector<double> chain;
  while (hasDigits && StartsExponent(p)) {
    ++p;
    chain.push_back(ReadMantissa(p, dotOnly, hasDigits));
  }
  if (!chain.empty()) {
    double exponent = chain.back();
    for (size_t i = chain.size() - 1; i-- > 0;)
      exponent = chain[i] * std::pow(10.0, exponent);
    value *= std::pow(10.0, exponent);
  }
  if (end)
    *end = p;
  return value;
}
