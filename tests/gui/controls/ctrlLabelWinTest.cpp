// The label painted on a WIC bitmap: colours, dimming, wrapping, auto-size.
#include "gui/controls/ctrlLabel.h"

#include <gtest/gtest.h>

#include "tests/gui/controls/controlsTestUtil.h"

namespace {

using controlsTest::Bands;
using controlsTest::OnWic;
using Label = OnWic<ctrlLabel>;

// The parent's background colour. The label paints no background of its own, so pixel (1, 1),
// which lies above any glyph, must read this value.
constexpr COLORREF kBack = 0x302010;

// Never shown: a window that never took the focus is cheap to destroy.
struct Scene {
  // The 300 x 200 parent whose background every label in these tests shows through.
  Scene() : top(nullptr, 0, 0, 300, 200, 0) { top.BackColourSet(kBack); }
  ctrlTest::Probe top;
};

// Counts exact matches only, so anti-aliased edge pixels never count. The tests therefore ask for
// more than 40 matches to be sure of solid strokes in the given colour.
size_t Count(const std::vector<COLORREF>& pixels, COLORREF colour) {
  size_t n = 0;
  for (COLORREF p : pixels)
    n += p == colour;
  return n;
}

TEST(CtrlLabel, ColourCodesAndDimming) {
  Scene s;
  Label label(&s.top, "MMMM", 0x0F, 0);
  label.FontSizeSet(30); // big enough for solid strokes
  label.PositionSet(0, 0, 140, 40, true);
  label.Show();
  struct Row {
    int32_t code;
    COLORREF colour;
  };
  // Each negative code selects a theme colour, and a non-negative code is itself the colour:
  // 0x00FF00 must paint pixels of exactly 0x00FF00.
  const Row rows[] = {{-1, ctrlTheme::TextColour},
                      {-4, ctrlTheme::CaptionColour},
                      {-5, ctrlTheme::FieldTextColour},
                      {-6, ctrlTheme::HighlightTextColour},
                      {0x00FF00, 0x00FF00}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    label.TextColourSet(r.code);
    const auto pixels = label.Snapshot();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(label.At(pixels, 1, 1), kBack) << "the parent's background";
    EXPECT_GT(Count(pixels, r.colour), 40u) << "solid text pixels";
  }
  // A disabled label must paint no pixel of its own colour, only the blend of it with the
  // background.
  label.TextColourSet(0x00FF00);
  label.Enable(false);
  const auto pixels = label.Snapshot();
  EXPECT_EQ(Count(pixels, 0x00FF00), 0u);
  EXPECT_GT(Count(pixels, colourBlend(kBack, 0x00FF00, 2, 1)), 40u) << "half way to the background";
}

TEST(CtrlLabel, WrappedLabelDrawsTwoLines) {
  Scene s;
  Label label(&s.top, "MMMM MMMM", 0x05, 0);
  label.TextColourSet(0xFFFFFF);
  // The box is the width of one word plus 10 px, narrower than two words with their blank, so
  // wrapping must break "MMMM MMMM" after the first word.
  const unsigned word = label.TextSize("MMMM", 4).Width;
  label.PositionSet(0, 0, word + 10, 60, true);
  label.Show();
  auto pixels = label.Snapshot();
  EXPECT_EQ(Bands(label.InkRows(pixels, kBack, 40)), 1) << "without wrapping: one line, clipped";
  label.StyleSet(ctrlLabel::StyleWrap);
  pixels = label.Snapshot();
  EXPECT_EQ(Bands(label.InkRows(pixels, kBack, 40)), 2);
  // The wrap style stays on, so a single word must still fit on one line.
  label.CaptionSet("MMMM");
  pixels = label.Snapshot();
  EXPECT_EQ(Bands(label.InkRows(pixels, kBack, 40)), 1) << "one word: one line";
}

TEST(CtrlLabel, AutoSizeMeasuresTheTextAndTheBorder) {
  Scene s;
  Label label(&s.top, "Hello world", 0x05, ctrlWindow::FlagAutoSize);
  label.PositionSet(0, 0, 200, 40, true);
  label.BorderStyleSet(1);
  label.BorderWidthSet(1);
  label.Show();
  const Canvas::TextExtent text = label.TextSize("Hello world", 11);
  label.Snapshot();
  // With a border width of 1 the content is the text plus 1 px on each side: text.Width + 2 and
  // text.Height + 2.
  EXPECT_EQ(label.ContentWidth(), text.Width + 2);
  EXPECT_EQ(label.ContentHeight(), text.Height + 2);

  Label thick(&s.top, "Hello world", 0x05 | Canvas::TextThick, ctrlWindow::FlagAutoSize);
  thick.PositionSet(0, 0, 200, 40, true);
  thick.BorderStyleSet(1);
  thick.Show();
  thick.Snapshot();
  EXPECT_EQ(thick.ContentWidth(), text.Width + 4);
  EXPECT_EQ(thick.ContentHeight(), text.Height + 4);

  // Wrapped to its own content width, it keeps one line.
  Label wrapped(&s.top, "Hello world", 0x05, ctrlWindow::FlagAutoSize);
  wrapped.StyleSet(ctrlLabel::StyleWrap);
  wrapped.PositionSet(0, 0, 300, 40, true);
  wrapped.Show();
  wrapped.Snapshot();
  const unsigned width = wrapped.ContentWidth();
  // The second PositionSet lays the label out again at exactly its measured width, so any wrap at
  // that width would show in the content size.
  wrapped.PositionSet(0, 0, width, 40, true);
  wrapped.Snapshot();
  EXPECT_EQ(wrapped.ContentWidth(), width);
  EXPECT_EQ(wrapped.ContentHeight(), text.Height);
}

TEST(CtrlLabel, SameCaptionDoesNotInvalidate) {
  Scene s;
  ctrlLabel label(&s.top, "abc", 0, 0);
  label.Show();
  // A pass would clear the dirty bit; clear it by hand.
  struct Peek : ctrlLabel {
    // Peek derives from ctrlLabel only to reach the protected state_. The atomic fetch_and clears
    // the dirty bit as a paint pass would.
    static void Clean(ctrlLabel& l) { static_cast<Peek&>(l).state_.fetch_and(~StateDirty); }
  };
  Peek::Clean(label);
  label.CaptionSet("abc");
  EXPECT_FALSE(label.State() & ctrlWindow::StateDirty);
  label.CaptionSet("abd");
  EXPECT_TRUE(label.State() & ctrlWindow::StateDirty);
  Peek::Clean(label);
  // The test expects -1 to be the colour already set, so this call must change nothing.
  label.TextColourSet(-1);
  EXPECT_FALSE(label.State() & ctrlWindow::StateDirty);
  label.TextColourSet(-5);
  EXPECT_TRUE(label.State() & ctrlWindow::StateDirty);
}

} // namespace
