// A scripted u-blox receiver for the configuration tests. It answers every
// frame the decoder sends the way the receiver would (replies, ACK-ACK,
// ACK-NAK), from its own frame builders and its own configuration store.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/ubx/ubxFrames.h"

namespace ubxtest {

// CFG-SIGNAL keys as the u-blox interface descriptions publish them.
namespace sig {
constexpr uint32_t GpsL1CA = 0x10310001, GpsL2C = 0x10310003, GpsL5 = 0x10310004,
                   Gps = 0x1031001F, SbasL1CA = 0x10310005, Sbas = 0x10310020,
                   GalE1 = 0x10310007, GalE5a = 0x10310009, GalE5b = 0x1031000A,
                   Gal = 0x10310021, BdsB1I = 0x1031000D, BdsB2I = 0x1031000E,
                   BdsB1C = 0x1031000F, BdsB2a = 0x10310028, Bds = 0x10310022,
                   QzssL1CA = 0x10310012, QzssL1S = 0x10310014, QzssL2C = 0x10310015,
                   QzssL5 = 0x10310017, Qzss = 0x10310024, GloL1 = 0x10310018,
                   GloL2 = 0x1031001A, Glo = 0x10310025, NavicL5 = 0x1031001D,
                   Navic = 0x10310026;
} // namespace sig

// CFG-TP keys of time pulse 1; the *Lock ones are used once locked to GNSS
// time when UseLocked is set. Enable 0 puts out no pulse at all.
namespace tp {
constexpr uint32_t PulseDef = 0x20050023, PulseLengthDef = 0x20050030, Period = 0x40050002,
                   Freq = 0x40050024, Len = 0x40050004, Duty = 0x5005002A,
                   UseLocked = 0x10050009, PeriodLock = 0x40050003, FreqLock = 0x40050025,
                   LenLock = 0x40050005, DutyLock = 0x5005002B, Enable = 0x10050007;
} // namespace tp

// Selection bits by name.
using S = gnssUBX;
inline uint32_t Bits(std::initializer_list<int> bits) {
  uint32_t v = 0;
  for (int b : bits) v |= 1u << b;
  return v;
}

// Sets the 19 check buttons from a bit mask.
inline void Select(gnssUBX& d, uint32_t m) {
  auto b = [m](int i) { return (m >> i & 1) != 0; };
  d.GNSSSelect(b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11), b(12),
               b(13), b(14), b(15), b(16), b(17), b(18));
}

inline void SetSelection(gnssUBX& d, uint32_t m) {
  d.selection[0] = static_cast<uint8_t>(m);
  d.selection[1] = static_cast<uint8_t>(m >> 8);
  d.selection[2] = static_cast<uint8_t>((d.selection[2] & 0xF8) | (m >> 16 & 7));
}

// Frames the decoder is expected to send, built here independently.
inline Bytes Ack(uint8_t id, bool ack = true) { return Frame(0x05, ack ? 1 : 0, {0x06, id}); }
inline Bytes CfgMsg(uint8_t cls, uint8_t id) { return Frame(0x06, 0x01, {cls, id, 1}); }

struct KeyValue {
  uint32_t key;
  uint64_t value;
};
inline size_t ValueSize(uint32_t key) {
  switch (key >> 28 & 7) {
  case 1:
  case 2: return 1;
  case 3: return 2;
  case 4: return 4;
  case 5: return 8;
  default: return 0;
  }
}
inline uint64_t F64Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
inline Bytes ValSet(const std::vector<KeyValue>& items) {
  Le p;
  p.U8(0).U8(1).U16(0); // version 0, RAM layer only
  for (const KeyValue& kv : items) {
    p.U32(kv.key);
    for (size_t i = 0; i < ValueSize(kv.key); ++i) p.U8(static_cast<uint8_t>(kv.value >> (8 * i)));
  }
  return Frame(0x06, 0x8A, p);
}
inline Bytes ValGetPoll(const std::vector<uint32_t>& keys) {
  Le p;
  p.U8(0).U8(0).U16(0);
  for (uint32_t k : keys) p.U32(k);
  return Frame(0x06, 0x8B, p);
}
inline Bytes ValGetReply(const std::vector<KeyValue>& items) {
  Le p;
  p.U8(1).U8(0).U16(0);
  for (const KeyValue& kv : items) {
    p.U32(kv.key);
    for (size_t i = 0; i < ValueSize(kv.key); ++i) p.U8(static_cast<uint8_t>(kv.value >> (8 * i)));
  }
  return Frame(0x06, 0x8B, p);
}

