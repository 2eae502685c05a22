// Static text: the caption drawn in a text format of the owner's choice and
// a text colour (a COLORREF or a theme code), on the parent's background,
// optionally wrapped at blanks to the width (style 0x80) and optionally
// measuring itself for the owner's layout (creation flag 0x01).
#pragma once

#include <cstdint>
#include <string>

#include "gui/ctrlWindow.h"

class ctrlLabel : public ctrlWindow {
public:
  // Wraps the text at blanks to the client width.
  static constexpr unsigned StyleWrap = 0x80;

  // Text colour codes.
  static constexpr int32_t TextColourTheme = -1;
  static constexpr int32_t TextColourCaption = -4;
  static constexpr int32_t TextColourField = -5;
  static constexpr int32_t TextColourHighlight = -6;

  // format: the TextDraw flags (low byte).
  ctrlLabel(ctrlWindow* parent, const std::string& text, unsigned format, unsigned flags);
  ctrlLabel(ctrlWindow* parent, const char* text, unsigned format, unsigned flags);

  void TextColourSet(int32_t colour);
  int32_t TextColour() const { return textColour_; }
  unsigned Format() const { return format_; }
  // The colour the text is drawn in when enabled.
  COLORREF TextColourResolved() const;

  // ---- ctrlWindow ----
  ~ctrlLabel() override;
  void Paint() override;

private:
  unsigned format_ = 0;
  int32_t textColour_ = -1;
};
