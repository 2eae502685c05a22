// The program-wide look: default colours, border styles and widths, the
// default font, and the scale of the window being painted.
#pragma once

#include <cstdint>
#include <string>

#include "gui/colour.h"

namespace ctrlTheme {

// Default background and frame of every window (colour code -1), and the
// tab strip.
inline constexpr COLORREF DefaultColour = 0x604040;
// The theme background (code -5); lists, edits and grids sit on it.
inline constexpr COLORREF BackgroundColour = 0x000000;
inline constexpr COLORREF GraphBackColour = 0x000000;
// Buttons, slider parts and grid header cells.
inline constexpr COLORREF FaceColour = 0x806060;
inline constexpr COLORREF CaptionColour = 0xFFFFFF;
inline constexpr COLORREF TextColour = 0x00C0FF;
inline constexpr COLORREF FieldTextColour = 0x00C0FF;
inline constexpr COLORREF HighlightTextColour = 0xFFFF00;
inline constexpr COLORREF FieldFrameColour = 0xC08080;
inline constexpr uint8_t FieldBorderStyle = 1;
inline constexpr unsigned FieldBorderWidth = 1;
inline constexpr COLORREF SelectionColour = 0x004860;
inline constexpr COLORREF SelectionTextColour = 0x00C0FF;
inline constexpr COLORREF CaretColour = 0xFFFFFF;
inline constexpr uint8_t GridHeaderBorderStyle = 3;
inline constexpr COLORREF GridLineColour = 0x808080;
inline constexpr uint8_t PanelBorderStyle = 2;
inline constexpr unsigned BorderWidth = 1;
inline constexpr COLORREF GraphGridColour = 0x005000;
inline constexpr COLORREF GraphBandColour = 0xC0C0C0;
inline constexpr COLORREF GraphLabelColour = 0x009000;
inline constexpr COLORREF GraphCursorColour = 0x0000FF;
inline constexpr COLORREF TraceColour = 0xFFFFFF;
inline constexpr COLORREF TraceColourAlt = 0x00FFFF;
inline constexpr COLORREF TabActiveColour = 0xFFFF00;
inline constexpr COLORREF TabCaptionColour = 0xFFFFFF;
inline constexpr unsigned PagePadding = 1;
inline constexpr uint8_t PaneBorderStyle = 2;
inline constexpr unsigned PaneBorderWidth = 1;
inline constexpr unsigned SplitterBarWidth = 4;

// Family of every canvas without a font of its own.
extern const std::string FontName;
// Pixels at 96 DPI; list rows are the truncated size plus 4 high.
inline constexpr float FontSize = 11.0f;
// Bit 0x01 bold, 0x02 italic.
inline constexpr uint8_t FontStyle = 0;

} // namespace ctrlTheme

// The DPI of the window being painted over 96 (1.0 for windows that are not
// DPI-aware). Set before each paint and read by layouts and paints, on the
// GUI thread only.
extern float uiScale;
