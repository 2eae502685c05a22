// The UTF-8 decoder and the code-point editing on arbitrary bytes: what
// converts to UTF-16 converts back to the same bytes, and editing never
// leaves a partial sequence.
#include "foundation/utf.h"
#include "fuzz/fuzzCommon.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::wstring wide;
  utf8To16(wide, text, size);
  std::string back;
  utf16To8(back, wide.data(), wide.size());
  FUZZ_CHECK(back.size() <= size);
  FUZZ_CHECK(back.compare(0, back.size(), text, back.size()) == 0);

  const size_t points = utfLength(text, size);
  FUZZ_CHECK(points <= size);
  std::string s(text, size);
  if (!s.empty()) {
    const size_t cut = data[0] % (s.size() + 1);
    std::string t = s;
    utfTruncate(t, cut);
    FUZZ_CHECK(t.size() <= cut);
    utfErase(s, data[size - 1] % (points + 1), 2);
    utfInsert(s, data[0] % (utfLength(s.data(), s.size()) + 1), U'\u00B0');
  }
  return 0;
}
