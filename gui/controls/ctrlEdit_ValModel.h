// The number edit's value without its window: range, step, quantising,
// wrapping, SI prefixes, formatting, parsing and wheel steps. Platform
// neutral, so that every rule is tested on the host build too.
//
// Style bits are the number edit's own and are passed in by the caller,
// which keeps them in its window's style word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ctrlEdit_ValModel {
public:
  static constexpr unsigned StyleQuantise = 0x400;
  static constexpr unsigned StyleNoClamp = 0x800;
  static constexpr unsigned StylePlus = 0x1000;
  static constexpr unsigned StyleDecimalPoint = 0x4000;
  static constexpr unsigned StyleWrap = 0x8000;
  static constexpr unsigned StyleGeneral = 0x10000;
  static constexpr unsigned StyleUnbounded = 0x20000;
  static constexpr unsigned StyleNoPrefix = 0x40000;

  explicit ctrlEdit_ValModel(bool integer) : integer_(integer) {}

  bool IsInteger() const { return integer_; }

  // Both return whether the stored value changed. Values that are not
  // finite are refused.
  bool ValueSet(double v, unsigned style);
  bool ValueSet(int64_t v, unsigned style);
  // No value (the double kind shows an empty text); true when it changed.
  bool ValueClear();
  double ValueGet() const { return integer_ ? double(iValue_) : dValue_; }
  int64_t ValueGetInt() const;

  // False when refused (minimum > maximum, not finite, unchanged).
  bool RangeSet(double minimum, double maximum);
  bool RangeSet(int64_t minimum, int64_t maximum);
  void StepSet(double step);
  void StepSet(int64_t step);
  double Step() const { return integer_ ? double(iStep_) : dStep_; }
  double Minimum() const { return integer_ ? double(iMin_) : dMin_; }
  double Maximum() const { return integer_ ? double(iMax_) : dMax_; }
  bool InRange() const { return ValueGet() >= Minimum() && ValueGet() <= Maximum(); }
  bool IsSmallRange() const { return Minimum() > -10 && Maximum() < 10; }

  // The text of a value; the double kind also chooses its prefix and
  // multiplier.
  std::string ValueText(double value, unsigned style, std::string& prefix, double& multiplier) const;
  // The caption for the stored value, updating prefix and multiplier.
  std::string Text(unsigned style);

  // The typed text times the multiplier becomes the value. True when the
  // stored value changed.
  bool Parse(const std::string& text, unsigned style);
  // Steps the digit at code point `index` of the shown text.
  bool WheelSteps(const std::string& text, size_t index, int notches, unsigned style);
  bool SpinSteps(int steps, unsigned style);
  // A typed prefix letter (or blank, or the first letter of the unit).
  // True when taken. A blank or the unit typed after a prefix ends the
  // number with that prefix ("10 kHz"); typed without one, they mean no
  // prefix ("500 Hz" over a shown "2 kHz").
  bool PrefixKey(char32_t code, unsigned style);

  std::string Prefix;
  double Multiplier = 1;
  // A prefix letter was typed into the text being edited; a shown value
  // chooses its own prefix and clears it.
  bool PrefixTyped = false;
  std::string Unit;
  uint32_t Width = 0;     // digits before the point, zero-filled
  int32_t Resolution = 0; // the last shown digit weighs 10^Resolution
  // Offered by the drop-down; in the edit's kind (the integer kind reads
  // them as whole numbers).
  std::vector<double> Presets;

private:
  bool integer_;
  int64_t iStep_ = 1, iMax_ = 100, iMin_ = 0, iValue_ = 0;
  double dStep_ = 1, dMax_ = 100, dMin_ = 0, dValue_ = 0;
};
