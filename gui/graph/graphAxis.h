// The platform-neutral half of the graphs: an axis with its step search and
// label texts, the drawing sink every graph paint goes through, and the
// label layout of both axes. Kept free of Win32 so that the arithmetic that
// can loop for ever or overflow on odd ranges runs under the host's
// sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/utf.h"
#include "gui/colour.h"

struct graphRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct graphTextSize {
  uint32_t height = 0;
  uint32_t width = 0;
};

// Where a paint draws. The window sink draws on the control's canvas (runs
// of one colour batched into one path); tests record the calls instead.
// Coordinates are pixels of the control; colours arrive already dimmed.
class graphSink {
public:
  // Text flags, as the canvas takes them.
  static constexpr uint8_t TextLeading = 0x01;
  static constexpr uint8_t TextTrailing = 0x02;
  static constexpr uint8_t TextTop = 0x04;
  static constexpr uint8_t TextBottom = 0x08;
  static constexpr uint8_t TextNoClip = 0x20;
  static constexpr uint8_t TextThick = 0x40;

  virtual ~graphSink() = default;
  virtual void Fill(float left, float top, float right, float bottom, COLORREF colour) = 0;
  virtual void Line(float x1, float y1, float x2, float y2, COLORREF colour) = 0;
  virtual void Text(const graphRect& box, const std::string& text, COLORREF colour,
                    uint8_t flags) = 0;
  virtual graphTextSize TextSize(const std::string& text) = 0;
  // Opacity and dashing of what follows.
  virtual void Opacity(float /*opacity*/) {}
  virtual void Dash(bool /*dashed*/) {}
  // Draws whatever has been batched; called before text and at the end.
  virtual void Flush() {}
};

// 10 to the power e, exact (or correctly rounded for negative e) where
// the C library's pow is not.
double graphPow10(double e);

// A step usable by the loops: finite and positive, else 0 (no step).
double graphStepUsable(double step);

// 1, 2, 5 or 10 times a power of ten, strictly above the raw step's
// mantissa; 0 for a raw step that is not finite and positive.
double graphAutoStep(double raw);

// v is a whole multiple of step, within a millionth of the step.
bool graphIsMultiple(double v, double step);

// The most labels, ticks or grid lines one loop draws across `pixels`: more
// than one per pixel shows nothing more, and a bound keeps a tiny step from
// running for ever.
inline size_t graphLoopCap(double pixels) {
  if (!(pixels > 0))
    return 2;
  return pixels > 1e5 ? size_t(1e5) + 2 : size_t(pixels) + 2;
}

class graphAxis {
public:
  static constexpr uint8_t FlagAutoStep = 0x01;
  static constexpr uint8_t FlagLabels = 0x02;
  static constexpr uint8_t FlagSIPrefix = 0x04;

  // The label of a value: number, SI prefix and unit.
  void ValueText(std::string& out, double value, double step) const;
  static void LabelText(std::string& out, const utfFlt& number, const char* prefix,
                        const std::string& unit);

  uint32_t LabelWidth = 0; // nonzero fixes the width of the y label column
  double Step = 0;
  double Max = 100;
  double Min = 0;
  std::string Unit;
  uint8_t Flags = FlagLabels;
  double Span = 100;
};

// What the label layout needs besides the axis. `client` is the client
// rectangle, changed as the labels take their room.
struct graphAxisFrame {
  graphRect* client = nullptr;
  int controlBottom = 0; // the control's bottom edge (x labels hang down to it)
  float fontSize = 11.0f;
  COLORREF labelColour = 0;
  // Raises the step event to the owner; empty when there is no handler.
  std::function<void()> stepEvent;
};

// Chooses the x step (auto step) and draws the x labels below the client
// rectangle.
void graphAxisXDraw(graphAxis& axis, graphAxisFrame& frame, graphSink& sink);
// Chooses the y step and draws the y labels in a column that it takes off
// the client rectangle's left, once per panel.
void graphAxisYDraw(graphAxis& axis, graphAxisFrame& frame, graphSink& sink, unsigned panels);
