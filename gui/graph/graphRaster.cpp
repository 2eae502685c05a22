/*
 * Rasterises rectangles and line segments of one colour into a float coverage buffer, then turns
 * that buffer into premultiplied pixels. First a bounding box is taken over every usable shape,
 * which sizes the buffer and the output image. Rectangle fills then add their coverage into the
 * buffer, and line segments raise cells to their coverage. graphLineAsRect lets a caller send an
 * axis-aligned segment as a rectangle instead.
 */
#include "gui/graph/graphRaster.h"

#include <algorithm>
#include <cmath>

namespace {

// Shapes arrive clipped to a window; anything larger is not a picture.
constexpr float kMaxSide = 32768.0f;

// Covered extent of pixel [p, p + 1) by [from, to).
float Cover(int p, float from, float to) {
  // Overlap of [p, p + 1) with [from, to), floored at 0. Example: p 3, from 3.25, to 5 gives
  // min(5, 4) - max(3.25, 3) = 0.75.
  return std::max(0.0f, std::min(to, float(p) + 1.0f) - std::max(from, float(p)));
}

bool Finite(float a, float b, float c, float d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

bool RectUsable(const graphRectF& q) {
  return q.left < q.right && q.top < q.bottom && Finite(q.left, q.top, q.right, q.bottom);
}

// The fields start at opposite infinities, so a box with nothing added fails the l < r test at the
// caller.
struct Bounds {
  float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  void Add(float left, float top, float right, float bottom) {
    l = std::min(l, left);
    t = std::min(t, top);
    r = std::max(r, right);
    b = std::max(b, bottom);
  }
};

// Distance from (px, py) to the segment a-b.
float Distance(float px, float py, const graphPointF& a, const graphPointF& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length2 = dx * dx + dy * dy;
  // u is the projection of the point onto the segment, as a fraction of its length. A zero-length
  // segment takes u 0, which measures to a.
  float u = length2 > 0.0f ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0.0f;
  // Clamping u measures past either end to that endpoint, so the band has round ends.
  u = std::clamp(u, 0.0f, 1.0f);
  const float ex = a.x + u * dx - px, ey = a.y + u * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

// a is in [0, 1] and each channel is scaled by it. Adding 0.5 before truncating rounds to nearest
// because every value is non-negative.
uint32_t Premultiplied(float a, float red, float green, float blue) {
  return uint32_t(a * 255.0f + 0.5f) << 24 | uint32_t(a * red + 0.5f) << 16 |
         uint32_t(a * green + 0.5f) << 8 | uint32_t(a * blue + 0.5f);
}

} // namespace

bool graphShapesRaster(const graphRectF* rects, size_t nRects, const graphPointF* points,
                      size_t nPoints, float lineWidth, uint32_t colour, float opacity,
                      bool antialiased, graphRasterImage& out) {
  // The image is emptied first, so every false return leaves no pixels behind.
  out.width = out.height = 0;
  out.pixels.clear();
  if (!rects)
    nRects = 0;
  if (!points)
    nPoints = 0;
  // An odd trailing point has no partner and is dropped.
  nPoints &= ~size_t(1);
  // Written as !(x > 0) so that NaN opacity or width is rejected too.
  if (!(opacity > 0.0f) || !(lineWidth > 0.0f) || lineWidth > kMaxSide)
    return false;
  opacity = std::min(opacity, 1.0f);
  const float half = 0.5f * lineWidth;
  // How far from its axis a line still touches a pixel centre.
  const float reach = antialiased ? half + 0.5f : half;

  Bounds bounds;
  for (size_t i = 0; i < nRects; ++i)
    if (RectUsable(rects[i]))
      bounds.Add(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
  for (size_t i = 0; i < nPoints; i += 2) {
    const graphPointF& a = points[i];
    const graphPointF& b = points[i + 1];
    if (Finite(a.x, a.y, b.x, b.y))
      bounds.Add(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach,
                 std::max(a.x, b.x) + reach, std::max(a.y, b.y) + reach);
  }
  if (!(bounds.l < bounds.r && bounds.t < bounds.b) || bounds.r - bounds.l > kMaxSide ||
      bounds.b - bounds.t > kMaxSide)
    return false;
  // Flooring the low edges and ceiling the high ones gives whole pixels that hold every shape. For
  // example, l 2.4 and r 7.1 give x0 2 and w 6.
  const int x0 = int(std::floor(bounds.l)), y0 = int(std::floor(bounds.t));
  const unsigned w = unsigned(int(std::ceil(bounds.r)) - x0);
  const unsigned h = unsigned(int(std::ceil(bounds.b)) - y0);
  std::vector<float>& cover = out.cover;
  // The buffer lives in out, so its capacity carries over from one call to the next.
  cover.assign(size_t(w) * h, 0.0f);
  bool any = false;

  for (size_t i = 0; i < nRects; ++i) {
    const graphRectF& q = rects[i];
    if (!RectUsable(q))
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
          // Rectangle coverage is added, so adjacent rectangles sum to full cover along a shared
          // edge. Any sum above 1 saturates when the pixels are written.
          row[x - x0] += cx * cy;
          any = true;
        }
      }
    }
  }