const Bytes kMonVerPollFrame = {0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x0E, 0x34};
const Bytes kMonSpanPollFrame = {0xB5, 0x62, 0x0A, 0x31, 0x00, 0x00, 0x3B, 0xBB};
const Bytes kMonCommsPoll = Frame(0x0A, 0x36, {});
const Bytes kCfgGnssPoll = Frame(0x06, 0x3E, {});
const Bytes kCfgTP5Poll = Frame(0x06, 0x31, {});
const std::vector<uint32_t> kTimePulseKeys = {
    tp::PulseDef,  tp::PulseLengthDef, tp::Period,  tp::Freq,    tp::Len,     tp::Duty,
    tp::UseLocked, tp::PeriodLock,     tp::FreqLock, tp::LenLock, tp::DutyLock, tp::Enable};

// MON-VER payload: swVersion[30], hwVersion[10], extensions of 30 bytes.
inline Bytes MonVer(const std::string& hw, const std::vector<std::string>& extensions) {
  Bytes p(40, 0);
  const std::string sw = "ROM CORE 3.01 (107888)";
  std::copy(sw.begin(), sw.end(), p.begin());
  std::copy(hw.begin(), hw.begin() + std::min<size_t>(hw.size(), 10), p.begin() + 30);
  for (const std::string& e : extensions) {
    Bytes piece(30, 0);
    std::copy(e.begin(), e.begin() + std::min<size_t>(e.size(), 30), piece.begin());
    p.insert(p.end(), piece.begin(), piece.end());
  }
  return p;
}

// Who the receiver is.
struct Identity {
  const char* hw;      // hwVersion
  const char* mod;     // the MOD extension, or nullptr
  const char* protver; // the PROTVER extension as the receiver writes it
  uint8_t model;       // what it really is: decides the signals it knows
  bool keys;           // configured by keys; else by CFG-PRT, CFG-GNSS, CFG-TP5
};

// The CFG-SIGNAL keys a receiver of this model knows.
inline std::vector<uint32_t> SignalKeysOf(uint8_t model) {
  using namespace sig;
  std::vector<uint32_t> k = {GpsL1CA, Gps, SbasL1CA, Sbas, GalE1, Gal, Bds, QzssL1CA, Qzss};
  switch (model) {
  case gnss::ModelUblox9:
  case gnss::ModelNeoM9N: k.insert(k.end(), {BdsB1I, GloL1, Glo}); break;
  case gnss::ModelZedF9R:
    k.insert(k.end(), {GpsL2C, GalE5b, BdsB1I, BdsB2I, QzssL1S, QzssL2C, GloL1, GloL2, Glo});
    break;
  case gnss::ModelUblox10:
  case gnss::ModelMaxM10S: k.insert(k.end(), {BdsB1C, BdsB1I, QzssL1S, GloL1, Glo}); break;
  case gnss::ModelNeoF10N:
    k.insert(k.end(), {GpsL5, GalE5a, BdsB1C, BdsB2a, QzssL1S, QzssL5, NavicL5, Navic});
    break;
  default: break;
  }
  return k;
}

