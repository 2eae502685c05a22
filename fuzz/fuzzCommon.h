// Shared by the libFuzzer targets: a failed invariant is a crash, so the
// fuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

// Feeds data in pieces whose sizes follow from the data itself, so that the
// framers see packets split at every kind of place.
template <typename Decoder>
void FuzzFeed(Decoder& d, const uint8_t* data, size_t size) {
  size_t pos = 0;
  size_t step = size > 0 ? data[0] % 67 + 1 : 1;
  while (pos < size) {
    const size_t n = step < size - pos ? step : size - pos;
    d.Parse(data + pos, n);
    pos += n;
    step = step * 7 % 67 + 1;
  }
}
