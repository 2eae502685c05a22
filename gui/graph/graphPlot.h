// The drawing of a trace graph's plot area, free of Win32: traces in their
// four modes with clipping, band colours and the per-pixel reduction, and
// the grid and graticule. Every pixel coordinate is computed in double and
// bounded before it becomes an integer, so odd samples, spans and zooms
// cannot overflow or walk far off the plot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/graph/graphAxis.h"

// A band as one paint sees it: pixel edges from the plot's left edge, and
// the colour of the trace being drawn inside it.
struct graphBandPx {
  float left = 0;
  float right = 0;
  bool visible = false;
  COLORREF traceColour = 0;
};

// The largest magnitude a pixel coordinate takes: far beyond any screen,
// small enough that products of two stay within 64 bits.
inline constexpr double graphPixelLimit = 1 << 22;

// A double coordinate as whole pixels: truncated, bounded, NaN to the low
// bound.
int graphPixel(double v);

class graphTracePlot {
public:
  // One pass of one trace. Heights are the samples scaled to pixels above
  // the panel's bottom edge, heights[0] being sample `first`.
  struct Pass {
    const float* heights = nullptr;
    size_t first = 0; // i0
    size_t last = 0;  // i1, inclusive
    double x0 = 0;    // pixel position of sample `first`
    double pps = 0;   // pixels per sample
    float ph = 0;     // panel height
    int off = 0;      // panel offset of the trace
    int top = 0, bottom = 0, base = 0;
    uint8_t mode = 1;
    uint8_t decimation = 0;
    bool validOnly = false; // samples outside the y range are left out
    // Points with their own x (pairs of x, y): the samples and the x scale.
    const float* xy = nullptr;
    double xMin = 0, xScale = 0;
    float pointSize = 0;
    COLORREF colour = 0;
  };

  // `bands` may be null; it must outlive the plot.
  graphTracePlot(graphSink& sink, int clientLeft, int clientTop, int lastColumn,
                 const std::vector<graphBandPx>* bands);
  ~graphTracePlot() { Flush(); }

  void Draw(const Pass& pass);

  // Relative to the client rectangle's left and top.
  void LineClipDraw(int x1, int y1, int x2, int y2, int top, int bottom, COLORREF colour);
  void SegmentDraw(int x1, int y1, int x2, int y2, COLORREF colour);
  void VLineDraw(int x, int ya, int yb, int top, int bottom, COLORREF colour);
  void PointDraw(int x, int y, COLORREF colour, float size);
  // The column at px between row a and the baseline row.
  void ColumnFill(double px, int a, int base, int top, int bottom, COLORREF colour);
  // Hands the pending column to the sink.
  void Flush();

private:
  COLORREF ColumnColour(int col, COLORREF colour) const;
  void SegmentPart(int x1, int y1, int x2, int y2, COLORREF colour, size_t fromBand);
  // Fills one pixel column; consecutive fills of one column, or of equal
  // neighbouring columns, merge into one rectangle.
  void Column(int col, int lo, int hi, COLORREF colour);
  void Lines(const Pass& p);
  void LinesDecimated(const Pass& p);
  void Points(const Pass& p);
  void Area(const Pass& p);
  void Bars(const Pass& p);
  float H(const Pass& p, size_t i) const { return p.heights[i - p.first]; }
  bool Valid(const Pass& p, size_t i) const;
  int Row(const Pass& p, size_t i) const; // y_i
  double X(const Pass& p, size_t i) const { return p.x0 + double(i - p.first) * p.pps; }

  graphSink& sink_;
  int left_;
  int top_;
  int w_; // the last plot column
  const std::vector<graphBandPx>* bands_;
  struct Pending {
    bool valid = false;
    int col = 0, right = 0, lo = 0, hi = 0;
    COLORREF colour = 0;
  } pending_[2];
  void FlushOne(Pending& p);
  int lastPointX_ = 0, lastPointY_ = 0;
  bool lastPointValid_ = false;
};

// The grid and graticule of a trace graph.
struct graphGrid {
  int left = 0, top = 0, right = 0; // client rectangle
  int w = 0;                        // last plot column
  float ph = 0, pitch = 0;
  unsigned panels = 1;
  double xMin = 0, xMax = 0, xStep = 0, xScale = 0;
  double yMin = 0, yMax = 0, yStep = 0, ys = 0;
  unsigned divX = 16, minorX = 5, tickX = 2;
  unsigned divY = 10, minorY = 5, tickY = 2;
  bool lines = true;     // grid lines over the whole panel
  bool graticule = true; // minor ticks
  COLORREF colour = 0;
  // A disabled graph: every colour half way toward the background.
  bool dimmed = false;
  COLORREF back = 0;

  void Draw(graphSink& sink) const;

private:
  void TicksX(graphSink& sink, double gx, COLORREF normal) const;
  void TicksY(graphSink& sink, double gy, COLORREF normal) const;
  void LinesX(graphSink& sink, double gx, COLORREF normal, COLORREF bright) const;
  void LinesY(graphSink& sink, double gy, COLORREF normal, COLORREF bright) const;
};
