// numStrToF64 on arbitrary text: it never reads past the terminating zero
// and reports an end inside the text.
#include "foundation/num.h"
#include "fuzz/fuzzCommon.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  const size_t length = std::strlen(text.get());
  for (bool dotOnly : {true, false}) {
    const char* end = nullptr;
    const double value = numStrToF64(text.get(), &end, dotOnly);
    FUZZ_CHECK(end >= text.get() && end <= text.get() + length);
    FUZZ_CHECK(end != text.get() || value == 0);
  }
  return 0;
}
