// Shapes drawn on a WIC canvas, checked by the pixels read back. Edges of
// lines lie on pixel centres (x.5) so that a one-pixel stroke covers whole
// pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/Canvas.h"
#include "tests/gui/guiTestUtil.h"

namespace {

using guiTest::Box;
using guiTest::Surface;

// COLORREF values are 0x00BBGGRR, so red is the low byte.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;

TEST(CanvasShapes, RectFillCoversWholePixels) {
  Surface s(100, 80);
  ASSERT_TRUE(s.Created());
  s.Begin();
  s.canvas.ColourSet(kRed);
  // Integer edges with right and bottom exclusive: 20 columns by 10 rows gives 200 pixels.
  s.canvas.RectFill(10, 10, 30, 20);
  s.End();
  EXPECT_EQ(s.Count(kRed), 200u);
  // The ink box is inclusive: the last inked column is 29, one short of the right edge 30.
  const Box ink = s.Ink();
  EXPECT_EQ(ink.left, 10);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.right, 29);
  EXPECT_EQ(ink.bottom, 19);
}

TEST(CanvasShapes, RectDrawOutlinesOnly) {
  Surface s(100, 80);
  s.Begin();
  s.canvas.ColourSet(kGreen);
  // Edges on pixel centres put the one-pixel stroke on columns 10 and 40 and rows 10 and 30; the
  // inside keeps 0, the colour Begin clears to without an argument.
  s.canvas.RectDraw(10.5f, 10.5f, 40.5f, 30.5f);
  s.End();
  EXPECT_EQ(s.At(10, 20), kGreen);
  EXPECT_EQ(s.At(25, 10), kGreen);
  EXPECT_EQ(s.At(40, 20), kGreen);
  EXPECT_EQ(s.At(25, 30), kGreen);
  EXPECT_EQ(s.At(25, 20), 0u);
  const Box ink = s.Ink();
  EXPECT_EQ(ink.left, 10);
  EXPECT_EQ(ink.right, 40);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.bottom, 30);
}

TEST(CanvasShapes, LineWidthSetsTheStroke) {
  struct Case {
    const char* name;
    float width, y;
    int top, bottom;
  };
  // Width 1 centred at 50.5 covers row 50 alone; width 4 centred on the edge y = 50 spans 48 to
  // 52, rows 48 to 51; neither extends past x 5..95, which inks columns 5..94.
  const Case cases[] = {{"one pixel on a pixel centre", 1, 50.5f, 50, 50},
                        {"four pixels on a pixel edge", 4, 50, 48, 51}};
  for (const Case& c : cases) {
    Surface s(100, 80);
    s.Begin();
    s.canvas.ColourSet(kBlue);
    // LineWidth is a plain field read when the line is drawn, so it must be set before LineDraw.
    s.canvas.LineWidth = c.width;
    s.canvas.LineDraw(5, c.y, 95, c.y);
    s.End();
    const Box ink = s.Ink();
    EXPECT_EQ(ink.top, c.top) << c.name;
    EXPECT_EQ(ink.bottom, c.bottom) << c.name;
    EXPECT_EQ(ink.left, 5) << c.name;
    EXPECT_EQ(ink.right, 94) << c.name;
    EXPECT_EQ(s.At(50, c.top), kBlue) << c.name;
  }
}

// Whether the dashes show is up to the platform; the stroke stays on the
// line either way.
TEST(CanvasShapes, DashedLineStaysOnItsPath) {
  Surface s(100, 80);
  s.Begin();
  s.canvas.ColourSet(kRed);
  s.canvas.Dashed = true;
  s.canvas.LineWidth = 2;
  s.canvas.LineDraw(5, 40, 95, 40);
  s.End();
  const Box ink = s.Ink();
  ASSERT_FALSE(ink.Empty());
  // Width 2 centred on the edge y = 40 spans 39 to 41, rows 39 and 40; gaps may thin the ink but
  // never move it outside.
  EXPECT_GE(ink.top, 39);
  EXPECT_LE(ink.bottom, 40);
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 94);
}

