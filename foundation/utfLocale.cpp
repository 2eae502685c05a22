/*
 * Fills empty regional entries with fallbacks and holds the one shared table, built on the first
 * call to utfLocaleTable.
 */
#include "foundation/utfLocale.h"

#include "foundation/utf.h"

void utfLocale::FillGaps() {
  if (entries[DateSeparator].empty())
    entries[DateSeparator] = "/";
  if (entries[ListSeparator].empty())
    entries[ListSeparator] = ",";
  if (entries[TimeSeparator].empty())
    entries[TimeSeparator] = ":";
  for (size_t i = 0; i < 7; ++i) {
    std::string& shortest = entries[DayShortest + i];
    if (!shortest.empty())
      continue;
    // The shortest names start on Monday, the abbreviated ones on Sunday.
    const std::string& abbreviated = entries[DayAbbr + (i + 1) % 7];
    // For i = 0 (Monday) this reads DayAbbr + 1, so "Mon" gives "Mo"; the cut falls on a
    // code-point boundary.
    shortest = abbreviated.substr(0, utfOffset(abbreviated.c_str(), 2));
  }
}

utfLocale& utfLocaleTable() {
  static utfLocale table;
  return table;
}
