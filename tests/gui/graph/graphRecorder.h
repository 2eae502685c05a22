// A sink that records the drawing calls of a graph paint, with text sizes
// chosen by the test (0 imitates a measurement that failed).
#pragma once

#include <string>
#include <vector>

#include "foundation/utfLocale.h"
#include "gui/graph/graphAxis.h"

namespace graphTest {

struct Op {
  char kind; // 'F' fill, 'L' line, 'T' text, 'O' opacity
  float a, b, c, d;
  COLORREF colour;
  std::string text;
  uint8_t flags;
};

class Recorder : public graphSink {
public:
  void Fill(float l, float t, float r, float b, COLORREF colour) override {
    ops.push_back({'F', l, t, r, b, colour, {}, 0});
  }
  void Line(float x1, float y1, float x2, float y2, COLORREF colour) override {
    ops.push_back({'L', x1, y1, x2, y2, colour, {}, 0});
  }
  void Text(const graphRect& box, const std::string& text, COLORREF colour,
            uint8_t flags) override {
    ops.push_back({'T', float(box.left), float(box.top), float(box.right), float(box.bottom),
                   colour, text, flags});
  }
  graphTextSize TextSize(const std::string& text) override {
    return {textHeight, uint32_t(text.size()) * charWidth};
  }
  void Opacity(float o) override { ops.push_back({'O', o, 0, 0, 0, 0, {}, 0}); }

  size_t Count(char kind) const {
    size_t n = 0;
    for (const Op& op : ops)
      n += op.kind == kind;
    return n;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Op& op : ops)
      if (op.kind == 'T')
        out.push_back(op.text);
    return out;
  }

  std::vector<Op> ops;
  uint32_t charWidth = 6;
  uint32_t textHeight = 13;
};

// The decimal separator is the user's; tests pin it and put it back.
class DecimalPoint {
public:
  explicit DecimalPoint(const char* point = ".") : old_(utfLocaleTable()[utfLocale::Decimal]) {
    utfLocaleTable()[utfLocale::Decimal] = point;
  }
  ~DecimalPoint() { utfLocaleTable()[utfLocale::Decimal] = old_; }

private:
  std::string old_;
};

} // namespace graphTest
