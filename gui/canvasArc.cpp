#include "gui/canvasArc.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

struct Circle {
  double cx, cy, r;
  canvasPoint At(double a) const {
    return {float(cx + r * std::cos(a)), float(cy - r * std::sin(a))};
  }
  // Derivative of At with respect to the angle, times k.
  canvasPoint Tangent(double a, double k) const {
    return {float(-r * std::sin(a) * k), float(-r * std::cos(a) * k)};
  }
};

} // namespace

canvasArcPath canvasArcBeziers(float cx, float cy, float r, float startDeg, float endDeg) {
  canvasArcPath path;
  // In degrees, so that ends a whole number of turns apart come out exactly
  // equal; the same arc an arc segment between the two end points draws.
  double sweepDeg = std::fmod(double(endDeg) - double(startDeg), 360.0);
  if (sweepDeg < 0)
    sweepDeg += 360.0;
  if (!(sweepDeg > 0 && sweepDeg < 360.0))
    return path;
  const double a0 = double(startDeg) * kDegree;
  const double a1 = double(endDeg) * kDegree;
  const double sweep = sweepDeg * kDegree;

  const Circle circle{cx, cy, r};
  const double quarters = std::ceil(sweep / (kPi / 2) - 1e-9);
  const unsigned n = quarters < 1 ? 1 : unsigned(quarters);
  const double step = sweep / n;
  // Control distance for a segment of `step` radians: 4/3 tan(step/4).
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  path.Segments = n;
  path.Start = circle.At(a0);
  for (unsigned i = 0; i < n; ++i) {
    const double from = a0 + step * i;
    const double to = i + 1 == n ? a0 + sweep : from + step;
    const canvasPoint p0 = i == 0 ? path.Start : path.Points[3 * i - 1];
    // The last end is taken from the end angle itself, as given.
    const canvasPoint p3 = i + 1 == n ? circle.At(a1) : circle.At(to);
    const canvasPoint t0 = circle.Tangent(from, k);
    const canvasPoint t3 = circle.Tangent(to, k);
    path.Points[3 * i] = {p0.x + t0.x, p0.y + t0.y};
    path.Points[3 * i + 1] = {p3.x - t3.x, p3.y - t3.y};
    path.Points[3 * i + 2] = p3;
  }
  return path;
}
