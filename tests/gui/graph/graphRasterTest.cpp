// Fills and lines rasterised for the graph sink: cover, union of
// neighbours, aliased rule, channel order, lines across and along the
// pixel grid, and what gives no image.
#include "gui/graph/graphRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

uint32_t At(const graphRasterImage& r, int x, int y) {
  return r.pixels[size_t(y - r.top) * r.width + size_t(x - r.left)];
}

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

bool Raster(const graphRectF* rects, size_t n, uint32_t colour, float opacity, bool antialiased,
            graphRasterImage& out) {
  return graphShapesRaster(rects, n, nullptr, 0, 1.0f, colour, opacity, antialiased, out);
}

uint32_t AlphaAt(const graphRasterImage& r, int x, int y) {
  if (x < r.left || y < r.top || x >= r.left + int(r.width) || y >= r.top + int(r.height))
    return 0;
  return Alpha(At(r, x, y));
}

TEST(GraphRaster, CoverAndBounds) {
  const graphRectF rects[] = {{2, 3, 4, 5}, {6, 3, 7, 4}};
  graphRasterImage r;
  ASSERT_TRUE(Raster(rects, 2, 0x0000FF /* red */, 1.0f, true, r));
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

TEST(GraphRaster, PartialCoverAndUnion) {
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
  for (const Case& c : cases) {
    graphRasterImage r;
    const bool drawn = Raster(c.rects.data(), c.rects.size(), 0xFFFFFF, c.opacity, c.antialiased, r);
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
  graphRasterImage r;
  ASSERT_TRUE(Raster(&wide, 1, 0xFFFFFF, 1.0f, false, r));
  EXPECT_EQ(Alpha(At(r, 1, 0)), 255u);
  EXPECT_EQ(Alpha(At(r, 2, 0)), 0u);
}

TEST(GraphRaster, NothingToDraw) {
  const graphRectF empty{3, 3, 3, 5};
  const graphRectF inverted{5, 5, 4, 6};
  const graphRectF notANumber{NAN, 0, 1, 1};
  const graphRectF huge{0, 0, 1e9f, 1};
  const graphRectF fine{0, 0, 1, 1};
  graphRasterImage r;
  for (const graphRectF& q : {empty, inverted, notANumber, huge})
    EXPECT_FALSE(Raster(&q, 1, 0, 1.0f, true, r));
  EXPECT_FALSE(Raster(&fine, 1, 0, 0.0f, true, r));
  EXPECT_FALSE(Raster(nullptr, 0, 0, 1.0f, true, r));
  const graphPointF a{0, 0}, b{5, 5};
  const graphPointF segment[] = {a, b};
  EXPECT_FALSE(graphShapesRaster(nullptr, 0, segment, 2, 0.0f, 0, 1.0f, true, r)); // no width
  EXPECT_FALSE(graphShapesRaster(nullptr, 0, segment, 1, 1.0f, 0, 1.0f, true, r)); // half a segment
  // A bad rectangle among good ones is skipped, not fatal.
  const graphRectF mixed[] = {notANumber, fine};
  ASSERT_TRUE(Raster(mixed, 2, 0, 1.0f, true, r));
  EXPECT_EQ(r.width, 1u);
}

TEST(GraphRaster, Lines) {
  graphRasterImage r;
  // On pixel centres a one-pixel line is crisp; between rows it shares two.
  const graphPointF centred[] = {{0, 5.5f}, {10, 5.5f}};
  ASSERT_TRUE(graphShapesRaster(nullptr, 0, centred, 2, 1.0f, 0xFFFFFF, 1.0f, true, r));
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(AlphaAt(r, x, 5), 255u) << x;
    EXPECT_EQ(AlphaAt(r, x, 4), 0u) << x;
    EXPECT_EQ(AlphaAt(r, x, 6), 0u) << x;
  }
  const graphPointF between[] = {{0, 5}, {10, 5}};
  ASSERT_TRUE(graphShapesRaster(nullptr, 0, between, 2, 1.0f, 0xFFFFFF, 1.0f, true, r));
  EXPECT_EQ(AlphaAt(r, 4, 4), 128u);
  EXPECT_EQ(AlphaAt(r, 4, 5), 128u);
  // A steep segment, walked along y: every row it crosses is drawn, the
  // pixels beside the band are not.
  const graphPointF steep[] = {{2.5f, 0}, {4.5f, 40}};
  ASSERT_TRUE(graphShapesRaster(nullptr, 0, steep, 2, 1.0f, 0xFFFFFF, 1.0f, true, r));
  for (int y = 1; y < 39; ++y) {
    const int x = int(2.5f + 2.0f * (float(y) + 0.5f) / 40.0f);
    EXPECT_GE(AlphaAt(r, x, y), 128u) << y;
    EXPECT_EQ(AlphaAt(r, x - 2, y), 0u) << y;
    EXPECT_EQ(AlphaAt(r, x + 2, y), 0u) << y;
  }
  // Two segments meeting at a pixel: the joint is not drawn twice.
  const graphPointF joined[] = {{0.5f, 0.5f}, {5.5f, 0.5f}, {5.5f, 0.5f}, {5.5f, 5.5f}};
  ASSERT_TRUE(graphShapesRaster(nullptr, 0, joined, 4, 1.0f, 0xFFFFFF, 0.5f, true, r));
  EXPECT_EQ(AlphaAt(r, 5, 0), 128u);
  EXPECT_EQ(AlphaAt(r, 3, 0), 128u);
  // Fills and lines of one colour together; a wide line; aliased lines.
  const graphRectF fill{0, 0, 2, 2};
  const graphPointF wide[] = {{10.5f, 0}, {10.5f, 10}};
  ASSERT_TRUE(graphShapesRaster(&fill, 1, wide, 2, 3.0f, 0xFFFFFF, 1.0f, false, r));
  EXPECT_EQ(AlphaAt(r, 1, 1), 255u);
  for (int x : {9, 10, 11})
    EXPECT_EQ(AlphaAt(r, x, 5), 255u) << x;
  EXPECT_EQ(AlphaAt(r, 8, 5), 0u);
  EXPECT_EQ(AlphaAt(r, 12, 5), 0u);
  EXPECT_EQ(AlphaAt(r, 5, 5), 0u);
}

TEST(GraphRaster, AxisAlignedLineAsRect) {
  graphRectF r;
  ASSERT_TRUE(graphLineAsRect({10, 5.5f}, {2, 5.5f}, 1.0f, r));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.bottom, 6);
  ASSERT_TRUE(graphLineAsRect({3, 0}, {3, 8}, 2.0f, r));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 8);
  EXPECT_FALSE(graphLineAsRect({0, 0}, {3, 1}, 1.0f, r)); // slanted
  EXPECT_FALSE(graphLineAsRect({3, 3}, {3, 3}, 1.0f, r)); // empty
  EXPECT_FALSE(graphLineAsRect({0, 0}, {3, 0}, 0.0f, r)); // no width
  EXPECT_FALSE(graphLineAsRect({0, NAN}, {3, NAN}, 1.0f, r));
}

} // namespace