// CFG-GNSS configuration block.
struct GnssBlock {
  uint8_t gnssId, resTrkCh, maxTrkCh;
  uint32_t flags; // enable bit 0, sigCfgMask 16-23
};
// A u-blox 8 out of the box: GPS, SBAS, QZSS and GLONASS on.
const std::vector<GnssBlock> kDefaultGnss = {
    {0, 8, 16, 0x01010001}, {1, 1, 3, 0x01010001},  {2, 4, 8, 0x01010000},
    {3, 8, 16, 0x01010000}, {4, 0, 8, 0x03010000},  {5, 0, 3, 0x05010001},
    {6, 8, 14, 0x01010001},
};
inline Bytes CfgGnss(const std::vector<GnssBlock>& blocks, uint8_t version = 0) {
  Le p;
  p.U8(version).U8(32).U8(32).U8(static_cast<uint8_t>(blocks.size()));
  for (const GnssBlock& b : blocks) p.U8(b.gnssId).U8(b.resTrkCh).U8(b.maxTrkCh).U8(0).U32(b.flags);
  return p;
}

// CFG-TP5 payload with separate settings for the locked state (flags bit 2,
// lockedOtherSet, says whether they are used).
inline Bytes TP5Locked(uint32_t freqPeriod, uint32_t freqPeriodLock, uint32_t lenRatio,
                       uint32_t lenRatioLock, uint32_t flags, uint8_t version = 1,
                       uint8_t tpIdx = 0) {
  return Le()
      .U8(tpIdx).U8(version).U16(0).I16(50).I16(0)
      .U32(freqPeriod).U32(freqPeriodLock).U32(lenRatio).U32(lenRatioLock).I32(0).U32(flags);
}
// The same settings locked or not.
inline Bytes TP5(uint32_t freqPeriod, uint32_t lenRatio, uint32_t flags, uint8_t version = 1,
                 uint8_t tpIdx = 0) {
  return TP5Locked(freqPeriod, freqPeriod, lenRatio, lenRatio, flags, version, tpIdx);
}

// CFG-PRT of UART1 as a u-blox 8 ships: 8N1, 9600 Bd, UBX+NMEA in and out.
inline Bytes PrtUart(uint8_t portId, uint16_t outProto) {
  return Le().U8(portId).U8(0).U16(0).U32(0x000008D0).U32(9600).U16(0x0007).U16(outProto).U16(0).U16(0);
}

// MON-COMMS portIds in the order receivers report them.
constexpr uint16_t kI2C = 0x0000, kUART1 = 0x0100, kUART2 = 0x0201, kUSB = 0x0300, kSPI = 0x0400;

class ScriptedReceiver {
public:
  // How the receiver takes one frame the decoder sent.
  enum class Take { Normal, Refuse, Ignore };

  explicit ScriptedReceiver(const Identity& id) : who(id) {
    for (uint32_t k : SignalKeysOf(id.model)) store[k] = 1;
    // GLONASS switched off as a whole, QZSS L1C/A alone.
    for (uint32_t k : {sig::Glo, sig::QzssL1CA})
      if (store.count(k)) store[k] = 0;
    for (uint32_t base : {0x10720000u, 0x10740000u, 0x10760000u, 0x10780000u, 0x107A0000u}) {
      store[base + 1] = 1; // UBX out
      store[base + 2] = 1; // NMEA out
    }
    for (uint32_t key : {0x20910038u, 0x20910029u, 0x20910015u, 0x20910345u, 0x2091005Bu,
                         0x20910042u, 0x2091017Du})
      for (uint32_t port = 0; port < 5; ++port) store[key + port] = 0;
    TimePulseVariant(0);
    for (uint8_t port : {0, 1, 2, 3, 4}) prt[port] = PrtUart(port, 0x0003);
  }

