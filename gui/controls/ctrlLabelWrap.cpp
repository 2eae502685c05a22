#include "gui/controls/ctrlLabelWrap.h"

namespace {

// Wraps one line (no line feed inside) in place.
void WrapLine(std::string& line, unsigned width, const ctrlLabelMeasure& measure) {
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  if (measure(line.data(), line.size()) <= width || line.find(' ') == std::string::npos)
    return;
  size_t i = 0;
  while (i < line.size()) {
    if (measure(line.data() + i, line.size() - i) <= width)
      return;
    size_t lead = i;
    while (lead < line.size() && line[lead] == ' ')
      ++lead;
    line.erase(i, lead - i);
    const size_t first = line.find(' ', i);
    if (first == std::string::npos)
      return;
    // The last blank before which the line still fits; the first blank
    // when even the first word does not.
    size_t k = first;
    for (size_t j = line.find(' ', first + 1); j != std::string::npos; j = line.find(' ', j + 1)) {
      if (line[j - 1] == ' ')
        continue; // only the end of a word is a place to break
      if (measure(line.data() + i, j - i) > width)
        break;
      k = j;
    }
    line[k] = '\n';
    i = k + 1;
  }
}

} // namespace

std::string ctrlLabelWrap(std::string text, unsigned width, const ctrlLabelMeasure& measure) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    WrapLine(line, width, measure);
    out += line;
    if (end == std::string::npos)
      break;
    out += '\n';
    start = end + 1;
  }
  return out;
}
