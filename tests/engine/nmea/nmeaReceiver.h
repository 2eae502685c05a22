// The NMEA decoder's test fixture: a decoder with its callbacks captured,
// and sentences framed as a talker frames them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/nmea/gnssNMEA.h"

namespace nmeatest {

// The decoder with a steady clock the test moves.
class TestNMEA : public gnssNMEA {
public:
  int64_t nowNs = 1000000000000;

protected:
  int64_t SteadyNs() const override { return nowNs; }
};

// A decoder with its callbacks captured.
struct Receiver {
  TestNMEA nmea;
  int decoded = 0;
  std::vector<std::string> sent;

  Receiver() {
    nmea.OnDecoded = [this] { ++decoded; };
    nmea.OnSend = [this](const uint8_t* data, size_t length) {
      sent.emplace_back(reinterpret_cast<const char*>(data), length);
    };
  }
  void Feed(std::string_view bytes) {
    nmea.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
};

// "$", body, "*", checksum, CR LF: the framing every NMEA talker uses.
inline std::string Line(std::string_view body) {
  unsigned sum = 0;
  for (char c : body)
    sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + std::string(body) + tail;
}

// Published example sentences (NMEA 0183 reference).
inline const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
inline const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

} // namespace nmeatest
