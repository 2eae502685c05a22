// The vector pictures a button can show instead of its caption. They are
// computed from the client rectangle at every paint, so they scale with
// the button; any canvas can draw them (a WIC bitmap in the tests).
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/Canvas.h"

// The colours a glyph is drawn in, resolved by the button.
struct ctrlGlyphColours {
  COLORREF Glyph = 0xFFFFFF;   // the glyph colour of an enabled button
  COLORREF Caption = 0xFFFFFF; // the caption colour (the help glyph, the shading)
  COLORREF Back = 0x806060;    // the face as painted now
  bool Enabled = true;
};

// Whether the number has a drawing.
bool ctrlGlyphValid(uint8_t glyph);
// Draws the glyph inside `client` (the current line width and font of the
// canvas may change, as for the button's own paint). Unknown numbers and
// rectangles below 2 px draw nothing. True when the owner's content size
// is to become 0 x 0 (every glyph but the lens group; unknown numbers too).
bool ctrlGlyphDraw(Canvas& canvas, uint8_t glyph, const RECT& client,
                   const ctrlGlyphColours& colours);
