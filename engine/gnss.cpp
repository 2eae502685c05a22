/*
 * Holds what every receiver model shares: name lookups, resets of reported values, the satellite
 * list guarded by dataLock, and a counter of valid NMEA sentences. The list changes only when a
 * whole vector is swapped under the lock, and readers take a copy under the same lock.
 * gnssSentenceCount keeps its partial line between Feed calls, so a sentence split across received
 * blocks is still counted once, by End.
 */
#include "engine/gnss.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const char* const kModelNames[gnss::ModelCount] = {
    "Unknown",
    "Generic NMEA",
    "NVS NV08C-CSM v5.1",
    "Trimble\u00AE Acutime\u2122 Gold",
    "Trimble\u00AE Lassen-SK8\u2122",
    "Trimble\u00AE Resolution T\u00AE",
    "Generic u-blox",
    "u-blox 7",
    "u-blox 8/M8",
    "u-blox 9/M9",
    "u-blox Neo-M9N",
    "u-blox Zed-F9R",
    "u-blox 10/M10",
    "u-blox Max-M10S",
    "u-blox Neo-F10N",
};

const char* const kSignalNames[gnss::SignalCount] = {
    "",
    // BeiDou
    "B1 C", "B1 Cd", "B1 Cp", "B1I", "B1I D1", "B1I D2", "B2 a", "B2 ad", "B2 ap",
    "B2I", "B2I D1", "B2I D2", "B3I", "B3I D1", "B3I D2",
    // Galileo
    "E1", "E1 B", "E1 C", "E5 a", "E5 aI", "E5 aQ", "E5 b", "E5 bI", "E5 bQ",
    "E6 A", "E6 B", "E6 B/C", "E6 C",
    // GLONASS
    "L1 OF", "L2 OF",
    // GPS
    "L1C/A", "L2 CL", "L2 CM", "L5 I", "L5 Q",
    // NavIC
    "L5 A",
    // QZSS
    "L1C/A", "L1S", "L2 CL", "L2 CM", "L5 I", "L5 Q",
    // SBAS
    "L1C/A",
};

} // namespace

gnss::gnss() {
  syncLock::Guard guard(dataLock);
  satellites.clear();
}

gnss::~gnss() = default;

// Probe clears the model and its validity but keeps the last position values; Forget clears those
// values but keeps the model.
void gnss::Probe() {
  validity = 0;
  model = ModelUnknown;
  // Swapping in an empty vector leaves the old entries in empty, which frees them at scope end,
  // after the lock is released.
  std::vector<VisSat> empty;
  SatellitesSwap(empty);
}

void gnss::Forget() {
  altitude = latitude = longitude = timeOfDay = Unreported;
  hdop = pdop = vdop = geoidSeparation = speed = track = UnreportedF;
  year = 0;
  month = 0;
  day = 0;
  validity = 0;
  std::vector<VisSat> empty;
  SatellitesSwap(empty);
}

void gnss::DynamicsSet(uint8_t) {}

const char* gnss::ModelName() const { return ModelName(model); }

// Out-of-range values get the first name.
const char* gnss::ModelName(uint8_t value) {
  return value < ModelCount ? kModelNames[value] : kModelNames[0];
}

const char* gnss::SignalName(Signal signal) {
  return signal < SignalCount ? kSignalNames[signal] : "";
}

void gnss::SatellitesSwap(std::vector<VisSat>& list) {
  {
    syncLock::Guard guard(dataLock);
    satellites.swap(list);
  }
  // list now holds the old entries; the caller frees them outside the lock.
}

std::vector<gnss::VisSat> gnss::SatellitesCopy() {
  syncLock::Guard guard(dataLock);
  return satellites;
}

// A line ends at CR or LF, and its '$' is not stored. After a CR, the following LF finds no
// sentence open and is skipped by the search for the next '$'. A byte outside printable ASCII, or
// a line reaching LineMax, drops the sentence until the next '$'.
uint32_t gnssSentenceCount::Feed(const uint8_t* data, size_t length) {
  uint32_t checked = 0;
  size_t i = 0;
  while (i < length) {
    if (!in_) {
      const void* start = std::memchr(data + i, '$', length - i);
      if (!start)
        break;
      i = size_t(static_cast<const uint8_t*>(start) - data) + 1;
      in_ = true;
      size_ = 0;
      continue;
    }
    const uint8_t b = data[i++];
    if (b == '\r' || b == '\n') {
      checked += End();
      in_ = false;
    } else if (b == '$') {
      size_ = 0; // a sentence cut short
    } else if (b < 0x20 || b > 0x7E || size_ == LineMax) {
      in_ = false; // binary, or too long: no sentence
    } else {
      line_[size_++] = char(b);
    }
  }
  return checked;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

// XOR does not depend on order, so folding the eight byte lanes gives the XOR of every byte before
// '*'. Seeding the sum with the stated value makes a match give 0: for "A*41", 'A' is 0x41 and
// 0x41 ^ 0x41 = 0. Lowercase hex digits are accepted.
bool gnssSentenceChecksumMatches(std::string_view text) {
  const size_t n = text.size();
  if (n < 3 || text[n - 3] != '*')
    return false;
  const int high = HexDigit(text[n - 2]);
  const int low = HexDigit(text[n - 1]);
  if (high < 0 || low < 0)
    return false;
  // XOR eight bytes at a time, then fold the lanes: this runs on every
  // sentence a receiver sends.
  uint64_t lanes = 0;
  size_t i = 0;
  for (; i + 8 <= n - 3; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    lanes ^= word;
  }
  lanes ^= lanes >> 32;
  lanes ^= lanes >> 16;
  lanes ^= lanes >> 8;
  uint8_t sum = static_cast<uint8_t>(high * 16 + low) ^ static_cast<uint8_t>(lanes);
  for (; i < n - 3; ++i)
    sum ^= static_cast<uint8_t>(text[i]);
  return sum == 0;
}

// The line after "$": a talker and type of capitals and digits, and a
// checksum that matches.
uint32_t gnssSentenceCount::End() {
  const std::string_view line(line_, size_);
  if (!gnssSentenceChecksumMatches(line))
    return 0;
  // Without a comma, find gives npos, so the identifier runs up to the checksum.
  const size_t idEnd = std::min(line.find(','), size_ - 3);
  if (idEnd < 2 || idEnd > 10)
    return 0;
  for (size_t k = 0; k < idEnd; ++k) {
    const char c = line[k];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return 0;
  }
  return 1;
}
