// The NMEA decoder on arbitrary receiver bytes, with a send callback so that
// identification answers, and a reset in the middle of the stream.
#include "engine/nmea/gnssNMEA.h"
#include "fuzz/fuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gnssNMEA d;
  size_t sent = 0;
  d.OnSend = [&sent](const uint8_t* bytes, size_t length) {
    FUZZ_CHECK(bytes != nullptr && length > 0);
    sent += length;
  };
  d.OnDecoded = [&d] { FUZZ_CHECK(d.sentence.empty()); };
  d.Probe();
  const size_t half = size / 2;
  FuzzFeed(d, data, half);
  FUZZ_CHECK(d.sentence.size() <= gnssNMEA::SentenceMax);
  if (half > 0 && data[0] & 1)
    d.Reset();
  FuzzFeed(d, data + half, size - half);
  FUZZ_CHECK(d.sentence.size() <= gnssNMEA::SentenceMax);
  FUZZ_CHECK(d.pendingSatellites.size() <= gnssNMEA::PendingMax);
  return 0;
}
