/*
 * Checks on Windows that utfLocaleTable fills every one of its Count entries, that its decimal
 * separator is one code point, and, for an English user locale, that day and month names come in
 * the expected order.
 */
#include "foundation/utfLocale.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "foundation/utf.h"

namespace {

TEST(UtfLocaleWindows, EveryEntryIsFilled) {
  const utfLocale& table = utfLocaleTable();
  for (size_t i = 0; i < utfLocale::Count; ++i)
    EXPECT_FALSE(table[i].empty()) << "entry " << i;
  const std::string& decimal = table[utfLocale::Decimal];
  EXPECT_EQ(utfLength(decimal.c_str(), utfAll), 1u);
}

TEST(UtfLocaleWindows, EnglishDayNamesStartOnSunday) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
  if (name[0] != L'e' || name[1] != L'n')
    GTEST_SKIP() << "user locale is not English";
  const utfLocale& table = utfLocaleTable();
  EXPECT_EQ(table[utfLocale::Day], "Sunday");
  EXPECT_EQ(table[utfLocale::Day + 1], "Monday");
  EXPECT_EQ(table[utfLocale::DayAbbr + 6], "Sat");
  EXPECT_EQ(table[utfLocale::Month], "January");
  EXPECT_EQ(table[utfLocale::MonthAbbr + 11], "Dec");
  // The shortest day names start on Monday, while Day and DayAbbr start on Sunday.
  EXPECT_EQ(table[utfLocale::DayShortest], "Mo");
  EXPECT_EQ(table[utfLocale::DayShortest + 6], "Su");
}

} // namespace
