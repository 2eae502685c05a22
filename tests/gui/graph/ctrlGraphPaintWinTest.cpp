// Whole paints read back from a WIC bitmap, and a graph fed from another
// thread while it is painted, its cursors moved and its range zoomed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "tests/gui/graph/graphTestUtil.h"

namespace {

using graphTest::Host;
using graphTest::TraceGraph;
using MouseEv = ctrlWindow::MouseEv;

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlack = 0x000000;

// A 200 x 100 plot without border, labels or grid: rows 0..99 over the y
// range 0..10 (99 / 10 pixels per unit), columns 0..199 over the samples.
void Plain(TraceGraph& g) {
  g.Size(200, 100);
  g.BorderStyleSet(0);
  g.AxisFlagsSet(g.AxisX, false, false, false);
  g.AxisFlagsSet(g.AxisY, false, false, false);
  g.StyleClear(ctrlGraph::StyleGridLines | ctrlGraph::StyleGraticule);
  g.RangeYSet(0, 10);
}

TEST(CtrlGraphPaint, ModesWithAndWithoutBands) {
  struct Case {
    const char* name;
    uint8_t mode;
    size_t count;
    bool band;
    int x, y;        // a pixel inside the drawn shape
    COLORREF colour; // its colour
    int ex, ey;      // a pixel the shape leaves alone
  };
  const Case cases[] = {
      {"bars", 3, 20, false, 55, 80, kWhite, 55, 20},
      {"area", 2, 20, false, 150, 80, kWhite, 150, 20},
      {"bars in a band", 3, 20, true, 100, 80, kRed, 100, 20},
      {"area in a band", 2, 20, true, 100, 80, kRed, 30, 20},
      {"decimated lines", 1, 4000, false, 120, 40, kWhite, 120, 10},
      {"decimated lines in a band", 1, 4000, true, 100, 40, kRed, 100, 10},
  };
  auto host = Host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceGraph g(host.get());
    Plain(g);
    g.RangeXSet(0, double(c.count - 1));
    g.SpanXSet(double(c.count - 1), false);
    g.Traces[0]->ModeSet(c.mode);
    std::vector<float> v(c.count, 5.0f);
    if (c.mode == 1)
      for (size_t i = 0; i < v.size(); ++i)
        v[i] = i % 2 ? 2.0f : 8.0f; // each column runs from row 19 to row 79
    g.SamplesAdd(v.data(), v.size(), 1);
    if (c.band) {
      auto* b = new ctrlGraph::Band();
      b->Start = double(c.count - 1) * 0.45;
      b->End = double(c.count - 1) * 0.55;
      b->Opacity = 0;
      b->OnTraceColour = [](graphTraceData*, uint8_t) { return kRed; };
      g.Bands->BandAdd(b);
    }
    g.PaintNow();
    EXPECT_EQ(g.At(c.x, c.y), c.colour);
    EXPECT_EQ(g.At(c.ex, c.ey), kBlack);
    if (c.band) {
      EXPECT_EQ(g.At(10, 80 - 35 * (c.mode == 1)), kWhite) << "outside the band";
    }
  }
}

TEST(CtrlGraphPaint, PointAtTheRightEdgeAndDisabledDimming) {
  auto host = Host();
  TraceGraph g(host.get());
  Plain(g);
  g.RangeXSet(0, 299);
  g.SpanXSet(299, false);
  g.Traces[0]->ModeSet(0);
  g.PointSizeSet(1.5f);
  std::vector<float> v(300, 5.0f);
  v.back() = 9.0f;
  g.SamplesAdd(v.data(), v.size(), 1);
  g.PaintNow();
  // The newest point: column 199, row 99 - trunc(9 * 9.9) = 10.
  EXPECT_EQ(g.At(199, 10), kWhite);
  EXPECT_EQ(g.At(100, 50), kWhite);
  host->Enable(false);
  g.PaintNow();
  EXPECT_EQ(g.At(100, 50), colourBlend(kBlack, kWhite, 2, 1));
  host->Enable(true);
}

