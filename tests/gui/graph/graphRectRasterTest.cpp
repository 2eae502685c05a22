// Rectangles rasterised for the graph sink: cover, union of neighbours,
// aliased rule, channel order, and what gives no image.
#include "gui/graph/graphRectRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Pixels are stored row by row, width per row, starting at (left, top); x and y are absolute pixel
// coordinates.
uint32_t At(const graphRectRaster& r, int x, int y) {
  return r.pixels[size_t(y - r.top) * r.width + size_t(x - r.left)];
}

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

TEST(GraphRectRaster, CoverAndBounds) {
  const graphRectF rects[] = {{2, 3, 4, 5}, {6, 3, 7, 4}};
  graphRectRaster r;
  // The two rects span columns 2..7 and rows 3..5, giving a 5 by 2 image; the colour's low byte
  // comes out in bits 16..23, with alpha 255 in the top byte.
  ASSERT_TRUE(graphRectsRaster(rects, 2, 0x0000FF /* red */, 1.0f, true, r));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 3);
  EXPECT_EQ(r.width, 5u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(At(r, 2, 3), 0xFFFF0000u);
  EXPECT_EQ(At(r, 3, 4), 0xFFFF0000u);
  EXPECT_EQ(At(r, 4, 3), 0u); // the gap between the two
  EXPECT_EQ(At(r, 6, 3), 0xFFFF0000u);
  EXPECT_EQ(At(r, 6, 4), 0u);
}

TEST(GraphRectRaster, PartialCoverAndUnion) {
  struct Case {
    const char* what;
    std::vector<graphRectF> rects;
    float opacity;
    bool antialiased;
    uint32_t alphaAtOrigin;
  } cases[] = {
      {"a quarter of the pixel left out", {{0.25f, 0, 1, 1}}, 1.0f, true, 191},
      {"two halves fill the pixel, as their union", {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}}, 1.0f, true, 255},
      {"overlap is not drawn twice", {{0, 0, 1, 1}, {0, 0, 1, 1}}, 0.5f, true, 128},
      {"opacity scales the cover", {{0, 0, 0.5f, 1}}, 0.5f, true, 64},
      {"aliased: centre outside", {{0.6f, 0, 2.4f, 1}}, 1.0f, false, 0},
      {"aliased: centre inside", {{-0.4f, 0, 0.6f, 1}}, 1.0f, false, 255},
  };
  // Expected alphas: 0.75 cover gives 191, half cover at opacity 0.5 gives 63.75 rounded to 64,
  // and two full covers of one pixel at 0.5 give 128 rather than a doubled value.
  for (const Case& c : cases) {
    graphRectRaster r;
    const bool drawn = graphRectsRaster(c.rects.data(), c.rects.size(), 0xFFFFFF, c.opacity,
                                        c.antialiased, r);
    // A case that draws nothing passes only if it expects zero alpha at the origin.
    if (!drawn) {
      EXPECT_EQ(c.alphaAtOrigin, 0u) << c.what;
      continue;
    }
    ASSERT_LE(r.left, 0) << c.what;
    ASSERT_LE(r.top, 0) << c.what;
    const uint32_t pixel = At(r, 0, 0);
    EXPECT_EQ(Alpha(pixel), c.alphaAtOrigin) << c.what;
    // White premultiplied: every channel equals the alpha.
    EXPECT_EQ(pixel & 0xFF, Alpha(pixel)) << c.what;
  }
  // Aliased, the pixel whose centre the rectangle holds is drawn in full.
  const graphRectF wide{0.6f, 0, 2.4f, 1};
  graphRectRaster r;
  ASSERT_TRUE(graphRectsRaster(&wide, 1, 0xFFFFFF, 1.0f, false, r));
  // 0.6..2.4 holds the centre 1.5 but not 2.5, so column 1 is full and column 2 is empty.
  EXPECT_EQ(Alpha(At(r, 1, 0)), 255u);
  EXPECT_EQ(Alpha(At(r, 2, 0)), 0u);
}

TEST(GraphRectRaster, NothingToDraw) {
  const graphRectF empty{3, 3, 3, 5};
  const graphRectF inverted{5, 5, 4, 6};
  const graphRectF notANumber{NAN, 0, 1, 1};
  const graphRectF huge{0, 0, 1e9f, 1};
  const graphRectF fine{0, 0, 1, 1};
  graphRectRaster r;
  // Zero-width, inverted, NaN and 1e9-wide rects each give no image, as do zero opacity and an
  // empty list.
  for (const graphRectF& q : {empty, inverted, notANumber, huge})
    EXPECT_FALSE(graphRectsRaster(&q, 1, 0, 1.0f, true, r));
  EXPECT_FALSE(graphRectsRaster(&fine, 1, 0, 0.0f, true, r));
  EXPECT_FALSE(graphRectsRaster(nullptr, 0, 0, 1.0f, true, r));
  // A bad rectangle among good ones is skipped, not fatal.
  const graphRectF mixed[] = {notANumber, fine};
  // The NaN rect is dropped and the fine one alone sets the 1-pixel width.
  ASSERT_TRUE(graphRectsRaster(mixed, 2, 0, 1.0f, true, r));
  EXPECT_EQ(r.width, 1u);
}

} // namespace
