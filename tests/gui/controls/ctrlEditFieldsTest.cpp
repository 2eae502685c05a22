// The overwrite edits' rules without a window: texts, parsing, digit rules,
// caret positions and wheel weights of the date, coordinate and time edits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/timeDate.h"
#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Rules.h"
#include "tests/gui/controls/ctrlEditRegional.h"

namespace {

namespace F = ctrlEditFields;
using ctrlEditRules::Decode;
using ctrlEditRules::Encode;

// Date formats with '/' and style 0, the all-digit DD/MM/YYYY form the expectations below show.
// Jdn turns a year, month and day into the day number that DateText, DateParse and DateWheel work
// on.
std::string Date(uint32_t jdn) { return F::DateText(jdn, U'/', 0); }
uint32_t Jdn(int y, int m, int d) { return F::DateJdn(y, m, d); }

// Types `digit` at p; returns the text, or "refused".
std::string DateType(const char* text, size_t p, char32_t digit) {
  // Decode turns the text into code points so that p counts characters, not UTF-8 bytes. DateDigit
  // edits s in place and returns false on refusal, and the edited text is then dropped.
  std::u32string s = Decode(text);
  return F::DateDigit(s, p, digit) ? Encode(s) : "refused";
}

// In DD/MM/YYYY, indices 0-1 are the day, 2 and 5 are separators, 3-4 the month and 6-9 the year.
// A tens digit that would make the unit too high clears the unit: 3 over the 2 of 25 gives 30, not
// 35. A digit that would give day 00, day 32, month 00 or month 13 is refused.
TEST(CtrlEditFields, DateDigits) {
  struct Row {
    const char* name;
    const char* text;
    size_t p;
    char32_t digit;
    const char* result;
  } rows[] = {
      {"3 at the day tens clears a high unit", "25/12/2024", 0, '3', "30/12/2024"},
      {"4 at the day tens", "25/12/2024", 0, '4', "refused"},
      {"2 after a 3", "30/12/2024", 1, '2', "refused"},
      {"day 00", "05/12/2024", 1, '0', "refused"},
      {"1 at the month tens clears a high unit", "15/07/2024", 3, '1', "15/10/2024"},
      {"month 13", "15/10/2024", 4, '3', "refused"},
      {"month 00", "15/05/2024", 4, '0', "refused"},
      {"year", "15/05/2024", 9, '9', "15/05/2029"},
      {"a separator", "15/05/2024", 2, '1', "refused"},
      {"past the end", "15/05/2024", 10, '1', "refused"},
      {"a short text", "1/5", 0, '1', "refused"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(DateType(r.text, r.p, r.digit), r.result) << r.name;
}

TEST(CtrlEditFields, DateTextParseAndWheel) {
  EXPECT_EQ(Date(Jdn(2024, 12, 25)), "25/12/2024");
  // The third argument picks the month form: 0 for digits, 1 for a short name and 2 for a full
  // name. The year is zero-padded to four digits, so 500 shows as 0500.
  EXPECT_EQ(F::DateText(Jdn(2024, 3, 5), U'/', 2), "05/March/2024");
  EXPECT_EQ(F::DateText(Jdn(2024, 3, 5), U'.', 1), "05.Mar.2024");
  EXPECT_EQ(F::DateText(Jdn(500, 1, 1), U'/', 0), "01/01/0500");
  // Applying 31/02/2024 keeps the day within the month.
  EXPECT_EQ(F::DateParse(Decode("31/02/2024")), Jdn(2024, 2, 29));
  // Garbage: day 0, month 13, year beyond 9999.
  EXPECT_EQ(F::DateParse(Decode("00/13/99999")), Jdn(9999, 12, 1));
  // DateJdn clamps instead of failing: month 0 and day 0 become 1, and year 12000 becomes 9999. In
  // the same way DateParse turns 00/13/99999 into 9999-12-01 above.
  EXPECT_EQ(F::DateJdn(2024, 0, 0), Jdn(2024, 1, 1));
  EXPECT_EQ(F::DateJdn(12000, 5, 5), Jdn(9999, 5, 5));

  // Here index is the code point under the caret in DD/MM/YYYY, and notches is the signed turn. A
  // month step from 31 January lands on the month's last day: 29 in 2024, 28 in 2023. At index 6,
  // 500 minus 1000 stops at year 1. Day steps saturate inside the month, at 29 going up and at 1
  // going down. Separators and indices past the fields leave the date unchanged.
  struct Row {
    const char* name;
    uint32_t from;
    size_t index;
    int notches;
    uint32_t to;
  } rows[] = {
      {"month up from 31 January, leap year", Jdn(2024, 1, 31), 4, 1, Jdn(2024, 2, 29)},
      {"month up from 31 January", Jdn(2023, 1, 31), 4, 1, Jdn(2023, 2, 28)},
      {"year thousands down from 0500", Jdn(500, 6, 1), 6, -1, Jdn(1, 6, 1)},
      {"day tens up saturates in the month", Jdn(2024, 2, 10), 0, 30, Jdn(2024, 2, 29)},
      {"year far up", Jdn(2024, 2, 10), 6, 100, F::DateLastJdn},
      {"a separator", Jdn(2024, 2, 10), 2, 1, Jdn(2024, 2, 10)},
      {"past the fields", Jdn(2024, 2, 10), 12, 1, Jdn(2024, 2, 10)},
      {"day down to the first", Jdn(2024, 2, 10), 1, -40, Jdn(2024, 2, 1)},
  };
  for (const Row& r : rows)
    EXPECT_EQ(F::DateWheel(r.from, r.index, r.notches), r.to) << r.name;
}

std::string Coord(double v, bool lat, unsigned decimals, bool focused) {
  return F::CoordText(v, lat, decimals, focused);
}

TEST(CtrlEditFields, CoordinateTexts) {
  // 0.4778 degrees is 28.668 minutes, and 0.668 minutes is 40.08 seconds, which rounds to 40 at
  // zero decimals.
  EXPECT_EQ(Coord(51.4778, true, 0, false), "51\xC2\xBA" "28\xE2\x80\xB2" "40\xE2\x80\xB3N");
  EXPECT_EQ(Coord(51.4778, true, 0, true), "51\xC2\xBA" "28\xE2\x80\xB2" "40\xE2\x80\xB3N");
  EXPECT_EQ(Coord(-0.0014, false, 1, true), "000\xC2\xBA" "00\xE2\x80\xB2" "05.0\xE2\x80\xB3W");
  {
    // The comma replaces the decimal entry only until the closing brace, where the destructor
    // restores it. The round trip at 2 decimals must come back within 0.01 second, which is
    // 0.01/3600 degree.
    ctrlEditRegional regional(utfLocale::Decimal, ",");
    EXPECT_EQ(Coord(-0.0014, false, 1, false), "0\xC2\xBA" "00\xE2\x80\xB2" "05,0\xE2\x80\xB3W");
    const double back = F::CoordParse(Decode(Coord(-12.3456, false, 2, true)), false);
    EXPECT_NEAR(back, -12.3456, 0.01 / 3600);
  }
  // Rounding carries through seconds, minutes and degrees.
  EXPECT_EQ(Coord(10.99999, true, 0, false), "11\xC2\xBA" "00\xE2\x80\xB2" "00\xE2\x80\xB3N");
  // 59.9996 seconds rounds to 60.000 at three decimals, which carries into one minute.
  EXPECT_EQ(Coord(59.9996 / 3600, true, 3, false), "0\xC2\xBA" "01\xE2\x80\xB2" "00.000\xE2\x80\xB3N");
  // The E is split into its own literal because E is a hex digit and would otherwise extend the
  // \xB3 escape.
  EXPECT_EQ(Coord(9.99999, false, 0, false), "10\xC2\xBA" "00\xE2\x80\xB2" "00\xE2\x80\xB3" "E");
  // Garbage from a receiver: no crash, no conversion of a non-finite value.
  EXPECT_EQ(Coord(std::nan(""), true, 0, false), "");
  EXPECT_EQ(Coord(std::numeric_limits<double>::infinity(), false, 0, false), "");
  EXPECT_EQ(Coord(166, true, 0, true), "166\xC2\xBA" "00\xE2\x80\xB2" "00\xE2\x80\xB3N");
  // An absurd decimals count is limited to MaxDecimals, so both texts have the same length.
  EXPECT_EQ(Coord(1.5, true, 4000000000u, false).size(),
            Coord(1.5, true, F::MaxDecimals, false).size());
}

// The tens digit of a latitude accepts 9 even though 95º is beyond 90. A units digit that makes 91
// is refused. Minute and second tens refuse 6. Longitude hundreds refuse 2, and 19x and 181 are
// refused.
TEST(CtrlEditFields, CoordinateDigits) {
  struct Row {
    const char* name;
    bool lat;
    const char* text;
    size_t p;
    char32_t digit;
    bool accepted;
  } rows[] = {
      {"9 at the latitude tens", true, "45\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3N", 0, '9', true},
      {"91", true, "90\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3N", 1, '1', false},
      {"minute tens 6", true, "45\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3N", 3, '6', false},
      {"second tens 6", true, "45\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3N", 6, '6', false},
      {"2 at the longitude hundreds", false, "045\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3" "E", 0,
       '2', false},
      {"19x", false, "145\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3" "E", 1, '9', false},
      {"181", false, "180\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3" "E", 2, '1', false},
      {"longitude minute tens", false, "045\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3" "E", 4, '6',
       false},
      {"the degree sign", true, "45\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3N", 2, '1', false},
      {"an empty field", true, "", 0, '1', false},
  };
  for (const Row& r : rows) {
    std::u32string s = Decode(r.text);
    EXPECT_EQ(F::CoordDigit(s, r.p, r.digit, r.lat), r.accepted) << r.name;
  }
  // 9 over the tens of 45º30′00″N gives 90º00′00″N once clamped and shown.
  std::u32string s = Decode("45\xC2\xBA" "30\xE2\x80\xB2" "00\xE2\x80\xB3N");
  ASSERT_TRUE(F::CoordDigit(s, 0, '9', true));
  // The edited text reads 95º30′00″, which parses to 95.5, and fmin clamps that to 90.
  const double v = std::fmin(F::CoordParse(s, true), 90.0);
  EXPECT_EQ(Coord(v, true, 0, true), "90\xC2\xBA" "00\xE2\x80\xB2" "00\xE2\x80\xB3N");
}

// Each weight is the degrees added by one notch at a caret index in 10º05′00″E. Minute tens are
// 10/60 = 1/6 and second units 1/3600.
TEST(CtrlEditFields, CoordinateWheelWeightsComeFromTheText) {
  const std::u32string ten = Decode("10\xC2\xBA" "05\xE2\x80\xB2" "00\xE2\x80\xB3" "E");
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 0), 10);
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 1), 1);
  // The degree sign weighs 0, so a turn there changes nothing.
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 2), 0);
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 3), 1.0 / 6);
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 4), 1.0 / 60);
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 7), 1.0 / 3600);
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(ten, 9), 1.0 / 3600); // past the seconds: the last digit
  // After a carry (9.99999 shows 10º) the tens weigh 10, not the units.
  const std::u32string carried = Decode(Coord(9.99999, false, 0, false));
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(carried, 0), 10);
  // Indices 0-2 are degrees, so index 0 weighs 100. Index 9 is the point, and index 11 is
  // hundredths of a second.
  const std::u32string decimals = Decode("179\xC2\xBA" "54\xE2\x80\xB2" "00.25\xE2\x80\xB3" "E");
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(decimals, 0), 100);
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(decimals, 9), 0); // the point
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(decimals, 11), 0.01 / 3600);
  // An empty text weighs 0 at any index.
  EXPECT_DOUBLE_EQ(F::CoordWheelWeight(Decode(""), 0), 0);
}

