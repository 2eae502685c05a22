// Receiver messages and byte searches for the connection manager's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/ubx/ubxFrames.h"

namespace commtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// "$" body "*" checksum CR LF.
inline Bytes Nmea(const std::string& body) {
  uint8_t sum = 0;
  for (char c : body)
    sum ^= static_cast<uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return Text("$" + body + tail);
}

inline const std::string kGGA = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

// Sync, class, id, length, payload, Fletcher check.
inline Bytes Ubx(uint8_t cls, uint8_t id, const Bytes& payload) {
  return ubxtest::Frame(cls, id, payload);
}

// NAV-POSLLH of a fix near Munich.
inline Bytes NavPosLLH() {
  Bytes p(28, 0);
  const int32_t values[] = {0, 115166667, 480643000, 600000, 545400, 1000, 1500};
  std::memcpy(p.data(), values, sizeof values);
  return Ubx(0x01, 0x02, p);
}

// MON-VER of a u-blox 8 at protocol 18.00.
inline Bytes MonVer() {
  Bytes p(40, 0);
  const char sw[] = "ROM CORE 3.01 (107888)";
  const char hw[] = "00080000";
  std::memcpy(p.data(), sw, sizeof sw - 1);
  std::memcpy(p.data() + 30, hw, sizeof hw - 1);
  Bytes ext(30, 0);
  const char protver[] = "PROTVER=18.00";
  std::memcpy(ext.data(), protver, sizeof protver - 1);
  p.insert(p.end(), ext.begin(), ext.end());
  return Ubx(0x0A, 0x04, p);
}

inline const Bytes kMonVerPoll = Ubx(0x0A, 0x04, {});

// DLE, id, data with DLE doubled, DLE, ETX.
inline Bytes Tsip(uint8_t id, const Bytes& data) {
  Bytes out = {0x10, id};
  for (uint8_t b : data) {
    out.push_back(b);
    if (b == 0x10)
      out.push_back(0x10);
  }
  out.push_back(0x10);
  out.push_back(0x03);
  return out;
}

inline const Bytes kTsipHardwareQuery = Tsip(0x1C, {0x03});
// 8E-4A: PPS on, UTC time base, as the decoder sends its stored switch.
inline const Bytes kTsipPpsOnPrefix = {0x10, 0x8E, 0x4A, 0x01};

inline size_t CountOf(const Bytes& haystack, const Bytes& needle, size_t from = 0) {
  size_t n = 0;
  for (auto at = haystack.begin() + std::min(from, haystack.size());;) {
    at = std::search(at, haystack.end(), needle.begin(), needle.end());
    if (at == haystack.end())
      return n;
    ++n;
    at += needle.size();
  }
}

inline bool Contains(const Bytes& haystack, const Bytes& needle, size_t from = 0) {
  if (from > haystack.size())
    return false;
  return std::search(haystack.begin() + from, haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

} // namespace commtest
