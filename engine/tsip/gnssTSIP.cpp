#include "engine/tsip/gnssTSIP.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/num.h"
#include "foundation/timeDate.h"

namespace {

constexpr uint8_t kDLE = 0x10;
constexpr uint8_t kETX = 0x03;

constexpr double kRadToDeg = 57.29577951308232;
constexpr float kRadToDegF = 57.29578f;

constexpr uint32_t kGpsEpochJdn = 2444245; // 6 January 1980
constexpr uint32_t kRolloverDays = 7168;   // 1024 GPS weeks
constexpr uint32_t kWeekSeconds = 604800;

// Packet bodies (id and data) of the commands; Send frames and stuffs them.
constexpr uint8_t kIOOptionsQuery[] = {0x35};
// 8E-A5: broadcast mask 0x00E0, second mask 0x0000.
constexpr uint8_t kBroadcastMask[] = {0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00};
constexpr uint8_t kHardwareQuery[] = {0x1C, 0x03};
constexpr uint8_t kVersionQuery[] = {0x1F};
// 8E-A2: UTC time and UTC PPS.
constexpr uint8_t kUTCTiming[] = {0x8E, 0xA2, 0x03};
// 8E-A9: self-survey enabled or not, not saved, 2000 fixes.
constexpr uint8_t kSurveyOn[] = {0x8E, 0xA9, 0x01, 0x00, 0x00, 0x00,
                                 0x07, 0xD0, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kSurveyOff[] = {0x8E, 0xA9, 0x00, 0x00, 0x00, 0x00,
                                  0x07, 0xD0, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kSurveyRestart[] = {0x8E, 0xA6, 0x00};
// Reference altitude (0x4A short), satellite selection and DOPs (0x6D),
// signal levels (0x47), tracking status of every satellite (0x5C).
constexpr uint8_t kPollAltitude[] = {0x2A};
constexpr uint8_t kPollSelection[] = {0x24};
constexpr uint8_t kPollLevels[] = {0x27};
constexpr uint8_t kPollTracking[] = {0x3C, 0x00};
constexpr uint8_t kFactoryReset[] = {0x1E, 0x46};

// I/O option bits the decoder depends on: latitude/longitude/altitude in the
// double- and single-precision packets, ENU velocity, UTC time.
constexpr uint8_t kPositionNeeded = 0x04 | 0x08 | 0x10;

// What names a receiver: the 1C-83 hardware code of the Acutime Gold, and
// the 4B machine ids.
constexpr uint16_t kHardwareAcutimeGold = 3001;
constexpr uint8_t kMachineLassenSK8 = 0x5A;
constexpr uint8_t kMachineAcutimeGold = 0x61;
// 4B status 1: almanac incomplete; shown as that minor alarm bit.
constexpr uint8_t kStatusAlmanacIncomplete = 0x08;
constexpr uint16_t kAlarmAlmanacIncomplete = 0x800;
constexpr uint8_t kVelocityNeeded = 0x02;
constexpr uint8_t kTimingNeeded = 0x01;

} // namespace

gnssTSIP::gnssTSIP() { lastPoll = SteadyNs(); }

gnssTSIP::~gnssTSIP() = default;

int64_t gnssTSIP::SteadyNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t gnssTSIP::TodayJulianDay() const {
  timeDate today;
  today.Now();
  return today.JulianDay();
}

// ---------------------------------------------------------------- wire

uint16_t gnssTSIP::Data::U16(size_t at) const {
  return Has(at, 2) ? static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]) : 0;
}

uint32_t gnssTSIP::Data::U32(size_t at) const {
  return Has(at, 4) ? uint32_t(U16(at)) << 16 | U16(at + 2) : 0;
}

uint64_t gnssTSIP::Data::U64(size_t at) const {
  return Has(at, 8) ? uint64_t(U32(at)) << 32 | U32(at + 4) : 0;
}

