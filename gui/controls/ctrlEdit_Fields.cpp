/*
 * Holds the platform-neutral text rules of the date, coordinate and time edits. All of them work
 * on code-point strings, so that multi-byte separators keep fixed field positions. For each kind
 * there is a formatter that builds zero-padded fields with Digits and fixed-point seconds with
 * Units. A parser reads the fields at fixed or separator-found positions with IntAt and NumberAt.
 * A digit filter refuses or adjusts typed digits, and a wheel function maps a position to a step.
 * Separators and the decimal sign are looked up from the locale table through RegionalChar on each
 * call.
 */
#include "gui/controls/ctrlEdit_Fields.h"

#include <cmath>
#include <limits>

#include "foundation/num.h"
#include "foundation/timeDate.h"
#include "foundation/utf.h"
#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Rules.h"

namespace ctrlEditFields {

namespace {

constexpr char32_t kDegree = 0x00BA;
constexpr char32_t kMinute = 0x2032;
constexpr char32_t kSecond = 0x2033;

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// do/while gives "0" for zero; width only pads and never cuts a longer number.
std::u32string Digits(uint64_t v, unsigned width) {
  std::u32string s;
  do {
    s.insert(s.begin(), char32_t('0' + v % 10));
    v /= 10;
  } while (v);
  while (s.size() < width)
    s.insert(s.begin(), U'0');
  return s;
}

uint64_t Pow10(unsigned n) {
  uint64_t p = 1;
  // Callers clamp decimals to MaxDecimals, so the result is at most 10^9 here.
  while (n--)
    p *= 10;
  return p;
}

// Whole units of 10^-decimals, rounded half up; false when the value is
// not finite or too large for the fixed-point form.
bool Units(double v, unsigned decimals, uint64_t& units) {
  // Rounds half up on the magnitude: 12.345 at 2 decimals gives floor(1234.5 + 0.5) = 1235 units.
  // The sign is dropped, and 9e18 keeps the cast within uint64_t.
  const double scaled = std::floor(std::fabs(v) * double(Pow10(decimals)) + 0.5);
  if (!std::isfinite(scaled) || scaled >= 9.0e18)
    return false;
  units = uint64_t(scaled);
  return true;
}

// Seconds with their decimals: two integer digits at least.
std::u32string SecondsText(uint64_t units, unsigned decimals) {
  const uint64_t scale = Pow10(decimals);
  // With 3 decimals, 40500 units split into 40 and 500, giving "40.500" with the regional decimal
  // sign.
  std::u32string s = Digits(units / scale, 2);
  if (decimals) {
    s += RegionalChar(utfLocale::Decimal, U'.');
    s += Digits(units % scale, decimals);
  }
  return s;
}

// The number at code point `at` with the regional decimal read as '.'.
double NumberAt(const std::u32string& s, size_t at) {
  const char32_t decimal = RegionalChar(utfLocale::Decimal, U'.');
  std::string bytes;
  // Reading stops at the first non-ASCII code point, such as the seconds sign, so only the number
  // is parsed.
  for (size_t i = at; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c == decimal)
      bytes += '.';
    else if (c < 0x80)
      bytes += char(c);
    else
      break;
  }
  const double v = numStrToF64(bytes.c_str(), nullptr, true);
  return std::isfinite(v) ? v : 0;
}

size_t Find(const std::u32string& s, char32_t c, size_t from, size_t fallback) {
  const size_t i = s.find(c, from);
  return i == std::u32string::npos ? fallback : i;
}

// The time separators that split hours, minutes and seconds: the first
// `count` occurrences (the decimal separator may be the same character).
void TimeSeparators(const std::u32string& s, bool minutesForm, size_t& first, size_t& second) {
  const char32_t sep = RegionalChar(utfLocale::TimeSeparator, U':');
  first = Find(s, sep, 0, s.size());
  // In the minutes form there is a single separator, so both indexes name the same one.
  second = minutesForm ? first : Find(s, sep, first + 1, s.size());
}

} // namespace

char32_t RegionalChar(size_t entry, char32_t fallback) {
  // Skips plain, no-break and narrow no-break spaces, which some locales use as separators.
  for (const char32_t c : ctrlEditRules::Decode(utfLocaleTable()[entry]))
    if (c != ' ' && c != 0xA0 && c != 0x202F)
      return c;
  return fallback;
}

