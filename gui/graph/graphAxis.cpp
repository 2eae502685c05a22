/*
 * Picks axis steps and lays out axis labels without any window calls, drawing and measuring only
 * through a graphSink. graphAutoStep rounds a raw spacing up to 1, 2, 5 or 10 times a power of
 * ten. ValueText takes its decimals from the step and can add an SI prefix. Both draw functions
 * write the chosen step back into the axis, where the owner's step event can change it. The y draw
 * also narrows the client rectangle by its label column.
 */
#include "gui/graph/graphAxis.h"

#include <algorithm>
#include <cmath>

namespace {

// T, G, M, k, none, m, µ (U+00B5), n, p.
const char* const kPrefixes[9] = {"T", "G", "M", "k", "", "m", "\xC2\xB5", "n", "p"};

// The single-precision 1e-6 the step loops compare with, widened.
constexpr double kTolerance = double(1e-6f);

// Whole pixels from a coordinate computed in double; the caller has
// bounded the value or checked it is finite.
int Trunc(double v) { return int(std::trunc(v)); }

} // namespace

double graphPow10(double e) {
  if (!std::isfinite(e) || std::fabs(e) > 22)
    return std::pow(10.0, e);
  double r = 1;
  for (int i = int(std::fabs(e)); i > 0; --i)
    r *= 10; // exact up to 1e22
  return e < 0 ? 1 / r : r;
}

double graphStepUsable(double step) {
  // A denormal step is positive and finite; the index-driven loops bound
  // it, so it needs no special case here.
  return std::isfinite(step) && step > 0 ? step : 0.0;
}

double graphAutoStep(double raw) {
  if (!std::isfinite(raw) || !(raw > 0))
    return 0.0;
  const double p = graphPow10(std::floor(std::log10(raw)));
  const double m = raw / p;
  // The first of 1, 2 or 5 strictly above m wins: raw 3.7 gives 5, raw 2 gives 5 too, raw 10 (m is
  // 1) gives 20, and a mantissa of 5 or more gives 10 times p.
  for (const double f : {1.0, 2.0, 5.0})
    if (f > m)
      return p * f;
  return p * 10.0;
}

bool graphIsMultiple(double v, double step) {
  if (step == 0)
    return false;
  // The remainder counts as zero within a millionth of the step of either 0 or step, so 0.3 on a
  // step of 0.1 passes even though fmod leaves almost a whole step.
  const double r = std::fmod(std::fabs(v), step);
  const double t = step * kTolerance;
  return r < t || step - r < t;
}

void graphAxis::LabelText(std::string& out, const utfFlt& number, const char* prefix,
                          const std::string& unit) {
  out.clear();
  out << number << prefix << unit;
}

void graphAxis::ValueText(std::string& out, double value, double step) const {
  step = graphStepUsable(step);
  int decimals = 6;
  if (step != 0) {
    // Decimals are minus the step's decimal exponent: a step of 0.05 gives 2. A step of 250 is not
    // a multiple of 100, so e drops from 2 to 1.
    double e = std::floor(std::log10(step));
    if (e > 0 && std::fmod(step, graphPow10(e)) != 0)
      e -= 1;
    e = std::clamp(e, -40.0, 40.0); // a denormal step would ask for 300 digits
    decimals = -int(e);
    if (!(Flags & FlagSIPrefix) && decimals < 0)
      decimals = 0;
  }
  const char* prefix = "";
  if (Flags & FlagSIPrefix) {
    // Scaling starts at tera and moves down one prefix per factor of 1000 while the larger end, so
    // scaled, is at most 1. For Min 0, Max 2500 and step 500 it stops at k, so 500 becomes 0.5 and
    // decimals go from -2 to 1.
    double m = std::max(std::fabs(Min), std::fabs(Max)) * 1e-12;
    value *= 1e-12;
    decimals += 12;
    size_t index = 0;
    while (m <= 1.0 && index < 8) {
      decimals -= 3;
      m *= 1000;
      value *= 1000;
      ++index;
    }
    prefix = kPrefixes[index];
    if (step == 0)
      decimals = 6;
    if (!*prefix && decimals < 0)
      decimals = 0;
  }
  LabelText(out, utfFlt(decimals, 0, 0, 'f', value), prefix, Unit);
}

