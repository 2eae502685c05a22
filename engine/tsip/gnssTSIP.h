// The Trimble TSIP decoder: DLE framing, identification of the Acutime Gold,
// Lassen-SK8 and Resolution T, position, velocity, time, satellites and the
// timing receivers' status packets, and the PPS, self-survey, dynamics and
// factory-reset commands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gnss.h"

class gnssTSIP : public gnss {
public:
  class UI; // the receiver view, defined with the views

  // Id and data of one packet, DLE stuffing removed. TSIP packets are a few
  // dozen bytes; a longer run is line noise and is abandoned.
  static constexpr size_t PacketMax = 1024;
  // Steady-clock nanoseconds that must pass between two rounds of polls.
  static constexpr int64_t PollIntervalNs = 900000001;
  // Steady-clock nanoseconds between two I/O options queries that follow up
  // what the receiver reports (its 0x4B, its 8F-AB): one that never answers,
  // or does not take a setting, is asked no more often than this.
  static constexpr int64_t OptionsQueryIntervalNs = 5000000000;

  gnssTSIP();
  ~gnssTSIP() override;

  // Receiver bytes, in any split; packets complete across calls.
  void Parse(const uint8_t* data, size_t length);
  // PPS output on (1) or off (0), UTC time base, positive polarity. The
  // setting is kept for the next detection even without OnSend.
  void PPSEnable(uint8_t on);
  // Factory reset, then identification again.
  void Reset();
  // The polls for packets the receiver does not send by itself, at most
  // once per PollIntervalNs.
  void Poll();
  // The full GPS week from a 10-bit-cycle week number and today's date.
  void WeekSet(uint16_t week);

  // gnss
  void Probe() override;
  void Forget() override;
  // 0 stationary, 1 land, 2 sea, 3 air; acted on by an Acutime Gold only.
  void DynamicsSet(uint8_t dynamics) override;

  int64_t lastPoll = 0;            // steady-clock ns of the last round of polls
  std::vector<uint8_t> packet;     // id, then data without the stuffing
  uint8_t identificationState = 0; // 0, 1 waiting; 2 version asked; 3 identified
  uint8_t framingState = 0;        // 0 hunting, 1 after DLE, 2 in data, 3 DLE in data
  // NaN until a packet reports them, as the data model's values.
  float ppsOffset = UnreportedF;    // ns, 8F-AC
  float clockOffset = UnreportedF;  // ppb, 8F-AC
  float quantisation = UnreportedF; // PPS quantisation error, 8F-AC (x 1e-9 for model 3)
  float tdop = UnreportedF;
  float temperature = UnreportedF;  // degrees Celsius
  float weekTime = UnreportedF;     // UTC seconds of the week
  float utcOffset = UnreportedF;    // seconds between GPS time and UTC
  // Read by the view's paint without the decoder lock.
  std::atomic<uint16_t> minorAlarms{0};
  // The minor alarm bits a packet has reported since the last Probe: all
  // from 8F-AC, the almanac's from 0x4B. The others hold no state yet.
  std::atomic<uint16_t> alarmsReported{0};
  uint16_t fullWeek = 0;           // GPS week with its 1024-week rollovers resolved
  bool weekReported = false;       // fullWeek holds a week a packet reported
  bool weekTimeReported = false;   // weekTime holds what a packet reported
  uint8_t decodingStatus = 0xFF;   // 0xFF until reported
  uint8_t ppsSwitch = 1;           // PPS setting last sent or stored
  static constexpr uint8_t ReceiverModeUnreported = 0xFF;
  uint8_t receiverMode = ReceiverModeUnreported; // 0..8 from 8F-AC, 8 unknown
  std::atomic<uint8_t> surveyProgress{0}; // percent
  // 8F-AB timing flags. Bit 0 set: the time and date are UTC, clear: GPS
  // time; an 8F-AD and a time of fix (0x4A, 0x84) set it to their own scale.
  std::atomic<uint8_t> timingFlags{0};
  // The scale of the 0x4A and 0x84 times of fix, from the receiver's last
  // I/O options (0x55).
  enum : uint8_t { FixTimeUnknown, FixTimeGPS, FixTimeUTC };
  uint8_t fixTimeScale = FixTimeUnknown;
  // The scale of the 8F-AB times, from bit 0 of its last flags: what a
  // receiver that gave no I/O options says of its time.
  uint8_t timingTimeScale = FixTimeUnknown;
  // The receiver sends 8F-AB: its flags then name the scale alone, and the
  // view shows them (read by the paint without the decoder lock).
  std::atomic<bool> sends8FAB{false};
  // Bit 0 of the timing flags holds the scale a packet gave (a time of fix
  // in the I/O options' scale, an 8F-AD) since the last Forget.
  bool timeScaleShown = false;
  // The I/O options exchange. A query may be followed by one setting, sent
  // when its answer (the next 0x55) lacks a bit the decoder needs; every
  // other 0x55, the answer to that setting included, sends none, so a
  // receiver that does not take the bit is not set again and again.
  bool optionsSettable = false;
  // A 0x55 has come since the last query or setting, one having gone since
  // the last Probe.
  bool optionsAnswered = false;
  // Steady-clock ns of the last query, when one went since the last Probe.
  bool optionsQueried = false;
  int64_t lastOptionsQuery = 0;
  // Steady-clock ns of the last 8E-A2 (UTC timing) sent at an 8F-AB in GPS
  // time, when one went since the last Probe: paced as the query.
  bool utcTimingSent = false;
  int64_t lastUTCTiming = 0;

protected:
  // A packet's data after the id, read big-endian. Every read past the end
  // yields 0, so a handler cannot overrun the packet even where its length
  // check is wrong.
  struct Data {
    const uint8_t* bytes = nullptr;
    size_t size = 0;

    bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint8_t U8(size_t at) const { return Has(at, 1) ? bytes[at] : 0; }
    uint16_t U16(size_t at) const;
    uint32_t U32(size_t at) const;
    uint64_t U64(size_t at) const;
    float F32(size_t at) const;
    double F64(size_t at) const;
  };

  // Clocks, replaceable for tests: steady time in ns, and today's Julian Day
  // Number in UTC.
  virtual int64_t SteadyNs() const;
  virtual uint32_t TodayJulianDay() const;

  // The complete packet in 'packet'.
  void Decode();
  // One packet to the receiver: DLE, body stuffed, DLE ETX, in one OnSend.
  void Send(const uint8_t* body, size_t size);
  // Stores a receiver's date, moved into today's 1024-week cycle.
  void DateSet(uint16_t year, uint8_t month, uint8_t day);
  // Asks for the I/O options; their answer may bring one setting. A query
  // that follows up what the receiver reports is `paced`: it goes only once
  // OptionsQueryIntervalNs have passed since the last one.
  void OptionsQuery(bool paced);
  // Time of week t (s) and the UTC offset give the UTC week time; a time
  // below the offset belongs to the previous week.
  void WeekTimeSet(double t, float offset);
  // A 0x4A or 0x84 time of fix t (s of the week, in the I/O options' scale):
  // the time of day, and the week time in UTC.
  void FixTimeSet(float t);
  // The UTC week time from a time of week t in the given scale: none while
  // the scale, or a GPS time's UTC offset, is not known.
  void WeekTimeOfScaleSet(double t, uint8_t scale);
  // The scale of the times of fix: the I/O options', else the 8F-AB flags'.
  uint8_t FixTimeScale() const;
  // The time-valid bit, unless the receiver has said it has no GPS time.
  void TimeValidSet();
  // Bit 0 of the timing flags for a time of fix in the I/O options' scale.
  void FixTimeScaleShow();

  // Packet handlers; each returns whether OnDecoded follows.
  bool Decode13(const Data& d);
  bool Decode1C83(const Data& d);
  bool Decode41(const Data& d);
  bool Decode45(const Data& d);
  bool Decode46(const Data& d);
  bool Decode47(const Data& d);
  bool Decode4AReference(const Data& d);
  bool Decode4A(const Data& d);
  bool Decode4B(const Data& d);
  bool Decode55(const Data& d);
  bool Decode56(const Data& d);
  bool Decode5C(const Data& d);
  bool Decode6D(const Data& d);
  bool Decode84(const Data& d);
  bool Decode8F0B(const Data& d);
  bool Decode8FAB(const Data& d);
  bool Decode8FAC(const Data& d);
  bool Decode8FAD(const Data& d);
  // The identification step that follows every packet.
  void Identify();
};
