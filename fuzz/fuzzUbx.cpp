// The UBX decoder on arbitrary receiver bytes, with a send callback so that
// identification and the configuration sequence run as far as the bytes
// answer them, and the view's requests raised in the middle of the stream.
#include "engine/ubx/gnssUBX.h"
#include "fuzz/fuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gnssUBX d;
  d.OnSend = [](const uint8_t* bytes, size_t length) {
    FUZZ_CHECK(bytes != nullptr && length >= 8 && bytes[0] == 0xB5 && bytes[1] == 0x62);
  };
  d.OnRFSpectrum = [](uint64_t, const float* levels, uint64_t count, double, double, float,
                      float) {
    float sum = 0;
    for (uint64_t i = 0; i < count; ++i)
      sum += levels[i]; // every level must be readable
    (void)sum;
  };
  d.Probe();
  const size_t half = size / 2;
  FuzzFeed(d, data, half);
  if (half >= 3) {
    const uint32_t bits = data[0] | data[1] << 8 | data[2] << 16;
    const auto b = [bits](int n) { return (bits >> n & 1) != 0; };
    d.GNSSSelect(b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11),
                 b(12), b(13), b(14), b(15), b(16), b(17), b(18));
    d.duty.store(static_cast<float>(data[1]) / 255.0f);
    d.rate.store(static_cast<float>(data[2] % 10 + 1));
    d.TimePulseRequest();
    d.SpectrumRequest();
  }
  FuzzFeed(d, data + half, size - half);
  return 0;
}