int64_t IntAt(const std::u32string& s, size_t at) {
  size_t i = at;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  int64_t v = 0;
  // The cap keeps v * 10 + 9 from overflowing; longer digit runs stay at the cap.
  constexpr int64_t kCap = std::numeric_limits<int64_t>::max() / 10 - 10;
  for (; i < s.size() && IsDigit(s[i]); ++i)
    v = v < kCap ? v * 10 + int64_t(s[i] - '0') : kCap;
  return negative ? -v : v;
}

size_t OverwriteCaret(const std::u32string& s, size_t caret, size_t target, size_t last) {
  // A target on a separator is pushed one further in the direction of travel: from caret 1 to
  // target 2 on ':' gives 3, and from caret 4 to target 2 gives 1.
  if (target < s.size() && !IsDigit(s[target])) {
    if (target < caret)
      target = target ? target - 1 : 0;
    else
      ++target;
  }
  return target < last ? target : last;
}

// ---- Date ----

uint32_t DateJdn(int64_t year, int64_t month, int64_t day) {
  // Each field is clamped into range in turn, and the day is clamped to that month: 2023-02-31
  // becomes 2023-02-28.
  year = year < 0 ? 0 : year > 9999 ? 9999 : year;
  month = month < 1 ? 1 : month > 12 ? 12 : month;
  const int64_t days = timeDate::DaysInMonth(int16_t(year), uint8_t(month));
  day = day < 1 ? 1 : day > days ? days : day;
  const uint32_t jdn = timeDate(int16_t(year), uint8_t(month), uint8_t(day)).JulianDay();
  return jdn < DateLastJdn ? jdn : DateLastJdn;
}

std::string DateText(uint32_t jdn, char32_t separator, int monthStyle) {
  timeDate date;
  date.FromJulianDay(jdn < DateLastJdn ? jdn : DateLastJdn);
  std::u32string s = Digits(date.day, 2);
  s += separator;
  std::string text = ctrlEditRules::Encode(s);
  const unsigned month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  // Month names are consecutive table entries starting at Month or MonthAbbr; an empty entry falls
  // back to two digits.
  const std::string& name =
      utfLocaleTable()[(monthStyle == 2 ? utfLocale::Month : utfLocale::MonthAbbr) + month - 1];
  if (monthStyle && !name.empty())
    text += name;
  else
    text += ctrlEditRules::Encode(Digits(month, 2));
  s.assign(1, separator);
  s += Digits(uint64_t(date.year < 0 ? 0 : date.year), 4);
  return text + ctrlEditRules::Encode(s);
}

// Fixed dd?mm?yyyy positions: day at 0, month at 3, year at 6, whatever the separator is.
uint32_t DateParse(const std::u32string& s) { return DateJdn(IntAt(s, 6), IntAt(s, 3), IntAt(s, 0)); }

bool DateDigit(std::u32string& s, size_t p, char32_t d) {
  // Only a digit placed over a digit of a text of at least ten code points is accepted.
  if (!IsDigit(d) || s.size() < 10 || p >= s.size() || !IsDigit(s[p]))
    return false;
  switch (p) {
  case 0:
    if (d > '3')
      return false;
    // A 3 typed into the tens of the day zeroes a units digit above 1, so 29 becomes 30 instead of
    // 39.
    if (d == '3' && s[1] > '1')
      s[1] = '0';
    break;
  case 1:
    // Refuses a day units digit that would make 32 to 39, or 00.
    if ((s[0] == '3' && d > '1') || (s[0] == '0' && d == '0'))
      return false;
    break;
  case 3:
    if (d > '1')
      return false;
    // A 1 typed into the tens of the month zeroes a units digit above 2, so 09 becomes 10.
    if (d == '1' && s[4] > '2')
      s[4] = '0';
    break;
  case 4:
    if ((s[3] == '1' && d > '2') || (s[3] == '0' && d == '0'))
      return false;
    break;
  default:
    break;
  }
  s[p] = d;
  return true;
}

uint32_t DateWheel(uint32_t jdn, size_t index, int n) {
  // Step per code point of dd/mm/yyyy; 0 marks a separator. Index 7, for example, moves the year
  // by 100 per notch.
  static const int64_t steps[] = {10, 1, 0, 10, 1, 0, 1000, 100, 10, 1};
  if (index >= 10 || steps[index] == 0 || n == 0)
    return jdn;
  timeDate date;
  date.FromJulianDay(jdn);
  int64_t field[3] = {date.day, date.month, date.year}; // by index / 3
  int64_t& f = field[index / 3];
  const int64_t delta = int64_t(n) * steps[index];
  if (n > 0) {
    f += delta;
    // Day and month overshoots only need a bound here, because DateJdn clamps them into range
    // afterwards.
    if (index < 6 && f > 255)
      f = 255;
    if (index >= 6 && f > 65535)
      return DateLastJdn;
  } else {
    f += delta;
    // Going down never leaves a field below 1, so the earliest reachable year is 1.
    if (f <= 0)
      f = 1;
  }
  return DateJdn(field[2], field[1], field[0]);
}

