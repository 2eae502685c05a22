// The trace graph: traces and their samples, the setters, and the paint
// with its layout, grid, traces and cursors.
#include "gui/graph/ctrlGraphTrace.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/vec.h"
#include "gui/graph/graphCanvasSink.h"

namespace {

// Monotonic nanoseconds passed to graphSamplesStore as the time of each store; steady_clock does
// not jump when the wall clock is set.
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A height as the drawing takes it: bounded, NaN below the panel.
float Bounded(float h) {
  constexpr float kLimit = float(graphPixelLimit);
  // !(h > -kLimit) is also true for NaN, so NaN lands at -kLimit; for example h = NaN gives
  // -kLimit and h = 2 x kLimit gives kLimit.
  if (!(h > -kLimit))
    return -kLimit;
  return h > kLimit ? kLimit : h;
}

} // namespace

// ---- Traces ----

void ctrlGraphTrace::Trace::ModeSet(uint8_t mode) {
  if (mode == Mode)
    return;
  Mode = mode;
  // A trace without samples draws nothing, so changing its mode needs no repaint.
  if (Count && Owner)
    Owner->Invalidate();
}

ctrlGraphTrace::ctrlGraphTrace(ctrlWindow* parent, unsigned creationFlags)
    : ctrlGraph(parent, 0, 0, 50, 50, creationFlags) {
  Init();
}

ctrlGraphTrace::ctrlGraphTrace(ctrlWindow* parent, int x, int y, int width, int height,
                               unsigned creationFlags)
    : ctrlGraph(parent, x, y, width, height, creationFlags) {
  Init();
}

void ctrlGraphTrace::Init() {
  // fetch_or keeps any style bits already in style_.
  style_.fetch_or(StyleGridLines | StyleGraticule);
  // Every trace graph starts with one trace, so TraceAt(0) is non-null until TraceCountSet(0).
  TraceCountSet(1);
}

ctrlGraphTrace::~ctrlGraphTrace() {
  state_.fetch_or(StateClosing);
  // Frees every owned trace under the data lock before the base destructor runs.
  TraceCountSet(0);
}

void ctrlGraphTrace::TraceCountSet(size_t n) {
  bool hadSamples = false;
  {
    DataGuard guard(*this);
    // An equal count returns at once, without invalidating.
    if (Traces.size() == n)
      return;
    while (Traces.size() > n) {
      // A repaint is needed only when a removed trace held samples; empty ones drew nothing.
      hadSamples |= Traces.back()->Count != 0;
      delete Traces.back();
      Traces.pop_back();
      // Each deletion bumps changes_, which TraceDraw compares to stop drawing when a colour
      // handler removed traces during the paint.
      changes_.fetch_add(1);
    }
    while (Traces.size() < n) {
      auto* t = new Trace();
      t->Owner = this;
      Traces.push_back(t);
    }
  }
  // Invalidate runs after the guard has released the data lock.
  if (hadSamples)
    Invalidate();
}

ctrlGraphTrace::Trace* ctrlGraphTrace::TraceFind(unsigned id) {
  // The first trace with the id wins; later duplicates are never found.
  for (Trace* t : Traces)
    if (t->Id == id)
      return t;
  return nullptr;
}

void ctrlGraphTrace::SamplesAdd(const float* data, size_t length, size_t stride) {
  {
    DataGuard guard(*this);
    // graphSamplesStore takes an array of base-class pointers, so the trace pointers are copied
    // into one.
    std::vector<graphTraceData*> list(Traces.begin(), Traces.end());
    // With FlagSpanY the samples span the y range starting at 0; otherwise they span the x span
    // starting at XOffset, which owners write under this lock.
    const bool ySpan = flags_ & FlagSpanY;
    const double span = ySpan ? AxisY.Max - AxisY.Min : AxisX.Span;
    const double start = ySpan ? 0 : XOffset;
    const bool stored =
        graphSamplesStore(list.data(), list.size(), data, length, stride, span, start, SteadyNs());
    // This is counted even when nothing was stored, so a trace being drawn by a paint whose
    // handler called this is drawn no further.
    changes_.fetch_add(1);
    if (!stored)
      return;
  }
  // DataChanged runs outside the data lock.
  DataChanged();
}

