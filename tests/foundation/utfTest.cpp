/*
 * Tests the UTF-8 helpers. Integer and floating-point records are formatted printf-style and
 * appended to a std::string through operator<<. Text is converted between UTF-8, UTF-16 (wchar_t)
 * and UTF-32. Strings are measured and edited by code point: length, offset, erase, insert,
 * replace and truncate. Most tests are tables of named cases run in a loop under SCOPED_TRACE, so
 * a failure names its case. Records are built either as {precision, width, flag bits, conversion,
 * value} or through the option constructors. While a RegionalDecimal object is in scope, records
 * without DotPoint use the separator it was given.
 */
#include "foundation/utf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "regionalDecimal.h"

namespace {

// Each option maps to one bit, and these masks are ORed together, as in kPlus | kZero, to give a
// record's flags.
constexpr uint16_t kAlt = utfFmtBit(utfFmt::Alternate);
constexpr uint16_t kDot = utfFmtBit(utfFmt::DotPoint);
constexpr uint16_t kPlus = utfFmtBit(utfFmt::Plus);
constexpr uint16_t kLeft = utfFmtBit(utfFmt::Left);
constexpr uint16_t kSpace = utfFmtBit(utfFmt::Space);
constexpr uint16_t kZero = utfFmtBit(utfFmt::ZeroFill);

// Builds a wide string one code unit at a time, so that lone or misordered surrogates can be
// given; each value is narrowed to wchar_t.
std::wstring Units(std::initializer_list<uint32_t> units) {
  std::wstring w;
  for (uint32_t u : units)
    w += static_cast<wchar_t>(u);
  return w;
}

// Appends the record to an empty string, so the result holds only that record's text and its
// padding.
std::string Format(const utfInt& r) {
  std::string s;
  s << r;
  return s;
}

std::string Format(const utfFlt& r) {
  std::string s;
  s << r;
  return s;
}

// ---- Option bits ---------------------------------------------------------------

TEST(UtfFmt, EachOptionSetsItsOwnBit) {
  struct Case {
    unsigned option;
    uint16_t bit;
  };
  // The mapping is not in option order: options 3 to 5 take bits 0x010 to 0x040, and option 6
  // takes 0x008. Option 12 and anything larger map to no bit.
  const Case cases[] = {{0, 0x001}, {1, 0x002},  {2, 0x004},  {3, 0x010},  {4, 0x020},
                        {5, 0x040}, {6, 0x008},  {7, 0x080},  {8, 0x100},  {9, 0x200},
                        {10, 0x400}, {11, 0x800}, {12, 0x000}, {200, 0x000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(utfFmtBit(static_cast<utfFmt>(c.option)), c.bit);
  }
  // Two single-bit options combine to 0x012, so utfFlags ORs the bits of its options.
  EXPECT_EQ(utfFlags(utfFmt::DotPoint, utfFmt::Left), 0x012);
}

// ---- Integer formatting ------------------------------------------------------------

struct IntCase {
  const char* name;
  utfInt record;
  const char* expected;
};

// Precision is a minimum digit count. A zero value at precision 0 has no digits at all, so only
// padding remains, while a negative precision still prints it as 0. u and X read the 64 bits as
// unsigned, so -1 gives 18446744073709551615. Zero fill goes after a sign but before the 0X
// prefix: precision 4 turns 31 into 001F, the prefix makes 0X001F, and two fill zeros reach width
// 8.
const IntCase kIntCases[] = {
    {"negative decimal", {1, 0, 0, 'd', -42}, "-42"},
    {"precision pads with zeros", {4, 0, 0, 'd', 7}, "0007"},
    {"zero fill after the sign", {1, 6, kZero, 'd', -42}, "-00042"},
    {"left justified", {1, 6, kLeft, 'd', 42}, "42    "},
    {"right justified", {1, 6, 0, 'd', 42}, "    42"},
    {"upper hex with precision", {16, 0, 0, 'X', 255}, "00000000000000FF"},
    {"alternate lower hex", {1, 0, kAlt, 'x', 255}, "0xff"},
    {"alternate upper hex", {1, 0, kAlt, 'X', 255}, "0XFF"},
    {"binary", {1, 0, 0, 'b', 5}, "101"},
    {"octal", {1, 0, 0, 'o', 8}, "10"},
    {"zero at precision 0 is only blanks", {0, 3, kPlus, 'd', 0}, "   "},
    {"zero at precision 0 without width", {0, 0, 0, 'd', 0}, ""},
    {"zero at precision 0, negative width", {0, -1, 0, 'd', 0}, ""},
    {"zero at negative precision", {-1, 0, 0, 'd', 0}, "0"},
    {"non-zero at precision 0", {0, 0, 0, 'd', 5}, "5"},
    {"i is d", {1, 0, 0, 'i', -3}, "-3"},
    {"most negative", {1, 0, 0, 'd', std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
    {"unsigned reads the bits", {1, 0, 0, 'u', -1}, "18446744073709551615"},
    {"hex reads the bits", {1, 0, 0, 'X', -1}, "FFFFFFFFFFFFFFFF"},
    {"unknown conversion is decimal", {1, 0, 0, 'q', 12}, "12"},
    {"plus", {1, 0, kPlus, 'd', 7}, "+7"},
    {"space", {1, 0, kSpace, 'd', 7}, " 7"},
    {"plus wins over space", {1, 0, kPlus | kSpace, 'd', 7}, "+7"},
    {"plus in width", {1, 5, kPlus, 'd', 7}, "   +7"},
    {"plus with zero fill", {1, 5, kPlus | kZero, 'd', 7}, "+0007"},
    {"zero fill without sign", {1, 5, kZero, 'd', 7}, "00007"},
    {"zero fill ignored with left", {1, 5, kZero | kLeft, 'd', -7}, "-7   "},
    {"no plus on unsigned", {1, 0, kPlus, 'u', 7}, "7"},
    {"zero fill before the 0X prefix", {4, 8, kZero | kAlt, 'X', 31}, "000X001F"},
    {"width smaller than number", {1, 2, 0, 'd', -12345}, "-12345"},
    {"negative width means none", {1, -5, 0, 'd', 3}, "3"},
    {"option constructor", utfInt(utfFmt::ZeroFill, utfFmt::None, 'd', -42, 6), "-00042"},
    {"option constructor, two options", utfInt(utfFmt::Left, utfFmt::Plus, 'd', 42, 5), "+42  "},
};

TEST(UtfInt, FormatsLikeTheTable) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Format(c.record), c.expected);
  }
}

// Width counts only the record's own text: neither "id=" nor the ',' between records reduces the
// five columns of -0003.
TEST(UtfInt, PadsOnlyTheNumberAppended) {
  std::string s = "id=";
  s << utfInt(1, 5, kZero, 'd', -3) << ',' << utfInt(1, 4, kLeft, 'x', 10) << "|";
  EXPECT_EQ(s, "id=-0003,a   |");
}

// ---- Floating-point formatting -------------------------------------------------------

struct FltCase {
  const char* name;
  utfFlt record;
  const char* expected;
};

// For values of 1 and above, e and g round at precision places after the decimal point and then
// cut any surplus significant digits. So 19999 at precision 2 rounds to 19999.00 and shows
// 1.99e+04, whereas 9.999 rounds to 10.00 and shows 1.00e+01. Fixed output prints every integer
// digit of the stored double, which is why 1e23 appears as 99999999999999991611392.
const FltCase kFltCases[] = {
    {"fixed", {6, 0, kDot, 'f', 3.14159265}, "3.141593"},
    {"negative rounding to zero keeps sign", {2, 0, kDot, 'f', -0.001}, "-0.00"},
    {"negative zero has no sign", {2, 0, kDot, 'f', -0.0}, "0.00"},
    {"precision 0 rounds half up", {0, 0, kDot, 'f', 2.5}, "3"},
    {"alternate keeps the separator", {0, 0, kAlt | kDot, 'f', 2.0}, "2."},
    {"exponent", {2, 0, kDot, 'e', 12345.678}, "1.23e+04"},
    {"exponent mantissa truncated", {2, 0, kDot, 'e', 19999.0}, "1.99e+04"},
    {"upper exponent", {2, 0, kDot, 'E', 12345.678}, "1.23E+04"},
    {"three-digit exponent", {2, 0, kDot, 'e', 1e100}, "1.00e+100"},
    {"exponent of zero", {2, 0, kDot, 'e', 0.0}, "0.00e+00"},
    {"general small fixed", {6, 0, kDot, 'g', 0.0001}, "0.0001"},
    {"general switches to exponent", {6, 0, kDot, 'g', 0.00001}, "1e-05"},
    {"general upper", {6, 0, kDot, 'G', 0.00001}, "1E-05"},
    {"general truncates", {6, 0, kDot, 'g', 123456.789}, "123456"},
    {"general large", {6, 0, kDot, 'g', 1234567.0}, "1.23456e+06"},
    {"general strips zeros and separator", {6, 0, kDot, 'g', 100.0}, "100"},
    {"general alternate keeps zeros", {6, 0, kAlt | kDot, 'g', 100.0}, "100.000"},
    {"general keeps a needed fraction", {6, 0, kDot, 'g', 2.5}, "2.5"},
    {"general zero", {6, 0, kDot, 'g', 0.0}, "0"},
    {"general precision 0 is 1", {0, 0, kDot, 'g', 0.5}, "0.5"},
    {"general 17 digits", {17, 0, kDot, 'g', 123.456}, "123.456"},
    {"general 17 digits below 1", {17, 0, kDot, 'g', 0.1}, "0.10000000000000001"},
    {"general 8 digits, absolute rounding above 1", {8, 0, kDot, 'g', 51.123456789}, "51.123456"},
    // Below 1, exponent and general styles round at their own digits.
    {"small exponent keeps its digits", {2, 0, kDot, 'e', 0.000123}, "1.23e-04"},
    {"small general keeps its digits", {6, 0, kDot, 'g', 1.234567e-7}, "1.23457e-07"},
    {"small exponent rounds up a decade", {2, 0, kDot, 'e', 0.0009999}, "1.00e-03"},
    {"small general rounds up to 1", {6, 0, kDot, 'g', 0.9999999}, "1"},
    {"smallest denormal", {2, 0, kDot, 'e', 4.9406564584124654e-324}, "4.94e-324"},
    // Rounding works on the exact value of the double.
    {"exact tie rounds up", {2, 0, kDot, 'f', 0.125}, "0.13"},
    {"below the tie rounds down", {2, 0, kDot, 'f', 2.675}, "2.67"},
    {"rounding carries", {2, 0, kDot, 'f', 9.999}, "10.00"},
    {"rounding carries into the exponent", {2, 0, kDot, 'e', 9.999}, "1.00e+01"},
    {"exponent from the exact digits", {2, 0, kDot, 'e', 1e23}, "9.99e+22"},
    {"integer digits are exact", {0, 0, kDot, 'f', 1e23}, "99999999999999991611392"},
    {"huge value at precision 1", {1, 0, kDot, 'e', 1e308}, "1.0e+308"},
    {"largest double fixed", {1, 0, kDot, 'f', DBL_MAX},
     "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
     "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
     "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.0"},
    {"plus", {2, 0, kPlus | kDot, 'f', 1.5}, "+1.50"},
    {"space", {2, 0, kSpace | kDot, 'f', 1.5}, " 1.50"},
    {"zero fill", {2, 8, kZero | kDot, 'f', -1.5}, "-0001.50"},
    {"left", {2, 8, kLeft | kDot, 'f', 1.5}, "1.50    "},
    {"width after the exponent", {1, 10, kDot, 'e', 25.0}, "   2.5e+01"},
    {"NaN has no sign or width", {2, 10, kPlus | kDot, 'f', std::nan("")}, "NaN"},
    {"infinity has no sign or width", {2, 10, kDot, 'f', -INFINITY}, "\xE2\x88\x9E"},
    {"option constructor", utfFlt(utfFmt::DotPoint, utfFmt::None, 'f', 1.5, 0), "1.500000"},
    {"option constructor with precision", utfFlt(utfFmt::DotPoint, utfFmt::Left, 'f', 1.5, 8, 2), "1.50    "},
};

TEST(UtfFlt, FormatsLikeTheTable) {
  for (const FltCase& c : kFltCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Format(c.record), c.expected);
  }
}

