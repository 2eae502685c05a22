// Images and other canvases drawn onto a WIC canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/Canvas.h"
#include "tests/gui/guiTestUtil.h"

namespace {

using guiTest::Surface;

// Expected read-back colours are COLORREF values, laid out 0x00BBGGRR, so red sits in the low
// byte, while the 32-bit pixel words below put red in bits 16 to 23.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
// Every test clears to this grey first, so a pixel still grey after drawing was not touched.
constexpr COLORREF kGrey = 0x404040;

// View builds a pixmap whose Palette and Pixels point into these vectors, so the pixmap is only
// usable while the Image lives and its vectors are not resized.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> palette;
  uint32_t width, height;
  int32_t bits;
  pixmap View() const {
    pixmap p;
    p.Width = width;
    p.Height = height;
    p.BitsPerPixel = bits;
    p.PaletteCount = uint32_t(palette.size());
    // Empty vectors become null pointers, so an image with no bytes reaches PixmapDraw as null
    // Pixels with PixelBytes 0.
    p.Palette = palette.empty() ? nullptr : palette.data();
    p.Pixels = bytes.empty() ? nullptr : bytes.data();
    p.PixelBytes = uint32_t(bytes.size());
    return p;
  }
};

// Copies each 32-bit value's bytes in host order, four per pixel; on a little-endian host
// 0xFFFF0000 lies in memory as 00 00 FF FF.
std::vector<uint8_t> Bytes32(std::initializer_list<uint32_t> pixels) {
  std::vector<uint8_t> out(pixels.size() * 4);
  std::memcpy(out.data(), pixels.begin(), out.size());
  return out;
}

// 2 x 2 of red, green / blue, white, as 0xAARRGGBB.
const Image kQuad32{Bytes32({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}), {}, 2, 2, 32};

// The name is shown through SCOPED_TRACE when a depth fails.
struct DepthCase {
  const char* name;
  Image image;
};

// The same quad in every depth the canvas converts from.
const std::vector<uint32_t> kQuadPalette{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Every row here is a multiple of four bytes: the 24-bit rows hold 6 pixel bytes and 2 padding,
// the 8-bit rows 2 and 2, the 4-bit rows 1 and 3.
const DepthCase kDepths[] = {
    {"32 bits", kQuad32},
    {"24 bits, rows padded",
     {{0, 0, 0xFF, 0, 0xFF, 0, 0, 0, /* row 2 */ 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0},
      {},
      2,
      2,
      24}},
    {"16 bits", {{0x00, 0xF8, 0xE0, 0x07, /* row 2 */ 0x1F, 0x00, 0xFF, 0xFF}, {}, 2, 2, 16}},
    {"8 bits", {{0, 1, 0, 0, /* row 2 */ 2, 3, 0, 0}, kQuadPalette, 2, 2, 8}},
    {"4 bits", {{0x01, 0, 0, 0, /* row 2 */ 0x23, 0, 0, 0}, kQuadPalette, 2, 2, 4}},
};

TEST(CanvasPixmap, EveryDepthDrawsTheSameColours) {
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(c.name);
    Surface s(20, 10);
    s.Begin(kGrey);
    // Arguments run destination x, y, width, height, then source x, y, width, height, then the
    // alpha flag; equal sizes mean no scaling.
    s.canvas.PixmapDraw(c.image.View(), 5, 3, 2, 2, 0, 0, 2, 2, false);
    s.End();
    // 16-bit channels keep their low bits zero (0xF8 for a full red).
    EXPECT_TRUE(guiTest::Near(s.At(5, 3), kRed, 7));
    EXPECT_TRUE(guiTest::Near(s.At(6, 3), kGreen, 7));
    EXPECT_TRUE(guiTest::Near(s.At(5, 4), kBlue, 7));
    EXPECT_TRUE(guiTest::Near(s.At(6, 4), 0xFFFFFF, 7));
    // Exact grey to the left, right and below shows nothing was drawn outside the 2 x 2
    // destination.
    EXPECT_EQ(s.At(4, 3), kGrey);
    EXPECT_EQ(s.At(7, 4), kGrey);
    EXPECT_EQ(s.At(5, 5), kGrey);
  }
}