void ctrlGraphTrace::TracesTransform() {
  // Only the two decibel bits reach graphDecibels; Paint calls this under the data lock, before
  // any trace is drawn.
  const unsigned mode = Style() & (StyleDecibels | StyleFromDecibels);
  for (Trace* t : Traces) {
    graphDecibels(*t, mode, DBFactor);
    t->Changed = false;
  }
}

// ---- Setters ----

void ctrlGraphTrace::PointSizeSet(float size) {
  if (size == PointSize)
    return;
  PointSize = size;
  Invalidate();
}

void ctrlGraphTrace::GridDivXSet(unsigned n) {
  n = std::max(n, 1u); // 0 lines per step would never end the grid loop
  if (n == GridDivX)
    return;
  GridDivX = n;
  // The x division count changes the layout, so a full layout is requested, while GridDivYSet only
  // repaints.
  StateAdd(StateLayout);
}

void ctrlGraphTrace::GridDivYSet(unsigned n) {
  n = std::max(n, 1u);
  if (n == GridDivY)
    return;
  GridDivY = n;
  Invalidate();
}

void ctrlGraphTrace::StyleSet(unsigned bits) {
  // The unit is set whenever the decibel bit is passed, even if it is already on.
  if (bits & StyleDecibels)
    AxisUnitSet(AxisY, "dB");
  // Graticule and difference passed here are cleared, not set; fetch_and returns the old bits, so
  // a repaint follows only if one of them was on.
  const unsigned off = bits & (StyleGraticule | StyleDifference);
  if (off && (style_.fetch_and(~off) & off))
    Invalidate();
  const unsigned on = bits & (StyleGridLines | StylePanelPerTrace | StylePanelNumbers);
  // A layout is requested only if some requested bit was not already set, so (old & on) != on.
  if (on && (style_.fetch_or(on) & on) != on)
    StateAdd(StateLayout);
  // 0x1F0000 is the union of the five bits from StyleGridLines to StylePanelNumbers, so only the
  // other bits, decibels among them, reach the base StyleSet.
  const unsigned rest = bits & ~0x1F0000u;
  if (rest)
    ctrlGraph::StyleSet(rest);
}

// ---- Primitives ----

graphTracePlot ctrlGraphTrace::Plot(graphSink& sink, int w) {
  // Binds the plot to the given sink, the client origin and bands_, which TraceDraw refills for
  // each pass.
  return graphTracePlot(sink, client_.left, client_.top, w, &bands_);
}

// The primitives draw only inside a paint, where the sink exists.
void ctrlGraphTrace::LineClipDraw(int x1, int y1, int x2, int y2, int top, int bottom,
                                  COLORREF colour) {
  // Outside a paint both sinks are null and nothing is drawn; the width is the client width minus
  // one, as in Paint.
  if (canvasSink_ || recorder_)
    Plot(Sink(), client_.right - client_.left - 1)
        .LineClipDraw(x1, y1, x2, y2, top, bottom, colour);
}

void ctrlGraphTrace::SegmentDraw(int x1, int y1, int x2, int y2, COLORREF colour) {
  if (canvasSink_ || recorder_)
    Plot(Sink(), client_.right - client_.left - 1).SegmentDraw(x1, y1, x2, y2, colour);
}

void ctrlGraphTrace::VLineDraw(int x, int ya, int yb, int top, int bottom, COLORREF colour) {
  if (canvasSink_ || recorder_)
    Plot(Sink(), client_.right - client_.left - 1).VLineDraw(x, ya, yb, top, bottom, colour);
}

void ctrlGraphTrace::PointDraw(int x, int y, COLORREF colour) {
  if (canvasSink_ || recorder_)
    Plot(Sink(), client_.right - client_.left - 1).PointDraw(x, y, colour, PointSize);
}

