/*
 * Fills the date and time from the system's UTC clock.
 */
#include "foundation/timeDate.h"

#include <windows.h>

void timeDate::Now() {
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  *this = timeDate();
  // The reset above clears spare; milliseconds and weekday are dropped.
  year = static_cast<int16_t>(utc.wYear);
  month = static_cast<uint8_t>(utc.wMonth);
  day = static_cast<uint8_t>(utc.wDay);
  hour = static_cast<uint8_t>(utc.wHour);
  minute = static_cast<uint8_t>(utc.wMinute);
  second = static_cast<uint8_t>(utc.wSecond);
}
