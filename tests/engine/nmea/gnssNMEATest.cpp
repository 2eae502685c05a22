/*
 * Checks the NMEA decoder through a test Receiver that feeds it bytes, counts decoded sentences in
 * `decoded` and records each frame the decoder writes in `sent`. The areas covered are framing
 * (checksums, line ends, the "$" delimiter, length bounds), the binary probe, receiver
 * identification and the commands it triggers, field decoding for RMC, GGA, GLL, GSA and GSV, GSV
 * satellites that an RMC publishes, and hostile or random input. Most tests are tables of cases,
 * each run on a fresh Receiver under SCOPED_TRACE. Dump renders all observable decoder state as
 * text, so whole and split streams can be compared.
 */
#include "engine/nmea/gnssNMEA.h"
#include "tests/engine/nmea/nmeaReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace nmeatest;

// Builds a string from raw byte values, so bytes such as 0xB5 or 0x00 can be put into a stream
// without escapes in string literals.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Everything an owner can observe, as text, to compare two decoders.
std::string Dump(const Receiver& r) {
  const gnssNMEA& n = r.nmea;
  std::string out;
  char buf[512];
  // Doubles print with %.17g, so a difference in the last bit shows up; floats print with %.9g.
  // The sentence buffer and the pending list appear only by size, so two decoders holding
  // different partial bytes of the same length compare equal.
  std::snprintf(buf, sizeof buf,
                "decoded=%d model=%u validity=%u alt=%.17g lat=%.17g lon=%.17g tod=%.17g "
                "date=%u-%u-%u hdop=%.9g pdop=%.9g vdop=%.9g geoid=%.9g speed=%.9g track=%.9g "
                "age=%.9g station=%u var=%.9g fix=%u sentence=%zu pending=%zu\n",
                r.decoded, n.model, n.validity, n.altitude, n.latitude, n.longitude, n.timeOfDay,
                n.year, n.month, n.day, n.hdop, n.pdop, n.vdop, n.geoidSeparation, n.speed,
                n.track, n.dgpsAge, n.dgpsStation, n.magneticVariation, n.fixQuality,
                n.sentence.size(), n.pendingSatellites.size());
  out += buf;
  // One line per published satellite, in list order, so a different order also fails the
  // comparison.
  for (const gnss::VisSat& s : n.satellites) {
    std::snprintf(buf, sizeof buf, "sat %u/%u el=%.9g az=%.9g cno=%.9g sig=%u,%u,%u used=%u\n",
                  s.system, s.id, s.elevation, s.azimuth, s.cno, s.signals[0], s.signals[1],
                  s.signals[2], s.used);
    out += buf;
  }
  // Written frames appear in order, so a command sent twice or out of order changes the dump.
  for (const std::string& frame : r.sent)
    out += "sent " + frame;
  return out;
}


// ---------------------------------------------------------------- framing

struct ChecksumCase {
  const char* name;
  std::string bytes;
  // Whether the decoder must take the sentence. A rejected one must leave the whole dump
  // unchanged.
  bool accepted;
};

