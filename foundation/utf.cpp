/*
 * Converts text between UTF-8, UTF-16 and UTF-32, edits UTF-8 strings by code-point index, and
 * appends strings and printf-style formatted numbers to a std::string. Each decoder stops at the
 * first malformed unit and keeps what it already appended. Index-based edits find code points
 * through utfOffset, by counting bytes that are not continuation bytes. Floating-point output
 * takes the exact decimal expansion of the double through BigUint, rounds it once in Decimal form
 * and reads its digits from there; Pad then adds sign and width, as it does for integers.
 */
#include "foundation/utf.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "foundation/utfLocale.h"

namespace {

// A byte of the form 10xxxxxx never starts a sequence, so counting the other bytes counts code
// points.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Appends cp as UTF-8; false (nothing appended) above 0x10FFFF. Surrogate
// values are encoded like any other three-byte value.
bool AppendUtf8(std::string& out, char32_t cp) {
  // The value's size picks one to four bytes: the lead byte carries the top bits under its length
  // marker, and each further byte carries six bits under 10. Example: 0xE9 gives C3 A9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    return false;
  }
  return true;
}

// Empty for a value above 0x10FFFF, which callers test for.
std::string EncodeUtf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

// ---- Exact decimal form of a double ----------------------------------------

// Unsigned integer of any size, just enough arithmetic for the digits of a
// double: multiply by a small factor, divide by a small divisor.
class BigUint {
public:
  // Words are kept low word first; Trim makes zero the empty vector.
  explicit BigUint(uint64_t v) {
    words_.push_back(static_cast<uint32_t>(v));
    words_.push_back(static_cast<uint32_t>(v >> 32));
    Trim();
  }

  // Schoolbook multiply from the low word up; the final carry grows the number by one word at
  // most.
  void Mul(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& w : words_) {
      const uint64_t t = static_cast<uint64_t>(w) * factor + carry;
      w = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry)
      words_.push_back(static_cast<uint32_t>(carry));
  }

  // Steps of 2^31 keep each factor within 32 bits; the last step multiplies by 2^0 to 2^30.
  void MulPow2(int64_t n) {
    for (; n >= 31; n -= 31)
      Mul(1u << 31);
    Mul(1u << n);
  }

  // 5^13 is the largest power of five below 2^32, so the multiply goes in steps of thirteen, and
  // the rest, at most 5^12, becomes one factor.
  void MulPow5(int64_t n) {
    for (; n >= 13; n -= 13)
      Mul(1220703125u); // 5^13
    uint32_t f = 1;
    for (; n > 0; --n)
      f *= 5;
    Mul(f);
  }

  // Divides in place and returns the remainder.
  uint32_t Div(uint32_t divisor) {
    // Long division from the high word down; each partial dividend is below divisor * 2^32, so it
    // fits in 64 bits.
    uint64_t rem = 0;
    for (size_t i = words_.size(); i-- > 0;) {
      const uint64_t t = (rem << 32) | words_[i];
      words_[i] = static_cast<uint32_t>(t / divisor);
      rem = t % divisor;
    }
    Trim();
    return static_cast<uint32_t>(rem);
  }

  bool IsZero() const { return words_.empty(); }

  // Takes remainders by 10^9, low chunk first, and writes each chunk as nine reversed digits, its
  // zeros included; the top chunk's leading zeros are trimmed at the end. A zero value gives an
  // empty string.
  std::string ToDecimal() {
    std::string reversed;
    while (!IsZero()) {
      uint32_t chunk = Div(1000000000u);
      for (int i = 0; i < 9; ++i, chunk /= 10)
        reversed += static_cast<char>('0' + chunk % 10);
    }
    while (reversed.size() > 1 && reversed.back() == '0')
      reversed.pop_back();
    return std::string(reversed.rbegin(), reversed.rend());
  }

private:
  void Trim() {
    while (!words_.empty() && words_.back() == 0)
      words_.pop_back();
  }

  std::vector<uint32_t> words_;
};

// A non-negative decimal number: digits without leading or trailing zeros,
// the first of them standing at 10^exp10. No digits means zero.
struct Decimal {
  std::string digits;
  int64_t exp10 = 0;

  bool IsZero() const { return digits.empty(); }

  // The digit standing at 10^place, '0' outside the stored digits. Example: digits "125" with
  // exp10 -1 (0.125): place -2 gives '2', place 0 gives '0'.
  char DigitAt(int64_t place) const {
    const int64_t i = exp10 - place;
    return i >= 0 && i < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  }

