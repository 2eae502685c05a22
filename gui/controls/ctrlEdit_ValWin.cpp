/*
 * Binds a numeric model to a spin edit. The value, range, unit, resolution and style setters
 * update model_, and ValueShow then rewrites the caption from the model unless the user is typing.
 * Apply parses the caption back into the model. Key presses are filtered to digits, a leading
 * minus, one decimal separator and prefix keys, and spin and wheel steps go through the model
 * before the text is reverted. A preset list is created on demand and held through popup_ and
 * popupLife_, and PopupClose posts its destruction to the UI thread. Changed comes last in each
 * path that calls it, because its handler may destroy the edit.
 */
#include "gui/controls/ctrlEdit_Val.h"

#include <algorithm>
#include <cmath>

#include "foundation/utf.h"
#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Rules.h"
#include "gui/controls/ctrlListSel.h"

namespace {

// Style bits StyleSet keeps in style_ rather than passing to the base class; setting one that was
// not already set re-shows the value.
constexpr unsigned kReformatBits = 0x51400;
// Style bits StyleSet stores in style_ without re-showing the value.
constexpr unsigned kSilentSetBits = 0xC000;
// The clearing masks group the same bits as the setting masks except for one bit, which re-shows
// the text when set but is cleared silently.
constexpr unsigned kReformatClearBits = 0x51000;
constexpr unsigned kSilentClearBits = 0xC400;

} // namespace

// The integer kind is fixed here from FlagInteger, and the matching model style is added before
// Revert fills the caption from the initial model.
ctrlEdit_Val::ctrlEdit_Val(ctrlWindow* parent, unsigned flags)
    : ctrlEdit_Spin(parent, 0, 0, 20, 20, flags), model_((flags & FlagInteger) != 0) {
  style_.fetch_or(model_.IsInteger() ? Model::StyleNoPrefix : Model::StyleDecimalPoint);
  maxLength_ = DefaultMaxLength;
  Revert();
}

// Closing the list clears its handlers, which capture this edit.
ctrlEdit_Val::~ctrlEdit_Val() { PopupClose(); }

std::string ctrlEdit_Val::ValueText(double value, std::string& prefix, double& multiplier) const {
  return model_.ValueText(value, style_.load(), prefix, multiplier);
}

// While the user is typing, a programmatic change leaves the text alone; Apply or Revert shows it
// later.
void ctrlEdit_Val::ValueShow() {
  if (Typing())
    return;
  Revert();
}

void ctrlEdit_Val::Revert() {
  TextReplace(model_.Text(style_.load()));
  MarkReverted();
}

void ctrlEdit_Val::ValueSet(double v) {
  // NaN and infinities clear the value instead of setting it; only a reported change re-shows the
  // text.
  const bool changed = std::isfinite(v) ? model_.ValueSet(v, style_.load()) : model_.ValueClear();
  if (changed)
    ValueShow();
}

void ctrlEdit_Val::ValueSet(int64_t v) {
  if (model_.ValueSet(v, style_.load()))
    ValueShow();
}

void ctrlEdit_Val::RangeSet(double minimum, double maximum) {
  if (!model_.RangeSet(minimum, maximum))
    return;
  const unsigned style = style_.load();
  // Unless the style lets values leave the range, the current value is set again so the model's
  // range rules apply to the new bounds.
  if (!(style & (Model::StyleUnbounded | Model::StyleNoClamp))) {
    if (model_.IsInteger())
      model_.ValueSet(model_.ValueGetInt(), style);
    else
      model_.ValueSet(model_.ValueGet(), style);
  }
  ValueShow(); // the range also chooses small prefixes
  Invalidate();
}

void ctrlEdit_Val::RangeSet(int64_t minimum, int64_t maximum) {
  if (!model_.IsInteger()) {
    // A non-integer model takes integer bounds through the double overload.
    RangeSet(double(minimum), double(maximum));
    return;
  }
  if (!model_.RangeSet(minimum, maximum))
    return;
  const unsigned style = style_.load();
  if (!(style & (Model::StyleUnbounded | Model::StyleNoClamp)))
    model_.ValueSet(model_.ValueGetInt(), style);
  ValueShow();
  Invalidate();
}

