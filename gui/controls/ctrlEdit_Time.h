// A time of day or a duration in seconds, shown as H:MM:SS (or M:SS) with
// optional decimals and edited in overwrite mode; an editable time stays
// below 24 hours.
#pragma once

#include <cstdint>

#include "gui/controls/ctrlEdit_Date.h"

class ctrlEdit_Time : public ctrlEdit_Overwrite {
public:
  // Creation flag: minutes and seconds only.
  static constexpr unsigned FlagMinutes = 0x200;

  ctrlEdit_Time(ctrlWindow* parent, unsigned flags);

  // Clamped to the range and the 24-hour rule; a value that is not finite
  // shows as an empty field. No OnChange.
  void ValueSet(double seconds);
  double ValueGet() const { return value_; }
  void DecimalsSet(unsigned decimals);
  unsigned Decimals() const { return decimals_; }
  bool IsMinutesForm() const { return (flags_ & FlagMinutes) != 0; }

  // ctrlEdit_Base
  void Apply() override;
  void Revert() override;

protected:
  bool DigitAccept(std::u32string& s, size_t p, char32_t digit) override;
  void DoOnMouseWheelSteps(int notches) override;
  void DoOnSpinSteps(int steps) override;

private:
  double Rule(double seconds) const;
  // Stores a value the user caused and tells the owner.
  void Step(double seconds);

  double step_ = 1.0;
  double maximum_ = 86400.0;
  double minimum_ = 0.0;
  double value_ = 0.0;
  uint32_t decimals_ = 0;
  uint32_t minutesWidth_ = 2;
};
