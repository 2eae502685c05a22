// The sink a graph paint draws through onto its own canvas. Software
// rendering pays per Direct2D call, so fills and lines are gathered per
// colour and drawn as one bitmap each at Flush.
#pragma once

#include <map>
#include <vector>

#include "gui/ctrlWindow.h"
#include "gui/graph/graphAxis.h"
#include "gui/graph/graphRaster.h"

class graphCanvasSink : public graphSink {
public:
  explicit graphCanvasSink(ctrlWindow& window) : window_(window) {}
  ~graphCanvasSink() override { Flush(); }

  void Fill(float left, float top, float right, float bottom, COLORREF colour) override;
  void Line(float x1, float y1, float x2, float y2, COLORREF colour) override;
  void Text(const graphRect& box, const std::string& text, COLORREF colour,
            uint8_t flags) override;
  graphTextSize TextSize(const std::string& text) override;
  void Opacity(float opacity) override;
  void Dash(bool dashed) override;
  void Flush() override;

  // Direct2D calls made by the flushes so far (for the benchmark).
  size_t Calls() const { return calls_; }

private:
  struct Batch {
    std::vector<graphRectF> rects;
    std::vector<graphPointF> points; // line segments, two points each
  };

  bool FillFew(const Batch& b, ID2D1RenderTarget* target, ID2D1Brush* brush);

  ctrlWindow& window_;
  std::map<COLORREF, Batch> batches_;
  bool dashed_ = false;
  size_t pending_ = 0;
  size_t calls_ = 0;
  graphRasterImage raster_; // kept between flushes for its buffer
};
