// Text on a WIC canvas, placed by the box of its ink (glyph shapes are the
// font's business), and measured.
#include <gtest/gtest.h>

#include <string>

#include "gui/Canvas.h"
#include "tests/gui/guiTestUtil.h"

namespace {

using guiTest::Box;
using guiTest::Surface;

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kFaint = 0x30; // anti-aliasing fringes below this do not count

// Draws one string in white between Begin and End and returns the box that Surface::Ink finds with
// kFaint as its threshold, so anti-aliasing fringes do not widen it. A len of 0 draws the whole
// string, as the length tests rely on.
Box Draw(Surface& s, const RECT& box, const char* text, uint8_t flags, size_t len = 0,
         const RECT* clip = nullptr) {
  s.Begin();
  s.canvas.ColourSet(kWhite);
  s.canvas.TextDraw(&box, text, flags, len, clip);
  // TextDraw must leave no clip pushed on the canvas, or later drawing would stay clipped to this
  // box.
  EXPECT_EQ(s.canvas.ClipDepth(), 0u);
  s.End();
  return s.Ink(0, kFaint);
}

// ---- Measuring ----

TEST(CanvasTextSize, EmptyTextIsZero) {
  Canvas canvas;
  // An empty string and a null pointer must both measure 0 by 0.
  const Canvas::TextExtent empty = canvas.TextSize("", 0);
  EXPECT_EQ(empty.Height, 0u);
  EXPECT_EQ(empty.Width, 0u);
  const Canvas::TextExtent none = canvas.TextSize(nullptr, 0);
  EXPECT_EQ(none.Height, 0u);
  EXPECT_EQ(none.Width, 0u);
}

TEST(CanvasTextSize, MeasuresWithoutTarget) {
  Canvas canvas;
  // Measuring needs no render target and must not create one; the ranges are loose bounds for a
  // short word at the default size.
  const Canvas::TextExtent size = canvas.TextSize("Hello", 0);
  EXPECT_EQ(canvas.RenderTarget(), nullptr);
  EXPECT_GE(size.Height, 11u);
  EXPECT_LE(size.Height, 20u);
  EXPECT_GE(size.Width, 15u);
  EXPECT_LE(size.Width, 60u);
}

TEST(CanvasTextSize, TrailingBlanksCount) {
  Canvas canvas;
  const uint32_t bare = canvas.TextSize("Hello", 0).Width;
  const uint32_t blanks = canvas.TextSize("Hello   ", 0).Width;
  // Three trailing spaces must add more than 3 pixels, so trailing blanks are measured and not
  // trimmed away.
  EXPECT_GT(blanks, bare + 3);
}

TEST(CanvasTextSize, LengthLimitsTheText) {
  Canvas canvas;
  // A length of 5 stops after "Hello", so the part must measure exactly like that word passed with
  // length 0.
  const Canvas::TextExtent part = canvas.TextSize("Hello world", 5);
  const Canvas::TextExtent whole = canvas.TextSize("Hello", 0);
  EXPECT_EQ(part.Width, whole.Width);
  EXPECT_EQ(part.Height, whole.Height);
}

TEST(CanvasTextSize, FollowsTheFont) {
  Canvas canvas;
  const Canvas::TextExtent normal = canvas.TextSize("Wide text", 0);
  canvas.FontSizeSet(22.0f);
  const Canvas::TextExtent big = canvas.TextSize("Wide text", 0);
  // At 22 the height must grow by more than 8 pixels and the width by more than half.
  EXPECT_GT(big.Height, normal.Height + 8);
  EXPECT_GT(big.Width, normal.Width * 3 / 2);
  canvas.FontSizeSet(11.0f);
  canvas.FontStyleSet(0x01); // bold
  EXPECT_GT(canvas.TextSize("Wide text", 0).Width, normal.Width);
}

// ---- Text formats and fonts ----

TEST(CanvasFont, FormatKeptUntilTheFontChanges) {
  struct Case {
    const char* name;
    void (*change)(Canvas&);
    bool released;
  };
  // Each case starts from a fresh canvas whose format was just built. A setter that leaves the
  // font as it was keeps the cached format. One that changes it releases the format, so
  // TextFormatCurrent reads null until the next TextFormat call. A null name counts as no change
  // because it selects the theme's name.
  const Case cases[] = {
      {"same size", [](Canvas& c) { c.FontSizeSet(ctrlTheme::FontSize); }, false},
      {"same style", [](Canvas& c) { c.FontStyleSet(ctrlTheme::FontStyle); }, false},
      {"theme name again", [](Canvas& c) { c.FontNameSet(nullptr); }, false},
      {"other size", [](Canvas& c) { c.FontSizeSet(14.0f); }, true},
      {"italic", [](Canvas& c) { c.FontStyleSet(0x02); }, true},
      {"other name", [](Canvas& c) { c.FontNameSet("DejaVu Sans Mono"); }, true},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    // TextFormat with null builds a format from the canvas's current name, size and style.
    canvas.TextFormat(nullptr);
    IDWriteTextFormat* format = canvas.TextFormatCurrent();
    ASSERT_NE(format, nullptr) << c.name;
    c.change(canvas);
    EXPECT_EQ(canvas.TextFormatCurrent() == nullptr, c.released) << c.name;
  }
}

TEST(CanvasFont, FormatFollowsSizeAndStyle) {
  Canvas canvas;
  canvas.FontSizeSet(15.0f);
  // Style 0x03 carries both the bold and the italic bit, as the two checks below confirm.
  canvas.FontStyleSet(0x03);
  canvas.TextFormat(nullptr);
  IDWriteTextFormat* format = canvas.TextFormatCurrent();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetFontSize(), 15.0f);
  EXPECT_EQ(format->GetFontWeight(), DWRITE_FONT_WEIGHT_BOLD);
  EXPECT_EQ(format->GetFontStyle(), DWRITE_FONT_STYLE_ITALIC);
  wchar_t family[64] = {};
  ASSERT_HRESULT_SUCCEEDED(format->GetFontFamilyName(family, 64));
  EXPECT_STREQ(family, L"Segoe UI"); // the program asks for it, whatever stands in
}