void ctrlEdit_Val::UnitSet(const char* unit) {
  // A null unit means no unit. Only a repaint is needed, since Paint draws the unit beside the
  // caption, not inside it.
  const std::string u = unit ? unit : "";
  if (u == model_.Unit)
    return;
  model_.Unit = u;
  Invalidate();
}

void ctrlEdit_Val::ResolutionSet(int32_t exponent) {
  if (exponent == model_.Resolution)
    return;
  model_.Resolution = exponent;
  ValueShow();
}

// fetch_or returns the earlier bits, so the value is re-shown only if a requested bit was newly
// set; e.g. requesting 0x1400 when only 0x400 was set gives 0x400 ≠ 0x1400, so it re-shows.
void ctrlEdit_Val::StyleSet(unsigned bits) {
  if (bits & kReformatBits) {
    const unsigned old = style_.fetch_or(bits & kReformatBits);
    if ((old & bits & kReformatBits) != (bits & kReformatBits))
      ValueShow();
  }
  if (bits & kSilentSetBits)
    style_.fetch_or(bits & kSilentSetBits);
  // What is left goes to ctrlEdit_Base.
  bits &= ~(kReformatBits | kSilentSetBits);
  if (bits)
    ctrlEdit_Base::StyleSet(bits);
  Invalidate();
}

void ctrlEdit_Val::StyleClear(unsigned bits) {
  if (bits & kReformatClearBits) {
    // Re-shows only if one of the cleared bits had been set before.
    const unsigned old = style_.fetch_and(~(bits & kReformatClearBits));
    if (old & bits & kReformatClearBits)
      ValueShow();
  }
  if (bits & kSilentClearBits)
    style_.fetch_and(~(bits & kSilentClearBits));
  bits &= ~(kReformatClearBits | kSilentClearBits);
  if (bits)
    ctrlEdit_Base::StyleClear(bits);
  Invalidate();
}

void ctrlEdit_Val::Apply() {
  // Parse reports whether the model's value changed; the caption is compared below whether or not
  // it did.
  const bool changed = model_.Parse(caption_, style_.load());
  // Show the value as it is now: "150" typed into 0..100 that already held
  // 100 changed nothing, but must not stay shown.
  std::string prefix = model_.Prefix;
  double multiplier = model_.Multiplier;
  // The caption is replaced when its text or prefix differs from the model's formatting; otherwise
  // it is only marked as matching.
  if (model_.ValueText(model_.ValueGet(), style_.load(), prefix, multiplier) != caption_ ||
      prefix != model_.Prefix)
    Revert();
  else
    MarkReverted();
  // The next entry starts with no typed prefix.
  model_.PrefixTyped = false;
  if (changed)
    Changed();
}

