/*
 * Checks the num module's integer-to-text and text-to-double conversions against tables of cases.
 * Each row carries a name that SCOPED_TRACE prints on failure, along with the radix, minimum digit
 * count or dotOnly flag passed to the converter. Output buffers are filled with 'x' first, so
 * bytes the converter leaves alone show up. Parse tests also check how far the end pointer moved.
 * Further tests cover regional separators, fraction rounding, signed zero, exponent chains tens of
 * thousands deep and fractions hundreds of digits long.
 */
#include "foundation/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "regionalDecimal.h"

namespace {

// Chooses which of the three converters Convert calls for a row.
enum class Kind { I32, U32, U64 };

struct ToStrCase {
  const char* name;
  Kind kind;
  uint64_t bits; // the value's bit pattern; I32 uses the low 32 bits
  int radix;
  unsigned minDigits;
  const char* expected;
};

// Signed rows show that only radix 10 writes a minus sign. Other radixes print the
// two's-complement pattern, so -1 in hex is "FFFFFFFF". The sign comes before the padding zeros,
// so -5 with three digits is "-005".
const ToStrCase kToStr[] = {
    {"hex with leading zeros", Kind::U64, 0xFF, 16, 16, "00000000000000FF"},
    {"zero without minimum", Kind::U64, 0, 10, 0, "0"},
    {"zero with minimum", Kind::U32, 0, 2, 5, "00000"},
    {"largest 64-bit decimal", Kind::U64, ~0ull, 10, 0, "18446744073709551615"},
    {"largest 64-bit radix 36", Kind::U64, ~0ull, 36, 0, "3W5E11264SGSF"},
    {"largest 32-bit binary", Kind::U32, 0xFFFFFFFF, 2, 0, "11111111111111111111111111111111"},
    {"minimum shorter than digits", Kind::U32, 12345, 10, 3, "12345"},
    {"minus one in hex is its pattern", Kind::I32, 0xFFFFFFFF, 16, 0, "FFFFFFFF"},
    {"minus one in binary", Kind::I32, 0xFFFFFFFF, 2, 0, "11111111111111111111111111111111"},
    {"negative decimal, sign before zeros", Kind::I32, static_cast<uint32_t>(-5), 10, 3, "-005"},
    {"most negative decimal", Kind::I32, 0x80000000, 10, 0, "-2147483648"},
    {"most negative in hex", Kind::I32, 0x80000000, 16, 0, "80000000"},
    {"radix 36 digit", Kind::I32, 35, 36, 0, "Z"},
    {"positive signed", Kind::I32, 42, 10, 0, "42"},
};

void Convert(const ToStrCase& c, char* buf) {
  switch (c.kind) {
  case Kind::I32:
    // The cast to uint32_t keeps the low 32 bits, and the cast to int32_t then reads them as
    // signed: 0xFFFFFFFF becomes -1.
    numI32ToStr(static_cast<int32_t>(static_cast<uint32_t>(c.bits)), c.radix, buf, c.minDigits);
    break;
  case Kind::U32:
    numU32ToStr(static_cast<uint32_t>(c.bits), c.radix, buf, c.minDigits);
    break;
  case Kind::U64:
    numU64ToStr(c.bits, c.radix, buf, c.minDigits);
    break;
  }
}

TEST(NumToStr, WritesDigitsLikeTheTable) {
  for (const ToStrCase& c : kToStr) {
    SCOPED_TRACE(c.name);
    char buf[80];
    // An 'x' left after the expected digits means no terminator was written.
    std::memset(buf, 'x', sizeof buf);
    Convert(c, buf);
    EXPECT_STREQ(buf, c.expected);
  }
}

TEST(NumToStr, RadixOutsideTwoToThirtySixWritesNothing) {
  for (int radix : {37, 1, 0, -10}) {
    for (Kind kind : {Kind::I32, Kind::U32, Kind::U64}) {
      SCOPED_TRACE(radix);
      char buf[8];
      std::memset(buf, 'x', sizeof buf);
      // All eight bytes must still be 'x', so a bad radix writes not even a terminator.
      Convert({"", kind, 123, radix, 4, ""}, buf);
      EXPECT_EQ(std::string(buf, sizeof buf), "xxxxxxxx");
    }
  }
}

struct ParseCase {
  const char* name;
  const char* text;
  bool dotOnly;
  double expected;
  size_t end; // bytes consumed
};

TEST(NumStrToF64, ReadsLikeTheTable) {
  // The exponent is itself a full number with its own fraction and exponent: "2e1e1" reads the
  // exponent as 1e1 = 10, giving 2e10. A bare e, or e before a letter, is left unread. An e
  // followed by a sign is consumed even without a digit ("1e+x" ends at 3).
  const ParseCase cases[] = {
      {"blanks, sign, fraction, exponent", "  -12.5e2x", false, -1250, 9},
      {"e without digits is not consumed", "1e", false, 1, 1},
      {"e before a letter is not consumed", "1ex", false, 1, 1},
      {"exponent with a fraction", "1e+1.5", false, std::pow(10.0, 1.5), 6},
      {"chained exponents", "2e1e1", false, 2e10, 5},
      {"chained negative exponent", "1e2e-1", false, std::pow(10.0, 0.2), 6},
      {"lone plus", "+", false, 0, 1},
      {"tabs and blanks", "\t 7", false, 7, 3},
      {"upper E", "1.5E-2", false, 0.015, 6},
      {"fraction only", ".5", false, 0.5, 2},
      {"trailing separator", "7.", false, 7, 2},
      {"digits stop at a letter", "12abc", false, 12, 2},
      {"high byte is no digit", "1\xB2", false, 1, 1},
      {"letters only", "abc", false, 0, 0},
      {"blanks only", "  ", false, 0, 2},
      {"separator without digits", ".", false, 0, 0},
      {"sign and separator without digits", " +.e5", false, 0, 2},
      {"exponent sign without digits", "1e+x", false, 1, 3},
      {"overflow", "1e400", false, HUGE_VAL, 5},
      {"negative overflow", "-1e400", false, -HUGE_VAL, 6},
      {"underflow", "1e-400", false, 0, 6},
      {"long integer part", "123456789012345678901234567890", false, 1.2345678901234568e29, 30},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const char* end = nullptr;
    const double v = numStrToF64(c.text, &end, c.dotOnly);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, and infinities compare equal to
    // themselves.
    EXPECT_DOUBLE_EQ(v, c.expected);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
  }
}

TEST(NumStrToF64, FractionCarriesTheRoundingOfRepeatedTenths) {
  // 3 x 0.1, not 3 / 10: the two differ in the last bit.
  EXPECT_EQ(numStrToF64("0.3", nullptr, true), 3 * 0.1);
  EXPECT_NE(3 * 0.1, 0.3);
  // Two fraction digits scale by the tenth squared: 25 x (0.1 x 0.1), negated.
  EXPECT_EQ(numStrToF64("-0.25", nullptr, true), -(25 * (0.1 * 0.1)));
}

// The minus sign survives with no digits after it. The blank and the sign are consumed, so end is
// 2.
TEST(NumStrToF64, NoDigitsGiveSignedZero) {
  const char* end = nullptr;
  const char text[] = " -x";
  const double v = numStrToF64(text, &end, false);
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v));
  EXPECT_EQ(end, text + 2);
  EXPECT_FALSE(std::signbit(numStrToF64("+", nullptr, false)));
}