  // Trailing zeros carry no value because exp10 anchors the first digit; an emptied number gets
  // exp10 0 so every zero looks the same.
  void StripZeros() {
    while (!digits.empty() && digits.back() == '0')
      digits.pop_back();
    if (digits.empty())
      exp10 = 0;
  }
};

// The exact value of a finite x >= 0. Working on the exact value keeps the
// rounding and the truncated digits free of the errors that repeated scaling
// by powers of ten brings (0.00001 would otherwise come out as 0.99999e-05).
Decimal ExactDecimal(double x) {
  Decimal d;
  if (x == 0)
    return d;
  int e2 = 0;
  // m lies in [0.5, 1), so m * 2^53 is an integer of at most 53 bits that holds every significand
  // bit.
  const double m = std::frexp(x, &e2);
  BigUint big(static_cast<uint64_t>(std::ldexp(m, 53))); // x = big * 2^(e2 - 53)
  const int64_t shift = static_cast<int64_t>(e2) - 53;
  int64_t scale10 = 0;
  if (shift >= 0) {
    big.MulPow2(shift);
  } else {
    big.MulPow5(-shift); // big * 2^-n = big * 5^n * 10^-n
    scale10 = shift;
  }
  d.digits = big.ToDecimal();
  // Example: 0.5 gives m 0.5 and e2 0, so big = 2^52 and shift -53; times 5^53 that is 5 * 10^52,
  // 53 digits, so exp10 = 52 - 53 = -1 and the stripped digits are "5".
  d.exp10 = static_cast<int64_t>(d.digits.size()) - 1 + scale10;
  d.StripZeros();
  return d;
}

// Rounds half up so that no digit below 10^-fractionDigits is left.
void RoundAt(Decimal& d, int64_t fractionDigits) {
  // keep counts the digits at or above 10^-fractionDigits. Example: 0.125 at two fraction digits
  // gives keep 2; the next digit is '5', so "12" rounds up to "13", giving 0.13.
  const int64_t keep = d.exp10 + fractionDigits + 1;
  if (d.IsZero() || keep >= static_cast<int64_t>(d.digits.size()))
    return;
  // The first digit lies at least two places below the last kept one, so the value is under half a
  // unit there and becomes zero; keep 0 goes on and can round up to a single 1.
  if (keep < 0) {
    d = Decimal();
    return;
  }
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    size_t i = d.digits.size();
    // Carries through trailing nines; if every digit was a nine the number gains a leading 1 one
    // place higher. Example: 9.96 at one digit gives "1" at exp10 1, which is 10.
    while (i > 0 && d.digits[i - 1] == '9')
      d.digits[--i] = '0';
    if (i > 0) {
      ++d.digits[i - 1];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp10;
    }
  }
  d.StripZeros();
}

// Digit symbols for radixes up to 36; the code here uses 2, 8, 10 and 16.
const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Adds the sign and the width padding around the text appended since start; the width includes the
// sign.
void Pad(std::string& s, size_t start, bool isSigned, bool negative, int32_t width, uint16_t flags) {
  char sign = 0;
  if (negative)
    sign = '-';
  else if (isSigned && (flags & utfFmtBit(utfFmt::Plus)))
    sign = '+';
  else if (isSigned && (flags & utfFmtBit(utfFmt::Space)))
    sign = ' ';
  const size_t len = s.size() - start;
  const bool left = flags & utfFmtBit(utfFmt::Left);
  // Example: -42 at width 5 becomes "  -42", and with ZeroFill "-0042"; zero fill always spends
  // one column on the sign or on an extra 0.
  if (width >= 0 && static_cast<size_t>(width) > len) {
    size_t fill = static_cast<size_t>(width) - len;
    if ((flags & utfFmtBit(utfFmt::ZeroFill)) && !left) {
      s.insert(start, fill - 1, '0');
      s.insert(start, 1, sign ? sign : '0');
      return;
    }
    if (sign) {
      s.insert(start, 1, sign);
      --fill;
    }
    if (left)
      s.append(fill, ' ');
    else
      s.insert(start, fill, ' ');
    return;
  }
  // When there is no room to pad, the sign still goes in front, past the width if need be.
  if (sign)
    s.insert(start, 1, sign);
}

} // namespace

// ---- Conversions -------------------------------------------------------------