TEST(NmeaFraming, GgaChecksum) {
  const ChecksumCase cases[] = {
      {"correct checksum", kGga, true},
      {"wrong checksum", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*46\r\n", false},
      {"no checksum", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n", true},
      {"checksum of another sentence", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6A\r\n", false},
  };
  for (const ChecksumCase& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    // Non-default age and station make a rejected sentence visible as an unchanged dump. An
    // accepted one must replace both with unreported values from its empty fields.
    r.nmea.dgpsAge = 5;
    r.nmea.dgpsStation = 77;
    const std::string before = Dump(r);
    r.Feed(c.bytes);
    if (!c.accepted) {
      EXPECT_EQ(Dump(r), before);
      continue;
    }
    EXPECT_EQ(r.decoded, 1);
    EXPECT_EQ(r.nmea.model, gnss::ModelGenericNMEA);
    // 123519 is 12 h 35 min 19 s, and 12*3600 + 35*60 + 19 = 45319 seconds.
    EXPECT_DOUBLE_EQ(r.nmea.timeOfDay, 45319);
    // Degrees and minutes: 4807.038 gives 48 + 7.038/60 = 48.1173, and 01131.000 gives 11 + 31/60
    // ≈ 11.516666667.
    EXPECT_NEAR(r.nmea.latitude, 48.1173, 1e-9);
    EXPECT_NEAR(r.nmea.longitude, 11.516666667, 1e-8);
    EXPECT_EQ(r.nmea.fixQuality, 1);
    EXPECT_FLOAT_EQ(r.nmea.hdop, 0.9f);
    // The decoded altitude must equal 545.4 rounded to float and widened back, not the double
    // 545.4.
    EXPECT_EQ(r.nmea.altitude, static_cast<double>(545.4f));
    EXPECT_FLOAT_EQ(r.nmea.geoidSeparation, 46.9f);
    EXPECT_TRUE(std::isnan(r.nmea.dgpsAge)); // the empty age field
    EXPECT_EQ(r.nmea.dgpsStation, gnssNMEA::DgpsStationUnreported); // the empty last field
    // No RMC has brought a date: the time alone is no valid time and date.
    EXPECT_EQ(r.nmea.validity, gnss::PositionValid);
    // Once the line end is taken, nothing of the sentence stays buffered.
    EXPECT_TRUE(r.nmea.sentence.empty());
  }
}

// Checksum 0x0E: a reader that stops at the first non-hex character, or
// skips blanks, would take "EZ" or " E" for a match.
TEST(NmeaFraming, ChecksumDigitsMustBeHex) {
  const ChecksumCase cases[] = {
      {"upper case", "$GPGLL,4916.450,S,12311.12,E,225444,A*0E\r\n", true},
      {"lower case", "$GPGLL,4916.450,S,12311.12,E,225444,A*0e\r\n", true},
      {"letter after digit", "$GPGLL,4916.450,S,12311.12,E,225444,A*EZ\r\n", false},
      {"blank before digit", "$GPGLL,4916.450,S,12311.12,E,225444,A* E\r\n", false},
      {"not hex", "$GPGLL,4916.450,S,12311.12,E,225444,A*0G\r\n", false},
  };
  for (const ChecksumCase& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    r.Feed(c.bytes);
    // A rejected sentence is not decoded at all, so the latitude keeps its NaN from construction.
    EXPECT_EQ(r.decoded, c.accepted ? 1 : 0);
    // S negates the latitude: -(49 + 16.45/60) ≈ -49.274.
    if (c.accepted)
      EXPECT_NEAR(r.nmea.latitude, -(49 + 16.45 / 60), 1e-9);
    else
      EXPECT_TRUE(std::isnan(r.nmea.latitude)); // nothing reported
  }
}

TEST(NmeaFraming, LineEndsOnce) {
  // Drops kGga's two-byte line end so each case can append its own.
  const std::string body = kGga.substr(0, kGga.size() - 2);
  const struct {
    const char* name;
    std::string bytes;
    int decoded;
  } cases[] = {
      {"CR LF", body + "\r\n", 1},
      {"LF", body + "\n", 1},
      {"CR", body + "\r", 1},
      {"CR CR LF LF", body + "\r\r\n\n", 1},
      {"two sentences", body + "\r\n" + body + "\r\n", 2},
      {"no line end yet", body, 0},
      {"noise between sentences", "xx\r\n" + body + "\r\nyy,zz\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    r.Feed(c.bytes);
    // Empty lines between line ends decode nothing, so "CR CR LF LF" still gives one sentence.
    // Lines without "$", such as the noise around the sentence, are dropped without counting.
    EXPECT_EQ(r.decoded, c.decoded);
  }
}

// Sentence length limit: "$" + body + "*" + checksum is padded to n bytes.
TEST(NmeaFraming, SentenceLengthBound) {
  // Three lengths around the bound. Exactly SentenceMax must decode; one byte more must not.
  for (size_t length : {gnssNMEA::SentenceMax - 1, gnssNMEA::SentenceMax, gnssNMEA::SentenceMax + 1}) {
    SCOPED_TRACE(length);
    std::string body = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    // Pads with trailing empty fields. The 4 bytes left out are those Line adds around the body:
    // "$", "*" and two checksum digits.
    body.resize(length - 4, ',');
    const std::string line = Line(body);
    // The framed sentence is exactly `length` bytes, and CR LF adds 2 more.
    ASSERT_EQ(line.size(), length + 2);
    Receiver r;
    r.Feed(line);
    EXPECT_EQ(r.decoded, length <= gnssNMEA::SentenceMax ? 1 : 0);
  }
}

TEST(NmeaFraming, OverlongSentenceIsAbandoned) {
  const struct {
    const char* name;
    std::string noise;
  } cases[] = {
      {"long sentence, line end", "$" + std::string(9999, 'A') + "\r\n"},
      {"long sentence, no line end", "$" + std::string(10000, 'A')},
      {"long run of dollars, line end", std::string(10000, '$') + "\r\n"},
      {"long numeric field", "$GPGGA," + std::string(10000, '1') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    // Feeds in 97-byte pieces, which do not divide the noise lengths evenly. The bound is checked
    // after every partial piece, not only at line ends.
    for (size_t at = 0; at < c.noise.size(); at += 97) {
      r.Feed(std::string_view(c.noise).substr(at, 97));
      ASSERT_LE(r.nmea.sentence.size(), gnssNMEA::SentenceMax);
    }
    // The good sentence right after the noise must still decode, so an overflow abandons only the
    // over-long sentence. In the case without a line end, kGga's own "$" is what ends the noise.
    r.Feed(kGga);
    EXPECT_EQ(r.decoded, 1);
    EXPECT_NEAR(r.nmea.latitude, 48.1173, 1e-9);
  }
}

// "$" is reserved as the start delimiter: a sentence cut short by line noise
// or a lost line end must not take the next, good sentence with it.
TEST(NmeaFraming, DollarStartsNewSentence) {
  const std::string gga = kGga;
  const std::string ggaBody = gga.substr(0, gga.size() - 2);
  const struct {
    const char* name;
    std::string bytes;
    int decoded;
  } cases[] = {
      {"sentence cut short", "$GPRMC,123519,A,48" + gga, 1},
      {"lost line end", ggaBody + gga, 1},
      {"repeated start character", "$$$$" + gga, 1},
      {"every sentence with a doubled start", "$" + gga + "$" + gga + "$" + gga, 3},
      {"start inside the checksum", ggaBody.substr(0, ggaBody.size() - 1) + gga, 1},
  };
  // In "start inside the checksum" the last checksum digit is cut off, so the next "$" arrives
  // where a hex digit is expected and must start a new sentence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    r.Feed(c.bytes);
    // Each case ends with one intact kGga. Its latitude must be the one shown, and no partial
    // sentence may stay buffered.
    EXPECT_EQ(r.decoded, c.decoded);
    EXPECT_NEAR(r.nmea.latitude, 48.1173, 1e-9);
    EXPECT_TRUE(r.nmea.sentence.empty());
  }
}

// ---------------------------------------------------------------- binary probe

TEST(NmeaFraming, BinaryProbe) {
  // The cases show that these four bytes followed by one more byte switch the model to
  // gnss::ModelGenericUblox. The header alone leaves the model unknown.
  const std::string monVer = Bytes({0xB5, 0x62, 0x0A, 0x04});
  const struct {
    const char* name;
    std::string bytes;
    uint8_t model;
    int decoded;
  } cases[] = {
      {"MON-VER header and a byte", monVer + Bytes({0x9A}), gnss::ModelGenericUblox, 0},
      {"MON-VER header alone", monVer, gnss::ModelUnknown, 0},
      {"other UBX message", Bytes({0xB5, 0x62, 0x0A, 0x09, 0x00}), gnss::ModelUnknown, 0},
      {"header, then a sentence", monVer + Bytes({0x9A}) + kGga, gnss::ModelGenericUblox, 1},
      {"unknown probe, then a sentence", Bytes({0xB5, 0x01, 0x02, 0x03}) + kGga, gnss::ModelGenericNMEA, 1},
      {"sentence starting inside a probe", Bytes({0xB5}) + kGga, gnss::ModelGenericNMEA, 1},
      {"sentence after two probe bytes", Bytes({0xB5, 0x62}) + kGga, gnss::ModelGenericNMEA, 1},
      {"probe starting inside a probe", Bytes({0xB5}) + monVer + Bytes({0x00}), gnss::ModelGenericUblox, 0},
      // The header's 0x0A ends a text sentence, so only a probe that starts
      // in the last bytes of an over-long sentence can complete.
      {"probe at the end of an over-long sentence",
       "$" + std::string(gnssNMEA::SentenceMax - 2, 'A') + monVer + Bytes({0x00}), gnss::ModelGenericUblox, 0},
      {"probe header inside a sentence", "$GPXYZ," + monVer + "A\r\n", gnss::ModelUnknown, 0},
      {"NMEA keeps a recognised u-blox", monVer + Bytes({0x00}) + kGga + kRmc, gnss::ModelGenericUblox, 2},
  };
  // Probe bytes never count as decoded. A sentence after a failed or partial probe is still found.
  // A 0xB5 inside a probe restarts matching, as in "probe starting inside a probe". Once a probe
  // has set the model, a later NMEA sentence does not replace it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    r.Feed(c.bytes);
    EXPECT_EQ(r.nmea.model, c.model);
    EXPECT_EQ(r.decoded, c.decoded);
  }
}

TEST(NmeaFraming, UnrecognisedProbesStayShort) {
  Receiver r;
  std::string noise;
  // Every third byte is 0xB5, which starts a probe. The others are 0 to 6, so they never continue
  // the header. Ten thousand such bytes arrive one at a time.
  for (int i = 0; i < 10000; ++i)
    noise += static_cast<char>(i % 3 == 0 ? 0xB5 : i % 7);
  for (char c : noise) {
    r.Feed(std::string_view(&c, 1));
    // A probe that cannot complete is never held past four bytes.
    ASSERT_LE(r.nmea.sentence.size(), 4u);
  }
  // After all that noise, a real sentence still decodes.
  r.Feed(kGga);
  EXPECT_EQ(r.decoded, 1);
}

// ---------------------------------------------------------------- identification and commands

TEST(NmeaCommands, SendFrames) {
  const struct {
    const char* body;
    const char* frame;
  } cases[] = {
      {"POVER", "$POVER*5E\r\n"},
      {"PORST,F", "$PORST,F*20\r\n"},
      {"PORZB,GSA,2,GSV,3", "$PORZB,GSA,2,GSV,3*43\r\n"},
      {"", "$*00\r\n"},
  };
  // Each body is framed as "$", the body, "*", two upper-case hex checksum digits and CR LF. The
  // empty body gives "00" because no byte enters the XOR checksum.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Receiver r;
    r.nmea.Send(c.body);
    ASSERT_EQ(r.sent.size(), 1u);  // one write per command
    EXPECT_EQ(r.sent[0], c.frame);
  }
}

TEST(NmeaCommands, SendWithoutOutputDoesNothing) {
  Receiver r;
  // With no output callback, Send writes nothing and must not fail. So must the version request
  // that a PORZD after a GGA would trigger. Decoding still makes the model generic.
  r.nmea.OnSend = nullptr;
  r.nmea.Send("POVER");
  r.Feed(Line("GPGGA,123519") + Line("PORZD,1"));
  EXPECT_EQ(r.nmea.model, gnss::ModelGenericNMEA);
  EXPECT_TRUE(r.sent.empty());
}

TEST(NmeaCommands, ResetByModel) {
  const struct {
    uint8_t model;
    std::string sent;
  } cases[] = {
      {gnss::ModelUnknown, ""},
      {gnss::ModelGenericNMEA, "$PSRF104,0,0,0,96000,237759,1946,12,4*1D\r\n"},
      {gnss::ModelNVS, "$PORST,F*20\r\n"},
      {gnss::ModelGenericUblox,
       Bytes({0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x5D})},
      {gnss::ModelUblox8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.model));
    Receiver r;
    // GSV satellite 5 is collected, kRmc publishes it, then GSV satellite 7 stays pending. Both
    // lists hold something before Reset.
    r.Feed(Line("GPGSV,1,1,01,05,40,083,46") + kRmc + Line("GPGSV,1,1,01,07,40,083,46"));
    ASSERT_EQ(r.nmea.satellites.size(), 1u);
    // The model is set after feeding, so the reset command depends only on the model chosen here.
    r.nmea.model = c.model;
    // Cleared so the check below shows that Reset itself decodes nothing.
    r.decoded = 0;
    r.nmea.Reset();
    // ModelUnknown and ModelUblox8 write nothing. Each other model writes exactly one frame, whose
    // bytes the table fixes.
    if (c.sent.empty()) {
      EXPECT_TRUE(r.sent.empty());
    } else {
      ASSERT_EQ(r.sent.size(), 1u);
      EXPECT_EQ(r.sent[0], c.sent);
    }
    // Identification starts again; the last position stays on show.
    EXPECT_EQ(r.nmea.model, gnss::ModelUnknown);
    EXPECT_EQ(r.nmea.validity, 0);
    EXPECT_TRUE(r.nmea.satellites.empty());
    EXPECT_TRUE(r.nmea.pendingSatellites.empty());
    // The latitude from kRmc survives Reset.
    EXPECT_NEAR(r.nmea.latitude, 48.1173, 1e-9);
    EXPECT_EQ(r.decoded, 0);
  }
}

TEST(NmeaCommands, Identification) {
  const struct {
    const char* name;
    uint8_t modelBefore;
    std::string bytes;
    uint8_t model;
    std::vector<std::string> sent;
    int decoded;
  } cases[] = {
      {"NVS version", gnss::ModelUnknown, Line("ALVER,NVS,CSM54,0401,00"), gnss::ModelNVS,
       {"$PORZB,GSA,2,GSV,3*43\r\n"}, 0},
      {"NVS version, other module", gnss::ModelUnknown, Line("ALVER,NVS,CSM55,0401,00"),
       gnss::ModelGenericNMEA, {}, 0},
      {"NVS version, too few fields", gnss::ModelUnknown, Line("ALVER,NVS,CSM54"),
       gnss::ModelGenericNMEA, {}, 0},
      {"NVS sentence, generic model", gnss::ModelGenericNMEA, Line("PORZD,A,001.5"),
       gnss::ModelGenericNMEA, {"$POVER*5E\r\n"}, 0},
      {"NVS sentence, first sentence", gnss::ModelUnknown, Line("PORZD,A,001.5"),
       gnss::ModelGenericNMEA, {}, 0},
      {"NVS sentence, NVS model", gnss::ModelNVS, Line("PORZD,A,001.5"), gnss::ModelNVS, {}, 0},
      {"version request answered", gnss::ModelUnknown,
       Line("GPGGA,123519") + Line("PORZD,A,001.5") + Line("ALVER,NVS,CSM54,0401,00"),
       gnss::ModelNVS, {"$POVER*5E\r\n", "$PORZB,GSA,2,GSV,3*43\r\n"}, 1},
      {"unknown talker", gnss::ModelUnknown, Line("XXGGA,123519"), gnss::ModelUnknown, {}, 0},
      {"id too long", gnss::ModelUnknown, Line("GPGGAX,123519"), gnss::ModelUnknown, {}, 0},
      {"id too short", gnss::ModelUnknown, Line("GPGG,123519"), gnss::ModelUnknown, {}, 0},
      {"unknown sentence", gnss::ModelUnknown, Line("GPZDA,123519,23,03,1994,,"), gnss::ModelUnknown, {}, 0},
      {"satellites in view only", gnss::ModelUnknown, Line("GPGSV,1,1,00"), gnss::ModelGenericNMEA, {}, 0},
      {"BeiDou talker", gnss::ModelUnknown, Line("BDGGA,123519"), gnss::ModelGenericNMEA, {}, 1},
      {"empty GGA", gnss::ModelUnknown, Line("GPGGA"), gnss::ModelGenericNMEA, {}, 1},
      {"empty GGA without checksum", gnss::ModelUnknown, "$GPGGA\r\n", gnss::ModelGenericNMEA, {}, 1},
      {"id cut by the checksum", gnss::ModelUnknown, Line("GPGG"), gnss::ModelUnknown, {}, 0},
  };
  // Trace of "version request answered": the GGA makes the model generic and counts as decoded.
  // The PORZD, with the model now generic, sends $POVER. The ALVER answer naming CSM54 with enough
  // fields sets ModelNVS, which sends the $PORZB output setting. A PORZD as the very first
  // sentence, with the model still unknown, makes the model generic but asks nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    // The starting model is set per case because the same PORZD asks for the version only when the
    // model was already generic, and asks nothing under ModelNVS.
    r.nmea.model = c.modelBefore;
    r.Feed(c.bytes);
    // Sentence ids must be exactly five characters, and an unknown talker or sentence leaves the
    // model unknown. A GSV alone identifies a generic receiver without counting as decoded.
    EXPECT_EQ(r.nmea.model, c.model);
    EXPECT_EQ(r.sent, c.sent);
    EXPECT_EQ(r.decoded, c.decoded);
  }
}

