/*
 * Checks pixmapStride and the conversion done when a plain pixmap view is assigned to a pixmapDyn
 * whose BitsPerPixel was set first. Source owns the bytes and palette and hands out a pixmap that
 * points at them through View. Each test sets a target depth, assigns, then reads pixels back with
 * Pixel32 or Pixel16 from row y * Stride. Tables cover indexed, 16, 24 and 32-bit sources into 16
 * or 32 bits, short or missing data, and compressed sources with negative depths. The remaining
 * tests check owned copies, buffer and palette reuse on reassignment, row granularity, and that
 * unsupported depth pairs end the process.
 */
#include "gui/pixmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/gui/fatalCatch.h"

namespace {

// An image built from bytes, for the plain pixmap that points at them.
struct Source {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> palette;
  uint32_t width = 0, height = 0;
  int32_t bits = 0;

  // Empty vectors become null pointers with a zero count, which is how the cases without a palette
  // or without pixels reach the converter.
  pixmap View() const {
    pixmap p;
    p.Width = width;
    p.Height = height;
    p.BitsPerPixel = bits;
    p.PaletteCount = uint32_t(palette.size());
    p.Palette = palette.empty() ? nullptr : palette.data();
    p.Pixels = bytes.empty() ? nullptr : bytes.data();
    p.PixelBytes = uint32_t(bytes.size());
    return p;
  }
};

uint32_t Pixel32(const pixmapDyn& image, uint32_t x, uint32_t y) {
  uint32_t v;
  // Reads the four bytes at column x of row y in host byte order; memcpy avoids depending on the
  // buffer's alignment for uint32_t.
  std::memcpy(&v, image.Pixels + size_t(y) * image.Stride + 4 * size_t(x), 4);
  return v;
}

uint16_t Pixel16(const pixmapDyn& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.Pixels + size_t(y) * image.Stride + 2 * size_t(x);
  // Assembled low byte first, so the expected 16-bit values do not depend on host byte order.
  return uint16_t(p[0] | p[1] << 8);
}

// Every pixel of the converted image, row after row.
std::vector<uint32_t> Pixels(const pixmapDyn& image) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < image.Height; ++y)
    for (uint32_t x = 0; x < image.Width; ++x)
      out.push_back(image.BitsPerPixel == 32 ? Pixel32(image, x, y) : Pixel16(image, x, y));
  return out;
}