float gnssTSIP::Data::F32(size_t at) const {
  const uint32_t bits = U32(at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double gnssTSIP::Data::F64(size_t at) const {
  const uint64_t bits = U64(at);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void gnssTSIP::Parse(const uint8_t* data, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (framingState == 0) {
      const void* dle = std::memchr(data + i, kDLE, length - i);
      if (!dle) return;
      i = static_cast<size_t>(static_cast<const uint8_t*>(dle) - data) + 1;
      packet.clear();
      framingState = 1;
      continue;
    }
    if (framingState == 2) {
      // Copy the run up to the next DLE at once.
      const uint8_t* from = data + i;
      const void* dle = std::memchr(from, kDLE, length - i);
      const size_t run = dle ? static_cast<size_t>(static_cast<const uint8_t*>(dle) - from)
                             : length - i;
      i += run;
      if (packet.size() + run > PacketMax) {
        framingState = 0; // abandoned; hunting resumes at the next DLE
        continue;
      }
      packet.insert(packet.end(), from, from + run);
      if (dle) {
        ++i;
        framingState = 3;
      }
      continue;
    }
    const uint8_t b = data[i++];
    if (framingState == 1) {
      if (b == kDLE || b == kETX) {
        framingState = 0;
      } else {
        packet.push_back(b); // the id
        framingState = 2;
      }
    } else if (b == kDLE) { // state 3: a stuffed DLE
      if (packet.size() >= PacketMax) {
        framingState = 0;
      } else {
        packet.push_back(kDLE);
        framingState = 2;
      }
    } else {
      framingState = 0;
      if (b == kETX) Decode(); // anything else breaks the packet
    }
  }
}

void gnssTSIP::Send(const uint8_t* body, size_t size) {
  if (!OnSend) return;
  std::vector<uint8_t> out;
  out.reserve(2 * size + 4);
  out.push_back(kDLE);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(body[i]);
    if (body[i] == kDLE) out.push_back(kDLE);
  }
  out.push_back(kDLE);
  out.push_back(kETX);
  OnSend(out.data(), out.size());
}

// ---------------------------------------------------------------- commands

void gnssTSIP::Probe() {
  gnss::Probe();
  // Another receiver, or the same anew: nothing it said before is shown.
  Forget();
  identificationState = 0;
  fixTimeScale = timingTimeScale = FixTimeUnknown;
  optionsSettable = false;
  optionsAnswered = false;
  optionsQueried = false;
  utcTimingSent = false;
  Send(kHardwareQuery, sizeof kHardwareQuery);
}

void gnssTSIP::Forget() {
  gnss::Forget();
  ppsOffset = clockOffset = quantisation = tdop = temperature = weekTime = utcOffset =
      UnreportedF;
  fullWeek = 0;
  weekReported = weekTimeReported = false;
  // The status a receiver no longer gives is not shown either: each line
  // comes back with the packet that reports it.
  // The paint reads these without the lock: what says a flag is reported
  // goes first, so that no paint draws the old lines with the flags cleared.
  alarmsReported = 0;
  sends8FAB = false;
  timeScaleShown = false;
  receiverMode = ReceiverModeUnreported;
  decodingStatus = 0xFF;
  surveyProgress = 0;
  minorAlarms = 0;
  timingFlags = 0;
}

void gnssTSIP::Reset() {
  const bool lassen = model == ModelLassenSK8;
  Send(kFactoryReset, sizeof kFactoryReset);
  Probe();
  // Its factory I/O options time the fixes in GPS time, whichever packet
  // names it again and whether or not it is asked.
  if (lassen) fixTimeScale = FixTimeGPS;
}

void gnssTSIP::PPSEnable(uint8_t on) {
  ppsSwitch = on;
  // 8E-4A: PPS on/off, UTC time base, positive polarity, offset 0.0 (f64),
  // bias-uncertainty threshold 300.0 m (f32).
  const uint8_t body[] = {0x8E, 0x4A, on,   0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x43, 0x96, 0x00, 0x00};
  Send(body, sizeof body);
}

void gnssTSIP::DynamicsSet(uint8_t dynamics) {
  if (!OnSend || model != ModelAcutimeGold) return;
  Send(kSurveyRestart, sizeof kSurveyRestart);
  if (dynamics == 0) {
    Send(kSurveyOn, sizeof kSurveyOn);
  } else {
    Send(kSurveyOff, sizeof kSurveyOff);
  }
  Send(kSurveyRestart, sizeof kSurveyRestart);
  // TSIP dynamics codes: 1 land, 2 sea, 3 air, 4 stationary. No argument
  // keeps the receiver's own setting (only FF would): one above 3 sends 0,
  // which is no code at all.
  static constexpr uint8_t kCodes[] = {4, 1, 2, 3};
  const uint8_t code = dynamics < sizeof kCodes ? kCodes[dynamics] : 0;
  // BB-00: FF leaves every other setting unchanged.
  uint8_t body[44];
  std::memset(body, 0xFF, sizeof body);
  body[0] = 0xBB;
  body[1] = 0x00;
  body[4] = code;
  Send(body, sizeof body);
}

void gnssTSIP::OptionsQuery(bool paced) {
  if (!OnSend) return;
  const int64_t now = SteadyNs();
  if (paced && optionsQueried && now - lastOptionsQuery < OptionsQueryIntervalNs) return;
  optionsQueried = true;
  lastOptionsQuery = now;
  Send(kIOOptionsQuery, sizeof kIOOptionsQuery);
  optionsSettable = true;
  optionsAnswered = false;
}

void gnssTSIP::Poll() {
  if (!OnSend) return;
  const int64_t now = SteadyNs();
  if (now - lastPoll < PollIntervalNs) return;
  lastPoll = now;
  Send(kPollAltitude, sizeof kPollAltitude);
  Send(kPollSelection, sizeof kPollSelection);
  Send(kPollLevels, sizeof kPollLevels);
  Send(kPollTracking, sizeof kPollTracking);
}

// ---------------------------------------------------------------- time

void gnssTSIP::WeekSet(uint16_t week) {
  // A week time not reported yet counts as the week's first day.
  const double dayOfWeek = weekTimeReported ? std::floor(weekTime / 86400.0f) : 0.0;
  const double behind = double(TodayJulianDay()) - dayOfWeek - (kGpsEpochJdn + 7.0 * week);
  // Whole 1024-week cycles between the week and today; only their count
  // modulo 64 reaches the 16-bit result. NaN, infinite (a time of fix of
  // minus infinity from a 4A or 84) and negative give none.
  double cycles = 0;
  if (behind >= 0 && std::isfinite(behind)) cycles = std::fmod(std::floor(behind / kRolloverDays), 64.0);
  fullWeek = static_cast<uint16_t>(week + 1024u * static_cast<uint32_t>(cycles));
  weekReported = true;
}

void gnssTSIP::WeekTimeSet(double t, float offset) {
  utcOffset = offset;
  if (t < offset) {
    t += kWeekSeconds;
    --fullWeek;
  }
  weekTime = numF64ToF32(t - offset);
  weekTimeReported = true;
}

void gnssTSIP::FixTimeSet(float t) {
  // A time that is no number, or before the week, is no time of fix.
  if (!std::isfinite(t) || t < 0) return;
  timeOfDay = std::fmod(t, 86400.0);
  validity |= TimeValid;
  FixTimeScaleShow();
  WeekTimeOfScaleSet(t, FixTimeScale());
}

uint8_t gnssTSIP::FixTimeScale() const {
  return fixTimeScale != FixTimeUnknown ? fixTimeScale : timingTimeScale;
}

// The week time is UTC whatever the scale of the packet: a GPS time is moved
// by the UTC offset. A time of unknown scale is neither: taken as one, it
// would step by the offset against the packets that give UTC.
void gnssTSIP::WeekTimeOfScaleSet(double t, uint8_t scale) {
  if (scale == FixTimeUTC) {
    weekTime = numF64ToF32(t);
    weekTimeReported = true;
  } else if (scale == FixTimeGPS && std::isfinite(utcOffset)) {
    double utc = t - utcOffset;
    if (utc < 0) utc += kWeekSeconds;
    weekTime = numF64ToF32(utc);
    weekTimeReported = true;
  }
}

void gnssTSIP::DateSet(uint16_t y, uint8_t m, uint8_t d) {
  // A receiver without a date yet sends zeros: there is no cycle to move.
  if (y < 1 || y > 9999 || d < 1 || d > timeDate::DaysInMonth(static_cast<int16_t>(y), m)) {
    year = y;
    month = m;
    day = d;
    return;
  }
  uint32_t jdn = timeDate(static_cast<int16_t>(y), m, d).JulianDay();
  const uint32_t today = TodayJulianDay();
  if (today > jdn) jdn += kRolloverDays * ((today - jdn) / kRolloverDays);
  timeDate date;
  date.FromJulianDay(jdn);
  year = static_cast<uint16_t>(date.year);
  month = date.month;
  day = date.day;
}

void gnssTSIP::TimeValidSet() {
  if (decodingStatus != 0xFF && decodingStatus != 1) validity |= TimeValid;
}

// A receiver that sends no 8F-AB (the Lassen-SK8) reports its times only
// here; while its I/O options are not known the captions stay as they are.
// One that sends 8F-AB may time its fixes otherwise: its flags win.
void gnssTSIP::FixTimeScaleShow() {
  if (sends8FAB) return;
  if (fixTimeScale == FixTimeUTC) {
    timingFlags.fetch_or(0x01);
    timeScaleShown = true;
  } else if (fixTimeScale == FixTimeGPS) {
    timingFlags.fetch_and(static_cast<uint8_t>(~0x01));
    timeScaleShown = true;
  }
}

// ---------------------------------------------------------------- dispatch

void gnssTSIP::Decode() {
  struct Handler {
    uint8_t id;
    int16_t sub;        // data byte 0, or kAny
    uint16_t minLength; // data bytes after the id
    uint16_t maxLength;
    bool (gnssTSIP::*decode)(const Data&);
  };
  constexpr int16_t kAny = -1;
  constexpr uint16_t kMax = PacketMax;
  static constexpr Handler kHandlers[] = {
      {0x13, kAny, 1, kMax, &gnssTSIP::Decode13},
      {0x1C, 0x83, 12, kMax, &gnssTSIP::Decode1C83},
      {0x41, kAny, 10, kMax, &gnssTSIP::Decode41},
      {0x45, kAny, 10, kMax, &gnssTSIP::Decode45},
      {0x46, kAny, 1, kMax, &gnssTSIP::Decode46},
      {0x47, kAny, 1, kMax, &gnssTSIP::Decode47},
      {0x4A, kAny, 9, 9, &gnssTSIP::Decode4AReference},
      {0x4A, kAny, 20, kMax, &gnssTSIP::Decode4A},
      {0x4B, kAny, 2, kMax, &gnssTSIP::Decode4B},
      {0x55, kAny, 4, kMax, &gnssTSIP::Decode55},
      {0x56, kAny, 12, kMax, &gnssTSIP::Decode56},
      {0x5C, kAny, 20, kMax, &gnssTSIP::Decode5C},
      {0x6D, kAny, 17, kMax, &gnssTSIP::Decode6D},
      {0x84, kAny, 36, kMax, &gnssTSIP::Decode84},
      {0x8F, 0x0B, 66, kMax, &gnssTSIP::Decode8F0B},
      {0x8F, 0xAB, 17, kMax, &gnssTSIP::Decode8FAB},
      {0x8F, 0xAC, 64, kMax, &gnssTSIP::Decode8FAC},
      {0x8F, 0xAD, 18, kMax, &gnssTSIP::Decode8FAD},
  };
  if (packet.empty()) return;
  const uint8_t id = packet[0];
  const Data d{packet.data() + 1, packet.size() - 1};
  bool decoded = false;
  for (const Handler& h : kHandlers) {
    if (h.id != id || (h.sub != kAny && (d.size == 0 || d.bytes[0] != h.sub))) continue;
    if (d.size < h.minLength || d.size > h.maxLength) continue;
    // TSIP has no checksum: a known packet of a length it can have is the
    // check, which line noise framed by chance seldom passes.
    ++messages;
    decoded = (this->*h.decode)(d);
    break;
  }
  if (decoded && OnDecoded) OnDecoded();
  Identify();
}

// Until a reply names the model, every second packet repeats the hardware
// query, and after a 0x13 every packet repeats the version query. Many
// timing receivers never answer: asking again must not wipe what they
// report, so only Probe clears the data model.
void gnssTSIP::Identify() {
  switch (identificationState) {
  case 0: identificationState = 1; break;
  case 1:
    identificationState = 0;
    Send(kHardwareQuery, sizeof kHardwareQuery);
    break;
  case 2: Send(kVersionQuery, sizeof kVersionQuery); break;
  default: break;
  }
}

// ---------------------------------------------------------------- identification

// 10 13 1C 03 10 03: the receiver does not know the hardware query.
bool gnssTSIP::Decode13(const Data& d) {
  if (d.U8(0) == kHardwareQuery[0]) identificationState = 2;
  return false;
}

// 10 1C 83 | serial u32 | build day, month u8, year u16, hour u8 |
// hardware code u16 | id length u8 | id text | 10 03
bool gnssTSIP::Decode1C83(const Data& d) {
  if (d.U16(10) != kHardwareAcutimeGold) return false;
  identificationState = 3;
  model = ModelAcutimeGold;
  OptionsQuery(false);
  Send(kBroadcastMask, sizeof kBroadcastMask);
  return false;
}

// 10 45 | application major, minor, month, day, year - 1900 |
// core major, minor, month, day, year - 1900 | 10 03
bool gnssTSIP::Decode45(const Data&) {
  if (identificationState != 2) return false;
  identificationState = 3;
  model = ModelResolutionT;
  OptionsQuery(false);
  return false;
}

// 10 4B | machine id u8 | status 1 u8 (bit 3: almanac incomplete) |
// status 2 u8 | 10 03
bool gnssTSIP::Decode4B(const Data& d) {
  if (d.U8(0) == kMachineLassenSK8) {
    model = ModelLassenSK8;
    identificationState = 3;
    // Named before its 0x45, or the answer to a query or setting lost: asked
    // again, every few seconds, until a 0x55 comes, whatever it says.
    if (!optionsAnswered) OptionsQuery(true);
  } else if (d.U8(0) == kMachineAcutimeGold) {
    model = ModelAcutimeGold;
    identificationState = 3;
  }
  // The almanac's state, both ways: a receiver without 8F-AC (the
  // Lassen-SK8) reports it only here.
  if (d.U8(1) & kStatusAlmanacIncomplete) {
    minorAlarms.fetch_or(kAlarmAlmanacIncomplete);
  } else {
    minorAlarms.fetch_and(static_cast<uint16_t>(~kAlarmAlmanacIncomplete));
  }
  alarmsReported.fetch_or(kAlarmAlmanacIncomplete);
  return false;
}

// 10 55 | position u8 | velocity u8 | timing u8 | auxiliary u8 | 10 03
// e.g. 10 55 12 02 00 00 10 03
bool gnssTSIP::Decode55(const Data& d) {
  const uint8_t position = d.U8(0), velocity = d.U8(1), timing = d.U8(2);
  fixTimeScale = (timing & kTimingNeeded) ? FixTimeUTC : FixTimeGPS;
  // Only the answer to a query may bring a setting: a receiver answers its
  // setting with a 0x55 too, still without a bit it does not take.
  // One before any query since the last Probe (unasked, or the answer to
  // a query sent before a reset) answers none: the query still goes.
  const bool settable = optionsSettable;
  optionsSettable = false;
  if (optionsQueried) optionsAnswered = true;
  if (!settable || !OnSend) return false;
  if ((position & kPositionNeeded) == kPositionNeeded &&
      (velocity & kVelocityNeeded) == kVelocityNeeded && (timing & kTimingNeeded) == kTimingNeeded)
    return false;
  const uint8_t body[] = {0x35, static_cast<uint8_t>(position | kPositionNeeded),
                          static_cast<uint8_t>(velocity | kVelocityNeeded),
                          static_cast<uint8_t>(timing | kTimingNeeded), d.U8(3)};
  Send(body, sizeof body);
  optionsAnswered = false; // its answer is awaited as a query's
  return false;
}

// ---------------------------------------------------------------- status

// 10 46 | status code u8 | battery and antenna u8 | 10 03
bool gnssTSIP::Decode46(const Data& d) {
  decodingStatus = d.U8(0);
  return false;
}

// 10 41 | time of week f32 s | week u16 | UTC offset f32 s | 10 03
bool gnssTSIP::Decode41(const Data& d) {
  const float t = d.F32(0);
  const float offset = d.F32(6);
  // A time that is no number cannot be placed in any week.
  if (!std::isfinite(t) || !std::isfinite(offset)) return false;
  WeekSet(d.U16(4));
  const uint16_t gpsWeek = fullWeek;
  WeekTimeSet(t, offset);
  if (model != ModelLassenSK8) return false;
  // The Lassen-SK8 sends no calendar date; it follows from the week. Its
  // date and time of day are in the scale of its times of fix, so that they
  // do not step by the UTC offset between this packet and a 0x4A; while that
  // scale is not known the date is UTC's and the time of day is left to the
  // 0x4A. A time outside the week names no day.
  const uint8_t scale = FixTimeScale();
  const bool gps = scale == FixTimeGPS;
  const double seconds = gps ? double(t) : double(weekTime);
  if (seconds >= 0 && seconds < kWeekSeconds) {
    const uint32_t week = gps ? gpsWeek : fullWeek;
    const uint32_t jdn = kGpsEpochJdn + 7u * week + static_cast<uint32_t>(seconds / 86400);
    timeDate date;
    date.FromJulianDay(jdn);
    DateSet(static_cast<uint16_t>(date.year), date.month, date.day);
    if (scale != FixTimeUnknown) {
      timeOfDay = std::fmod(seconds, 86400.0);
      validity |= TimeValid;
      FixTimeScaleShow();
    }
  }
  return true;
}

// ---------------------------------------------------------------- position and velocity

// 10 4A | reference altitude f32 m | reserved f32 | flag u8 | 10 03
bool gnssTSIP::Decode4AReference(const Data& d) {
  geoidSeparation = -d.F32(0);
  return true;
}

// 10 4A | latitude f32 rad | longitude f32 rad | altitude f32 m |
// clock bias f32 m | time of fix f32 s | 10 03
bool gnssTSIP::Decode4A(const Data& d) {
  latitude = d.F32(0) * kRadToDeg;
  longitude = d.F32(4) * kRadToDeg;
  altitude = d.F32(8);
  validity |= PositionValid;
  FixTimeSet(d.F32(16));
  Poll();
  return true;
}

// 10 84 | latitude f64 rad | longitude f64 rad | altitude f64 m |
// clock bias f64 m | time of fix f32 s | 10 03
bool gnssTSIP::Decode84(const Data& d) {
  latitude = d.F64(0) * kRadToDeg;
  longitude = d.F64(8) * kRadToDeg;
  altitude = d.F64(16);
  validity |= PositionValid;
  FixTimeSet(d.F32(32));
  Poll();
  return true;
}

// 10 56 | east f32 m/s | north f32 m/s | up f32 m/s | clock bias rate f32 |
// time of fix f32 | 10 03
bool gnssTSIP::Decode56(const Data& d) {
  const float east = d.F32(0);
  const float north = d.F32(4);
  speed = std::sqrt(east * east + north * north) * 3.6f;
  track = std::atan2(east, north) * kRadToDegF;
  return true;
}

// ---------------------------------------------------------------- satellites

// 10 47 | count u8 | count x { id u8 | signal level f32 } | 10 03
bool gnssTSIP::Decode47(const Data& d) {
  const size_t count = d.U8(0);
  if (d.size < 1 + 5 * count) return false;
  std::vector<VisSat> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 1 + 5 * i;
    VisSat sat;
    sat.id = d.U8(at);
    sat.system = GPS;
    sat.signals[0] = 31; // L1C/A
    sat.cno = d.F32(at + 1);
    // No place in the sky until its 0x5C comes.
    sat.elevation = sat.azimuth = UnreportedF;
    // The 0x5C replies that place the satellites come after this list: until
    // its next one a satellite keeps its place, as it keeps its used flag.
    for (const VisSat& old : satellites) {
      if (old.id == sat.id) {
        sat.used = old.used;
        sat.elevation = old.elevation;
        sat.azimuth = old.azimuth;
        break;
      }
    }
    list.push_back(sat);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const VisSat& a, const VisSat& b) { return a.id < b.id; });
  SatellitesSwap(list);
  return false;
}