void utf8To16(std::wstring& out, const char* text, size_t count) {
  // Reads up to count bytes or up to a NUL, whichever comes first.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < count && p[i] != 0) {
    uint32_t cp = p[i];
    size_t trail = 0;
    uint32_t least = 0; // smallest value the sequence length may carry
    if (cp < 0x80) {
    } else if (cp < 0xC0) {
      break;
    } else if (cp < 0xE0) {
      trail = 1, cp &= 0x1F, least = 0x80;
    } else if (cp < 0xF0) {
      trail = 2, cp &= 0x0F, least = 0x800;
    } else if (cp < 0xF8) {
      trail = 3, cp &= 0x07, least = 0x10000;
    } else {
      break;
    }
    // A sequence cut short by count ends the text; count - i - 1 cannot underflow because i <
    // count.
    if (trail > count - i - 1)
      break;
    size_t k = 1;
    // A trail byte that is not 10xxxxxx ends decoding; this includes a NUL.
    for (; k <= trail && IsContinuation(p[i + k]); ++k)
      cp = (cp << 6) | (p[i + k] & 0x3F);
    if (k <= trail)
      break;
    // Overlong forms and encoded surrogates are invalid: "C0 80" must not
    // turn into a NUL inside the text, nor half a pair into a lone unit.
    if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      break;
    // Values above FFFF become a surrogate pair: 0x1F600 gives D83D DE00.
    if (cp <= 0xFFFF) {
      out += static_cast<wchar_t>(cp);
    } else {
      out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
    i += trail + 1;
  }
}

// Stops at a NUL, at a unit above FFFF (possible where wchar_t has 32 bits), at a lone low
// surrogate, or at a high surrogate with no low one after it.
void utf16To8(std::string& out, const wchar_t* text, size_t count) {
  for (size_t i = 0; i < count && text[i] != 0; ++i) {
    const uint32_t unit = static_cast<uint32_t>(text[i]);
    if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF))
      break;
    if (unit < 0xD800 || unit > 0xDBFF) {
      AppendUtf8(out, unit);
      continue;
    }
    // A high surrogate that is the last unit has no partner.
    if (i + 1 >= count)
      break;
    const uint32_t low = static_cast<uint32_t>(text[i + 1]);
    if (low < 0xDC00 || low > 0xDFFF)
      break;
    // Joins the pair: D83D DE00 gives 0x1F600 again.
    AppendUtf8(out, 0x10000 + ((unit & 0x3FF) << 10) + (low - 0xDC00));
    ++i;
  }
}

// Stops at a NUL or at a value above 0x10FFFF; surrogate values pass through as three-byte forms.
void utf32To8(std::string& out, const char32_t* text, size_t count) {
  for (size_t i = 0; i < count && text[i] != 0; ++i) {
    if (!AppendUtf8(out, text[i]))
      break;
  }
}

// ---- Code-point editing ------------------------------------------------------

size_t utfLength(const char* text, size_t count) {
  // Counts each byte that is not 10xxxxxx, without checking that the sequences are well formed.
  size_t n = 0;
  for (size_t i = 0; i < count && text[i] != 0; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i])))
      ++n;
  }
  return n;
}

// Passes index lead bytes, then the trail bytes of the last one, so it lands on the byte where
// code point index begins. It needs a NUL-terminated text, and an index past the end gives the
// length. Example: "a" followed by C3 A9: index 1 gives 1, index 2 gives 3.
size_t utfOffset(const char* text, size_t index) {
  size_t p = 0;
  for (size_t passed = 0; passed < index && text[p] != 0; ++p) {
    if (!IsContinuation(static_cast<unsigned char>(text[p])))
      ++passed;
  }
  while (IsContinuation(static_cast<unsigned char>(text[p])))
    ++p;
  return p;
}

void utfErase(std::string& s, size_t index, size_t count) {
  if (count == 0)
    return;
  const size_t from = utfOffset(s.c_str(), index);
  // A start at or past the end means index lies beyond the text, so nothing is erased.
  if (from >= s.size())
    return;
  // A sum that wraps around is taken as utfAll instead of being read as a small index.
  const size_t last = index + count < index ? utfAll : index + count;
  const size_t to = utfOffset(s.c_str(), last);
  s.erase(from, to - from);
}