  // Two time-pulse settings. The factory's: no pulse until locked to GNSS
  // time, then 1 Hz with a 100 ms pulse (a locked set of its own). And one
  // without a locked set in use: 10 Hz (keys) or 4 Hz (messages) at a ratio
  // of 1/4 or 1/2, its unused locked set still the factory's.
  void TimePulseVariant(int v) {
    store[tp::Period] = store[tp::PeriodLock] = 1000000;
    store[tp::Freq] = store[tp::FreqLock] = 1;
    store[tp::Len] = 0;
    store[tp::LenLock] = 100000;
    store[tp::Duty] = F64Bits(0.0);
    store[tp::DutyLock] = F64Bits(10.0);
    store[tp::Enable] = 1;
    if (v == 0) {
      store[tp::PulseDef] = 0;
      store[tp::PulseLengthDef] = 1;
      store[tp::UseLocked] = 1;
      tp5 = TP5Locked(1000000, 1000000, 0, 100000, 0x77);
    } else {
      store[tp::PulseDef] = 1;
      store[tp::PulseLengthDef] = 0;
      store[tp::UseLocked] = 0;
      store[tp::Freq] = 10;
      store[tp::Duty] = F64Bits(25.0);
      tp5 = TP5Locked(4, 1000000, 0x80000000u, 100000, 0x6B);
    }
  }

