// Colour values and the two colour functions the controls shade and mix
// with.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windef.h>
#else
// 0x00BBGGRR, as on Windows.
using COLORREF = uint32_t;
#endif

// Every byte (all four) times num/den, saturating at 255. Fractions of 256
// and more are outside the range (den would reduce to 0; taken as 1).
COLORREF colourScale(COLORREF colour, unsigned num, unsigned den);

// Every byte c0 + (c1 - c0) x num/den, clamped to 0..255. The denominator
// comes first. Fractions above 1 move beyond c1; fractions of 128 and more
// are outside the range (den would reduce to 0; taken as 1).
COLORREF colourBlend(COLORREF c0, COLORREF c1, unsigned den, unsigned num);
