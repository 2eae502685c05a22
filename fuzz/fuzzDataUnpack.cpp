// The image decompressor on arbitrary input: it fails cleanly or hands out
// a buffer that holds what it reports.
#include "foundation/dataUnpack.h"
#include "foundation/mem.h"
#include "fuzz/fuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t length = 12345;
  if (!dataUnpack(data, size, &out, &length)) {
    FUZZ_CHECK(out == reinterpret_cast<uint8_t*>(1) && length == 12345);
    return 0;
  }
  FUZZ_CHECK(length <= dataUnpackMaxOutput);
  FUZZ_CHECK((out == nullptr) == (length == 0));
  if (length > 0) {
    volatile uint8_t sink = out[0] ^ out[length - 1]; // both ends are readable
    (void)sink;
  }
  memFree(out);
  return 0;
}
