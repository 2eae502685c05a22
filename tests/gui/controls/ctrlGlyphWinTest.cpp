// Glyphs drawn on a WIC canvas: each one tells itself apart, the geometry
// of a few, the colours, and sizes too small to draw.
#include "gui/controls/ctrlGlyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "gui/controls/ctrlButton.h"
#include "tests/gui/guiTestUtil.h"

namespace {

using guiTest::Surface;

// The background of every surface, and the colour Ink compares against when finding drawn pixels.
constexpr COLORREF kFace = ctrlTheme::FaceColour;

// Glyph and caption are white so that any drawn pixel stands out from the face; only the enabled
// flag varies.
ctrlGlyphColours Colours(bool enabled = true) {
  ctrlGlyphColours c;
  c.Glyph = 0xFFFFFF;
  c.Caption = 0xFFFFFF;
  c.Back = kFace;
  c.Enabled = enabled;
  return c;
}

// Clears to the face and resets line width, font size and style before each glyph, so settings a
// previous glyph left on the canvas never carry over. Returns the raw pixels for comparison.
std::vector<uint32_t> Draw(Surface& s, uint8_t glyph, int size, bool enabled = true) {
  s.Begin(kFace);
  s.canvas.LineWidth = 1;
  s.canvas.FontSizeSet(ctrlTheme::FontSize);
  s.canvas.FontStyleSet(0);
  ctrlGlyphDraw(s.canvas, glyph, RECT{0, 0, size, size}, Colours(enabled));
  s.End();
  return s.Raw();
}

// Every byte value that ctrlGlyphValid accepts, in ascending order.
std::vector<uint8_t> ValidGlyphs() {
  std::vector<uint8_t> out;
  for (int g = 0; g < 256; ++g)
    if (ctrlGlyphValid(uint8_t(g)))
      out.push_back(uint8_t(g));
  return out;
}

TEST(CtrlGlyph, ValidNumbers) {
  // 46 valid numbers in all; the listed ones are gaps that must be rejected.
  EXPECT_EQ(ValidGlyphs().size(), 23u + 18u + 5u);
  for (uint8_t g : {0, 24, 25, 44, 45, 46, 52, 255})
    EXPECT_FALSE(ctrlGlyphValid(g)) << int(g);
}

// Every glyph draws, and no two draw the same picture, at both sizes.
TEST(CtrlGlyph, EveryGlyphDrawsItsOwnPicture) {
  for (int size : {17, 32}) {
    SCOPED_TRACE(size);
    Surface s{uint32_t(size), uint32_t(size)};
    ASSERT_TRUE(s.Created());
    // Maps each picture to the first glyph that drew it. A failed emplace means a duplicate
    // picture, and the earlier glyph is reported.
    std::map<std::vector<uint32_t>, int> seen;
    for (uint8_t g : ValidGlyphs()) {
      const auto pixels = Draw(s, g, size);
      // Ink is the box of pixels that differ from the face; an empty box means nothing was drawn.
      EXPECT_FALSE(s.Ink(kFace).Empty()) << "glyph " << int(g) << " drew nothing";
      const auto [it, fresh] = seen.emplace(pixels, g);
      EXPECT_TRUE(fresh) << "glyph " << int(g) << " looks like glyph " << it->second;
    }
  }
}

// Pixels that the tables of shapes put in or out of each glyph, at 32 px:
// cx = cy = 16, s = 32.
TEST(CtrlGlyph, GeometryAt32) {
  struct Probe {
    uint8_t glyph;
    int x, y;
    COLORREF colour;
    const char* what;
  };
  const COLORREF white = 0xFFFFFF;
  // At 32 px the centre is 16, 16. For example, the Plus bar runs to cx + 8 = 24, so 22 is inside
  // and 25 is outside.
  const Probe probes[] = {
      {ctrlButton::Plus, 22, 16, white, "horizontal bar to cx + 8"},
      {ctrlButton::Plus, 16, 22, white, "vertical bar to cy + 8"},
      {ctrlButton::Plus, 25, 16, kFace, "bar ends at cx + 8"},
      {ctrlButton::Minus, 22, 16, white, "bar"},
      {ctrlButton::Minus, 16, 22, kFace, "no vertical bar"},
      {ctrlButton::DotSmall, 16, 16, white, "centre"},
      {ctrlButton::DotSmall, 16, 22, kFace, "radius 4"},
      {ctrlButton::DotLarge, 16, 22, white, "radius 8"},
      {ctrlButton::DotLarge, 16, 26, kFace, "radius 8"},
      {ctrlButton::Record, 16, 5, white, "radius 13"},
      {ctrlButton::Record, 2, 2, kFace, "corner"},
      {ctrlButton::Stop, 9, 9, white, "from 8, 8"},
      {ctrlButton::Stop, 23, 23, white, "to 24, 24"},
      {ctrlButton::Stop, 6, 6, kFace, "outside"},
      {ctrlButton::Pause, 10, 16, white, "left bar from 8 to 14"},
      {ctrlButton::Pause, 16, 16, kFace, "gap between the bars"},
      {ctrlButton::Pause, 20, 16, white, "right bar from 18 to 24"},
      {ctrlButton::Play, 10, 16, white, "triangle near its base"},
      {ctrlButton::Play, 22, 9, kFace, "above the tip"},
      {ctrlButton::Gear, 16, 16, kFace, "hole in the back colour"},
      {ctrlButton::Gear, 16 + 10, 16, white, "ring between hole and root"},
      {ctrlButton::Locked, 16, 20, white, "body"},
      {ctrlButton::ZoomIn, 2, 13, 0x00FF00, "green rim on the left of the lens"},
      {ctrlButton::ZoomIn, 13, 13, 0x000000, "black plus in the lens"},
      {ctrlButton::ZoomOut, 13, 9, colourBlend(0xD0D0D0, kFace, 10, 1), "glass above the minus"},
  };
  Surface s(32, 32);
  ASSERT_TRUE(s.Created());
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    Draw(s, p.glyph, 32);
    // A tolerance of 8 per pixel allows for anti-aliased edges.
    EXPECT_TRUE(guiTest::Near(s.At(p.x, p.y), p.colour, 8))
        << "glyph " << int(p.glyph) << " at " << p.x << "," << p.y << ": " << std::hex
        << s.At(p.x, p.y);
  }
}

