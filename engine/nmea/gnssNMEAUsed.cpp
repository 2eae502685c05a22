#include "engine/nmea/gnssNMEAUsed.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

constexpr uint16_t kAllSystems = 0xFFFF;

constexpr uint16_t Bit(uint8_t system) { return uint16_t(1u << system); }

// SBAS and QZSS satellites are numbered, and listed, with GPS.
uint8_t Lead(uint8_t system) {
  return system == gnss::SBAS || system == gnss::QZSS ? uint8_t{gnss::GPS} : system;
}

} // namespace

// A GPS GSA lists the SBAS satellites of the solution too, and the QZSS
// ones unless QZSS has GSAs of its own.
uint16_t gnssNMEAUsed::Group(uint8_t system) const {
  if (system != gnss::GPS)
    return Bit(system);
  const uint16_t qzss = ownGsa_ & Bit(gnss::QZSS) ? 0 : Bit(gnss::QZSS);
  return uint16_t(Bit(gnss::GPS) | Bit(gnss::SBAS) | qzss);
}

void gnssNMEAUsed::Gsa(uint8_t id, uint8_t talker, const Sat* sats, size_t count, bool noFix) {
  if (stale_)
    EpochStart();
  uint16_t groups = 0;
  for (size_t i = 0; i < count; ++i)
    groups |= Bit(Lead(sats[i].system));
  // Without an id a talker of one system names it, unless its GSAs list
  // other systems (a receiver told to use one talker for all); $GN names none.
  uint8_t own = id;
  if (own == gnss::None && talker != gnss::Combined && !(mixedTalkers_ & Bit(talker))) {
    if ((groups & ~Bit(Lead(talker))) != 0)
      mixedTalkers_ |= Bit(talker);
    else
      own = talker;
  }
  if (own != gnss::None)
    ownGsa_ |= Bit(own);

  uint16_t answers = own != gnss::None ? Group(own) : 0;
  for (size_t i = 0; i < count; ++i)
    if (sats[i].system != own)
      answers |= uint16_t(Bit(sats[i].system) | Group(Lead(sats[i].system)));
  // A receiver that lists several systems in one GSA lists them all there:
  // each of its lists answers for every system it has listed.
  if (own == gnss::None && count > 0) {
    if (std::popcount(groups) > 1)
      combined_ |= answers;
    answers |= combined_;
  }

  // The same system again, after a list that was not full: the next
  // epoch's, whose time sentence was lost or is sent less often. Only a GSA
  // that names its system can tell: id-less lists of one system each may
  // number two systems alike. A list of all systems is one list.
  const bool emptyIdless = count == 0 && id == gnss::None;
  const uint8_t key = emptyIdless      ? uint8_t{gnss::None}
                      : own != gnss::None ? own
                      : combined_ != 0  ? uint8_t{gnss::Combined}
                                        : uint8_t{gnss::None};
  // The rest of a full list is no list of its own: the epoch's count of
  // lists does not change with a system's number of satellites.
  const bool continues = key != gnss::None && (listed_ & full_ & Bit(key)) != 0;
  if (key != gnss::None) {
    if ((listed_ & ~full_ & Bit(key)) != 0) {
      EpochFinish();
      EpochStart();
    }
    listed_ |= Bit(key);
    full_ = count == ListMax ? full_ | Bit(key) : full_ & ~Bit(key);
  }
  if (!continues && count_ < UINT8_MAX)
    ++count_;

  if (noFix) {
    // Without a fix no satellite is used, whatever the list says.
    epochUsed_ = SatSet();
    answered_ = kAllSystems;
  } else if (emptyIdless) {
    // Says that its talker's system has none, or, for a talker that names
    // none, that some system has none: settled when the epoch has ended.
    if (own != gnss::None)
      emptyOwn_ |= Group(own);
    else
      emptyCombined_ = true;
    return;
  } else {
    for (size_t i = 0; i < count; ++i)
      epochUsed_.Set(sats[i].system, sats[i].id);
    answered_ |= answers;
  }
  // Shown at once: a system keeps the last epoch's flags until a GSA of
  // this one answers for it.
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
  count_ = 0;
  emptyOwn_ = 0;
  emptyCombined_ = false;
  stale_ = false;
}

// An empty list without an id answers for its talker's system, or without
// a system of its own for the systems that had flags, unless another GSA of
// the epoch answered for them; but not in an epoch with fewer GSAs than the
// two before it, which lost one and cannot tell whose the empty list was
// (a receiver told to use one talker for all sends an empty GPGSA for
// GLONASS).
bool gnssNMEAUsed::EpochFinish() {
  const bool whole = count_ >= std::max(counts_[0], counts_[1]);
  counts_[1] = counts_[0];
  counts_[0] = count_;
  const uint16_t empty = emptyCombined_ ? kAllSystems : emptyOwn_;
  bool changed = false;
  if (!whole)
    return changed;
  for (uint8_t s = 0; s < kSystems; ++s) {
    if (!(empty >> s & 1) || (answered_ >> s & 1) || !used_.Any(s))
      continue;
    std::fill(std::begin(used_.bits[s]), std::end(used_.bits[s]), 0);
    changed = true;
  }
  return changed;
}
