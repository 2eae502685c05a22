// The satellites an NMEA receiver uses in its solution, from its GSA
// sentences: for each satellite system, what the receiver last said of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gnss.h"

class gnssNMEAUsed {
public:
  struct Sat {
    uint8_t system;  // gnss::Source
    uint8_t id;
  };
  // A GSA lists at most this many satellites; a system with more takes two.
  static constexpr size_t ListMax = 12;

  // One GSA: 'own' is the system its id or its talker names (gnss::None for
  // an id-less $GN), 'sats' what it lists, 'noFix' a fix type of 1.
  void Gsa(uint8_t own, const Sat* sats, size_t count, bool noFix);
  // A sentence with a time of fix: the GSAs before it were all of one
  // epoch. Returns whether that changed a flag.
  bool EpochEnd();
  void Clear() { *this = gnssNMEAUsed(); }
  bool Get(uint8_t system, uint8_t id) const { return used_.Get(system, id); }

private:
  static constexpr size_t kSystems = gnss::Combined + 1;
  static_assert(kSystems <= 16, "a uint16_t holds a bit per system");
  // Satellites by system and number, each without a search.
  struct SatSet {
    uint64_t bits[kSystems][4] = {};
    bool Get(uint8_t system, uint8_t id) const { return bits[system][id >> 6] >> (id & 63) & 1; }
    void Set(uint8_t system, uint8_t id) { bits[system][id >> 6] |= uint64_t{1} << (id & 63); }
    bool Any(uint8_t system) const {
      return (bits[system][0] | bits[system][1] | bits[system][2] | bits[system][3]) != 0;
    }
  };

  void EpochStart();
  bool EpochFinish();

  SatSet used_;             // what the receiver last said, system by system
  SatSet epochUsed_;        // this epoch's GSAs, added up
  uint16_t answered_ = 0;   // systems this epoch's GSAs answered for
  uint16_t listed_ = 0;     // systems whose own GSA came this epoch
  uint16_t full_ = 0;       // ... and whose last one listed ListMax satellites
  bool emptyCombined_ = false;  // this epoch had an id-less $GN GSA listing none
  bool stale_ = true;       // the next GSA starts a new epoch
};
