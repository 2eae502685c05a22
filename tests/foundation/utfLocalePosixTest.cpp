/*
 * Checks that the table from utfLocaleTable holds fixed English strings for separators, month
 * names and day names, and that none of its Count entries is empty. Each index is a base constant
 * plus an offset. Full and abbreviated day names start on Sunday, while the shortest names start
 * on Monday.
 */
#include "foundation/utfLocale.h"

#include <gtest/gtest.h>

namespace {

TEST(UtfLocaleHost, FixedEnglishTable) {
  struct Case {
    size_t index;
    const char* expected;
  };
  const Case cases[] = {
      {utfLocale::DateSeparator, "/"},     {utfLocale::Decimal, "."},
      {utfLocale::ListSeparator, ","},     {utfLocale::TimeSeparator, ":"},
      {utfLocale::Month, "January"},       {utfLocale::Month + 8, "September"},
      {utfLocale::Month + 11, "December"}, {utfLocale::MonthAbbr, "Jan"},
      {utfLocale::MonthAbbr + 4, "May"},   {utfLocale::MonthAbbr + 11, "Dec"},
      {utfLocale::Day, "Sunday"},          {utfLocale::Day + 3, "Wednesday"},
      {utfLocale::Day + 6, "Saturday"},    {utfLocale::DayAbbr, "Sun"},
      {utfLocale::DayAbbr + 6, "Sat"},     {utfLocale::DayShortest, "Mo"},
      {utfLocale::DayShortest + 5, "Sa"},  {utfLocale::DayShortest + 6, "Su"},
  };
  const utfLocale& table = utfLocaleTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(table[c.index], c.expected);
  }
  for (size_t i = 0; i < utfLocale::Count; ++i)
    EXPECT_FALSE(table[i].empty()) << "entry " << i;
}

} // namespace