  // Lines: only the pixels of the band around each segment, walked along
  // its major axis, so a long segment costs its length, not its box.
  const auto plot = [&](int x, int y, const graphPointF& a, const graphPointF& b) {
    // The walk adds slack beyond the box, so cells outside the buffer are dropped here.
    if (x < x0 || y < y0 || x >= x0 + int(w) || y >= y0 + int(h))
      return;
    const float d = Distance(float(x) + 0.5f, float(y) + 0.5f, a, b);
    // With antialiasing, coverage falls from 1 to 0 over the last pixel of reach. Example: width 2
    // gives half 1 and reach 1.5, so a centre 1 away gets 0.5.
    const float c = antialiased ? std::clamp(reach - d, 0.0f, 1.0f) : (d <= half ? 1.0f : 0.0f);
    if (c > 0.0f) {
      float& cell = cover[size_t(y - y0) * w + size_t(x - x0)];
      cell = std::max(cell, c); // joined segments do not add up at their joints
      any = true;
    }
  };
  for (size_t i = 0; i < nPoints; i += 2) {
    const graphPointF& a = points[i];
    const graphPointF& b = points[i + 1];
    if (!Finite(a.x, a.y, b.x, b.y))
      continue;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float major0 = xMajor ? std::min(a.x, b.x) : std::min(a.y, b.y);
    const float major1 = xMajor ? std::max(a.x, b.x) : std::max(a.y, b.y);
    // slope is the change along the minor axis per unit of the major axis. It is at most 1 in
    // magnitude because the major axis is the longer one.
    const float slope = xMajor ? (dx != 0.0f ? dy / dx : 0.0f) : (dy != 0.0f ? dx / dy : 0.0f);
    // Half the band's width across the minor axis, plus a pixel of slack.
    const float across = reach * std::sqrt(1.0f + slope * slope) + 1.0f;
    // start is the endpoint with the smaller major coordinate, which is where major0 lies.
    const graphPointF& start = xMajor ? (a.x <= b.x ? a : b) : (a.y <= b.y ? a : b);
    for (int m = int(std::floor(major0 - reach)); m < int(std::ceil(major1 + reach)); ++m) {
      // Clamping keeps the centre at an endpoint for the columns past the segment's ends. A
      // zero-length segment walks a square around its point and draws a dot.
      const float along = std::clamp(float(m) + 0.5f, major0, major1);
      const float centre =
          (xMajor ? start.y : start.x) + (along - (xMajor ? start.x : start.y)) * slope;
      for (int n = int(std::floor(centre - across)); n < int(std::ceil(centre + across)); ++n)
        xMajor ? plot(m, n, a, b) : plot(n, m, a, b);
    }
  }
  if (!any)
    return false;

  // The colour is 0x00BBGGRR, so red is the low byte.
  const float red = float(colour & 0xFF), green = float((colour >> 8) & 0xFF),
              blue = float((colour >> 16) & 0xFF);
  out.left = x0;
  out.top = y0;
  out.width = w;
  out.height = h;
  out.pixels.resize(cover.size());
  // Most of a trace's box is empty; the rest rounds to nearest (values are
  // non-negative, so adding a half and truncating does).
  const uint32_t full = Premultiplied(opacity, red, green, blue);
  for (size_t i = 0; i < cover.size(); ++i) {
    const float c = cover[i];
    // Coverage of 1 or more, which includes summed rectangles, takes the precomputed full pixel.
    out.pixels[i] = c <= 0.0f ? 0u : c >= 1.0f ? full : Premultiplied(c * opacity, red, green, blue);
  }
  return true;
}

// Example: a (2, 5), b (8, 5) and width 2 give {2, 4, 8, 6}.
bool graphLineAsRect(const graphPointF& a, const graphPointF& b, float lineWidth, graphRectF& out) {
  const float half = 0.5f * lineWidth;
  // !(half > 0) also rejects a NaN width.
  if (!(half > 0.0f) || !Finite(a.x, a.y, b.x, b.y))
    return false;
  // A segment of zero length matches neither branch and returns false.
  if (a.y == b.y && a.x != b.x)
    out = {std::min(a.x, b.x), a.y - half, std::max(a.x, b.x), a.y + half};
  else if (a.x == b.x && a.y != b.y)
    out = {a.x - half, std::min(a.y, b.y), a.x + half, std::max(a.y, b.y)};
  else
    return false;
  return true;
}
