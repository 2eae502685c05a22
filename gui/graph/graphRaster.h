// A graph's fills and lines of one colour rasterised on the processor into a
// premultiplied BGRA image, drawn as one bitmap. A graph is hundreds of
// columns or segments a paint; as one path geometry they cost a single
// draw, but Wine's Direct2D never frees a path's vertices (~50 bytes a
// figure), so a live graph grew the process without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct graphRectF {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct graphPointF {
  float x = 0, y = 0;
};

struct graphRasterImage {
  int left = 0, top = 0; // pixel position of the image
  unsigned width = 0, height = 0;
  std::vector<uint32_t> pixels; // width * height, premultiplied 0xAARRGGBB
  std::vector<float> cover;     // working buffer, kept for its capacity
};

// Rectangles, and line segments (points taken two by two) of lineWidth.
// colour is 0x00BBGGRR. Antialiased: a pixel is covered by the area the
// rectangles take of it (adjacent or overlapping ones add up to at most
// full cover, as their filled union would) and by its centre's distance
// from a line's axis; aliased: by whether its centre lies inside, left and
// top edges of a rectangle included. False when nothing is covered.
bool graphShapesRaster(const graphRectF* rects, size_t nRects, const graphPointF* points,
                      size_t nPoints, float lineWidth, uint32_t colour, float opacity,
                      bool antialiased, graphRasterImage& out);

// An axis-aligned segment of lineWidth as the rectangle its stroke fills
// (flat ends). False for a slanted or empty segment.
bool graphLineAsRect(const graphPointF& a, const graphPointF& b, float lineWidth, graphRectF& out);
