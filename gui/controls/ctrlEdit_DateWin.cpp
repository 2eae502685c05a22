/*
 * Implements overwrite editing, which the date, coordinate and time edits share, and the date edit
 * built on it. A typed digit is first applied to a copy of the text, with any selected digits
 * zeroed. The subclass's DigitAccept checks and adjusts that copy. DigitTyped then writes it back
 * and moves the caret one place on. The date edit keeps a Julian Day Number in jdn_. Revert
 * formats jdn_ through ctrlEditFields, and Apply parses the caption back, firing Changed only when
 * the number moved. The wheel changes jdn_ directly and notifies at once.
 */
#include "gui/controls/ctrlEdit_Date.h"

#include <algorithm>

#include "foundation/timeDate.h"
#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Rules.h"

// ---- ctrlEdit_Overwrite ----

ctrlEdit_Overwrite::ctrlEdit_Overwrite(ctrlWindow* parent, int x, int y, unsigned width,
                                       unsigned height, unsigned flags)
    : ctrlEdit_Spin(parent, x, y, width, height, flags) {
  TextFlags = 14; // right aligned
  // The block caret marks the single digit that the next keystroke will overwrite.
  state_.fetch_or(StateBlockCaret);
}

std::u32string ctrlEdit_Overwrite::Text() const { return ctrlEditRules::Decode(caption_); }

void ctrlEdit_Overwrite::ValueShow() {
  // While the user is typing, a value set from code does not overwrite the caption; the text is
  // kept until Apply or Revert.
  if (!Typing())
    Revert();
}

size_t ctrlEdit_Overwrite::CaretFor(const std::u32string& s, size_t target) const {
  // By default the caret may stand on any code point up to the last one.
  return ctrlEditFields::OverwriteCaret(s, caret_, target, s.empty() ? 0 : s.size() - 1);
}

void ctrlEdit_Overwrite::CaretSet(size_t position) { caret_ = CaretFor(Text(), position); }

void ctrlEdit_Overwrite::SelectionDelete() {
  if (selStart_ >= selEnd_)
    return;
  std::u32string s = Text();
  // Digits become '0' instead of being removed, so every field keeps its position and length.
  for (size_t k = selStart_; k < selEnd_ && k < s.size(); ++k)
    if (s[k] >= '0' && s[k] <= '9')
      s[k] = '0';
  const size_t start = selStart_;
  selEnd_ = start;
  TextReplace(ctrlEditRules::Encode(s));
  CaretSet(start);
  MarkEdited();
}

void ctrlEdit_Overwrite::Focused(bool gained) {
  // The base Focused may end this control's life, so a weak handle taken first tells whether
  // members may still be touched.
  const std::weak_ptr<const void> life = Life();
  const bool had = HasFocus();
  ctrlEdit_Spin::Focused(gained);
  // A focusable edit whose focus did not change keeps its text; a non-focusable one is always
  // re-shown.
  if (life.expired() || (had == HasFocus() && (style_.load() & StyleFocusable)))
    return;
  // The focused text has its leading zeros, the unfocused one not.
  Revert();
  if (gained && ctrlFocus == this) {
    // On gaining focus the whole text is selected, so the first digit typed zeroes it and lands at
    // the start.
    selStart_ = 0;
    selEnd_ = Text().size();
    CaretSet(selEnd_);
  }
}

void ctrlEdit_Overwrite::Paint() {
  ctrlEdit_Spin::Paint();
  client_.left += 1;
  client_.right -= 1;
  ctrlEdit_Spin::TextPaint(caption_);
}

void ctrlEdit_Overwrite::DigitTyped(const std::u32string& s, size_t p) {
  TextReplace(ctrlEditRules::Encode(s));
  CaretSet(p + 1);
  selStart_ = selEnd_ = std::min(p, Text().size());
  MarkEdited();
}

