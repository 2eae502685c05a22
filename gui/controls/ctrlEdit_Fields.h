// The platform-neutral rules of the overwrite edits (date, coordinate, time
// of day): their texts, parsing, the digits each position accepts, where the
// caret may stand and what a wheel notch over each character is worth.
//
// Texts are handled as code points: the separators ("º", "′", regional
// ones) may take several bytes. A regional separator of several code points
// is represented by its first non-blank one, so that the fields keep fixed
// positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ctrlEditFields {

// The first non-blank code point of a regional table entry, or `fallback`.
char32_t RegionalChar(size_t entry, char32_t fallback);

// An optionally signed decimal integer at code point `at`: leading blanks
// skipped, reading stops at the first non-digit, no digits read as 0;
// saturates.
int64_t IntAt(const std::u32string& s, size_t at);

// Where the caret of an overwrite edit goes for `target`: off a character
// that is not a digit, one further in the direction of travel, and never
// past `last`.
size_t OverwriteCaret(const std::u32string& s, size_t caret, size_t target, size_t last);

// ---- Date (Julian day numbers) ----

constexpr uint32_t DateLastJdn = 5373484; // 31 December 9999

// Month style: 0 two digits, 1 abbreviated name, 2 full name.
std::string DateText(uint32_t jdn, char32_t separator, int monthStyle);
uint32_t DateParse(const std::u32string& s);
// Applies a typed digit at p; false when refused (nothing changed).
bool DateDigit(std::u32string& s, size_t p, char32_t digit);
uint32_t DateWheel(uint32_t jdn, size_t index, int notches);
uint32_t DateJdn(int64_t year, int64_t month, int64_t day);

// ---- Coordinate (degrees; south and west negative) ----

// Empty for a value that is not finite.
std::string CoordText(double degrees, bool latitude, unsigned decimals, bool focused);
// Positions of the focused layout.
double CoordParse(const std::u32string& s, bool latitude);
bool CoordDigit(std::u32string& s, size_t p, char32_t digit, bool latitude);
// The degrees a notch over code point `index` of the unfocused text adds.
double CoordWheelWeight(const std::u32string& s, size_t index);

// ---- Time of day or duration (seconds) ----

// minutesForm: M:SS instead of H:MM:SS. Empty for a value that is not
// finite.
std::string TimeText(double seconds, unsigned decimals, bool focused, bool minutesForm,
                     unsigned minutesWidth);
double TimeParse(const std::u32string& s, bool minutesForm);
bool TimeDigit(std::u32string& s, size_t p, char32_t digit, bool minutesForm);
double TimeWheelWeight(const std::u32string& s, size_t index, bool minutesForm);
// Index of the separator before the seconds (the caret skips it).
size_t TimeSecondsSeparator(const std::u32string& s, bool minutesForm);

// Decimals of the seconds beyond this mean nothing and would overflow the
// fixed-point arithmetic.
constexpr unsigned MaxDecimals = 9;

} // namespace ctrlEditFields