// ---- Paint ----

void ctrlGraphTrace::Paint() {
  // StateWasEnabled remembers the enabled state of the last paint; a change sets StateLayout so
  // the next layout is a full one.
  const bool enabled = IsEnabled();
  if (enabled != bool(State() & StateWasEnabled)) {
    state_.fetch_or(StateLayout);
    if (enabled)
      state_.fetch_or(StateWasEnabled);
    else
      state_.fetch_and(~StateWasEnabled);
  }
  // Cleared before drawing, so data stored during the paint sets it again.
  state_.fetch_and(~StateDataChanged);
  // Ranges set by the receiving thread left the cursors to this thread.
  if (reclamp_.exchange(false) && !(Style() & StyleFreeCursors))
    CursorsReclamp();
  // canvasSink_ points at this stack object only until it is nulled at the end of the locked
  // block.
  graphCanvasSink canvas(*this);
  canvasSink_ = &canvas;
  {
    DataGuard guard(*this);
    graphSink& sink = Sink();
    if (baselineAtMin_)
      Baseline = AxisY.Min;
    // With a panel per trace there are as many panels as traces, at least one; for example, 3
    // traces give 3 panels.
    PanelCount = (Style() & StylePanelPerTrace) ? uint32_t(std::max<size_t>(Traces.size(), 1)) : 1;
    Dashed = false;
    LayoutAxes(sink);
    const int w = client_.right - client_.left - 1;
    // Each panel gets an equal share of the height, including its 2-pixel gap; for example, bottom
    // - top = 305 with 3 panels gives pitch 306 / 3 = 102 and panel height 100.
    const float pitch = float(client_.bottom - client_.top + 1) / float(PanelCount);
    const float ph = pitch - 2;
    PanelHeight = ph;
    const double xRange = AxisX.Max - AxisX.Min;
    // An empty x range is scaled as a range of 1, so there is no division by zero; the mouse code
    // reads XScale between paints.
    XScale = double(w) / (xRange == 0 ? 1.0 : xRange);
    BandsDraw(float(client_.top));
    // The bands are flushed before the grid and traces are drawn over them.
    sink.Flush();
    if (Style() & (StyleGridLines | StyleGraticule))
      GridDraw(sink, ph, pitch, w);
    TracesTransform();
    if (!(State() & StateNoTraces) && !Traces.empty()) {
      const double ys = ph / (AxisY.Max - AxisY.Min);
      // This is the baseline row within a panel, never below its bottom; for example, ph 100, y
      // range 0 to 10 and Baseline -5 give 150, so graphPixel(100) is used.
      const int baseRow = std::min(graphPixel(ph - (Baseline - AxisY.Min) * ys), graphPixel(ph));
      graphTracePlot plot = Plot(sink, w);
      for (size_t k = 0; k < Traces.size(); ++k)
        TraceDraw(plot, *Traces[k], k, ph, w, baseRow);
    }
    // Traces leave their own opacity set; the cursors draw fully opaque.
    sink.Opacity(1.0f);
    CursorsXDraw();
    CursorsYDraw(PanelCount);
    sink.Flush();
    canvasSink_ = nullptr;
  }
  // Far more samples than pixels once: the buffer does not stay that big.
  if (heights_.capacity() > 65536)
    std::vector<float>().swap(heights_);
}

