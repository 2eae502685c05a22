// Building TSIP packets for the decoder tests, and the decoder with its
// clocks under the test's control.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/tsip/gnssTSIP.h"

namespace tsiptest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t DLE = 0x10;
constexpr uint8_t ETX = 0x03;

// Julian Day Numbers used as "today".
constexpr uint32_t kJdn2025Jun01 = 2460828;
constexpr uint32_t kJdn2026Dec13 = 2461388;
constexpr uint32_t kJdn2040Jan01 = 2466155;

// Big-endian data writer.
class Be {
public:
  // Put writes only the low 1, 2 or 4 bytes of its argument, most significant first: U16(0x0102)
  // appends 01 02, and U8(0x1234) appends just 34.
  Be& U8(uint32_t v) { return Put(v, 1); }
  Be& U16(uint32_t v) { return Put(v, 2); }
  Be& U32(uint32_t v) { return Put(v, 4); }
  // The float's bit pattern is copied into an integer, so its four IEEE bytes go out unchanged,
  // NaN included, with no numeric conversion.
  Be& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Put(bits, 4);
  }
  // The 64 bits go out as the high word, then the low word, each big-endian, which gives all eight
  // bytes most significant first.
  Be& F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Put(static_cast<uint32_t>(bits >> 32), 4);
    return Put(static_cast<uint32_t>(bits), 4);
  }
  Be& Fill(size_t n, uint8_t value = 0) {
    bytes.insert(bytes.end(), n, value);
    return *this;
  }
  // Lets a chain of Be calls be returned or passed wherever Bytes is expected; it hands back a
  // copy of bytes.
  operator Bytes() const { return bytes; }

  Bytes bytes;

private:
  // The loop shifts by 8*i from i = n-1 down to 0; for n = 4 and 0x0A0B0C0D it appends 0A 0B 0C
  // 0D.
  Be& Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// DLE, id, data with every DLE doubled, DLE, ETX.
inline Bytes Packet(uint8_t id, const Bytes& data) {
  // The opening DLE and the closing DLE ETX are not doubled; the id and the data are. For example,
  // id 0x8F with data {0x10, 0x01} gives 10 8F 10 10 01 10 03.
  Bytes out = {DLE};
  auto put = [&out](uint8_t b) {
    out.push_back(b);
    if (b == DLE) out.push_back(DLE);
  };
  put(id);
  for (uint8_t b : data) put(b);
  out.push_back(DLE);
  out.push_back(ETX);
  return out;
}

// Joins the parts in the order given, so a test can put several frames in one stream.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Multiplies degrees into radians; the builders below take degrees and store radians, while
// altitudes stay as given.
constexpr double kRad = 3.14159265358979323846 / 180.0;

// ------------------------------------------------------------- packet data
// Each returns the data after the id, laid out as in Trimble's TSIP manuals.

inline Bytes Data8FAB(uint32_t tow, uint16_t week, uint16_t utcOffset, uint8_t flags,
                      uint8_t hour, uint8_t minute, uint8_t second, uint8_t day, uint8_t month,
                      uint16_t year) {
  // The time fields are written second, minute, hour, the reverse of the parameter order.
  return Be()
      .U8(0xAB).U32(tow).U16(week).U16(utcOffset).U8(flags)
      .U8(second).U8(minute).U8(hour).U8(day).U8(month).U16(year);
}

// The defaults are receiver mode 7 and every other field zero, so a test sets only what it checks.
struct AcFields {
  uint8_t receiverMode = 7;
  uint8_t surveyProgress = 0;
  uint16_t minorAlarms = 0;
  uint8_t decodingStatus = 0;
  float ppsOffset = 0;
  float clockOffset = 0;
  float temperature = 0;
  double latitudeDeg = 0, longitudeDeg = 0, altitude = 0;
  float quantisation = 0;
};

// The zero fields fill positions these tests never read. Latitude and longitude go out as double
// radians; altitude is written as given.
inline Bytes Data8FAC(const AcFields& f) {
  return Be()
      .U8(0xAC).U8(f.receiverMode).U8(0).U8(f.surveyProgress).U32(0)
      .U16(0).U16(f.minorAlarms).U8(f.decodingStatus).U8(0).U8(0).U8(0)
      .F32(f.ppsOffset).F32(f.clockOffset).U32(0).F32(0).F32(f.temperature)
      .F64(f.latitudeDeg * kRad).F64(f.longitudeDeg * kRad).F64(f.altitude)
      .F32(f.quantisation).U32(0);
}

inline Bytes Data8FAD(double fraction, uint8_t hour, uint8_t minute, uint8_t second,
                      uint8_t day, uint8_t month, uint16_t year) {
  return Be()
      .U8(0xAD).U16(1).F64(fraction).U8(hour).U8(minute).U8(second)
      .U8(day).U8(month).U16(year).U8(0).U8(0).U8(0).U8(0);
}

