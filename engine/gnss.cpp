#include "engine/gnss.h"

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

void gnss::Probe() {
  validity = 0;
  model = ModelUnknown;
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
