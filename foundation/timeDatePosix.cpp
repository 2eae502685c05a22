/*
 * Fills the date and time from the realtime clock, broken down as UTC.
 */
#include "foundation/timeDate.h"

#include <ctime>

void timeDate::Now() {
  *this = timeDate();
  timespec now{};
  std::tm utc{};
  // On either failure the value stays all zero, from the reset above.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !gmtime_r(&now.tv_sec, &utc)) return;
  year = static_cast<int16_t>(1900 + utc.tm_year);
  month = static_cast<uint8_t>(utc.tm_mon + 1);
  day = static_cast<uint8_t>(utc.tm_mday);
  hour = static_cast<uint8_t>(utc.tm_hour);
  minute = static_cast<uint8_t>(utc.tm_min);
  second = static_cast<uint8_t>(utc.tm_sec);
}