// Fill(8) pads eight zero bytes after the position.
inline Bytes Data8F0B(double timeOfWeek, uint8_t day, uint8_t month, uint16_t year,
                      uint16_t utcOffset, double latDeg, double lonDeg, double alt) {
  return Be()
      .U8(0x0B).U16(1).F64(timeOfWeek).U8(day).U8(month).U16(year).U8(4).U16(utcOffset)
      .F64(0).F64(0).F32(0).F32(0)
      .F64(latDeg * kRad).F64(lonDeg * kRad).F64(alt).Fill(8);
}

// This packet has no sub-code byte, unlike the 8F builders; its data starts with the time of week.
inline Bytes Data41(float tow, uint16_t week, float utcOffset) {
  return Be().F32(tow).U16(week).F32(utcOffset);
}

// Latitude and longitude are converted to radians in double, then narrowed to float, so they carry
// only single precision.
inline Bytes Data4A(double latDeg, double lonDeg, float alt, float timeOfFix) {
  return Be()
      .F32(static_cast<float>(latDeg * kRad)).F32(static_cast<float>(lonDeg * kRad))
      .F32(alt).F32(0).F32(timeOfFix);
}

inline Bytes Data4AReference(float alt) { return Be().F32(alt).F32(0).U8(1); }

// The same position as Data4A, but in double precision throughout.
inline Bytes Data84(double latDeg, double lonDeg, double alt, float timeOfFix) {
  return Be().F64(latDeg * kRad).F64(lonDeg * kRad).F64(alt).F64(0).F32(timeOfFix);
}

inline Bytes Data56(float east, float north, float up) {
  return Be().F32(east).F32(north).F32(up).F32(0).F32(0);
}

// The first byte is the entry count, which U8 cuts to its low byte; each entry is then an id byte
// followed by a float level.
inline Bytes Data47(std::initializer_list<std::pair<uint8_t, float>> levels) {
  Be b;
  b.U8(static_cast<uint32_t>(levels.size()));
  for (const auto& l : levels) b.U8(l.first).F32(l.second);
  return b;
}

// Elevation and azimuth are converted to radians and narrowed to float; the other fields are
// fixed.
inline Bytes Data5C(uint8_t id, float elevationDeg, float azimuthDeg) {
  return Be()
      .U8(id).U8(0).U8(1).U8(1).F32(45).F32(0)
      .F32(static_cast<float>(elevationDeg * kRad)).F32(static_cast<float>(azimuthDeg * kRad))
      .U8(0).U8(0).U8(0).U8(0);
}

// The first byte holds the satellite count in its high nibble and 0x04 in its low nibble: three
// ids give 0x34. The four DOPs follow in the order P, H, V, T.
inline Bytes Data6D(float pdop, float hdop, float vdop, float tdop, std::initializer_list<uint8_t> ids) {
  Be b;
  b.U8(static_cast<uint32_t>(ids.size() << 4 | 0x04)).F32(pdop).F32(hdop).F32(vdop).F32(tdop);
  for (uint8_t id : ids) b.U8(id);
  return b;
}

// 1C-83 with a hardware code; product name "Acutime Gold".
inline Bytes Data1C83(uint16_t hardwareCode) {
  // The 12 written just before the name is its length, since "Acutime Gold" has twelve characters.
  // A change to the name needs that byte changed too.
  Be b;
  b.U8(0x83).U32(0x01020304).U8(12).U8(8).U16(2013).U8(22).U16(hardwareCode).U8(12);
  for (char c : std::string("Acutime Gold")) b.U8(static_cast<uint8_t>(c));
  return b;
}

inline Bytes Data45() { return {1, 30, 3, 14, 108, 2, 10, 2, 28, 107}; }

// ------------------------------------------------------------- commands
// The frames the decoder sends, written out as they go on the wire.

const Bytes kIOOptionsQuery = {0x10, 0x35, 0x10, 0x03};
// Each frame is written byte for byte with its DLE framing in place, so a test compares it
// directly with what OnSend received.
const Bytes kBroadcastMask = {0x10, 0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00, 0x10, 0x03};
const Bytes kHardwareQuery = {0x10, 0x1C, 0x03, 0x10, 0x03};
const Bytes kVersionQuery = {0x10, 0x1F, 0x10, 0x03};
const Bytes kUTCTiming = {0x10, 0x8E, 0xA2, 0x03, 0x10, 0x03};
const Bytes kSurveyOn = {0x10, 0x8E, 0xA9, 0x01, 0x00, 0x00, 0x00, 0x07,
                         0xD0, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03};