TEST(NumStrToF64, RegionalSeparator) {
  // The dot is always read as a separator. The comma is read only when dotOnly is false, and only
  // one separator is taken, so "3,2,5" stops at 3.
  RegionalDecimal comma(",");
  const ParseCase cases[] = {
      {"regional comma", "3,25", false, 3.25, 4},
      {"dot only stops at the comma", "3,25", true, 3, 1},
      {"dot still accepted", "3.25", false, 3.25, 4},
      {"dot only still reads the dot", "3.25", true, 3.25, 4},
      {"only one separator", "3,2,5", false, 3.2, 3},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(numStrToF64(c.text, &end, c.dotOnly), c.expected);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
  }
}

TEST(NumStrToF64, MultiByteRegionalSeparatorConsumesOneByte) {
  // The two-byte separator advances the parse by its first byte only. Its second byte is no digit,
  // so the value stays 3.
  RegionalDecimal arabic("\xD9\xAB");
  const char text[] = "3\xD9\xAB" "5";
  const char* end = nullptr;
  EXPECT_EQ(numStrToF64(text, &end, false), 3);
  EXPECT_EQ(end, text + 2);
}

TEST(NumStrToF64, LongExponentChainDoesNotExhaustTheStack) {
  // "1e1e1e...1": every exponent nests inside the previous one.
  std::string text;
  while (text.size() < 99999)
    text += "1e";
  // Cutting to an odd length leaves a final "1" with no e after it, so the appended 'x' is where
  // reading stops, at 99999. Each level gives 1e(previous), which overflows to HUGE_VAL.
  text.resize(99999);
  text += 'x';
  ASSERT_EQ(text.size(), 100000u);
  const char* end = nullptr;
  const double v = numStrToF64(text.c_str(), &end, true);
  EXPECT_EQ(v, HUGE_VAL);
  EXPECT_EQ(static_cast<size_t>(end - text.c_str()), 99999u);

  // A chain that ends in a negative exponent still folds from the right.
  std::string small = "5";
  // With every exponent -1 folded in from the right, the result stays finite, and every byte is
  // consumed.
  for (int i = 0; i < 20000; ++i)
    small += "e-1";
  EXPECT_TRUE(std::isfinite(numStrToF64(small.c_str(), &end, true)));
  EXPECT_EQ(static_cast<size_t>(end - small.c_str()), small.size());
}

TEST(NumStrToF64, VeryLongFractionsStayFinite) {
  // 400 digits after the separator must neither overflow nor turn into NaN: 1.000… and 0.999… both
  // land within 1e-12 of 1.
  const std::string zeros = "1." + std::string(400, '0');
  EXPECT_NEAR(numStrToF64(zeros.c_str(), nullptr, true), 1.0, 1e-12);
  const std::string nines = "0." + std::string(400, '9');
  const char* end = nullptr;
  EXPECT_NEAR(numStrToF64(nines.c_str(), &end, true), 1.0, 1e-12);
  EXPECT_EQ(static_cast<size_t>(end - nines.c_str()), nines.size());
  // A 1 in the 401st fractional place underflows to exactly zero.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(numStrToF64(tiny.c_str(), nullptr, true), 0.0);
}

} // namespace
