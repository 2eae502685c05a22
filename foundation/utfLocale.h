// The user's regional settings, read once, as UTF-8.
#pragma once

#include <cstddef>
#include <string>

class utfLocale {
public:
  // Entry indexes.
  static constexpr size_t DateSeparator = 0;
  static constexpr size_t Decimal = 1;
  static constexpr size_t ListSeparator = 2;
  static constexpr size_t Month = 3;          // 12 full month names, January first
  static constexpr size_t MonthAbbr = 15;     // 12 abbreviated month names
  static constexpr size_t TimeSeparator = 27;
  static constexpr size_t Day = 28;           // 7 full day names, Sunday first
  static constexpr size_t DayAbbr = 35;       // 7 abbreviated day names, Sunday first
  static constexpr size_t DayShortest = 42;   // 7 shortest day names, Monday first
  static constexpr size_t Count = 49;

  // Fills the table from the user's regional settings (platform file).
  utfLocale();

  // Puts the fallbacks into entries the platform left empty: "/", "," and
  // ":" for the separators, the first two code points of the abbreviated
  // day name for a shortest day name.
  void FillGaps();

  const std::string& operator[](size_t index) const { return entries[index]; }
  std::string& operator[](size_t index) { return entries[index]; }

  std::string entries[Count];
};

// The one table, built on first use. Tests may change entries and must put
// them back.
utfLocale& utfLocaleTable();