void ctrlGraphTrace::LayoutAxes(graphSink& sink) {
  // With neither auto step nor labels on either axis there is nothing to lay out, and the client
  // rectangle stays whole.
  if (!((AxisX.Flags | AxisY.Flags) & (Axis::FlagAutoStep | Axis::FlagLabels))) {
    ctrlWindow::Paint();
    return;
  }
  // fetch_and reads and clears StateLayout in one step, so one request gives one full layout; a
  // new target or changed children force one too.
  const bool full = (state_.fetch_and(~StateLayout) & StateLayout) ||
                    (State() & (StateNewTarget | StateChildrenChanged));
  if (!full) {
    // The labels of the last layout stay in the bitmap: only the plot area
    // is painted again.
    OpacitySet(1.0f);
    BorderDraw(borderStyle_, borderWidth_, FrameColour(), &client_);
    // The plot edges saved by the last full layout restore the client rectangle without measuring
    // the labels again.
    client_.left = PlotLeft;
    client_.bottom = PlotBottom;
    ColourSet(BackColour());
    if (client_.left < client_.right && client_.top < client_.bottom)
      Canvas::RectFill(float(client_.left), float(client_.top), float(client_.right),
                       float(client_.bottom));
    return;
  }
  ctrlWindow::Paint();
  if (AxisX.Flags & Axis::FlagLabels)
    client_.bottom -= 2 + int(std::trunc(uiScale * FontSize()));
  if (Style() & StylePanelNumbers) {
    std::string text;
    // Measured on the highest index, PanelCount - 1, so that the label column is sized from it.
    text << utfInt(1, 0, 0, 'u', int64_t(PanelCount) - 1);
    const int w = int(sink.TextSize(text).width);
    const COLORREF colour = LabelColourGet();
    const float p = float(client_.bottom - client_.top + 2) / float(PanelCount);
    for (uint32_t i = PanelCount; i-- > 0;) {
      text.clear();
      text << utfInt(1, 0, 0, 'u', int64_t(i));
      sink.Text({client_.left, client_.top + graphPixel(i * p), client_.left + 2 + w, client_.bottom},
                text, colour, graphSink::TextTrailing | graphSink::TextTop | graphSink::TextNoClip);
    }
    // The plot starts after the label column, with 2 pixels on each side of it.
    client_.left += 2 + w + 2;
  }
  if (AxisY.Flags & (Axis::FlagAutoStep | Axis::FlagLabels))
    AxisYDraw(AxisY, EventStepY, PanelCount);
  if (AxisX.Flags & (Axis::FlagAutoStep | Axis::FlagLabels))
    AxisXDraw();
  // Saved for the partial layouts that follow, which skip drawing the labels.
  PlotLeft = client_.left;
  PlotBottom = client_.bottom;
}

void ctrlGraphTrace::GridDraw(graphSink& sink, float ph, float pitch, int w) {
  graphGrid grid;
  grid.left = client_.left;
  grid.top = client_.top;
  grid.right = client_.right;
  grid.w = w;
  grid.ph = ph;
  grid.pitch = pitch;
  grid.panels = PanelCount;
  grid.xMin = AxisX.Min;
  grid.xMax = AxisX.Max;
  grid.xStep = graphStepUsable(AxisX.Step);
  grid.xScale = XScale;
  grid.yMin = AxisY.Min;
  grid.yMax = AxisY.Max;
  grid.yStep = graphStepUsable(AxisY.Step);
  // ys is the number of pixels per y unit within one panel.
  grid.ys = ph / (AxisY.Max - AxisY.Min);
  grid.divX = GridDivX;
  grid.minorX = MinorDivX;
  grid.tickX = TickLengthX;
  grid.divY = GridDivY;
  grid.minorY = MinorDivY;
  grid.tickY = TickLengthY;
  grid.lines = Style() & StyleGridLines;
  grid.graticule = Style() & StyleGraticule;
  // -1 selects the theme's grid colour.
  grid.colour = GridColour == -1 ? ctrlTheme::GraphGridColour : COLORREF(GridColour);
  grid.dimmed = !IsEnabled();
  grid.back = BackColour();
  grid.Draw(sink);
}

