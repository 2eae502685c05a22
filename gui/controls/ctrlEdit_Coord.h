// A latitude or longitude in degrees, shown as degrees, minutes and seconds
// with a hemisphere letter (51º28′40″N), edited in overwrite mode. Typing
// N, S, E or W, or a double click on the letter, changes the hemisphere.
#pragma once

#include <cstdint>

#include "gui/controls/ctrlEdit_Date.h"

class ctrlEdit_Coord : public ctrlEdit_Overwrite {
public:
  // Creation flag: latitude (-90..90, N and S); longitude without it.
  static constexpr unsigned FlagLatitude = 0x200;

  ctrlEdit_Coord(ctrlWindow* parent, unsigned flags);

  double Clamp(double degrees) const;
  // A value that is not finite shows as an empty field. No OnChange.
  void ValueSet(double degrees);
  double ValueGet() const { return value_; }
  // Decimals of the seconds (at most ctrlEditFields::MaxDecimals).
  void DecimalsSet(unsigned decimals);
  unsigned Decimals() const { return decimals_; }
  std::string ValueText(double degrees) const;
  double ValueParse(const std::string& text) const;
  bool IsLatitude() const { return (flags_ & FlagLatitude) != 0; }

  // ctrlEdit_Base
  void Apply() override;
  void Revert() override;
  // ctrlWindow
  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;
  bool KeyEvent(KeyEv kind, unsigned code) override;

protected:
  size_t CaretFor(const std::u32string& s, size_t target) const override;
  bool DigitAccept(std::u32string& s, size_t p, char32_t digit) override;
  void DigitTyped(const std::u32string& s, size_t p) override;
  void DoOnMouseWheelSteps(int notches) override;

private:
  uint32_t hemisphereWidth_ = 0; // pixels, measured by each paint
  double value_ = 0.0;
  uint32_t decimals_ = 0;
};
