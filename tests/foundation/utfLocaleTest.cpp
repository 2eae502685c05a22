/*
 * Tests FillGaps on a private copy of the shared table. Empty separators receive "/", "," and ":",
 * empty shortest day names are derived from the abbreviations, and entries that already hold text
 * are left alone. The last test checks that utfLocaleTable returns the same object on every call.
 */
#include "foundation/utfLocale.h"

#include <gtest/gtest.h>

namespace {

TEST(UtfLocale, FillGapsPutsFallbacksIntoEmptyEntries) {
  // Copying into a local utfLocale keeps these edits away from the table that other tests read.
  utfLocale table = utfLocaleTable();
  table[utfLocale::DateSeparator].clear();
  table[utfLocale::ListSeparator].clear();
  table[utfLocale::TimeSeparator].clear();
  // Abbreviations longer than two code points, some of them multi-byte.
  const char* const abbreviations[7] = {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."};
  for (size_t d = 0; d < 7; ++d) {
    table[utfLocale::DayAbbr + d] = abbreviations[d];
    table[utfLocale::DayShortest + d].clear();
  }
  table[utfLocale::DayAbbr + 3] = "\xD1\x81\xD1\x80\xD0\xB4"; // "срд", Wednesday
  table.FillGaps();

  EXPECT_EQ(table[utfLocale::DateSeparator], "/");
  EXPECT_EQ(table[utfLocale::ListSeparator], ",");
  EXPECT_EQ(table[utfLocale::TimeSeparator], ":");
  // The shortest names start on Monday.
  const char* const expected[7] = {"Mo", "Di", "\xD1\x81\xD1\x80", "Do", "Fr", "Sa", "So"};
  for (size_t d = 0; d < 7; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(table[utfLocale::DayShortest + d], expected[d]);
  }
}

TEST(UtfLocale, FillGapsKeepsWhatThePlatformGave) {
  utfLocale table = utfLocaleTable();
  table[utfLocale::DateSeparator] = ".";
  table[utfLocale::ListSeparator] = ";";
  table[utfLocale::TimeSeparator] = "h";
  // A one-character name stays as given rather than being replaced from the abbreviations.
  table[utfLocale::DayShortest] = "M";
  table.FillGaps();
  EXPECT_EQ(table[utfLocale::DateSeparator], ".");
  EXPECT_EQ(table[utfLocale::ListSeparator], ";");
  EXPECT_EQ(table[utfLocale::TimeSeparator], "h");
  EXPECT_EQ(table[utfLocale::DayShortest], "M");
}

TEST(UtfLocale, TableIsBuiltOnce) {
  EXPECT_EQ(&utfLocaleTable(), &utfLocaleTable());
}

} // namespace