TEST(UtfFlt, HighPrecisionShowsTheExactBinaryValue) {
  std::string expected = "0.1000000000000000055511151231257827021181583404541015625";
  // The exact binary value of 0.1 has 55 fraction digits. At precision 1000 the rest is zeros, so
  // the string is padded until 1000 digits follow "0.".
  expected.append(1000 - (expected.size() - 2), '0');
  EXPECT_EQ(Format(utfFlt(1000, 0, kDot, 'f', 0.1)), expected);
}

TEST(UtfFlt, RegionalSeparator) {
  RegionalDecimal arabic("\xD9\xAB"); // U+066B, two bytes
  struct Case {
    const char* name;
    utfFlt record;
    const char* expected;
  };
  // g removes the multi-byte separator as a whole when no fraction digits remain, and alternate
  // form keeps it even at precision 0.
  const Case cases[] = {
      {"fixed", {2, 0, 0, 'f', 1.5}, "1\xD9\xAB" "50"},
      {"general strips the whole separator", {6, 0, 0, 'g', 100.0}, "100"},
      {"general keeps it before digits", {6, 0, 0, 'g', 0.25}, "0\xD9\xAB" "25"},
      {"alternate at precision 0", {0, 0, kAlt, 'f', 2.0}, "2\xD9\xAB"},
      {"dot point overrides it", {2, 0, kDot, 'f', 1.5}, "1.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Format(c.record), c.expected);
  }
}

TEST(UtfFlt, AppendsAndPadsOnlyItsOwnNumber) {
  std::string s = "x=";
  // -2.25 is an exact tie at one decimal and rounds away from zero to -2.3. Width 6 then adds two
  // spaces before it, not before "x=".
  s << utfFlt(1, 6, kDot, 'f', -2.25) << ";";
  EXPECT_EQ(s, "x=  -2.3;");
}

// ---- Conversions -------------------------------------------------------------------------

struct To16Case {
  const char* name;
  std::string bytes;
  size_t count;
  std::wstring expected;
};

// count limits bytes, and a zero byte ends the input before count does. Decoding stops silently at
// the first stray, overlong, surrogate, out-of-range or cut-off sequence, and keeps the units
// decoded before it. A three-byte sequence with only two bytes inside count is dropped whole.
TEST(Utf8To16, DecodesAndStopsAtTheFirstInvalidByte) {
  const To16Case cases[] = {
      {"ascii", "abc", utfAll, L"abc"},
      {"two bytes", "\xC3\xA9", utfAll, Units({0xE9})},
      {"three bytes", "\xE2\x82\xAC", utfAll, Units({0x20AC})},
      {"four bytes become a pair", "\xF0\x9F\x98\x80", utfAll, Units({0xD83D, 0xDE00})},
      {"highest code point", "\xF4\x8F\xBF\xBF", utfAll, Units({0xDBFF, 0xDFFF})},
      {"last before surrogates", "\xED\x9F\xBF", utfAll, Units({0xD7FF})},
      {"first after surrogates", "\xEE\x80\x80", utfAll, Units({0xE000})},
      {"count limits", "abc", 2, L"ab"},
      {"count 0", "abc", 0, L""},
      {"zero byte stops", std::string("ab\0cd", 5), utfAll, L"ab"},
      {"stray continuation", "a\x80" "b", utfAll, L"a"},
      {"lead 11111xxx", "a\xF8" "b", utfAll, L"a"},
      {"bad continuation", "a\xC3" "A", utfAll, L"a"},
      {"sequence cut by count", "a\xE2\x82\xAC", 3, L"a"},
      {"sequence cut by the end", "a\xE2\x82", utfAll, L"a"},
      {"above 0x10FFFF", "a\xF4\x90\x80\x80", utfAll, L"a"},
      {"overlong NUL", "a\xC0\x80" "b", utfAll, L"a"},
      {"overlong two bytes", "a\xC1\xBF", utfAll, L"a"},
      {"overlong slash", "a\xE0\x80\xAF", utfAll, L"a"},
      {"overlong four bytes", "a\xF0\x8F\xBF\xBF", utfAll, L"a"},
      {"encoded high surrogate", "a\xED\xA0\x80", utfAll, L"a"},
      {"encoded low surrogate", "a\xED\xBF\xBF", utfAll, L"a"},
  };
  for (const To16Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ">" prefix shows that utf8To16 appends to out rather than replacing it.
    std::wstring out = L">";
    utf8To16(out, c.bytes.c_str(), c.count);
    EXPECT_EQ(out, L">" + c.expected);
  }
}

// A high surrogate needs a low one right after it and within count. Otherwise encoding stops at
// the high surrogate, as it does at a low surrogate with none before it. With two high surrogates,
// the valid pair after the first is never reached.
TEST(Utf16To8, EncodesAndStopsAtBrokenPairs) {
  struct Case {
    const char* name;
    std::wstring units;
    size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", L"abc", utfAll, "abc"},
      {"two bytes", Units({0xE9}), utfAll, "\xC3\xA9"},
      {"three bytes", Units({0x20AC}), utfAll, "\xE2\x82\xAC"},
      {"pair", Units({0xD83D, 0xDE00}), utfAll, "\xF0\x9F\x98\x80"},
      {"highest pair", Units({0xDBFF, 0xDFFF}), utfAll, "\xF4\x8F\xBF\xBF"},
      {"count limits", L"abc", 1, "a"},
      {"low surrogate first", Units({'a', 0xDC00, 'b'}), utfAll, "a"},
      {"high surrogate at the end", Units({'a', 0xD83D}), utfAll, "a"},
      {"pair cut by count", Units({'a', 0xD83D, 0xDE00}), 2, "a"},
      {"high surrogate before a letter", Units({'a', 0xD83D, 'b'}), utfAll, "a"},
      {"two high surrogates", Units({0xD83D, 0xD83D, 0xDE00}), utfAll, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = ">";
    utf16To8(out, c.units.c_str(), c.count);
    EXPECT_EQ(out, ">" + c.expected);
  }
}

// Values above 0x10FFFF and zero stop encoding, but a surrogate value is still written as three
// bytes.
TEST(Utf32To8, EncodesUpToTheLimit) {
  struct Case {
    const char* name;
    std::u32string text;
    size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"mixed", U"a\u00E9\u20AC\U0001F600", utfAll, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest", U"\U0010FFFF", utfAll, "\xF4\x8F\xBF\xBF"},
      {"above the highest stops", {U'a', char32_t(0x110000), U'b'}, utfAll, "a"},
      {"surrogate value encoded unchecked", {char32_t(0xD800)}, utfAll, "\xED\xA0\x80"},
      {"count limits", U"abc", 2, "ab"},
      {"zero stops", {U'a', 0, U'b'}, utfAll, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    utf32To8(out, c.text.data(), c.count);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(UtfConversions, EveryCodePointSurvivesTheRoundTrip) {
  std::u32string all;
  // Zero is left out because it ends every conversion, and surrogates because they are not code
  // points.
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF)
      all += cp;
  }
  std::string utf8;
  utf32To8(utf8, all.c_str(), utfAll);
  std::wstring utf16;
  utf8To16(utf16, utf8.c_str(), utfAll);
  // Each of the 0x10FFFF - 0xFFFF = 0x100000 code points above 0xFFFF takes two UTF-16 units, so
  // the UTF-16 length exceeds the code-point count by exactly that many.
  EXPECT_EQ(utf16.size(), all.size() + (0x10FFFF - 0xFFFF));
  std::string back;
  utf16To8(back, utf16.c_str(), utfAll);
  EXPECT_EQ(back, utf8);
  EXPECT_EQ(utfLength(utf8.c_str(), utfAll), all.size());
}

// ---- Code-point editing ----------------------------------------------------------------------

// "aé€😀b": code points at byte offsets 0, 1, 3, 6, 10; 11 bytes.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";

// utfLength counts lead bytes within count bytes and stops at a zero byte. Count 4 of kMixed
// covers 'a', the two-byte letter and the first byte of the three-byte one, which still counts,
// giving 3. Lone continuation bytes count 0.
TEST(UtfLength, CountsCodePointStarts) {
  struct Case {
    const char* name;
    std::string text;
    size_t count;
    size_t expected;
  };
  const Case cases[] = {
      {"mixed", kMixed, utfAll, 5},
      {"count 0", kMixed, 0, 0},
      {"count cuts a sequence", kMixed, 4, 3},
      {"stops at a zero byte", std::string("ab\0cd", 5), 5, 2},
      {"continuation bytes alone", "\x80\x80", utfAll, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utfLength(c.text.c_str(), c.count), c.expected);
  }
}

// utfOffset returns the byte where code point index starts, or the text's length when index is
// past the end. Leading continuation bytes are skipped, so index 0 of "\x80ab" is byte 1.
TEST(UtfOffset, FindsTheByteOfACodePoint) {
  struct Case {
    const char* name;
    std::string text;
    size_t index;
    size_t expected;
  };
  const Case cases[] = {
      {"first", kMixed, 0, 0},  {"second", kMixed, 1, 1},        {"third", kMixed, 2, 3},
      {"fourth", kMixed, 3, 6}, {"fifth", kMixed, 4, 10},        {"end", kMixed, 5, 11},
      {"beyond the end", kMixed, 99, 11},
      {"leading continuation skipped", "\x80" "ab", 0, 1},
      {"stops at a zero byte", std::string("ab\0cd", 5), 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utfOffset(c.text.c_str(), c.index), c.expected);
  }
}

// index and count are in code points. A count reaching past the end, utfAll included, erases to
// the end, and an index at or past the end changes nothing.
TEST(UtfErase, RemovesWholeCodePoints) {
  struct Case {
    const char* name;
    size_t index;
    size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"one multi-byte", 1, 1, "a\xE2\x82\xAC\xF0\x9F\x98\x80" "b"},
      {"two in the middle", 2, 2, "a\xC3\xA9" "b"},
      {"count past the end", 3, 99, "a\xC3\xA9\xE2\x82\xAC"},
      {"largest count", 1, utfAll, "a"},
      {"count 0", 1, 0, kMixed},
      {"index at the end", 5, 1, kMixed},
      {"index past the end", 9, 1, kMixed},
      {"everything", 0, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = kMixed;
    utfErase(s, c.index, c.count);
    EXPECT_EQ(s, c.expected);
  }
}

// Index 2 in "a" followed by a two-byte letter lies after both code points, at byte 3. An index
// beyond the end appends, and code point 0 or a value above 0x10FFFF inserts nothing.
TEST(UtfInsert, InsertsAtACodePoint) {
  struct Case {
    const char* name;
    size_t index;
    char32_t cp;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii at the start", 0, U'x', "xa\xC3\xA9"},
      {"after a two-byte code point", 2, U'x', "a\xC3\xA9x"},
      {"four bytes in the middle", 1, 0x1F600, "a\xF0\x9F\x98\x80\xC3\xA9"},
      {"beyond the end appends", 7, U'x', "a\xC3\xA9x"},
      {"zero inserts nothing", 1, 0, "a\xC3\xA9"},
      {"above the highest inserts nothing", 1, 0x110000, "a\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = "a\xC3\xA9";
    utfInsert(s, c.index, c.cp);
    EXPECT_EQ(s, c.expected);
  }
}

// Every match is replaced, and the byte length may grow or shrink. A target of 0 deletes each
// match, while a source of 0 or above 0x10FFFF matches nothing.
TEST(UtfReplace, ReplacesEveryOccurrence) {
  struct Case {
    const char* name;
    std::string text;
    char32_t from;
    char32_t to;
    std::string expected;
  };
  const Case cases[] = {
      {"key characters", "a=b\tc\r\nd=", U'=', U'_', "a_b\tc\r\nd_"},
      {"multi-byte to ascii", "\xC3\xA9t\xC3\xA9", 0xE9, U'e', "ete"},
      {"ascii to multi-byte", "a.b.", U'.', 0x20AC, "a\xE2\x82\xAC" "b\xE2\x82\xAC"},
      {"zero deletes", "a=b==", U'=', 0, "ab"},
      {"same code point leaves it", "a=b", U'=', U'=', "a=b"},
      {"nothing to replace", "abc", U'=', U'_', "abc"},
      {"from zero leaves it", "abc", 0, U'_', "abc"},
      {"from above the highest leaves it", "abc", 0x110000, U'_', "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = c.text;
    utfReplace(s, c.from, c.to);
    EXPECT_EQ(s, c.expected);
  }
}

// The text is cut to at most maxBytes, and then any trailing incomplete sequence is dropped. A
// limit of 4 on "a" plus a four-byte sequence keeps only "a", while a limit of 5 keeps all five
// bytes.
TEST(UtfTruncate, NeverSplitsASequence) {
  struct Case {
    const char* name;
    std::string text;
    size_t maxBytes;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii cut exactly", "abcdef", 4, "abcd"},
      {"ascii at the limit", "abcd", 4, "abcd"},
      {"under the limit", "ab", 4, "ab"},
      {"limit 0", "ab", 0, ""},
      {"two-byte split", "a\xC3\xA9", 2, "a"},
      {"three-byte split after one", "a\xE2\x82\xAC", 2, "a"},
      {"three-byte split after two", "a\xE2\x82\xAC", 3, "a"},
      {"four-byte split after one", "a\xF0\x9F\x98\x80", 2, "a"},
      {"four-byte split after two", "a\xF0\x9F\x98\x80", 3, "a"},
      {"four-byte split after three", "a\xF0\x9F\x98\x80", 4, "a"},
      {"four-byte whole", "a\xF0\x9F\x98\x80" "b", 5, "a\xF0\x9F\x98\x80"},
      {"lead as the first byte", "\xE2\x82\xAC", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = c.text;
    utfTruncate(s, c.maxBytes);
    EXPECT_EQ(s, c.expected);
  }
}

TEST(UtfTruncate, EveryLimitLeavesWholeCodePoints) {
  for (size_t limit = 0; limit <= kMixed.size() + 1; ++limit) {
    SCOPED_TRACE(limit);
    std::string s = kMixed;
    utfTruncate(s, limit);
    EXPECT_LE(s.size(), limit);
    // For each limit from 0 to one past kMixed's size, the result must be the longest prefix made
    // of whole code points. The expected prefix is rebuilt from the result's own code-point count
    // through utfOffset.
    EXPECT_EQ(s, kMixed.substr(0, utfOffset(kMixed.c_str(), utfLength(s.c_str(), utfAll))));
    std::wstring wide;
    utf8To16(wide, s.c_str(), utfAll);
    std::string back;
    utf16To8(back, wide.c_str(), utfAll);
    EXPECT_EQ(back, s); // decodes completely
  }
}

// A null const char* appends the text "(null)" instead of being read, and a char appends one byte.
TEST(UtfAppend, TextAndCharacters) {
  std::string s;
  const char* missing = nullptr;
  s << "a" << missing << 'b' << std::string("cd");
  EXPECT_EQ(s, "a(null)bcd");
}

} // namespace
