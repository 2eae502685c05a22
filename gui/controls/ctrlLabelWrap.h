// Word wrap of a label's text at blanks (U+0020), with "\n" as a hard
// break. Platform-neutral: the caller measures.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Width in pixels of text[0, len).
using ctrlLabelMeasure = std::function<unsigned(const char* text, size_t len)>;

// Breaks each line at the last blank before which it still fits `width`
// (a line no wider than the width fits); a word wider than the width stays
// whole on its line. Blanks that start a broken line are dropped; trailing
// blanks go.
std::string ctrlLabelWrap(std::string text, unsigned width, const ctrlLabelMeasure& measure);