const Bytes kSurveyOff = {0x10, 0x8E, 0xA9, 0x00, 0x00, 0x00, 0x00, 0x07,
                          0xD0, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03};
const Bytes kSurveyRestart = {0x10, 0x8E, 0xA6, 0x00, 0x10, 0x03};
const Bytes kPollAltitude = {0x10, 0x2A, 0x10, 0x03};
const Bytes kPollSelection = {0x10, 0x24, 0x10, 0x03};
const Bytes kPollLevels = {0x10, 0x27, 0x10, 0x03};
const Bytes kPollTracking = {0x10, 0x3C, 0x00, 0x10, 0x03};
const Bytes kFactoryReset = {0x10, 0x1E, 0x46, 0x10, 0x03};

// ------------------------------------------------------------- decoder

// The decoder with a settable steady clock and date. The clock starts where
// the decoder's last poll was, so nothing is due until a test moves it.
class TestTSIP : public gnssTSIP {
public:
  // Setting lastPoll to the starting clock makes the decoder count its poll interval from
  // construction.
  explicit TestTSIP(uint32_t today = kJdn2025Jun01) : todayJdn(today) { lastPoll = nowNs; }

  // Passes the whole buffer in a single Parse call; BlockSizeDoesNotMatter checks that split calls
  // give the same result.
  void Feed(const Bytes& b) { Parse(b.data(), b.size()); }

  // SteadyNs returns this value unchanged, so the decoder's time moves only when a test adds to
  // it.
  int64_t nowNs = 1000000000000;
  uint32_t todayJdn;

protected:
  int64_t SteadyNs() const override { return nowNs; }
  // The decoder places dates and the 10-bit week by this day. DateAndWeek shows the same recording
  // read with two different todays, giving full weeks 1024 apart.
  uint32_t TodayJulianDay() const override { return todayJdn; }
};

// Everything the decoder sends and how often it reports a decoded packet.
struct Log {
  std::vector<Bytes> sent;
  int decoded = 0;

  // Attach replaces OnDecoded and, unless withSend is false, OnSend too, so any callback set
  // before it is lost.
  void Attach(gnssTSIP& d, bool withSend = true) {
    if (withSend) d.OnSend = [this](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
    d.OnDecoded = [this] { ++decoded; };
  }
};

// Every field of the data model and of the decoder, floats by bit pattern so
// that NaN compares equal to itself; named, so that a difference is legible.
using Fields = std::vector<std::pair<std::string, uint64_t>>;

// Float fields are widened to double before this call; the widening is exact, so equal floats give
// equal bits and a NaN matches itself.
inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// The entries come in a fixed order, so two captures compare element by element. The satellites
// follow in the decoder's own list order.
inline Fields Capture(const gnssTSIP& d) {
  Fields f = {
      {"altitude", Bits(d.altitude)},
      {"latitude", Bits(d.latitude)},
      {"longitude", Bits(d.longitude)},
      {"timeOfDay", Bits(d.timeOfDay)},
      {"year", d.year},
      {"month", d.month},
      {"day", d.day},
      {"hdop", Bits(d.hdop)},
      {"pdop", Bits(d.pdop)},
      {"vdop", Bits(d.vdop)},
      {"geoidSeparation", Bits(d.geoidSeparation)},
      {"speed", Bits(d.speed)},
      {"track", Bits(d.track)},
      {"model", d.model},
      {"validity", d.validity},
      {"identificationState", d.identificationState},
      {"ppsOffset", Bits(d.ppsOffset)},
      {"clockOffset", Bits(d.clockOffset)},
      {"quantisation", Bits(d.quantisation)},
      {"tdop", Bits(d.tdop)},
      {"temperature", Bits(d.temperature)},
      {"weekTime", Bits(d.weekTime)},
      {"utcOffset", Bits(d.utcOffset)},
      {"minorAlarms", d.minorAlarms.load()},
      {"fullWeek", d.fullWeek},
      {"decodingStatus", d.decodingStatus},
      {"ppsSwitch", d.ppsSwitch},
      {"receiverMode", d.receiverMode},
      {"surveyProgress", d.surveyProgress.load()},
      {"timingFlags", d.timingFlags.load()},
      {"fixTimeScale", d.fixTimeScale},
      {"satellites", d.satellites.size()},
  };
  for (const gnss::VisSat& s : d.satellites) {
    // Each satellite's names carry its id. Only its first signal is captured.
    const std::string n = "sat" + std::to_string(s.id) + ".";
    f.insert(f.end(), {{n + "elevation", Bits(s.elevation)},
                       {n + "azimuth", Bits(s.azimuth)},
                       {n + "cno", Bits(s.cno)},
                       {n + "system", s.system},
                       {n + "signal", s.signals[0]},
                       {n + "used", s.used}});
  }
  return f;
}

} // namespace tsiptest
