// The edits' platform-neutral rules: hit testing, keyboard selection, paste,
// the byte limit and the digit a wheel turn steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/ctrlEdit_Rules.h"

namespace {

using ctrlEditRules::Hit;

// Every code point 10 pixels wide.
int Fixed(size_t n) { return int(n) * 10; }

// Fixed gives the prefix width, 10 pixels per code point. The hit's rest is x minus the chosen
// boundary: x = 13 is nearest boundary 10 (caret 1, rest 3), and x = 17 is nearest 20 (caret 2,
// rest -3). Outside the text the caret clamps to 0 or count, and rest keeps the overshoot.
TEST(CtrlEditRules, CaretFromXTable) {
  struct Row {
    const char* name;
    size_t count;
    int x;
    size_t caret;
    int rest;
  } rows[] = {
      {"left of the text", 5, -3, 0, -3},
      {"at zero", 5, 0, 0, 0},
      {"empty text", 0, 25, 0, 25},
      {"nearer the left boundary", 5, 13, 1, 3},
      {"nearer the right boundary", 5, 17, 2, -3},
      {"a tie goes right", 5, 15, 2, -5},
      {"right of the end", 5, 80, 5, 30},
      {"on a boundary", 5, 30, 3, 0},
  };
  for (const Row& r : rows) {
    const Hit hit = ctrlEditRules::CaretFromX(Fixed, r.count, r.x);
    EXPECT_EQ(hit.caret, r.caret) << r.name;
    EXPECT_EQ(hit.rest, r.rest) << r.name;
  }
}

TEST(CtrlEditRules, CaretFromXVariableWidths) {
  // "iWi": 3, 15, 3 pixels.
  const std::vector<int> prefix = {0, 3, 18, 21};
  // The boundaries lie at 0, 3, 18 and 21. x = 10 is 7 from 3 and 8 from 18, so the caret is 1. x
  // = 11 is nearer 18, so the caret is 2.
  const auto width = [&](size_t n) { return prefix[n]; };
  EXPECT_EQ(ctrlEditRules::CaretFromX(width, 3, 2).caret, 1u);
  EXPECT_EQ(ctrlEditRules::CaretFromX(width, 3, 10).caret, 1u);
  EXPECT_EQ(ctrlEditRules::CaretFromX(width, 3, 11).caret, 2u);
  EXPECT_EQ(ctrlEditRules::CaretFromX(width, 3, 20).caret, 3u);
}

TEST(CtrlEditRules, CaretFromXMeasuresLogarithmically) {
  // A pasted megabyte must not cost a measurement per character per click.
  size_t calls = 0;
  const auto width = [&](size_t n) {
    ++calls;
    return int(n) * 7;
  };
  // 3500003 / 7 is about 500000.4, so caret 500000 is nearest. Fewer than 64 width calls means the
  // widths are searched by halving, not scanned.
  const Hit hit = ctrlEditRules::CaretFromX(width, 1000000, 3500003);
  EXPECT_EQ(hit.caret, 500000u);
  EXPECT_LT(calls, 64u);
}

TEST(CtrlEditRules, SelectToSequences) {
  using ctrlEditRules::Selection;
  // From caret 2 with no selection: Shift+Right, Shift+Left, Shift+Left.
  Selection s{2, 2};
  s = ctrlEditRules::SelectTo(s, 2, 3);
  EXPECT_EQ(s.start, 2u);
  EXPECT_EQ(s.end, 3u);
  s = ctrlEditRules::SelectTo(s, 3, 2);
  EXPECT_EQ(s.start, 2u);
  EXPECT_EQ(s.end, 2u);
  s = ctrlEditRules::SelectTo(s, 2, 1);
  EXPECT_EQ(s.start, 1u);
  EXPECT_EQ(s.end, 2u);
  // Crossing the anchor: caret at the start of [4, 6], End to 9.
  s = ctrlEditRules::SelectTo({4, 6}, 4, 9);
  EXPECT_EQ(s.start, 6u);
  EXPECT_EQ(s.end, 9u);
  // Caret at the end of [4, 6], Home.
  s = ctrlEditRules::SelectTo({4, 6}, 6, 0);
  EXPECT_EQ(s.start, 0u);
  EXPECT_EQ(s.end, 4u);
}

TEST(CtrlEditRules, ControlCharactersAndDelete) {
  // Tab (9) and 127 count as controls, but space and U+00E9 do not. ControlsRemove strips tab,
  // 127, CR and LF.
  EXPECT_TRUE(ctrlEditRules::IsControl(9));
  EXPECT_TRUE(ctrlEditRules::IsControl(127)); // Ctrl+Backspace
  EXPECT_FALSE(ctrlEditRules::IsControl(' '));
  EXPECT_FALSE(ctrlEditRules::IsControl(0xE9));
  std::string s = "a\tb\x7F" "c\r\n";
  ctrlEditRules::ControlsRemove(s);
  EXPECT_EQ(s, "abc");
}

TEST(CtrlEditRules, ByteLimitIsStrict) {
  // "abcd" under a limit of 5: U+00E9 takes two bytes and does not fit.
  EXPECT_TRUE(ctrlEditRules::Fits(4, 'e', 5));
  EXPECT_FALSE(ctrlEditRules::Fits(4, 0xE9, 5));
  EXPECT_TRUE(ctrlEditRules::Fits(3, 0xE9, 5));
  EXPECT_FALSE(ctrlEditRules::Fits(5, 'e', 5));
  EXPECT_FALSE(ctrlEditRules::Fits(2, 0x1F600, 5));
  EXPECT_TRUE(ctrlEditRules::Fits(1, 0x1F600, 5));
  EXPECT_FALSE(ctrlEditRules::Fits(7, 'e', 5)); // already over (a lowered limit)
  EXPECT_TRUE(ctrlEditRules::Fits(0, 0x1F600, SIZE_MAX));
}

TEST(CtrlEditRules, ClipboardBlockIsBounded) {
  const uint16_t terminated[] = {'a', 'b', 0, 'x'};
  // The count stops at the first 0 unit or at bytes / 2 whole units. A null block counts 0.
  EXPECT_EQ(ctrlEditRules::BlockUnits(terminated, sizeof terminated), 2u);
  const uint16_t unterminated[] = {'a', 'b', 'c'};
  EXPECT_EQ(ctrlEditRules::BlockUnits(unterminated, sizeof unterminated), 3u);
  EXPECT_EQ(ctrlEditRules::BlockUnits(unterminated, 5), 2u); // odd size: whole units only
  EXPECT_EQ(ctrlEditRules::BlockUnits(nullptr, 100), 0u);
}

TEST(CtrlEditRules, PasteTable) {
  struct Row {
    const char* name;
    const char* text;
    size_t caret;
    const char* clip;
    size_t limit;
    const char* result;
    size_t caretAfter;
  } rows[] = {
      {"tab dropped", "", 0, "a\tb", SIZE_MAX, "ab", 2},
      {"into the middle", "xy", 1, "12", SIZE_MAX, "x12y", 3},
      {"cut to the limit", "xy", 1, "12345", 5, "x123y", 4},
      {"no room", "abcde", 5, "z", 5, "abcde", 5},
      {"multi-byte at the limit", "abcd", 4, "\xC3\xA9", 5, "abcd", 4},
      {"multi-byte caret", "\xC3\xA9\xC3\xA9", 1, "x", SIZE_MAX, "\xC3\xA9x\xC3\xA9", 2},
      {"newlines of a copied line", "", 0, "12\r\n", SIZE_MAX, "12", 2},
  };
  // Caret and caretAfter count code points. The é row puts x after the first two-byte character.
  // Control characters are removed before the insert, and the clip is cut to the byte limit: "xy"
  // leaves room for 3 of "12345".
  for (const Row& r : rows) {
    size_t after = 99;
    EXPECT_EQ(ctrlEditRules::PasteInto(r.text, r.caret, r.clip, r.limit, after), r.result) << r.name;
    EXPECT_EQ(after, r.caretAfter) << r.name;
  }
}

TEST(CtrlEditRules, WheelDigitTable) {
  struct Row {
    const char* name;
    const char* text;
    size_t caret;
    int rest;
    int notches;
    bool found;
    size_t index;
  } rows[] = {
      {"right half of a digit", "12.5", 2, -3, 1, true, 1},
      {"left half of a digit", "12.5", 1, 3, 1, true, 1},
      {"over the point", "12.5", 3, -2, 1, false, 0},
      {"minus sign steps the 1", "-12.5", 0, 2, 1, true, 1},
      {"leading 1 of 100 turned down", "100", 0, 2, -1, true, 1},
      {"leading 1 of 100 turned up", "100", 0, 2, 1, true, 0},
      {"leading 1 of 1.0 turned down", "1.0", 0, 2, -1, true, 2},
      {"a lone 1 turned down", "1", 0, 2, -1, true, 0},
      {"a 1 and a point", "1.", 0, 2, -1, true, 0},
      {"-1 turned down", "-1", 0, 2, -1, true, 1},
      {"past the end", "42", 2, 5, 1, true, 1},
      {"exactly on a boundary", "42", 1, 0, 1, false, 0},
      {"a letter", "4k", 1, 2, 1, false, 0},
  };
  // Caret and rest come from a CaretFromX hit. A negative rest picks the character before the
  // caret, a positive rest the one at it, and rest 0 finds nothing. A point or a letter finds
  // nothing, and a minus sign steps the digit after it. A leading 1 turned down steps the next
  // digit, skipping a point (1.0 gives index 2), unless no digit follows.
  for (const Row& r : rows) {
    size_t index = 0;
    const bool found = ctrlEditRules::WheelDigit(r.text, {r.caret, r.rest}, r.notches, index);
    EXPECT_EQ(found, r.found) << r.name;
    if (found && r.found) {
      EXPECT_EQ(index, r.index) << r.name;
    }
  }
  size_t index = 0;
  EXPECT_FALSE(ctrlEditRules::WheelDigit("", {0, 3}, 1, index));
}

TEST(CtrlEditRules, DecodeEncodeRoundTrip) {
  const std::string s = "51\xC2\xBA" "28\xE2\x80\xB2" "40\xE2\x80\xB3N\xF0\x9F\x98\x80";
  const std::u32string cps = ctrlEditRules::Decode(s);
  // The emoji's four bytes decode to one code point, so there are 11 in all.
  ASSERT_EQ(cps.size(), 11u);
  EXPECT_EQ(cps[2], char32_t(0xBA));
  EXPECT_EQ(cps[10], char32_t(0x1F600));
  EXPECT_EQ(ctrlEditRules::Encode(cps), s);
  // A text cut inside a sequence decodes without reading past its end.
  EXPECT_EQ(ctrlEditRules::Decode(std::string("a\xE2\x80")).size(), 2u);
}

} // namespace
