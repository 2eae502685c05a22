/*
 * Draws numbered button glyphs on a Canvas, with every shape sized from a Frame built from the
 * client rectangle: its edges, width, height, centre and smaller side s. ctrlGlyphDraw checks the
 * number, builds the Frame and dispatches. Numbers 47 to 51 go to Lens, which picks its own
 * colours and returns false. The others set the glyph colour, or half the back colour when
 * disabled, and draw through Painter, which wraps the canvas and clips rectangle fills to the
 * frame. Helpers set the canvas line width themselves, so the width each glyph leaves stays on the
 * canvas.
 */
#include "gui/controls/ctrlGlyph.h"

#include <algorithm>
#include <cmath>

namespace {

// s is the smaller of w and h, so round and square shapes fit both ways.
struct Frame {
  float left, top, right, bottom;
  float w, h, cx, cy, s;
};

// Lines thinner than this vanish on some targets; tiny glyphs keep them.
float Width(float width) { return std::max(1.0f, std::isfinite(width) ? width : 1.0f); }
// Dot and Arc never get a radius under half a pixel.
float Radius(float r) { return std::max(0.5f, r); }

class Painter {
public:
  Painter(Canvas& canvas, const Frame& f) : c(canvas), f(f) {}

  // Fills are clipped to the frame; one that becomes empty draws nothing.
  void Fill(float l, float t, float r, float b) {
    l = std::max(l, f.left);
    t = std::max(t, f.top);
    r = std::min(r, f.right);
    b = std::min(b, f.bottom);
    if (l < r && t < b)
      c.RectFill(l, t, r, b);
  }
  void Line(float x1, float y1, float x2, float y2) { c.LineDraw(x1, y1, x2, y2); }
  void Poly(std::initializer_list<D2D1_POINT_2F> points, bool closed = false) {
    c.PolylineDraw(points.begin(), points.size(), closed);
  }
  void Polygon(std::initializer_list<D2D1_POINT_2F> points) {
    c.PolygonFill(points.begin(), points.size(), 0xFFFFFFFF);
  }
  void Dot(float x, float y, float r) { c.EllipseFill(x, y, Radius(r), Radius(r)); }
  void Arc(float x, float y, float r, float from, float to) { c.ArcDraw(x, y, Radius(r), from, to); }

