#include "gui/graph/graphCanvasSink.h"

#include <algorithm>

#include "gui/gfxFactories.h"

namespace {

// Past this many pending shapes a flush keeps the memory of one paint
// bounded whatever the data.
constexpr size_t kMaxPending = 65536;

} // namespace

void graphCanvasSink::Fill(float left, float top, float right, float bottom, COLORREF colour) {
  const RECT& c = window_.Client();
  left = std::max(left, float(c.left));
  top = std::max(top, float(c.top));
  right = std::min(right, float(c.right));
  bottom = std::min(bottom, float(c.bottom));
  if (!(left < right && top < bottom))
    return;
  batches_[colour].rects.push_back({left, top, right, bottom});
  if (++pending_ >= kMaxPending)
    Flush();
}

void graphCanvasSink::Line(float x1, float y1, float x2, float y2, COLORREF colour) {
  if (dashed_) { // rare (cursors): drawn at once with the canvas's dashed stroke
    Flush();
    window_.Dashed = true;
    window_.ColourSet(colour);
    window_.LineDraw(x1, y1, x2, y2);
    window_.Dashed = false;
    ++calls_;
    return;
  }
  // Every segment is drawn on its own: joined ones would get line joins,
  // which spike at the sharp turns of a noisy trace.
  Batch& b = batches_[colour];
  b.points.push_back({x1, y1});
  b.points.push_back({x2, y2});
  if (++pending_ >= kMaxPending)
    Flush();
}

void graphCanvasSink::Text(const graphRect& box, const std::string& text, COLORREF colour,
                           uint8_t flags) {
  if (text.empty())
    return;
  Flush();
  window_.ColourSet(colour);
  const RECT r{box.left, box.top, box.right, box.bottom};
  window_.TextDraw(&r, text.c_str(), flags, text.size(), nullptr);
  ++calls_;
}

graphTextSize graphCanvasSink::TextSize(const std::string& text) {
  if (text.empty())
    return {};
  const Canvas::TextExtent e = window_.TextSize(text.c_str(), text.size());
  return {e.Height, e.Width};
}

void graphCanvasSink::Opacity(float opacity) {
  Flush();
  window_.OpacitySet(opacity);
}

void graphCanvasSink::Dash(bool dashed) { dashed_ = dashed; }

// A few axis-aligned shapes (a grid, a cursor) as rectangles of their own:
// an image the size of the plot would cost more to hand over than they do.
bool graphCanvasSink::FillFew(const Batch& b, ID2D1RenderTarget* target, ID2D1Brush* brush) {
  constexpr size_t kFew = 64;
  if (b.rects.size() + b.points.size() / 2 > kFew)
    return false;
  graphRectF lines[kFew];
  size_t n = 0;
  for (size_t i = 0; i + 1 < b.points.size(); i += 2)
    if (graphLineAsRect(b.points[i], b.points[i + 1], window_.LineWidth, lines[n]))
      ++n;
    else if (b.points[i].x != b.points[i + 1].x || b.points[i].y != b.points[i + 1].y)
      return false; // a slanted line: the whole colour goes to the image
  const auto fill = [&](const graphRectF& r) {
    const D2D1_RECT_F rect{r.left, r.top, r.right, r.bottom};
    target->FillRectangle(&rect, brush);
    ++calls_;
  };
  for (const graphRectF& r : b.rects)
    fill(r);
  for (size_t i = 0; i < n; ++i)
    fill(lines[i]);
  return true;
}

void graphCanvasSink::Flush() {
  pending_ = 0;
  if (batches_.empty())
    return;
  ID2D1RenderTarget* target = window_.RenderTarget();
  for (auto& [colour, b] : batches_) {
    if (!target || !gfx.Direct2D)
      break;
    window_.ColourSet(colour);
    window_.Brush(nullptr);
    ID2D1Brush* brush = window_.BrushCurrent();
    if (!brush)
      continue;
    if (FillFew(b, target, brush))
      continue;
    if (!graphShapesRaster(b.rects.data(), b.rects.size(), b.points.data(), b.points.size(),
                          window_.LineWidth, colour, brush->GetOpacity(),
                          target->GetAntialiasMode() != D2D1_ANTIALIAS_MODE_ALIASED, raster_))
      continue;
    if (raster_.pixels.size() > UINT32_MAX / 4)
      continue;
    pixmap image;
    image.Width = raster_.width;
    image.Height = raster_.height;
    image.BitsPerPixel = 32;
    image.Pixels = reinterpret_cast<const uint8_t*>(raster_.pixels.data());
    image.PixelBytes = uint32_t(raster_.pixels.size() * 4);
    window_.PixmapDraw(image, raster_.left, raster_.top, raster_.width, raster_.height, 0, 0,
                       raster_.width, raster_.height, true);
    ++calls_;
  }
  batches_.clear();
}