TEST(CanvasShapes, EllipseFillWithinItsBox) {
  Surface s(100, 80);
  s.Begin();
  s.canvas.ColourSet(kRed);
  // Centre (50, 40) with radii 20 and 10 gives the box 30..70 by 30..50, so the last inked column
  // is 69 and row 49, within a pixel of antialiasing.
  s.canvas.EllipseFill(50, 40, 20, 10);
  s.End();
  EXPECT_EQ(s.At(50, 40), kRed);
  EXPECT_EQ(s.At(67, 40), kRed);
  EXPECT_EQ(s.At(50, 32), kRed);
  // (68, 48) is inside the box but beyond the curve near its lower-right corner.
  EXPECT_EQ(s.At(68, 48), 0u); // corner of the box, outside the ellipse
  const Box ink = s.Ink();
  EXPECT_NEAR(ink.left, 30, 1);
  EXPECT_NEAR(ink.right, 69, 1);
  EXPECT_NEAR(ink.top, 30, 1);
  EXPECT_NEAR(ink.bottom, 49, 1);
}

// Angles are degrees from the positive x axis, running counter-clockwise on screen: 0 to 180 inks
// the upper half, rows 20 to 40.
struct ArcCase {
  const char* name;
  float start, end;
  Box bounds;      // expected ink, within a pixel
  bool lowerRight; // ink well below and right of the centre
};

// Centre (50, 40), radius 20, one-pixel stroke.
const ArcCase kArcs[] = {
    {"upper half", 0, 180, {30, 20, 70, 40}, false},
    {"20 degrees through 0, right of the centre", 350, 10, {69, 37, 70, 43}, false},
    {"0 to 270 takes the long way round", 0, 270, {30, 20, 70, 60}, false},
    {"270 to 0 is the lower right quarter", 270, 0, {50, 40, 70, 60}, true},
};

TEST(CanvasShapes, ArcDrawCounterClockwise) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(c.name);
    Surface s(100, 80);
    s.Begin();
    s.canvas.ColourSet(kGreen);
    s.canvas.ArcDraw(50, 40, 20, c.start, c.end);
    s.End();
    const Box ink = s.Ink(0, 0x20);
    ASSERT_FALSE(ink.Empty());
    EXPECT_NEAR(ink.left, c.bounds.left, 1);
    EXPECT_NEAR(ink.top, c.bounds.top, 1);
    EXPECT_NEAR(ink.right, c.bounds.right, 1);
    EXPECT_NEAR(ink.bottom, c.bounds.bottom, 1);
    // Only the 270 to 0 arc, running from straight down to the right, reaches the region right of
    // x 53 and below y 46; 350 to 10 stays near x 70, within about 20 * sin 10 degrees, roughly
    // 3.5, of y 40.
    EXPECT_EQ(!s.InkIn(53, 46, 100, 80, 0, 0x20).Empty(), c.lowerRight);
  }
}

TEST(CanvasShapes, ArcWithEqualAnglesDrawsNothing) {
  Surface s(100, 80);
  s.Begin();
  s.canvas.ColourSet(kGreen);
  s.canvas.ArcDraw(50, 40, 20, 45, 45);
  // A full turn from 0 to 360 also leaves no ink, like equal angles.
  s.canvas.ArcDraw(50, 40, 20, 0, 360);
  s.End();
  EXPECT_TRUE(s.Ink().Empty());
}

// The first n points of the triangle are used; closed adds a segment back to the first point,
// which for two points lies on the same line.
struct PolylineCase {
  const char* name;
  size_t n;
  bool closed;
  bool top, right, diagonal; // ink on each side of the triangle
};

const PolylineCase kPolylines[] = {
    {"no point", 0, true, false, false, false},
    {"one point", 1, true, false, false, false},
    {"two points closed: one line", 2, true, true, false, false},
    {"two points open: one line", 2, false, true, false, false},
    {"three points open", 3, false, true, true, false},
    {"three points closed: a triangle", 3, true, true, true, true},
};