// Grid lines (plain and bright) and graticule ticks of a disabled graph are
// dimmed as its traces are: every grid pixel half way toward the background.
TEST(CtrlGraphPaint, DisabledGraphDimsItsGrid) {
  auto host = Host();
  TraceGraph g(host.get());
  Plain(g);
  g.StyleSet(ctrlGraph::StyleGridLines | ctrlGraph::StyleGraticule);
  g.RangeXSet(0, 20);
  g.AxisX.Step = 10; // bright lines at 0, 10 and 20
  g.RangeYSet(-1, 1);
  const COLORREF c = ctrlTheme::GraphGridColour, bright = colourScale(c, 2, 1);
  g.PaintNow();
  std::vector<COLORREF> before;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      before.push_back(g.At(x, y));
  ASSERT_GT(std::count(before.begin(), before.end(), c), 0);
  ASSERT_GT(std::count(before.begin(), before.end(), bright), 0);
  host->Enable(false);
  g.PaintNow();
  size_t i = 0, dimmed = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x, ++i) {
      const COLORREF now = g.At(x, y);
      EXPECT_NE(now, bright) << x << "," << y;
      if (before[i] == c || before[i] == bright) {
        EXPECT_EQ(now, colourBlend(kBlack, before[i], 2, 1)) << x << "," << y;
        ++dimmed;
      }
    }
  EXPECT_GT(dimmed, 0u);
  host->Enable(true);
}

TEST(CtrlGraphPaint, PlotOnlyRepaintKeepsTheLabels) {
  auto host = Host();
  TraceGraph g(host.get());
  g.Size(300, 150);
  g.AxisFlagsSet(g.AxisY, true, false, true);
  g.AxisFlagsSet(g.AxisX, true, false, true);
  g.PaintNow();
  const RECT plot = g.Client();
  ASSERT_GT(plot.left, 10);
  ASSERT_LT(plot.bottom, 140);
  const auto inkBelow = [&] {
    int n = 0;
    for (int y = plot.bottom + 1; y < 150; ++y)
      for (int x = plot.left; x < 300; ++x)
        n += g.At(x, y) != g.At(plot.left, 149);
    return n;
  };
  const int labels = inkBelow();
  EXPECT_GT(labels, 0);
  std::vector<float> v(50, 0.5f);
  g.SamplesAdd(v.data(), v.size(), 1);
  g.PaintPlotOnly();
  EXPECT_EQ(g.Client().left, plot.left);
  EXPECT_EQ(g.Client().bottom, plot.bottom);
  EXPECT_EQ(inkBelow(), labels);
}

