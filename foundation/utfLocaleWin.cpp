#include "foundation/utfLocale.h"

#include <windows.h>

#include "foundation/utf.h"

namespace {

// mingw's std::locale cannot be built from a Windows locale name, so every
// entry is read from the user's regional settings directly.
std::string LocaleText(LCTYPE type) {
  wchar_t buf[128];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, 128);
  std::string text;
  if (n > 0)
    utf16To8(text, buf, static_cast<size_t>(n));
  return text;
}

} // namespace

utfLocale::utfLocale() {
  // One code point, as number formatting and reading expect.
  const std::string decimal = LocaleText(LOCALE_SDECIMAL);
  entries[Decimal] = decimal.empty() ? "." : decimal.substr(0, utfOffset(decimal.c_str(), 1));
  for (LCTYPE m = 0; m < 12; ++m) {
    entries[Month + m] = LocaleText(LOCALE_SMONTHNAME1 + m);
    entries[MonthAbbr + m] = LocaleText(LOCALE_SABBREVMONTHNAME1 + m);
  }
  // Windows numbers its day names from Monday; the table starts on Sunday.
  for (LCTYPE d = 0; d < 7; ++d) {
    const LCTYPE windowsDay = (d + 6) % 7;
    entries[Day + d] = LocaleText(LOCALE_SDAYNAME1 + windowsDay);
    entries[DayAbbr + d] = LocaleText(LOCALE_SABBREVDAYNAME1 + windowsDay);
    entries[DayShortest + d] = LocaleText(LOCALE_SSHORTESTDAYNAME1 + d);
  }
  entries[DateSeparator] = LocaleText(LOCALE_SDATE);
  entries[ListSeparator] = LocaleText(LOCALE_SLIST);
  entries[TimeSeparator] = LocaleText(LOCALE_STIME);
  FillGaps();
}
