// The platform-neutral rules of the one-line edits: caret hit testing,
// keyboard selection, what a paste inserts, the byte limit and the digit a
// wheel turn steps. The edits call these with the widths their canvas
// measures; tests call them with widths of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ctrlEditRules {

// Width in pixels of the first `count` code points of the text.
using WidthOf = std::function<int(size_t count)>;

struct Hit {
  size_t caret = 0; // code-point index nearest to x, ties to the right
  int rest = 0;     // x minus the width up to that index (negative: left of it)
};

// The code-point boundary nearest to x (text-relative pixels) in a text of
// `count` code points. Widths grow with the count, so the boundary is found
// by bisection: a long text costs log(n) measurements, not n.
Hit CaretFromX(const WidthOf& widthOf, size_t count, int x);

struct Selection {
  size_t start = 0;
  size_t end = 0;
};

// Moves the end of the selection the caret stands on to `target`
// (Shift with an arrow, Home or End).
Selection SelectTo(Selection s, size_t caret, size_t target);

// Control characters (below 32, and DEL) never enter a one-line text.
bool IsControl(char32_t code);
void ControlsRemove(std::string& text);

// Whether a code point still fits a text of `bytes` bytes under the limit.
bool Fits(size_t bytes, char32_t code, size_t limit);

// The UTF-16 units of a clipboard block of `blockBytes` bytes up to its
// first zero; a block without one ends at its size.
size_t BlockUnits(const uint16_t* block, size_t blockBytes);

// The text after pasting `clip` at code point `caret`: control characters
// dropped, cut so that the whole stays within `limit` bytes. `caretAfter`
// is the code point just after what was inserted.
std::string PasteInto(const std::string& text, size_t caret, std::string clip, size_t limit,
                      size_t& caretAfter);

// The digit a wheel turn over a stepped edit steps: the code point the
// mouse is over (hit test result), moved off a leading minus sign and, when
// turning down, off a leading 1 followed by zeros ("10" steps to 9, not 0).
// Returns false when the mouse is over no digit.
bool WheelDigit(const std::string& text, const Hit& hit, int notches, size_t& index);

// Code points of a UTF-8 text and back.
std::u32string Decode(const std::string& text);
std::string Encode(const std::u32string& text);

} // namespace ctrlEditRules
