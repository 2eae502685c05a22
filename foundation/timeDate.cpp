#include "foundation/timeDate.h"

namespace {

constexpr uint8_t kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

timeDate::timeDate(int16_t year_, uint8_t month_, uint8_t day_) {
  year = year_;
  month = month_ < 1 ? 1 : month_ > 12 ? 12 : month_;
  const uint8_t last = DaysInMonth(year_, month);
  day = day_ < 1 ? 1 : day_ > last ? last : day_;
}

bool timeDate::IsLeapYear(int16_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

uint8_t timeDate::DaysInMonth(int16_t y, uint8_t m) {
  if (m < 1 || m > 12) return 0;
  if (m == 2 && IsLeapYear(y)) return 29;
  return kDaysPerMonth[m - 1];
}

// Integer arithmetic with truncating division; 64-bit so that no year of the
// 16-bit range overflows.
uint32_t timeDate::JulianDay() const {
  const int64_t a = (14 - int64_t(month)) / 12;
  const int64_t y = int64_t(year) + 4800 - a;
  const int64_t m = int64_t(month) + 12 * a - 3;
  const int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return static_cast<uint32_t>(jdn);
}

// E. G. Richards' algorithm for the Gregorian calendar. 64-bit intermediates
// keep every 32-bit day number free of overflow.
void timeDate::FromJulianDay(uint32_t jdn) {
  const int64_t j = jdn;
  const int64_t e = 4 * (j + ((4 * j + 274277) / 146097) * 3 / 4) + 5455;
  const int64_t g = (e % 1461) / 4;
  const int64_t h = 5 * g + 2;
  day = static_cast<uint8_t>((h % 153) / 5 + 1);
  month = static_cast<uint8_t>((h / 153 + 2) % 12 + 1);
  year = static_cast<int16_t>(e / 1461 - 4716 + (14 - month) / 12);
}
