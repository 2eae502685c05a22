/*
 * Holds the number edit's value as an int64 or a double, chosen at construction, and sends every
 * change through ValueSet, which quantises, wraps and clamps by the style bits the caller passes.
 * Integer arithmetic runs in __int128 and is saturated back, so the sums and products here do not
 * wrap the 64-bit range. Text formats the stored value and sets Prefix and Multiplier; Parse and
 * PrefixKey read typed text against that multiplier, and WheelSteps and SpinSteps add a weight or
 * step and call ValueSet.
 */
#include "gui/controls/ctrlEdit_ValModel.h"

#include <cmath>
#include <limits>

#include "foundation/num.h"
#include "foundation/utf.h"
#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Rules.h"

namespace {

using i128 = __int128;

// 2^63, the first double above the int64 range; -2^63 itself converts exactly.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t Saturate(i128 v) {
  if (v > i128(kMax))
    return kMax;
  if (v < i128(kMin))
    return kMin;
  return int64_t(v);
}

// Truncated toward zero; values beyond the integer range take its ends.
int64_t Saturate(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= kTwo63)
    return kMax;
  if (v < -kTwo63)
    return kMin;
  return int64_t(v);
}

i128 FloorDiv(i128 a, i128 b) {
  i128 q = a / b;
  // Division truncates toward zero, so a remainder whose operands differ in sign steps the
  // quotient down once. Example: -7 / 2 gives -3 with remainder -1, so -4.
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

// Into [minimum, maximum).
double Wrap(double v, double minimum, double maximum) {
  const double span = maximum - minimum;
  // fmod keeps the dividend's sign, so a negative remainder is moved up by one span. Example:
  // 0..360 turns -30 into 330 and 360 into 0.
  v = std::fmod(v - minimum, span);
  if (v < 0)
    v += span;
  return v + minimum;
}

struct PrefixRow {
  char32_t letter;
  const char* prefix;
  double multiplier;
};

} // namespace

int64_t ctrlEdit_ValModel::ValueGetInt() const { return integer_ ? iValue_ : Saturate(dValue_); }

bool ctrlEdit_ValModel::ValueSet(double v, unsigned style) {
  if (!std::isfinite(v))
    return false;
  if (integer_) {
    // Clamped (or wrapped) while still a double, so that a huge typed
    // number lands on the range's end instead of wrapping the integer.
    const bool wraps = (style & StyleWrap) && iMax_ != iMin_;
    // Only a double beyond int64 is wrapped here; any other value is wrapped by the integer
    // overload after truncation.
    if (wraps && (v < -kTwo63 || v >= kTwo63))
      v = Wrap(v, double(iMin_), double(iMax_));
    if (!wraps && !(style & (StyleUnbounded | StyleNoClamp)))
      v = std::fmin(std::fmax(v, double(iMin_)), double(iMax_));
    return ValueSet(Saturate(std::trunc(v)), style);
  }
  if ((style & StyleQuantise) && dStep_ != 0)
    v = std::floor(v / dStep_ + 0.5) * dStep_;
  if ((style & StyleWrap) && dMax_ != dMin_)
    v = Wrap(v, dMin_, dMax_);
  if (!(style & (StyleUnbounded | StyleNoClamp))) {
    if (v < dMin_)
      v = dMin_;
    if (v > dMax_)
      v = dMax_;
  }
  if (!std::isfinite(v) || v == dValue_)
    return false;
  dValue_ = v;
  return true;
}

bool ctrlEdit_ValModel::ValueClear() {
  if (integer_ || std::isnan(dValue_))
    return false;
  dValue_ = std::numeric_limits<double>::quiet_NaN();
  return true;
}

bool ctrlEdit_ValModel::ValueSet(int64_t value, unsigned style) {
  if (!integer_)
    return ValueSet(double(value), style);
  i128 v = value;
  if ((style & StyleQuantise) && iStep_ > 1)
    v = FloorDiv(v + iStep_ / 2, iStep_) * iStep_;
  if ((style & StyleWrap) && iMax_ != iMin_) {
    // The span can reach 2^64 - 1, beyond int64.
    const i128 span = i128(iMax_) - iMin_;
    i128 r = (v - iMin_) % span;
    if (r < 0)
      r += span;
    v = r + iMin_;
  }
  if (!(style & (StyleUnbounded | StyleNoClamp))) {
    if (v < iMin_)
      v = iMin_;
    if (v > iMax_)
      v = iMax_;
  }
  // Only an unclamped value can still lie outside int64 here.
  const int64_t stored = Saturate(v);
  if (stored == iValue_)
    return false;
  iValue_ = stored;
  return true;
}

