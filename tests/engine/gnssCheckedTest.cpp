// What tells that a receiver is there: the messages of its protocol that
// pass their checks, with data to show or not, and never bytes that make
// none.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/gnssCommCore.h"
#include "tests/engine/gnssCommFrames.h"

using namespace commtest;

namespace {

enum Kind { KindNMEA, KindTSIP, KindUBX };

struct CheckedCase {
  const char* name;
  Kind kind;
  Bytes wire;
  uint32_t messages;
};

Bytes Garble(Bytes b) {
  b[b.size() / 2] ^= 0x01;
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kAckAck = Ubx(0x05, 0x01, {0x06, 0x01});

// The checksum's letters in lower case, as some receivers send them
// ("*3a" then CR LF).
Bytes LowerCase(Bytes b) {
  for (size_t i = b.size() - 4; i < b.size() - 2; ++i)
    b[i] = uint8_t(std::tolower(b[i]));
  return b;
}

// A u-blox's satellite status: longer than a standard sentence.
const std::string kPubx03 =
    "PUBX,03,12,2,U,045,31,42,064,3,U,123,45,44,064,5,e,210,12,30,032,6,U,300,60,47,064,"
    "11,U,080,22,40,064,12,-,190,05,,000,13,U,030,15,39,064";
// Its checksum has letters: lower case changes it.
const std::string kLettered = "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.2";

const CheckedCase kChecked[] = {
    {"NMEA: a decoded sentence", KindNMEA, Nmea(kGGA), 1},
    {"NMEA: a sentence the decoder drops", KindNMEA, Nmea("GPVTG,,T,,M,0.0,N,0.0,K,A"), 1},
    {"NMEA: a bad checksum", KindNMEA, Garble(Nmea(kGGA)), 0},
    {"NMEA: noise", KindNMEA, Text("\x7f\x13GP*1x\r\n$$\x80\r\n"), 0},
    // A Lassen without a fix: health, machine code, signal levels.
    {"TSIP: status packets that bring no data", KindTSIP,
     Join({Tsip(0x46, {0x08, 0x00}), Tsip(0x4B, {0x5A, 0x08, 0x01}), Tsip(0x47, {0x00})}), 3},
    {"TSIP: an unknown request answered", KindTSIP, Tsip(0x13, {0x1C, 0x03}), 1},
    {"TSIP: a packet too short for its id", KindTSIP, Tsip(0x41, {0x00}), 0},
    {"TSIP: a broken packet", KindTSIP, Text("\x10\x46\x08\x10\x41\x00\x10\x03"), 0},
    {"UBX: an acknowledgement", KindUBX, kAckAck, 1},
    {"UBX: a bad check", KindUBX, Garble(kAckAck), 0},
    // A u-blox whose UBX output is off talks NMEA only.
    {"UBX: NMEA sentences of the u-blox", KindUBX,
     Join({Nmea(kGGA), Nmea("GNTXT,01,01,02,ANTSTATUS=OK"), Garble(Nmea(kGGA))}), 2},
    {"UBX: NMEA split across reads", KindUBX, Nmea(kGGA), 1},
    {"NMEA: a checksum in lower case", KindNMEA, LowerCase(Nmea(kLettered)), 1},
    {"UBX: a checksum in lower case", KindUBX, LowerCase(Nmea(kLettered)), 1},
    {"UBX: a u-blox's long sentence", KindUBX, Nmea(kPubx03), 1},
    {"UBX: a line longer than any sentence", KindUBX,
     Nmea("GPTXT," + std::string(300, 'A')), 0},
    {"UBX: dollars in binary are no sentence", KindUBX,
     Join({Text("$GPGGA,\x01\x02*00\r\n"), Text("$*00\r\n")}), 0},
};

uint32_t Count(const CheckedCase& c) {
  gnssNMEA nmea;
  gnssTSIP tsip;
  gnssUBX ubx;
  gnss* decoder = c.kind == KindNMEA ? static_cast<gnss*>(&nmea)
                  : c.kind == KindTSIP ? static_cast<gnss*>(&tsip)
                                       : static_cast<gnss*>(&ubx);
  // One byte at a time: framing that holds across reads.
  for (uint8_t b : c.wire) {
    if (c.kind == KindNMEA)
      nmea.Parse(&b, 1);
    else if (c.kind == KindTSIP)
      tsip.Parse(&b, 1);
    else
      ubx.Parse(&b, 1);
  }
  const uint32_t split = decoder->messages;
  gnssNMEA nmea2;
  gnssTSIP tsip2;
  gnssUBX ubx2;
  if (c.kind == KindNMEA)
    nmea2.Parse(c.wire.data(), c.wire.size());
  else if (c.kind == KindTSIP)
    tsip2.Parse(c.wire.data(), c.wire.size());
  else
    ubx2.Parse(c.wire.data(), c.wire.size());
  const gnss* whole = c.kind == KindNMEA ? static_cast<gnss*>(&nmea2)
                      : c.kind == KindTSIP ? static_cast<gnss*>(&tsip2)
                                           : static_cast<gnss*>(&ubx2);
  EXPECT_EQ(whole->messages, split);
  return split;
}

} // namespace

TEST(GnssChecked, MessagesThatPassTheirChecksCount) {
  for (const CheckedCase& c : kChecked) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Count(c), c.messages);
  }
}

// The owner hears of every checked message of the identified receiver,
// also of those that bring nothing to show (no OnNewData).
TEST(GnssChecked, TheIdentifiedReceiversMessagesAreReported) {
  const struct {
    const char* name;
    Bytes identify;
    Bytes quiet; // messages that bring no data
    Bytes noise;
  } rows[] = {
      {"TSIP status", Tsip(0x4A, Bytes(9, 0)),
       Join({Tsip(0x46, {0x08, 0x00}), Tsip(0x4B, {0x5A, 0x08, 0x01})}),
       Text("\x10\x46\x08\x10\x41\x00\x10\x03")},
      {"UBX acknowledgement", MonVer(), kAckAck, Garble(kAckAck)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    gnssCommCore comm(nullptr);
    comm.networkMode = 1;
    comm.detectTiming.startDelayMs = 60000; // no probe rounds meanwhile
    comm.RemoteSend = [](const uint8_t*, size_t) {};
    int checked = 0;
    int newData = 0;
    comm.OnChecked = [&] { ++checked; };
    comm.OnNewData = [&] { ++newData; };
    ASSERT_TRUE(comm.Start());
    // Nothing is reported before a receiver is identified.
    comm.Parse(row.quiet.data(), row.quiet.size());
    EXPECT_EQ(checked, 0);
    comm.Parse(row.identify.data(), row.identify.size());
    ASSERT_NE(comm.protocol.load(), gnssCommCore::ProtocolNone);
    checked = newData = 0;
    comm.Parse(row.quiet.data(), row.quiet.size());
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(newData, 0);
    comm.Parse(row.noise.data(), row.noise.size());
    EXPECT_EQ(checked, 1);
    comm.Stop();
  }
}
