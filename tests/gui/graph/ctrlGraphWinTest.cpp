// The graph controls: setters and ranges, cursors and bands, the mouse, and
// whole paints on the recording seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/utfLocale.h"
#include "gui/graph/graphCanvasSink.h"
#include "tests/gui/controls/controlsTestUtil.h"
#include "tests/gui/graph/graphRecorder.h"
#include "tests/gui/graph/graphTestUtil.h"

namespace {

using graphTest::Host;
using graphTest::Recorder;
using graphTest::SpectrumGraph;
using graphTest::TraceGraph;
using MouseEv = ctrlWindow::MouseEv;

using graphTest::DecimalPoint;

TEST(CtrlGraph, RangesAndSpans) {
  auto host = Host();
  TraceGraph g(host.get());
  g.RangeXSet(5, 5);
  // A zero-width range 5..5 is widened by one on each side, to 4..6.
  EXPECT_EQ(g.AxisX.Min, 4);
  EXPECT_EQ(g.AxisX.Max, 6);
  // The two bits are cleared by hand so the repeated call can be seen not to set the data-changed
  // bit again.
  g.state_.fetch_and(~(ctrlGraph::StateDataChanged | ctrlGraph::StateLayout));
  g.RangeXSet(5, 5);
  EXPECT_FALSE(g.State() & ctrlGraph::StateDataChanged) << "an unchanged range asks nothing";
  g.RangeXSet(NAN, 3);
  EXPECT_EQ(g.AxisX.Min, 4) << "non-finite ranges are refused";

  g.RangeXSet(0, 100);
  // A span with true larger than the range raises Max to 256; below, a span of 100 under the range
  // 0..300 leaves Max at 300.
  g.SpanXSet(256, true);
  EXPECT_EQ(g.AxisX.Max, 256);
  EXPECT_EQ(g.AxisX.Span, 256);
  g.RangeXSet(0, 300);
  g.SpanXSet(100, true);
  EXPECT_EQ(g.AxisX.Max, 300);
  EXPECT_EQ(g.AxisX.Span, 100);

  // The trace graph's style setter turns 0x20000 off; 0x10000 is there.
  EXPECT_TRUE(g.Style() & ctrlGraph::StyleGraticule);
  g.StyleSet(ctrlGraph::StyleGraticule);
  EXPECT_FALSE(g.Style() & ctrlGraph::StyleGraticule);
  g.StyleSet(ctrlGraph::StyleGridLines);
  EXPECT_TRUE(g.Style() & ctrlGraph::StyleGridLines);
  // A divisor of 0 is stored as 1 for both axes.
  g.GridDivXSet(0);
  EXPECT_EQ(g.GridDivX, 1u);
  g.GridDivYSet(0);
  EXPECT_EQ(g.GridDivY, 1u);

  g.TraceCountSet(3);
  const float data[6] = {1, 2, 3, 4, 5, 6};
  // With three traces the six values are dealt out in turn, so trace 0 gets 1 and 4; cutting to
  // one trace keeps those two samples.
  g.SamplesAdd(data, 6, 1);
  g.TraceCountSet(1);
  ASSERT_EQ(g.Traces.size(), 1u);
  EXPECT_EQ(g.Traces[0]->Count, 2u);
  EXPECT_EQ(g.Traces[0]->Samples[1], 4);
  g.SamplesAdd(data, 6, 0); // caller error: ignored
  EXPECT_EQ(g.Traces[0]->Count, 2u);
}

TEST(CtrlGraph, SpectrumDefaults) {
  DecimalPoint point;
  auto host = Host();
  SpectrumGraph s(host.get(), 0, 0, 400, 200);
  EXPECT_EQ(s.AxisX.Max, 5512.5);
  EXPECT_EQ(s.AxisX.Span, 5512.5);
  EXPECT_EQ(s.AxisX.Unit, "Hz");
  EXPECT_EQ(s.AxisY.Min, -100);
  EXPECT_EQ(s.AxisY.Unit, "dB");
  EXPECT_TRUE(s.Style() & ctrlGraph::StyleDecibels);
  Recorder rec;
  s.SinkSet(&rec);
  s.PaintNow();
  const std::vector<std::string> texts = rec.Texts();
  // Hz values are shown in kHz with six decimals, so 5512.5 appears as "5.512500kHz"; dB values
  // keep their unit.
  for (const char* label : {"0.000000kHz", "5.512500kHz", "0.000000dB", "-100.000000dB"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
  EXPECT_EQ(s.Baseline, -100);
  // After narrowing y to -80..-20 the next paint moves the baseline to the new minimum.
  s.RangeYSet(-80, -20);
  s.PaintNow();
  EXPECT_EQ(s.Baseline, -80) << "bars rise from the bottom edge";
  // rec is declared after s and so destroyed first; detaching leaves s no pointer to it.
  s.SinkSet(nullptr);
}

TEST(CtrlGraph, CursorsAndGroups) {
  auto host = Host();
  // A cursor in a group with no graph starts at 0 with colour -1. In a graph's group (below) it
  // takes the range minimum and the graph's CursorColour.
  ctrlGraph::CursorGroup* alone = new ctrlGraph::CursorGroup();
  ctrlGraph::Cursor* c0 = alone->CursorAdd(false);
  EXPECT_EQ(c0->Position, 0);
  EXPECT_EQ(c0->Colour, -1);
  delete alone;

  TraceGraph g(host.get());
  g.RangeXSet(20, 80);
  g.CursorColour = 0x123456;
  ctrlGraph::CursorGroup& x = *g.CursorGroupX;
  ctrlGraph::Cursor* a = x.CursorAdd(true);
  EXPECT_EQ(a->Position, 20);
  EXPECT_EQ(a->Colour, 0x123456);
  ctrlGraph::Cursor* b = x.CursorAdd(true);
  ctrlGraph::Cursor* c = x.CursorAdd(true);
  b->PositionSet(50, true);
  c->PositionSet(200, true);
  EXPECT_EQ(c->Position, 80) << "clamped to the range";
  b->PositionSet(NAN, true);
  EXPECT_EQ(b->Position, 50) << "NaN is refused";
  x.A = a;
  x.B = b;
  // Deleting a cursor renumbers the rest and clears the group's A that named it; B still points at
  // b.
  delete a;
  EXPECT_EQ(b->Index, 0u);
  EXPECT_EQ(c->Index, 1u);
  EXPECT_EQ(x.A, nullptr);
  EXPECT_EQ(x.B, b);

  // A range change from the GUI thread clamps at once.
  g.RangeXSet(0, 60);
  EXPECT_EQ(c->Position, 60);
  EXPECT_TRUE(std::is_sorted(x.Cursors.begin(), x.Cursors.end(),
                             [](auto* p, auto* q) { return p->Position < q->Position; }));

  // A shared, kept group survives its graphs.
  auto* shared = new ctrlGraph::CursorGroup(ctrlGraph::CursorGroup::FlagKeep);
  {
    TraceGraph h(host.get());
    // Both graphs share the group; h's destruction at the end of the scope takes it out of Graphs,
    // leaving g.
    g.CursorGroupXSet(shared);
    h.CursorGroupXSet(shared);
    shared->CursorAdd(true);
  }
  EXPECT_EQ(shared->Graphs.size(), 1u);
  // Deleting the group clears g's pointer to it.
  delete shared;
  EXPECT_EQ(g.CursorGroupX, nullptr) << "a deleted group leaves no dangling pointer";
}

TEST(CtrlGraph, BandRemoveLocksEveryGraph) {
  auto host = Host();
  TraceGraph g(host.get()), h(host.get());
  auto* set = new ctrlGraph::BandSet(true);
  auto* other = new ctrlGraph::BandSet(true);
  // The same two graphs, attached in opposite orders.
  g.BandSetAttach(set);
  h.BandSetAttach(set);
  h.BandSetAttach(nullptr);
  h.BandSetAttach(other);
  g.BandSetAttach(other);
  g.BandSetAttach(set);
  h.BandSetAttach(set);
  auto* band = new ctrlGraph::Band();
  band->Start = 10;
  band->End = 20;
  set->BandAdd(band);
  EXPECT_EQ(set->Bands.size(), 1u);
  EXPECT_FALSE(g.Lock.IsHeld());
  // BandRemove takes each attached graph's lock and has released both when it returns.
  set->BandRemove(band);
  EXPECT_TRUE(set->Bands.empty());
  EXPECT_FALSE(h.Lock.IsHeld());
  // The band is still the test's to delete after BandRemove.
  delete band;
  // Both graphs are detached before the sets are deleted.
  g.BandSetAttach(nullptr);
  h.BandSetAttach(nullptr);
  delete set;
  delete other;
}

// A paint on the recording seam: panels, bands and cursors, with a data
// lock held from the first drawing call to the last.
TEST(CtrlGraph, PaintRecordsBandsGridTracesAndCursors) {
  DecimalPoint point;
  auto host = Host();
  TraceGraph g(host.get());
  g.Size(400, 200);
  g.AxisFlagsSet(g.AxisX, true, false, true);
  g.AxisFlagsSet(g.AxisY, true, false, true);
  g.RangeXSet(0, 100);
  std::vector<float> samples(101);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = float(std::sin(i * 0.1));
  g.SamplesAdd(samples.data(), samples.size(), 1);
  auto* band = new ctrlGraph::Band();
  band->Start = 10;
  band->End = 20;
  band->OnTraceColour = [](graphTraceData*, uint8_t) { return COLORREF(0x0000FF); };
  g.Bands->BandAdd(band);
  ctrlGraph::Cursor* cursor = g.CursorGroupX->CursorAdd(false);
  cursor->PositionSet(50, false);
  // Counts step events raised while the graph's lock is held; the check below wants at least two.
  int lockedEvents = 0;
  g.OnEvent = [&](int code) {
    lockedEvents += (code == ctrlGraph::EventStepY || code == ctrlGraph::EventStepX) &&
                    g.Lock.IsHeld();
    return false;
  };
  Recorder rec;
  g.SinkSet(&rec);
  g.PaintNow();
  g.SinkSet(nullptr);
  EXPECT_GE(lockedEvents, 2);
  EXPECT_FALSE(g.Lock.IsHeld());
  EXPECT_GT(rec.Count('T'), 4u) << "labels";
  size_t red = 0, white = 0;
  for (const graphTest::Op& op : rec.ops) {
    red += op.kind == 'L' && op.colour == 0x0000FF;
    white += op.kind == 'L' && op.colour == ctrlTheme::TraceColour;
  }
  EXPECT_GT(red, 0u) << "segments inside the band";
  // The band covers only 10..20 of 0..100, so the trace-coloured segments outnumber the red ones.
  EXPECT_GT(white, red);
  const std::vector<std::string> texts = rec.Texts();
  // A cursor label is its number, a newline and the position with one decimal.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1\n50.0"), texts.end()) << "cursor label";
}

TEST(CtrlGraph, MouseHoverDragWheelAndDelete) {
  auto host = Host();
  TraceGraph g(host.get());
  g.Size(400, 200);
  g.BorderStyleSet(0);
  g.AxisFlagsSet(g.AxisX, false, false, false);
  g.AxisFlagsSet(g.AxisY, true, false, false);
  g.StyleSet(ctrlGraph::StyleWheelZones);
  g.RangeXSet(0, 100);
  g.PaintNow();
  const RECT plot = g.Client();
  ASSERT_GT(g.XScale, 0);
  ctrlGraph::Cursor* c = g.CursorGroupX->CursorAdd(false);
  c->Flags = ctrlGraph::Cursor::FlagDraggable;
  c->PositionSet(50, false);
  // The cursor's pixel column as the paint places it: trunc(50 * XScale) plus the plot's left
  // edge.
  const int cx = int(std::trunc(50 * g.XScale)) + plot.left;
  int presses = 0;
  g.OnEvent = [&](int code) {
    presses += code == ctrlWindow::EventLeftPress;
    return false;
  };
  struct Hit {
    int dx;
    uint8_t kind;
  };
  // A pointer 2 pixels either side of the cursor hits it (kind 1); 3 pixels away hits nothing.
  for (const Hit& h : {Hit{2, 1}, Hit{-2, 1}, Hit{3, 0}, Hit{-3, 0}}) {
    SCOPED_TRACE(h.dx);
    ctrlMousePos = {cx + h.dx, plot.top + 20};
    g.MouseEvent(MouseEv::Move, 0, 0);
    EXPECT_EQ(ctrlGraphHovered.Kind, h.kind);
  }
  ctrlMousePos = {cx + 1, plot.top + 20};
  g.MouseEvent(MouseEv::LeftDown, 1, 0);
  EXPECT_EQ(presses, 0) << "a press on a cursor raises no event";
  int ends = 0, moves = 0;
  c->OnDragEnd = [&] { ++ends; };
  c->OnMoved = [&](ctrlGraph*) { ++moves; };
  ctrlMousePos = {cx + 41, plot.top + 20};
  g.MouseEvent(MouseEv::Move, 1, 0);
  // Dragging to cx + 41 sets the position from the pixel: (x - plot.left) / XScale.
  EXPECT_NEAR(c->Position, (cx + 41 - plot.left) / g.XScale, 1e-9);
  EXPECT_EQ(moves, 1);
  g.MouseEvent(MouseEv::RightUp, 0, 0);
  EXPECT_EQ(ends, 0) << "without the right-drag style RightUp does not end a drag";
  g.MouseEvent(MouseEv::LeftUp, 0, 0);
  EXPECT_EQ(ends, 1);
  ctrlMousePos = {cx + 100, plot.top + 20};
  g.MouseEvent(MouseEv::LeftDown, 1, 0);
  EXPECT_EQ(presses, 1) << "a press elsewhere goes to the base handling";

  // Deleting the hovered cursor leaves no hover behind.
  ctrlMousePos = {int(std::trunc((c->Position - 0) * g.XScale)) + plot.left, plot.top + 20};
  g.MouseEvent(MouseEv::Move, 0, 0);
  ASSERT_EQ(ctrlGraphHovered.Cursor, c);
  delete c;
  // Deleting the cursor clears the global hover state that named it.
  EXPECT_EQ(ctrlGraphHovered.Cursor, nullptr);
  EXPECT_EQ(ctrlGraphHovered.Kind, 0);
  g.MouseEvent(MouseEv::Move, 1, 0); // must not touch the deleted cursor

  // Wheel zoom over the lower zone of the y labels: remainders add up.
  const int lower = plot.top + int(g.PanelHeight * 0.9);
  // Two pixels left of the plot, in the lower tenth of its height, lies the lower zone of the y
  // labels (hover kind 4).
  ctrlMousePos = {plot.left - 2, lower};
  g.MouseEvent(MouseEv::Move, 0, 0);
  ASSERT_EQ(ctrlGraphHovered.Kind, 4);
  // -60 is half of a 120 notch; the remainder is kept until the next -60 completes a notch, which
  // moves Min by one.
  g.MouseEvent(MouseEv::Wheel, 0, -60);
  EXPECT_EQ(g.AxisY.Min, -1) << "half a notch waits";
  g.MouseEvent(MouseEv::Wheel, 0, -60);
  EXPECT_EQ(g.AxisY.Min, -2);
  // Two notches up would take Min from -2 to 0, past which it may not go while Max is 1.
  g.MouseEvent(MouseEv::Wheel, 0, 240);
  EXPECT_EQ(g.AxisY.Min, 0) << "the span stays between min and max";
  EXPECT_EQ(g.AxisY.Max, 1);
  // The owner's answer to the proposal is what is stored; the lock is held.
  bool locked = false;
  g.OnEvent = [&](int code) {
    if (code == ctrlGraph::EventWheelZoom) {
      locked = g.Lock.IsHeld();
      g.AxisY.Min = -5;
    }
    return false;
  };
  g.MouseEvent(MouseEv::Wheel, 0, -120);
  EXPECT_TRUE(locked);
  EXPECT_EQ(g.AxisY.Min, -5);
  // A y scale of 0 cannot store a NaN position.
  ctrlGraph::Cursor* y = g.CursorGroupY->CursorAdd(false);
  y->PositionSet(0.5, false);
  // A panel height of 0 makes the y scale 0. The hover is set by hand as a drag of the y cursor,
  // since no move could hit it.
  g.PanelHeight = 0;
  ctrlGraphHovered.Kind = 2;
  ctrlGraphHovered.Cursor = y;
  ctrlGraphHovered.Graph = &g;
  g.MouseEvent(MouseEv::Move, 1, 0);
  EXPECT_TRUE(std::isfinite(y->Position));
}

// With a panel per trace the panels lie ph + 2 apart, as drawn: a y cursor
// is grabbed on its line in every panel.
TEST(CtrlGraph, YCursorIsHitInEveryPanel) {
  auto host = Host();
  TraceGraph g(host.get());
  g.Size(300, 500);
  g.BorderStyleSet(0);
  g.AxisFlagsSet(g.AxisX, false, false, false);
  g.AxisFlagsSet(g.AxisY, false, false, false);
  g.StyleSet(ctrlGraph::StylePanelPerTrace);
  g.TraceCountSet(6);
  g.RangeYSet(0, 10);
  g.PaintNow();
  ASSERT_EQ(g.PanelCount, 6u);
  ctrlGraph::Cursor* y = g.CursorGroupY->CursorAdd(false);
  y->Flags = ctrlGraph::Cursor::FlagDraggable;
  y->PositionSet(3.7, false);
  const RECT plot = g.Client();
  // Pixels per y unit within one panel, whose range is 0..10.
  const double s = g.PanelHeight / 10.0;
  for (unsigned k = 0; k < g.PanelCount; ++k) {
    SCOPED_TRACE(k);
    // The row the paint draws the cursor on in panel k (the hit distance
    // counts from the exact height, which lies up to a pixel below it).
    const int row = int(std::trunc((10 - 3.7) * s)) + plot.top +
                    int(std::trunc(k * (g.PanelHeight + 2.0)));
    // Offsets -1, 0 and +2 must hit and +4 must miss. Example: with a PanelHeight of 80, s = 8,
    // and the row in panel 1 is trunc(6.3 * 8) + 82 = 132 below plot.top.
    for (int dy : {-1, 0, 2}) {
      ctrlMousePos = {150, row + dy};
      g.MouseEvent(MouseEv::Move, 0, 0);
      EXPECT_EQ(ctrlGraphHovered.Kind, 2) << dy;
      EXPECT_EQ(ctrlGraphHovered.Cursor, y) << dy;
      EXPECT_EQ(ctrlGraphHovered.Panel, k) << dy;
    }
    ctrlMousePos = {150, row + 4};
    g.MouseEvent(MouseEv::Move, 0, 0);
    EXPECT_EQ(ctrlGraphHovered.Kind, 0);
  }
}

// A graph whose memory is poisoned, not reused, once deleted.
class PoisonedGraph : public TraceGraph {
public:
  using TraceGraph::TraceGraph;
  // Freed memory goes to controlsTest::Poison::Free instead of the heap, so Intact() can report a
  // write into the deleted graph.
  static void operator delete(void* p, size_t n) { controlsTest::Poison::Free(p, n); }
};

// Owner handlers that the mouse handling calls at once may delete the
// graph: the handling ends there.
TEST(CtrlGraph, HandlerDeletesTheGraph) {
  struct Case {
    const char* name;
    std::function<void(PoisonedGraph*&, int cx, const RECT& plot)> act;
  };
  const Case cases[] = {
      {"right click on an x cursor, handled",
       [](PoisonedGraph*& g, int cx, const RECT& plot) {
         // Capturing the test's pointer by reference lets the handler null it, which the check
         // after act relies on.
         g->CursorGroupX->OnRightClick = [&g](ctrlGraph*, ctrlGraph::Cursor*) {
           g->Destroy();
           g = nullptr;
           return true;
         };
         ctrlMousePos = {cx, plot.top + 20};
         g->MouseEvent(MouseEv::RightDown, 0x02, 0);
       }},
      {"right click on an x cursor, not handled",
       [](PoisonedGraph*& g, int cx, const RECT& plot) {
         g->CursorGroupX->OnRightClick = [&g](ctrlGraph*, ctrlGraph::Cursor*) {
           g->Destroy();
           g = nullptr;
           return false;
         };
         ctrlMousePos = {cx, plot.top + 20};
         g->MouseEvent(MouseEv::RightDown, 0x02, 0);
       }},
      {"wheel zoom",
       [](PoisonedGraph*& g, int, const RECT& plot) {
         g->OnEvent = [&g](int code) {
           if (code == ctrlGraph::EventWheelZoom) {
             g->Destroy();
             g = nullptr;
           }
           return false;
         };
         // The same lower y-label zone as in the wheel test, so the wheel proposes a zoom and the
         // handler runs.
         ctrlMousePos = {plot.left - 2, plot.top + int(g->PanelHeight * 0.9)};
         g->MouseEvent(MouseEv::Move, 0, 0);
         ASSERT_EQ(ctrlGraphHovered.Kind, 4);
         g->MouseEvent(MouseEv::Wheel, 0, -120);
       }},
  };
  auto host = Host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* g = new PoisonedGraph(host.get());
    g->Size(400, 200);
    g->BorderStyleSet(0);
    g->AxisFlagsSet(g->AxisX, false, false, false);
    g->AxisFlagsSet(g->AxisY, true, false, false);
    g->StyleSet(ctrlGraph::StyleWheelZones);
    g->RangeXSet(0, 100);
    g->PaintNow();
    const RECT plot = g->Client();
    ctrlGraph::Cursor* x = g->CursorGroupX->CursorAdd(false);
    x->Flags = ctrlGraph::Cursor::FlagDraggable;
    x->PositionSet(50, false);
    const int cx = int(std::trunc(50 * g->XScale)) + plot.left;
    c.act(g, cx, plot);
    EXPECT_EQ(g, nullptr) << "the handler ran";
    // Destroy took the graph off the host's children.
    EXPECT_EQ(host->FirstChild(), nullptr);
    EXPECT_TRUE(controlsTest::Poison::Intact()) << "written after its delete";
    // The global hover no longer names the deleted graph.
    EXPECT_EQ(ctrlGraphHovered.Graph, nullptr);
    // Reached only when a handler did not run, so the graph is not left behind.
    if (g)
      g->Destroy();
  }
}

TEST(CtrlGraph, FollowingCursorTracksThePointer) {
  auto host = Host();
  TraceGraph g(host.get());
  g.Size(300, 100);
  g.BorderStyleSet(0);
  g.AxisFlagsSet(g.AxisX, false, false, false);
  g.AxisFlagsSet(g.AxisY, false, false, false);
  // 300 columns over 0..299 with no border give one unit per pixel, so pointer column 100 is
  // position 100.
  g.RangeXSet(0, 299);
  g.PaintNow();
  ctrlGraph::Cursor* c = g.CursorGroupX->CursorAdd(false);
  c->Flags = 0x07;
  ctrlMousePos = {100, 50};
  // A move with no button pressed puts this cursor at the pointer.
  g.MouseEvent(MouseEv::Move, 0, 0);
  EXPECT_NEAR(c->Position, 100, 1e-9);
  g.MouseEvent(MouseEv::LeftDown, 1, 0);
  EXPECT_EQ(ctrlGraphHovered.Kind, 0) << "a following cursor is never hit";
  // A pointer far past the right edge puts the cursor at the range maximum.
  ctrlMousePos = {5000, 50};
  g.MouseEvent(MouseEv::Move, 0, 0);
  EXPECT_EQ(c->Position, 299) << "clamped";
}

} // namespace

namespace {

// The trace colour of a band shows only over the band's columns, on the
// canvas as on the recording seam.
TEST(CtrlGraph, BandTraceColourOnlyOverTheBand) {
  auto host = Host();
  SpectrumGraph s(host.get(), 0, 0, 420, 200);
  s.Size(420, 200);
  s.StyleSet(ctrlGraph::StyleFromDecibels);
  s.StyleClear(ctrlGraph::StyleGridLines | ctrlGraph::StyleGraticule);
  // The range is 128e6 wide, matching the span; XOffset is set under the graph's lock.
  s.RangeXSet(1511.42e6, 1639.42e6);
  s.SpanXSet(128e6, true);
  {
    syncLock::Guard guard(s.Lock);
    s.XOffset = 1511.42e6;
  }
  s.RangeYSet(-100, -50);
  std::vector<float> levels(256);
  for (size_t i = 0; i < levels.size(); ++i)
    levels[i] = -95 + 30 * float(std::exp(-std::pow((i / 255.0 - 0.5) / 0.12, 2))) + float(i % 3);
  s.SamplesAdd(levels.data(), levels.size(), 1);
  auto* band = new ctrlGraph::Band();
  band->Start = 1559.052e6;
  band->End = 1591.788e6;
  band->Opacity = 0;
  band->OnTraceColour = [](graphTraceData*, uint8_t) { return COLORREF(0x40FF40); };
  s.Bands->BandAdd(band);
  Recorder rec;
  s.SinkSet(&rec);
  s.PaintNow();
  s.SinkSet(nullptr);
  // The paint fills the band's Left and Right relative to the plot; adding the plot's left edge
  // gives window columns.
  const float left = float(s.Client().left) + band->Left, right = float(s.Client().left) + band->Right;
  for (const graphTest::Op& op : rec.ops)
    if (op.colour == 0x40FF40 && op.kind == 'L') {
      EXPECT_GE(std::min(op.a, op.c), left - 1);
      EXPECT_LE(std::max(op.a, op.c), right + 2);
    }
  // The second paint goes to the canvas with no recorder, for the pixel check below.
  s.PaintNow();
  const int top = s.Client().top, bottom = s.Client().bottom;
  for (int x = s.Client().left; x < s.Client().right; ++x) {
    if (x >= left - 1 && x <= right + 2)
      continue;
    for (int y = top; y < bottom; ++y)
      ASSERT_NE(s.At(x, y), COLORREF(0x40FF40)) << x << "," << y << " band " << left << ".." << right;
  }
}

} // namespace

namespace {

class SinkProbe : public TraceGraph {
public:
  using TraceGraph::TraceGraph;
  std::function<void(graphSink&)> Draw;
  // The base window paints first, then only what Draw sends through a canvas sink reaches the
  // window.
  void Paint() override {
    ctrlWindow::Paint();
    graphCanvasSink sink(*this);
    Draw(sink);
  }
};

// Separate polylines of one colour go into one path: nothing may join them.
TEST(CtrlGraph, CanvasSinkKeepsPolylinesApart) {
  auto host = Host();
  SinkProbe p(host.get());
  p.Size(100, 100);
  p.BorderStyleSet(0);
  p.Draw = [](graphSink& s) {
    // The first two lines share an end point and form one polyline. The last two are separate
    // horizontal lines at rows 80 and 50, so any joining segment would cross rows 22..78.
    s.Line(10.5f, 10.5f, 20.5f, 10.5f, 0xFFFFFF);
    s.Line(20.5f, 10.5f, 30.5f, 20.5f, 0xFFFFFF);
    s.Line(60.5f, 80.5f, 80.5f, 80.5f, 0xFFFFFF);
    s.Line(60.5f, 50.5f, 80.5f, 50.5f, 0xFFFFFF);
  };
  p.PaintNow();
  EXPECT_EQ(p.At(15, 10), COLORREF(0xFFFFFF));
  EXPECT_EQ(p.At(70, 80), COLORREF(0xFFFFFF));
  for (int y = 22; y < 79; ++y)
    for (int x = 0; x < 100; ++x)
      if (y != 50) {
        ASSERT_EQ(p.At(x, y), COLORREF(0)) << x << "," << y;
      }
}

} // namespace

namespace {

// The lines of a recorded paint in any of `colours`.
size_t LinesIn(const Recorder& rec, std::initializer_list<COLORREF> colours) {
  size_t n = 0;
  for (const graphTest::Op& op : rec.ops)
    n += op.kind == 'L' && std::find(colours.begin(), colours.end(), op.colour) != colours.end();
  return n;
}

// A cursor's colour handler that sets the cursor's own colour and answers
// "its own colour" gets the colour it set, in the line and for the label.
TEST(CtrlGraph, CursorColourSetByItsHandlerIsDrawn) {
  constexpr COLORREF kSet = RGB(1, 2, 3);
  for (const bool y : {false, true}) {
    SCOPED_TRACE(y ? "y cursor" : "x cursor");
    auto host = Host();
    TraceGraph g(host.get());
    g.Size(300, 150);
    g.RangeXSet(0, 100);
    g.RangeYSet(0, 100);
    ctrlGraph::Cursor* c = (y ? g.CursorGroupY : g.CursorGroupX)->CursorAdd(false);
    c->PositionSet(50, false);
    c->OnColour = [c] {
      c->Colour = int32_t(kSet);
      return COLORREF(-1);
    };
    Recorder rec;
    g.SinkSet(&rec);
    g.PaintNow();
    g.SinkSet(nullptr);
    // DrawnColour holds the colour the paint used, which is the one the handler set.
    EXPECT_EQ(c->DrawnColour, int32_t(kSet));
    EXPECT_GT(LinesIn(rec, {kSet}), 0u);
  }
}

// A trace's or a band's colour handler changes, during the paint, what the
// trace's drawing was worked out from: the traces are made again (the new
// trace often where the old one was), fewer samples are stored, or the band
// is replaced (the new one often where the old one was). The paint uses
// nothing it took before the handler, and the next paint draws what is there.
TEST(CtrlGraph, ColourHandlerChangesTheTraceItColours) {
  constexpr COLORREF kTrace = 0x123456, kBand = 0x654321;
  struct Case {
    const char* name;
    bool fromBand;
    size_t samplesAfter; // the lines a paint may draw: one fewer
    // Returns the band it added, if any.
    ctrlGraph::Band* (*change)(TraceGraph& g, ctrlGraph::Band* band);
  };
  // Dropping to zero traces and back to one makes new trace objects during the paint.
  const auto reset = [](TraceGraph& g, ctrlGraph::Band*) -> ctrlGraph::Band* {
    g.TraceCountSet(0);
    g.TraceCountSet(1);
    return nullptr;
  };
  // After this the case expects two stored samples, so the paint may draw at most one line.
  const auto fewer = [](TraceGraph& g, ctrlGraph::Band*) -> ctrlGraph::Band* {
    const float two[] = {20, 80};
    g.SamplesAdd(two, 2, 1);
    return nullptr;
  };
  const Case cases[] = {
      {"trace handler makes the traces again", false, 0, reset},
      {"trace handler stores fewer samples", false, 2, fewer},
      {"band handler makes the traces again", true, 0, reset},
      {"band handler stores fewer samples", true, 2, fewer},
      {"band handler replaces its band", true, 64,
       [](TraceGraph& g, ctrlGraph::Band* band) {
         g.Bands->BandRemove(band);
         delete band;
         auto* fresh = new ctrlGraph::Band();
         g.Bands->BandAdd(fresh);
         return fresh;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto host = Host();
    TraceGraph g(host.get());
    g.Size(300, 150);
    g.AxisFlagsSet(g.AxisX, false, false, false);
    g.AxisFlagsSet(g.AxisY, false, false, false);
    g.RangeXSet(0, 100);
    g.RangeYSet(0, 100);
    g.SpanXSet(100, false);
    const std::vector<float> samples(64, 50.0f);
    g.SamplesAdd(samples.data(), samples.size(), 1);
    g.TraceAt(0)->Colour = int32_t(kTrace);
    bool changed = false;
    ctrlGraph::Band* fresh = nullptr;
    if (k.fromBand) {
      auto* band = new ctrlGraph::Band();
      band->Start = 0;
      band->End = 100;
      band->Opacity = 0;
      band->OnTraceColour = [&g, &k, &changed, &fresh, band](graphTraceData*, uint8_t) {
        // exchange makes the change run only on the handler's first call in the paint.
        if (!std::exchange(changed, true))
          fresh = k.change(g, band);
        return kBand;
      };
      g.Bands->BandAdd(band);
    } else {
      g.TraceAt(0)->OnColour = [&g, &k, &changed](uint8_t) {
        if (!std::exchange(changed, true))
          k.change(g, nullptr);
        return kTrace;
      };
    }
    Recorder rec;
    g.SinkSet(&rec);
    g.PaintNow();
    ASSERT_TRUE(changed);
    // At most samplesAfter - 1 lines: 0 samples allow 0, 2 allow 1, 64 allow 63.
    EXPECT_LE(LinesIn(rec, {kTrace, kBand}), std::max<size_t>(k.samplesAfter, 1) - 1)
        << "drawn from what the handler replaced";
    if (fresh) {
      EXPECT_EQ(fresh->TraceColour, 0u) << "the band that came after was coloured";
    }
    rec.ops.clear();
    g.PaintNow();
    g.SinkSet(nullptr);
    // After the reset no samples are stored, so only the other cases expect lines on the second
    // paint.
    if (k.samplesAfter) {
      EXPECT_GT(LinesIn(rec, {kTrace, kBand}), 0u);
    }
  }
}

} // namespace