TEST(PixmapStride, RowsArePaddedToFourBytes) {
  struct Case {
    int32_t bits;
    uint32_t width;
    size_t stride;
  };
  // Each stride is width times bits, rounded up to a multiple of 4 bytes. For example, 1 x 33 is
  // 33 bits, which is 5 bytes, so 8; 24 x 3 is 9 bytes, so 12; -8 is counted as 8 bits, so 5
  // pixels take 8; width 0 gives 0.
  const Case cases[] = {{1, 10, 4}, {1, 32, 4}, {1, 33, 8}, {4, 9, 8},    {8, 5, 8},
                        {16, 3, 8}, {24, 3, 12}, {24, 4, 12}, {32, 3, 12}, {-8, 5, 8},
                        {32, 0, 0}, {1, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(pixmapStride(c.bits, c.width), c.stride) << c.bits << " bits x " << c.width;
}

struct ConvertCase {
  const char* name;
  Source source;
  int32_t target;
  std::vector<uint32_t> expected; // pixels row after row (16-bit values for 16)
};

const std::vector<ConvertCase>& ConvertCases() {
  // In the 32-to-16 case the bytes F8 60 30 are blue, green, red: red 0x30>>3 = 6, green 0x60>>2 =
  // 24, blue 0xF8>>3 = 31, giving 6<<11 | 24<<5 | 31 = 0x331F. In the 1-bit case, 0x40 in the
  // second byte sets bit 6, the tenth pixel, and the 0xAA bytes are padding that is never read.
  // The 16-bit value 0xFFFF widens by shifting alone, so its channels become F8, FC, F8 under an
  // FF top byte.
  static const std::vector<ConvertCase> cases = {
      {"1 bit, width 10: bit 7 first, rows at the 4-byte stride",
       {{0x80, 0x40, 0xAA, 0xAA, /* row 2 */ 0x00, 0xC0, 0x55, 0x55},
        {0x000000, 0xFFFFFF},
        10,
        2,
        1},
       32,
       {0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFF, //
        0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF}},
      {"4 bits: high nibble first",
       {{0x1F, 0x20, 0, 0},
        {0x000000, 0x111111, 0x222222, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0F0F0},
        3,
        1,
        4},
       32,
       {0x111111, 0xF0F0F0, 0x222222}},
      {"8 bits: one index per byte, the entry's top byte kept",
       {{2, 0, 1, 0}, {0x102030, 0xAB405060, 0x708090}, 3, 1, 8},
       32,
       {0x708090, 0x102030, 0xAB405060}},
      {"8 bits: an index past the palette reads 0",
       {{0, 5, 255, 0}, {0x102030, 0x405060}, 3, 1, 8},
       32,
       {0x102030, 0, 0}},
      {"8 bits without a palette reads 0", {{0, 1, 2, 0}, {}, 3, 1, 8}, 32, {0, 0, 0}},
      {"16 bits: low bits zero, not replicated",
       {{0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {}, 4, 1, 16},
       32,
       {0xFFF8FCF8, 0xFFF80000, 0xFF00FC00, 0xFF0000F8}},
      {"24 bits: blue, green, red bytes; width 3 pads rows to 12",
       {{0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, /* row 2 */ 7, 8, 9, 0, 0, 0, 0xFF,
         0xFF, 0xFF, 0xEE, 0xEE, 0xEE},
        {},
        3,
        2,
        24},
       32,
       {0xFF302010, 0xFF030201, 0xFF060504, 0xFF090807, 0xFF000000, 0xFFFFFFFF}},
      {"32 to 16: red 5, green 6, blue 5 by truncation",
       {{0xF8, 0x60, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x03, 0x07, 0x00}, {}, 3, 1, 32},
       16,
       {0x331F, 0xFFFF, 0x0000}},
      {"24 to 16 goes through 32 bits", {{0x10, 0x20, 0x30, 0}, {}, 1, 1, 24}, 16, {0x3102}},
      {"1 to 16 goes through the palette",
       {{0x80, 0, 0, 0}, {0x000000, 0xFF0000}, 2, 1, 1},
       16,
       {0xF800, 0x0000}},
      {"16 to 16 copies", {{0x34, 0x12, 0x78, 0x56}, {}, 2, 1, 16}, 16, {0x1234, 0x5678}},
      {"rows past the byte count are black",
       {{0x10, 0x20, 0x30, 0}, {}, 1, 3, 24},
       32,
       {0xFF302010, 0, 0}},
      {"no pixels at all is black", {{}, {}, 2, 2, 24}, 32, {0, 0, 0, 0}},
      {"width 0 converts to an empty image", {{}, {}, 0, 5, 24}, 32, {}},
      {"height 0 converts to an empty image", {{1, 2, 3, 0}, {}, 1, 0, 24}, 16, {}},
  };
  return cases;
}

TEST(PixmapConvert, Table) {
  for (const ConvertCase& c : ConvertCases()) {
    SCOPED_TRACE(c.name);
    pixmapDyn image;
    // The target depth has to be set before the assignment, which converts the view into it.
    image.BitsPerPixel = c.target;
    image = c.source.View();
    EXPECT_EQ(image.Width, c.source.width);
    EXPECT_EQ(image.Height, c.source.height);
    // Stride and byte count follow the target depth, not the source's.
    EXPECT_EQ(image.Stride, pixmapStride(c.target, c.source.width));
    EXPECT_EQ(image.PixelBytes, image.Stride * c.source.height);
    EXPECT_EQ(Pixels(image), c.expected);
  }
}

TEST(PixmapConvert, SameDepthCopiesBytesAndPalette) {
  const Source source{{1, 2, 3, 4, 5, 6, 7, 8}, {0x11223344, 0x55667788}, 2, 1, 32};
  pixmapDyn image;
  image.BitsPerPixel = 32;
  image = source.View();
  ASSERT_EQ(image.PixelBytes, 8u);
  EXPECT_EQ(std::memcmp(image.Pixels, source.bytes.data(), 8), 0);
  ASSERT_EQ(image.PaletteCount, 2u);
  EXPECT_EQ(image.Palette[0], 0x11223344u);
  EXPECT_EQ(image.Palette[1], 0x55667788u);
  // A different address from the source's bytes: the image holds its own copy.
  EXPECT_NE(image.Pixels, source.bytes.data()); // a copy, owned
}

// A source that claims more bytes than its size needs: only the image's own
// bytes are taken.
TEST(PixmapConvert, SameDepthCopyStopsAtTheImageSize) {
  // All 0xAB, so any four bytes read 0xABABABAB; only PixelBytes shows the cut.
  Source source{std::vector<uint8_t>(64, 0xAB), {}, 1, 1, 32};
  pixmapDyn image;
  image.BitsPerPixel = 32;
  image = source.View();
  EXPECT_EQ(image.PixelBytes, 4u);
  EXPECT_EQ(Pixel32(image, 0, 0), 0xABABABABu);
}

TEST(PixmapConvert, ConversionKeepsTheOwnPalette) {
  const Source indexed{{1, 0, 0, 0}, {0x000000, 0x00FF00}, 1, 1, 8};
  pixmapDyn image;
  image.BitsPerPixel = 32;
  image = indexed.View();
  // Converted to 32 bits, index 1 is resolved through the source palette, and the result carries
  // no palette of its own.
  EXPECT_EQ(image.PaletteCount, 0u);
  EXPECT_EQ(image.Palette, nullptr);
  EXPECT_EQ(Pixel32(image, 0, 0), 0x00FF00u);
}

TEST(PixmapConvert, SixteenBitRowsStartAtTheStride) {
  const Source source{{0xF8, 0x60, 0x30, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                       /* row 2 */ 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x60, 0x30, 0xFF},
                      {},
                      3,
                      2,
                      32};
  pixmapDyn image;
  image.BitsPerPixel = 16;
  image = source.View();
  // Three 16-bit pixels take 6 bytes, padded to 8.
  ASSERT_EQ(image.Stride, 8u);
  EXPECT_EQ(image.Pixels[0] | image.Pixels[1] << 8, 0x331F);
  // Row 2's third pixel: source bytes 20 to 23 (stride 12, column 2) land at 8 + 2 * 2 in the
  // target.
  EXPECT_EQ(image.Pixels[8 + 4] | image.Pixels[8 + 5] << 8, 0x331F);
  // The padding after the three pixels is zero.
  EXPECT_EQ(image.Pixels[6] | image.Pixels[7], 0);
}

TEST(PixmapConvert, ReassigningResizesAndOverwrites) {
  pixmapDyn image;
  image.BitsPerPixel = 32;
  image = Source{{1, 2, 3, 4}, {}, 1, 1, 32}.View();
  // Growing from 1 x 1 to 3 x 2 needs a larger buffer; every pixel then reads the new fill and
  // none the old bytes.
  image = Source{std::vector<uint8_t>(3 * 2 * 4, 0x5A), {}, 3, 2, 32}.View();
  EXPECT_EQ(image.Width, 3u);
  EXPECT_EQ(image.Height, 2u);
  EXPECT_EQ(image.PixelBytes, 24u);
  for (uint32_t v : Pixels(image))
    EXPECT_EQ(v, 0x5A5A5A5Au);
  // Shrinking back leaves exactly one pixel.
  image = Source{{9, 9, 9, 9}, {}, 1, 1, 32}.View();
  EXPECT_EQ(Pixels(image), std::vector<uint32_t>{0x09090909});
}

TEST(PixmapConvert, PaletteResizedOnlyWhenTheCountChanges) {
  pixmapDyn image;
  image.BitsPerPixel = 8;
  image = Source{{0, 0, 0, 0}, {1, 2, 3, 4}, 1, 1, 8}.View();
  // Kept to show that an equal count of 4 reuses the same palette storage, with its entries
  // overwritten.
  const uint32_t* first = image.Palette;
  image = Source{{0, 0, 0, 0}, {5, 6, 7, 8}, 1, 1, 8}.View();
  EXPECT_EQ(image.Palette, first);
  EXPECT_EQ(image.Palette[3], 8u);
  image = Source{{0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 1, 8}.View();
  ASSERT_EQ(image.PaletteCount, 9u);
  EXPECT_EQ(image.Palette[8], 9u);
  image = Source{{0, 0, 0, 0}, {}, 1, 1, 8}.View();
  EXPECT_EQ(image.PaletteCount, 0u);
}

// The buffer holds the height rounded up to the granularity: writing into
// the last of those rows stays inside it (the sanitizer would say otherwise).
TEST(PixmapConvert, RowGranularityRoundsTheBufferUp) {
  pixmapDyn image;
  image.BitsPerPixel = 32;
  image.RowGranularity = 4;
  // Five rows rounded up to granularity 4 give 8 rows in the buffer, yet PixelBytes still counts 2
  // x 4 x 5 = 40; the memset writes the three extra rows of 8 bytes each.
  image = Source{std::vector<uint8_t>(2 * 5 * 4, 1), {}, 2, 5, 32}.View();
  EXPECT_EQ(image.PixelBytes, 40u);
  std::memset(image.PixelBuffer() + image.PixelBytes, 0, 3 * image.Stride);
  image.RowGranularity = 0; // taken as 1
  image = Source{std::vector<uint8_t>(2 * 3 * 4, 2), {}, 2, 3, 32}.View();
  EXPECT_EQ(Pixel32(image, 1, 2), 0x02020202u);
}

TEST(PixmapConvert, AssigningAnotherOwnerConverts) {
  pixmapDyn wide;
  wide.BitsPerPixel = 32;
  wide = Source{{0xF8, 0x60, 0x30, 0xFF}, {}, 1, 1, 32}.View();
  pixmapDyn narrow;
  narrow.BitsPerPixel = 16;
  // Converts into narrow's own 16 bits instead of taking wide's depth, and allocates its own
  // pixels.
  narrow = wide;
  EXPECT_EQ(narrow.BitsPerPixel, 16);
  EXPECT_EQ(Pixel16(narrow, 0, 0), 0x331F);
  EXPECT_NE(narrow.Pixels, wide.Pixels);
  narrow = narrow; // self-assignment leaves it alone
  EXPECT_EQ(Pixel16(narrow, 0, 0), 0x331F);
}

// ---- Compressed sources ----

struct CompressedCase {
  const char* name;
  std::vector<uint8_t> data;
  std::vector<uint32_t> palette;
  uint32_t width, height;
  int32_t bits; // negative
  int32_t target;
  std::vector<uint32_t> expected;
};

const std::vector<CompressedCase>& CompressedCases() {
  static const std::vector<CompressedCase> cases = {
      {"control-byte runs, 8-bit indexes",
       // 2 x 2 at stride 4: 0 1 . . / 1 0 . .
       {0x00, 0x00, 0x87, 0, 1, 9, 9, 1, 0, 9, 9},
       {0x0000FF, 0x00FF00},
       2,
       2,
       -8,
       32,
       {0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF}},
      {"escape runs, 32 bits",
       // E1 count 8 value 0x40: two pixels 0x40404040
       {0x10, 0x20, 0x30, 0x10, 0x08, 0x40},
       {},
       2,
       1,
       -32,
       32,
       {0x40404040, 0x40404040}},
      {"expanded, then converted to 16 bits",
       {0x00, 0x00, 0x83, 0xF8, 0x60, 0x30, 0xFF},
       {},
       1,
       1,
       -32,
       16,
       {0x331F}},
      {"output shorter than the image leaves the rest black",
       {0x00, 0x00, 0x83, 0x10, 0x20, 0x30, 0xFF},
       {},
       1,
       2,
       -32,
       32,
       {0xFF302010, 0}},
      {"output longer than the image is cut",
       {0x10, 0x20, 0x30, 0x10, 0xFF, 0x07},
       {},
       1,
       1,
       -32,
       32,
       {0x07070707}},
      {"data that does not expand is black", {0x02, 0x02, 0x55}, {}, 2, 1, -32, 32, {0, 0}},
      {"a cut escape does not expand", {0x10, 0x20, 0x30, 0x10, 0x08}, {}, 1, 1, -32, 32, {0}},
  };
  return cases;
}

TEST(PixmapCompressed, Table) {
  for (const CompressedCase& c : CompressedCases()) {
    SCOPED_TRACE(c.name);
    // Compressed data goes through the same Source and View as plain data, marked by its negative
    // depth.
    const Source source{c.data, c.palette, c.width, c.height, c.bits};
    pixmapDyn image;
    image.BitsPerPixel = c.target;
    image = source.View();
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, c.height);
    EXPECT_EQ(Pixels(image), c.expected);
  }
}

TEST(PixmapCompressed, ExpandedToItsOwnDepthKeepsThePalette) {
  // Expanded to its own depth of 8, the palette is kept, unlike the 8-to-32 conversion above that
  // drops it.
  const Source source{{0x00, 0x00, 0x83, 1, 0, 1, 1}, {0xAA, 0xBB}, 4, 1, -8};
  pixmapDyn image;
  image.BitsPerPixel = 8;
  image = source.View();
  ASSERT_EQ(image.PixelBytes, 4u);
  EXPECT_EQ(std::vector<uint8_t>(image.Pixels, image.Pixels + 4),
            (std::vector<uint8_t>{1, 0, 1, 1}));
  ASSERT_EQ(image.PaletteCount, 2u);
  EXPECT_EQ(image.Palette[1], 0xBBu);
}

// ---- Programming errors ----

TEST(PixmapDeathTest, UnsupportedDepthsAreFatal) {
  // The threadsafe style runs each death statement in a fresh start of the test binary instead of
  // forking this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int32_t target;
    Source source;
  };
  const Case cases[] = {
      {"32 bits into 8", 8, {{0, 0, 0, 0}, {}, 1, 1, 32}},
      {"2 bits into 32", 32, {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 1, 2}},
      {"2 bits into 16", 16, {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 1, 2}},
      {"compressed to 64 bits", 32, {{0x00, 0x00}, {}, 1, 1, -64}},
  };
  for (const Case& c : cases) {
    // In the child, CatchBreakpoint turns the fatal breakpoint into an exit with kBreakpointExit;
    // the empty pattern accepts any output.
    EXPECT_EXIT(
        {
          guiTest::CatchBreakpoint();
          pixmapDyn image;
          image.BitsPerPixel = c.target;
          image = c.source.View();
        },
        testing::ExitedWithCode(guiTest::kBreakpointExit), "")
        << c.name;
  }
  // The supported ones beside them live on.
  for (int32_t target : {16, 32}) {
    // Back in this process, the supported targets convert a 32-bit source as usual.
    pixmapDyn image;
    image.BitsPerPixel = target;
    image = Source{{1, 2, 3, 4}, {}, 1, 1, 32}.View();
    EXPECT_EQ(image.Width, 1u);
  }
}

} // namespace