// A feeder at 200 Hz against paints, cursor drags and wheel zoom: nothing
// breaks, the cursors stay sorted, and every x range a paint saw was one
// that was set.
TEST(CtrlGraphPaint, FeedingWhilePaintingAndMovingCursors) {
  auto host = Host();
  TraceGraph g(host.get());
  g.Size(300, 150);
  g.AxisFlagsSet(g.AxisY, true, false, true);
  g.AxisFlagsSet(g.AxisX, true, true, true);
  g.StyleSet(ctrlGraph::StyleWheelZones);
  g.RangeXSet(0, 100);
  ctrlGraph::CursorGroup& group = *g.CursorGroupX;
  for (int i = 0; i < 3; ++i)
    group.CursorAdd(false)->PositionSet(20.0 * (i + 1), false);
  std::vector<std::pair<double, double>> seen;
  g.OnEvent = [&](int code) {
    if (code == ctrlGraph::EventStepY)
      seen.push_back({g.AxisX.Min, g.AxisX.Max});
    return false;
  };
  g.PaintNow(); // the first text measurement loads the fonts: seconds under Wine
  seen.clear();
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::vector<float> spectrum(256);
    for (int k = 0; !stop.load(); ++k) {
      for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = float((i * 7 + size_t(k)) % 50) - 60.0f;
      // Ranges (k, k + 100) and, every third time, a reversed one.
      const double lo = k % 97;
      g.RangeXSet(k % 3 ? lo : lo + 100, k % 3 ? lo + 100 : lo);
      g.RangeYSet(-60 - k % 5, -10);
      {
        syncLock::Guard guard(g.Lock);
        g.XOffset = lo;
      }
      g.SpanXSet(100, false);
      g.SamplesAdd(spectrum.data(), spectrum.size(), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Enough rounds to matter however slow the machine, for at least two
  // seconds of feeding.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int step = 0;
  while (step < 12 || std::chrono::steady_clock::now() < end) {
    g.PaintNow();
    const RECT plot = g.Client();
    ctrlMousePos = {plot.left + (step * 13) % std::max<int>(plot.right - plot.left, 1),
                    plot.top + 10};
    g.MouseEvent(MouseEv::Move, 0, 0);
    g.MouseEvent(MouseEv::LeftDown, 1, 0);
    ctrlMousePos.x += 7;
    g.MouseEvent(MouseEv::Move, 1, 0);
    g.MouseEvent(MouseEv::LeftUp, 0, 0);
    ctrlMousePos = {plot.left - 3, plot.top + 2};
    g.MouseEvent(MouseEv::Move, 0, 0);
    g.MouseEvent(MouseEv::Wheel, 0, step % 2 ? 120 : -120);
    EXPECT_TRUE(std::is_sorted(group.Cursors.begin(), group.Cursors.end(),
                               [](auto* a, auto* b) { return a->Position < b->Position; }));
    ++step;
  }
  stop = true;
  feeder.join();
  ASSERT_FALSE(seen.empty());
  for (const auto& [lo, hi] : seen) {
    const bool initial = lo == 0 && hi == 100;
    const double a = std::min(lo, hi), b = std::max(lo, hi);
    const bool fed = b - a == 100 && a == std::floor(a) && a < 97;
    EXPECT_TRUE(initial || fed) << lo << ".." << hi;
  }
}

// A cursor's label handler deletes another cursor of its group during the
// paint, a later or an earlier one: every cursor left is labelled once in
// that paint, none twice and none skipped.
TEST(CtrlGraphPaint, CursorDeletedByALabelHandler) {
  struct Case {
    const char* name;
    int handler, doomed, other;  // cursors 0..2 by position
  };
  const Case cases[] = {{"a later one", 0, 1, 2}, {"an earlier one", 1, 0, 2}};
  for (const Case& k : cases) {
    for (const bool y : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (y ? ", y cursors" : ", x cursors"));
      auto host = Host();
      TraceGraph g(host.get());
      g.Size(300, 150);
      g.RangeXSet(0, 100);
      g.RangeYSet(0, 100);
      ctrlGraph::CursorGroup& group = y ? *g.CursorGroupY : *g.CursorGroupX;
      std::vector<ctrlGraph::Cursor*> cursors;
      std::map<const ctrlGraph::Cursor*, int> labelled;
      for (int i = 0; i < 3; ++i) {
        ctrlGraph::Cursor* c = group.CursorAdd(false);
        c->PositionSet(20.0 * (i + 1), false);
        c->OnLabel = [&labelled, c](ctrlGraph*) {
          ++labelled[c];
          return false;
        };
        cursors.push_back(c);
      }
      ctrlGraph::Cursor* doomed = cursors[size_t(k.doomed)];
      ctrlGraph::Cursor* handler = cursors[size_t(k.handler)];
      handler->OnLabel = [&labelled, &doomed, handler](ctrlGraph*) {
        ++labelled[handler];
        delete std::exchange(doomed, nullptr);
        return false;
      };
      g.PaintNow();
      ASSERT_EQ(doomed, nullptr);
      EXPECT_EQ(group.Cursors.size(), 2u);
      EXPECT_EQ(labelled[handler], 1);
      EXPECT_EQ(labelled[cursors[size_t(k.other)]], 1) << "labelled twice or skipped";
    }
  }
}

} // namespace