TEST(CanvasShapes, PolylineDraw) {
  // Top edge (10.5, 10.5) to (60.5, 10.5), right edge down to (60.5, 50.5), diagonal back with
  // midpoint (35.5, 30.5).
  const D2D1_POINT_2F points[] = {{10.5f, 10.5f}, {60.5f, 10.5f}, {60.5f, 50.5f}};
  for (const PolylineCase& c : kPolylines) {
    SCOPED_TRACE(c.name);
    Surface s(100, 80);
    s.Begin();
    s.canvas.ColourSet(kRed);
    // A colour change drops the brush; a call that draws makes one.
    s.canvas.PolylineDraw(points, c.n, c.closed);
    // BrushCurrent stays null with fewer than two points, so those calls drew nothing.
    EXPECT_EQ(s.canvas.BrushCurrent() != nullptr, c.n >= 2);
    s.End();
    EXPECT_EQ(s.At(35, 10) == kRed, c.top);
    EXPECT_EQ(s.At(60, 30) == kRed, c.right);
    EXPECT_EQ(!s.InkIn(33, 28, 38, 33, 0, 0x20).Empty(), c.diagonal); // around (35.5, 30.5)
  }
}

TEST(CanvasShapes, PolygonFillWithAndWithoutOutline) {
  const D2D1_POINT_2F points[] = {{10.5f, 10.5f}, {60.5f, 10.5f}, {10.5f, 60.5f}};
  struct Case {
    const char* name;
    COLORREF outline;
    COLORREF colourAfter;
    bool edgeIsOutline;
  };
  // 0xFFFFFFFF has its high byte set and differs from white 0xFFFFFF; here it means no outline,
  // while a real colour strokes the edges and stays the current colour afterwards.
  const Case cases[] = {{"no outline", 0xFFFFFFFF, kRed, false},
                        {"green outline stays the colour", kGreen, kGreen, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(100, 80);
    s.Begin();
    s.canvas.ColourSet(kRed);
    s.canvas.PolygonFill(points, 3, c.outline);
    EXPECT_EQ(s.canvas.Colour(), c.colourAfter);
    s.End();
    EXPECT_EQ(s.At(20, 20), kRed);
    // (55, 55) lies past the long edge x + y = 71, so it stays black in both cases.
    EXPECT_EQ(s.At(55, 55), 0u);
    EXPECT_EQ(s.At(30, 10) == kGreen, c.edgeIsOutline);
    EXPECT_EQ(s.At(10, 30) == kGreen, c.edgeIsOutline);
  }
}

TEST(CanvasShapes, PolygonOfOnePointDrawsNothingVisible) {
  const D2D1_POINT_2F point{20, 20};
  Surface s(40, 40);
  s.Begin();
  s.canvas.ColourSet(kRed);
  // Neither one point nor zero points, with no outline, leaves any ink.
  s.canvas.PolygonFill(&point, 1, 0xFFFFFFFF);
  s.canvas.PolygonFill(&point, 0, 0xFFFFFFFF);
  s.End();
  EXPECT_TRUE(s.Ink().Empty());
}

TEST(CanvasShapes, OpacityBlendsTheBrush) {
  Surface s(20, 20);
  s.Begin();
  s.canvas.ColourSet(0xFFFFFF);
  s.canvas.OpacitySet(0.5f);
  s.canvas.RectFill(0, 0, 10, 10);
  s.End();
  // White at opacity 0.5 over black reads about 128, or 0x80, per channel; unlike PixmapDraw,
  // RectFill follows the canvas opacity.
  EXPECT_TRUE(guiTest::Near(s.At(5, 5), 0x808080, 2)) << std::hex << s.At(5, 5);
  EXPECT_EQ(s.At(15, 15), 0u);
}

TEST(CanvasShapes, BrushColourChannels) {
  Surface s(30, 10);
  s.Begin();
  // Each colour has three distinct channel bytes, so swapping red and blue would change the
  // read-back value.
  const COLORREF colours[] = {0x102030, 0xC08040, 0x00FF80};
  for (int i = 0; i < 3; ++i) {
    s.canvas.ColourSet(colours[i]);
    s.canvas.RectFill(float(10 * i), 0, float(10 * i + 10), 10);
  }
  s.End();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(s.At(10 * i + 5, 5), colours[i]) << i;
}

} // namespace