TEST(CtrlEditFields, OverwriteCaret) {
  const std::u32string s = Decode("25/12/2024");
  // A move from 1 to 2 lands on the separator and goes on to 3. A move from 3 to 2 goes back to 1.
  EXPECT_EQ(F::OverwriteCaret(s, 1, 2, 9), 3u); // rightward over the separator
  EXPECT_EQ(F::OverwriteCaret(s, 3, 2, 9), 1u); // leftward
  EXPECT_EQ(F::OverwriteCaret(s, 9, 10, 9), 9u); // never past the last
  const std::u32string c = Decode("51\xC2\xBA" "28\xE2\x80\xB2" "40\xE2\x80\xB3N");
  // In 51º28′40″N the last digit is at index 7 (size 10 minus 3), so a step to the ″ at 8 stays at
  // 7.
  EXPECT_EQ(F::OverwriteCaret(c, 7, 8, c.size() - 3), 7u); // never on the sign or the letter
  EXPECT_EQ(F::OverwriteCaret(Decode(""), 0, 3, 0), 0u);
}

// The value is in seconds, and minutes selects the M:SS form.
std::string Time(double v, unsigned decimals, bool focused, bool minutes = false) {
  return F::TimeText(v, decimals, focused, minutes, 2);
}

// 3725.4 s is 1 h 2 min 5.4 s. The unfocused text drops the hour's zero padding. 59.96 at one
// decimal rounds to 60.0 and carries into the minute. 86400 prints as 24:00:00 without wrapping.
// In M:SS, 6005 s is 100 min 5 s, so the minutes are not capped at 59.
TEST(CtrlEditFields, TimeTexts) {
  EXPECT_EQ(Time(3725.4, 1, false), "1:02:05.4");
  EXPECT_EQ(Time(3725.4, 1, true), "01:02:05.4");
  EXPECT_EQ(Time(59.96, 1, false), "0:01:00.0");
  EXPECT_EQ(Time(86400, 0, false), "24:00:00");
  EXPECT_EQ(Time(59.9996, 3, false), "0:01:00.000");
  EXPECT_EQ(Time(6005, 0, true, true), "100:05");
  EXPECT_EQ(Time(65, 0, false, true), "1:05");
  EXPECT_EQ(Time(65, 0, true, true), "01:05");
  EXPECT_EQ(Time(std::nan(""), 0, true), "");
  {
    // Even with " ." as the separator entry, the expected text has only '.' between the fields.
    ctrlEditRegional separator(utfLocale::TimeSeparator, " .");
    ctrlEditRegional decimal(utfLocale::Decimal, ",");
    EXPECT_EQ(Time(3725.4, 1, true), "01.02.05,4");
    EXPECT_DOUBLE_EQ(F::TimeParse(Decode("01.02.05,4"), false), 3725.4);
  }
  EXPECT_DOUBLE_EQ(F::TimeParse(Decode("01:02:05.4"), false), 3725.4);
  EXPECT_DOUBLE_EQ(F::TimeParse(Decode("100:05"), true), 6005);
  // An empty text parses as 0.
  EXPECT_DOUBLE_EQ(F::TimeParse(Decode(""), false), 0);
}

