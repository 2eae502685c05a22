/*
 * Helpers shared by the edit controls. They cover caret placement from a pixel x, extending a
 * selection from the caret, and dropping control characters. They also check that encoded sizes
 * fit a byte limit, paste within such a limit, pick the digit a wheel notch turns, and convert
 * between UTF-8 and code points.
 */
#include "gui/controls/ctrlEdit_Rules.h"

#include "foundation/utf.h"

namespace ctrlEditRules {

// widthOf(i) is the width of the first i characters and must not decrease, or the bisection is
// meaningless. The result is the nearer boundary and the signed remainder of x.
Hit CaretFromX(const WidthOf& widthOf, size_t count, int x) {
  if (x <= 0 || count == 0)
    return {0, x};
  // The first i with width(i) >= x, or count when none reaches x.
  size_t lo = 1, hi = count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (widthOf(mid) >= x)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int wi = widthOf(lo);
  const int wPrev = lo > 1 ? widthOf(lo - 1) : 0;
  const int64_t toRight = int64_t(x) - wi;
  const int64_t toLeft = int64_t(x) - wPrev;
  // Ties go to the right boundary. With widths 5 and 12 and x = 9, toRight is -3 and toLeft is 4,
  // giving {2, -3}.
  if ((toRight < 0 ? -toRight : toRight) <= (toLeft < 0 ? -toLeft : toLeft))
    return {lo, int(toRight)};
  return {lo - 1, int(toLeft)};
}

Selection SelectTo(Selection s, size_t caret, size_t t) {
  // Moving left either starts a selection at the caret, moves whichever end holds the caret, or
  // swaps ends when the move crosses the fixed end.
  if (t < caret) {
    if (s.start == s.end)
      return {t, caret};
    if (s.end != caret) // the caret is at the start
      return {t, s.end};
    if (t < s.start)
      return {t, s.start};
    return {s.start, t};
  }
  if (t > caret) {
    if (s.start == s.end)
      return {caret, t};
    if (s.start != caret) // the caret is at the end
      return {s.start, t};
    if (t > s.end)
      return {s.end, t};
    return {t, s.end};
  }
  return s;
}

bool IsControl(char32_t code) { return code < 32 || code == 127; }

void ControlsRemove(std::string& text) {
  size_t out = 0;
  // Works in place, byte by byte; UTF-8 bytes from 0x80 up are never control codes, so multi-byte
  // characters stay whole.
  for (const char c : text)
    if (!IsControl(static_cast<unsigned char>(c)))
      text[out++] = c;
  text.resize(out);
}

namespace {

size_t EncodedSize(char32_t code) {
  if (code < 0x80)
    return 1;
  if (code < 0x800)
    return 2;
  if (code < 0x10000)
    return 3;
  return 4;
}

} // namespace

bool Fits(size_t bytes, char32_t code, size_t limit) {
  const size_t n = EncodedSize(code);
  // Comparing bytes with limit first keeps limit - bytes from wrapping around.
  return bytes <= limit && n <= limit - bytes;
}

size_t BlockUnits(const uint16_t* block, size_t blockBytes) {
  if (!block)
    return 0;
  const size_t units = blockBytes / 2;
  size_t n = 0;
  // Counts 16-bit units up to the first zero, never past the block's size.
  while (n < units && block[n] != 0)
    ++n;
  return n;
}

std::string PasteInto(const std::string& text, size_t caret, std::string clip, size_t limit,
                      size_t& caretAfter) {
  ControlsRemove(clip);
  std::string before = text.substr(0, utfOffset(text.c_str(), caret));
  std::string after = text.substr(before.size());
  ControlsRemove(before);
  ControlsRemove(after);
  const size_t kept = before.size() + after.size();
  // When the kept text already fills the limit, the clipboard text is dropped entirely.
  if (kept >= limit)
    clip.clear();
  else
    utfTruncate(clip, limit - kept);
  caretAfter = utfLength(before.c_str(), before.size()) + utfLength(clip.c_str(), clip.size());
  return before + clip + after;
}

bool WheelDigit(const std::string& text, const Hit& hit, int notches, size_t& index) {
  const std::u32string s = Decode(text);
  if (s.empty())
    return false;
  // A negative remainder means x lay left of the boundary, over the character before it.
  size_t i = hit.rest >= 0 ? hit.caret : (hit.caret ? hit.caret - 1 : 0);
  const auto at = [&](size_t k) -> char32_t { return k < s.size() ? s[k] : 0; };
  const auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  // At the start a minus sign is skipped. A downward notch over a leading 1 followed by 0, or by
  // one separator and then 0, moves to that 0.
  if (i == 0) {
    if (s[0] == '-')
      i = 1;
    if (notches < 0 && at(i) == '1') {
      if (at(i + 1) == '0')
        i += 1;
      else if (at(i + 1) && !digit(at(i + 1)) && at(i + 2) == '0')
        i += 2;
    }
  }
  if (i > s.size() - 1)
    i = s.size() - 1;
  // A pointer exactly on a boundary, or over a non-digit, turns nothing.
  if (hit.rest == 0 || !digit(s[i]))
    return false;
  index = i;
  return true;
}

std::u32string Decode(const std::string& text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t c = p[i];
    // The lead byte sets the count of continuation bytes, and the mask keeps its payload bits.
    // Decoding stops early at a byte that is not a continuation, keeping the bits read so far.
    size_t trail = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (trail)
      c &= 0x3F >> trail;
    size_t k = 1;
    for (; k <= trail && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
      c = (c << 6) | (p[i + k] & 0x3F);
    out += c;
    i += k;
  }
  return out;
}

std::string Encode(const std::u32string& text) {
  std::string out;
  utf32To8(out, text.c_str(), text.size());
  return out;
}

} // namespace ctrlEditRules
