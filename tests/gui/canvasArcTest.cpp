/*
 * Checks canvasArcBeziers, which turns a circular arc between two angles into a chain of cubic
 * Bézier segments. The chain begins at Start, and Points holds three entries per segment: two
 * control points and then that segment's end. Each test samples every segment in Bernstein form
 * and checks the samples. The end points must lie on the circle, the sampled bounds must match,
 * and every sample must sit at the radius from the centre. The angle must also only ever grow, so
 * the arc turns counter-clockwise on the screen. Angles are in degrees with y pointing down, so 90
 * lies straight above the centre.
 */
#include "gui/canvasArc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kCx = 50, kCy = 40, kR = 20;

struct Box {
  // Starts inverted so that the first Add sets every edge.
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  void Add(double x, double y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

canvasPoint Bezier(canvasPoint p0, canvasPoint p1, canvasPoint p2, canvasPoint p3, double t) {
  const double u = 1 - t;
  // Cubic Bernstein weights: at t = 0 only p0 counts and at t = 1 only p3, so each segment starts
  // at p0 and ends at p3.
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {float(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
          float(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
}

// Points along every segment of the path.
std::vector<canvasPoint> Samples(const canvasArcPath& path) {
  std::vector<canvasPoint> out;
  canvasPoint p0 = path.Start;
  for (unsigned s = 0; s < path.Segments; ++s) {
    // Each segment reads its two control points and its end point from here, and that end becomes
    // p0 of the next segment.
    const canvasPoint* p = &path.Points[3 * s];
    for (int i = 0; i <= 64; ++i)
      out.push_back(Bezier(p0, p[0], p[1], p[2], i / 64.0));
    p0 = p[2];
  }
  return out;
}

// The end point of the last segment, at index 3 × Segments − 1.
canvasPoint End(const canvasArcPath& path) { return path.Points[3 * path.Segments - 1]; }

canvasPoint OnCircle(double degrees) {
  const double a = degrees * kPi / 180;
  // y is subtracted because screen y grows downward, so 90 degrees gives (50, 20), above the
  // centre.
  return {float(kCx + kR * std::cos(a)), float(kCy - kR * std::sin(a))};
}

struct ArcCase {
  const char* name;
  float start, end;
  unsigned segments;
  Box bounds; // of the curve
};

// The vertical and horizontal reach of a point 10 degrees off the x axis, for the arcs that cross
// 0 degrees.
const double s10 = kR * std::sin(10 * kPi / 180);
const double c10 = kR * std::cos(10 * kPi / 180);

// Each expected count is one segment per started 90 degrees of the sweep (end − start) brought
// into [0, 360). For example, 90 to 0 sweeps 270 and takes 3 segments, 720 to 10 sweeps 10 and
// takes 1, and 0 to 359 takes 4.
const ArcCase kArcs[] = {
    {"quarter, right to top", 0, 90, 1, {kCx, kCy - kR, kCx + kR, kCy}},
    {"upper half", 0, 180, 2, {kCx - kR, kCy - kR, kCx + kR, kCy}},
    {"three quarters take the long way round", 0, 270, 3, {kCx - kR, kCy - kR, kCx + kR, kCy + kR}},
    {"through 0 degrees, right of the centre",
     350,
     10,
     1,
     {kCx + c10, kCy - s10, kCx + kR, kCy + s10}},
    {"top to right counter-clockwise", 90, 0, 3, {kCx - kR, kCy - kR, kCx + kR, kCy + kR}},
    {"negative start", -90, 90, 2, {kCx, kCy - kR, kCx + kR, kCy + kR}},
    {"ends more than a turn apart", 0, 450, 1, {kCx, kCy - kR, kCx + kR, kCy}},
    {"start a turn beyond the end", 720, 10, 1, {kCx + c10, kCy - s10, kCx + kR, kCy}},
    {"just short of a full turn", 0, 359, 4, {kCx - kR, kCy - kR, kCx + kR, kCy + kR}},
};

TEST(CanvasArc, EndPointsSegmentsAndBounds) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(c.name);
    const canvasArcPath path = canvasArcBeziers(kCx, kCy, kR, c.start, c.end);
    ASSERT_EQ(path.Segments, c.segments);
    const canvasPoint start = OnCircle(c.start), end = OnCircle(c.end);
    EXPECT_NEAR(path.Start.x, start.x, 1e-3);
    EXPECT_NEAR(path.Start.y, start.y, 1e-3);
    EXPECT_NEAR(End(path).x, end.x, 1e-3);
    EXPECT_NEAR(End(path).y, end.y, 1e-3);
    Box box;
    for (const canvasPoint& p : Samples(path))
      box.Add(p.x, p.y);
    EXPECT_NEAR(box.left, c.bounds.left, 0.01);
    EXPECT_NEAR(box.top, c.bounds.top, 0.01);
    EXPECT_NEAR(box.right, c.bounds.right, 0.01);
    EXPECT_NEAR(box.bottom, c.bounds.bottom, 0.01);
  }
}

// Every point of every segment lies on the circle (a cubic quarter circle
// strays by less than 0.03 % of the radius), and the curve turns
// counter-clockwise on the screen all the way.
TEST(CanvasArc, SegmentsFollowTheCircleCounterClockwise) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(c.name);
    const std::vector<canvasPoint> points = Samples(canvasArcBeziers(kCx, kCy, kR, c.start, c.end));
    double previous = std::nan("");
    double turned = 0;
    for (const canvasPoint& p : points) {
      const double dx = p.x - kCx, dy = kCy - p.y;
      // The tolerance is 3e-4 of the radius, 0.006 at radius 20.
      EXPECT_NEAR(std::hypot(dx, dy), kR, kR * 3e-4);
      const double angle = std::atan2(dy, dx);
      if (!std::isnan(previous)) {
        // Each step is brought into [−π, π] so that crossing the atan2 seam at 180 degrees does
        // not read as a jump of a whole turn.
        double step = angle - previous;
        if (step < -kPi)
          step += 2 * kPi;
        if (step > kPi)
          step -= 2 * kPi;
        // The small negative allowance covers float rounding; any real backwards step fails.
        EXPECT_GE(step, -1e-4);
        turned += step;
      }
      previous = angle;
    }
    // The total turned must equal the sweep brought into [0, 360); for 90 to 0 that is 270.
    double expected = std::fmod(double(c.end) - c.start, 360.0);
    if (expected < 0)
      expected += 360;
    EXPECT_NEAR(turned * 180 / kPi, expected, 0.01);
  }
}

TEST(CanvasArc, NothingBetweenEqualEnds) {
  struct Case {
    const char* name;
    float start, end;
  };
  // A sweep of a whole number of turns, or an angle that is NaN or infinite, must yield no
  // segments at all.
  const Case cases[] = {
      {"equal angles", 30, 30},     {"a full turn", 0, 360},          {"two turns", 0, 720},
      {"a turn backwards", 360, 0}, {"NaN start", std::nanf(""), 90}, {"infinite end", 0, INFINITY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canvasArcBeziers(kCx, kCy, kR, c.start, c.end).Segments, 0u) << c.name;
}

TEST(CanvasArc, ZeroRadiusStaysAtTheCentre) {
  // A radius of 0 still gives two segments for 180 degrees, but every sampled point sits on the
  // centre.
  const canvasArcPath path = canvasArcBeziers(kCx, kCy, 0, 0, 180);
  ASSERT_EQ(path.Segments, 2u);
  for (const canvasPoint& p : Samples(path)) {
    EXPECT_FLOAT_EQ(p.x, kCx);
    EXPECT_FLOAT_EQ(p.y, kCy);
  }
}

} // namespace