TEST(CanvasFont, SharedFormatIsReferenced) {
  Canvas lender;
  lender.FontSizeSet(30.0f);
  lender.TextFormat(nullptr);
  IDWriteTextFormat* shared = lender.TextFormatCurrent();
  ASSERT_NE(shared, nullptr);
  // Release returns the new count, so an AddRef and Release pair reads the current reference count
  // without changing it.
  shared->AddRef();
  const ULONG before = shared->Release();
  {
    Canvas canvas;
    // Taking a shared format adds one reference, and a later TextFormat(nullptr) keeps it instead
    // of building another. Destroying the canvas gives the reference back, so the count ends where
    // it began.
    canvas.TextFormat(shared);
    EXPECT_EQ(canvas.TextFormatCurrent(), shared);
    shared->AddRef();
    EXPECT_EQ(shared->Release(), before + 1);
    canvas.TextFormat(nullptr); // one exists: kept
    EXPECT_EQ(canvas.TextFormatCurrent(), shared);
  }
  shared->AddRef();
  EXPECT_EQ(shared->Release(), before);
}

TEST(CanvasFont, NameDefaultsToTheTheme) {
  Canvas canvas;
  EXPECT_STREQ(canvas.FontName(), "Segoe UI");
  canvas.FontNameSet("DejaVu Sans Mono");
  EXPECT_STREQ(canvas.FontName(), "DejaVu Sans Mono");
  canvas.FontNameSet(nullptr);
  EXPECT_STREQ(canvas.FontName(), "Segoe UI");
}

TEST(CanvasFont, CopyTakesNameSizeAndStyle) {
  Canvas source;
  source.FontNameSet("DejaVu Sans Mono");
  source.FontSizeSet(17.0f);
  source.FontStyleSet(0x01);
  Canvas canvas;
  canvas.TextFormat(nullptr);
  // Copying a different name, size and style drops the format built for the old font.
  canvas.FontCopy(source);
  EXPECT_STREQ(canvas.FontName(), "DejaVu Sans Mono");
  // The name is held in storage of the canvas's own, so the pointer differs from the source's.
  EXPECT_NE(canvas.FontName(), source.FontName()); // a copy of its own
  EXPECT_EQ(canvas.FontSize(), 17.0f);
  EXPECT_EQ(canvas.FontStyle(), 0x01);
  EXPECT_EQ(canvas.TextFormatCurrent(), nullptr);
  // Copying the same font again keeps the format.
  canvas.TextFormat(nullptr);
  IDWriteTextFormat* format = canvas.TextFormatCurrent();
  canvas.FontCopy(source);
  EXPECT_EQ(canvas.TextFormatCurrent(), format);
  // And a canvas without a name of its own gives the theme's back.
  Canvas plain;
  canvas.FontCopy(plain);
  EXPECT_STREQ(canvas.FontName(), "Segoe UI");
  EXPECT_EQ(canvas.FontSize(), ctrlTheme::FontSize);
}

