// The number edit: one 64-bit integer or double with a range, a step,
// optional quantising and wrapping, a unit, SI prefixes chosen by magnitude
// and resolution, spin buttons, wheel stepping of the digit under the
// pointer and an optional drop-down of preset values. The rules live in
// ctrlEdit_ValModel; this is its window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/ctrlEdit_Spin.h"
#include "gui/controls/ctrlEdit_ValModel.h"

class ctrlEdit_Val : public ctrlEdit_Spin {
public:
  // Creation flag: the integer kind.
  static constexpr unsigned FlagInteger = 0x200;
  using Model = ctrlEdit_ValModel;
  // Longest text typed into a number edit, in bytes.
  static constexpr size_t DefaultMaxLength = 64;

  ctrlEdit_Val(ctrlWindow* parent, unsigned flags);

  // Neither calls OnChange. While the user types in the edit, the typed
  // text stays shown.
  void ValueSet(double v);
  void ValueSet(int64_t v);
  double ValueGet() const { return model_.ValueGet(); }
  int64_t ValueGetInt() const { return model_.ValueGetInt(); }
  void RangeSet(double minimum, double maximum);
  void RangeSet(int64_t minimum, int64_t maximum);
  void StepSet(double step) { model_.StepSet(step); }
  void StepSet(int64_t step) { model_.StepSet(step); }
  void UnitSet(const char* unit);
  void ResolutionSet(int32_t exponent);
  void StyleSet(unsigned bits);
  void StyleClear(unsigned bits);
  bool IsSmallRange() const { return model_.IsSmallRange(); }
  bool IsInteger() const { return model_.IsInteger(); }
  std::string ValueText(double value, std::string& prefix, double& multiplier) const;
  const std::string& Prefix() const { return model_.Prefix; }
  const std::string& Unit() const { return model_.Unit; }
  // Offered by the drop-down (style 0x200); owners fill it directly.
  std::vector<double>& Presets() { return model_.Presets; }
  // The minimum number of digits before the point; owners may write it.
  uint32_t& DigitsWidth() { return model_.Width; }

  // Opens the list of presets below (or above) the edit. Until the toolkit
  // has its list box, the program puts an opener here; the edit then takes
  // the chosen index through PresetChosen.
  static std::function<void(ctrlEdit_Val& edit)> PresetsOpener;
  // A pick from the presets list (an index past the end picks nothing).
  void PresetChosen(size_t index);

  // ctrlEdit_Base
  void Apply() override;
  void Revert() override;
  // ctrlWindow
  void Paint() override;
  bool KeyEvent(KeyEv kind, unsigned code) override;

protected:
  // ctrlEdit_Spin
  void DoOnDropDown() override;
  void DoOnMouseWheelSteps(int notches) override;
  void DoOnSpinSteps(int steps) override;

private:
  // Shows the value again unless the user is typing.
  void ValueShow();

  Model model_;
};
