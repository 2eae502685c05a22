// The graph of sampled data: traces of evenly spaced samples, stored whole
// from any thread and drawn by the GUI thread as points, lines, filled
// areas or bars; and the spectrum graph, a trace graph preset for levels
// in decibels over frequency.
#pragma once

#include <functional>
#include <vector>

#include "gui/graph/ctrlGraph.h"
#include "gui/graph/graphPlot.h"

class ctrlGraphTrace : public ctrlGraph {
public:
  struct Trace : graphTraceData {
    // Sets the mode; repaints the owner when the trace has samples.
    void ModeSet(uint8_t mode);

    ctrlGraph* Owner = nullptr;
    // The colour of a pass (0 or 1); -1 means none of its own.
    std::function<COLORREF(uint8_t pass)> OnColour;
  };

  explicit ctrlGraphTrace(ctrlWindow* parent, unsigned creationFlags = 0);
  ~ctrlGraphTrace() override;

  void TraceCountSet(size_t n);
  size_t TraceCount() const { return Traces.size(); }
  Trace* TraceAt(size_t k) { return k < Traces.size() ? Traces[k] : nullptr; }
  // Any thread.
  void SamplesAdd(const float* data, size_t length, size_t stride);
  void Smooth(float* values, size_t n) const { graphSmooth(values, n, SmoothingConstant); }
  void PointSizeSet(float size);
  void GridDivXSet(unsigned n);
  void GridDivYSet(unsigned n);
  void StyleSet(unsigned bits);

  // Drawing primitives of the paint, relative to the client rectangle.
  void LineClipDraw(int x1, int y1, int x2, int y2, int top, int bottom, COLORREF colour);
  void SegmentDraw(int x1, int y1, int x2, int y2, COLORREF colour);
  void VLineDraw(int x, int ya, int yb, int top, int bottom, COLORREF colour);
  void PointDraw(int x, int y, COLORREF colour);

  // ---- ctrlGraph ----
  Trace* TraceFind(unsigned id) override;
  virtual void TracesTransform();
  // ---- ctrlWindow ----
  void Paint() override;

  int32_t GridColour = -1;
  float PointSize = 0;
  std::vector<Trace*> Traces; // owned
  uint32_t GridDivX = 16;
  uint32_t MinorDivX = 5;
  uint32_t TickLengthX = 2;
  uint32_t GridDivY = 10;
  uint32_t MinorDivY = 5;
  uint32_t TickLengthY = 2;

protected:
  // The spectrum graph's constructor: the base with a position.
  ctrlGraphTrace(ctrlWindow* parent, int x, int y, int width, int height, unsigned creationFlags);

  bool baselineAtMin_ = false; // the spectrum graph's bars rise from the y minimum

private:
  void Init();
  void LayoutAxes(graphSink& sink);
  void GridDraw(graphSink& sink, float ph, float pitch, int w);
  void TraceDraw(graphTracePlot& plot, Trace& t, size_t k, float ph, int w, int baseRow);
  graphTracePlot Plot(graphSink& sink, int w);

  std::vector<float> heights_;     // the scaled samples of one pass
  std::vector<graphBandPx> bands_; // the bands as the current pass sees them
};

class ctrlGraphSpectrum : public ctrlGraphTrace {
public:
  ctrlGraphSpectrum(ctrlWindow* parent, int x, int y, int width, int height,
                    unsigned creationFlags = 0);
  // Bars and filled areas rise from the bottom edge whatever the y range.
  void Paint() override;
};
