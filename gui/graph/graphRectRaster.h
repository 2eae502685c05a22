// Filled rectangles of one colour rasterised on the processor into a
// premultiplied BGRA image, drawn as one bitmap. A graph's columns are
// hundreds of rectangles a paint; as one path geometry they cost a single
// draw, but Wine's Direct2D never frees a path's vertices (~50 bytes a
// rectangle), so a live graph grew the process without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct graphRectF {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct graphRectRaster {
  int left = 0, top = 0; // pixel position of the image
  unsigned width = 0, height = 0;
  std::vector<uint32_t> pixels; // width * height, premultiplied 0xAARRGGBB
};

// colour is 0x00BBGGRR. Antialiased: a pixel is covered by the area the
// rectangles take of it (adjacent or overlapping ones add up to at most
// full cover, as the filled union would); aliased: by whether its centre
// lies inside, left and top edges included. False when nothing is covered.
bool graphRectsRaster(const graphRectF* rects, size_t n, uint32_t colour, float opacity,
                      bool antialiased, graphRectRaster& out);