// A receiver that sends $PORZD with every epoch is asked for its version
// every few seconds until it answers, whatever the answer; what it answers
// comes with its next epoch.
TEST(NmeaCommands, VersionRequestsArePaced) {
  const std::string pover = "$POVER*5E\r\n";
  const std::string csm54 = Line("ALVER,NVS,CSM54,V5.1,NV08C-CSM");
  const std::string other = Line("ALVER,NVS,CSM55,0401,00");
  struct Case {
    const char* name;
    int epochMs;
    std::vector<std::string> answers; // to the n-th request; empty: lost or none
    int requests;                     // in 30 s
    uint8_t model;
  };
  const Case cases[] = {
      {"never answers, 10 Hz", 100, {}, 6, gnss::ModelGenericNMEA},
      {"never answers, 1 Hz", 1000, {}, 6, gnss::ModelGenericNMEA},
      {"NVS CSM54, 10 Hz", 100, {csm54}, 1, gnss::ModelNVS},
      {"another module, 10 Hz", 100, {other}, 1, gnss::ModelGenericNMEA},
      {"first answer lost, 10 Hz", 100, {"", csm54}, 2, gnss::ModelNVS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    size_t answered = 0;
    // One iteration per epoch over 30 s of simulated time. nowNs advances by the epoch length
    // after each feed, so pacing follows this clock, not wall time.
    for (int ms = 0; ms < 30000; ms += c.epochMs) {
      std::string epoch;
      // Each request not yet answered gets its scripted answer added in front of this epoch's
      // sentences. An answer therefore arrives one epoch after its request, and an empty string
      // stands for a lost one.
      const auto requests = static_cast<size_t>(std::count(r.sent.begin(), r.sent.end(), pover));
      for (; answered < requests; ++answered)
        if (answered < c.answers.size()) epoch += c.answers[answered];
      r.Feed(epoch + kGga + Line("PORZD,A,001.5"));
      r.nmea.nowNs += int64_t(c.epochMs) * 1000000;
    }
    // With no answer there are six requests in 30 s at both 10 Hz and 1 Hz, so pacing follows
    // elapsed time, not epoch count. Any answer, even one naming another module, stops the
    // requests.
    EXPECT_EQ(std::count(r.sent.begin(), r.sent.end(), pover), c.requests);
    EXPECT_EQ(r.nmea.model, c.model);
  }
  // A new receiver is asked at once.
  Receiver r;
  // This receiver answers with another module, so the model is generic and it stops being asked.
  // Probe() restarts identification, and at the same nowNs the next PORZD gets a request at once.
  r.Feed(kGga + Line("PORZD,A,001.5") + other);
  r.nmea.Probe();
  r.sent.clear();
  r.Feed(kGga + Line("PORZD,A,001.5"));
  EXPECT_EQ(r.sent, std::vector<std::string>{pover});
}

TEST(NmeaCommands, ProbeDropsPartialState) {
  Receiver r;
  // A pending GSV and the first 20 bytes of a GGA are held when Probe is called.
  r.Feed(Line("GPGSV,1,1,01,05,40,083,46") + kGga.substr(0, 20));
  r.nmea.Probe();
  EXPECT_TRUE(r.nmea.sentence.empty());
  EXPECT_TRUE(r.nmea.pendingSatellites.empty());
  // Without its "$", the rest of the GGA is not a sentence and decodes nothing.
  r.Feed(kGga.substr(20));  // the rest of a sentence begun before the probe
  EXPECT_EQ(r.decoded, 0);
  r.Feed(kRmc);
  EXPECT_EQ(r.decoded, 1);
  // The GSV collected before the probe was discarded, so the RMC publishes an empty list.
  EXPECT_TRUE(r.nmea.satellites.empty());
}

// After a silence nothing the receiver said is current: a GGA alone then
// has no date to make its time valid, and the RMC's values wait for it.
TEST(NmeaCommands, ForgetLeavesNothingReported) {
  Receiver r;
  EXPECT_TRUE(std::isnan(r.nmea.magneticVariation)) << "before any RMC";
  EXPECT_FALSE(r.nmea.fixQualityReported);
  // An RMC with fix and date, then kGga, makes time and position valid. Variation 003.1,W reads as
  // -3.1.
  r.Feed(Line("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W") + kGga);
  ASSERT_NE(r.nmea.validity & gnss::TimeValid, 0);
  EXPECT_FLOAT_EQ(r.nmea.magneticVariation, -3.1f);
  EXPECT_TRUE(r.nmea.fixQualityReported);
  // A GGA with age 3.5 and station 0123 gives Forget differential values to clear.
  r.Feed(Line("GNGGA,092725.00,4717.11399,N,00833.91590,E,2,08,1.01,499.6,M,48.0,M,3.5,0123"));
  ASSERT_EQ(r.nmea.dgpsStation, 123u);
  r.nmea.Forget();
  EXPECT_TRUE(std::isnan(r.nmea.magneticVariation));
  EXPECT_TRUE(std::isnan(r.nmea.dgpsAge));
  EXPECT_EQ(r.nmea.dgpsStation, gnssNMEA::DgpsStationUnreported);
  EXPECT_FALSE(r.nmea.fixQualityReported);
  EXPECT_EQ(r.nmea.fixQuality, 0);
  // kGga alone after Forget has a time but no date, because Forget cleared the month. TimeValid
  // stays clear, while its quality field is reported again.
  r.Feed(kGga);
  EXPECT_EQ(r.nmea.validity & gnss::TimeValid, 0) << "time valid with month " << +r.nmea.month;
  EXPECT_EQ(r.nmea.month, 0);
  EXPECT_TRUE(r.nmea.fixQualityReported);
  EXPECT_EQ(r.nmea.fixQuality, 1);
  EXPECT_TRUE(std::isnan(r.nmea.magneticVariation));
}

// ---------------------------------------------------------------- sentences

TEST(NmeaSentences, Rmc) {
  const struct {
    const char* name;
    const char* body;
    uint8_t fixBefore;
    uint8_t fix;
    unsigned year, month, day;
    float speedKmh;
    float variation;
    double latitude;  // 12 when not decoded
    uint8_t validity;
  } cases[] = {
      // 1994: decoded, but no receiver in use reports it as today's date.
      {"reference sentence", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", 0, 1,
       1994, 3, 23, 22.4f * 1.852f, -3.1f, 48.1173, 2},
      {"year 2069", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230369,003.1,E", 0, 1,
       2069, 3, 23, 22.4f * 1.852f, 3.1f, 48.1173, 3},
      {"10 knots", "GPRMC,000000,A,4807.038,S,01131.000,E,10.0,0.0,010100,,", 0, 1,
       2000, 1, 1, 18.52f, NAN, -48.1173, 3},
      {"speed with km/h unit", "GPRMC,000000,A,4807.038,N,01131.000,E,10.0,K,45.0,T,010100", 0, 1,
       2000, 1, 1, 10, NAN, 48.1173, 3},
      {"speed with knots unit", "GPRMC,000000,A,4807.038,N,01131.000,E,10.0,N,45.0,T,010100", 0, 1,
       2000, 1, 1, 18.52f, NAN, 48.1173, 3},
      {"speed is the last field", "GPRMC,000000,A,4807.038,N,01131.000,E,10.0", 0, 1,
       0, 0, 0, 10, NAN, 48.1173, 2},
      {"void, empty position", "GPRMC,123519,V,,,,,,,230324,,", 1, 0, 2024, 3, 23, NAN, NAN, NAN, 1},
      {"status only", "GPRMC,123519,A", 0, 1, 0, 0, 0, NAN, NAN, 12, 0},
      {"differential mode after empty variation",
       "GPRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,D", 0, 2,
       2002, 12, 9, 0.004f * 1.852f, NAN, 47 + 17.11437 / 60, 3},
      {"mode not valid", "GPRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,N", 0, 0,
       2002, 12, 9, 0.004f * 1.852f, NAN, 47 + 17.11437 / 60, 3},
      {"mode after west variation", "GPRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,2.0,W,R",
       1, 4, 2002, 12, 9, 0.004f * 1.852f, -2.0f, 47 + 17.11437 / 60, 3},
      // An empty mode field, the sentence's last, gives no mode.
      {"empty mode after west variation",
       "GPRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,2.0,W,", 2, 2, 2002, 12, 9,
       0.004f * 1.852f, -2.0f, 47 + 17.11437 / 60, 3},
      {"mode ignored without a fix", "GPRMC,083559.00,V,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,A", 3, 0,
       2002, 12, 9, 0.004f * 1.852f, NAN, 47 + 17.11437 / 60, 1},
  };
  // Speed is in km/h: 022.4 knots gives 22.4 * 1.852 ≈ 41.48. With a unit letter, K takes the
  // value as sent and N converts it. Two-digit years: 69 gives 2069, while 94 gives 1994. Validity
  // 3 is time and position, 2 position only (date 1994 or missing), 1 time only, and 0 none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    // A starting quality lets the cases show when the mode field overrides it. D gives 2, R gives
    // 4 and N gives 0. An empty mode keeps the old quality, and status V gives 0 whatever the
    // mode.
    r.nmea.fixQuality = c.fixBefore;
    // Marker values: a sentence that never reaches the position fields leaves latitude 12, as in
    // "status only".
    r.nmea.latitude = 12;
    r.nmea.longitude = 34;
    r.Feed(Line(c.body));
    EXPECT_EQ(r.decoded, 1);
    EXPECT_EQ(r.nmea.fixQuality, c.fix);
    EXPECT_EQ(r.nmea.year, c.year);
    EXPECT_EQ(r.nmea.month, c.month);
    EXPECT_EQ(r.nmea.day, c.day);
    if (std::isnan(c.speedKmh))
      EXPECT_TRUE(std::isnan(r.nmea.speed)); // not reported
    else
      EXPECT_FLOAT_EQ(r.nmea.speed, c.speedKmh);
    if (std::isnan(c.variation))
      EXPECT_TRUE(std::isnan(r.nmea.magneticVariation)); // not reported
    else
      EXPECT_FLOAT_EQ(r.nmea.magneticVariation, c.variation);
    if (std::isnan(c.latitude))
      EXPECT_TRUE(std::isnan(r.nmea.latitude)); // the empty field
    else
      EXPECT_NEAR(r.nmea.latitude, c.latitude, 1e-9);
    EXPECT_EQ(r.nmea.validity, c.validity);
  }
}

