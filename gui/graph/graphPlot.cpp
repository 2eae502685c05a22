/*
 * Turns per-sample heights into pixel spans and segments for one trace pass, and draws the
 * background grid, through a graphSink. Draw picks points, lines, filled area or bars by mode;
 * dense line passes that are not valid-only are decimated to one column or segment per pixel.
 * Vertical spans go through Column, which keeps up to two pending runs and merges same-colour
 * spans before they become Fill calls. Points and sloped lines flush those runs first, and Draw
 * flushes them at its end. Visible bands recolour the columns and segment parts inside them.
 * graphGrid draws optional minor ticks, then major lines or ticks, in every panel.
 */
#include "gui/graph/graphPlot.h"

#include <algorithm>
#include <cmath>

#include "foundation/vec.h"

namespace {

// 1,000,000 and a little: the reciprocal of the single-precision 1e-6 the
// grid loops stop with.
constexpr double kGridEnd = 1000000.0025;

int64_t Div(int64_t a, int64_t b) { return b ? a / b : 0; }

// The first grid value at or above lo on the lattice of g.
double FirstOnLattice(double lo, double g) {
  // A value already on the lattice is kept, else the next multiple above: lo -3 with g 2 gives -2.
  return std::fmod(lo, g) == 0 ? lo : (std::floor(lo / g) + 1) * g;
}

bool Usable(double g) { return std::isfinite(g) && g > 0; }

// Sample positions are sums of rounded terms: one that lands within this
// much below a column edge belongs to the column at the edge (the newest
// sample of a full plot lies exactly on the last column).
constexpr double kEdge = 1e-7;

} // namespace

// NaN fails the first test and lands on the lower limit; other values are clamped, then truncated
// toward zero, so -0.5 gives 0.
int graphPixel(double v) {
  if (!(v > -graphPixelLimit))
    return int(-graphPixelLimit);
  if (v > graphPixelLimit)
    return int(graphPixelLimit);
  return int(std::trunc(v));
}

graphTracePlot::graphTracePlot(graphSink& sink, int clientLeft, int clientTop, int lastColumn,
                               const std::vector<graphBandPx>* bands)
    : sink_(sink), left_(clientLeft), top_(clientTop), w_(lastColumn), bands_(bands) {}

// ---- Primitives ----

COLORREF graphTracePlot::ColumnColour(int col, COLORREF colour) const {
  // The search runs from the last band, so the last visible band covering the column decides.
  if (!bands_)
    return colour;
  for (auto b = bands_->rbegin(); b != bands_->rend(); ++b)
    if (b->visible && b->left <= float(col) && float(col) <= b->right)
      return b->traceColour;
  return colour;
}

void graphTracePlot::FlushOne(Pending& p) {
  if (!p.valid)
    return;
  p.valid = false;
  sink_.Fill(float(left_ + p.col), float(top_ + p.lo), float(left_ + p.right), float(top_ + p.hi + 1),
             p.colour);
}

void graphTracePlot::Flush() {
  FlushOne(pending_[0]);
  FlushOne(pending_[1]);
}

// Two columns stay pending: a filled area with many samples per pixel
// alternates between a column and the next.
void graphTracePlot::Column(int col, int lo, int hi, COLORREF colour) {
  // Only same-colour runs merge. A span already inside a run is dropped. A one-column run grows to
  // take a span that overlaps it or touches it within a row. A run widens by a column when the
  // next column has the same rows, as on a flat trace.
  for (Pending& p : pending_) {
    if (!p.valid || p.colour != colour)
      continue;
    if (p.col <= col && col < p.right) {
      if (lo >= p.lo && hi <= p.hi)
        return; // already covered
      if (p.right == p.col + 1 && lo <= p.hi + 1 && hi >= p.lo - 1) {
        p.lo = std::min(p.lo, lo);
        p.hi = std::max(p.hi, hi);
        return;
      }
    }
    if (col == p.right && lo == p.lo && hi == p.hi) {
      p.right = col + 1;
      return;
    }
  }
  // With both slots taken, slot 0 is drawn and slot 1 moves down. Slot 1 is only filled while slot
  // 0 is valid, so slot 0 holds the older run.
  if (pending_[0].valid && pending_[1].valid) {
    FlushOne(pending_[0]);
    pending_[0] = pending_[1];
    pending_[1].valid = false;
  }
  (pending_[0].valid ? pending_[1] : pending_[0]) = {true, col, col + 1, lo, hi, colour};
}

