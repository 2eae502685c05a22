// Graph painting under Wine's software rendering.
//
//   graph-bench [--seconds N]
//
// 1. Per-pixel reduction: a line trace of 1,000 to 1,000,000 samples on a
//    600-pixel plot: drawing calls per paint and the median paint time.
// 2. Feeding under load: two spectrum graphs in a shown window fed with
//    256-point spectra at 20 Hz from a thread of their own for N seconds
//    (default 30) while the pointer moves over them: the median and worst
//    paint, and the longest the feeder waited in a graph call.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gui/ctrlApp.h"
#include "gui/gfxFactories.h"
#include "gui/graph/ctrlGraphTrace.h"
#include "gui/graph/graphCanvasSink.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to milliseconds as a double, so sub-millisecond paints keep
// their fraction.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy to sort, so the caller's order is kept; an even count gives the upper middle
// value, e.g. four times give index 2, and an empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Counts what the paint asks for and passes it on to the canvas.
class CountingSink : public graphSink {
public:
  explicit CountingSink(ctrlWindow& w) : inner(w) {}
  // Only Fill and Line count as shapes; text, opacity, dash and flush pass straight through
  // uncounted.
  void Fill(float l, float t, float r, float b, COLORREF c) override {
    ++shapes;
    inner.Fill(l, t, r, b, c);
  }
  void Line(float x1, float y1, float x2, float y2, COLORREF c) override {
    ++shapes;
    inner.Line(x1, y1, x2, y2, c);
  }
  void Text(const graphRect& box, const std::string& text, COLORREF c, uint8_t f) override {
    inner.Text(box, text, c, f);
  }
  graphTextSize TextSize(const std::string& text) override { return inner.TextSize(text); }
  void Opacity(float o) override { inner.Opacity(o); }
  void Dash(bool d) override { inner.Dash(d); }
  void Flush() override { inner.Flush(); }

  // The real canvas sink on the window; its Calls() total is what the table prints as drawing
  // calls.
  graphCanvasSink inner;
  // Reset by the caller before each timed paint, so it holds one paint's count.
  size_t shapes = 0;
};

class BenchTrace : public ctrlGraphTrace {
public:
  using ctrlGraphTrace::ctrlGraphTrace;
  // Paints synchronously on the caller's thread, making a render target on the first call only.
  void PaintOnce() {
    if (!RenderTarget())
      RenderTargetCreate(nullptr);
    state_.fetch_and(~unsigned(StateNewTarget)); // the labels stay: plot-only paints
    // The dirty flag is set on every call, so each call paints again even when nothing else
    // changed.
    state_.fetch_or(StateDirty);
    Render();
  }
};

// Each sample count gets a fresh trace 602 px wide with border, axes, grid lines and graticule
// off, so nearly the whole width is plot columns.
void Reduction() {
  std::printf("per-pixel reduction, line trace on a 600 px plot (plot-only paints):\n");
  std::printf("%10s %12s %14s %14s %12s\n", "samples", "shapes", "shapes/column", "Direct2D calls",
              "paint ms");
  ctrlWindow host(nullptr, 0, 0, 800, 400, 0);
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (const size_t n : {size_t(1000), size_t(10000), size_t(86400), size_t(1000000)}) {
    BenchTrace g(&host);
    g.PositionSet(0, 0, 602, 300, true);
    g.BorderStyleSet(0);
    g.AxisFlagsSet(g.AxisX, false, false, false);
    g.AxisFlagsSet(g.AxisY, false, false, false);
    g.StyleClear(ctrlGraph::StyleGridLines | ctrlGraph::StyleGraticule);
    // Span and range both cover samples 0 to n-1, so every sample is in view; at 1,000,000 samples
    // on about 600 columns each column stands for roughly 1,667 samples.
    g.SpanXSet(double(n - 1), true);
    g.RangeXSet(0, double(n - 1));
    std::vector<float> v(n);
    // About two periods of a sine over the whole run, plus noise of deviation 0.3, so each column
    // has a spread of values to reduce.
    for (size_t i = 0; i < n; ++i)
      v[i] = float(std::sin(double(i) * 12.0 / double(n))) * 0.6f + noise(random);
    g.SamplesAdd(v.data(), n, 1);
    // The sink is declared after the graph, so it is destroyed first; it is detached below before
    // that happens.
    CountingSink sink(g);
    g.SinkSet(&sink);
    g.PaintOnce(); // warm-up, and the first layout
    std::vector<double> times;
    size_t shapes = 0, calls = 0;
    // Fifteen timed paints; the median is taken of their times, while the shape and call counts
    // kept are those of the last paint.
    for (int k = 0; k < 15; ++k) {
      sink.shapes = 0;
      // Calls() keeps rising across paints, so one paint's count is the difference from this
      // snapshot.
      const size_t before = sink.inner.Calls();
      const auto t0 = Clock::now();
      g.DataChanged();
      g.PaintOnce();
      times.push_back(Ms(Clock::now() - t0));
      shapes = sink.shapes;
      calls = sink.inner.Calls() - before;
    }
    g.SinkSet(nullptr);
    // Shapes per column divides by the client width, e.g. 1,200 shapes over 600 columns prints
    // 2.00.
    const int columns = g.Client().right - g.Client().left;
    std::printf("%10zu %12zu %14.2f %14zu %12.2f\n", n, shapes, double(shapes) / columns, calls,
                Median(times));
  }
}

