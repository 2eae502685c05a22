// A calendar date and time of day (UTC, proleptic Gregorian) with Julian Day
// Number conversion, so that dates can be compared and stepped as integers.
#pragma once

#include <cstdint>

// Eight bytes, copied as a plain value. The year follows the month directly,
// so the value is packed: bind its fields by value or const reference only.
struct __attribute__((packed)) timeDate {
  // All fields zero.
  timeDate() = default;
  // 00:00:00 on the given date; the month is clamped into 1..12 and the day
  // into 1..(days of that month).
  timeDate(int16_t year, uint8_t month, uint8_t day);

  // Every field from the system's current UTC time.
  void Now();
  // Julian Day Number of the date; the time fields play no part.
  uint32_t JulianDay() const;
  // Day, month and year from a Julian Day Number; the time is kept.
  void FromJulianDay(uint32_t jdn);

  static bool IsLeapYear(int16_t year);
  // Days of the month (1..12) in that year; 0 for a month outside 1..12.
  static uint8_t DaysInMonth(int16_t year, uint8_t month);

  uint8_t second = 0; // 0..59, 60 for a leap second
  uint8_t minute = 0;
  uint8_t hour = 0;   // 0..23
  uint8_t day = 0;    // 1..31
  uint8_t month = 0;  // 1..12
  int16_t year = 0;   // full year, e.g. 2024
  uint8_t spare = 0;
};

static_assert(sizeof(timeDate) == 8, "timeDate is an 8-byte value");