bool ctrlEdit_Val::KeyEvent(KeyEv kind, unsigned code) {
  // Escape with an open list closes it and is consumed.
  if (kind == KeyEv::KeyDown && code == VK_ESCAPE && Popup()) {
    PopupClose();
    return true;
  }
  const unsigned style = style_.load();
  // Only character keys of a focusable edit are filtered here.
  if (kind != KeyEv::Char || !(style & StyleFocusable))
    return ctrlEdit_Base::KeyEvent(kind, code);
  // A number typed afresh (into an empty text, or over all of it) has had
  // no prefix typed yet: its blank or unit means none.
  if (caption_.empty() || (selStart_ == 0 && selEnd_ >= Count()))
    model_.PrefixTyped = false;
  // A digit replaces any selection.
  if (code >= '0' && code <= '9') {
    SelectionDelete();
    InsertAtCaret(code);
    return true;
  }
  // A minus is accepted only if negative values are allowed, and only at the front: the caret at 0
  // with no minus yet, a selection starting at 0, or an empty text. Otherwise it falls through to
  // the prefix and base handling.
  if (code == '-' && (model_.Minimum() < 0 || (style & Model::StyleUnbounded))) {
    const bool leads = !caption_.empty() && caption_[0] == '-';
    if ((caret_ == 0 && !leads) || (selStart_ < selEnd_ && selStart_ == 0) || caption_.empty()) {
      SelectionDelete();
      InsertAtCaret(code);
      return true;
    }
  }
  // The regional separator may be a character of several bytes (U+066B).
  const char32_t regionalFirst = ctrlEditFields::RegionalChar(utfLocale::Decimal, 0);
  if (!model_.IsInteger() && (style & Model::StyleDecimalPoint) &&
      (code == '.' || (regionalFirst && code == regionalFirst))) {
    SelectionDelete();
    // The key is encoded the way the caption stores text, so a separator already present is found;
    // a second one is swallowed (true is returned without inserting).
    const std::string typed = ctrlEditRules::Encode(std::u32string(1, char32_t(code)));
    if (caption_.find(typed) == std::string::npos)
      InsertAtCaret(code);
    return true;
  }
  // Other characters may be a prefix key the model takes; the text then counts as edited and is
  // repainted, since Paint draws the prefix.
  if (model_.PrefixKey(char32_t(code), style)) {
    MarkEdited();
    Invalidate();
    return true;
  }
  return ctrlEdit_Base::KeyEvent(kind, code);
}

// The suffix is placed from the width of "M" plus the unit, not from the real prefix, so its
// position does not move as the prefix changes; it is clamped to the left edge, and the caption
// stops 2 px before it.
void ctrlEdit_Val::Paint() {
  ctrlEdit_Spin::Paint();
  client_.left += 1;
  client_.right -= 1;
  const unsigned style = style_.load();
  const bool noPrefix = style & Model::StyleNoPrefix;
  ColourSet(TextColour(), true);
  const std::string reserve = (noPrefix ? std::string() : std::string("M")) + model_.Unit;
  const int x = std::max(int(client_.right) - TextWidth(reserve, reserve.size()), int(client_.left));
  const std::string suffix = (noPrefix ? std::string() : model_.Prefix) + model_.Unit;
  if (!suffix.empty()) {
    const RECT box{x, client_.top, client_.right, client_.bottom};
    TextDraw(&box, suffix.c_str(), 13, suffix.size(), nullptr);
    client_.right = x - 2;
  }
  static const std::string empty;
  // A bounded value outside the range is drawn blank unless the edit has the focus.
  const bool hidden = !(style & Model::StyleUnbounded) && !model_.InRange() && ctrlFocus != this;
  TextPaint(hidden ? empty : caption_);
}

void ctrlEdit_Val::DoOnSpinSteps(int steps) {
  // The model applies the steps; only a change reverts the text and notifies.
  if (!model_.SpinSteps(steps, style_.load()))
    return;
  Revert();
  Changed();
}

void ctrlEdit_Val::DoOnMouseWheelSteps(int notches) {
  // The model gets the caption and the selection start as well as the notch count.
  if (!model_.WheelSteps(caption_, selStart_, notches, style_.load()))
    return;
  Revert();
  Changed();
}

void ctrlEdit_Val::Enable(bool enable) {
  // Disabling or hiding the edit closes the list.
  if (!enable)
    PopupClose();
  ctrlEdit_Spin::Enable(enable);
}

void ctrlEdit_Val::StateChanged() {
  if (!(State() & StateVisible))
    PopupClose();
  ctrlEdit_Spin::StateChanged();
}

void ctrlEdit_Val::PopupClose() {
  // popup_ and popupLife_ are cleared before the list is touched, so Popup() already returns null
  // if its handlers re-enter.
  ctrlListSel* popup = Popup();
  popup_ = nullptr;
  popupLife_.reset();
  if (!popup)
    return;
  // The list may be inside its own handler: hidden now, destroyed by
  // posted work that dies with it.
  popup->OnClick = nullptr;
  popup->OnEvent = nullptr;
  popup->Hide();
  RunInUIThread(popup, [popup] { popup->Destroy(); }, true);
}