// ---- Coordinate ----

std::string CoordText(double degrees, bool latitude, unsigned decimals, bool focused) {
  if (decimals > MaxDecimals)
    decimals = MaxDecimals;
  uint64_t units = 0;
  // The value is worked in seconds of arc: 51.4778 × 3600 = 185320.08, which rounds to 185320
  // units at 0 decimals.
  if (!Units(degrees * 3600.0, decimals, units))
    return {};
  const uint64_t perMinute = 60 * Pow10(decimals);
  const uint64_t seconds = units % perMinute;
  // Continuing the example: 185320 gives 3088 minutes and 40 seconds, and 3088 minutes give
  // 51º28′; the text is 51º28′40″N.
  const uint64_t minutes = units / perMinute;
  // Focused, the degrees are padded to 2 or 3 digits, so every digit has a fixed position for the
  // caret and CoordDigit.
  std::u32string s = Digits(minutes / 60, focused ? (latitude ? 2 : 3) : 1);
  s += kDegree;
  s += Digits(minutes % 60, 2);
  s += kMinute;
  s += SecondsText(seconds, decimals);
  s += kSecond;
  s += degrees >= 0 ? (latitude ? U'N' : U'E') : (latitude ? U'S' : U'W');
  return ctrlEditRules::Encode(s);
}

double CoordParse(const std::u32string& s, bool latitude) {
  if (s.empty())
    return 0;
  // Without a degree sign, the degrees are taken to fill 2 or 3 digits; the minutes likewise fill
  // two.
  const size_t degree = Find(s, kDegree, 0, latitude ? 2 : 3);
  const size_t minute = Find(s, kMinute, degree + 1, degree + 3);
  const double v = double(IntAt(s, 0)) + double(IntAt(s, degree + 1)) / 60.0 +
                   NumberAt(s, minute + 1) / 3600.0;
  const char32_t last = s.back();
  // Only the hemisphere letter gives the sign; the digits are read as magnitudes.
  return last == (latitude ? U'S' : U'W') ? -v : v;
}

bool CoordDigit(std::u32string& s, size_t p, char32_t d, bool latitude) {
  if (!IsDigit(d) || p >= s.size() || !IsDigit(s[p]) || s.size() < (latitude ? 9u : 10u))
    return false;
  if (latitude) {
    // A latitude tens digit of 9 zeroes the units digit, so 95 becomes 90; a units digit other
    // than 0 after 9 is refused.
    if (p == 0 && d == '9' && s[1] > '0')
      s[1] = '0';
    if (p == 1 && s[0] == '9' && d != '0')
      return false;
    // Positions 3 and 6 are the tens of the minutes and of the seconds in the latitude layout, so
    // they stay at most 5.
    if ((p == 3 || p == 6) && d > '5')
      return false;
  } else {
    // Longitude degrees stay within 180: the hundreds digit is at most 1, 1x at most 18, and 18x
    // only 180.
    if (p == 0 && d > '1')
      return false;
    if (p == 1 && s[0] == '1' && d > '8')
      return false;
    if (p == 2 && s[0] == '1' && s[1] == '8' && d != '0')
      return false;
    if ((p == 4 || p == 7) && d > '5')
      return false;
  }
  s[p] = d;
  return true;
}

double CoordWheelWeight(const std::u32string& s, size_t index) {
  const size_t degree = s.find(kDegree);
  if (degree == std::u32string::npos || s.empty())
    return 0;
  // The weights run to the last digit of the seconds.
  size_t last = s.find(kSecond);
  // last becomes the index of the last seconds digit, and later indexes are clamped to it.
  last = last == std::u32string::npos ? s.size() - 1 : last - 1;
  const size_t i = index < last ? index : last;
  // Whole degrees weigh by place: in 51º, index 0 is worth 10 and index 1 is worth 1.
  if (i < degree)
    return std::pow(10.0, double(degree - i - 1));
  // Indexed by offset from the degree sign: minute tens 10/60, minute units 1/60, seconds tens
  // 10/3600, seconds units 1/3600; the signs weigh 0.
  static const double tail[] = {0, 1.0 / 6, 1.0 / 60, 0, 1.0 / 360, 1.0 / 3600, 0};
  const size_t k = i - degree;
  if (k < 7)
    return tail[k];
  // Decimal k - 6 of the seconds weighs 10^-(k-6) of a second of arc.
  return std::pow(0.1, double(k - 6)) / 3600.0;
}