void ctrlGraphTrace::TraceDraw(graphTracePlot& plot, Trace& t, size_t k, float ph, int w,
                               int baseRow) {
  const bool ySpan = flags_ & FlagSpanY;
  const double lo = ySpan ? AxisY.Min : AxisX.Min, hi = ySpan ? AxisY.Max : AxisX.Max;
  // Nothing is drawn when the trace is empty or transparent, or lies wholly outside the window on
  // its axis; with FlagSpanY that axis is y.
  if (!t.Samples || !t.Count || t.Opacity == 0 || t.Start >= hi || t.Start + t.Span <= lo)
    return;
  // A span of 0 or less puts every sample on one x: no window, no scale.
  if (!(t.Span > 0) || !std::isfinite(t.Span) || !std::isfinite(t.Start))
    return;
  const size_t n = size_t(t.Count);
  // Samples lie d = n - 1 intervals apart across Span; a single sample uses 1. spu is samples per
  // x unit, so 101 samples over span 10 give spu 10.
  const double d = double(std::max<size_t>(n - 1, 1));
  const double spu = d / t.Span;
  size_t i0 = 0, i1 = n - 1;
  // XY traces carry their own x values, so no window is cut and every sample is passed.
  if (!(t.Format & graphTraceData::FormatXY)) {
    const double last = double(n - 1);
    // floor and ceil widen the window to whole samples; for example, Start 0, spu 10 and an x
    // range of 2.05 to 3.0 give a = 20 and b = 30.
    double a = AxisX.Min > t.Start ? std::floor((AxisX.Min - t.Start) * spu) : 0;
    double b = std::min(last, std::ceil((AxisX.Max - t.Start) * spu));
    a = std::isfinite(a) ? std::clamp(a, 0.0, last) : 0;
    // This also catches a NaN b, which ends the draw.
    if (!(b >= a))
      return;
    i0 = size_t(a);
    i1 = size_t(std::min(b, last));
  }
  graphTracePlot::Pass pass;
  pass.first = i0;
  pass.last = i1;
  // x0 is the pixel of the first drawn sample from the plot's left edge; pps is the number of
  // pixels per sample.
  pass.x0 = (double(i0) * t.Span / d + t.Start - AxisX.Min) * XScale;
  pass.pps = t.Span / d * XScale;
  if (!std::isfinite(pass.x0) || !std::isfinite(pass.pps))
    return;
  pass.ph = ph;
  if (PanelCount > 1) {
    // Panel k starts graphPixel((ph + 2) x k) rows down, like the panel offsets the mouse code
    // uses.
    pass.off = graphPixel((ph + 2.0) * double(k));
    pass.top = pass.off;
    pass.bottom = pass.off + graphPixel(ph);
    pass.base = baseRow + pass.off;
  } else {
    pass.top = 0;
    pass.bottom = graphPixel(ph);
    pass.base = baseRow;
  }
  pass.decimation = t.Decimation;
  pass.mode = t.Mode;
  pass.validOnly = Style() & StyleInRangeOnly;
  pass.pointSize = PointSize;
  if (t.Format & graphTraceData::FormatXY) {
    pass.xy = t.Samples;
    pass.xMin = AxisX.Min;
    pass.xScale = XScale;
  }
  const float ys = float(ph / (AxisY.Max - AxisY.Min));
  const bool enabled = IsEnabled();
  const COLORREF back = BackColour();
  // Either of the two low format bits means each point is two interleaved values, read with stride
  // 2.
  const size_t stride = (t.Format & 0x03) ? 2 : 1;
  const bool smooth = Style() & StyleSmooth;
  // With smoothing, every sample from 0 to n - 1 is scaled and smoothed and the window is cut out
  // afterwards at i0 - from; otherwise only the window is scaled.
  const size_t from = smooth ? 0 : i0, to = smooth ? n - 1 : i1, m = to - from + 1;
  // Paired traces draw in two passes, the second reading the second value of each pair.
  const unsigned passes = (t.Format & graphTraceData::FormatPairs) ? 2 : 1;
  // The colour handlers of the trace and of the bands may drop the traces
  // (this one too, and make another where it was), store other samples,
  // or change the bands: they run from copies, and the trace is drawn no
  // further once any of that happened. Each of those asks for a paint.
  const uint64_t changes = changes_.load();
  const float* const samples = t.Samples;
  const uint64_t count = t.Count;
  const uint8_t format = t.Format;
  const auto unchanged = [&] {
    return changes_.load() == changes && t.Samples == samples && t.Count == count &&
           t.Format == format;
  };
  for (uint8_t p = 0; p < passes; ++p) {
    COLORREF c = COLORREF(-1);
    if (t.OnColour) {
      const std::function<COLORREF(uint8_t)> handler = t.OnColour;
      c = handler(p);
      if (!unchanged())
        return;
    }
    // A result of -1 falls back to the trace's own colour for the pass, then to the theme's.
    if (c == COLORREF(-1)) {
      const int32_t own = p == 0 ? t.Colour : t.Colour2;
      c = own != -1 ? COLORREF(own)
                    : (p == 0 ? ctrlTheme::TraceColour : ctrlTheme::TraceColourAlt);
    }
    // A pass in the background colour would be invisible and is skipped.
    if (c == back)
      continue;
    bands_.clear();
    if (Bands) {
      const std::vector<Band*> bands = Bands->Bands;
      for (Band* b : bands) {
        COLORREF bc = COLORREF(-1);
        if (b->OnTraceColour) {
          const std::function<COLORREF(graphTraceData*, uint8_t)> handler = b->OnTraceColour;
          bc = handler(&t, p);
          if (!unchanged())
            return;
        }
        if (bc == COLORREF(-1))
          bc = c;
        // When disabled, band colours are blended toward the background as the trace colour is.
        if (!enabled)
          bc = colourBlend(back, bc, 2, 1);
        b->TraceColour = bc;
        bands_.push_back({b->Left, b->Right, b->Visible, bc});
      }
    }
    pass.colour = enabled ? c : colourBlend(back, c, 2, 1);
    // Scaling into the buffer.
    const size_t offset = (p == 1 || (t.Format & graphTraceData::FormatXY)) ? 1 : 0;
    heights_.resize(m);
    const float* src = t.Samples + offset;
    const float yMin = float(AxisY.Min);
    if (Style() & StyleDifference) {
      // In difference mode the first height has no predecessor and is drawn at value 0; each later
      // height is the change from the sample before it.
      heights_[0] = (0 - yMin) * ys;
      for (size_t i = 1; i < m; ++i)
        heights_[i] = (src[(from + i) * stride] - src[(from + i - 1) * stride] - yMin) * ys;
    } else if (stride == 1) {
      vecAddMul(heights_.data(), src + from, m, -yMin, ys);
    } else {
      for (size_t i = 0; i < m; ++i)
        heights_[i] = (src[(from + i) * stride] - yMin) * ys;
    }
    if (smooth)
      Smooth(heights_.data(), m);
    // Only the drawn window is bounded, after smoothing has worked on the unbounded values.
    for (size_t i = i0 - from; i <= i1 - from; ++i)
      heights_[i] = Bounded(heights_[i]);
    pass.heights = heights_.data() + (i0 - from);
    // Opacity is set per trace; Paint sets it back to 1 before drawing the cursors.
    Sink().Opacity(t.Opacity);
    plot.Draw(pass);
  }
  (void)w;
}

// ---- Spectrum graph ----

ctrlGraphSpectrum::ctrlGraphSpectrum(ctrlWindow* parent, int x, int y, int width, int height,
                                     unsigned creationFlags)
    : ctrlGraphTrace(parent, x, y, width, height, creationFlags) {
  // Paint copies AxisY.Min into Baseline under the data lock, so bars rise from the y minimum.
  baselineAtMin_ = true;
  SpanXSet(5512.5, true);
  AxisUnitSet(AxisX, "Hz");
  RangeYSet(-100.0, 0.0);
  AxisUnitSet(AxisY, "dB");
  // Calls the base StyleSet directly; the trace graph's override would set the dB unit again.
  ctrlGraph::StyleSet(StyleDecibels);
  AxisFlagsSet(AxisX, true, true, false);
}

void ctrlGraphSpectrum::Paint() {
  // The baseline follows the y minimum; the trace paint sets it under the
  // data lock, since the receiving thread sets the range.
  ctrlGraphTrace::Paint();
}