// Disabled glyphs are expected to dim toward half the face colour: exactly at the Plus centre and
// nearly on the ZoomIn rim. The glass blend weight moves from 10, 1 to 10, 9, and Help keeps no
// pure white.
TEST(CtrlGlyph, DisabledColours) {
  Surface s(32, 32);
  ASSERT_TRUE(s.Created());
  Draw(s, ctrlButton::Plus, 32, false);
  EXPECT_EQ(s.At(16, 16), colourScale(kFace, 1, 2)) << "half the face";
  Draw(s, ctrlButton::ZoomIn, 32, false);
  EXPECT_TRUE(guiTest::Near(s.At(2, 13), colourScale(kFace, 1, 2), 8)) << "rim " << std::hex << s.At(2, 13);
  EXPECT_TRUE(guiTest::Near(s.At(9, 9), colourBlend(0xD0D0D0, kFace, 10, 9), 8)) << "glass " << std::hex << s.At(9, 9) << " " << colourBlend(0xD0D0D0, kFace, 10, 9);
  Draw(s, ctrlButton::Help, 32, false);
  EXPECT_EQ(s.Count(0xFFFFFF), 0u) << "the question mark is dimmed";
}

// Draw resets the canvas before drawing, so whatever is read afterwards was left behind by that
// one glyph.
TEST(CtrlGlyph, SettingsLeftOnTheCanvas) {
  Surface s(40, 40);
  ASSERT_TRUE(s.Created());
  Draw(s, ctrlButton::Help, 20);
  EXPECT_FLOAT_EQ(s.canvas.FontSize(), 16.0f);
  EXPECT_EQ(s.canvas.FontStyle(), 1);
  Draw(s, ctrlButton::CloseCross, 20);
  EXPECT_FLOAT_EQ(s.canvas.LineWidth, 2.0f);
  Draw(s, ctrlButton::CloseCross, 10);
  EXPECT_FLOAT_EQ(s.canvas.LineWidth, 1.0f);
  // At 8 px the cross's width comes out as zero, and it is expected to be raised to 1.
  Draw(s, ctrlButton::CloseCross, 8);
  EXPECT_FLOAT_EQ(s.canvas.LineWidth, 1.0f) << "a zero width is raised to one";
}

// Sizes 0 to 6 and every number: nothing crashes or draws outside, below
// 2 px nothing at all; the content size rule holds for unknown numbers.
TEST(CtrlGlyph, TinySizesAndUnknownNumbersDrawSafely) {
  // Each glyph rectangle starts at 4, 4 on a 16 px surface, so a stray draw of up to 2 px on
  // either side still lands on the surface and can be measured.
  Surface s(16, 16);
  ASSERT_TRUE(s.Created());
  for (int size = 0; size <= 6; ++size)
    for (int g = 0; g < 256; ++g) {
      s.Begin(kFace);
      // The return value is kept for the check below.
      const bool zero = ctrlGlyphDraw(s.canvas, uint8_t(g), RECT{4, 4, 4 + size, 4 + size}, Colours());
      s.End();
      const guiTest::Box ink = s.Ink(kFace);
      // Invalid numbers, and any size under 2 px, must leave the surface untouched.
      if (!ctrlGlyphValid(uint8_t(g)) || size < 2) {
        EXPECT_TRUE(ink.Empty()) << "glyph " << g << " size " << size;
      } else if (!ink.Empty() && g != ctrlButton::Help) {
        EXPECT_GE(ink.left, 4 - 2) << g;
        EXPECT_LE(ink.right, 4 + size + 2) << g;
      }
      // The result is expected to be true for every number outside 47..51, invalid ones included,
      // at every size.
      EXPECT_EQ(zero, g < 47 || g > 51) << g;
      // Whatever a glyph sets, the line width left behind must be finite and at least 1.
      EXPECT_TRUE(std::isfinite(s.canvas.LineWidth) && s.canvas.LineWidth >= 1) << g;
    }
}

} // namespace