void graphTracePlot::VLineDraw(int x, int ya, int yb, int top, int bottom, COLORREF colour) {
  int lo = std::min(ya, yb), hi = std::max(ya, yb);
  // A span wholly above or below the limits collapses to one pixel on the edge it passed, so an
  // off-panel trace still shows there.
  if (hi < top)
    lo = hi = top;
  else if (lo > bottom)
    lo = hi = bottom;
  else {
    lo = std::max(lo, top);
    hi = std::min(hi, bottom);
  }
  Column(x, lo, hi, ColumnColour(x, colour));
}

void graphTracePlot::ColumnFill(double px, int a, int base, int top, int bottom,
                                COLORREF colour) {
  int upper = std::min(a, base), lower = std::max(a, base);
  if (lower < top)
    upper = lower = top;
  else if (upper > bottom)
    upper = lower = bottom;
  else {
    upper = std::max(upper, top);
    lower = std::min(lower, bottom);
  }
  const int col = graphPixel(px);
  Column(col, upper, lower, ColumnColour(col, colour));
}

void graphTracePlot::PointDraw(int x, int y, COLORREF colour, float size) {
  // Thousands of samples land on one pixel when zoomed out: draw it once.
  if (lastPointValid_ && x == lastPointX_ && y == lastPointY_)
    return;
  lastPointValid_ = true;
  lastPointX_ = x;
  lastPointY_ = y;
  // size is a half-width; 0 gives a single pixel, 0.5 either side of the pixel centre.
  const float s = size == 0 ? 0.5f : size;
  const float cx = float(left_ + x) + 0.5f, cy = float(top_ + y) + 0.5f;
  Flush();
  sink_.Fill(cx - s, cy - s, cx + s, cy + s, ColumnColour(x, colour));
}

