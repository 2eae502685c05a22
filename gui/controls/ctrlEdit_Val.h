// The number edit: one 64-bit integer or double with a range, a step,
// optional quantising and wrapping, a unit, SI prefixes chosen by magnitude
// and resolution, spin buttons, wheel stepping of the digit under the
// pointer and an optional drop-down of preset values. The rules live in
// ctrlEdit_ValModel; this is its window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/ctrlEdit_Spin.h"
#include "gui/controls/ctrlEdit_ValModel.h"

class ctrlListSel;

class ctrlEdit_Val : public ctrlEdit_Spin {
public:
  // Creation flag: the integer kind.
  static constexpr unsigned FlagInteger = 0x200;
  using Model = ctrlEdit_ValModel;
  // Longest text typed into a number edit, in bytes.
  static constexpr size_t DefaultMaxLength = 64;

  ctrlEdit_Val(ctrlWindow* parent, unsigned flags);
  ~ctrlEdit_Val() override;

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
  // What the typed text is multiplied by: the prefix's power of ten.
  double Multiplier() const { return model_.Multiplier; }
  const std::string& Unit() const { return model_.Unit; }
  // Offered by the drop-down (style 0x200); owners fill it directly.
  std::vector<double>& Presets() { return model_.Presets; }
  // The minimum number of digits before the point; owners may write it.
  uint32_t& DigitsWidth() { return model_.Width; }

  // The longest presets list shown without scrolling, in rows.
  static constexpr uint64_t PresetRows = 8;
  // The open presets list, else null.
  ctrlListSel* Popup() const { return popupLife_.expired() ? nullptr : popup_; }

  // ctrlEdit_Base
  void Apply() override;
  void Revert() override;
  // ctrlWindow
  void Paint() override;
  bool KeyEvent(KeyEv kind, unsigned code) override;
  // Hiding or disabling closes the presets list.
  void Enable(bool enable) override;
  void StateChanged() override;

protected:
  // ctrlEdit_Spin: opens the presets list below the edit (above near the
  // bottom of the screen), or closes it when open.
  void DoOnDropDown() override;
  void DoOnMouseWheelSteps(int notches) override;
  void DoOnSpinSteps(int steps) override;

private:
  // Shows the value again unless the user is typing.
  void ValueShow();
  // The one way the presets list closes: hidden now, destroyed by posted
  // work, its handlers cut off.
  void PopupClose();
  void PresetPicked(ctrlListSel* list);
  bool IsValue(double preset) const;

  Model model_;
  // The list is a window of its own that can go first: the token tells.
  ctrlListSel* popup_ = nullptr;
  std::weak_ptr<const void> popupLife_;
};