// A width of 3 uses only the top three bits of 0xA0 (1010 0000), high bit first, each picking a
// palette entry.
TEST(CanvasPixmap, OneBitThroughThePalette) {
  // Entries are 0x00RRGGBB: 0xFF0000 is red.
  const Image image{{0xA0, 0, 0, 0}, {0x000000, 0xFF0000}, 3, 1, 1}; // 1 0 1
  Surface s(10, 4);
  s.Begin(kGrey);
  s.canvas.PixmapDraw(image.View(), 0, 0, 3, 1, 0, 0, 3, 1, false);
  s.End();
  EXPECT_EQ(s.At(0, 0), kRed);
  // Index 0 selects palette entry 0x000000, which reads back as 0.
  EXPECT_EQ(s.At(1, 0), 0u);
  EXPECT_EQ(s.At(2, 0), kRed);
}

// The first pixel has zero alpha and zero colour bytes: with alpha ignored it shows as black, with
// alpha applied the grey background shows through.
TEST(CanvasPixmap, AlphaBytes) {
  // A fully transparent (premultiplied) pixel and an opaque one.
  const Image image{Bytes32({0x00000000, 0xFF00FF00}), {}, 2, 1, 32};
  struct Case {
    const char* name;
    bool alpha;
    COLORREF first;
  };
  const Case cases[] = {{"ignored", false, 0x000000}, {"applied", true, kGrey}};
  for (const Case& c : cases) {
    Surface s(10, 4);
    s.Begin(kGrey);
    s.canvas.PixmapDraw(image.View(), 0, 0, 2, 1, 0, 0, 2, 1, c.alpha);
    s.End();
    EXPECT_EQ(s.At(0, 0), c.first) << c.name;
    EXPECT_EQ(s.At(1, 0), kGreen) << c.name;
  }
}

// An opacity of 0.1 set before drawing still leaves the pixmap's red exact.
TEST(CanvasPixmap, IgnoresTheCanvasOpacity) {
  Surface s(10, 4);
  s.Begin(kGrey);
  s.canvas.OpacitySet(0.1f);
  s.canvas.PixmapDraw(kQuad32.View(), 0, 0, 2, 2, 0, 0, 2, 2, false);
  s.End();
  EXPECT_EQ(s.At(0, 0), kRed);
}

TEST(CanvasPixmap, SourceRectangle) {
  Surface s(20, 10);
  s.Begin(kGrey);
  // Source origin (1, 0) with size 1 x 1 picks the top-right pixel of the quad.
  s.canvas.PixmapDraw(kQuad32.View(), 10, 2, 1, 1, 1, 0, 1, 1, false); // the green pixel
  s.canvas.PixmapDraw(kQuad32.View(), 12, 2, 2, 1, 0, 1, 2, 1, false); // the lower row
  s.End();
  EXPECT_EQ(s.At(10, 2), kGreen);
  // Only one pixel is drawn for a 1 x 1 destination, even though the image is larger.
  EXPECT_EQ(s.At(11, 2), kGrey);
  EXPECT_EQ(s.At(12, 2), kBlue);
  EXPECT_EQ(s.At(13, 2), 0xFFFFFFu);
  EXPECT_EQ(s.At(10, 3), kGrey);
}

TEST(CanvasPixmap, ScaledIntoTheDestination) {
  const Image dot{Bytes32({0xFF00FF00}), {}, 1, 1, 32};
  Surface s(20, 10);
  s.Begin(kGrey);
  // A 1 x 1 source stretched to a 4 x 4 destination must fill all 16 pixels with its colour.
  s.canvas.PixmapDraw(dot.View(), 10, 2, 4, 4, 0, 0, 1, 1, false);
  s.End();
  for (int y = 2; y < 6; ++y)
    for (int x = 10; x < 14; ++x)
      EXPECT_EQ(s.At(x, y), kGreen) << x << "," << y;
  // Each probe lies one pixel past an edge of the 10..13 by 2..5 block.
  EXPECT_EQ(s.At(9, 2), kGrey);
  EXPECT_EQ(s.At(14, 5), kGrey);
  EXPECT_EQ(s.At(10, 6), kGrey);
}

