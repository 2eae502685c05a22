// The TSIP decoder on arbitrary receiver bytes, with a send callback so that
// identification and the receivers' set-up run, and the commands a view
// gives in the middle of the stream.
#include "engine/tsip/gnssTSIP.h"
#include "fuzz/fuzzCommon.h"

namespace {

// Fixed clocks: a crash must reproduce from its input alone. Each poll check
// finds a second gone by, so the polls are sent too.
class FuzzTSIP : public gnssTSIP {
public:
  using gnssTSIP::gnssTSIP;

protected:
  int64_t SteadyNs() const override { return now_ += PollIntervalNs; }
  uint32_t TodayJulianDay() const override { return 2460828; } // 1 June 2025

private:
  mutable int64_t now_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzTSIP d;
  d.OnSend = [](const uint8_t* bytes, size_t length) {
    FUZZ_CHECK(bytes != nullptr && length >= 4);
  };
  d.Probe();
  const size_t half = size / 2;
  FuzzFeed(d, data, half);
  if (half > 0) {
    d.DynamicsSet(data[0] & 3);
    d.PPSEnable(data[0] >> 2 & 1);
    if (data[0] & 0x80)
      d.Reset();
  }
  FuzzFeed(d, data + half, size - half);
  FUZZ_CHECK(d.packet.size() <= gnssTSIP::PacketMax + 1);
  return 0;
}