// Hour tens accept 2 but not 3. After a 2, units accept 3 but refuse 4. Minute and second tens
// refuse 6. In M:SS at 100 minutes the minutes take three digits, so index 2 is the third minute
// digit and the seconds tens move to index 4.
TEST(CtrlEditFields, TimeDigits) {
  struct Row {
    const char* name;
    const char* text;
    bool minutes;
    size_t p;
    char32_t digit;
    const char* result;
  } rows[] = {
      {"2 at the hour tens", "15:30:00", false, 0, '2', "20:30:00"},
      {"3 at the hour tens", "15:30:00", false, 0, '3', "refused"},
      {"24", "20:30:00", false, 1, '4', "refused"},
      {"23", "20:30:00", false, 1, '3', "23:30:00"},
      {"minute tens 6", "20:30:00", false, 3, '6', "refused"},
      {"second tens 6", "20:30:00", false, 6, '6', "refused"},
      {"a separator", "20:30:00", false, 2, '1', "refused"},
      {"M:SS second tens at 100 minutes", "100:05", true, 4, '7', "refused"},
      {"M:SS third minute digit", "100:05", true, 2, '9', "109:05"},
      {"M:SS second tens", "12:05", true, 3, '5', "12:55"},
  };
  for (const Row& r : rows) {
    std::u32string s = Decode(r.text);
    const std::string got = F::TimeDigit(s, r.p, r.digit, r.minutes) ? Encode(s) : "refused";
    EXPECT_EQ(got, r.result) << r.name;
  }
  // For 100:05 with minutes set, the colon before the seconds is at index 3.
  EXPECT_EQ(F::TimeSecondsSeparator(Decode("100:05"), true), 3u);
}