bool ctrlEdit_ValModel::RangeSet(double minimum, double maximum) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum)
    return false;
  if (integer_) {
    // A bound beyond int64 is refused, though exactly 2^63 is taken and saturates to the maximum;
    // fractions are truncated toward zero.
    if (minimum < -kTwo63 || maximum > kTwo63)
      return false;
    return RangeSet(Saturate(std::trunc(minimum)), Saturate(std::trunc(maximum)));
  }
  if (minimum == dMin_ && maximum == dMax_)
    return false;
  // The stored value is left as it is, even outside the new range.
  dMin_ = minimum;
  dMax_ = maximum;
  return true;
}

bool ctrlEdit_ValModel::RangeSet(int64_t minimum, int64_t maximum) {
  if (!integer_)
    return RangeSet(double(minimum), double(maximum));
  if (minimum > maximum || (minimum == iMin_ && maximum == iMax_))
    return false;
  iMin_ = minimum;
  iMax_ = maximum;
  return true;
}

void ctrlEdit_ValModel::StepSet(double step) {
  if (!std::isfinite(step))
    return;
  if (integer_)
    iStep_ = Saturate(std::trunc(step));
  else
    dStep_ = step;
}

void ctrlEdit_ValModel::StepSet(int64_t step) {
  if (integer_)
    iStep_ = step;
  else
    dStep_ = double(step);
}

std::string ctrlEdit_ValModel::ValueText(double value, unsigned style, std::string& prefix,
                                         double& multiplier) const {
  const uint16_t plus = (style & StylePlus) ? utfFmtBit(utfFmt::Plus) : 0;
  const uint16_t flags = uint16_t(utfFmtBit(utfFmt::ZeroFill) | plus);
  std::string text;
  if (integer_) {
    // An integer never shows a prefix: a stale one would multiply the next
    // typed number.
    prefix.clear();
    multiplier = 1;
    text << utfInt(1, int32_t(Width), flags, 'd', Saturate(value));
  } else if (!std::isfinite(value)) {
    prefix.clear();
    multiplier = 1;
    return text;
  } else {
    const double a = std::fabs(value);
    const int32_t r = Resolution;
    int e = 0;
    prefix.clear();
    multiplier = 1;
    if (style & StyleNoPrefix) {
    } else if (a > 3000 || r > 0) {
      // The prefix is the larger of what the magnitude and the resolution ask for. Example: 5e6
      // with Resolution 0 takes 6 by magnitude, so 'M', multiplier 1e6 and 6 decimals on 5.
      const int byMagnitude = a <= 3000 ? 0 : a <= 3e6 ? 3 : a <= 3e9 ? 6 : a <= 3e12 ? 9 : 12;
      const int byResolution = r <= 3 ? 3 : r <= 6 ? 6 : r <= 9 ? 9 : 12;
      e = byMagnitude > byResolution ? byMagnitude : byResolution;
      static const char* const names[] = {"k", "M", "G", "T"};
      prefix = names[e / 3 - 1];
      multiplier = std::pow(10.0, e);
    } else if (IsSmallRange()) {
      // Only a range inside (-10, 10) uses sub-unit prefixes; 0.5 shows in milli as 500, and a
      // magnitude above 3 keeps no prefix.
      if (a <= 3e-9)
        e = -12, prefix = "p";
      else if (a <= 3e-6)
        e = -9, prefix = "n";
      else if (a <= 0.003)
        e = -6, prefix = "\xCE\xBC";
      else if (a <= 3)
        e = -3, prefix = "m";
      if (e)
        multiplier = std::pow(10.0, e);
    }
    const double m = value / multiplier;
    if (style & StyleGeneral) {
      text << utfFlt(6, int32_t(Width), flags, 'g', m);
    } else {
      // Decimals make the last shown digit weigh 10^Resolution in the prefixed unit, never below
      // zero and at most 400. Example: milli with Resolution -6 gives 3 decimals.
      const int64_t p = int64_t(e) - r > 0 ? int64_t(e) - r : 0;
      const int32_t precision = int32_t(p > 400 ? 400 : p);
      // The padding counts bytes: the separator takes all of its own.
      const int32_t point =
          precision > 0 ? int32_t(utfLocaleTable()[utfLocale::Decimal].size()) : 0;
      text << utfFlt(precision, int32_t(Width) + precision + point, flags, 'f', m);
    }
  }
  // Leading blanks from the formatter are dropped; an all-blank text becomes empty.
  const size_t blanks = text.find_first_not_of(' ');
  text.erase(0, blanks == std::string::npos ? text.size() : blanks);
  return text;
}

std::string ctrlEdit_ValModel::Text(unsigned style) {
  PrefixTyped = false;
  return ValueText(integer_ ? double(iValue_) : dValue_, style, Prefix, Multiplier);
}

bool ctrlEdit_ValModel::Parse(const std::string& text, unsigned style) {
  // The regional separator as a whole becomes '.': it may take several
  // bytes (U+066B), and the number reader knows one byte only.
  std::string number = text;
  const std::string& regional = utfLocaleTable()[utfLocale::Decimal];
  if (!regional.empty() && regional != ".")
    for (size_t at = number.find(regional); at != std::string::npos;
         at = number.find(regional, at + 1))
      number.replace(at, regional.size(), ".");
  // The prefix in force scales the typed number: 1.5 typed under 'k' stores 1500.
  const double parsed = numStrToF64(number.c_str(), nullptr, true) * Multiplier;
  if (!std::isfinite(parsed))
    return false;
  return ValueSet(parsed, style);
}

