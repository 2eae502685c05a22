// A circular arc as cubic Bézier segments. Direct2D's own arc segment is
// not drawn by every implementation of it, while Béziers are, and look the
// same.
#pragma once

struct canvasPoint {
  float x = 0;
  float y = 0;
};

// Start point, then three points (two controls and the end) per segment;
// each segment spans at most a quarter turn.
struct canvasArcPath {
  unsigned Segments = 0; // 0: nothing to draw
  canvasPoint Start;
  canvasPoint Points[12];
};

// Angles in degrees grow counter-clockwise on the screen (y down), 0 to the
// right. The arc runs counter-clockwise from the start angle to the end
// angle, less than a whole turn: angles a whole number of turns apart
// (equal ones included) and NaN give no segments.
canvasArcPath canvasArcBeziers(float cx, float cy, float r, float startDeg, float endDeg);
