// The navigation data model, and the base of the three protocol decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "foundation/sync.h"

class gnss {
public:
  class UI; // the receiver view, defined with the views

  // Satellite system.
  enum Source : uint8_t {
    None = 0, BeiDou = 1, Galileo = 2, GLONASS = 3, GPS = 4, IMES = 5, NavIC = 6,
    QZSS = 7, SBAS = 8, Combined = 9,
  };

  // Receiver model; the display texts come from ModelName.
  enum Model : uint8_t {
    ModelUnknown = 0, ModelGenericNMEA = 1, ModelNVS = 2, ModelAcutimeGold = 3,
    ModelLassenSK8 = 4, ModelResolutionT = 5, ModelGenericUblox = 6, ModelUblox7 = 7,
    ModelUblox8 = 8, ModelUblox9 = 9, ModelNeoM9N = 10, ModelZedF9R = 11,
    ModelUblox10 = 12, ModelMaxM10S = 13, ModelNeoF10N = 14,
  };
  static constexpr int ModelCount = 15;

  // Signal index 1..43 (0: none); SignalName gives the satellite grid's text.
  using Signal = uint8_t;
  static constexpr int SignalCount = 44;

  // Validity bits.
  static constexpr uint8_t TimeValid = 0x01;      // time and date
  static constexpr uint8_t PositionValid = 0x02;

  struct VisSat {
    float elevation = 0;   // degrees
    float azimuth = 0;     // degrees
    float cno = -1;        // dB-Hz as reported; -1 when not tracked
    uint8_t id = 0;        // number within its system
    uint8_t system = None; // gnss::Source
    Signal signals[3] = {0, 0, 0}; // filled from the first; 0 marks empty
    uint8_t used = 0;      // 1 when used in the navigation solution
  };

  virtual ~gnss();
  // Restarts identification: clears validity, model and satellite list.
  virtual void Probe();
  // Forgets what the receiver reported: each value shows nothing until the
  // message that carries it comes again. The model stays.
  virtual void Forget();
  // Platform dynamics; only the TSIP decoder acts on it.
  virtual void DynamicsSet(uint8_t dynamics);

  const char* ModelName() const;
  static const char* ModelName(uint8_t model);
  static const char* SignalName(Signal signal);

  // Replaces the satellite list whole; the old list is freed after the lock
  // is released.
  void SatellitesSwap(std::vector<VisSat>& list);
  // A copy of the satellite list taken under the data lock.
  std::vector<VisSat> SatellitesCopy();

  // NaN, and a month of 0, until reported.
  static constexpr double Unreported = std::numeric_limits<double>::quiet_NaN();
  static constexpr float UnreportedF = std::numeric_limits<float>::quiet_NaN();
  double altitude = Unreported;   // metres above mean sea level
  double latitude = Unreported;   // degrees, south negative
  double longitude = Unreported;  // degrees, west negative
  double timeOfDay = Unreported;  // seconds since midnight of the decoder's time scale
  std::function<void()> OnDecoded;
  std::function<void(const uint8_t* data, size_t length)> OnSend;
  std::vector<VisSat> satellites;
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  float hdop = UnreportedF;
  float pdop = UnreportedF;
  float geoidSeparation = UnreportedF; // metres, ellipsoid height minus altitude
  float speed = UnreportedF;           // km/h
  float track = UnreportedF;           // degrees
  float vdop = UnreportedF;
  syncLock dataLock;         // guards satellites only
  // Messages of the receiver's protocol that passed their framing and
  // checks, whether or not they carry data to show: what tells that the
  // receiver is there. Under the decoder lock.
  uint32_t messages = 0;
  uint8_t model = ModelUnknown;
  uint8_t validity = 0;

protected:
  gnss();
  gnss(const gnss&) = delete;
  // Sets or clears one validity bit.
  void ValiditySet(uint8_t bit, bool valid) {
    if (valid)
      validity |= bit;
    else
      validity &= static_cast<uint8_t>(~bit);
  }
  gnss& operator=(const gnss&) = delete;
};

// A sentence's text after its "$" ("GPGGA,...*5C"): whether it ends in "*"
// and two hexadecimal digits, of either case, that are the XOR of what lies
// before the "*".
bool gnssSentenceChecksumMatches(std::string_view text);

// Counts the NMEA sentences in a byte stream whose checksum matches: the
// sentences a receiver talking another protocol sends alongside, which say
// that it is there as well as its own messages do. Bytes in any split.
class gnssSentenceCount {
public:
  // The sentences these bytes complete that passed their check.
  uint32_t Feed(const uint8_t* data, size_t length);
  // Longer lines are noise. A sentence is at most 82 characters, but
  // receivers' own sentences run longer: as long as the NMEA decoder takes
  // (256 with the "$").
  static constexpr size_t LineMax = 255;

private:
  uint32_t End();
  char line_[LineMax];
  size_t size_ = 0;
  bool in_ = false;
};
