#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/nmea/gnssNMEA.h"
#include "tests/engine/nmea/nmeaReceiver.h"

namespace {

using namespace nmeatest;

// Receivers order an epoch's sentences differently (a Quectel LC79D sends
// GGA, GSV, GSA, RMC; a MediaTek GGA, GSA, GSV, RMC; a Furuno RMC, GGA, GSA,
// GSV). Whatever the order, the published list shows as used exactly the
// satellites of the latest epoch's GSAs, a satellite that has just come into
// view included.
TEST(NmeaSatellites, UsedFlagsInEverySentenceOrder) {
  struct Epoch {
    const char* gsv;
    std::set<std::pair<int, int>> used;  // system, id
    const char* gsa;
  };
  const Epoch epochs[] = {
      {"GPGSV,1,1,03,01,10,010,30,02,20,020,31,03,30,030,32,1",
       {{gnss::GPS, 1}, {gnss::GPS, 3}, {gnss::GLONASS, 1}},
       "GNGSA,A,3,01,03,,,,,,,,,,,2.0,1.1,1.7,1|GNGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7,2"},
      {"GPGSV,1,1,04,01,10,010,30,02,20,020,31,03,30,030,32,04,40,040,33,1",
       {{gnss::GPS, 2}, {gnss::GPS, 4}, {gnss::GLONASS, 2}},
       "GNGSA,A,3,02,04,,,,,,,,,,,2.0,1.1,1.7,1|GNGSA,A,3,66,,,,,,,,,,,,2.0,1.1,1.7,2"},
      {"GPGSV,1,1,03,02,20,020,31,04,40,040,33,05,50,050,34,1",
       {{gnss::GPS, 2}, {gnss::GPS, 5}, {gnss::GLONASS, 1}, {gnss::GLONASS, 2}},
       "GNGSA,A,3,05,02,,,,,,,,,,,2.0,1.1,1.7,1|GNGSA,A,3,66,65,,,,,,,,,,,2.0,1.1,1.7,2"},
  };
  const std::string glonass = Line("GLGSV,1,1,02,65,10,010,30,66,20,020,31,1");
  enum Kind { GGA, GSV, GSA, RMC };
  int order[] = {GGA, GSV, GSA, RMC};
  do {
    std::string name;
    for (int k : order)
      name += std::string(k == GGA ? "GGA " : k == GSV ? "GSV " : k == GSA ? "GSA " : "RMC ");
    SCOPED_TRACE(name);
    Receiver r;
    std::set<std::pair<int, int>> used;  // as the latest GSAs say
    for (const Epoch& e : epochs) {
      const std::string time = "12351" + std::to_string(&e - epochs);
      for (int k : order) {
        if (k == GGA)
          r.Feed(Line("GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
        if (k == GSV)
          r.Feed(Line(e.gsv) + glonass);
        if (k == RMC)
          r.Feed(Line("GPRMC," + time + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
        if (k == GSA) {
          const std::string_view both = e.gsa;
          const size_t bar = both.find('|');
          r.Feed(Line(both.substr(0, bar)) + Line(both.substr(bar + 1)));
          used = e.used;
        }
        for (const gnss::VisSat& s : r.nmea.satellites)
          EXPECT_EQ(s.used, used.count({s.system, s.id})) << "system " << int(s.system) << " id "
                                                          << int(s.id) << " after " << k;
      }
    }
    EXPECT_FALSE(r.nmea.satellites.empty());
  } while (std::next_permutation(std::begin(order), std::end(order)));
}

// A sentence lost to a wrong checksum.
std::string Garbled(std::string_view body) {
  std::string line = Line(body);
  line[line.size() - 3] = line[line.size() - 3] == '0' ? '1' : '0';
  return line;
}

// Short scripted streams, epoch after epoch: the satellites shown as used
// after each epoch, once the next has begun (letters as the views show them: B BeiDou, E Galileo,
// R GLONASS, G GPS, Q QZSS, S SBAS) and the time and position validity the
// last one leaves. Every epoch starts with the same sky and a new time of day.
TEST(NmeaEpochs, UsedSatellitesAndValidity) {
  // In view: BeiDou 11, 12; Galileo 1, 2; GLONASS 1, 2; GPS 1, 5, 7, 8;
  // QZSS 1; SBAS 133 (NMEA 46). GPS 2-4, 6 and 9-16 are not in view.
  const std::string sky = Line("GPGSV,2,1,05,01,40,083,46,05,30,120,41,07,20,200,39,08,10,300,33") +
                          Line("GPGSV,2,2,05,46,35,190,38") +
                          Line("GLGSV,1,1,02,65,50,050,40,66,25,250,36") +
                          Line("GAGSV,1,1,02,01,45,100,42,02,15,280,31") +
                          Line("BDGSV,1,1,02,11,60,160,42,12,22,280,34") +
                          Line("GQGSV,1,1,01,01,18,140,35");
  const uint8_t T = gnss::TimeValid, P = gnss::PositionValid, TP = T | P;
  const struct {
    const char* name;
    const char* epochs;  // sentences split by " ", epochs by " | "; "!" garbles a checksum
    std::vector<std::string> used;  // after each epoch
    uint8_t validity;
  } cases[] = {
      // A fix, lost: the receiver's empty GSA leaves nothing used.
      {"empty list clears its talker's system",
       "GPRMC,081419,A,4807.038,N,01131.000,E,0.0,0.0,260514,, GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 "
       "GLGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPRMC,081420,A,4807.038,N,01131.000,E,0.0,0.0,260514,, GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 "
       "GLGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5 G7", "R1"}, TP},
      {"NMEA 4.10: an empty GSA per system none of whose satellites is used",
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,11,12,,,,,,,,,,,2.0,1.1,1.7,4 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7,4",
       {"B11 B12 G1 G5", "G1 G5"}, 0},
      {"fix type 1 clears every system",
       "GNGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7,2 "
       "GNGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7,3 | GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99,1",
       {"E1 R1 G1 G5 G7", ""}, 0},
      {"fix type 1 clears even with satellites listed",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 BDGSA,A,3,11,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,1,01,05,,,,,,,,,,,99.99,99.99,99.99",
       {"B11 G1 G5", ""}, 0},
      {"fix type 1 after a fixed GSA of the same epoch",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 | GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 "
       "GLGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99",
       {"G1 G5", ""}, 0},
      {"fix regained after fix type 1",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 | GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99 | "
       "GPGSA,A,3,07,08,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5", "", "G7 G8"}, 0},
      {"an epoch's only GSA with an empty list",
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 | GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7", {"G1 G5", ""}, 0},
      // Multi-system receivers of NMEA 4.0 and older: no system id field.
      {"BeiDou talker", "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 BDGSA,A,3,11,12,,,,,,,,,,,2.0,1.1,1.7",
       {"B11 B12 G1 G5 G7"}, 0},
      {"BeiDou talker GB", "GPGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7 GBGSA,A,3,12,,,,,,,,,,,,2.0,1.1,1.7",
       {"B12 G1"}, 0},
      {"Galileo talker", "GPGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7 GAGSA,A,3,01,02,,,,,,,,,,,2.0,1.1,1.7",
       {"E1 E2 G1"}, 0},
      {"GLONASS talker", "GPGSA,A,3,05,,,,,,,,,,,,2.0,1.1,1.7 GLGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G5"}, 0},
      {"QZSS talker", "GPGSA,A,3,05,,,,,,,,,,,,2.0,1.1,1.7 GQGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7",
       {"G5 Q1"}, 0},
      {"system id before talker", "GPGSA,A,3,05,,,,,,,,,,,,2.0,1.1,1.7,1 GPGSA,A,3,02,,,,,,,,,,,,2.0,1.1,1.7,3",
       {"E2 G5"}, 0},
      {"combined talker keeps the numbering, one GSA per system",
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,01,07,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,66,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5", "R2 G1 G7"}, 0},
      {"combined talker keeps the numbering, one GSA for all",
       "GNGSA,A,3,01,05,65,66,,,,,,,,,2.0,1.1,1.7", {"R1 R2 G1 G5"}, 0},
      {"combined talker without ids: a system leaves the solution",
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,66,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5", "G1 G5", "R2 G1 G5"}, 0},
      {"combined talker without ids, SBAS listed first",
       "GNGSA,A,3,46,05,01,,,,,,,,,,2.0,1.1,1.7 | GNGSA,A,3,05,01,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,05,46,,,,,,,,,,,2.0,1.1,1.7 | GNGSA,A,3,05,01,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5 S133", "G1 G5", "G5 S133", "G1 G5"}, 0},
      // NMEA 4.11 lists at most 12 satellites per GSA: more take two.
      {"more than 12 satellites of one system, with system ids",
       "GNGSA,A,3,01,02,03,04,05,06,09,10,13,14,15,16,1.5,0.9,1.2,1 GNGSA,A,3,07,08,,,,,,,,,,,1.5,0.9,1.2,1 | "
       "GNGSA,A,3,01,02,03,04,06,09,10,13,14,15,16,12,1.5,0.9,1.2,1 GNGSA,A,3,08,,,,,,,,,,,,1.5,0.9,1.2,1",
       {"G1 G5 G7 G8", "G1 G8"}, 0},
      {"more than 12 satellites of one system, without system ids",
       "GPGSA,A,3,01,02,03,04,05,06,09,10,13,14,15,16,1.5,0.9,1.2 GPGSA,A,3,07,08,,,,,,,,,,,1.5,0.9,1.2",
       {"G1 G5 G7 G8"}, 0},
      {"GSA between the GSV of their systems",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GPGSV,1,1,01,07,20,200,39 GLGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 G1 G5"}, 0},
      {"a GSA only every few epochs keeps its flags until the next",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPRMC,081420,A,4807.038,N,01131.000,E,0.0,0.0,260514,, | GPGSA,A,3,07,,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5", "G1 G5", "G7"}, TP},
      // Nothing the receiver did not say changes a system's flags: a GSA lost
      // to its checksum ("!") leaves its system as the last epoch showed it
      // (u-blox order, NMEA 4.0 without ids and 4.11 with them).
      {"a GLONASS GSA lost, without system ids",
       "GPRMC,081420,A,4807.038,N,01131.000,E,0.0,0.0,260514,, "
       "GPGGA,081420,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GNGSA,A,3,01,46,05,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 "
       "GPGLL,4807.038,N,01131.000,E,081420,A,A | "
       "GPRMC,081421,A,4807.038,N,01131.000,E,0.0,0.0,260514,, "
       "GPGGA,081421,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 !GNGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7 "
       "GPGLL,4807.038,N,01131.000,E,081421,A,A",
       {"R1 R2 G1 G5 S133", "R1 R2 G1 G5"}, TP},
      {"a GLONASS GSA lost, with system ids",
       "GPRMC,081420,A,4807.038,N,01131.000,E,0.0,0.0,260514,, "
       "GPGGA,081420,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GNGSA,A,3,01,46,05,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7,2 "
       "GPGLL,4807.038,N,01131.000,E,081420,A,A | "
       "GPRMC,081421,A,4807.038,N,01131.000,E,0.0,0.0,260514,, "
       "GPGGA,081421,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 !GNGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7,2 "
       "GPGLL,4807.038,N,01131.000,E,081421,A,A",
       {"R1 R2 G1 G5 S133", "R1 R2 G1 G5"}, TP},
      {"a GLONASS GSA lost, without ids, beside an empty one",
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 "
       "GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 !GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 "
       "GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "!GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 "
       "GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 "
       "GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5", "R1 R2 G1 G5", "R1 R2 G1 G5", "G1 G5"}, 0},
      {"Quectel: GPS and GLONASS lists, the GPS one twice, a GSA lost",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 "
       "GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 "
       "!GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 "
       "GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5", "R1 R2 G1 G5", "R1 R2"}, 0},
      {"two id-less lists numbered alike add up",
       "GNGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,06,02,03,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GNGSA,A,3,06,02,03,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5 G7", "G1 G5 G7"}, 0},
      {"GPS from more than 12 satellites to fewer as GLONASS leaves",
       "GPGSA,A,3,01,02,03,04,05,06,09,10,13,14,15,16,1.5,0.9,1.2 GPGSA,A,3,07,08,,,,,,,,,,,1.5,0.9,1.2 "
       "GLGSA,A,3,65,66,,,,,,,,,,,1.5,0.9,1.2 | "
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GLGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5 G7 G8", "G1 G5 G7"}, 0},
      {"a QZSS GSA lost, with system ids",
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,193,,,,,,,,,,,,2.0,1.1,1.7,5 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 !GNGSA,A,3,193,,,,,,,,,,,,2.0,1.1,1.7,5",
       {"G1 G5 Q1", "G1 G5 Q1"}, 0},
      {"a QZSS GSA lost, QZSS talker",
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GQGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 !GQGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5 Q1", "G1 G5 Q1"}, 0},
      // A receiver told to use one talker for all its GSAs, one per system.
      {"one talker for the GSAs of every system",
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,65,,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5 G7", "R1 R2 G1 G5 G7", "G1 G5 G7", "R1"}, 0},
      {"one talker for the GSAs of every system, one of them never used",
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5 G7", "G1 G5"}, 0},
      {"one talker for the GSAs of every system, its GPS GSA lost",
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "!GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7 | "
       "GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5 G7", "G1 G5 G7", "G1 G5 G7"}, 0},
      // A receiver that lists every system in one GSA without ids.
      {"one GSA for all systems: a system leaves",
       "GNGSA,A,3,01,05,65,66,,,,,,,,,2.0,1.1,1.7 | GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 | "
       "GNGSA,A,3,65,01,,,,,,,,,,,2.0,1.1,1.7 | GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5", "G1 G5", "R1 G1", "R1 R2"}, 0},
      {"one GSA for all systems under the GPS talker: a system leaves",
       "GPGSA,A,3,01,05,65,66,,,,,,,,,2.0,1.1,1.7 | GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1 G5", "G1 G5"}, 0},
      {"one GSA for all systems, the time sentence between two lost",
       "GNGSA,A,3,01,05,65,,,,,,,,,,2.0,1.1,1.7 "
       "!GPRMC,081421,A,4807.038,N,01131.000,E,0.0,0.0,260514,, GNGSA,A,3,65,66,01,,,,,,,,,,2.0,1.1,1.7",
       {"R1 R2 G1"}, 0},
      // The latest GSA of a system stands when GSAs come faster than the
      // only time sentence, or when the time sentence between two was lost.
      {"GSAs more often than the time sentence",
       "GPRMC,081420,A,4807.038,N,01131.000,E,0.0,0.0,260514,, GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7 "
       "GPGSA,A,3,07,08,,,,,,,,,,,2.0,1.1,1.7 GPGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7 "
       "GPGSA,A,3,01,,,,,,,,,,,,2.0,1.1,1.7",
       {"G1"}, TP},
      {"the time sentence between two epochs lost",
       "GPRMC,081420,A,4807.038,N,01131.000,E,0.0,0.0,260514,, GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7 "
       "!GPRMC,081421,A,4807.038,N,01131.000,E,0.0,0.0,260514,, GPGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5"}, TP},
      // u-blox receivers list the SBAS satellites of the solution in the GPS GSA.
      {"SBAS inside the GPS list", "GPGSA,A,3,01,46,05,07,,,,,,,,,2.0,1.1,1.7", {"G1 G5 G7 S133"}, 0},
      {"SBAS first in the GPS list", "GPGSA,A,3,46,01,05,,,,,,,,,,2.0,1.1,1.7", {"G1 G5 S133"}, 0},
      {"SBAS leaves the GPS list",
       "GPGSA,A,3,01,46,05,07,,,,,,,,,2.0,1.1,1.7 | GPGSA,A,3,01,05,07,,,,,,,,,,2.0,1.1,1.7",
       {"G1 G5 G7 S133", "G1 G5 G7"}, 0},
      {"SBAS leaves the GPS list of NMEA 4.10",
       "GNGSA,A,3,01,46,05,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,11,,,,,,,,,,,,2.0,1.1,1.7,4 | "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,11,,,,,,,,,,,,2.0,1.1,1.7,4",
       {"B11 G1 G5 S133", "B11 G1 G5"}, 0},
      {"SBAS leaves with the GPS fix",
       "GNGSA,A,3,01,46,,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,11,,,,,,,,,,,,2.0,1.1,1.7,4 | "
       "GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7,1 GNGSA,A,3,11,,,,,,,,,,,,2.0,1.1,1.7,4",
       {"B11 G1 S133", "B11"}, 0},
      // A receiver that has lost its fix still sends its clock.
      {"time and date without a fix", "GNRMC,081420.000,V,,,,,0.00,340.16,260514,,,N", {""}, T},
      {"time and date after the fix is lost",
       "GNRMC,081419.000,A,4807.038,N,01131.000,E,0.00,340.16,260514,,,A "
       "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7,1 | "
       "GNRMC,081420.000,V,,,,,0.00,340.16,260514,,,N GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99,1",
       {"G1 G5", ""}, T},
      {"no fix, the last position repeated",
       "GPRMC,083559.00,V,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,N", {""}, T},
      {"no fix, empty time", "GNRMC,,V,,,,,0.00,340.16,260514,,,N", {""}, 0},
      {"no fix, empty date", "GNRMC,081420.000,V,,,,,0.00,340.16,,,,N", {""}, 0},
      {"fix, empty date", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,,003.1,W", {""}, P},
      {"fix, empty position", "GPRMC,123519,A,,,,,022.4,084.4,230324,003.1,W", {""}, T},
      // The unset clock of a cold start (a MediaTek counts on from 1980-01-05).
      {"unset clock",
       "GPRMC,235942.800,V,,,,,0.00,0.00,050180,,,N | GPRMC,235943.800,V,,,,,0.00,0.00,050180,,,N",
       {"", ""}, 0},
      {"unset clock, then GGA",
       "GPRMC,235942.800,V,,,,,0.00,0.00,120180,,,N | GPGGA,235943.800,,,,,0,0,,,M,,M,,", {"", ""}, 0},
      {"last century", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230399,003.1,W", {""}, P},
      {"no day", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,000324,003.1,W", {""}, P},
      {"no month", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230024,003.1,W", {""}, P},
      {"clock set after the unset one",
       "GPRMC,235942.800,V,,,,,0.00,0.00,050180,,,N | GPRMC,081420.000,V,,,,,0.00,340.16,260514,,,N",
       {"", ""}, T},
      {"GGA time before any date", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", {""}, P},
      {"GGA time without a fix, after a date",
       "GNRMC,081420.000,V,,,,,0.00,340.16,260514,,,N | GNGGA,081421.000,,,,,0,00,99.99,,,,,,", {"", ""}, T},
      {"GGA empty time after a date",
       "GNRMC,081420.000,V,,,,,0.00,340.16,260514,,,N | GNGGA,,,,,,0,00,99.99,,,,,,", {"", ""}, 0},
      {"GGA after an empty date",
       "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W | "
       "GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,,003.1,W | "
       "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {"", "", ""}, P},
      {"GGA with a fix after a date",
       "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W | "
       "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {"", ""}, TP},
      // A receiver that sends GGA before RMC: at midnight the GGA's time
      // belongs to a date the RMC has not brought yet.
      {"GGA before RMC, after midnight",
       "GPGGA,235959,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,260514,, | "
       "GPGGA,000000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {"", ""}, P},
      {"GGA before RMC, the new date arrived",
       "GPGGA,235959,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,260514,, | "
       "GPGGA,000000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GPRMC,000000,A,4807.038,N,01131.000,E,0.0,0.0,270514,, | "
       "GPGGA,000001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {"", "", ""}, TP},
      {"GGA after RMC, the same time with other decimals",
       "GPRMC,081420.00,A,4807.038,N,01131.000,E,0.0,0.0,260514,, "
       "GPGGA,081420,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {""}, TP},
      {"GGA after the clock stepped back a second",
       "GPGGA,120010,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,, "
       "GPRMC,120010,A,4807.038,N,01131.000,E,0.0,0.0,260514,, | "
       "GPGGA,120009,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {"", ""}, TP},
      // GLL has a time of day and no date, as GGA.
      {"GLL after RMC, after midnight",
       "GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,311223,, | "
       "GPGLL,4807.038,N,01131.000,E,000000,A,A",
       {"", ""}, P},
      {"GLL after RMC in the same second",
       "GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,311223,, GPGLL,4807.038,N,01131.000,E,235959,A,A",
       {""}, TP},
      {"GGA after RMC in the same second",
       "GPRMC,081420.000,A,4807.038,N,01131.000,E,0.0,0.0,260514,, "
       "GPGGA,081420.000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       {""}, TP},
  };
  const auto used = [](const gnssNMEA& n) {
    static const char kLetters[] = "?BERGINQS";
    std::string shown;
    for (const gnss::VisSat& s : n.satellites)
      if (s.used)
        shown += (shown.empty() ? "" : " ") + std::string(1, kLetters[s.system]) + std::to_string(s.id);
    return shown;
  };
  // Publishes the sky and starts an epoch without touching validity,
  // position or fix: an RMC cut after its time. Its times (00:00:0n) are
  // none of the rows' own.
  const auto publish = [&](int epoch) { return sky + "$GPRMC,00000" + std::to_string(epoch) + ",\r\n"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver r;
    std::string_view rest = c.epochs;
    size_t epoch = 0;
    while (!rest.empty()) {
      const size_t bar = rest.find(" | ");
      std::string_view sentences = rest.substr(0, bar);
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 3);
      // The sky is published before the epoch's own sentences, so their
      // flags are seen on the list that is shown; its new time of day ends
      // the epoch before.
      r.Feed(publish(int(epoch) + 1));
      ASSERT_LT(epoch, c.used.size()) << "a used set for every epoch";
      if (epoch > 0) {
        EXPECT_EQ(used(r.nmea), c.used[epoch - 1]) << "after epoch " << epoch;
      }
      while (!sentences.empty()) {
        const size_t space = sentences.find(' ');
        const std::string_view body = sentences.substr(0, space);
        r.Feed(body.starts_with('!') ? Garbled(body.substr(1)) : Line(body));
        sentences = space == std::string_view::npos ? std::string_view() : sentences.substr(space + 1);
      }
      ++epoch;
    }
    ASSERT_EQ(epoch, c.used.size()) << "a used set for every epoch";
    EXPECT_EQ(r.nmea.validity, c.validity);
    r.Feed(publish(int(epoch) + 1));
    EXPECT_EQ(used(r.nmea), c.used.back()) << "after the last epoch";
  }
}

// A receiver found again after a probe starts with no satellite used.
// A receiver found again after a probe starts with no satellite used and
// no date.
TEST(NmeaSatellites, ProbeForgetsUsedFlagsAndTheDate) {
  Receiver r;
  const std::string sky = Line("GPGSV,1,1,02,01,10,010,30,02,20,020,31,1") +
                          Line("GLGSV,1,1,01,65,10,010,30,1");
  const std::string rmc = Line("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W");
  r.Feed(sky + rmc + Line("GNGSA,A,3,01,02,65,,,,,,,,,,2.0,1.1,1.7"));
  ASSERT_EQ(r.nmea.satellites.size(), 3u);
  for (const gnss::VisSat& s : r.nmea.satellites)
    ASSERT_EQ(s.used, 1);
  r.nmea.Probe();
  r.Feed(kGga);
  EXPECT_EQ(r.nmea.validity, gnss::PositionValid) << "a GGA has no date of its own";
  r.Feed(sky + rmc);
  ASSERT_EQ(r.nmea.satellites.size(), 3u);
  for (const gnss::VisSat& s : r.nmea.satellites)
    EXPECT_EQ(s.used, 0);
}

// Receivers send an epoch's GSAs together, before, after or between its
// time sentences. Once the epoch's next RMC, GGA or GLL has come, the list
// shows exactly what its GSAs list: here GLONASS leaves through an empty
// GSA without system id and SBAS leaves the list without id, which answer
// for no system of their own.
TEST(NmeaEpochs, TheNextTimeSentenceEndsTheEpochsSet) {
  const char* const orders[] = {
      "GGA GSA GSV RMC",      // MediaTek
      "GGA GSV GSA RMC",      // Quectel
      "RMC GGA GSA GSV GLL",  // u-blox
      "GGA GLL GSA GSV RMC",  // SiRF
      "RMC GGA GSA GSV",      // Furuno: ended by the next epoch's RMC
  };
  const char* const gsa[] = {
      "GNGSA,A,3,46,01,05,,,,,,,,,,2.0,1.1,1.7|GNGSA,A,3,65,66,,,,,,,,,,,2.0,1.1,1.7",
      "GNGSA,A,3,01,05,,,,,,,,,,,2.0,1.1,1.7|GNGSA,A,3,,,,,,,,,,,,,2.0,1.1,1.7",
  };
  const std::string sky = Line("GPGSV,2,1,05,01,40,083,46,05,30,120,41,07,20,200,39,08,10,300,33") +
                          Line("GPGSV,2,2,05,46,35,190,38") + Line("GLGSV,1,1,02,65,50,050,40,66,25,250,36");
  const auto used = [](const gnssNMEA& n) {
    std::set<std::pair<int, int>> set;
    for (const gnss::VisSat& s : n.satellites)
      if (s.used)
        set.insert({s.system, s.id});
    return set;
  };
  const std::set<std::pair<int, int>> first = {
      {gnss::GLONASS, 1}, {gnss::GLONASS, 2}, {gnss::GPS, 1}, {gnss::GPS, 5}, {gnss::SBAS, 133}};
  const std::set<std::pair<int, int>> second = {{gnss::GPS, 1}, {gnss::GPS, 5}};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    Receiver r;
    int unchecked = -1;  // the epoch whose GSAs came and whose set is still to check
    int checked = 0;
    for (int epoch = 0; epoch < 4 && checked < 3; ++epoch) {
      const std::string time = "08142" + std::to_string(epoch);
      std::string_view rest = order;
      while (!rest.empty() && checked < 3) {
        const std::string_view kind = rest.substr(0, 3);
        rest.remove_prefix(std::min<size_t>(4, rest.size()));
        if (kind == "GSA") {
          const std::string_view both = gsa[std::min(epoch, 1)];
          const size_t bar = both.find('|');
          r.Feed(Line(both.substr(0, bar)) + Line(both.substr(bar + 1)));
          unchecked = epoch;
          continue;
        }
        if (kind == "GSV") {
          r.Feed(sky);
          continue;
        }
        r.Feed(Line(kind == "RMC"   ? "GPRMC," + time + ",A,4807.038,N,01131.000,E,0.0,0.0,260514,,"
                    : kind == "GGA" ? "GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"
                                    : "GPGLL,4807.038,N,01131.000,E," + time + ",A,A"));
        // The first time sentence after the GSAs, once a sky is shown.
        if (unchecked >= 0 && !r.nmea.satellites.empty()) {
          EXPECT_EQ(used(r.nmea), unchecked == 0 ? first : second)
              << "at the " << kind << " of epoch " << epoch + 1;
          unchecked = -1;
          ++checked;
        }
      }
    }
    EXPECT_EQ(checked, 3);
  }
}

} // namespace
