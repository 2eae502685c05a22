/*
 * Draws the caption in a resolved text colour, using the low byte of the format as TextDraw flags,
 * on the parent's background. With StyleWrap, the text is first wrapped by ctrlLabelWrap, which
 * measures through TextSize. With FlagAutoSize, each paint records the window size that would fit
 * the text.
 */
#include "gui/controls/ctrlLabel.h"

#include "gui/controls/ctrlLabelWrap.h"

ctrlLabel::ctrlLabel(ctrlWindow* parent, const std::string& text, unsigned format, unsigned flags)
    : ctrlLabel(parent, text.c_str(), format, flags) {}

ctrlLabel::ctrlLabel(ctrlWindow* parent, const char* text, unsigned format, unsigned flags)
    : ctrlWindow(parent, 0, 0, 10, 10, flags | FlagOwnStyles), format_(format) {
  BackColourSet(-2);
  CaptionSet(text);
}

ctrlLabel::~ctrlLabel() = default;

void ctrlLabel::TextColourSet(int32_t colour) {
  if (colour == textColour_)
    return;
  textColour_ = colour;
  Invalidate(true);
}

// The four codes map to theme colours; any other value, negative ones included, is used as a
// COLORREF.
COLORREF ctrlLabel::TextColourResolved() const {
  switch (textColour_) {
  case TextColourTheme:
    return ctrlTheme::TextColour;
  case TextColourCaption:
    return ctrlTheme::CaptionColour;
  case TextColourField:
    return ctrlTheme::FieldTextColour;
  case TextColourHighlight:
    return ctrlTheme::HighlightTextColour;
  default:
    return COLORREF(textColour_);
  }
}

void ctrlLabel::Paint() {
  ctrlWindow::Paint();
  ColourSet(TextColourResolved(), true);
  const uint8_t flags = uint8_t(format_ & 0xFF);
  std::string wrapped;
  const std::string* text = &caption_;
  if (Style() & StyleWrap) {
    const unsigned available = unsigned(std::max<LONG>(0, client_.right - client_.left));
    wrapped = ctrlLabelWrap(caption_, available,
                            [this](const char* s, size_t n) { return n ? TextSize(s, n).Width : 0u; });
    text = &wrapped;
  }
  TextDraw(&client_, text->c_str(), flags, text->size(), nullptr);
  if (flags_ & FlagAutoSize) {
    TextExtent size = text->empty() ? TextExtent{} : TextSize(text->c_str(), text->size());
    // Thick text takes two more pixels each way.
    if (flags & Canvas::TextThick) {
      size.Height += 2;
      size.Width += 2;
    }
    // Content size is the window size less the client size plus the text size, so borders and
    // padding are kept. The unsigned sums wrap and come out right: height 30, client 20 and text
    // 14 give 24.
    contentHeight_ = uint32_t(client_.top - client_.bottom) + height_ + size.Height;
    contentWidth_ = width_ - uint32_t(client_.right - client_.left) + size.Width;
  }
}
