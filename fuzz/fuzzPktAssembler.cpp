// Remote-control message assembly from a stream that arrives in pieces of
// any size: a whole message always has its announced length, nothing is
// read past a message, and an oversize announcement stops the stream.
#include "engine/net/pktAssembler.h"
#include "fuzz/fuzzCommon.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pktAssembler a;
  size_t pos = 0;
  size_t piece = 1;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    size_t given = 0;
    const pktAssembler::Step step = a.Receive([&](uint8_t* into, size_t most) {
      const size_t n = std::min({most, piece, size - pos});
      std::memcpy(into, data + pos, n);
      pos += n;
      given = n;
      return n;
    });
    piece = piece * 5 % 1031 + 1;
    if (step == pktAssembler::Step::Oversize) {
      FUZZ_CHECK(a.Message()->length > pktAssembler::maxBody);
      break;
    }
    if (step == pktAssembler::Step::Complete) {
      FUZZ_CHECK(a.Size() == sizeof(pktMsgHead) + a.Message()->length);
      FUZZ_CHECK(a.Capacity() >= a.Size());
      a.Clear();
    }
    if (pos == size && given == 0)
      break;
  }
  return 0;
}