bool ctrlEdit_Overwrite::KeyEvent(KeyEv kind, unsigned code) {
  if (!(style_.load() & StyleFocusable))
    return ctrlEdit_Base::KeyEvent(kind, code);
  if (kind == KeyEv::KeyDown && (code == VK_BACK || code == VK_DELETE))
    return ctrlEdit_Base::KeyEvent(kind, VK_LEFT); // nothing is deleted
  if (kind != KeyEv::Char || code < '0' || code > '9')
    return ctrlEdit_Base::KeyEvent(kind, code);
  // The digit is checked against the text the selection would leave; a
  // refused digit changes nothing (it must not zero the field).
  std::u32string s = Text();
  size_t p = caret_;
  if (selStart_ < selEnd_) {
    for (size_t k = selStart_; k < selEnd_ && k < s.size(); ++k)
      if (s[k] >= '0' && s[k] <= '9')
        s[k] = '0';
    // With a selection, the digit goes to the selection start, moved off a separator by CaretFor.
    p = CaretFor(s, selStart_);
  }
  if (!DigitAccept(s, p, char32_t(code)))
    return true;
  selEnd_ = selStart_;
  DigitTyped(s, p);
  return true;
}

// ---- ctrlEdit_Date ----

ctrlEdit_Date::ctrlEdit_Date(ctrlWindow* parent, unsigned flags)
    : ctrlEdit_Overwrite(parent, 0, 0, 20, 18, flags) {
  timeDate today;
  today.Now();
  // Starts at today's date, capped at 31 December 9999.
  jdn_ = std::min(today.JulianDay(), ctrlEditFields::DateLastJdn);
  Revert();
}

void ctrlEdit_Date::DateSet(int16_t year, uint8_t month, uint8_t day) {
  const uint32_t jdn = ctrlEditFields::DateJdn(year, month, day);
  if (jdn == jdn_)
    return;
  jdn_ = jdn;
  ValueShow();
}

void ctrlEdit_Date::StyleSet(unsigned bits) {
  bool changed = false;
  if (bits & StyleMonth) {
    // fetch_or returns the old bits, so there is a change only when the two month bits were not
    // both set already.
    changed = (style_.fetch_or(StyleMonth) & StyleMonth) != StyleMonth;
    bits &= ~StyleMonth;
  }
  if (bits)
    ctrlEdit_Base::StyleSet(bits);
  // Focusability decides whether the month shows by name, so changing it re-shows the text.
  if (changed || (bits & StyleFocusable))
    Revert();
}

void ctrlEdit_Date::StyleClear(unsigned bits) {
  bool changed = false;
  if (bits & StyleMonth) {
    // There is a change when either month bit was set before.
    changed = (style_.fetch_and(~StyleMonth) & StyleMonth) != 0;
    bits &= ~StyleMonth;
  }
  if (bits)
    ctrlEdit_Base::StyleClear(bits);
  if (changed || (bits & StyleFocusable))
    Revert();
}

void ctrlEdit_Date::Revert() {
  const unsigned style = style_.load();
  int monthStyle = 0;
  if (!(style & StyleFocusable))
    monthStyle = (style & StyleMonth) == StyleMonth ? 2 : (style & StyleMonthAbbr) ? 1 : 0;
  TextReplace(ctrlEditFields::DateText(
      jdn_, ctrlEditFields::RegionalChar(utfLocale::DateSeparator, U'/'), monthStyle));
  MarkReverted();
}

void ctrlEdit_Date::Apply() {
  // DateParse clamps each field, so a typed 31/02/2023 is stored and shown again as 28/02/2023.
  const uint32_t jdn = ctrlEditFields::DateParse(Text());
  const bool changed = jdn != jdn_;
  jdn_ = jdn;
  Revert();
  if (changed)
    Changed();
}

bool ctrlEdit_Date::DigitAccept(std::u32string& s, size_t p, char32_t digit) {
  return ctrlEditFields::DateDigit(s, p, digit);
}

void ctrlEdit_Date::DoOnMouseWheelSteps(int notches) {
  // The selection start picks the digit whose place value the wheel changes.
  const uint32_t jdn = ctrlEditFields::DateWheel(jdn_, selStart_, notches);
  if (jdn == jdn_)
    return;
  jdn_ = jdn;
  Revert();
  Changed();
}
