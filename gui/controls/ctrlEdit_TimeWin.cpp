/*
 * Keeps a time in seconds, clamps it with Rule and shows it through Revert. Apply parses the typed
 * text, while spin and wheel steps go through Step, and only those two paths call Changed.
 */
#include "gui/controls/ctrlEdit_Time.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Rules.h"

ctrlEdit_Time::ctrlEdit_Time(ctrlWindow* parent, unsigned flags)
    : ctrlEdit_Overwrite(parent, 0, 0, 40, 20, flags) {
  Revert();
}

double ctrlEdit_Time::Rule(double v) const {
  v = std::fmin(std::fmax(v, minimum_), maximum_);
  // An editable time is held below a full day by one unit of the last decimal: 0 decimals gives
  // 86399, 2 gives 86399.99.
  if ((style_.load() & StyleFocusable) && v >= 86400.0)
    v = 86400.0 - std::pow(0.1, double(decimals_));
  return v;
}

void ctrlEdit_Time::ValueSet(double seconds) {
  const double v = std::isfinite(seconds) ? Rule(seconds) : std::nan("");
  // NaN never equals itself, so two empty values are compared explicitly.
  if (v == value_ || (std::isnan(v) && std::isnan(value_)))
    return;
  value_ = v;
  ValueShow();
}

void ctrlEdit_Time::DecimalsSet(unsigned decimals) {
  decimals = std::min(decimals, ctrlEditFields::MaxDecimals);
  if (decimals == decimals_)
    return;
  decimals_ = decimals;
  ValueShow();
}

void ctrlEdit_Time::Revert() {
  TextReplace(ctrlEditFields::TimeText(value_, decimals_, ctrlFocus == this, IsMinutesForm(),
                                       minutesWidth_));
  MarkReverted();
}

void ctrlEdit_Time::Step(double seconds) {
  if (!std::isfinite(seconds))
    return;
  const double v = Rule(seconds);
  if (v == value_)
    return;
  value_ = v;
  Revert();
  Changed();
}

void ctrlEdit_Time::Apply() {
  // An empty field keeps the stored value.
  if (caption_.empty())
    return;
  const double v = Rule(ctrlEditFields::TimeParse(Text(), IsMinutesForm()));
  const bool changed = v != value_;
  value_ = v;
  Revert();
  if (changed)
    Changed();
}

bool ctrlEdit_Time::DigitAccept(std::u32string& s, size_t p, char32_t digit) {
  return ctrlEditFields::TimeDigit(s, p, digit, IsMinutesForm());
}

void ctrlEdit_Time::DoOnSpinSteps(int steps) { Step(value_ + steps * step_); }

void ctrlEdit_Time::DoOnMouseWheelSteps(int notches) {
  // The weight of the digit at the selection start; zero means no digit there, and nothing steps.
  const double w = ctrlEditFields::TimeWheelWeight(Text(), selStart_, IsMinutesForm());
  if (w != 0)
    Step(value_ + notches * w);
}
