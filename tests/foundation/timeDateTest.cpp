/*
 * Checks timeDate's byte layout, its constructor's clamping, DaysInMonth, and the Julian Day
 * conversion in both directions. The standard library's std::chrono civil calendar is the
 * independent reference. ReferenceJdn and the every-day sweep reach that calendar by shifting its
 * day count by the Unix-epoch Julian Day. The remaining tests check that FromJulianDay rewrites
 * only the date fields, and that Now lands between two whole-second readings of the system clock.
 */
#include "foundation/timeDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>

namespace {

using namespace std::chrono;

// Julian Day Number of 1970-01-01, to reach std::chrono's calendar, which
// serves as the independent reference below.
constexpr int64_t kUnixEpochJdn = 2440588;

struct Ymd {
  int year;
  unsigned month, day;
};

bool operator==(const Ymd& a, const Ymd& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::ostream& operator<<(std::ostream& os, const Ymd& d) {
  return os << d.year << '-' << d.month << '-' << d.day;
}

Ymd DateOf(const timeDate& t) { return {t.year, t.month, t.day}; }

// sys_days counts days from 1970-01-01, so adding 2440588 gives the Julian Day Number. For
// example, 1970-01-01 gives 0 + 2440588, and the year 1 gives a negative count that still sums to
// 1721426 before the cast.
uint32_t ReferenceJdn(int year, unsigned month, unsigned day) {
  const sys_days days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return static_cast<uint32_t>(days.time_since_epoch().count() + kUnixEpochJdn);
}

// The offsets pin the field order from second up to a two-byte year at offset 5, with spare last.
// The memcmp checks mean copies and zero-initialised values agree in all eight bytes, spare
// included.
TEST(timeDate, IsAnEightBytePlainValue) {
  EXPECT_EQ(sizeof(timeDate), 8u);
  EXPECT_EQ(offsetof(timeDate, second), 0u);
  EXPECT_EQ(offsetof(timeDate, minute), 1u);
  EXPECT_EQ(offsetof(timeDate, hour), 2u);
  EXPECT_EQ(offsetof(timeDate, day), 3u);
  EXPECT_EQ(offsetof(timeDate, month), 4u);
  EXPECT_EQ(offsetof(timeDate, year), 5u);
  EXPECT_EQ(offsetof(timeDate, spare), 7u);

  const timeDate zero;
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(&zero, zeros, sizeof zeros), 0);

  timeDate a(2024, 5, 17);
  a.hour = 13;
  const timeDate b = a;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

struct ConstructCase {
  const char* name;
  int16_t year;
  uint8_t month, day;
  Ymd expected;
};

// Month is clamped into 1..12 first, then day into 1..DaysInMonth of that month. For example,
// 13/31 becomes 12/31 and 2023-02-29 becomes 02-28. The constructor also zeroes the time fields
// and spare.
TEST(timeDate, ConstructorClampsMonthAndDay) {
  const ConstructCase cases[] = {
      {"leap February caps at 29", 2024, 2, 30, {2024, 2, 29}},
      {"common February caps at 28", 2023, 2, 29, {2023, 2, 28}},
      {"century is not leap", 1900, 2, 29, {1900, 2, 28}},
      {"fourth century is leap", 2000, 2, 29, {2000, 2, 29}},
      {"zero month and day", 2024, 0, 0, {2024, 1, 1}},
      {"month above 12", 2024, 13, 31, {2024, 12, 31}},
      {"30-day month", 2024, 4, 31, {2024, 4, 30}},
      {"day far past the end", 2024, 6, 255, {2024, 6, 30}},
      {"valid date kept", 1980, 1, 6, {1980, 1, 6}},
      {"last day of the year kept", 2023, 12, 31, {2023, 12, 31}},
  };
  for (const ConstructCase& c : cases) {
    SCOPED_TRACE(c.name);
    const timeDate t(c.year, c.month, c.day);
    EXPECT_EQ(DateOf(t), c.expected);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.spare, 0);
  }
}

struct DaysCase {
  int16_t year;
  uint8_t month;
  uint8_t days;
};

TEST(timeDate, DaysInMonth) {
  // These cases cover the Gregorian leap rule. 1900 and 2100 are divisible by 100 but not by 400,
  // so they get 28 days, while 2000 is divisible by 400 and gets 29.
  const DaysCase cases[] = {
      {2023, 1, 31},  {2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
      {2100, 2, 28},  {2023, 4, 30}, {2023, 6, 30}, {2023, 7, 31}, {2023, 8, 31},
      {2023, 9, 30},  {2023, 11, 30}, {2023, 12, 31},
      // Outside 1..12 there is no month to count.
      {2023, 0, 0},   {2023, 13, 0},
  };
  for (const DaysCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << int(c.month));
    EXPECT_EQ(timeDate::DaysInMonth(c.year, c.month), c.days);
  }
}

struct JdnCase {
  const char* name;
  Ymd date;
  uint32_t jdn;
};

TEST(timeDate, KnownJulianDays) {
  const JdnCase cases[] = {
      {"J2000 epoch day", {2000, 1, 1}, 2451545},
      {"day 2460000", {2023, 2, 24}, 2460000},
      {"GPS epoch", {1980, 1, 6}, 2444245},
      {"Unix epoch", {1970, 1, 1}, 2440588},
      {"first day of the year 1", {1, 1, 1}, 1721426},
      {"leap day", {2024, 2, 29}, 2460370},
  };
  // Each known date is checked both ways: date to day number, then day number back to the same
  // date.
  for (const JdnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const timeDate t(static_cast<int16_t>(c.date.year), static_cast<uint8_t>(c.date.month),
                     static_cast<uint8_t>(c.date.day));
    EXPECT_EQ(t.JulianDay(), c.jdn);
    timeDate back;
    back.FromJulianDay(c.jdn);
    EXPECT_EQ(DateOf(back), c.date);
  }
}

// Every day from 1 January of the year 1 to 31 December 9999, against the
// standard library's civil calendar.
TEST(timeDate, AgreesWithTheCivilCalendarEveryDay) {
  const sys_days first{std::chrono::year{1} / 1 / 1};
  const sys_days last{std::chrono::year{9999} / 12 / 31};
  // jdn is computed once and then stepped in lockstep with d. A wrong day count anywhere in the
  // roughly 3.65 million days would show up as a mismatch.
  uint32_t jdn = ReferenceJdn(1, 1, 1);
  int failures = 0;
  // Stopping after five failures keeps a broken conversion from flooding the output with millions
  // of messages.
  for (sys_days d = first; d <= last && failures < 5; d += days{1}, ++jdn) {
    const year_month_day ymd{d};
    const Ymd expected{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())};
    const timeDate t(static_cast<int16_t>(expected.year), static_cast<uint8_t>(expected.month),
                     static_cast<uint8_t>(expected.day));
    timeDate back;
    back.FromJulianDay(jdn);
    if (t.JulianDay() != jdn || !(DateOf(back) == expected)) {
      ++failures;
      ADD_FAILURE() << expected << ": JulianDay " << t.JulianDay() << ", expected " << jdn
                    << "; FromJulianDay gives " << DateOf(back);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(timeDate, NextDayAfterTheLastOfDecember) {
  const int16_t years[] = {1999, 2023, 2024, 2099};
  for (int16_t y : years) {
    SCOPED_TRACE(y);
    timeDate t(y, 12, 31);
    // Adding one day across 31 December must roll both the month and the year.
    t.FromJulianDay(t.JulianDay() + 1);
    EXPECT_EQ(DateOf(t), (Ymd{y + 1, 1, 1}));
  }
}

TEST(timeDate, FromJulianDayKeepsTheTime) {
  timeDate t(2024, 7, 4);
  t.hour = 23;
  t.minute = 59;
  t.second = 58;
  // FromJulianDay replaces only day, month and year, so the time fields set above survive.
  t.FromJulianDay(2460000);
  EXPECT_EQ(DateOf(t), (Ymd{2023, 2, 24}));
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.spare, 0);
}

TEST(timeDate, TimeFieldsDoNotChangeTheJulianDay) {
  timeDate t(2024, 2, 29);
  const uint32_t midnight = t.JulianDay();
  t.hour = 23;
  t.minute = 59;
  t.second = 59;
  EXPECT_EQ(t.JulianDay(), midnight);
}

// The reading lies between two readings of the standard clock, to the second.
TEST(timeDate, NowIsTheCurrentUtcTime) {
  // Flooring to whole seconds puts the clock on the same one-second resolution as timeDate, so
  // before <= reading <= after holds even within a second.
  const auto secondsNow = [] {
    return floor<seconds>(system_clock::now()).time_since_epoch().count();
  };
  const int64_t before = secondsNow();
  timeDate t;
  // A non-zero spare shows that Now clears it rather than leaving stale bytes.
  t.spare = 0x55;
  t.Now();
  const int64_t after = secondsNow();

  EXPECT_EQ(t.spare, 0);
  ASSERT_GE(t.month, 1);
  ASSERT_LE(t.month, 12);
  ASSERT_GE(t.day, 1);
  ASSERT_LE(t.day, timeDate::DaysInMonth(t.year, t.month));
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.minute, 60);
  EXPECT_LE(t.second, 60);
  // This converts to Unix seconds as whole days since the epoch times 86400 plus the time of day.
  // A leap second of 60 counts as 59 so the reading cannot pass the later clock reading.
  const int64_t reading = (int64_t(t.JulianDay()) - kUnixEpochJdn) * 86400 + t.hour * 3600 +
                          t.minute * 60 + std::min<int>(t.second, 59);
  EXPECT_GE(reading, before);
  EXPECT_LE(reading, after);
}

} // namespace