// A receiver without a fix sends its sentences with empty fields, or with
// the last fix repeated: neither is a valid position, whatever was valid
// before. Its time and date are its clock and stay valid while their fields
// hold values. GGA brings no date: its rows follow an RMC that did.
TEST(NmeaSentences, ValidityFromHeldFields) {
  const uint8_t both = gnss::TimeValid | gnss::PositionValid;
  const struct {
    const char* name;
    const char* body;
    uint8_t before;
    uint8_t after;
  } cases[] = {
      {"RMC fix", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W", 0, both},
      {"RMC void, empty fields", "GPRMC,,V,,,,,,,,,,N", 0, 0},
      {"RMC void, empty fields, after a fix", "GPRMC,,V,,,,,,,,,,N", both, 0},
      {"RMC void with time and date", "GPRMC,123519,V,,,,,,,230324,,,N", 0, gnss::TimeValid},
      {"RMC void repeating the last fix",
       "GPRMC,083559.00,V,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,N", both,
       gnss::TimeValid},
      {"RMC fix, empty date", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,,003.1,W", 0,
       gnss::PositionValid},
      {"RMC fix, empty time", "GPRMC,,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W", 0,
       gnss::PositionValid},
      {"RMC fix, empty position", "GPRMC,123519,A,,,,,022.4,084.4,230324,003.1,W", both,
       gnss::TimeValid},
      {"RMC cut after the status", "GPRMC,123519,V", both, both},
      {"GGA fix", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 0, both},
      {"GGA no fix, empty fields", "GPGGA,,,,,,0,00,99.99,,,,,,", 0, 0},
      {"GGA no fix, empty fields, after a fix", "GPGGA,,,,,,0,00,99.99,,,,,,", both, 0},
      {"GGA no fix with time", "GPGGA,123519,,,,,0,00,99.99,,,,,,", 0, gnss::TimeValid},
      {"GGA no fix repeating the last position",
       "GPGGA,123519,4807.038,N,01131.000,E,0,00,99.99,545.4,M,46.9,M,,", both, gnss::TimeValid},
      {"GGA fix, empty time", "GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 0,
       gnss::PositionValid},
      {"GGA fix, empty position", "GPGGA,123519,,,,,6,08,0.9,,M,46.9,M,,", both, gnss::TimeValid},
      {"GGA cut before the quality", "GPGGA,123519,4807.038,N,01131.000,E", 0, 0},
      {"GGA cut before the altitude", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9", 0,
       gnss::TimeValid},
      {"GLL fix", "GPGLL,4916.45,N,12311.12,W,225444,A,A", 0, 0},
      // A GLL makes no position valid, and one it leaves empty or calls void
      // is none any more.
      {"GLL fix after a fix", "GPGLL,4916.45,N,12311.12,W,225444,A,A", gnss::PositionValid,
       gnss::PositionValid},
      {"GLL void, empty fields, after a fix", "GPGLL,,,,,120001.00,V,N", gnss::PositionValid, 0},
      {"GLL void repeating the last position", "GPGLL,4916.45,N,12311.12,W,225444,V,N",
       gnss::PositionValid, 0},
      {"GLL void without mode", "GPGLL,4916.45,N,12311.12,W,225444,V", gnss::PositionValid, 0},
      {"GLL active, empty position", "GPGLL,,,,,225444,A,A", gnss::PositionValid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    // GGA carries no date, so GGA rows are preceded by a void RMC that brings only a date. decoded
    // is then reset so only the row's own sentence counts.
    if (std::string_view(c.body).starts_with("GPGGA")) {
      r.Feed(Line("GPRMC,,V,,,,,,,230324,,,N"));
      r.decoded = 0;
    }
    // Forced after that RMC, so each row starts from its own `before` value.
    r.nmea.validity = c.before;
    r.Feed(Line(c.body));
    EXPECT_EQ(r.decoded, 1);
    // A sentence that ends before the fields of a value changes nothing about it, as "RMC cut
    // after the status" keeps both bits. GLL rows never set PositionValid; they only clear it.
    EXPECT_EQ(r.nmea.validity, c.after);
  }
}

TEST(NmeaSentences, RmcVoidClearsPosition) {
  Receiver r;
  r.Feed(kGga);
  // A void RMC after kGga drops the fix and the position. It keeps time valid because it carries
  // both time and date.
  r.Feed(Line("GPRMC,123519,V,,,,,,,230324,,"));
  EXPECT_EQ(r.nmea.fixQuality, 0);
  EXPECT_TRUE(std::isnan(r.nmea.latitude)); // no longer given
  EXPECT_TRUE(std::isnan(r.nmea.longitude));
  EXPECT_EQ(r.nmea.validity, gnss::TimeValid);
}

TEST(NmeaSentences, Gll) {
  const struct {
    const char* name;
    const char* body;
    uint8_t fixBefore;
    uint8_t fix;
  } cases[] = {
      {"autonomous", "GPGLL,4916.45,N,12311.12,W,225444,A,A", 0, 1},
      {"differential", "GPGLL,4916.45,N,12311.12,W,225444,A,D", 0, 2},
      {"dead reckoning", "GPGLL,4916.45,N,12311.12,W,225444,A,E", 0, 6},
      {"fix kept", "GPGLL,4916.45,N,12311.12,W,225444,A,A", 5, 5},
      {"void", "GPGLL,4916.45,N,12311.12,W,225444,V,N", 5, 0},
      {"no mode field", "GPGLL,4916.45,N,12311.12,W,225444,V", 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    r.nmea.fixQuality = c.fixBefore;
    // Mode letters: A gives 1 from 0 but leaves a prior 5, D gives 2, E gives 6 and void with N
    // gives 0. With no mode field the quality stays untouched, even when void.
    r.Feed(Line(c.body));
    EXPECT_EQ(r.decoded, 1);
    EXPECT_EQ(r.nmea.fixQuality, c.fix);
    // Position and time decode regardless of status, while validity stays 0.
    EXPECT_NEAR(r.nmea.latitude, 49 + 16.45 / 60, 1e-9);
    EXPECT_NEAR(r.nmea.longitude, -(123 + 11.12 / 60), 1e-9);
    // 225444 gives 22*3600 + 54*60 + 44 = 82484 s.
    EXPECT_DOUBLE_EQ(r.nmea.timeOfDay, 22 * 3600 + 54 * 60 + 44);
    EXPECT_EQ(r.nmea.validity, 0);
  }
}

TEST(NmeaSentences, GgaDifferentialFields) {
  Receiver r;
  r.Feed(Line("GNGGA,092725.00,4717.11399,N,00833.91590,E,2,08,1.01,499.6,M,48.0,M,3.5,0123"));
  EXPECT_EQ(r.nmea.fixQuality, 2);
  EXPECT_FLOAT_EQ(r.nmea.dgpsAge, 3.5f);
  // The station field "0123" reads as 123.
  EXPECT_EQ(r.nmea.dgpsStation, 123u);
  // A quality beyond the table leaves the last one in place.
  r.Feed(Line("GNGGA,092726.00,4717.11399,N,00833.91590,E,9,08,1.01,499.6,M,48.0,M"));
  EXPECT_EQ(r.nmea.fixQuality, 2);
  // The rejected quality does not stop the rest of the sentence: time moves to 9*3600 + 27*60 + 26
  // = 34046 s.
  EXPECT_DOUBLE_EQ(r.nmea.timeOfDay, 9 * 3600 + 27 * 60 + 26);
}

// ---------------------------------------------------------------- empty fields

namespace empty {

// One fixed epoch; each row sends one of its sentences again with one field
// emptied. Every value is kept as a number (month, day, year and the fix
// quality's reported flag included) so one comparison covers them all.
const char* const kEpoch[] = {
    "GPGSV,1,1,01,05,40,083,46",
    "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W,A",
    "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,3.5,0123",
    "GNGSA,A,3,05,,,,,,,,,,,,1.8,0.9,1.5,1",
    "GPGSA,A,3,05,,,,,,,,,,,,1.8,0.9,1.5", // before NMEA 4.10: no system id
};

struct Value {
  const char* name;
  // Reads one value as a double, so float, integer and flag fields share one vector and one
  // comparison.
  double (*get)(const gnssNMEA&);
};

// Order here fixes the positions in Values(). Names are single words because cases select them by
// whole-word search.
const Value kValues[] = {
    {"tod", [](const gnssNMEA& n) { return n.timeOfDay; }},
    {"lat", [](const gnssNMEA& n) { return n.latitude; }},
    {"lon", [](const gnssNMEA& n) { return n.longitude; }},
    {"alt", [](const gnssNMEA& n) { return n.altitude; }},
    {"geoid", [](const gnssNMEA& n) { return double(n.geoidSeparation); }},
    {"hdop", [](const gnssNMEA& n) { return double(n.hdop); }},
    {"pdop", [](const gnssNMEA& n) { return double(n.pdop); }},
    {"vdop", [](const gnssNMEA& n) { return double(n.vdop); }},
    {"speed", [](const gnssNMEA& n) { return double(n.speed); }},
    {"track", [](const gnssNMEA& n) { return double(n.track); }},
    {"age", [](const gnssNMEA& n) { return double(n.dgpsAge); }},
    {"station", [](const gnssNMEA& n) {
       // An unreported station maps to gnss::Unreported, so it compares like every other
       // unreported value.
       return n.dgpsStation != gnssNMEA::DgpsStationUnreported ? double(n.dgpsStation)
                                                               : gnss::Unreported;
     }},
    {"var", [](const gnssNMEA& n) { return double(n.magneticVariation); }},
    {"fix", [](const gnssNMEA& n) {
       // The quality counts as a number only when its reported flag is set.
       return n.fixQualityReported ? double(n.fixQuality) : gnss::Unreported;
     }},
    {"year", [](const gnssNMEA& n) { return double(n.year); }},
    {"month", [](const gnssNMEA& n) { return double(n.month); }},
    {"day", [](const gnssNMEA& n) { return double(n.day); }},
    {"el", [](const gnssNMEA& n) {
       // -999 when the list is not exactly one satellite. A GSV edit that adds or drops satellites
       // then fails the comparison instead of indexing past the list.
       return n.satellites.size() == 1 ? double(n.satellites[0].elevation) : -999;
     }},
    {"az", [](const gnssNMEA& n) {
       return n.satellites.size() == 1 ? double(n.satellites[0].azimuth) : -999;
     }},
};

std::vector<double> Values(const gnssNMEA& n) {
  // One number per kValues entry, in the same order.
  std::vector<double> out;
  for (const Value& v : kValues)
    out.push_back(v.get(n));
  return out;
}

// The sentence of kEpoch that begins with `id`, field `index` (the id is
// field 0) replaced by `text`.
std::string Edited(std::string_view id, size_t index, std::string_view text) {
  // Example: Edited("GPRMC", 9, "") skips nine commas to the start of "230324" and cuts up to the
  // next comma, giving "...,084.4,,003.1,W,A". For a sentence's last field there is no next comma,
  // so the cut runs to the end. An id that matches no kEpoch sentence gives an empty string.
  for (const char* body : kEpoch) {
    std::string s = body;
    if (!s.starts_with(id))
      continue;
    size_t start = 0;
    for (size_t i = 0; i < index; ++i)
      start = s.find(',', start) + 1;
    const size_t end = s.find(',', start);
    s.replace(start, (end == std::string::npos ? s.size() : end) - start, text);
    return s;
  }
  return {};
}

// NaN never equals itself, so two unreported values need the isnan test to count as equal.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

} // namespace empty

// A receiver that leaves a field empty does not give that value: it is
// unreported, also where an earlier sentence gave it, and nothing else
// changes. A field the receiver fills is taken as sent, zeros included.
TEST(NmeaSentences, AnEmptyFieldReportsNothing) {
  using namespace empty;
  const double none = gnss::Unreported;
  const struct {
    const char* name;
    const char* id;
    size_t field;
    const char* text;     // what the field holds instead
    const char* changed;  // the values that change, blank-separated
    double value;         // what each of them then holds
  } cases[] = {
      {"RMC time", "GPRMC", 1, "", "tod", none},
      {"RMC latitude", "GPRMC", 3, "", "lat", none},
      {"RMC longitude", "GPRMC", 5, "", "lon", none},
      {"RMC speed", "GPRMC", 7, "", "speed", none},
      {"RMC track", "GPRMC", 8, "", "track", none},
      {"RMC date", "GPRMC", 9, "", "year month day", 0},
      {"RMC variation", "GPRMC", 10, "", "var", none},
      {"GGA time", "GPGGA", 1, "", "tod", none},
      {"GGA latitude", "GPGGA", 2, "", "lat", none},
      {"GGA longitude", "GPGGA", 4, "", "lon", none},
      {"GGA quality", "GPGGA", 6, "", "fix", none},
      {"GGA HDOP", "GPGGA", 8, "", "hdop", none},
      {"GGA altitude", "GPGGA", 9, "", "alt", none},
      {"GGA geoid separation", "GPGGA", 11, "", "geoid", none},
      {"GGA correction age", "GPGGA", 13, "", "age", none},
      // The last field empty: the sentence ends in a comma.
      {"GGA station", "GPGGA", 14, "", "station", none},
      {"GSA VDOP, last field", "GPGSA", 17, "", "vdop", none},
      {"GSA PDOP", "GNGSA", 15, "", "pdop", none},
      {"GSA HDOP", "GNGSA", 16, "", "hdop", none},
      {"GSA VDOP", "GNGSA", 17, "", "vdop", none},
      {"GSV elevation", "GPGSV", 5, "", "el", none},
      {"GSV azimuth", "GPGSV", 6, "", "az", none},
      // Filled with zeros: reported, as sent.
      {"RMC speed 0", "GPRMC", 7, "0.0", "speed", 0},
      {"RMC track 0", "GPRMC", 8, "0.0", "track", 0},
      {"GGA latitude 0", "GPGGA", 2, "0000.0000", "lat", 0},
      {"GGA longitude 0", "GPGGA", 4, "00000.0000", "lon", 0},
      {"GGA time 0", "GPGGA", 1, "000000.00", "tod", 0},
      {"GGA altitude 0", "GPGGA", 9, "0.0", "alt", 0},
      {"GGA quality 0", "GPGGA", 6, "0", "fix", 0},
      {"GSV elevation 0", "GPGSV", 5, "00", "el", 0},
      {"GSV azimuth 0", "GPGSV", 6, "000", "az", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    for (const char* body : kEpoch)
      r.Feed(Line(body));
    const std::vector<double> before = Values(r.nmea);
    // Every tracked value must be given by the epoch, so a change to unreported is visible.
    for (size_t i = 0; i < std::size(kValues); ++i)
      ASSERT_FALSE(std::isnan(before[i])) << kValues[i].name << " not given by the fixed epoch";
    const std::string edited = Edited(c.id, c.field, c.text);
    ASSERT_FALSE(edited.empty());
    // The edited sentence arrives after the full epoch. Only the values named in `changed` may
    // differ.
    r.Feed(Line(edited));
    if (std::string_view(c.id) == "GPGSV")
      r.Feed(Line(kEpoch[1])); // publishes it
    const std::vector<double> after = Values(r.nmea);
    // Blanks on both ends let the search below match whole names only.
    const std::string changed = std::string(" ") + c.changed + " ";
    for (size_t i = 0; i < std::size(kValues); ++i) {
      const bool named = changed.find(std::string(" ") + kValues[i].name + " ") != std::string::npos;
      // Named values must take the case's value, and all others keep their before value. For
      // example, "RMC date" turns year, month and day to 0 and leaves the rest.
      EXPECT_TRUE(Same(after[i], named ? c.value : before[i]))
          << kValues[i].name << ": " << after[i] << ", before " << before[i];
    }
  }
}

// A receiver that loses its fix sends every sentence with its fields empty
// (as a u-blox LEA-5Q does): nothing of the last fix is shown any more.
TEST(NmeaSentences, ANoFixEpochAfterAFixShowsNothingOfIt) {
  using namespace empty;
  Receiver r;
  for (const char* body : kEpoch)
    r.Feed(Line(body));
  // The fixed epoch gives both validity bits before the empty epoch.
  ASSERT_EQ(r.nmea.validity, gnss::TimeValid | gnss::PositionValid);
  for (const char* body : {"GPRMC,,V,,,,,,,,,,N", "GPVTG,,,,,,,,,N", "GPGGA,,,,,,0,00,99.99,,,,,,",
                           "GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99", "GPGSV,1,1,02,05,,,28,12,,,",
                           "GPGLL,,,,,,V,N"})
    r.Feed(Line(body));
  r.Feed(Line("GPRMC,,V,,,,,,,,,,N")); // publishes the GSV
  const gnssNMEA& n = r.nmea;
  EXPECT_EQ(n.validity, 0);
  // Every value the empty epoch leaves blank must be NaN, none kept from the fix.
  for (double v : {n.timeOfDay, n.latitude, n.longitude, n.altitude, double(n.geoidSeparation),
                   double(n.speed), double(n.track), double(n.dgpsAge), double(n.magneticVariation)})
    EXPECT_TRUE(std::isnan(v)) << v;
  EXPECT_EQ(n.month, 0);
  EXPECT_EQ(n.year, 0);
  // What it does fill is shown as sent.
  EXPECT_TRUE(n.fixQualityReported);
  EXPECT_EQ(n.fixQuality, 0);
  EXPECT_FLOAT_EQ(n.hdop, 99.99f);
  EXPECT_FLOAT_EQ(n.pdop, 99.99f);
  EXPECT_FLOAT_EQ(n.vdop, 99.99f);
  ASSERT_EQ(n.satellites.size(), 2u);
  for (const gnss::VisSat& s : n.satellites) {
    EXPECT_TRUE(std::isnan(s.elevation)) << +s.id;
    EXPECT_TRUE(std::isnan(s.azimuth)) << +s.id;
  }
  // Satellite 05 keeps its sent CN0 of 28. Satellite 12's empty CN0 gives -1, as for an untracked
  // satellite in GsvNumberingAndSignals.
  EXPECT_FLOAT_EQ(n.satellites[0].cno, 28);
  EXPECT_EQ(n.satellites[1].cno, -1);
}

// ---------------------------------------------------------------- satellites

TEST(NmeaSatellites, GsvPublishedAtRmc) {
  Receiver r;
  // Two GSV records, one with signal id 1 and one with signal id 6, each list satellites 3 and 4.
  // All four records wait in the pending list, and GSV alone counts as nothing decoded.
  r.Feed(Line("GPGSV,1,1,02,03,03,111,00,04,15,270,42,1"));
  r.Feed(Line("GPGSV,1,1,02,04,16,271,38,03,04,112,,6"));
  EXPECT_EQ(r.decoded, 0);
  EXPECT_TRUE(r.nmea.satellites.empty());
  EXPECT_EQ(r.nmea.pendingSatellites.size(), 4u);

  // The RMC merges records by satellite and publishes them.
  r.Feed(kRmc);
  EXPECT_EQ(r.decoded, 1);
  EXPECT_TRUE(r.nmea.pendingSatellites.empty());
  ASSERT_EQ(r.nmea.satellites.size(), 2u);
  const gnss::VisSat& g3 = r.nmea.satellites[0];
  const gnss::VisSat& g4 = r.nmea.satellites[1];
  EXPECT_EQ(g3.system, gnss::GPS);
  EXPECT_EQ(g3.id, 3);
  EXPECT_EQ(g4.id, 4);
  // L1C/A then L2 CL; the other fields come from the first record.
  EXPECT_EQ(g3.signals[0], 31);
  EXPECT_EQ(g3.signals[1], 32);
  EXPECT_EQ(g3.signals[2], 0);
  EXPECT_EQ(g4.signals[0], 31);
  EXPECT_EQ(g4.signals[1], 32);
  EXPECT_FLOAT_EQ(g3.elevation, 3);
  EXPECT_FLOAT_EQ(g3.azimuth, 111);
  EXPECT_FLOAT_EQ(g3.cno, 0);
  EXPECT_FLOAT_EQ(g4.cno, 42);

  // The next cycle's GSV leaves the published list alone until its RMC.
  r.Feed(Line("GPGSV,1,1,01,07,40,083,46,1"));
  ASSERT_EQ(r.nmea.satellites.size(), 2u);
  r.Feed(kRmc);
  ASSERT_EQ(r.nmea.satellites.size(), 1u);
  EXPECT_EQ(r.nmea.satellites[0].id, 7);
  EXPECT_EQ(r.decoded, 2);
}

TEST(NmeaSatellites, MergeKeepsThreeSignals) {
  Receiver r;
  // Four GSV records for satellite 5 with signal ids 1, 5, 6 and 8 merge into one record, filling
  // the slots in arrival order: 31, 33, 32.
  for (char signal : std::string("1568"))
    r.Feed(Line(std::string("GPGSV,1,1,01,05,40,083,46,") + signal));
  r.Feed(kRmc);
  ASSERT_EQ(r.nmea.satellites.size(), 1u);
  const gnss::VisSat& s = r.nmea.satellites[0];
  EXPECT_EQ(s.signals[0], 31);
  EXPECT_EQ(s.signals[1], 33);
  EXPECT_EQ(s.signals[2], 32);  // the fourth signal has no slot left
}

TEST(NmeaSatellites, GsvNumberingAndSignals) {
  const struct {
    const char* name;
    const char* body;
    uint8_t system;
    uint8_t id;
    gnss::Signal signal;
    float cno;
  } cases[] = {
      {"GPS", "GPGSV,1,1,01,05,40,083,46,1", gnss::GPS, 5, 31, 46},
      {"SBAS under GPS", "GPGSV,1,1,01,40,40,083,46,1", gnss::SBAS, 127, 31, 46},
      {"40 under Galileo", "GAGSV,1,1,01,40,40,083,46,7", gnss::Galileo, 40, 16, 46},
      {"40 under BeiDou", "GBGSV,1,1,01,40,40,083,46,B", gnss::BeiDou, 40, 10, 46},
      {"GLONASS", "GLGSV,1,1,01,70,40,083,46,3", gnss::GLONASS, 6, 30, 46},
      {"GLONASS under GPS", "GPGSV,1,1,01,70,40,083,46", gnss::GLONASS, 6, 0, 46},
      {"QZSS under GPS", "GPGSV,1,1,01,193,40,083,46", gnss::QZSS, 1, 0, 46},
      {"QZSS", "GQGSV,1,1,01,02,40,083,46,4", gnss::QZSS, 2, 38, 46},
      {"NavIC", "GIGSV,1,1,01,03,40,083,46,1", gnss::NavIC, 3, 36, 46},
      {"high SBAS", "GPGSV,1,1,01,155,40,083,46", gnss::SBAS, 155, 0, 46},
      {"IMES", "GPGSV,1,1,01,175,40,083,46", gnss::IMES, 3, 0, 46},
      {"Galileo extended number", "GNGSV,1,1,01,305,40,083,46", gnss::Galileo, 5, 0, 46},
      {"BeiDou extended number", "GNGSV,1,1,01,410,40,083,46", gnss::BeiDou, 10, 0, 46},
      {"number out of every range", "GPGSV,1,1,01,500,40,083,46", gnss::GPS, 500 & 0xFF, 0, 46},
      {"number not numeric", "GPGSV,1,1,01,xx,40,083,46", gnss::GPS, 255, 0, 46},
      {"combined talker has no signals", "GNGSV,1,1,01,05,40,083,46,1", gnss::Combined, 5, 0, 46},
      {"unknown signal id", "GPGSV,1,1,01,05,40,083,46,9", gnss::GPS, 5, 0, 46},
      {"not tracked", "GPGSV,1,1,01,05,40,083,,1", gnss::GPS, 5, 31, -1},
  };
  // Numbering traced from the table: 70 under a GPS talker becomes GLONASS 6, 193 becomes QZSS 1,
  // 175 becomes IMES 3, 305 becomes Galileo 5, 410 becomes BeiDou 10, and 40 under GPS becomes
  // SBAS 127. 500 keeps GPS with 500 & 0xFF = 244, and a non-numeric number gives 255. A GN talker
  // gives gnss::Combined with no signal, and an empty CN0 gives -1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    r.Feed(Line(c.body) + kRmc);
    ASSERT_EQ(r.nmea.satellites.size(), 1u);
    const gnss::VisSat& s = r.nmea.satellites[0];
    EXPECT_EQ(s.system, c.system);
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.signals[0], c.signal);
    EXPECT_FLOAT_EQ(s.elevation, 40);
    EXPECT_FLOAT_EQ(s.azimuth, 83);
    EXPECT_FLOAT_EQ(s.cno, c.cno);
  }
}

// Used flags over the list Galileo 1, 2, 5; GLONASS 1, 2; GPS 1, 2, one
// epoch after another.
TEST(NmeaSatellites, GsaMarksUsed) {
  Receiver r;
  r.Feed(Line("GAGSV,1,1,03,01,10,010,30,05,50,050,35,02,20,020,31,7") +
         Line("GLGSV,1,1,02,65,10,010,30,66,20,020,31,1") +
         Line("GPGSV,1,1,02,01,10,010,30,02,20,020,31,1") + kRmc);
  // Published in the order Galileo 1, 2, 5; GLONASS 1, 2; GPS 1, 2. The flag string below uses the
  // same positions.
  ASSERT_EQ(r.nmea.satellites.size(), 7u);
  // One digit per published satellite: 1 when used.
  const auto used = [&] {
    std::string flags;
    for (const gnss::VisSat& s : r.nmea.satellites)
      flags += static_cast<char>('0' + s.used);
    return flags;
  };
  const struct {
    const char* name;
    bool epoch;  // the first GSA of a new epoch
    const char* body;
    const char* used;
  } steps[] = {
      {"Galileo by extended numbers", true, "GNGSA,A,3,301,305,,,,,,,,,,,1.8,1.0,1.5,3", "1010000"},
      {"Galileo list replaced", true, "GNGSA,A,3,302,,,,,,,,,,,,1.8,1.0,1.5,3", "0100000"},
      {"GPS, then GLONASS numbers", false, "GPGSA,A,3,01,65,,,,,,,,,,,2.0,1.1,1.7", "0101010"},
      {"GLONASS system id", false, "GNGSA,A,3,2,1,,,,,,,,,,,2.0,1.1,1.7,2", "0101110"},
      // A system keeps the last epoch's flags until a GSA of this one answers for it.
      {"GPS system id", true, "GNGSA,A,3,02,,,,,,,,,,,,2.0,1.1,1.7,1", "0101101"},
      {"Galileo system id", false, "GNGSA,A,3,302,,,,,,,,,,,,2.0,1.1,1.7,3", "0101101"},
      {"GLONASS number", false, "GNGSA,A,3,66,,,,,,,,,,,,2.0,1.1,1.7", "0100101"},
      {"GLONASS leaves: an empty list with its id", true, "GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7,2",
       "0100001"},
      {"Galileo again", false, "GNGSA,A,3,302,,,,,,,,,,,,2.0,1.1,1.7,3", "0100001"},
  };
  // Gives each new epoch's GLL a new time: 123520, 123521 and so on.
  int second = 20;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // A GLL with a new time starts a new epoch. The next GSA then replaces flags only for the
    // systems it answers for.
    if (step.epoch)
      r.Feed(Line("GPGLL,4807.038,N,01131.000,E,1235" + std::to_string(second++) + ",A,A"));
    r.Feed(Line(step.body));
    // Trace of step 3: GPGSA lists 01 and 65, and 65 falls in the GLONASS numbers. GPS 1 and
    // GLONASS 1 become used next to the Galileo 2 kept from step 2, giving "0101010". In step 8,
    // the empty list tagged with GLONASS id 2 clears only GLONASS, giving "0100001".
    EXPECT_EQ(used(), step.used);
  }
  // The last GSA's DOPs are the ones kept.
  EXPECT_FLOAT_EQ(r.nmea.pdop, 2.0f);
  EXPECT_FLOAT_EQ(r.nmea.hdop, 1.1f);
  EXPECT_FLOAT_EQ(r.nmea.vdop, 1.7f);

  // New GSV records take the used flag of the published satellite.
  r.Feed(Line("GAGSV,1,1,02,01,10,010,30,02,20,020,31,7") + kRmc);
  EXPECT_EQ(used(), "01");
}

TEST(NmeaSatellites, PendingListIsBounded) {
  Receiver r;
  for (int i = 0; i < 1000; ++i)
    r.Feed(Line("GPGSV,4,1,16,01,10,010,30,02,20,020,31,03,30,030,32,04,40,040,33,1"));
  EXPECT_EQ(r.nmea.pendingSatellites.size(), gnssNMEA::PendingMax);
  EXPECT_TRUE(r.nmea.satellites.empty());
  r.Feed(kRmc);
  // The four distinct satellites remain after the merge.
  ASSERT_EQ(r.nmea.satellites.size(), 4u);
  EXPECT_EQ(r.nmea.satellites[0].signals[2], 31);  // repeats of one satellite merge into one record
  // Collecting starts again after the commit.
  r.Feed(Line("GPGSV,1,1,01,05,40,083,46,1"));
  EXPECT_EQ(r.nmea.pendingSatellites.size(), 1u);
}

// ---------------------------------------------------------------- hostile input

TEST(NmeaHostile, ExponentChainsInNumbers) {
  // "1e1e1e1" is 1e(1e(1e1)); longer chains only grow.
  const std::string chain = "1e1e1e1e1e1e1e";
  std::string longChain;
  for (int i = 0; i < 90; ++i)
    longChain += "1e";
  Receiver r;
  // Only the chained field turns infinite. The geoid separation next to it still decodes.
  r.Feed(Line("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9," + longChain + ",M,46.9,M,,"));
  EXPECT_EQ(r.decoded, 1);
  EXPECT_TRUE(std::isinf(r.nmea.altitude));
  EXPECT_FLOAT_EQ(r.nmea.geoidSeparation, 46.9f);

  // Every numeric RMC field holds a chain, so the speed turns infinite and the date digits give
  // day 0 and year 2001.
  r.Feed(Line("GPRMC," + chain + ",A,-" + chain + ",S," + chain + ",W," + chain + "," + chain +
              "," + chain + "," + chain + ",W"));
  EXPECT_EQ(r.decoded, 2);
  EXPECT_TRUE(std::isinf(r.nmea.speed));
  EXPECT_EQ(r.nmea.day, 0);    // integers stop at the first non-digit: 1
  EXPECT_EQ(r.nmea.year, 2001);

  // The satellite number reads up to the first non-digit, giving 1, while the elevation turns
  // infinite.
  r.Feed(Line("GPGSV,1,1,01," + chain + "," + chain + ",1e-1e1e1e1e," + chain + ",1") + kRmc);
  ASSERT_EQ(r.nmea.satellites.size(), 1u);
  EXPECT_EQ(r.nmea.satellites[0].id, 1);
  EXPECT_TRUE(std::isinf(r.nmea.satellites[0].elevation));
}

// Invariants that must hold whatever arrives.
void ExpectSane(const Receiver& r) {
  // Bounds checked after every block of input: buffer and list sizes, quality at most 8, model
  // index below ModelCount, used flags 0 or 1, and signal slots filled from the first.
  ASSERT_LE(r.nmea.sentence.size(), gnssNMEA::SentenceMax);
  ASSERT_LE(r.nmea.pendingSatellites.size(), gnssNMEA::PendingMax);
  ASSERT_LE(r.nmea.satellites.size(), gnssNMEA::PendingMax);
  ASSERT_LE(r.nmea.fixQuality, 8);
  ASSERT_LT(r.nmea.model, gnss::ModelCount);
  for (const gnss::VisSat& s : r.nmea.satellites) {
    ASSERT_LE(s.used, 1);
    ASSERT_TRUE(s.signals[0] != 0 || (s.signals[1] == 0 && s.signals[2] == 0)) << "slots fill from the first";
  }
}

TEST(NmeaHostile, RandomBytes) {
  // A fixed seed, so any failure repeats the same way.
  std::mt19937 random(20240612);
  // Repeated "$", "," and "*" make these delimiters frequent. Line ends and the four probe header
  // bytes are included, so random blocks often form sentence fragments and probe starts.
  const std::string alphabet = "$$$GPNALBDQIVSAMCRLTKEW,,,,,****0123456789..-+eE\r\n\xB5\x62\x0A\x04";
  for (bool fromAlphabet : {false, true}) {
    SCOPED_TRACE(fromAlphabet ? "NMEA-like bytes" : "any bytes");
    Receiver r;
    // 400 blocks of 500 bytes, with the invariants checked after each block.
    for (int block = 0; block < 400; ++block) {
      std::string bytes(500, '\0');
      for (char& c : bytes)
        c = fromAlphabet ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
      r.Feed(bytes);
      ExpectSane(r);
    }
    // Reset so only the final sentence is counted.
    r.decoded = 0;
    // The line end closes whatever the random bytes left open before the good sentence.
    r.Feed("\r\n" + kGga);
    EXPECT_EQ(r.decoded, 1);
    EXPECT_NEAR(r.nmea.latitude, 48.1173, 1e-9);
  }
}

// Well-framed sentences with random fields reach every decoding step.
TEST(NmeaHostile, RandomFieldsWithValidChecksums) {
  std::mt19937 random(7);
  const char* const ids[] = {"GPGGA", "GNGLL", "GNGSA", "GAGSV", "GPGSV", "GLGSV", "BDGSV",
                             "GPRMC", "ALVER", "PORZD", "GQGSV", "GIGSA"};
  const char* const fields[] = {"", "A", "V", "M", "N", "S", "E", "W", "K", "T", "D", "1", "3",
                                "6", "65", "301", "437", "999999999999", "-5", "12.5", "1e308",
                                "1e1e1e1e", "123519.00", "4807.038", "230394", "NVS", "CSM54"};
  Receiver r;
  // Line gives each random body a valid checksum, so random field content gets past framing into
  // decoding.
  for (int i = 0; i < 20000; ++i) {
    std::string body = ids[random() % std::size(ids)];
    const int count = static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k)
      body += std::string(",") + fields[random() % std::size(fields)];
    r.Feed(Line(body));
    ExpectSane(r);
    // Reset every 1000 sentences runs identification and the per-model reset command again
    // mid-stream.
    if (i % 1000 == 999)
      r.nmea.Reset();
  }
  // At least some random sentences must decode.
  EXPECT_GT(r.decoded, 0);
}