void graphTracePlot::LineClipDraw(int x1, int y1, int x2, int y2, int top, int bottom,
                                  COLORREF colour) {
  if (x1 > x2) { // a reversed x range runs right to left
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int64_t X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
  const int64_t W = w_, T = top, B = bottom;
  // The ends are clipped to columns 0 to w_ by sliding along the line: from (-10, 0) to (10, 20),
  // X1 becomes 0 and Y1 becomes 10.
  if (X1 < 0) {
    if (X2 < 0)
      return;
    Y1 -= Div((Y2 - Y1) * X1, X2 - X1);
    X1 = 0;
  }
  if (X2 > W) {
    if (X1 > W)
      return;
    Y2 += Div((W - X2) * (Y1 - Y2), X1 - X2);
    X2 = W;
  }
  if (X1 == X2) {
    VLineDraw(int(X1), int(Y1), int(Y2), top, bottom, colour);
    return;
  }
  // Parts outside the panel run along its edge.
  const auto edge = [&](int64_t e, bool above) {
    // When both ends lie beyond edge e, the whole segment is flattened onto it. Otherwise the
    // outer part runs along the edge up to the crossing xc, and the segment goes on from there.
    // With rows 0 to 100, (0, -50) to (100, 50) draws (0, 0)-(50, 0), then (50, 0)-(100, 50).
    if (above ? Y2 <= e : Y2 >= e) {
      Y1 = Y2 = e;
      return;
    }
    const int64_t xc = X1 + Div((X2 - X1) * (e - Y1), Y2 - Y1);
    SegmentDraw(int(X1), int(e), int(xc), int(e), colour);
    X1 = xc;
    Y1 = e;
  };
  if (Y1 < T)
    edge(T, true);
  else if (Y1 > B)
    edge(B, false);
  if (Y2 < T || Y2 > B) {
    const int64_t e = Y2 < T ? T : B;
    if (Y2 != Y1) {
      const int64_t xc = X1 + Div((X2 - X1) * (e - Y1), Y2 - Y1);
      SegmentDraw(int(xc), int(e), int(X2), int(e), colour);
      X2 = xc;
    }
    Y2 = e;
  }
  SegmentDraw(int(X1), int(Y1), int(X2), int(Y2), colour);
}

void graphTracePlot::SegmentDraw(int x1, int y1, int x2, int y2, COLORREF colour) {
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  SegmentPart(x1, y1, x2, y2, colour, 0);
}

void graphTracePlot::SegmentPart(int x1, int y1, int x2, int y2, COLORREF colour,
                                 size_t fromBand) {
  if (bands_) {
    for (size_t k = fromBand; k < bands_->size(); ++k) {
      const graphBandPx& b = (*bands_)[k];
      // The first visible band from fromBand that the segment overlaps colours its middle part.
      // The parts left and right of it recurse and look only at later bands.
      if (!b.visible || !(float(x1) <= b.right && float(x2) >= b.left))
        continue;
      // Bands later in the set are the only ones the outer parts can meet.
      if (b.left > float(x1)) {
        const int xl = graphPixel(double(b.left) - 1);
        if (xl >= x1) {
          // The cut row is interpolated over inclusive pixel counts: from (0, 0) to (9, 9), with a
          // band starting at column 5, xl is 4 and yl is 10·4/10 = 4. So (0, 0)-(4, 4) is drawn
          // apart and the middle starts at (5, 4).
          const int yl = int(y1 + Div(int64_t(y2 - y1 + 1) * (xl - x1), int64_t(x2) - x1 + 1));
          SegmentPart(x1, y1, xl, yl, colour, k + 1);
          x1 = xl + 1;
          y1 = yl;
        }
      }
      if (b.right < float(x2)) {
        const int xr = graphPixel(double(b.right) + 1);
        if (xr <= x2) {
          const int yr = int(y1 + Div(int64_t(y2 - y1 + 1) * (xr - x1), int64_t(x2) - x1 + 1));
          SegmentPart(xr, yr, x2, y2, colour, k + 1);
          x2 = xr - 1;
          y2 = yr;
        }
      }
      colour = b.traceColour;
      break;
    }
  }
  const int X1 = left_ + x1, X2 = left_ + x2, Y1 = top_ + y1, Y2 = top_ + y2;
  // A segment within one column becomes a span that can merge with pending runs. Others are sink
  // lines through pixel centres.
  if (X1 == X2) {
    Column(x1, std::min(y1, y2), std::max(y1, y2), colour);
    return;
  }
  Flush();
  sink_.Line(float(X1) + 0.5f, float(Y1) + 0.5f, float(X2) + 0.5f, float(Y2) + 0.5f, colour);
}

// ---- Modes ----

bool graphTracePlot::Valid(const Pass& p, size_t i) const {
  const float h = H(p, i);
  // Valid means the truncated height lies between 0 and the truncated panel height.
  return std::trunc(h) >= 0 && std::trunc(p.ph) - std::trunc(h) >= 0;
}

int graphTracePlot::Row(const Pass& p, size_t i) const {
  if (p.validOnly)
    return graphPixel(std::trunc(p.ph) - std::trunc(double(H(p, i))));
  return graphPixel(double(p.ph) - double(H(p, i)));
}

void graphTracePlot::Draw(const Pass& p) {
  if (!p.heights || p.last < p.first)
    return;
  // Resetting the repeat check keeps a pass from skipping a point on the pixel where the previous
  // pass ended.
  lastPointValid_ = false;
  switch (p.mode) {
  case 0:
    Points(p);
    break;
  case 1:
    Lines(p);
    break;
  case 2:
    Area(p);
    break;
  case 3:
    Bars(p);
    break;
  default:
    break;
  }
  Flush();
}

void graphTracePlot::Lines(const Pass& p) {
  // Below half a pixel per sample, or with a NaN spacing, lines are decimated. Valid-only passes
  // always go sample by sample and skip pairs with an invalid end.
  if (!p.validOnly && !(p.pps >= 0.5) && p.last > p.first) {
    LinesDecimated(p);
    return;
  }
  for (size_t i = p.first + 1; i <= p.last; ++i) {
    if (p.validOnly && !(Valid(p, i - 1) && Valid(p, i)))
      continue;
    LineClipDraw(graphPixel(X(p, i - 1)), Row(p, i - 1) + p.off, graphPixel(X(p, i)),
                 Row(p, i) + p.off, p.top, p.bottom, p.colour);
  }
}

// More than two samples per pixel: one column (or one segment) per pixel.
// Every sample from first to last, the last included, lands in a column.
void graphTracePlot::LinesDecimated(const Pass& p) {
  const double spp = 1.0 / p.pps;
  const size_t end = p.last + 1; // one past the last visible sample
  const auto rowOf = [&](float h) { return graphPixel(double(p.ph) - double(h)); };
  // Samples of column col from sample j on: those with x < col + 1, found
  // by index so that rounding cannot move a sample across an edge; at
  // least one, so that the walk always advances.
  const auto samplesIn = [&](double col, size_t j) {
    // The guess from spp is only a start; the walks move e until X(e - 1) is below the edge and
    // X(e) is not. With samples at x 0, 0.25, 0.5, 0.75 and 1, column 0 stops before the sample at
    // 1, so n is 4.
    const double guess = std::ceil((col + 1 - p.x0) * spp);
    size_t e = std::isfinite(guess) ? p.first + size_t(std::clamp(guess, 0.0, double(end - p.first)))
                                    : end;
    const double edge = col + 1 - kEdge;
    while (e > j && X(p, e - 1) >= edge)
      --e;
    while (e < end && X(p, e) < edge)
      ++e;
    return std::max<size_t>(e > j ? e - j : 0, 1);
  };
  const auto column = [&](int col, size_t j, size_t n) {
    float mm[2];
    vecMinMax(&p.heights[j - p.first], mm, n);
    if (0 <= col && col <= w_)
      VLineDraw(col, rowOf(mm[1]) + p.off, rowOf(mm[0]) + p.off, p.top, p.bottom, p.colour);
  };
  const auto rowFor = [&](size_t j, size_t n) {
    const float* h = &p.heights[j - p.first];
    // Decimation 2 follows each column's highest sample, 3 its lowest, and other modes its first.
    switch (p.decimation) {
    case 2:
      return rowOf(vecMax(h, n));
    case 3:
      return rowOf(vecMin(h, n));
    default:
      return rowOf(h[0]);
    }
  };
  // Modes 2, 3 and 5 join one row per column with segments. The others draw each column's full
  // span, and mode 0 also joins a column's last sample to the next column's first.
  const bool through = p.decimation == 2 || p.decimation == 3 || p.decimation == 5;
  double colD = std::floor(p.x0 + kEdge);
  if (!(colD > -graphPixelLimit) || colD > graphPixelLimit)
    return;
  int col = int(colD);
  size_t j = p.first;
  size_t n = samplesIn(col, j);
  int prev;
  if (through) {
    prev = p.decimation == 5 ? rowOf(H(p, j)) : rowFor(j, n);
  } else {
    column(col, j, n);
    prev = rowOf(H(p, j + n - 1));
  }
  j += n;
  prev += p.off;
  while (j < end) {
    if (p.decimation == 0)
      LineClipDraw(col, prev, col + 1, rowOf(H(p, j)) + p.off, p.top, p.bottom, p.colour);
    ++col;
    n = samplesIn(col, j);
    if (through) {
      const int r = rowFor(j, n) + p.off;
      LineClipDraw(col - 1, prev, col, r, p.top, p.bottom, p.colour);
      prev = r;
    } else {
      column(col, j, n);
      prev = rowOf(H(p, j + n - 1)) + p.off;
    }
    j += n;
  }
}

void graphTracePlot::Points(const Pass& p) {
  const int phRows = graphPixel(p.ph);
  for (size_t i = p.first; i <= p.last; ++i) {
    const double x = p.xy ? (double(p.xy[2 * i]) - p.xMin) * p.xScale : X(p, i);
    if (!(x >= -kEdge && x <= double(w_) + kEdge))
      continue;
    int row;
    if (p.validOnly) {
      if (!Valid(p, i))
        continue;
      row = Row(p, i) + p.off;
    } else {
      // Here a negative height goes to row phRows, and a height above the panel goes to row 0. The
      // row is then capped at p.bottom.
      row = std::max(phRows - std::max(graphPixel(H(p, i)), 0), 0) + p.off;
    }
    if (row > p.bottom)
      row = p.bottom;
    PointDraw(std::clamp(graphPixel(x + kEdge), 0, w_), row, p.colour, p.pointSize);
  }
}

void graphTracePlot::Area(const Pass& p) {
  const double W = w_;
  for (size_t i = p.first + 1; i <= p.last; ++i) {
    if (p.validOnly && !(Valid(p, i - 1) && Valid(p, i)))
      continue;
    const double xa = std::clamp(X(p, i - 1), -graphPixelLimit, graphPixelLimit);
    const double xb = std::clamp(X(p, i), -graphPixelLimit, graphPixelLimit);
    if (!(xb > xa) || xa > W + 1)
      continue;
    const int ya = Row(p, i - 1), yb = Row(p, i);
    // px = xa + k; the loop runs while px < xb, only the part on the plot.
    double kEnd = std::max(std::ceil(xb - xa), 0.0);
    while (xa + kEnd < xb)
      ++kEnd;
    while (kEnd > 0 && xa + kEnd - 1 >= xb)
      --kEnd;
    const double kFirst = xa < 0 ? std::ceil(-xa) : 0;
    const double kStop = std::min(kEnd, std::floor(W - xa) + 1);
    for (double k = kFirst; k < kStop; ++k) {
      const double px = xa + k;
      const int v =
          graphPixel(double(yb - ya) * (px - xa) / (xb - xa)) - 1 + ya + p.off;
      ColumnFill(px, v, p.base, p.top, p.bottom, p.colour);
    }
    const double px = xa + kEnd;
    if (px >= 0 && px <= W)
      ColumnFill(px, yb - 1 + p.off, p.base, p.top, p.bottom, p.colour);
  }
}

void graphTracePlot::Bars(const Pass& p) {
  const double W = w_;
  for (size_t i = p.first; i <= p.last; ++i) {
    if (p.validOnly && !Valid(p, i))
      continue;
    const double x = std::clamp(X(p, i), -graphPixelLimit, graphPixelLimit);
    const double pps = std::min(p.pps, graphPixelLimit);
    const int row = Row(p, i) - 1 + p.off;
    // A bar fills pps columns from x, clipped at 0 and W: x -1.5 with pps 4 fills columns 0, 1 and
    // 2. A NaN x fails the test below.
    const double from = std::max(x, 0.0);
    if (!(from <= W))
      continue;
    // px = from + k while px < x + pps, clipped to the last column.
    const double count = std::min(std::ceil(x + pps - from), std::floor(W - from) + 1);
    for (double k = 0; k < count; ++k)
      ColumnFill(from + k, row, p.base, p.top, p.bottom, p.colour);
  }
}

// ---- Grid ----

void graphGrid::Draw(graphSink& sink) const {
  // A grid unit is the step, or the whole range when the step is 0, split into at least one
  // division.
  const double gx = (xStep != 0 ? xStep : xMax - xMin) / std::max(divX, 1u);
  const double gy = (yStep != 0 ? yStep : yMax - yMin) / std::max(divY, 1u);
  const auto shown = [this](COLORREF c) { return dimmed ? colourBlend(back, c, 2, 1) : c; };
  const COLORREF normal = shown(colour);
  // Minor ticks go first, then major lines, which are brighter on multiples of the axis step.
  if (graticule) {
    if (Usable(gx))
      TicksX(sink, gx, normal);
    if (Usable(gy))
      TicksY(sink, gy, normal);
  }
  const COLORREF bright = shown(colourScale(colour, 2, 1));
  if (Usable(gx))
    LinesX(sink, gx, normal, bright);
  if (Usable(gy))
    LinesY(sink, gy, normal, bright);
  sink.Flush();
}

void graphGrid::TicksX(graphSink& sink, double gx, COLORREF normal) const {
  const double mx = gx / std::max(minorX, 1u);
  if (!Usable(mx))
    return;
  const double t = std::min(double(tickX), double(ph));
  const bool zero = yMin <= 0 && 0 <= yMax;
  // zs to ze spans a tick length either side of the zero row, yMax·ys below the panel top, clipped
  // to the panel.
  const double zs = std::max(yMax * ys - tickX, 0.0), ze = std::min(yMax * ys + tickX, double(ph));
  const double m0 = FirstOnLattice(xMin, mx);
  const size_t cap = graphLoopCap(4.0 * w);
  for (size_t k = 0; k < cap; ++k) {
    const double m = m0 + double(k) * mx;
    if (!(m <= xMax))
      break;
    // Positions exactly on the major lattice are left to the major lines.
    if (std::fmod(m, gx) == 0)
      continue;
    const float px = float(graphPixel((m - xMin) * xScale) + left);
    for (unsigned n = 0; n < panels; ++n) {
      const float tp = float(top + graphPixel(double(n) * pitch));
      const float bt = std::floor(tp + ph + 0.5f);
      sink.Fill(px, tp, px + 1, tp + float(t), normal);
      if (zero)
        sink.Fill(px, tp + float(zs), px + 1, tp + float(ze), normal);
      sink.Fill(px, bt - float(t), px + 1, bt, normal);
    }
  }
}

void graphGrid::TicksY(graphSink& sink, double gy, COLORREF normal) const {
  const double my = gy / std::max(minorY, 1u);
  if (!Usable(my))
    return;
  const double t = std::min(double(tickY), double(w));
  const bool zero = xMin <= 0 && 0 <= xMax;
  const double x0 = left - xMin * xScale;
  const double zs = std::max(x0 - tickY, double(left)), ze = std::min(x0 + tickY, double(right));
  const double m0 = FirstOnLattice(yMin, my);
  const size_t cap = graphLoopCap(4.0 * ph);
  for (size_t k = 0; k < cap; ++k) {
    const double m = m0 + double(k) * my;
    if (!(m <= yMax))
      break;
    if (std::fmod(m, gy) == 0)
      continue;
    const int py = graphPixel((yMax - m) * ys) + top;
    for (unsigned n = 0; n < panels; ++n) {
      const float y = float(py + graphPixel(double(n) * pitch));
      sink.Fill(float(left), y, float(left + t), y + 1, normal);
      if (zero)
        sink.Fill(float(zs), y, float(ze), y + 1, normal);
      sink.Fill(float(right - t), y, float(right), y + 1, normal);
    }
  }
}

void graphGrid::LinesX(graphSink& sink, double gx, COLORREF normal, COLORREF bright) const {
  const double t = std::min(2.0 * tickX, double(ph));
  const bool zero = yMin < 0 && 0 < yMax;
  const double zs = std::max(yMax * ys - 2.0 * tickX, 0.0);
  const double ze = std::min(yMax * ys + 2.0 * tickX, double(ph));
  const double g0 = FirstOnLattice(xMin, gx);
  const size_t cap = graphLoopCap(4.0 * w);
  for (size_t k = 0; k < cap; ++k) {
    const double x = g0 + double(k) * gx;
    // A line past xMax by up to about a millionth of a grid unit is still drawn, so an end reached
    // only up to rounding keeps its line.
    if (!(x <= xMax) && !((x - xMax) * kGridEnd <= gx))
      break;
    const float px = float(graphPixel((x - xMin) * xScale) + left);
    const COLORREF c = graphIsMultiple(x, xStep) ? bright : normal;
    for (unsigned n = 0; n < panels; ++n) {
      const float tp = float(top + graphPixel(double(n) * pitch));
      const float bt = std::floor(tp + ph + 0.5f);
      if (lines) {
        sink.Fill(px, tp, px + 1, bt, c);
        continue;
      }
      // Without full lines, a major line becomes double-length ticks at the top and bottom. If
      // zero lies strictly inside the y range, another tick crosses the zero row; otherwise the
      // line spans the panel.
      sink.Fill(px, tp, px + 1, tp + float(t), c);
      if (zero)
        sink.Fill(px, tp + float(zs), px + 1, tp + float(ze), c);
      else
        sink.Fill(px, tp, px + 1, bt, c);
      sink.Fill(px, bt - float(t), px + 1, bt, c);
    }
  }
}

void graphGrid::LinesY(graphSink& sink, double gy, COLORREF normal, COLORREF bright) const {
  const double t = std::min(2.0 * tickY, double(w));
  const bool zero = xMin < 0 && 0 < xMax;
  const double x0 = left - xMin * xScale;
  const double zs = std::max(x0 - 2.0 * tickY, double(left));
  const double ze = std::min(x0 + 2.0 * tickY, double(right));
  // The first line snaps to a multiple just below yMin when within a millionth of gy: yMin
  // 0.30000001 with gy 0.1 starts at 0.3, while 0.35 starts at 0.4.
  double q = std::floor(yMin / gy);
  if (std::fabs(q * gy - yMin) * 1000000.0 > gy)
    q += 1;
  const double g0 = q * gy;
  const size_t cap = graphLoopCap(4.0 * ph);
  for (size_t k = 0; k < cap; ++k) {
    const double y = g0 + double(k) * gy;
    if (!(y <= yMax) && !((y - yMax) * kGridEnd <= gy))
      break;
    // Rows count down from yMax, so yMax is the panel's top row.
    const int py = graphPixel((yMax - y) * ys) + top;
    const COLORREF c = graphIsMultiple(y, yStep) ? bright : normal;
    for (unsigned n = 0; n < panels; ++n) {
      const float r = float(py + graphPixel(double(n) * pitch));
      if (lines) {
        sink.Fill(float(left), r, float(right), r + 1, c);
        continue;
      }
      sink.Fill(float(left), r, float(left + t), r + 1, c);
      if (zero)
        sink.Fill(float(zs), r, float(ze), r + 1, c);
      else
        sink.Fill(float(left), r, float(right), r + 1, c);
      sink.Fill(float(right - t), r, float(right), r + 1, c);
    }
  }
}