  void Attach(gnssUBX& d) {
    d.OnSend = [this](const uint8_t* p, size_t n) {
      answers.clear();
      Receive(Bytes(p, p + n));
      if (alter) alter(sent.size() - 1, answers);
      out.insert(out.end(), answers.begin(), answers.end());
    };
  }
  // Its MON-VER, as it answers the poll.
  Bytes VersionReply() const {
    std::vector<std::string> ext = {"FWVER=SPG 3.01", who.protver};
    if (who.mod) ext.push_back(who.mod);
    ext.push_back("GPS;GLO;GAL;BDS");
    return Frame(0x0A, 0x04, MonVer(who.hw, ext));
  }
  // Periodic output in between answers.
  void Emit(const Bytes& f) { out.push_back(f); }
  // One navigation epoch of what the port puts out: NMEA, UBX or both.
  void Epoch() {
    if (UbxMessagesOut()) Emit(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
    if (NmeaOut()) {
      const std::string gga = "$GNGGA,120000.00,,,,,0,00,99.99,,,,,,*7B\r\n";
      Emit(Bytes(gga.begin(), gga.end()));
    }
  }

  // Feeds the answers until the receiver has nothing more to say, recording
  // every State the decoder passes.
  void Run(TestUBX& d, std::vector<int>* states = nullptr, bool bytewise = false) {
    for (int guard = 0; !out.empty(); ++guard) {
      ASSERT_LT(guard, 10000) << "the exchange does not end";
      const Bytes f = out.front();
      out.pop_front();
      if (bytewise) {
        for (uint8_t b : f) d.Parse(&b, 1);
      } else {
        d.Feed(f);
      }
      if (states && (states->empty() || states->back() != d.state)) states->push_back(d.state);
    }
  }

  Identity who;
  std::map<uint32_t, uint64_t> store; // configuration keys it knows, RAM layer
  std::vector<GnssBlock> gnssBlocks = kDefaultGnss;
  std::map<uint8_t, Bytes> prt; // CFG-PRT by portID
  Bytes tp5;
  std::vector<uint16_t> commsPorts = {kI2C, kUART1, kUART2, kUSB, kSPI};
  uint16_t hostPort = kUART1; // where the program is connected
  bool spiTraffic = false;    // another host talks to SPI meanwhile
  std::set<uint8_t> refuse;   // CFG ids whose settings it NAKs
  bool chatty = false;        // a NAV-DOP goes out before every answer
  // Decides per frame (class, id, payload) before the receiver answers:
  // Refuse NAKs a CFG message (a MON poll is then left unanswered, as a
  // receiver does), Ignore leaves the frame unanswered.
  std::function<Take(uint8_t cls, uint8_t id, const Bytes& payload)> take;
  // Sees the answers to the frame sent[index] before they go out, to lose
  // or corrupt them on the way.
  std::function<void(size_t index, std::vector<Bytes>& answers)> alter;

  // What the port the program is connected to puts out: NMEA sentences,
  // and UBX messages (the protocol on and at least one message switched on).
  bool NmeaOut() const {
    if (!who.keys) return (OutProto(1) & 0x02) != 0;
    return KeyOn(0x10720002 + 0x20000 * HostIndex());
  }
  bool UbxMessagesOut() const {
    if (!who.keys) return (OutProto(1) & 0x01) != 0 && !msgOut.empty();
    const uint32_t i = HostIndex();
    if (!KeyOn(0x10720001 + 0x20000 * i)) return false;
    for (uint32_t key : {0x20910038u, 0x20910029u, 0x20910015u, 0x20910345u, 0x2091005Bu,
                         0x20910042u, 0x2091017Du})
      if (KeyOn(key + i)) return true;
    return false;
  }

  std::vector<Bytes> sent;   // every frame the decoder sent, as sent
  std::vector<Bytes> msgOut; // CFG-MSG payloads taken
  std::deque<Bytes> out;

private:
  std::map<uint16_t, uint32_t> rxBytes;

  uint16_t OutProto(uint8_t portId) const {
    const auto it = prt.find(portId);
    return it == prt.end() || it->second.size() < 16
               ? 0
               : static_cast<uint16_t>(it->second[14] | it->second[15] << 8);
  }
  bool KeyOn(uint32_t key) const {
    const auto it = store.find(key);
    return it != store.end() && it->second != 0;
  }
  // The host port's index in the CFG-xxx key groups: I2C, UART1, UART2, USB, SPI.
  uint32_t HostIndex() const {
    const uint16_t ids[] = {kI2C, kUART1, kUART2, kUSB, kSPI};
    return static_cast<uint32_t>(std::find(std::begin(ids), std::end(ids), hostPort) - ids);
  }

  std::vector<Bytes> answers; // to the frame being received

  void Answer(const Bytes& f) { answers.push_back(f); }
  void Nak(uint8_t id) { Answer(Ack(id, false)); }

  void Receive(Bytes f) {
    sent.push_back(f);
    // One whole, well-formed frame per call.
    ASSERT_GE(f.size(), 8u);
    ASSERT_EQ(f[0], 0xB5);
    ASSERT_EQ(f[1], 0x62);
    const size_t n = f[4] | f[5] << 8;
    ASSERT_EQ(f.size(), n + 8);
    uint8_t a, b;
    Checksum(f.data() + 2, n + 4, a, b);
    ASSERT_EQ(a, f[n + 6]);
    ASSERT_EQ(b, f[n + 7]);

    rxBytes[hostPort] += static_cast<uint32_t>(f.size());
    if (spiTraffic) rxBytes[kSPI] += 100;
    if (chatty) Answer(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
    const Bytes p(f.begin() + 6, f.end() - 2);
    const Take how = take ? take(f[2], f[3], p) : Take::Normal;
    if (how == Take::Ignore) return;
    if (how == Take::Refuse) {
      if (f[2] == 0x06) Nak(f[3]);
      return;
    }
    if (f[2] == 0x06) Config(f[3], p);
    if (f[2] == 0x0A) Monitor(f[3]);
  }

  void Monitor(uint8_t id) {
    if (id == 0x04) {
      Answer(VersionReply());
    } else if (id == 0x36 && who.keys) {
      Le p;
      p.U8(0).U8(static_cast<uint8_t>(commsPorts.size())).U8(0).U8(0).U32(0x00FF0100);
      for (uint16_t port : commsPorts)
        p.U16(port).U16(0).U32(1234).U8(0).U8(0).U16(0).U32(rxBytes[port]).U8(0).U8(0).U16(0)
            .Zeros(8).Zeros(8).U32(0);
      Answer(Frame(0x0A, 0x36, p));
    } else if (id == 0x31 && who.model >= gnss::ModelUblox9) {
      Answer(Frame(0x0A, 0x31, MonSpan({{128, 128000000, 500000, 1575420000, 20}})));
    }
  }

  void Config(uint8_t id, const Bytes& p) {
    const bool legacy = id == 0x00 || id == 0x31 || id == 0x3E;
    if ((legacy && who.keys) || ((id == 0x8A || id == 0x8B) && !who.keys)) return Nak(id);
    switch (id) {
    case 0x00: // CFG-PRT
      if (p.size() == 1 && prt.count(p[0])) {
        Answer(Frame(0x06, 0x00, prt[p[0]]));
        return Answer(Ack(id));
      }
      if (p.size() != 20 || refuse.count(id)) return Nak(id);
      prt[p[0]] = p;
      return Answer(Ack(id));
    case 0x01: // CFG-MSG
      if (p.size() != 3) return Nak(id);
      msgOut.push_back(p);
      return Answer(Ack(id));
    case 0x31: // CFG-TP5
      if (p.empty()) {
        Answer(Frame(0x06, 0x31, tp5));
        return Answer(Ack(id));
      }
      if (p.size() != 32 || refuse.count(id)) return Nak(id);
      tp5 = p;
      return Answer(Ack(id));
    case 0x3E: // CFG-GNSS
      if (who.model == gnss::ModelGenericUblox) return Nak(id); // u-blox 6 and older have none
      if (p.empty()) {
        Answer(Frame(0x06, 0x3E, CfgGnss(gnssBlocks)));
        return Answer(Ack(id));
      }
      if (p.size() != 4 + 8 * size_t(p[3]) || refuse.count(id)) return Nak(id);
      for (size_t i = 0; i < p[3]; ++i)
        for (GnssBlock& b : gnssBlocks)
          if (b.gnssId == p[4 + 8 * i]) b.flags = (b.flags & ~1u) | (p[8 + 8 * i] & 1u);
      return Answer(Ack(id));
    case 0x8A: ValSetIn(p); return;
    case 0x8B: ValGetIn(p); return;
    default: return Nak(id);
    }
  }

  // All keys or none: an unknown key, or any layer but RAM, refuses the lot.
  void ValSetIn(const Bytes& p) {
    if (p.size() < 4 || p[0] != 0 || p[1] != 0x01 || refuse.count(0x8A)) return Nak(0x8A);
    std::map<uint32_t, uint64_t> next = store;
    for (size_t at = 4; at < p.size();) {
      if (p.size() - at < 4) return Nak(0x8A);
      uint32_t key = 0;
      for (int i = 0; i < 4; ++i) key |= uint32_t(p[at + i]) << (8 * i);
      at += 4;
      const size_t n = ValueSize(key);
      if (!n || !store.count(key) || p.size() - at < n) return Nak(0x8A);
      uint64_t v = 0;
      for (size_t i = 0; i < n; ++i) v |= uint64_t(p[at + i]) << (8 * i);
      at += n;
      next[key] = v;
    }
    store = next;
    Answer(Ack(0x8A));
  }

  void ValGetIn(const Bytes& p) {
    if (p.size() < 8 || p[0] != 0 || p[1] != 0 || (p.size() - 4) % 4) return Nak(0x8B);
    std::vector<KeyValue> items;
    for (size_t at = 4; at < p.size(); at += 4) {
      uint32_t key = 0;
      for (int i = 0; i < 4; ++i) key |= uint32_t(p[at + i]) << (8 * i);
      if ((key & 0xFFFF) == 0xFFFF) { // every item of a group
        const uint32_t group = key >> 16 & 0xFF;
        for (const auto& [k, v] : store)
          if ((k >> 16 & 0xFF) == group) items.push_back({k, v});
      } else if (store.count(key)) {
        items.push_back({key, store[key]});
      } else {
        return Nak(0x8B);
      }
    }
    Answer(ValGetReply(items));
    Answer(Ack(0x8B));
  }
};

// Known receivers: family, module, protocol and the configuration they take.
constexpr Identity kUblox6{"00040007", nullptr, "PROTVER 13.00", gnss::ModelGenericUblox, false};
constexpr Identity kUblox7{"00070000", nullptr, "PROTVER 14.00", gnss::ModelUblox7, false};
constexpr Identity kUblox8{"00080000", nullptr, "PROTVER=18.00", gnss::ModelUblox8, false};
constexpr Identity kUblox9{"00190000", nullptr, "PROTVER=27.50", gnss::ModelUblox9, true};
constexpr Identity kNeoM9N{"00190000", "MOD=NEO-M9N", "PROTVER=32.01", gnss::ModelNeoM9N, true};
constexpr Identity kZedF9R{"00190000", "MOD=ZED-F9R", "PROTVER=34.10", gnss::ModelZedF9R, true};
constexpr Identity kUblox10{"000A0000", nullptr, "PROTVER=34.10", gnss::ModelUblox10, true};
constexpr Identity kMaxM10S{"000A0000", "MOD=MAX-M10S", "PROTVER=34.10", gnss::ModelMaxM10S,
                            true};
constexpr Identity kNeoF10N{"000A0000", "MOD=NEO-F10N", "PROTVER=34.10", gnss::ModelNeoF10N,
                            true};

// A decoder with a receiver that has been through the whole configuration.
struct Bench {
  TestUBX d;
  ScriptedReceiver rx;
  std::vector<int> states;

  explicit Bench(const Identity& id, int timePulse = 0) : rx(id) {
    rx.TimePulseVariant(timePulse);
    rx.Attach(d);
  }
  void Configure() {
    d.Probe();
    rx.Run(d);
    EXPECT_EQ(d.state, gnssUBX::Idle);
    rx.sent.clear();
  }
  // One frame of the receiver's periodic output, then every answer.
  void Tick() {
    rx.Emit(Frame(0x01, 0x04, DOP(0, 150, 0, 0, 0)));
    states.clear();
    rx.Run(d, &states);
  }
};

inline uint32_t U32At(const Bytes& m, size_t at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
         uint32_t(m[at + 3]) << 24;
}

// What the receiver puts out in each set (normal, locked): 0 Hz when it is
// switched off or has no period; the duty it has configured either way.
struct SetOut {
  double hz, fraction;
};
inline std::array<SetOut, 2> PulseOut(const ScriptedReceiver& rx) {
  std::array<SetOut, 2> sets{};
  for (size_t set = 0; set < 2; ++set) {
    SetOut& s = sets[set];
    bool on;
    if (!rx.who.keys) {
      const uint32_t flags = U32At(rx.tp5, 28), freqPeriod = U32At(rx.tp5, 8 + 4 * set);
      const double hz = flags & 0x08 ? freqPeriod : freqPeriod ? 1e6 / freqPeriod : 0;
      const uint32_t lenRatio = U32At(rx.tp5, 16 + 4 * set);
      s.fraction = flags & 0x10 ? lenRatio * 1e-6 * hz : lenRatio * 0x1p-32;
      s.hz = hz;
      on = flags & 0x01;
    } else {
      auto key = [&](uint32_t k) { return rx.store.at(k); };
      const uint64_t period = key(set ? tp::PeriodLock : tp::Period);
      s.hz = key(tp::PulseDef) ? double(key(set ? tp::FreqLock : tp::Freq))
                               : period ? 1e6 / double(period) : 0;
      if (key(tp::PulseLengthDef)) {
        s.fraction = double(key(set ? tp::LenLock : tp::Len)) * 1e-6 * s.hz;
      } else {
        const uint64_t bits = key(set ? tp::DutyLock : tp::Duty);
        double percent;
        std::memcpy(&percent, &bits, sizeof percent);
        s.fraction = percent * 0.01;
      }
      on = key(tp::Enable) != 0;
    }
    if (!on) s.hz = 0;
  }
  return sets;
}

} // namespace ubxtest