// ---- Drawing ----

struct PlaceCase {
  const char* name;
  uint8_t flags;
};

// The box is 100 by 20 at (10, 20), so its centre is (60, 30). The few pixels of tolerance below
// leave room between the layout box and the ink of the glyphs.
TEST(CanvasTextDraw, AlignmentInTheBox) {
  const RECT box{10, 20, 110, 40};
  Surface s(200, 80);
  const Canvas::TextExtent size = s.canvas.TextSize("Hxy", 0);
  const int w = int(size.Width), h = int(size.Height);

  // Leading, top: the text starts at the box's top-left corner.
  Box ink = Draw(s, box, "Hxy", Canvas::TextLeading | Canvas::TextTop);
  // The ink must start within 2 pixels of the left edge and 4 of the top, and end within one
  // measured extent of that corner.
  ASSERT_FALSE(ink.Empty());
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.left, 12);
  EXPECT_GE(ink.top, 20);
  EXPECT_LE(ink.top, 24);
  EXPECT_LE(ink.right, 10 + w);
  EXPECT_LE(ink.bottom, 20 + h);

  // Trailing, bottom.
  ink = Draw(s, box, "Hxy", Canvas::TextTrailing | Canvas::TextBottom);
  ASSERT_FALSE(ink.Empty());
  // The mirror case: the ink must end 1 to 4 pixels inside the right edge at 110 and 1 to 5 inside
  // the bottom at 40. It must also start no further left or up than one extent back.
  EXPECT_LE(ink.right, 109);
  EXPECT_GE(ink.right, 106);
  EXPECT_LE(ink.bottom, 39);
  EXPECT_GE(ink.bottom, 35);
  EXPECT_GE(ink.left, 110 - w - 1);
  EXPECT_GE(ink.top, 40 - h - 1);

  // Neither: centred both ways.
  for (uint8_t flags : {uint8_t(0), uint8_t(0x0F)}) {
    // Flags 0 and 0x0F must both centre the ink on (60, 30) within 3 pixels.
    ink = Draw(s, box, "Hxy", flags);
    ASSERT_FALSE(ink.Empty());
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 3) << int(flags);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 3) << int(flags);
  }
}

TEST(CanvasTextDraw, ClippedToTheBox) {
  Surface s(200, 80);
  const RECT narrow{10, 20, 40, 40};
  // Twelve W's are far wider than the 30-pixel box, so without the box acting as a clip the ink
  // would pass x = 40.
  const Box ink = Draw(s, narrow, "WWWWWWWWWWWW", Canvas::TextLeading | Canvas::TextTop);
  ASSERT_FALSE(ink.Empty());
  EXPECT_LE(ink.right, 39);
}

TEST(CanvasTextDraw, ClipRectangle) {
  Surface s(200, 80);
  const RECT box{10, 20, 190, 40};
  const RECT clip{0, 0, 40, 80};
  const char* text = "WWWWWWWWWWWW";
  const uint8_t flags = Canvas::TextLeading | Canvas::TextTop;

  // The clip ends at x = 40 while the box runs to 190, so the ink is cut at the clip.
  Box ink = Draw(s, box, text, flags, 0, &clip);
  ASSERT_FALSE(ink.Empty());
  EXPECT_LE(ink.right, 39);

  // Not clipped at all with 0x20, clip or not.
  ink = Draw(s, box, text, flags | Canvas::TextNoClip, 0, &clip);
  EXPECT_GT(ink.right, 100);

  // A box wholly outside the clip draws nothing.
  const RECT away{100, 20, 190, 40};
  // The away box starts at x = 100, right of the clip's edge at 40. The below box starts at y =
  // 60, under the top clip's 50. Neither has any area left to draw in.
  EXPECT_TRUE(Draw(s, away, text, flags, 0, &clip).Empty());
  const RECT below{10, 60, 190, 78};
  const RECT top{0, 0, 200, 50};
  EXPECT_TRUE(Draw(s, below, text, flags, 0, &top).Empty());
}