TEST(CtrlEditFields, TimeWheelWeights) {
  // In 9:15:00.5, index 0 is the hour units (3600), colons weigh 0, minute tens 600, minute units
  // 60, second tens 10, second units 1, and index 8 is tenths (0.1).
  const std::u32string nine = Decode("9:15:00.5");
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 0, false), 3600);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 1, false), 0);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 2, false), 600);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 3, false), 60);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 5, false), 10);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 6, false), 1);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(nine, 8, false), 0.1);
  const std::u32string twelve = Decode("12:15:00");
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(twelve, 0, false), 36000);
  // In M:SS, index 0 of 123:45 is hundreds of minutes (6000 s). Unlike the coordinate weights, an
  // index past the text weighs 0.
  const std::u32string m = Decode("123:45");
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(m, 0, true), 6000);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(m, 2, true), 60);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(m, 4, true), 10);
  EXPECT_DOUBLE_EQ(F::TimeWheelWeight(m, 9, true), 0);
}

TEST(CtrlEditFields, IntAtReadsLikeTheTextSays) {
  // Leading spaces are skipped, and the sign and digits are read up to the first non-digit. No
  // digit, or an index past the end, gives 0. Forty nines saturate; the expectation only asks for
  // more than 1e17.
  EXPECT_EQ(F::IntAt(Decode("  -12x"), 0), -12);
  EXPECT_EQ(F::IntAt(Decode("x"), 0), 0);
  EXPECT_EQ(F::IntAt(Decode("12"), 5), 0);
  EXPECT_GT(F::IntAt(Decode(std::string(40, '9')), 0), int64_t(1e17)); // saturates, no overflow
}

} // namespace
