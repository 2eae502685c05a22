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

  // One GSA: 'id' the system of its NMEA 4.10 system id (gnss::None without
  // one), 'talker' its talker's system (gnss::Combined for $GN), 'sats'
  // what it lists, 'noFix' a fix type of 1.
  void Gsa(uint8_t id, uint8_t talker, const Sat* sats, size_t count, bool noFix);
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

  uint16_t Group(uint8_t system) const;
  void EpochStart();
  bool EpochFinish();

  SatSet used_;              // what the receiver last said, system by system
  // What the receiver has shown of how it writes its GSAs.
  uint16_t ownGsa_ = 0;      // systems that had a GSA of their own
  uint16_t mixedTalkers_ = 0;  // talkers that listed other systems: they name none
  uint16_t combined_ = 0;    // systems listed in GSAs of several systems at once
  uint8_t counts_[2] = {};   // GSAs of the last two epochs
  // This epoch's GSAs.
  SatSet epochUsed_;         // added up
  uint16_t answered_ = 0;    // systems they answered for
  uint16_t listed_ = 0;      // systems whose own GSA came
  uint16_t full_ = 0;        // ... and whose last one listed ListMax satellites
  uint8_t count_ = 0;       // lists, a system split over two counting once
  uint16_t emptyOwn_ = 0;       // systems whose id-less GSA listed none
  bool emptyCombined_ = false;  // one without a system of its own listed none
  bool stale_ = true;        // the next GSA starts a new epoch
};
