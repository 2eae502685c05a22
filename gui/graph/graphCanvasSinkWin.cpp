#include "gui/graph/graphCanvasSink.h"

#include <algorithm>

#include <wrl/client.h>

#include "gui/gfxFactories.h"

using Microsoft::WRL::ComPtr;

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
  // Every segment is a figure of its own: joined figures get line joins,
  // which spike at the sharp turns of a noisy trace (without bound under
  // Wine), where separate lines have none.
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
    if (b.rects.size() == 1) {
      target->FillRectangle(&b.rects[0], brush);
      ++calls_;
    } else if (!b.rects.empty()) {
      ComPtr<ID2D1PathGeometry> geometry;
      ComPtr<ID2D1GeometrySink> sink;
      if (SUCCEEDED(gfx.Direct2D->CreatePathGeometry(&geometry)) &&
          SUCCEEDED(geometry->Open(&sink))) {
        sink->SetFillMode(D2D1_FILL_MODE_WINDING);
        for (const D2D1_RECT_F& r : b.rects) {
          sink->BeginFigure({r.left, r.top}, D2D1_FIGURE_BEGIN_FILLED);
          const D2D1_POINT_2F corners[3] = {{r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
          sink->AddLines(corners, 3);
          sink->EndFigure(D2D1_FIGURE_END_CLOSED);
        }
        if (SUCCEEDED(sink->Close())) {
          target->FillGeometry(geometry.Get(), brush, nullptr);
          ++calls_;
        }
      }
    }
    if (b.points.size() >= 2) {
      ComPtr<ID2D1PathGeometry> geometry;
      ComPtr<ID2D1GeometrySink> sink;
      if (SUCCEEDED(gfx.Direct2D->CreatePathGeometry(&geometry)) &&
          SUCCEEDED(geometry->Open(&sink))) {
        for (size_t i = 0; i + 1 < b.points.size(); i += 2) {
          sink->BeginFigure(b.points[i], D2D1_FIGURE_BEGIN_HOLLOW);
          sink->AddLine(b.points[i + 1]);
          sink->EndFigure(D2D1_FIGURE_END_OPEN);
        }
        if (SUCCEEDED(sink->Close())) {
          target->DrawGeometry(geometry.Get(), brush, window_.LineWidth, nullptr);
          ++calls_;
        }
      }
    }
  }
  batches_.clear();
}