void graphAxisXDraw(graphAxis& axis, graphAxisFrame& frame, graphSink& sink) {
  graphRect& client = *frame.client;
  const int w = client.right - client.left;
  if (w <= 0 || axis.Max == axis.Min)
    return;
  std::string text;
  if (axis.Flags & graphAxis::FlagAutoStep) {
    const double widest = -std::max(std::fabs(axis.Min), std::fabs(axis.Max));
    const size_t cap = graphLoopCap(w);
    // The search stops at the first n whose 2·n label widths exceed w and keeps that n's step:
    // with w 400 and 30-pixel labels, n 7 stops it, and a range of 100 gives 100/7, rounded up to
    // 20.
    for (size_t n = 2;; ++n) {
      axis.Step = graphAutoStep((axis.Max - axis.Min) / double(n));
      if (frame.stepEvent) {
        const double chosen = axis.Step;
        frame.stepEvent();
        if (axis.Step != chosen)
          break;
      }
      if (axis.Step == 0 || n >= cap)
        break; // a reversed or non-finite range has no step to search for
      axis.ValueText(text, widest, axis.Step);
      // A failed measurement reads as 1 pixel so that the search still ends.
      const double width = std::max<uint32_t>(sink.TextSize(text).width, 1);
      if (2.0 * double(n) * width > w)
        break;
    }
  }
  if (!(axis.Flags & graphAxis::FlagLabels))
    return;
  sink.Flush();
  const uint8_t flags = graphSink::TextTop | graphSink::TextNoClip;
  const double step = graphStepUsable(axis.Step);
  if (step == 0) {
    const graphRect box{client.left + 2, client.bottom, client.right - 2, frame.controlBottom};
    axis.ValueText(text, axis.Min, 0);
    sink.Text(box, text, frame.labelColour, flags | graphSink::TextLeading);
    axis.ValueText(text, axis.Max, 0);
    sink.Text(box, text, frame.labelColour, flags | graphSink::TextTrailing);
    if (axis.Min < 0 && 0 < axis.Max) {
      axis.ValueText(text, 0, 0);
      sink.Text(box, text, frame.labelColour, flags);
    }
    return;
  }
  // The tolerance keeps a Min that sits just above a multiple by rounding: Min 0.1000000001 with
  // step 0.1 gives ceil(0.999999) = 1, so the first label is at 0.1, not 0.2.
  const double first = std::ceil(axis.Min / step - kTolerance) * step;
  if (!std::isfinite(first))
    return;
  const size_t cap = graphLoopCap(w);
  for (size_t k = 0; k < cap; ++k) {
    const double v = first + double(k) * step;
    if (v > axis.Max && (v - axis.Max) * 1e6 > step)
      break;
    axis.ValueText(text, v, step);
    const double lw = sink.TextSize(text).width;
    const double at =
        (v - axis.Min) * double(w - 1) / (axis.Max - axis.Min) - std::floor(lw / 2);
    if (!std::isfinite(at))
      continue;
    int left;
    if (at < 2)
      left = 2;
    else if (at > w - lw - 2)
      left = Trunc(w - lw - 2);
    else
      left = Trunc(at);
    const graphRect box{client.left + left, client.bottom, client.left + left + int(lw) + 1,
                        frame.controlBottom};
    sink.Text(box, text, frame.labelColour, flags | graphSink::TextLeading);
  }
}

void graphAxisYDraw(graphAxis& axis, graphAxisFrame& frame, graphSink& sink, unsigned panels) {
  graphRect& client = *frame.client;
  if (client.bottom <= client.top || axis.Max == axis.Min)
    return;
  panels = std::max(panels, 1u);
  // Panels share the height with 2-pixel gaps: 298 pixels in 3 panels give a pitch of 100 and
  // panels 98 high.
  const int pitch = (client.bottom - client.top + 2) / int(panels);
  const int h = pitch - 2;
  if (h <= 0)
    return; // panels without height show nothing
  if (axis.Flags & graphAxis::FlagAutoStep) {
    // A label is wanted about every two font heights: h 98 at size 11 gives 4.45 labels, so a
    // range of 100 asks 22.4 per label, rounded up to 50.
    const double n = double(h) / double(frame.fontSize) * 0.5;
    const double r = n == 0 ? 1.0 : (axis.Max - axis.Min) / n;
    axis.Step = graphAutoStep(r);
    if (frame.stepEvent)
      frame.stepEvent();
  }
  if (!(axis.Flags & graphAxis::FlagLabels))
    return;
  sink.Flush();
  const double step = graphStepUsable(axis.Step);
  std::string text;
  uint32_t width = axis.LabelWidth;
  if (!width) {
    axis.ValueText(text, axis.Max, step);
    width = sink.TextSize(text).width;
    axis.ValueText(text, axis.Min, step);
    width = std::max(width, sink.TextSize(text).width) + 2;
  }
  const int column = client.left;
  // Whoever reads the client rectangle after this sees it start right of the labels.
  client.left += int(width);
  const int th = int(sink.TextSize("Wq").height);
  const uint8_t flags = graphSink::TextTrailing | graphSink::TextTop | graphSink::TextNoClip;
  const auto draw = [&](int top) {
    for (unsigned p = 0; p < panels; ++p) {
      const int y = client.top + top + int(p) * pitch;
      sink.Text({column, y, client.left - 1, y + th}, text, frame.labelColour, flags);
    }
  };
  if (step == 0) {
    // One label per fifth of the range below zero, bounded by the rows.
    const double raw = std::fabs(std::trunc(axis.Min * -0.05));
    const int k = int(std::clamp(raw, 1.0, double(std::max(h, 1))));
    // Labels run from Max at j 0 down to Min at j k, in whole-pixel spacing: k 5, h 98 and th 14
    // put them at tops 0, 16, 32, 48, 64 and 80.
    for (int j = 0; j <= k; ++j) {
      axis.ValueText(text, axis.Min + (axis.Max - axis.Min) * double(k - j) / double(k), 0);
      draw(j * ((h - th) / k));
    }
    return;
  }
  const double first = std::ceil(axis.Min / step - kTolerance) * step;
  if (!std::isfinite(first))
    return;
  const size_t cap = graphLoopCap(h);
  for (size_t i = 0; i < cap; ++i) {
    const double v = first + double(i) * step;
    if (v > axis.Max && (v - axis.Max) * 1e6 > step)
      break;
    const double at =
        h - std::trunc((v - axis.Min) * (h - 1) / (axis.Max - axis.Min)) - std::floor(2.0 * th / 3);
    if (!std::isfinite(at))
      continue;
    int top;
    if (at < 0)
      top = 0;
    else if (at > h - th - 1)
      top = h - th - 1;
    else
      top = Trunc(at);
    axis.ValueText(text, v, step);
    draw(top);
  }
}