// ---- Time ----

std::string TimeText(double seconds, unsigned decimals, bool focused, bool minutesForm,
                     unsigned minutesWidth) {
  if (decimals > MaxDecimals)
    decimals = MaxDecimals;
  uint64_t units = 0;
  // Negative seconds show as zero.
  if (!Units(seconds < 0 ? 0 : seconds, decimals, units))
    return {};
  const char32_t sep = RegionalChar(utfLocale::TimeSeparator, U':');
  const uint64_t perMinute = 60 * Pow10(decimals);
  uint64_t minutes = units / perMinute;
  std::u32string s;
  if (!minutesForm) {
    s = Digits(minutes / 60, focused ? 2 : 1);
    s += sep;
    minutes %= 60;
    s += Digits(minutes, 2);
  } else {
    // In the minutes form the total minutes come first, padded to minutesWidth while focused.
    s = Digits(minutes, focused ? minutesWidth : 1);
  }
  s += sep;
  s += SecondsText(units % perMinute, decimals);
  return ctrlEditRules::Encode(s);
}

size_t TimeSecondsSeparator(const std::u32string& s, bool minutesForm) {
  size_t first = 0, second = 0;
  TimeSeparators(s, minutesForm, first, second);
  return second;
}

double TimeParse(const std::u32string& s, bool minutesForm) {
  size_t first = 0, second = 0;
  TimeSeparators(s, minutesForm, first, second);
  // A missing seconds separator reads as zero seconds.
  const double seconds = second < s.size() ? NumberAt(s, second + 1) : 0;
  if (minutesForm)
    return double(IntAt(s, 0)) * 60.0 + seconds;
  const double minutes = first < s.size() ? double(IntAt(s, first + 1)) : 0;
  return (double(IntAt(s, 0)) * 60.0 + minutes) * 60.0 + seconds;
}

bool TimeDigit(std::u32string& s, size_t p, char32_t d, bool minutesForm) {
  if (!IsDigit(d) || p >= s.size() || !IsDigit(s[p]))
    return false;
  const size_t second = TimeSecondsSeparator(s, minutesForm);
  if (!minutesForm) {
    const size_t first = s.find(RegionalChar(utfLocale::TimeSeparator, U':'));
    // Hours are limited to 23 only in the two-digit layout; a 2 typed into the tens zeroes a units
    // digit above 3.
    if (first == 2) { // two hour digits, as while focused
      if (p == 0 && d > '2')
        return false;
      if (p == 0 && d == '2' && s[1] > '3')
        s[1] = '0';
      if (p == 1 && s[0] == '2' && d >= '4')
        return false;
    }
    // The tens digit of the minutes, just after the first separator, stays at most 5.
    if (p == first + 1 && d > '5')
      return false;
  }
  if (p == second + 1 && d > '5')
    return false;
  s[p] = d;
  return true;
}

double TimeWheelWeight(const std::u32string& s, size_t index, bool minutesForm) {
  if (index >= s.size() || !IsDigit(s[index]))
    return 0;
  size_t first = 0, second = 0;
  TimeSeparators(s, minutesForm, first, second);
  if (index > second) {
    const char32_t decimal = RegionalChar(utfLocale::Decimal, U'.');
    size_t point = s.find(decimal, second + 1);
    if (point == std::u32string::npos)
      point = s.size();
    if (index < point)
      return std::pow(10.0, double(point - index - 1));
    // Seconds digits weigh by their distance from the decimal sign: in 30.25, the 3 is worth 10
    // and the 5 is worth 0.01.
    return std::pow(0.1, double(index - point));
  }
  if (!minutesForm && index < first)
    return 3600.0 * std::pow(10.0, double(first - index - 1));
  const size_t start = minutesForm ? 0 : first + 1;
  if (index < start)
    return 0;
  // Minute digits weigh 60 seconds times their place value; in the minutes form the minutes start
  // at index 0.
  return 60.0 * std::pow(10.0, double(second - index - 1));
}

} // namespace ctrlEditFields