TEST(CanvasPixmap, EmptyOrShortImages) {
  Surface s(10, 4);
  s.Begin(kGrey);
  // Width 0 with no bytes gives null Pixels; the call leaves the grey at (0, 0) untouched.
  const Image empty{{}, {}, 0, 2, 32};
  s.canvas.PixmapDraw(empty.View(), 0, 0, 2, 2, 0, 0, 2, 2, false);
  // Rows the image does not hold come out black rather than read past it.
  const Image shortImage{Bytes32({0xFFFF0000, 0xFFFF0000}), {}, 2, 2, 32};
  s.canvas.PixmapDraw(shortImage.View(), 4, 0, 2, 2, 0, 0, 2, 2, false);
  s.End();
  EXPECT_EQ(s.At(0, 0), kGrey);
  EXPECT_EQ(s.At(4, 0), kRed);
  EXPECT_EQ(s.At(5, 0), kRed);
  EXPECT_EQ(s.At(4, 1), 0u);
}

// ---- Other canvases ----

TEST(CanvasCompose, WicChild) {
  Surface child(10, 10);
  child.Begin(kRed);
  child.End();
  Surface parent(40, 30);
  parent.Begin(kGrey);
  // The red 10 x 10 child placed at (5, 5) covers 5..14 on both axes; the last argument is
  // transparency, 0 meaning opaque.
  parent.canvas.CanvasDraw(5, 5, child.canvas, 0, 0, 10, 10, 0.0f);
  parent.End();
  EXPECT_EQ(parent.At(5, 5), kRed);
  EXPECT_EQ(parent.At(14, 14), kRed);
  EXPECT_EQ(parent.At(15, 15), kGrey);
  EXPECT_EQ(parent.At(4, 4), kGrey);
}

TEST(CanvasCompose, CompatibleChildWithSourceOffset) {
  Surface parent(40, 30);
  Canvas child;
  child.SurfaceSizeSet(10, 10);
  // The size is set before the target is made; with the parent given, the child gets a compatible
  // target, and its drawing pass is finished before the parent draws it.
  ASSERT_TRUE(child.RenderTargetCreate(&parent.canvas));
  child.DrawBegin();
  child.ColourSet(kRed);
  child.RectFill(0, 0, 5, 10);
  child.ColourSet(kGreen);
  child.RectFill(5, 0, 10, 10);
  child.DrawEnd();

  parent.Begin(kGrey);
  parent.canvas.CanvasDraw(0, 0, child, 0, 0, 10, 10, 0.0f);
  // Source x 5 with width 5 takes columns 5..9, so green covers 20..24 and 25 stays grey.
  parent.canvas.CanvasDraw(20, 0, child, 5, 0, 5, 10, 0.0f); // the green half only
  parent.End();
  EXPECT_EQ(parent.At(2, 2), kRed);
  EXPECT_EQ(parent.At(7, 2), kGreen);
  EXPECT_EQ(parent.At(20, 5), kGreen);
  EXPECT_EQ(parent.At(24, 5), kGreen);
  EXPECT_EQ(parent.At(25, 5), kGrey);
}

TEST(CanvasCompose, TransparencyIsOneMinusOpacity) {
  Surface child(10, 10);
  child.Begin(0xFFFFFF);
  child.End();
  Surface parent(20, 10);
  parent.Begin(0);
  // Transparency 0.25 gives opacity 0.75: white over black reads about 0.75 * 255, about 191 or
  // 0xBF, per channel.
  parent.canvas.CanvasDraw(0, 0, child.canvas, 0, 0, 10, 10, 0.25f);
  parent.End();
  EXPECT_TRUE(guiTest::Near(parent.At(5, 5), 0xBFBFBF, 2)) << std::hex << parent.At(5, 5);
}

TEST(CanvasCompose, ChildWithoutSurfaceDrawsNothing) {
  Canvas child;
  child.SurfaceSizeSet(10, 10);
  Surface parent(20, 10);
  parent.Begin(kGrey);
  parent.canvas.CanvasDraw(0, 0, child, 0, 0, 10, 10, 0.0f);
  parent.End();
  // The child has a size but no target, so all 20 * 10 = 200 parent pixels stay grey.
  EXPECT_EQ(parent.Count(kGrey), 200u);
}

} // namespace
