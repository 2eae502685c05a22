// The settings file parser on arbitrary text: what it writes back reads
// again as the same file. (Not when the written file starts with a
// byte-order mark, which reading drops: only a first line that began with
// NULs before the mark can get there.)
#include "foundation/settingsText.h"
#include "fuzz/fuzzCommon.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<settingsText::Section> sections;
  if (!settingsText::Parse(reinterpret_cast<const char*>(data), size, sections)) {
    FUZZ_CHECK(sections.empty());
    return 0;
  }
  const std::string text = settingsText::Compose(sections);
  if (text.starts_with("\xEF\xBB\xBF"))
    return 0;
  std::vector<settingsText::Section> again;
  FUZZ_CHECK(settingsText::Parse(text.data(), text.size(), again));
  FUZZ_CHECK(settingsText::Compose(again) == text);
  return 0;
}
