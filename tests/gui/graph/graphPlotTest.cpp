// Trace drawing on the recording sink: the per-pixel reduction against an
// oracle, clipping, band colours, the modes at the plot's edges and odd
// samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gui/graph/graphPlot.h"
#include "tests/gui/graph/graphRecorder.h"

namespace {

using graphTest::Op;
using graphTest::Recorder;

// Trace and band colours differ, so the tests can tell from each op's colour which parts a band
// recoloured.
constexpr COLORREF kTrace = 0xFFFFFF;
constexpr COLORREF kBand = 0x0000FF;

// Spreads the samples over columns 0..lastColumn. pps is lastColumn/(count-1) pixels per sample,
// so 300 samples ending on column 599 give about 2.003 and the last sample lands on the last
// column. Baseline and bottom sit at row ph.
graphTracePlot::Pass LinePass(const std::vector<float>& h, int lastColumn, float ph) {
  graphTracePlot::Pass p;
  p.heights = h.data();
  p.first = 0;
  p.last = h.size() - 1;
  p.x0 = 0;
  p.pps = double(lastColumn) / double(h.size() - 1);
  p.ph = ph;
  p.top = 0;
  p.bottom = int(ph);
  p.base = int(ph);
  p.colour = kTrace;
  return p;
}

// Rows [lo, hi] that the fills cover in one column.
struct Span {
  // Starting at the extremes lets the first Add set both ends; a column that no fill touches keeps
  // lo above hi.
  int lo = INT32_MAX, hi = INT32_MIN;
  void Add(int a, int b) {
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
};

// Fills cover columns [a, c) and rows [b, d), so each fill adds rows b..d-1 to every column it
// spans; columns outside 0..columns are ignored.
std::vector<Span> FillsPerColumn(const Recorder& rec, int columns) {
  std::vector<Span> spans(size_t(columns) + 1);
  for (const Op& op : rec.ops) {
    if (op.kind != 'F')
      continue;
    for (int x = int(op.a); x < int(op.c); ++x)
      if (x >= 0 && x <= columns)
        spans[size_t(x)].Add(int(op.b), int(op.d) - 1);
  }
  return spans;
}

// A million samples on 600 columns: every column shows exactly the minimum
// and maximum of its samples, the spikes included, the last sample too; and
// the number of drawing calls follows the columns, not the samples.
TEST(GraphPlot, DecimationMatchesPerColumnMinimumAndMaximum) {
  constexpr int kLast = 599;
  constexpr float kPh = 200;
  constexpr size_t kCount = 1000000;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(60, 140);
  std::vector<float> h(kCount);
  for (float& v : h)
    v = noise(random);
  // pps is 599/999999, about 0.0006, so some 1670 samples fall in each column.
  const graphTracePlot::Pass pass = LinePass(h, kLast, kPh);
  // Spikes well inside their columns, and one on the last sample.
  std::vector<size_t> spikes;
  for (int col = 3; col < kLast; col += 37)
    spikes.push_back(size_t((col + 0.5) / pass.pps));
  for (size_t i : spikes)
    h[i] = (i / 7) % 2 ? 195.0f : 5.0f;
  h.back() = 198.0f;

  Recorder rec;
  {
    // The braces end the plot before the recorder is read, so any drawing done when it is
    // destroyed is counted too.
    graphTracePlot plot(rec, 0, 0, kLast, nullptr);
    plot.Draw(pass);
  }
  // The oracle: rows of each column's min and max, a sample belonging to
  // floor(x). Samples within a hair of a column edge may fall either side.
  std::vector<Span> oracle(kLast + 1), loose(kLast + 1);
  for (size_t i = 0; i < kCount; ++i) {
    const double x = double(i) * pass.pps;
    const int col = int(std::floor(x));
    const int row = int(std::trunc(double(kPh) - double(h[i])));
    const double frac = x - col;
    // Only samples clear of a column edge go into the strict oracle, which the drawn span must
    // cover. Every sample also widens the loose span of its own column and both neighbours, and
    // the drawn span must stay inside that.
    if (frac > 1e-6 && frac < 1 - 1e-6)
      oracle[size_t(col)].Add(row, row);
    for (int c = std::max(col - 1, 0); c <= std::min(col + 1, kLast); ++c)
      loose[size_t(c)].Add(row, row);
  }
  const std::vector<Span> drawn = FillsPerColumn(rec, kLast);
  for (int col = 0; col <= kLast; ++col) {
    SCOPED_TRACE(col);
    const Span& d = drawn[size_t(col)];
    ASSERT_LE(d.lo, oracle[size_t(col)].lo);
    ASSERT_GE(d.hi, oracle[size_t(col)].hi);
    ASSERT_GE(d.lo, loose[size_t(col)].lo);
    ASSERT_LE(d.hi, loose[size_t(col)].hi);
  }
  for (size_t i : spikes) {
    const int col = int(std::floor(double(i) * pass.pps));
    const int row = int(std::trunc(double(kPh) - double(h[i])));
    EXPECT_TRUE(drawn[size_t(col)].lo <= row && row <= drawn[size_t(col)].hi) << i;
  }
  // The last sample is 198 on a 200-row panel, so its row is 200 - 198 = 2.
  EXPECT_EQ(drawn[kLast].lo, 2) << "the last visible sample is drawn";
  // 600 columns allow 2 * 600 + 4 = 1204 ops for a million samples.
  EXPECT_LE(rec.ops.size(), size_t(2 * (kLast + 1) + 4));
}

TEST(GraphPlot, DecimationThroughMaximaReachesTheLastSample) {
  std::vector<float> h(10000, 50.0f);
  h.back() = 90.0f;
  graphTracePlot::Pass pass = LinePass(h, 499, 100);
  pass.decimation = 2;
  Recorder rec;
  {
    graphTracePlot plot(rec, 0, 0, 499, nullptr);
    plot.Draw(pass);
  }
  EXPECT_LE(rec.ops.size(), 520u);
  // The last segment ends at the row of the last sample (100 - 90).
  const Op& last = rec.ops.back();
  ASSERT_EQ(last.kind, 'L');
  // Line ends sit on pixel centres: column 499 and row 100 - 90 = 10 each get + 0.5.
  EXPECT_FLOAT_EQ(last.c, 499.5f);
  EXPECT_FLOAT_EQ(last.d, 10.5f);
}

TEST(GraphPlot, LineClipRunsAlongTheEdges) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    std::vector<Op> expected;
  };
  // Panel rows 10..50, columns 0..100.
  const Case cases[] = {
      {"inside", 0, 20, 100, 40, {{'L', 0.5f, 20.5f, 100.5f, 40.5f, kTrace, {}, 0}}},
      {"from above into the panel",
       0,
       0,
       20,
       30,
       {{'L', 0.5f, 10.5f, 6.5f, 10.5f, kTrace, {}, 0},
        {'L', 6.5f, 10.5f, 20.5f, 30.5f, kTrace, {}, 0}}},
      {"wholly above", 0, 0, 20, 5, {{'L', 0.5f, 10.5f, 20.5f, 10.5f, kTrace, {}, 0}}},
      {"left of the plot", -50, 20, -10, 30, {}},
      {"crossing the left edge", -10, 20, 10, 40, {{'L', 0.5f, 30.5f, 10.5f, 40.5f, kTrace, {}, 0}}},
      {"far beyond both edges", -4000000, 20, 4000000, 20,
       {{'L', 0.5f, 20.5f, 100.5f, 20.5f, kTrace, {}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    {
      graphTracePlot plot(rec, 0, 0, 100, nullptr);
      // From (0,0) to (20,30) the segment reaches row 10 at x 6.67, so the expected output runs
      // along the top edge to column 6 and then draws the visible part. A segment wholly above
      // collapses onto row 10, and one left of column 0 draws nothing.
      plot.LineClipDraw(c.x1, c.y1, c.x2, c.y2, 10, 50, kTrace);
    }
    // Sizes are asserted first so the indexing below stays in range; colours are not compared.
    ASSERT_EQ(rec.ops.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(rec.ops[i].kind, c.expected[i].kind);
      EXPECT_FLOAT_EQ(rec.ops[i].a, c.expected[i].a);
      EXPECT_FLOAT_EQ(rec.ops[i].b, c.expected[i].b);
      EXPECT_FLOAT_EQ(rec.ops[i].c, c.expected[i].c);
      EXPECT_FLOAT_EQ(rec.ops[i].d, c.expected[i].d);
    }
  }
}

TEST(GraphPlot, SegmentsSplitAtBandEdges) {
  const std::vector<graphBandPx> bands{{10, 20, true, kBand}, {60, 70, false, 0x00FF00}};
  Recorder rec;
  {
    graphTracePlot plot(rec, 0, 0, 100, &bands);
    // A horizontal segment over columns 0..30 crosses only the first band, so it splits into three
    // lines. Sorting by start x keeps the check independent of emit order, and the trace resumes
    // at 21.5, just past band column 20.
    plot.SegmentDraw(0, 5, 30, 5, kTrace);
  }
  ASSERT_EQ(rec.Count('L'), 3u);
  std::vector<std::pair<float, COLORREF>> parts;
  for (const Op& op : rec.ops)
    parts.push_back({op.a, op.colour});
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts[0], std::make_pair(0.5f, kTrace));
  EXPECT_EQ(parts[1], std::make_pair(10.5f, kBand));
  EXPECT_EQ(parts[2], std::make_pair(21.5f, kTrace));
}

// Zoomed far in, filled areas and bars stay on the plot's columns; points
// reach the last column.
TEST(GraphPlot, ModesStayOnThePlot) {
  struct Case {
    const char* name;
    uint8_t mode;
    double x0, pps;
    size_t count;
  };
  const Case cases[] = {
      {"area zoomed in", 2, -1e6, 1e5, 40},
      {"bars zoomed in", 3, -1e6, 1e5, 40},
      {"bars, huge steps", 3, 0, 1e300, 3},
      {"area, a million samples", 2, 0, 99.0 / 999999, 1000000},
      {"bars, a million samples", 3, 0, 99.0 / 999999, 1000000},
      {"points, a million samples", 0, 0, 99.0 / 999999, 1000000},
  };
  // Modes follow the case names: 0 points, 2 area, 3 bars. Whatever the offset, scale or sample
  // count, at most 300 ops may be drawn and every op's x range must stay within -1..101.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> h(c.count, 20.0f);
    graphTracePlot::Pass pass = LinePass(h, 99, 40);
    pass.mode = c.mode;
    pass.x0 = c.x0;
    pass.pps = c.pps;
    Recorder rec;
    {
      graphTracePlot plot(rec, 0, 0, 99, nullptr);
      plot.Draw(pass);
    }
    EXPECT_LE(rec.ops.size(), 300u);
    for (const Op& op : rec.ops) {
      EXPECT_GE(op.a, -1.0f);
      EXPECT_LE(op.c, 101.0f);
    }
  }
}

TEST(GraphPlot, NewestPointAtTheRightEdgeIsDrawn) {
  std::vector<float> h(300, 10.0f);
  graphTracePlot::Pass pass = LinePass(h, 599, 100);
  pass.mode = 0;
  Recorder rec;
  {
    graphTracePlot plot(rec, 0, 0, 599, nullptr);
    plot.Draw(pass);
  }
  // pps is 599/299, above 2, so each of the 300 samples gets its own fill, and the last fill's
  // right edge reaches 600, the end of column 599.
  EXPECT_EQ(rec.Count('F'), 300u);
  float right = 0;
  for (const Op& op : rec.ops)
    right = std::max(right, op.c);
  EXPECT_FLOAT_EQ(right, 599.5f + 0.5f);
}

TEST(GraphPlot, OddSamplesDrawBoundedShapes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN, both infinities and values near the float limit sit between finite samples and are run
  // through every mode at 10 and 0.1 pixels per sample. Every coordinate must stay finite and
  // every fill must stay inside rows -2..42 of the 40-row panel.
  std::vector<float> h{nan, inf, -inf, 3e38f, -3e38f, 20, nan, 20};
  for (uint8_t mode = 0; mode < 4; ++mode) {
    for (double pps : {10.0, 0.1}) {
      SCOPED_TRACE(int(mode));
      graphTracePlot::Pass pass = LinePass(h, 99, 40);
      pass.mode = mode;
      pass.pps = pps;
      Recorder rec;
      {
        graphTracePlot plot(rec, 0, 0, 99, nullptr);
        plot.Draw(pass);
      }
      for (const Op& op : rec.ops) {
        EXPECT_TRUE(std::isfinite(op.a) && std::isfinite(op.b) && std::isfinite(op.c) &&
                    std::isfinite(op.d));
        if (op.kind == 'F') {
          EXPECT_GE(op.b, -2.0f);
          EXPECT_LE(op.d, 42.0f);
        }
      }
    }
  }
}

TEST(GraphPlot, GridLoopsStop) {
  struct Case {
    const char* name;
    double xMin, xMax, xStep;
    unsigned div;
  };
  const Case cases[] = {
      {"plain", 0, 100, 10, 16},
      {"zero divisions", 0, 100, 10, 0},
      {"tiny step", 0, 100, 1e-12, 16},
      {"1e17 wide", -5e16, 5e16, 0, 16},
      {"reversed", 100, 0, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graphGrid g;
    g.left = 0;
    g.top = 0;
    g.right = 600;
    g.w = 599;
    g.ph = 98;
    g.pitch = 100;
    g.xMin = c.xMin;
    g.xMax = c.xMax;
    g.xStep = c.xStep;
    // A reversed range gives a negative xScale; ys is 98 rows over a span of 2, so 49 rows per
    // unit.
    g.xScale = 599 / (c.xMax - c.xMin);
    g.yMin = -1;
    g.yMax = 1;
    g.ys = 49;
    g.divX = c.div;
    Recorder rec;
    g.Draw(rec);
    // Ticks take three fills and lines one, each loop at most 4 per pixel.
    EXPECT_LE(rec.ops.size(), size_t(4 * (4 * 599 + 2) + 4 * (4 * 98 + 2)));
  }
}

} // namespace

namespace {

// A line trace through a band: only the parts inside the band take its
// colour, whatever the slope of the segments that cross its edges.
TEST(GraphPlot, BandColourStaysInsideTheBand) {
  // The band spans fractional columns 96.6..196.4; band-coloured lines must start and end within
  // 96..198, which leaves room for whole-pixel edges and the half-pixel centre offset.
  const std::vector<graphBandPx> bands{{96.6f, 196.4f, true, kBand}};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(5, 95);
  std::vector<float> h(256);
  for (float& v : h)
    v = noise(random);
  // 256 samples on 428 columns put a sample about every 1.68 columns, so segments cross the band
  // edges at many slopes.
  graphTracePlot::Pass pass = LinePass(h, 428, 100);
  Recorder rec;
  {
    graphTracePlot plot(rec, 0, 0, 428, &bands);
    plot.Draw(pass);
  }
  size_t inBand = 0;
  for (const Op& op : rec.ops) {
    if (op.colour != kBand)
      continue;
    ++inBand;
    EXPECT_GE(std::min(op.a, op.c), 96.0f);
    EXPECT_LE(std::max(op.a, op.c), 198.0f);
  }
  // More than 50 band-coloured ops shows that the band really recoloured the trace.
  EXPECT_GT(inBand, 50u);
}

} // namespace
