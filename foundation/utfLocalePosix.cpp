#include "foundation/utfLocale.h"

// The host build has no user regional settings to speak of: it uses a fixed
// English table, which also keeps the tests independent of the machine.
utfLocale::utfLocale() {
  static const char* const kMonths[12] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
  static const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
  entries[Decimal] = ".";
  for (size_t m = 0; m < 12; ++m) {
    entries[Month + m] = kMonths[m];
    entries[MonthAbbr + m] = std::string(kMonths[m], 3);
  }
  for (size_t d = 0; d < 7; ++d) {
    entries[Day + d] = kDays[d];
    entries[DayAbbr + d] = std::string(kDays[d], 3);
  }
  // Separators and the shortest day names come from the fallbacks.
  FillGaps();
}
