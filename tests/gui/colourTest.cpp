/*
 * Tests colourScale, which multiplies each byte of a colour by num/den and saturates at 255. It
 * also tests colourBlend, which moves each byte from c0 toward c1 by num/den, with den passed
 * first, and clamps to 0..255. As the tables show, a fraction with a term above 255 for scale or
 * above 127 for blend is reduced before use. The division may land one above the exact quotient,
 * never below. All four bytes are treated alike, the top one included.
 */
#include "gui/colour.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ScaleCase {
  const char* name;
  COLORREF colour;
  unsigned num, den;
  COLORREF expected;
};

// Worked: 0x80 × 10 / 7 = 182.9 truncates to 0xB6, and 0x60 × 10 / 7 = 137.1 truncates to 0x89.
// 150/300 becomes 127/255, so 0x40 gives 31 (0x1F). 237 × 18 / 17 = 250.9, yet the expected result
// is 251 (0xFB).
const ScaleCase kScale[] = {
    {"button face brightened", 0x806060, 10, 7, 0xB68989},
    {"button face darkened", 0x806060, 6, 7, 0x6D5252},
    {"white saturates", 0xFFFFFF, 10, 7, 0xFFFFFF},
    {"one half truncates", 0x030201, 1, 2, 0x010100},
    {"den over 255 reduces num", 0x404040, 150, 300, 0x1F1F1F}, // as 127/255
    {"num over 255 reduces den", 0x404040, 510, 255, 0x808080}, // as 255/127
    {"approximation one above the quotient", 0x0000ED, 18, 17, 0x0000FB},
    {"top byte scaled like the others", 0x10000000, 2, 1, 0x20000000},
    {"black stays black", 0x000000, 200, 1, 0x000000},
};

TEST(ColourScale, Table) {
  for (const ScaleCase& c : kScale)
    EXPECT_EQ(colourScale(c.colour, c.num, c.den), c.expected) << c.name;
}

TEST(ColourScale, ReducedFractionMatchesTheReducedCall) {
  for (COLORREF c : {0x000000u, 0x123456u, 0x806060u, 0xFFFFFFu})
    EXPECT_EQ(colourScale(c, 150, 300), colourScale(c, 127, 255)) << std::hex << c;
}

TEST(ColourScale, WholeFractionsKeepTheColour) {
  for (COLORREF c : {0x000000u, 0x010203u, 0x604040u, 0xC08080u, 0xFFFFFFu, 0x7F80FEu})
    for (unsigned n : {1u, 2u, 7u, 17u, 255u})
      EXPECT_EQ(colourScale(c, n, n), c) << std::hex << c << " " << std::dec << n;
}

// The multiply-and-shift division is never below the exact quotient and at
// most one above it.
TEST(ColourScale, WithinOneOfTheExactQuotient) {
  // Sweeps den in steps of 3, num below twice den, and every seventh byte value. Only the blue
  // byte of the result is compared, and exact is clamped at 255 because the result saturates
  // there.
  for (unsigned den = 1; den <= 255; den += 3)
    for (unsigned num = 1; num < 2 * den && num <= 255; num += 5)
      for (unsigned b = 0; b < 256; b += 7) {
        const unsigned exact = std::min(b * num / den, 255u);
        const unsigned got = colourScale(b, num, den) & 0xFF;
        ASSERT_GE(got, exact) << b << "*" << num << "/" << den;
        ASSERT_LE(got, exact + 1) << b << "*" << num << "/" << den;
      }
}

struct BlendCase {
  const char* name;
  COLORREF c0, c1;
  unsigned den, num;
  COLORREF expected;
};

// Worked: 0x40 toward 0x80 by 2/3 is 64 + 42.7, giving 106 (0x6A), and by 4/3 it is 64 + 85.3,
// giving 149 (0x95). 255 toward 0 by 1/2 is 127.5, which rounds down to 127.
const BlendCase kBlend[] = {
    {"two thirds", 0x604040, 0xC08080, 3, 2, 0xA06A6A},
    {"focused frame, beyond c1", 0x604040, 0xC08080, 3, 4, 0xE09595},
    {"from black", 0x000000, 0xC08080, 3, 2, 0x805555},
    {"half way up rounds down", 0x000000, 0xFFFFFF, 2, 1, 0x7F7F7F},
    {"half way down rounds toward minus infinity", 0xFFFFFF, 0x000000, 2, 1, 0x7F7F7F},
    {"odd step half way", 0x101010, 0x131313, 2, 1, 0x111111},
    {"beyond c1 clamps at 255", 0x000000, 0xFFFFFF, 1, 2, 0xFFFFFF},
    {"beyond c1 clamps at 0", 0xFFFFFF, 0x000000, 1, 2, 0x000000},
    {"den over 127 reduces num", 0x000000, 0xFEFEFE, 254, 127, 0x7E7E7E}, // as 63/127
    {"approximation one above the quotient", 0x000000, 0x0000ED, 17, 18, 0x0000FB},
    {"top byte blended like the others", 0x00000000, 0x40000000, 2, 1, 0x20000000},
};

TEST(ColourBlend, Table) {
  for (const BlendCase& c : kBlend)
    EXPECT_EQ(colourBlend(c.c0, c.c1, c.den, c.num), c.expected) << c.name;
}

TEST(ColourBlend, HalfIsTheMeanRoundedDown) {
  for (unsigned a = 0; a < 256; a += 5)
    for (unsigned b = 0; b < 256; b += 3) {
      const unsigned mean = (a + b) / 2;
      // Plain numbers below 256 fill only the blue byte, so the result must be exactly the
      // truncated mean.
      ASSERT_EQ(colourBlend(a, b, 2, 1), mean) << a << " " << b;
    }
}

TEST(ColourBlend, EqualColoursStayForEveryFraction) {
  // Equal colours must stay put for every fraction, including 0, fractions above 1 and dens above
  // 127.
  for (COLORREF c : {0x000000u, 0x604040u, 0xFFFFFFu, 0x0080FFu})
    for (unsigned den : {1u, 2u, 3u, 7u, 127u, 400u})
      for (unsigned num : {0u, 1u, 2u, 4u, 127u})
        EXPECT_EQ(colourBlend(c, c, den, num), c)
            << std::hex << c << std::dec << " " << num << "/" << den;
}

TEST(ColourBlend, ZeroFractionKeepsTheFirstColour) {
  // A num of 0 must return c0 untouched, whatever c1 is.
  EXPECT_EQ(colourBlend(0x604040, 0xC08080, 3, 0), 0x604040u);
  EXPECT_EQ(colourBlend(0xC08080, 0x000000, 7, 0), 0xC08080u);
}

} // namespace