  Canvas& c;
  const Frame& f;
};

// A 2 px bar half the width long, e.g. cx±5 for w = 20; the vertical form adds a 2 px bar half the
// height long.
void Plus(Painter& p, bool vertical) {
  const Frame& f = p.f;
  p.Fill(f.cx - f.w / 4, f.cy - 1, f.cx + f.w / 4, f.cy + 1);
  if (vertical)
    p.Fill(f.cx - 1, f.cy - f.h / 4, f.cx + 1, f.cy + f.h / 4);
}

// Three dashes on a diagonal, centred on pixel centres so 1 px lines cover whole pixels; for cx =
// 10 and w = 20, X = 10.5 and A = 5, so the dashes centre at 5.5, 10.5 and 15.5, each w/4 long.
void Triple(Painter& p, bool vertical) {
  const Frame& f = p.f;
  p.c.LineWidth = 1;
  const float X = std::floor(f.cx) + 0.5f, Y = std::floor(f.cy) + 0.5f;
  const float A = std::floor(f.w / 4), B = std::floor(f.h / 4);
  for (int k = -1; k <= 1; ++k) {
    const float x = X + float(k) * A, y = Y + float(k) * B;
    p.Line(x - f.w / 8, y, x + f.w / 8, y);
    if (vertical)
      p.Line(x, y - f.h / 8, x, y + f.h / 8);
  }
}

// Two 2 px segments meeting at the middle point.
void Chevron(Painter& p, float x0, float y0, float x1, float y1, float x2, float y2) {
  p.c.LineWidth = 2;
  p.Line(x0, y0, x1, y1);
  p.Line(x1, y1, x2, y2);
}

// An open box of half-size r = 0.45 s with a gap in its top, and a shaft through that gap whose
// arrowhead sits at the top for out and at the bottom otherwise.
void Tray(Painter& p, bool out) {
  const Frame& f = p.f;
  const float r = 0.45f * f.s, cx = f.cx, cy = f.cy;
  p.c.LineWidth = 1;
  p.Poly({{cx - 0.6f * r, cy - 0.3f * r},
          {cx - r, cy - 0.3f * r},
          {cx - r, cy + r},
          {cx + r, cy + r},
          {cx + r, cy - 0.3f * r},
          {cx + 0.6f * r, cy - 0.3f * r}});
  p.Line(cx, cy - 0.9f * r, cx, cy + 0.3f * r);
  if (out)
    p.Poly({{cx - 0.4f * r, cy - 0.5f * r}, {cx, cy - 0.9f * r}, {cx + 0.4f * r, cy - 0.5f * r}});
  else
    p.Poly({{cx - 0.4f * r, cy - 0.1f * r}, {cx, cy + 0.3f * r}, {cx + 0.4f * r, cy - 0.1f * r}});
}

// Six teeth, 60° apart and 4 points each: two at the root radius 24° apart, then two at the outer
// radius from 33° to 51°. A dot of radius 0.175 s in the back colour then makes the hole.
void Gear(Painter& p, COLORREF back) {
  const Frame& f = p.f;
  const float outer = 0.45f * f.s, root = 0.35f * f.s;
  D2D1_POINT_2F points[24];
  const auto at = [&](float r, float deg) {
    const float a = deg * 3.14159265f / 180.0f;
    return D2D1_POINT_2F{f.cx + r * std::cos(a), f.cy + r * std::sin(a)};
  };
  for (int k = 0; k < 6; ++k) {
    const float b = 60.0f * float(k) - 12.0f;
    points[4 * k] = at(root, b);
    points[4 * k + 1] = at(root, b + 24);
    points[4 * k + 2] = at(outer, b + 33);
    points[4 * k + 3] = at(outer, b + 51);
  }
  p.c.PolygonFill(points, 24, 0xFFFFFFFF);
  p.c.ColourSet(back);
  p.Dot(f.cx, f.cy, 0.175f * f.s);
}

// The barb at the 3 o'clock end of the circular arrows.
void BarbRight(Painter& p, float r) {
  const Frame& f = p.f;
  p.Polygon({{f.cx + r, f.cy}, {f.cx + r, f.cy - 0.8f * r}, {f.cx + 0.2f * r, f.cy}});
}

// The polygon has its top-right corner cut and an open slot 1.2 a wide that reaches b/6 above the
// bottom; the first fill closes the slot's top edge with a 1 px strip, and the second adds a small
// rectangle near the top.
void Save(Painter& p) {
  const Frame& f = p.f;
  const float a = 0.4f * f.w, b = 0.4f * f.h, cx = f.cx, cy = f.cy;
  p.Polygon({{cx + 0.75f * a, cy - b},
             {cx + a, cy - 0.75f * b},
             {cx + a, cy + b},
             {cx - a, cy + b},
             {cx - a, cy - b},
             {cx - 0.6f * a, cy - b},
             {cx - 0.6f * a, cy + b - b / 6},
             {cx + 0.6f * a, cy + b - b / 6},
             {cx + 0.6f * a, cy - b}});
  p.Fill(cx - 0.6f * a, cy - b, cx + 0.6f * a, cy - b + 1);
  p.Fill(cx + a / 16, cy - (11.0f / 12.0f) * b + 1, cx + 0.375f * a, cy - b / 3);
}

// A cross with arms of length m, line width h/15 but at least 1, and four arcs placed a quarter
// turn apart. Each arc centre lies R from the glyph centre (m²/4 + m²/5 = R²); struck adds a
// diagonal.
void Pinwheel(Painter& p, float m, bool struck) {
  const Frame& f = p.f;
  const float cx = f.cx, cy = f.cy;
  p.c.LineWidth = Width(f.h / 15);
  p.Line(cx - m, cy, cx + m, cy);
  p.Line(cx, cy - m, cx, cy + m);
  const float R = 3 * m / (2 * std::sqrt(5.0f)), u = m / std::sqrt(5.0f), g = 48.1897f;
  p.Arc(cx + m / 2, cy + u, R, 90 - g, 90 + g);
  p.Arc(cx + u, cy - m / 2, R, 180 - g, 180 + g);
  p.Arc(cx - m / 2, cy - u, R, 270 - g, 270 + g);
  p.Arc(cx - u, cy + m / 2, R, 360 - g, 360 + g);
  if (struck)
    p.Line(cx - m, cy + m, cx + m, cy - m);
}

// The curve of the spectrum glyphs; x is clamped into it.
float CurveY(const Frame& f, float x) {
  // Five knots joined by straight segments; e.g. x = cx − w/8 lies in segment 1 with t = 0.5,
  // giving y = cy − 5h/16.
  const float xs[5] = {f.cx - f.w / 2, f.cx - f.w / 4, f.cx, f.cx + f.w / 4, f.cx + f.w / 2};
  const float ys[5] = {f.cy, f.cy - f.h / 2, f.cy - f.h / 8, f.cy - f.h / 4, f.cy};
  int i = 0;
  // i stops at 3; x past either end is held by the clamp on t.
  while (i < 3 && x > xs[i + 1])
    ++i;
  const float span = xs[i + 1] - xs[i];
  // A zero span, as with w = 0, uses the left knot.
  const float t = span > 0 ? std::clamp((x - xs[i]) / span, 0.0f, 1.0f) : 0.0f;
  return ys[i] + (ys[i + 1] - ys[i]) * t;
}

void Shading(Painter& p, const ctrlGlyphColours& colours, float top, float bottom) {
  const Frame& f = p.f;
  const float half = f.h / 2;
  // Whole steps from the left edge: a float accumulator could overshoot.
  const int steps = int(std::floor(f.w)) + 1;
  for (int i = 0; i < steps; ++i) {
    const float x = f.cx - f.w / 2 + float(i);
    // Each column's colour comes from the curve value at its x divided by half the height; a
    // negative hundredths value uses the caption colour.
    const float v = CurveY(f, x) / half;
    const int hundredths = int(100 * v);
    COLORREF colour;
    if (colours.Enabled)
      colour = hundredths >= 0 ? colourBlend(colours.Caption, colours.Back, 100, unsigned(hundredths))
                               : colours.Caption;
    else
      colour = colourScale(colours.Back, unsigned(std::max(0, 50 + int(50 * v))), 100);
    p.c.ColourSet(colour);
    p.Fill(x - 0.5f, top, x + 0.5f, bottom);
  }
}

void Edge(Painter& p, bool rising) {
  const Frame& f = p.f;
  // Low, slope, high: rising puts the left plateau at cy + h/3 and the right at cy − h/3, and
  // falling swaps them.
  const float a = f.w / 6, b = rising ? f.h / 3 : -f.h / 3;
  p.c.LineWidth = 1;
  p.Poly({{f.cx - 2 * a, f.cy + b}, {f.cx - a, f.cy + b}, {f.cx + a, f.cy - b}, {f.cx + 2 * a, f.cy - b}});
}

void Padlock(Painter& p, bool locked) {
  const Frame& f = p.f;
  const float a = 0.325f * f.s;
  // The body is filled from cy + 1 down to cy + 0.4 s, its edges floored and ceiled onto whole
  // pixels.
  p.Fill(std::floor(f.cx - a), std::floor(f.cy + 1), std::ceil(f.cx + a), std::ceil(f.cy + 0.4f * f.s));
  // t is the shackle thickness and q the centre of its strokes, so their outer edges lie at a2;
  // the open lock drops the right leg and starts its arc at 20 instead of 0 degrees.
  const float a2 = std::floor(0.875f * a), c = std::floor(f.cy), t = 0.4f * a2;
  p.c.LineWidth = Width(std::floor(t));
  const float q = a2 - t / 2;
  p.Line(f.cx - q, c - t - 1, f.cx - q, c + 1);
  if (locked)
    p.Line(f.cx + q, c - t - 1, f.cx + q, c + 1);
  p.Arc(f.cx, c - t, q, locked ? 0.0f : 20.0f, 180.0f);
}

void Lens(Painter& p, uint8_t glyph, const ctrlGlyphColours& colours) {
  const Frame& f = p.f;
  const COLORREF back = colours.Back;
  // The lens is pushed toward the top left so its edge sits 1 px inside the square of side s; e.g.
  // s = 20 gives r = 7.7 and o = 1.3.
  const float r = Radius(0.4f * (f.s - 2) + 0.5f), o = f.s / 2 - r - 1;
  const float lx = f.cx - o, ly = f.cy - o;
  p.c.ColourSet(colours.Enabled ? 0x00FF00 : colourScale(back, 1, 2));
  p.Dot(lx, ly, r);
  p.c.ColourSet(colourBlend(0xD0D0D0, back, 10, colours.Enabled ? 1 : 9));
  p.Dot(lx, ly, 0.8f * r);
  const COLORREF symbol = colours.Enabled ? 0x000000 : colourScale(back, 1, 2);
  p.c.ColourSet(symbol);
  const float q = f.s / 4;
  // 47 draws a cross, 48 a bar, 49 a one-pixel rectangle outline, 50 two open '<' marks and two
  // dots, and any other number two thin vertical bars.
  switch (glyph) {
  case 47:
    p.Fill(lx - q, ly - 0.75f, lx + q, ly + 0.75f);
    p.Fill(lx - 0.75f, ly - q, lx + 0.75f, ly + q);
    break;
  case 48:
    p.Fill(lx - q, ly - 0.75f, lx + q, ly + 0.75f);
    break;
  case 49: {
    const float l = lx - q, r2 = lx + q, t = ly - 0.2f * f.s, b = ly + 0.2f * f.s;
    p.Fill(l, t, r2, t + 1);
    p.Fill(l, b - 1, r2, b);
    p.Fill(l, t, l + 1, b);
    p.Fill(r2 - 1, t, r2, b);
    break;
  }
  case 50:
    for (const float dx : {0.0f, 1.25f * q})
      p.Poly({{lx - q + dx, ly}, {lx - q / 2 + dx, ly - 0.2f * f.s}, {lx - q / 2 + dx, ly + 0.2f * f.s}});
    p.Fill(lx - 0.5f, ly - 0.1f * f.s - 0.5f, lx + 0.5f, ly - 0.1f * f.s + 0.5f);
    p.Fill(lx - 0.5f, ly + 0.1f * f.s - 0.5f, lx + 0.5f, ly + 0.1f * f.s + 0.5f);
    break;
  default: // 51
    p.Fill(lx - 2, ly - q, lx - 1, ly + q);
    p.Fill(lx + 1, ly - q, lx + 2, ly + q);
    break;
  }
  const COLORREF H = colours.Enabled ? 0x0000C0 : colourScale(symbol, 3, 4);
  // The handle runs from 0.7 r along the diagonal out to the frame's bottom-right corner, as five
  // offset lines each scaled from H by num/12.
  const float X0 = lx + 0.7f * r, Y0 = ly + 0.7f * r, X1 = f.cx + f.s / 2, Y1 = f.cy + f.s / 2;
  struct Stroke {
    unsigned num;
    float x0, y0, x1, y1;
  };
  const Stroke strokes[] = {
      {18, X0 + 1, Y0 - 1, X1, Y1 - 2}, {15, X0, Y0 - 1, X1, Y1 - 1}, {12, X0, Y0, X1 - 1, Y1 - 1},
      {9, X0 - 1, Y0, X1 - 1, Y1},      {6, X0 - 1, Y0 + 1, X1 - 2, Y1},
  };
  for (const Stroke& s : strokes) {
    p.c.ColourSet(colourScale(H, s.num, 12));
    p.Line(s.x0, s.y0, s.x1, s.y1);
  }
}

} // namespace

