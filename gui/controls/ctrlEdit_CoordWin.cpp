/*
 * Keeps a coordinate in degrees in value_, and keeps the caption as that value's formatted text.
 * Typed digits and hemisphere keys change only the caption and mark it edited. Apply parses the
 * caption, clamps the result into value_ and fires Changed when the value moved. The wheel and the
 * double click on the hemisphere change value_ directly, re-show it and notify at once.
 * Formatting, parsing, digit rules and wheel weights come from ctrlEditFields. This code adds the
 * ±90 or ±180 clamp and keeps the caret and selection off the trailing seconds sign and letter.
 */
#include "gui/controls/ctrlEdit_Coord.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Rules.h"

namespace {

// Counts two NaNs as equal, so setting an empty field to empty again is no change; with plain == a
// NaN would always differ from itself.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

ctrlEdit_Coord::ctrlEdit_Coord(ctrlWindow* parent, unsigned flags)
    : ctrlEdit_Overwrite(parent, 0, 0, 50, 20, flags) {
  // Fills the caption from the initial 0.0, which shows as zero degrees with N or E.
  Revert();
}

double ctrlEdit_Coord::Clamp(double degrees) const {
  const double limit = IsLatitude() ? 90.0 : 180.0;
  // NaN must be returned before fmax/fmin, which would turn it into -limit and make an empty field
  // read as 90ºS or 180ºW.
  if (std::isnan(degrees))
    return degrees;
  return std::fmin(std::fmax(degrees, -limit), limit);
}

void ctrlEdit_Coord::ValueSet(double degrees) {
  // Infinities too are no position: the field goes empty.
  const double v = std::isfinite(degrees) ? Clamp(degrees) : std::nan("");
  if (Same(v, value_))
    return;
  value_ = v;
  ValueShow();
}

void ctrlEdit_Coord::DecimalsSet(unsigned decimals) {
  decimals = std::min(decimals, ctrlEditFields::MaxDecimals);
  if (decimals == decimals_)
    return;
  decimals_ = decimals;
  ValueShow();
}

std::string ctrlEdit_Coord::ValueText(double degrees) const {
  return ctrlEditFields::CoordText(degrees, IsLatitude(), decimals_, ctrlFocus == this);
}

double ctrlEdit_Coord::ValueParse(const std::string& text) const {
  return ctrlEditFields::CoordParse(ctrlEditRules::Decode(text), IsLatitude());
}

void ctrlEdit_Coord::Revert() {
  TextReplace(ValueText(value_));
  MarkReverted();
}

void ctrlEdit_Coord::Apply() {
  if (caption_.empty())
    return; // no value shown, nothing typed
  // The clamp catches texts the digit rules let through, such as a latitude typed as 90º30′, which
  // comes back as 90º00′00″.
  const double v = Clamp(ValueParse(caption_));
  const bool changed = !Same(v, value_);
  value_ = v;
  // Revert rebuilds the caption from value_, so listeners called by Changed see text and value in
  // agreement.
  Revert();
  if (changed)
    Changed();
}

size_t ctrlEdit_Coord::CaretFor(const std::u32string& s, size_t target) const {
  // Never on the seconds sign or the letter.
  const size_t limit = s.size() >= 3 ? s.size() - 3 : 0;
  return ctrlEditFields::OverwriteCaret(s, caret_, target, limit);
}

bool ctrlEdit_Coord::DigitAccept(std::u32string& s, size_t p, char32_t digit) {
  return ctrlEditFields::CoordDigit(s, p, digit, IsLatitude());
}

void ctrlEdit_Coord::DigitTyped(const std::u32string& s, size_t p) {
  // Re-formatted at once from the clamped value: 95º becomes 90º00′00″.
  const double v = Clamp(ctrlEditFields::CoordParse(s, IsLatitude()));
  TextReplace(ValueText(v));
  CaretSet(p + 1);
  // The selection collapses at the digit just typed, capped to the new text length.
  selStart_ = selEnd_ = std::min(p, Text().size());
  MarkEdited();
}

bool ctrlEdit_Coord::KeyEvent(KeyEv kind, unsigned code) {
  if (kind == KeyEv::Char && (style_.load() & StyleFocusable) && !caption_.empty()) {
    // Folds ASCII lowercase letters to uppercase, so n, s, e and w act like N, S, E and W.
    const unsigned upper = (code >= 'a' && code <= 'z') ? code - 32 : code;
    const bool positive = upper == (IsLatitude() ? 'N' : 'E');
    const bool negative = upper == (IsLatitude() ? 'S' : 'W');
    if (positive || negative) {
      const double c = Clamp(ValueParse(caption_));
      const double v = positive ? std::fabs(c) : -std::fabs(c);
      // When the sign already matches, or the value is 0 (fabs and -fabs of 0 compare equal), the
      // key falls through to the base handler.
      if (v != c) {
        TextReplace(ValueText(v));
        MarkEdited();
        return true;
      }
    }
  }
  return ctrlEdit_Overwrite::KeyEvent(kind, code);
}

void ctrlEdit_Coord::DoOnMouseWheelSteps(int notches) {
  // The weight comes from the digit at the selection start: in the unfocused 51º28′40″N, index 0
  // adds 10 degrees per notch.
  const double w = ctrlEditFields::CoordWheelWeight(Text(), selStart_);
  const double v = Clamp(value_ + notches * w);
  // A NaN value_ stays NaN after adding, so the wheel does nothing on an empty field.
  if (!std::isfinite(v) || v == value_)
    return;
  value_ = v;
  Revert();
  Changed();
}

void ctrlEdit_Coord::Paint() {
  ctrlEdit_Spin::Paint();
  client_.left += 1;
  client_.right -= 1;
  // The double click that flips the hemisphere hits the seconds sign and
  // the letter.
  const std::u32string s = Text();
  if (s.size() >= 2) {
    // The last two code points are the seconds sign and the letter; their encoded width is the
    // double-click target at the right edge.
    const std::string tail = ctrlEditRules::Encode(s.substr(s.size() - 2));
    hemisphereWidth_ = uint32_t(TextWidth(tail, tail.size()));
  } else {
    hemisphereWidth_ = 0;
  }
  if (ctrlFocus == this && s.size() >= 3) {
    // While focused, the selection is kept off the sign and the letter, so neither can be painted
    // as selected.
    selEnd_ = std::min(selEnd_, s.size() - 3);
    selStart_ = std::min(selStart_, s.size() - 3);
  }
  ctrlEdit_Spin::TextPaint(caption_);
}

void ctrlEdit_Coord::MouseEvent(MouseEv kind, int keys, int wheel) {
  if (kind == MouseEv::LeftDouble && (style_.load() & StyleFocusable) && !caption_.empty() &&
      ctrlMousePos.x >= client_.right - int(hemisphereWidth_) && ctrlMousePos.x < client_.right &&
      ctrlMousePos.y >= client_.top && ctrlMousePos.y < client_.bottom) {
    // Negation stays inside the symmetric range, and the non-empty caption check keeps NaN out.
    value_ = Clamp(-value_);
    Revert();
    // Focus moves to the parent before Changed is called.
    if (parent_)
      parent_->FocusSet();
    Changed(); // last, also when 0 stayed 0: the user asked for it
    return;
  }
  ctrlEdit_Overwrite::MouseEvent(kind, keys, wheel);
}