bool ctrlEdit_Val::IsValue(double preset) const {
  // A non-integer model compares presets exactly.
  if (!model_.IsInteger())
    return preset == model_.ValueGet();
  // The integer kind reads presets as whole numbers.
  if (!(preset >= -0x1p63 && preset < 0x1p63))
    return false;
  return int64_t(preset) == model_.ValueGetInt();
}

void ctrlEdit_Val::DoOnDropDown() {
  // A second drop-down press closes the open list.
  if (Popup()) {
    PopupClose();
    return;
  }
  PopupClose(); // forgets a list destroyed by someone else
  const std::vector<double>& presets = model_.Presets;
  if (presets.empty())
    return;
  // Each row is the edit's height less two borders, at least 1; e.g. 24 px with 2 px borders gives
  // 20.
  const unsigned row = unsigned(std::max<int64_t>(
      int64_t(Height()) - 2 * int64_t(BorderSize(BorderStyle(), BorderWidth())), 1));
  // At most PresetRows rows are visible, plus the field border above and below.
  const uint64_t rows = std::min<uint64_t>(presets.size(), PresetRows);
  const unsigned height =
      unsigned(rows) * row + 2 * BorderSize(ctrlTheme::FieldBorderStyle, ctrlTheme::FieldBorderWidth);
  int x = 0, y = 0;
  ctrlListSel::DropDownPlace(*this, height, x, y);
  auto* list = new ctrlListSel(this, x, y, Width(), height, ctrlListSel::DropDownFlags(*this));
  popup_ = list;
  popupLife_ = list->Life();
  list->OnClick = [this, list] { PresetPicked(list); };
  // Losing the capture to another window or the program losing the
  // activation closes the list.
  list->OnEvent = [this, list](int code) {
    // Dismissal is deferred to the UI thread; the weak life pointer and the Popup() check skip the
    // close if that list has died or been replaced.
    if (code == ctrlListSel::EventDismiss && popup_ == list) {
      const std::weak_ptr<const void> life = list->Life();
      RunInUIThread(this, [this, list, life] {
        if (!life.expired() && Popup() == list)
          PopupClose();
      }, true);
    }
    return false;
  };
  list->StyleClear(StyleFocusable);
  // UINT64_MAX leaves no row selected; a preset equal to the value selects the index it is about
  // to get, so the last match wins.
  list->Selection = UINT64_MAX;
  const unsigned style = style_.load();
  for (const double preset : presets) {
    if (IsValue(preset))
      list->Selection = list->Count();
    std::string prefix;
    double multiplier = 1;
    std::string text = model_.ValueText(preset, style, prefix, multiplier);
    const std::string suffix = ((style & Model::StyleNoPrefix) ? std::string() : prefix) + model_.Unit;
    if (!suffix.empty())
      text += ' ' + suffix;
    list->ItemAdd(text.c_str());
  }
  list->RowHeight = row;
  // Keeps the two low bits of the edit's own text flags and adds TextTop and TextBottom; the list
  // is repainted only if that changes its flags.
  const uint32_t textFlags = (TextFlags & 3) | TextTop | TextBottom;
  if (list->TextFlags != textFlags) {
    list->TextFlags = textFlags;
    list->Invalidate(true);
  }
  list->Show();
  // Keys reach the list through the focused edit (Escape closes it).
  if ((style & StyleFocusable) && ctrlFocus != this)
    FocusSet(); // last: the control losing the focus may commit
}

void ctrlEdit_Val::PresetPicked(ctrlListSel* list) {
  // A click from a list that is no longer current is ignored.
  if (list != Popup())
    return;
  // The selection is read before PopupClose drops the list.
  const uint64_t picked = list->Selection;
  PopupClose();
  // Any index past the presets, UINT64_MAX included, changes nothing.
  if (picked >= model_.Presets.size())
    return; // a press outside: no change
  const bool changed = model_.ValueSet(model_.Presets[picked], style_.load());
  Revert(); // also what was typed while the list was open
  // Last: the handler may destroy the edit.
  if (changed)
    Changed();
}
