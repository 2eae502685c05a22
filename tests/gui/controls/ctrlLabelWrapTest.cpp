// Label word wrap with a fixed-pitch measure: 10 px per byte.
#include "gui/controls/ctrlLabelWrap.h"

#include <gtest/gtest.h>

namespace {

// A fixed measure that ignores the bytes: each byte is 10 px, so "aaa bbb" measures 70 px.
unsigned Pitch10(const char*, size_t len) { return unsigned(len * 10); }

struct WrapCase {
  const char* name;
  const char* text;
  unsigned width;
  const char* wrapped;
};

// At width 70 "aaa bbb" measures exactly 70 px and stays on one line; at 69 it no longer fits, so
// each word goes on its own line. At width 0 every blank becomes a break.
const WrapCase kWrap[] = {
    {"fits on one line", "aaa bbb ccc", 110, "aaa bbb ccc"},
    {"first two words fit, the third goes down", "aaa bbb ccc", 80, "aaa bbb\nccc"},
    {"a line that fits exactly stays", "aaa bbb ccc", 70, "aaa bbb\nccc"},
    {"one px short of the two words", "aaa bbb ccc", 69, "aaa\nbbb\nccc"},
    {"a word wider than the box stays whole", "aaaaaaaa bb", 50, "aaaaaaaa\nbb"},
    {"no blank: unchanged", "aaaaaaaaaaaa", 50, "aaaaaaaaaaaa"},
    {"trailing blanks go", "aaa   ", 200, "aaa"},
    {"hard break: each line on its own", "aaa bbb\nccc ddd eee", 80, "aaa bbb\nccc ddd\neee"},
    {"hard break with short lines", "a\nb", 5, "a\nb"},
    {"blanks after a break stay when the rest fits", "aaa  bb", 40, "aaa\n bb"},
    {"blanks after a break go when broken again", "aaa  bb cc", 40, "aaa\nbb\ncc"},
    {"empty", "", 10, ""},
    {"zero width", "aa bb", 0, "aa\nbb"},
};

TEST(CtrlLabelWrap, Table) {
  for (const WrapCase& c : kWrap) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ctrlLabelWrap(c.text, c.width, Pitch10), c.wrapped);
  }
}

// A label sized to its own wrapped text keeps the same lines: the widest
// line is exactly the width.
TEST(CtrlLabelWrap, StableAtItsOwnWidth) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  // The text is 43 bytes, 430 px, so widths up to 450 include the case where it is a single line.
  for (unsigned width = 30; width <= 450; width += 10) {
    const std::string once = ctrlLabelWrap(text, width, Pitch10);
    // Scans the wrapped string line by line and keeps the length, in bytes, of the longest line.
    size_t widest = 0, start = 0;
    for (;;) {
      const size_t end = once.find('\n', start);
      widest = std::max(widest, (end == std::string::npos ? once.size() : end) - start);
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    // widest * 10 is the px the widest line needs under Pitch10; wrapping again at exactly that
    // width must give the same string.
    EXPECT_EQ(ctrlLabelWrap(text, unsigned(widest * 10), Pitch10), once) << width;
  }
}

} // namespace