// A NUL or a value above 0x10FFFF inserts nothing; an index past the end appends.
void utfInsert(std::string& s, size_t index, char32_t cp) {
  if (cp == 0)
    return;
  const std::string bytes = EncodeUtf8(cp);
  if (!bytes.empty())
    s.insert(utfOffset(s.c_str(), index), bytes);
}

// A to of 0 deletes every from. In well-formed UTF-8 a byte match finds only whole code points,
// because no sequence starts inside another.
void utfReplace(std::string& s, char32_t from, char32_t to) {
  if (from == to || from == 0)
    return;
  const std::string pattern = EncodeUtf8(from);
  // An empty pattern would match everywhere, for ever.
  if (pattern.empty())
    return;
  const std::string replacement = to == 0 ? std::string() : EncodeUtf8(to);
  for (size_t pos = s.find(pattern); pos != std::string::npos; pos = s.find(pattern, pos)) {
    s.replace(pos, pattern.size(), replacement);
    // Resuming after the inserted bytes keeps them out of the next search.
    pos += replacement.size();
  }
}

// Cuts to at most maxBytes, then moves back past a lead byte that lies too close to the cut to
// keep all its trail bytes. Example: 61 C3 A9 at 2 bytes has the lead C3 just before the cut, so
// the cut moves to 1 and leaves "a".
void utfTruncate(std::string& s, size_t maxBytes) {
  if (s.size() <= maxBytes)
    return;
  size_t cut = maxBytes;
  auto byteBefore = [&](size_t n) { return static_cast<unsigned char>(s[cut - n]); };
  // A four-byte lead three bytes back, a three- or four-byte lead two bytes back, or any lead one
  // byte back means a sequence would be split.
  if (cut >= 3 && byteBefore(3) >= 0xF0)
    cut -= 3;
  else if (cut >= 2 && byteBefore(2) >= 0xE0)
    cut -= 2;
  else if (cut >= 1 && byteBefore(1) >= 0xC0)
    cut -= 1;
  s.resize(cut);
}

// ---- Appending ---------------------------------------------------------------

std::string& operator<<(std::string& s, const char* text) {
  // A null pointer appends the text (null) instead of being read.
  s += text ? text : "(null)";
  return s;
}

std::string& operator<<(std::string& s, const std::string& text) {
  s += text;
  return s;
}

std::string& operator<<(std::string& s, char c) {
  s += c;
  return s;
}

void utfPad(std::string& s, size_t start, bool isSigned, bool negative, const utfInt& record) {
  Pad(s, start, isSigned, negative, record.width, record.flags);
}

void utfPad(std::string& s, size_t start, bool isSigned, bool negative, const utfFlt& record) {
  Pad(s, start, isSigned, negative, record.width, record.flags);
}

std::string& operator<<(std::string& s, const utfInt& record) {
  const size_t start = s.size();
  // Value 0 with precision 0 prints no digits, as in printf; only the width is filled with spaces.
  if (record.value == 0 && record.precision == 0) {
    if (record.width > 0)
      s.append(static_cast<size_t>(record.width), ' ');
    return s;
  }
  // 'i' is read as 'd'. Only 'd' is signed; the other conversions print the value's 64 bits as
  // unsigned.
  const char conv = record.conversion == 'i' ? 'd' : record.conversion;
  const bool isSigned = conv == 'd';
  bool negative = false;
  uint64_t magnitude = static_cast<uint64_t>(record.value);
  if (isSigned && record.value < 0) {
    negative = true;
    // Negating in unsigned arithmetic gives the most negative value its true magnitude, 2^63,
    // without overflow.
    magnitude = 0 - magnitude;
  }
  unsigned radix = 10;
  if (conv == 'x' || conv == 'X')
    radix = 16;
  else if (conv == 'b')
    radix = 2;
  else if (conv == 'o')
    radix = 8;

  // 64 digits cover the longest case, a 64-bit value in base 2.
  char buf[64];
  size_t n = 0;
  do {
    char c = kDigits[magnitude % radix];
    // kDigits is upper case; 'x' lowers the letters and 'X' keeps them.
    if (conv == 'x' && c >= 'A')
      c = static_cast<char>(c - 'A' + 'a');
    buf[n++] = c;
    magnitude /= radix;
  } while (magnitude != 0);

  // The 0x or 0X prefix comes before the precision zeros; the width padding is later inserted in
  // front of the prefix.
  if ((record.flags & utfFmtBit(utfFmt::Alternate)) && (conv == 'x' || conv == 'X')) {
    s += '0';
    s += conv;
  }
  // Precision is a minimum digit count: 7 at precision 3 gives 007.
  if (record.precision >= 0 && n < static_cast<size_t>(record.precision))
    s.append(static_cast<size_t>(record.precision) - n, '0');
  while (n > 0)
    s += buf[--n];
  utfPad(s, start, isSigned, negative, record);
  return s;
}