// ---------------------------------------------------------------- stream splitting

TEST(NmeaStream, SameResultAtEverySplit) {
  const std::string stream =
      "noise" + Line("GPGSV,2,1,05,03,03,111,00,04,15,270,42,40,20,100,33,65,30,200,40,1") +
      Line("GPGSV,2,2,05,05,45,300,44,6") + Line("GAGSV,1,1,02,01,10,010,30,05,50,050,35,7") +
      Line("PORZD,A,001.5") + kGga + Bytes({0xB5, 0x01, 0x02, 0x03}) + Line("ALVER,NVS,CSM54,0401") +
      "$" + std::string(300, 'x') + "\r\n" + kRmc + Line("GNGSA,A,3,301,305,,,,,,,,,,,1.8,1.0,1.5,3") +
      Line("GPGLL,4916.45,N,12311.12,W,225444,A,D") + "$GPGGA,1*00\r\n" + kRmc +
      Bytes({0xB5, 0x62, 0x0A, 0x04, 0x00}) + Line("GPRMC,123520,A,4807.038,N,01131.000,E,1,2,230394,,,D");

  // The whole stream fed at once gives the reference dump.
  Receiver whole;
  whole.Feed(stream);
  const std::string expected = Dump(whole);
  // The stream ends with the probe header and a further byte, so the model ends at generic u-blox,
  // although the earlier version answer triggered the NVS output setting.
  ASSERT_EQ(whole.nmea.model, gnss::ModelGenericUblox);
  ASSERT_EQ(whole.decoded, 6);
  ASSERT_EQ(whole.sent.size(), 2u);  // version request, then the NVS output setting
  ASSERT_EQ(whole.nmea.satellites.size(), 7u);

  // Every split point, including an empty first or second half, must give the same dump as the
  // whole stream.
  for (size_t at = 0; at <= stream.size(); ++at) {
    Receiver split;
    split.Feed(std::string_view(stream).substr(0, at));
    split.Feed(std::string_view(stream).substr(at));
    ASSERT_EQ(Dump(split), expected) << "split at " << at;
  }
  Receiver bytewise;
  // One byte per Feed, the finest split.
  for (char c : stream)
    bytewise.Feed(std::string_view(&c, 1));
  EXPECT_EQ(Dump(bytewise), expected);
}

} // namespace