// Valid numbers are 1–23, 26–43 and 47–51.
bool ctrlGlyphValid(uint8_t glyph) {
  return (glyph >= 1 && glyph <= 23) || (glyph >= 26 && glyph <= 43) || (glyph >= 47 && glyph <= 51);
}

bool ctrlGlyphDraw(Canvas& canvas, uint8_t glyph, const RECT& client,
                   const ctrlGlyphColours& colours) {
  // Invalid numbers draw nothing and report true.
  if (!ctrlGlyphValid(glyph))
    return true;
  Frame f;
  f.left = float(client.left);
  f.top = float(client.top);
  f.right = float(client.right);
  f.bottom = float(client.bottom);
  f.w = f.right - f.left;
  f.h = f.bottom - f.top;
  f.cx = (f.left + f.right) / 2;
  f.cy = (f.top + f.bottom) / 2;
  f.s = std::min(f.w, f.h);
  const bool lens = glyph >= 47;
  // A rectangle under 2 px draws nothing but returns what a real draw of that number would return.
  if (!(f.w >= 2 && f.h >= 2))
    return !lens;
  Painter p(canvas, f);
  if (lens) {
    Lens(p, glyph, colours);
    return false;
  }
  const COLORREF back = colours.Back;
  canvas.ColourSet(colours.Enabled ? colours.Glyph : colourScale(back, 1, 2));
  const float cx = f.cx, cy = f.cy, w = f.w, h = f.h, s = f.s;
  switch (glyph) {
  case 1:
    Plus(p, true);
    break;
  case 2:
    Triple(p, true);
    break;
  case 3:
    Plus(p, false);
    break;
  case 4:
    Triple(p, false);
    break;
  case 5: {
    // A question mark in the caption colour at 0.8 s; disabled blends back and caption instead.
    canvas.FontSizeSet(0.8f * s);
    canvas.FontStyleSet(1);
    canvas.ColourSet(colours.Enabled ? colours.Caption : colourBlend(back, colours.Caption, 2, 1));
    canvas.TextDraw(&client, "?", 0x0F, 1, &client);
    break;
  }
  case 6:
  case 7:
    Chevron(p, cx - w / 4, cy + h / 4, cx, cy - h / 4, cx + w / 4, cy + h / 4);
    if (glyph == 7)
      p.Line(cx - w / 4, cy - h / 4, cx + w / 4, cy - h / 4);
    break;
  case 8:
  case 9:
    Chevron(p, cx - w / 4, cy - h / 4, cx, cy + h / 4, cx + w / 4, cy - h / 4);
    if (glyph == 9)
      p.Line(cx - w / 4, cy + h / 4, cx + w / 4, cy + h / 4);
    break;
  case 10:
    Chevron(p, cx + w / 4, cy - h / 4, cx - w / 4, cy, cx + w / 4, cy + h / 4);
    break;
  case 11:
    Chevron(p, cx - w / 4, cy - h / 4, cx + w / 4, cy, cx - w / 4, cy + h / 4);
    break;
  case 12:
    p.Dot(cx, cy, 0.125f * s);
    break;
  case 13:
    p.Dot(cx, cy, 0.25f * s);
    break;
  case 14: {
    // An outlined rectangle with stroke t (0.4 of the smaller half-extent, floored, at least 1),
    // plus a line a third of the way into the lower half.
    const float a = 0.4f * w, b = 0.4f * h, t = 0.4f * std::min(a, b);
    canvas.LineWidth = Width(std::floor(t));
    canvas.RectDraw(cx - a, cy - b, cx + a, cy + b);
    p.Line(cx - a + t / 2, cy + b / 3, cx + a - t / 2, cy + b / 3);
    break;
  }
  case 15:
  case 16:
    Tray(p, glyph == 15);
    break;
  case 17:
    Gear(p, back);
    break;
  case 18: {
    const float r = 0.3f * s;
    canvas.LineWidth = 1;
    // Two arcs with barbs at opposite ends, the second barb mirrored through the centre.
    p.Arc(cx, cy, r, 0, 150);
    BarbRight(p, r);
    p.Arc(cx, cy, r, 180, 330);
    p.Polygon({{cx - r, cy}, {cx - r, cy + 0.8f * r}, {cx - 0.2f * r, cy}});
    break;
  }
  case 19:
    Save(p);
    break;
  case 20:
    p.Polygon({{cx - w / 4, cy - h / 4}, {cx + w / 4, cy}, {cx - w / 4, cy + h / 4}});
    break;
  case 21:
    // Radius s/2 − 3, held at 0.5 or above for small s.
    p.Dot(cx, cy, s / 2 - 3);
    break;
  case 22: {
    // Two bars with whole-pixel edges and a gap of about w/6 between them.
    const float t = std::floor(cy - h / 4), b = std::ceil(cy + h / 4);
    p.Fill(std::floor(cx - w / 4), t, std::ceil(cx - w / 12), b);
    p.Fill(std::floor(cx + w / 12), t, std::ceil(cx + w / 4), b);
    break;
  }
  case 23:
    p.Fill(std::floor(cx - w / 4), std::floor(cy - h / 4), std::ceil(cx + w / 4), std::ceil(cy + h / 4));
    break;
  case 26: {
    const float r = 0.3f * s;
    canvas.LineWidth = 1;
    p.Arc(cx, cy, r, 0, 300);
    BarbRight(p, r);
    break;
  }
  case 27: {
    // A triangle outline pointing right, drawn at 2 px.
    const float m = 0.375f * s;
    canvas.LineWidth = 2;
    p.Line(cx - m, cy - m, cx + m, cy);
    p.Line(cx + m, cy, cx - m, cy + m);
    p.Line(cx - m, cy + m, cx - m, cy - m);
    break;
  }
  case 28:
    Pinwheel(p, 0.4f * s, false);
    break;
  case 29:
    Pinwheel(p, 0.25f * s, false);
    break;
  case 30:
  case 31:
    Pinwheel(p, 0.325f * s, glyph == 31);
    break;
  case 32: {
    const float r = 0.1875f * s;
    canvas.LineWidth = 1;
    // Three wavy lines, each made of two half circles of radius r.
    for (const float y : {cy - r, cy, cy + r}) {
      p.Arc(cx - r, y, r, 0, 180);
      p.Arc(cx + r, y, r, 180, 360);
    }
    break;
  }
  case 33: {
    const float m = 0.375f * s, t = m / 3;
    canvas.LineWidth = 2;
    p.Poly({{cx - m, cy - m},
            {cx - 2 * t, cy - m},
            {cx - t, cy + m},
            {cx + t, cy + m},
            {cx + 2 * t, cy - m},
            {cx + m, cy - m}});
    break;
  }
  case 34:
  case 35:
    // A polyline across the full width; 35 adds a line at cy in its own colour.
    p.Poly({{cx - w / 2, cy + h / 2},
            {cx - w / 4, cy - h / 2},
            {cx, cy + h / 4},
            {cx + w / 4, cy - h / 4},
            {cx + w / 2, cy + h / 2}});
    if (glyph == 35) {
      canvas.ColourSet(colours.Enabled ? 0x0000FF : colourScale(back, 1, 3));
      p.Line(cx - w / 2, cy, cx + w / 2, cy);
    }
    break;
  case 36:
    p.Poly({{cx - w / 2, cy}, {cx - w / 4, cy - h / 2}, {cx, cy - h / 8}, {cx + w / 4, cy - h / 4}, {cx + w / 2, cy}});
    // The curve is drawn, then shaded below it from cy + 1.
    Shading(p, colours, std::ceil(cy + 1) - 0.5f, std::ceil(cy + h / 2) + 0.5f);
    break;
  case 37:
    Shading(p, colours, std::ceil(cy - h / 2) - 0.5f, std::ceil(cy + h / 2) + 0.5f);
    break;
  case 38:
  case 39:
    Edge(p, glyph == 38);
    break;
  case 40:
    Edge(p, true);
    Edge(p, false);
    break;
  case 41:
  case 42:
    Padlock(p, glyph == 41);
    break;
  case 43: {
    // A diagonal cross with arms 0.3 s and a line width of 0.35 of that, floored, at least 1.
    const double d = 0.3 * double(s);
    canvas.LineWidth = Width(float(std::floor(0.35 * d)));
    const float df = float(d);
    p.Line(cx - df, cy - df, cx + df, cy + df);
    p.Line(cx - df, cy + df, cx + df, cy - df);
    break;
  }
  default:
    break;
  }
  // Every non-lens number ends here with true.
  return true;
}
