// The overwrite edits' common part and the date edit.
//
// ctrlEdit_Overwrite: fixed fields of digits edited in place. A typed digit
// replaces the digit under the block caret, the caret skips the separators,
// a selection is "deleted" by zeroing its digits, the wheel turns the field
// under the pointer, and the focused text may differ from the unfocused one
// (leading zeros). The date, coordinate and time edits share it.
//
// ctrlEdit_Date: a calendar date held as a Julian Day Number, shown as day,
// month and year with the regional date separator; read-only instances can
// show the month by name.
#pragma once

#include <cstdint>
#include <string>

#include "gui/controls/ctrlEdit_Spin.h"

class ctrlEdit_Overwrite : public ctrlEdit_Spin {
public:
  ctrlEdit_Overwrite(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                     unsigned flags);

  // ctrlEdit_Base
  void SelectionDelete() override;
  void CaretSet(size_t position) override;
  // ctrlWindow
  void Focused(bool gained) override;
  void Paint() override;
  bool KeyEvent(KeyEv kind, unsigned code) override;

protected:
  // Where the caret goes for `target` in the text s.
  virtual size_t CaretFor(const std::u32string& s, size_t target) const;
  // The kind's digit rules: applies the digit at p to s, false when
  // refused.
  virtual bool DigitAccept(std::u32string& s, size_t p, char32_t digit) = 0;
  // Shows the text after an accepted digit at p.
  virtual void DigitTyped(const std::u32string& s, size_t p);
  // Shows the value again unless the user is typing.
  void ValueShow();
  // The caption's text as code points.
  std::u32string Text() const;
};

class ctrlEdit_Date : public ctrlEdit_Overwrite {
public:
  // Style bits: the month by name (read-only edits).
  static constexpr unsigned StyleMonthAbbr = 0x4000;
  static constexpr unsigned StyleMonthName = 0x8000;
  static constexpr unsigned StyleMonth = StyleMonthAbbr | StyleMonthName;

  ctrlEdit_Date(ctrlWindow* parent, unsigned flags);

  // Clamped into 0..9999, 1..12 and the days of that month. No OnChange.
  void DateSet(int16_t year, uint8_t month, uint8_t day);
  uint32_t Jdn() const { return jdn_; }
  // Either month bit sets or clears both.
  void StyleSet(unsigned bits);
  void StyleClear(unsigned bits);

  // ctrlEdit_Base
  void Apply() override;
  void Revert() override;

protected:
  bool DigitAccept(std::u32string& s, size_t p, char32_t digit) override;
  void DoOnMouseWheelSteps(int notches) override;

private:
  uint32_t jdn_ = 0;
};
