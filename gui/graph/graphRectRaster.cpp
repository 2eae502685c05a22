/*
 * Rasterises filled rectangles of one colour into premultiplied pixels in two passes. The first
 * pass takes the union box of every non-empty rectangle, which sizes a float coverage buffer. The
 * second adds each rectangle's coverage into that buffer. The sums are then capped at 1, scaled by
 * opacity and packed as pixels.
 */
#include "gui/graph/graphRectRaster.h"

#include <algorithm>
#include <cmath>

namespace {

// Covered extent of pixel [p, p + 1) by [from, to).
float Cover(int p, float from, float to) {
  // Overlap of [p, p + 1) with [from, to), never below 0. Example: p 0, from 0.5, to 3 gives 0.5.
  return std::max(0.0f, std::min(to, float(p) + 1.0f) - std::max(from, float(p)));
}

} // namespace

bool graphRectsRaster(const graphRectF* rects, size_t n, uint32_t colour, float opacity,
                      bool antialiased, graphRectRaster& out) {
  // The image is emptied first, so each false return leaves it empty.
  out.width = out.height = 0;
  out.pixels.clear();
  if (!rects || !(opacity > 0.0f))
    return false;
  opacity = std::min(opacity, 1.0f);
  // Pixel bounds of what can be touched; NaN and empty rectangles take none.
  float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const graphRectF& q = rects[i];
    // NaN edges fail this comparison, so such a rectangle is skipped. Infinite edges pass and are
    // rejected through the finite test on the union below.
    if (!(q.left < q.right && q.top < q.bottom))
      continue;
    l = std::min(l, q.left);
    t = std::min(t, q.top);
    r = std::max(r, q.right);
    b = std::max(b, q.bottom);
  }
  if (!(l < r && t < b) || !std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) ||
      !std::isfinite(b))
    return false;
  // Rectangles arrive clipped to a window; anything larger is not a picture.
  constexpr float kMaxSide = 32768.0f;
  if (r - l > kMaxSide || b - t > kMaxSide)
    return false;
  const int x0 = int(std::floor(l)), y0 = int(std::floor(t));
  const unsigned w = unsigned(int(std::ceil(r)) - x0), h = unsigned(int(std::ceil(b)) - y0);
  // A local buffer, allocated again on every call.
  std::vector<float> cover(size_t(w) * h, 0.0f);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const graphRectF& q = rects[i];
    if (!(q.left < q.right && q.top < q.bottom))
      continue;
    const int qx0 = int(std::floor(q.left)), qx1 = int(std::ceil(q.right));
    const int qy0 = int(std::floor(q.top)), qy1 = int(std::ceil(q.bottom));
    for (int y = qy0; y < qy1; ++y) {
      const float cy = antialiased ? Cover(y, q.top, q.bottom)
                                   : (float(y) + 0.5f >= q.top && float(y) + 0.5f < q.bottom);
      if (cy <= 0.0f)
        continue;
      float* row = cover.data() + size_t(y - y0) * w;
      for (int x = qx0; x < qx1; ++x) {
        const float cx = antialiased ? Cover(x, q.left, q.right)
                                     : (float(x) + 0.5f >= q.left && float(x) + 0.5f < q.right);
        if (cx > 0.0f) {
          // Coverage is summed, so two half-covered halves of one pixel from neighbouring
          // rectangles reach 1.
          row[x - x0] += cx * cy;
          any = true;
        }
      }
    }
  }
  if (!any)
    return false;
  const float red = float(colour & 0xFF), green = float((colour >> 8) & 0xFF),
              blue = float((colour >> 16) & 0xFF);
  out.left = x0;
  out.top = y0;
  out.width = w;
  out.height = h;
  out.pixels.resize(cover.size());
  for (size_t i = 0; i < cover.size(); ++i) {
    // Summed coverage above 1 is capped, so overlapping rectangles do not exceed opacity.
    const float a = std::min(cover[i], 1.0f) * opacity;
    out.pixels[i] = uint32_t(std::lround(a * 255.0f)) << 24 | uint32_t(std::lround(a * red)) << 16 |
                    uint32_t(std::lround(a * green)) << 8 | uint32_t(std::lround(a * blue));
  }
  return true;
}