TEST(CanvasTextDraw, EmptyTextDrawsNothing) {
  Surface s(100, 40);
  const RECT box{0, 0, 100, 40};
  // Both an empty string and a null pointer must leave no ink.
  EXPECT_TRUE(Draw(s, box, "", 0).Empty());
  EXPECT_TRUE(Draw(s, box, nullptr, 0).Empty());
}

TEST(CanvasTextDraw, LengthLimitsTheText) {
  Surface part(200, 40), whole(200, 40);
  const RECT box{5, 5, 195, 35};
  // Drawing 5 bytes of "Hello world" must give the very same pixels as "Hello" drawn on its own.
  Draw(part, box, "Hello world", Canvas::TextLeading, 5);
  Draw(whole, box, "Hello", Canvas::TextLeading);
  EXPECT_EQ(part.Raw(), whole.Raw());
}

TEST(CanvasTextDraw, ThickDrawsShiftedOnePixelEachWay) {
  Surface s(200, 60);
  const RECT box{20, 10, 180, 50};
  const Box normal = Draw(s, box, "Thick", 0);
  const Box thick = Draw(s, box, "Thick", Canvas::TextThick);
  ASSERT_FALSE(normal.Empty());
  // TextThick must grow the ink box by exactly one pixel on every side.
  EXPECT_EQ(thick.left, normal.left - 1);
  EXPECT_EQ(thick.right, normal.right + 1);
  EXPECT_EQ(thick.top, normal.top - 1);
  EXPECT_EQ(thick.bottom, normal.bottom + 1);
}

TEST(CanvasTextDraw, TrimmedTextStaysInItsBox) {
  Surface s(300, 40);
  const RECT box{10, 10, 110, 30};
  const char* path = "C:\\Program Files\\Orbit Folder\\file.txt";
  const uint8_t flags = Canvas::TextLeading | Canvas::TextNoClip; // overflow would show
  // Untrimmed, the path runs past 130, well beyond the box's right edge at 110.
  const Box untrimmed = Draw(s, box, path, flags);
  EXPECT_GT(untrimmed.right, 130);
  const Box trimmed = Draw(s, box, path, flags | Canvas::TextTrim);
  ASSERT_FALSE(trimmed.Empty());
  // TextTrim shortens the text until its ink ends inside the box, even with clipping off.
  EXPECT_LE(trimmed.right, 110);
  EXPECT_GT(trimmed.right, 80); // trimmed, not dropped
}

TEST(CanvasTextDraw, TrimDelimiter) {
  struct Case {
    const char* name;
    const char* text;
    size_t len;
    wchar_t delimiter;
  };
  // The backslash wins whenever one lies within the first len bytes. Otherwise the answer is the
  // slash, even when the text has no delimiter at all. In the last case len 3 stops before the
  // backslash at index 3.
  const Case cases[] = {
      {"Windows path", "C:\\Program Files\\file.txt", 25, L'\\'},
      {"slash path", "/usr/share/file.txt", 19, L'/'},
      {"mixed takes the backslash", "a/b\\c", 5, L'\\'},
      {"no delimiter", "plain", 5, L'/'},
      {"backslash past the length", "abc\\", 3, L'/'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canvasTrimDelimiter(c.text, c.len), c.delimiter) << c.name;
}

TEST(CanvasTextDraw, CurrentColour) {
  Surface s(100, 40);
  const RECT box{0, 0, 100, 40};
  s.Begin();
  s.canvas.ColourSet(0x00FF00);
  // Text takes the colour set last: there must be more than five pure green pixels and not one
  // white pixel.
  s.canvas.TextDraw(&box, "Green", 0, 0, nullptr);
  s.End();
  EXPECT_GT(s.Count(0x00FF00), 5u);
  EXPECT_EQ(s.Count(0xFFFFFF), 0u);
}

} // namespace
