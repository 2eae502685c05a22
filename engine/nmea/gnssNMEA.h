// NMEA 0183 decoder: frames and checks sentences, decodes GGA, GLL, GSA, GSV
// and RMC of every satellite system into the data model, recognises NVS and
// u-blox receivers, and sends NMEA commands.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gnss.h"
#include "engine/nmea/gnssNMEAUsed.h"

class gnssNMEA : public gnss {
public:
  class UI; // the receiver view, defined with the views

  // A sentence is at most 82 characters; anything past this is line noise
  // and is abandoned.
  static constexpr size_t SentenceMax = 256;
  // GSV records kept while waiting for the RMC that publishes them; a stream
  // of GSV without RMC must not grow memory without limit.
  static constexpr size_t PendingMax = 256;
  // Steady-clock nanoseconds between two version requests to a receiver
  // that sends $PORZD but has not answered one.
  static constexpr int64_t VersionQueryIntervalNs = 5000000000;

  gnssNMEA();
  ~gnssNMEA() override;

  // Byte input from the receiver; called under the connection's decoder lock.
  void Parse(const uint8_t* data, size_t length);
  // Cold start for the recognised model, then Probe. Call between sentences.
  void Reset();
  // Writes "$", body, "*", checksum, CR LF through OnSend in one call.
  void Send(const char* body);

  // gnss
  void Probe() override;
  void Forget() override;

  std::string sentence;                   // "$..." or the 0xB5 probe being collected
  std::vector<VisSat> pendingSatellites;  // GSV records since the last RMC
  float dgpsAge = UnreportedF;            // seconds since the last correction
  static constexpr uint32_t DgpsStationUnreported = UINT32_MAX;
  uint32_t dgpsStation = DgpsStationUnreported; // differential reference station id
  float magneticVariation = UnreportedF;  // degrees, west negative
  uint8_t fixQuality = 0;                 // GGA quality indicator 0..8
  bool fixQualityReported = false;        // a GGA, GLL or RMC gave fixQuality

protected:
  // Steady time in ns; replaceable for tests.
  virtual int64_t SteadyNs() const;

private:
  // A cursor over the fields of one sentence. Every field's text is followed
  // by a zero byte in the sentence buffer, so numbers can be read in place.
  // Each reader returns false, consuming nothing, when too few fields are left.
  struct Fields {
    const std::string_view* next;
    size_t left;
    uint8_t talker;  // gnss::Source of the sentence's talker

    std::string_view operator[](size_t i) const { return next[i]; }
    char First() const { return left > 0 && !next[0].empty() ? next[0][0] : '\0'; }
    bool Holds(size_t i) const { return i < left && !next[i].empty(); }
    bool Skip(size_t n = 1);
    bool Text(std::string_view& out);
    bool Real(double& out);
    bool Real(float& out);
    bool Unsigned(uint32_t& out);
  };

  struct Handler {
    const char* type;                    // the id's last three characters
    void (gnssNMEA::*decode)(Fields&);
    bool decoded;                        // reported through OnDecoded
    bool commits;                        // publishes the pending GSV records first
    bool endsEpoch;                      // a time of fix: the GSAs before it are all in
  };

  void Step(uint8_t byte);
  void StepProbe(uint8_t byte);
  void Abandon();
  void EndSentence();
  static const Handler* HandlerFind(std::string_view id, uint8_t& talker);
  static bool Decodes(std::string_view id);
  void DecodeSentence(const std::string_view* fields, size_t count);
  void DecodeGGA(Fields& f);
  void DecodeGLL(Fields& f);
  void DecodeGSA(Fields& f);
  void DecodeGSV(Fields& f);
  void DecodeRMC(Fields& f);
  bool DecodeTime(Fields& f);
  static bool DateCurrent(uint16_t year, uint8_t month, uint8_t day);
  bool DecodeLatitude(Fields& f);
  bool DecodeLongitude(Fields& f);
  void CommitPending();

  void UsedShow();
  void EpochEnd();
  // A GGA or GLL time of day, valid with the last RMC's date.
  void TimeOfDayCheck(bool held);

  gnssNMEAUsed used_;
  // The last RMC's date is one a receiver can report as current, and the
  // time of day it came with: a GGA or GLL far earlier is on the next day.
  bool dateCurrent_ = false;
  double dateTime_ = 0;
  // The version request ($POVER): when it last went, and whether any
  // $ALVER has come since the last Probe.
  bool versionQueried_ = false;
  int64_t lastVersionQuery_ = 0;
  bool versionAnswered_ = false;

  std::string line_;  // the sentence being decoded; keeps its buffer for the next
  // The fields of line_; a member, since building 257 views per sentence
  // on the stack cost more than decoding it.
  std::string_view fields_[SentenceMax + 1];
};