std::string& operator<<(std::string& s, const utfFlt& record) {
  const size_t start = s.size();
  // NaN and infinities are written without sign or padding.
  if (std::isnan(record.value)) {
    s += "NaN";
    return s;
  }
  if (std::isinf(record.value)) {
    s += "\xE2\x88\x9E"; // ∞
    return s;
  }
  // Negative zero compares equal to zero, so it prints without a minus sign.
  const bool negative = !(record.value >= 0);
  const bool alternate = record.flags & utfFmtBit(utfFmt::Alternate);
  // DotPoint forces '.'; otherwise the locale's decimal separator is used, whatever its length.
  const std::string_view separator = (record.flags & utfFmtBit(utfFmt::DotPoint))
                                         ? std::string_view(".")
                                         : std::string_view(utfLocaleTable()[utfLocale::Decimal]);
  const char conv = record.conversion;
  const bool general = conv == 'g' || conv == 'G';
  bool exponent = conv == 'e' || conv == 'E';
  const bool upper = conv == 'E' || conv == 'G';
  // A negative precision counts as 0.
  int64_t p = std::max(record.precision, 0);

  // One rounding, half up. Below 1, exponent and general styles count their
  // precision from the first significant digit, so small values keep their
  // digits instead of rounding away to zero.
  Decimal x = ExactDecimal(std::fabs(record.value));
  // Example: 0.0012345 with 'e' at precision 2 rounds at 10^-5, which keeps the digits 123 at
  // exp10 -3.
  if ((exponent || general) && !x.IsZero() && x.exp10 < 0) {
    const int64_t afterFirst = general ? std::max<int64_t>(p, 1) - 1 : p;
    RoundAt(x, afterFirst - x.exp10);
  } else {
    RoundAt(x, p);
  }
  // The power of ten of the first digit after rounding, which may have carried up one place.
  const int64_t e = x.IsZero() ? 0 : x.exp10;

  if (general) {
    // Here precision counts significant digits, with 0 taken as 1. The exponent form is chosen
    // when e is below -4 or reaches that count, and p becomes the number of fraction digits.
    // Example: 1.5 at 'g' precision 6 gives e 0 and p 5.
    const int64_t P = p == 0 ? 1 : p;
    exponent = e < -4 || e >= P;
    p = exponent ? P - 1 : P - 1 - e;
  }

  // Integer digits, then p truncated fraction digits.
  int64_t place = 0;
  // The exponent style prints the first significant digit alone. The fixed style prints every
  // digit from 10^e down to 10^0, or a single 0 for values below 1.
  if (exponent) {
    s += x.DigitAt(e);
    place = e - 1;
  } else if (e >= 0 && !x.IsZero()) {
    for (int64_t i = e; i >= 0; --i)
      s += x.DigitAt(i);
    place = -1;
  } else {
    s += '0';
    place = -1;
  }
  // Fraction digits are read straight from the rounded value, so places beyond its digits read as
  // 0.
  if (p > 0) {
    s += separator;
    const size_t fractionStart = s.size();
    for (int64_t i = 0; i < p; ++i)
      s += x.DigitAt(place - i);
    // Without Alternate, the general style drops trailing zeros and then a bare separator.
    // Example: 1.50000 becomes 1.5, and the mantissa 1.0 of 100 at 'g' precision 2 becomes 1.
    if (general && !alternate) {
      size_t end = s.size();
      while (end > fractionStart && s[end - 1] == '0')
        --end;
      if (end == fractionStart)
        end -= separator.size();
      s.resize(end);
    }
  } else if (alternate) {
    // Alternate keeps the separator even when no fraction digits follow.
    s += separator;
  }
  if (exponent) {
    s += upper ? 'E' : 'e';
    // Plus makes the exponent always carry its sign.
    s << utfInt(2, 0, utfFmtBit(utfFmt::Plus), 'd', e);
  }
  // Padding spans the whole number, exponent included, and adds the minus sign found at the start.
  utfPad(s, start, true, negative, record);
  return s;
}