bool ctrlEdit_ValModel::WheelSteps(const std::string& text, size_t i, int n, unsigned style) {
  const std::u32string s = ctrlEditRules::Decode(text);
  const size_t count = s.size();
  if (count == 0 || n == 0)
    return false;
  if (!integer_) {
    const std::string& regional = utfLocaleTable()[utfLocale::Decimal];
    const char32_t sep = regional.empty() ? U'.' : ctrlEditRules::Decode(regional)[0];
    size_t d = 0;
    while (d < count && s[d] != U'.' && s[d] != sep)
      ++d;
    double weight = 0;
    // Weights count from the point in shown units: in 123.45, index 0 weighs 100 and index 4
    // weighs 0.1; the point itself weighs 0, and an index past the end takes the last digit's
    // weight.
    if (i < d)
      weight = std::pow(10.0, double(d - i - 1));
    else if (i > d)
      weight = std::pow(0.1, double((i < count - 1 ? i : count - 1) - d));
    if (style & StyleQuantise)
      weight = std::fmax(weight, dStep_);
    // The weight is in prefixed units, so Multiplier turns it into stored ones: 0.1 under 'k'
    // steps by 100.
    return ValueSet(dValue_ + n * weight * Multiplier, style);
  }
  // Integer weights count from the end of the text: in 1234 index 1 weighs 100; an index past the
  // end weighs 1, and a weight of 1e30 or more is capped at the int64 maximum.
  const double w = i >= count ? 1.0 : std::pow(10.0, double(count - i - 1));
  i128 weight = w >= 1e30 ? i128(kMax) : i128(w);
  if ((style & StyleQuantise) && weight < iStep_)
    weight = iStep_;
  i128 delta = weight * n;
  const i128 step = iStep_;
  if (step != 0) {
    const i128 mag = delta < 0 ? -delta : delta;
    const i128 stepMag = step < 0 ? -step : step;
    // A delta that is no multiple of the step is rounded away from zero to one. Example: step 5,
    // weight 1 and -2 notches give -5.
    if (mag % stepMag != 0) {
      const i128 up = (mag / stepMag + 1) * stepMag;
      delta = delta < 0 ? -up : up;
    }
  }
  return ValueSet(Saturate(i128(iValue_) + delta), style);
}

bool ctrlEdit_ValModel::SpinSteps(int steps, unsigned style) {
  if (integer_)
    return ValueSet(Saturate(i128(iValue_) + i128(iStep_) * steps), style);
  return ValueSet(dValue_ + steps * dStep_, style);
}

bool ctrlEdit_ValModel::PrefixKey(char32_t code, unsigned style) {
  if (style & StyleNoPrefix)
    return false;
  if (!integer_ && (code == 0x03BC || code == 0x00B5)) { // Greek mu, micro sign
    Prefix = "\xCE\xBC";
    Multiplier = 1e-6;
    PrefixTyped = true;
    return true;
  }
  if (code > 255)
    return false;
  const char32_t upper = (code >= 'a' && code <= 'z') ? code - 32 : code;
  static const PrefixRow rows[] = {{'G', "G", 1e9},   {'K', "k", 1e3},   {'T', "T", 1e12},
                                   {'N', "n", 1e-9},  {'P', "p", 1e-12}, {'U', "\xCE\xBC", 1e-6}};
  for (const PrefixRow& row : rows) {
    if (row.letter != upper)
      continue;
    // The integer kind refuses the sub-unit rows; the letter then counts only if it starts the
    // unit.
    if (integer_ && row.multiplier < 1)
      break;
    Prefix = row.prefix;
    Multiplier = row.multiplier;
    PrefixTyped = true;
    return true;
  }
  // 'M' means milli only for the double kind with a small range, otherwise mega.
  if (upper == 'M') {
    const bool milli = !integer_ && IsSmallRange();
    Prefix = milli ? "m" : "M";
    Multiplier = milli ? 1e-3 : 1e6;
    PrefixTyped = true;
    return true;
  }
  // The unit's first code point, upper-cased if ASCII, lets its letter end the number; letters
  // taken above never reach this check, so for a unit beginning with one of them the key sets a
  // prefix.
  char32_t unitFirst = 0;
  if (!Unit.empty())
    unitFirst = ctrlEditRules::Decode(Unit)[0];
  if (unitFirst >= 'a' && unitFirst <= 'z')
    unitFirst -= 32;
  if (code == ' ' || (unitFirst && upper == unitFirst)) {
    if (PrefixTyped)
      return true; // "10 kHz": the unit ends the number, the prefix stays
    Prefix.clear();
    Multiplier = 1;
    return true;
  }
  return false;
}