// 10 5C | id u8 | channel u8 | acquisition u8 | ephemeris u8 |
// signal level f32 | time of measurement f32 | elevation f32 rad |
// azimuth f32 rad | ... | 10 03
bool gnssTSIP::Decode5C(const Data& d) {
  const uint8_t id = d.U8(0);
  for (VisSat& sat : satellites) {
    if (sat.id != id) continue;
    sat.elevation = d.F32(12) * kRadToDegF;
    sat.azimuth = d.F32(16) * kRadToDegF;
    break;
  }
  return false;
}

// 10 6D | fix dimension and count u8 (count in bits 4-7) | PDOP f32 |
// HDOP f32 | VDOP f32 | TDOP f32 | count x id u8 | 10 03
bool gnssTSIP::Decode6D(const Data& d) {
  const size_t count = d.U8(0) >> 4;
  if (d.size < 17 + count) return false;
  pdop = d.F32(1);
  hdop = d.F32(5);
  vdop = d.F32(9);
  tdop = d.F32(13);
  for (VisSat& sat : satellites) sat.used = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t id = d.U8(17 + i);
    for (VisSat& sat : satellites) {
      if (sat.id == id) {
        sat.used = 1;
        break;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- timing packets

// 10 8F 0B | event count u16 | UTC/GPS time of day f64 s | date u8 |
// month u8 | year u16 | receiver mode u8 | UTC offset u16 | oscillator bias
// f64 | oscillator drift rate f64 | bias uncertainty f32 | drift
// uncertainty f32 | latitude f64 rad | longitude f64 rad | altitude f64 m |
// satellite ids s8 x 8 | 10 03
bool gnssTSIP::Decode8F0B(const Data& d) {
  utcOffset = d.U16(16);
  // Its time is in the scale of the timing packets (as 8F-AB's flags say):
  // the week time is UTC.
  const double t = d.F64(3);
  if (std::isfinite(t) && t >= 0)
    WeekTimeOfScaleSet(t, timingTimeScale != FixTimeUnknown ? timingTimeScale : fixTimeScale);
  DateSet(d.U16(13), d.U8(12), d.U8(11));
  latitude = d.F64(42) * kRadToDeg;
  longitude = d.F64(50) * kRadToDeg;
  altitude = d.F64(58);
  validity |= PositionValid;
  return true;
}

// 10 8F AB | time of week u32 s | week u16 | UTC offset i16 s | timing
// flags u8 | seconds u8 | minutes u8 | hours u8 | day u8 | month u8 |
// year u16 | 10 03
// e.g. 10 8F AB 00 07 F0 A0 07 39 00 10 10 03 10 10 20 00 14 06 07 DF 10 03
bool gnssTSIP::Decode8FAB(const Data& d) {
  WeekSet(d.U16(5));
  WeekTimeSet(d.U32(1), d.U16(7));
  const uint8_t flags = d.U8(9);
  timingFlags.store(flags);
  sends8FAB = true;
  timingTimeScale = (flags & 0x01) ? FixTimeUTC : FixTimeGPS;
  if (!(flags & 0x01)) {
    // The receiver reports GPS time; its UTC setting is sent again (the 0x55
    // reply and the 8E-A2 switch it over), every few seconds: one that does
    // not take it is not set at each epoch.
    if (model == ModelAcutimeGold) {
      OptionsQuery(true);
    } else if (model == ModelResolutionT && OnSend) {
      const int64_t now = SteadyNs();
      if (!utcTimingSent || now - lastUTCTiming >= OptionsQueryIntervalNs) {
        utcTimingSent = true;
        lastUTCTiming = now;
        Send(kUTCTiming, sizeof kUTCTiming);
      }
    }
  }
  timeOfDay = (d.U8(12) * 60.0 + d.U8(11)) * 60.0 + d.U8(10);
  DateSet(d.U16(15), d.U8(14), d.U8(13));
  TimeValidSet();
  Poll();
  return true;
}

// 10 8F AC | receiver mode u8 | disciplining mode u8 | self-survey progress
// u8 | holdover u32 s | critical alarms u16 | minor alarms u16 | decoding
// status u8 | disciplining activity u8 | spare u8 x 2 | PPS offset f32 ns |
// clock offset f32 ppb | DAC value u32 | DAC voltage f32 | temperature f32 |
// latitude f64 rad | longitude f64 rad | altitude f64 m | PPS
// quantisation error f32 | spare u32 | 10 03
bool gnssTSIP::Decode8FAC(const Data& d) {
  receiverMode = std::min<uint8_t>(d.U8(1), 8);
  surveyProgress.store(d.U8(3));
  minorAlarms.store(d.U16(10));
  alarmsReported.store(0xFFFF);
  decodingStatus = d.U8(12);
  ppsOffset = d.F32(16);
  clockOffset = d.F32(20);
  temperature = d.F32(32);
  latitude = d.F64(36) * kRadToDeg;
  longitude = d.F64(44) * kRadToDeg;
  altitude = d.F64(52);
  validity |= PositionValid;
  // Kept in seconds; the receivers report nanoseconds.
  quantisation = d.F32(60) * 1e-9f;
  return true;
}

// 10 8F AD | event count u16 | fractional second f64 | hours u8 |
// minutes u8 | seconds u8 | day u8 | month u8 | year u16 | receiver status
// u8 | status u8 | leap flag u8 | reserved u8 | 10 03
bool gnssTSIP::Decode8FAD(const Data& d) {
  timeOfDay = (d.U8(11) * 60.0 + d.U8(12)) * 60.0 + d.U8(13) + d.F64(3);
  DateSet(d.U16(16), d.U8(15), d.U8(14));
  TimeValidSet();
  timingFlags.fetch_or(0x01); // always UTC
  timeScaleShown = true;
  identificationState = 3;
  model = ModelAcutimeGold;
  return true;
}
