#include "engine/nmea/gnssNMEAUsed.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint16_t kAllSystems = 0xFFFF;

constexpr uint16_t Bit(uint8_t system) { return uint16_t(1u << system); }

// SBAS and QZSS satellites are numbered, and listed, with GPS.
uint8_t Lead(uint8_t system) {
  return system == gnss::SBAS || system == gnss::QZSS ? uint8_t{gnss::GPS} : system;
}

// A GPS GSA lists the SBAS and QZSS satellites of the solution too.
uint16_t Group(uint8_t system) {
  return system == gnss::GPS ? uint16_t(Bit(gnss::GPS) | Bit(gnss::SBAS) | Bit(gnss::QZSS))
                             : Bit(system);
}

} // namespace

void gnssNMEAUsed::Gsa(uint8_t own, const Sat* sats, size_t count, bool noFix) {
  if (stale_)
    EpochStart();
  const uint8_t key = own != gnss::None ? own : count > 0 ? Lead(sats[0].system) : uint8_t{gnss::None};
  if (key != gnss::None) {
    // The same system again, after a list that was not full: the next
    // epoch's, whose time sentence was lost or is sent less often.
    if ((listed_ & ~full_ & Bit(key)) != 0) {
      EpochFinish();
      EpochStart();
    }
    listed_ |= Bit(key);
    full_ = count == ListMax ? full_ | Bit(key) : full_ & ~Bit(key);
  }
  if (noFix) {
    // Without a fix no satellite is used, whatever the list says.
    epochUsed_ = SatSet();
    answered_ = kAllSystems;
  } else if (key == gnss::None) {
    // Answers, at the epoch's end, for what no other GSA of it answered for.
    emptyCombined_ = true;
    return;
  } else {
    uint16_t answers = own != gnss::None ? Group(own) : 0;
    for (size_t i = 0; i < count; ++i) {
      epochUsed_.Set(sats[i].system, sats[i].id);
      if (sats[i].system != own)
        answers |= Group(Lead(sats[i].system));
    }
    answered_ |= answers;
  }
  // Shown at once: a system keeps the last epoch's flags only until a GSA
  // of this one answers for it, so the list never flickers between them.
  for (uint8_t s = 0; s < kSystems; ++s)
    if (answered_ >> s & 1)
      std::copy(std::begin(epochUsed_.bits[s]), std::end(epochUsed_.bits[s]), used_.bits[s]);
}

bool gnssNMEAUsed::EpochEnd() {
  if (stale_)
    return false; // no GSA since the last epoch: its flags stay
  stale_ = true;
  return EpochFinish();
}

void gnssNMEAUsed::EpochStart() {
  epochUsed_ = SatSet();
  answered_ = listed_ = full_ = 0;
  emptyCombined_ = false;
  stale_ = false;
}

// An id-less $GN GSA with an empty list says that some system has none:
// those that had flags and that no other GSA of the epoch answered for.
bool gnssNMEAUsed::EpochFinish() {
  bool changed = false;
  if (!emptyCombined_)
    return changed;
  for (uint8_t s = 0; s < kSystems; ++s) {
    if ((answered_ >> s & 1) || !used_.Any(s))
      continue;
    std::fill(std::begin(used_.bits[s]), std::end(used_.bits[s]), 0);
    changed = true;
  }
  return changed;
}