// Records the duration of every paint; the list is read only after the feeder thread has been
// joined.
class TimedSpectrum : public ctrlGraphSpectrum {
public:
  using ctrlGraphSpectrum::ctrlGraphSpectrum;
  void Paint() override {
    const auto t0 = Clock::now();
    ctrlGraphSpectrum::Paint();
    paints.push_back(Ms(Clock::now() - t0));
  }
  std::vector<double> paints;
};

// Becomes false once every window of the app is gone, e.g. when the window is closed by hand,
// which ends the feeding loop early.
bool WindowsLeft() {
  syncLock::Guard guard(ctrlAppObj.Lock);
  return !ctrlAppObj.Windows.empty();
}

void Feeding(int seconds) {
  std::printf("\nfeeding: two spectrum graphs, 256 points at 20 Hz for %d s, pointer moving:\n",
              seconds);
  auto* top = new ctrlWindow(nullptr, 20, 20, 900, 360, ctrlWindow::FlagFramed);
  top->CaptionSet("graph-bench");
  TimedSpectrum* graphs[2];
  for (int i = 0; i < 2; ++i) {
    // Two graphs side by side at x 8 and 454, each 438 px wide, with one X cursor each so the
    // moving pointer has a cursor to move.
    graphs[i] = new TimedSpectrum(top, 8 + i * 446, 8, 438, 340);
    graphs[i]->StyleSet(ctrlGraph::StyleFromDecibels);
    graphs[i]->GridDivXSet(2);
    graphs[i]->GridDivYSet(2);
    graphs[i]->AxisFlagsSet(graphs[i]->AxisX, true, true, true);
    graphs[i]->AxisFlagsSet(graphs[i]->AxisY, true, false, true);
    ctrlGraph::Cursor* c = graphs[i]->CursorGroupX->CursorAdd(true);
    c->Colour = 0x00C0FF;
    c->Flags = 0x07;
    graphs[i]->Show();
  }
  top->Show();
  std::atomic<bool> stop{false};
  std::vector<double> waits;
  std::thread feeder([&] {
    std::mt19937 random(9);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    std::vector<float> levels(256);
    // The next wake-up advances by a fixed 50 ms, so a late round is made up and the average stays
    // at 20 Hz; if the feeder falls behind, sleep_until returns at once.
    auto next = Clock::now();
    while (!stop.load()) {
      for (TimedSpectrum* g : graphs) {
        // A -90 dB floor with a 25 dB Gaussian bump in the middle of the span, width 0.1 of it,
        // plus noise.
        for (size_t i = 0; i < levels.size(); ++i)
          levels[i] = -90 + 25 * float(std::exp(-std::pow((double(i) / 255 - 0.5) / 0.1, 2))) +
                      noise(random);
        // The wait covers every graph call of one feed, including the time spent waiting for the
        // graph's lock.
        const auto t0 = Clock::now();
        g->RangeXSet(1511.42e6, 1639.42e6);
        g->SpanXSet(128e6, true);
        {
          syncLock::Guard guard(g->Lock);
          g->XOffset = 1511.42e6;
        }
        g->RangeYSet(-100, -50);
        g->SamplesAdd(levels.data(), levels.size(), 1);
        // Written only by the feeder thread; read after the join.
        waits.push_back(Ms(Clock::now() - t0));
      }
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
    }
  });
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int step = 0;
  while (Clock::now() < end && WindowsLeft()) {
    // Handles every pending message without blocking before the pointer moves again.
    while (ctrlWindow::MessageLoopStep(false)) {
    }
    // The pointer stays on one graph for 200 steps, then on the other, moving 3 px right a step,
    // wrapping at the plot width, 30 px below the top.
    TimedSpectrum* g = graphs[(step / 200) % 2];
    const RECT plot = g->Client();
    if (plot.right > plot.left) {
      ctrlMousePos = {plot.left + (step * 3) % (plot.right - plot.left), plot.top + 30};
      g->MouseEvent(ctrlWindow::MouseEv::Move, 0, 0);
    }
    ++step;
    // Waits at most 5 ms for input, which spaces the pointer steps.
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  // The feeder is stopped and joined before its waits and the graphs' paint times are read.
  stop = true;
  feeder.join();
  std::vector<double> paints;
  for (TimedSpectrum* g : graphs)
    paints.insert(paints.end(), g->paints.begin(), g->paints.end());
  const double worstPaint = paints.empty() ? 0 : *std::max_element(paints.begin(), paints.end());
  const double worstWait = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  std::printf("paints %zu, median %.2f ms, worst %.2f ms\n", paints.size(), Median(paints),
              worstPaint);
  std::printf("feeder calls per spectrum %zu, median %.3f ms, worst %.2f ms "
              "(limit: worst paint + 10 ms = %.2f ms)\n",
              waits.size(), Median(waits), worstWait, worstPaint + 10);
  // After Destroy the loop pumps until no window is left, so the teardown has finished before
  // returning.
  top->Destroy();
  while (WindowsLeft())
    ctrlWindow::MessageLoopStep(true);
}

} // namespace

// Only "--seconds N" is accepted; anything else prints the usage and exits with 2, and a
// non-numeric N reads as 0, raised to 1 below.
int main(int argc, char** argv) {
  int seconds = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: graph-bench [--seconds N]\n");
      return 2;
    }
  }
  if (!gfx.Direct2D) {
    std::fprintf(stderr, "graph-bench: the graphics factories could not be made\n");
    return 1;
  }
  Reduction();
  Feeding(std::max(seconds, 1));
  return 0;
}
