#include "engine/ubx/gnssUBX.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "foundation/dbgOut.h"

namespace {

constexpr uint8_t kSync1 = 0xB5;
constexpr uint8_t kSync2 = 0x62;

constexpr uint8_t kClassNav = 0x01;
constexpr uint8_t kClassAck = 0x05;
constexpr uint8_t kClassCfg = 0x06;
constexpr uint8_t kClassMon = 0x0A;
constexpr uint8_t kClassTim = 0x0D;

constexpr uint8_t kIdMonVer = 0x04;
constexpr uint8_t kIdCfgRst = 0x04;
constexpr uint8_t kIdTimTP = 0x01;

// Whether the 'have' bytes at 'at' (at least one) may begin a frame: both
// sync bytes, as far as they have arrived.
bool SyncAt(const uint8_t* at, size_t have) {
  return at[0] == kSync1 && (have < 2 || at[1] == kSync2);
}

// 8-bit Fletcher sums over class, id, length and payload.
void Fletcher(const uint8_t* data, size_t size, uint8_t& a, uint8_t& b) {
  for (size_t i = 0; i < size; ++i) {
    a = static_cast<uint8_t>(a + data[i]);
    b = static_cast<uint8_t>(b + a);
  }
}

void AppendLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// u-blox gnssId to our system, and the signal a satellite gets until NAV-SIG
// says which ones it is really received on.
struct GnssIdInfo {
  uint8_t system;
  gnss::Signal defaultSignal;
};
constexpr GnssIdInfo kGnssIds[8] = {
    {gnss::GPS, 31},    {gnss::SBAS, 43},  {gnss::Galileo, 16}, {gnss::BeiDou, 4},
    {gnss::IMES, 0},    {gnss::QZSS, 37},  {gnss::GLONASS, 29}, {gnss::NavIC, 36},
};

// NAV-SIG sigId per gnssId to our signal; 0 skips the block.
constexpr uint8_t kSigIdCount = 11;
constexpr gnss::Signal kSigIds[8][kSigIdCount] = {
    /* GPS     */ {31, 0, 0, 32, 33, 0, 34, 35, 0, 0, 0},
    /* SBAS    */ {43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* Galileo */ {18, 17, 0, 20, 21, 23, 24, 0, 26, 28, 25},
    /* BeiDou  */ {5, 6, 11, 12, 14, 3, 2, 9, 8, 0, 15},
    /* IMES    */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* QZSS    */ {37, 38, 0, 0, 40, 39, 0, 0, 41, 42, 0},
    /* GLONASS */ {29, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0},
    /* NavIC   */ {36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Old NAV-SVINFO numbering: one svid range per system.
gnss::VisSat SVInfoSatellite(uint8_t svid) {
  gnss::VisSat sat;
  sat.id = svid;
  if (svid >= 1 && svid <= 32) {
    sat.system = gnss::GPS;
    sat.signals[0] = 31;
  } else if (svid >= 65 && svid <= 96) {
    sat.id = static_cast<uint8_t>(svid - 64);
    sat.system = gnss::GLONASS;
    sat.signals[0] = 29;
  } else if (svid >= 120 && svid <= 158) {
    sat.system = gnss::SBAS;
    sat.signals[0] = 43;
  } else if (svid >= 193 && svid <= 197) {
    sat.id = static_cast<uint8_t>(svid - 192);
    sat.system = gnss::QZSS;
    sat.signals[0] = 37;
  } else if (svid == 255) { // a GLONASS satellite whose slot is not known yet
    sat.system = gnss::GLONASS;
    sat.signals[0] = 29;
  }
  return sat;
}

} // namespace

gnssUBX::gnssUBX() = default;

gnssUBX::~gnssUBX() = default;

gnssUBX::Payload gnssUBX::PayloadOf(const uint8_t* msg, size_t size) {
  if (size < 3) return {};
  return {msg + 3, size - 3};
}

// ---------------------------------------------------------------- framing

int64_t gnssUBX::SteadyNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void gnssUBX::Parse(const uint8_t* data, size_t length) {
  if (length) {
    bytesNs = SteadyNs();
    bytesSinceSent = true;
    messages += sentences_.Feed(data, length);
  }
  size_t i = 0;
  for (;;) {
    if (heldAt == held.size()) {
      // Nothing held: frames that lie whole in the input are checked where
      // they lie, without a copy.
      held.clear();
      heldSums.assign(1, 0);
      heldAt = 0;
      const void* sync = i < length ? std::memchr(data + i, kSync1, length - i) : nullptr;
      if (!sync) break;
      const size_t from = static_cast<size_t>(static_cast<const uint8_t*>(sync) - data);
      const size_t rest = length - from;
      const uint8_t* at = data + from;
      if (!SyncAt(at, rest)) {
        i = from + 1;
        continue;
      }
      if (rest >= 6) {
        const size_t n = size_t(at[4] | at[5] << 8);
        if (n > PayloadMax) {
          i = from + 1;
          continue;
        }
        if (rest >= n + 8) {
          i = from + n + 8;
          uint8_t a = 0, b = 0;
          Fletcher(at + 2, n + 4, a, b);
          if (a == at[n + 6] && b == at[n + 7]) {
            received.assign(at + 2, at + n + 8);
            Decode();
          } else {
            Hold(at, n + 8);
            NextSync();
          }
          continue;
        }
      }
      Hold(at, rest); // the rest comes with the next input
      i = length;
      continue;
    }
    // Held bytes go on where a frame decoded from them ended, which need
    // not be a sync byte.
    const uint8_t* at = held.data() + heldAt;
    const size_t have = held.size() - heldAt;
    if (!SyncAt(at, have)) {
      NextSync();
      continue;
    }
    size_t need = have >= 2 ? 6 : 2;
    if (have >= 6) {
      const size_t n = size_t(at[4] | at[5] << 8);
      if (n > PayloadMax) {
        NextSync();
        continue;
      }
      need = n + 8;
      if (have >= need) {
        // Fletcher sums over class, id, length and payload from the running
        // sums before and after them.
        const size_t from = heldAt + 2;
        const size_t to = from + n + 4;
        const uint8_t a0 = static_cast<uint8_t>(heldSums[from]);
        const uint8_t b0 = static_cast<uint8_t>(heldSums[from] >> 8);
        const uint8_t a = static_cast<uint8_t>(heldSums[to] - a0);
        const uint8_t b = static_cast<uint8_t>((heldSums[to] >> 8) - b0 - (n + 4) * a0);
        if (a != held[to] || b != held[to + 1]) {
          NextSync();
          continue;
        }
        received.assign(at + 2, at + need);
        heldAt += need;
        Decode();
        continue;
      }
    }
    if (i == length) break;
    // Settled bytes go once they are at least as many as those still held,
    // so each byte is moved at most once on average.
    if (heldAt >= held.size() - heldAt) {
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(heldAt));
      heldSums.erase(heldSums.begin(), heldSums.begin() + static_cast<std::ptrdiff_t>(heldAt));
      heldAt = 0;
    }
    const size_t take = std::min(need - have, length - i);
    Hold(data + i, take);
    i += take;
  }
  const size_t have = held.size() - heldAt;
  framingState = have == 0 ? 0 : have == 1 ? 1 : 2;
  StepsOn();
}

void gnssUBX::HeldDrop() {
  held.clear();
  heldSums.assign(1, 0);
  heldAt = 0;
  framingState = 0;
}

void gnssUBX::Tick() {
  if (framingState != 0 && SteadyNs() - bytesNs >= StepBoundNs) HeldDrop();
  StepsOn();
}

void gnssUBX::StepsOn() {
  // Between frames, also when no UBX frame comes at all: a receiver that
  // refused every UBX message still gets the view's requests.
  if (state == Idle && framingState == 0) ServeRequest();

  // The receiver talks again after a silence that held up the set-up.
  if (stepStalled && bytesSinceSent && OnSend) StepResend();
  // Wishes made while the set-up waits for a silent receiver cannot wait.
  if (stepStalled) RequestsGiveUp();

  // A step whose answer never came counts as refused once its bound has
  // passed, seen at the next bytes or the owner's tick. The first MON-VER
  // repeat goes sooner, but not while a frame, its reply perhaps, is still
  // coming in.
  const int64_t waited = SteadyNs() - sentNs;
  const bool passed = state != WaitVersion ? waited >= StepBoundNs
                      : waited >= VersionRepeatNs ||
                            (versionPolls == 1 && framingState == 0 && waited >= VersionFirstRepeatNs);
  if (state == Idle || !OnSend || !passed || stepStalled) return;
  if (!bytesSinceSent && SetupStep()) {
    // Silent since the step went: not a refusal. The set-up waits for the
    // receiver; only the view's wishes, which cannot wait, are given up.
    stepStalled = true;
    RequestsGiveUp();
    return;
  }
  StepBoundPassed();
}

bool gnssUBX::SetupStep() const {
  switch (state) {
  case WaitPortConfig:
  case WaitOutputProtocol:
  case WaitSignalConfig:
  case WaitMsgDOP:
  case WaitMsgPosLLH:
  case WaitMsgSat:
  case WaitMsgSig:
  case WaitMsgTimeUTC:
  case WaitMsgVelNED:
  case WaitMsgOutput: return true;
  case WaitTimePulse: return configuring; // not an edit's read, nor a read-back
  default: return false; // the polls that repeat anyway, and the wishes
  }
}

void gnssUBX::StepResend() {
  stepStalled = false;
  const std::vector<uint8_t> again = lastSent;
  sentNs = SteadyNs();
  bytesSinceSent = false;
  OnSend(again.data(), again.size());
}

void gnssUBX::Hold(const uint8_t* data, size_t length) {
  const size_t was = held.size();
  held.insert(held.end(), data, data + length);
  heldSums.resize(was + length + 1);
  uint8_t a = static_cast<uint8_t>(heldSums[was]);
  uint8_t b = static_cast<uint8_t>(heldSums[was] >> 8);
  for (size_t k = 0; k < length; ++k) {
    a = static_cast<uint8_t>(a + data[k]);
    b = static_cast<uint8_t>(b + a);
    heldSums[was + k + 1] = static_cast<uint16_t>(a | b << 8);
  }
}

void gnssUBX::NextSync() {
  const size_t from = heldAt + 1;
  const void* sync = std::memchr(held.data() + from, kSync1, held.size() - from);
  heldAt = sync ? static_cast<size_t>(static_cast<const uint8_t*>(sync) - held.data())
                : held.size();
}

namespace {

std::vector<uint8_t> Framed(uint8_t cls, uint8_t id, const void* payload, size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length + 8);
  out.insert(out.end(), {kSync1, kSync2, cls, id});
  AppendLE(out, length, 2);
  if (length) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), bytes, bytes + length);
  }
  uint8_t a = 0, b = 0;
  Fletcher(out.data() + 2, out.size() - 2, a, b);
  out.push_back(a);
  out.push_back(b);
  return out;
}

} // namespace

std::vector<uint8_t> gnssUBX::VersionPollFrame() { return Framed(kClassMon, kIdMonVer, nullptr, 0); }

void gnssUBX::Send(uint8_t cls, uint8_t id, const void* payload, size_t length) {
  if (length > 65535) fatalInternal("gnssUBX::Send: payload longer than 65535 bytes");
  if (!OnSend) return;
  std::vector<uint8_t> out = Framed(cls, id, payload, length);
  sentNs = SteadyNs();
  bytesSinceSent = false;
  stepStalled = false;
  lastSent = out;
  OnSend(out.data(), out.size());
}

// ---------------------------------------------------------------- payloads

void gnssUBX::PayloadValHeader(uint8_t layers) {
  frame.clear();
  frame.insert(frame.end(), {0, layers, 0, 0});
}

void gnssUBX::PayloadU32(uint32_t key) { AppendLE(frame, key, 4); }

void gnssUBX::PayloadKeyU8(uint32_t key, uint8_t value) {
  AppendLE(frame, key, 4);
  frame.push_back(value);
}

void gnssUBX::PayloadKeyU32(uint32_t key, uint32_t value) {
  AppendLE(frame, key, 4);
  AppendLE(frame, value, 4);
}

void gnssUBX::PayloadKeyF64(uint32_t key, double value) {
  static_assert(sizeof(double) == 8);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLE(frame, key, 4);
  AppendLE(frame, bits, 8);
}

// ---------------------------------------------------------------- identification

void gnssUBX::Probe() {
  // A frame half received belongs to the receiver we had.
  HeldDrop();
  gnss::Probe();
  // Another receiver, or the same anew: nothing it said before is shown.
  Forget();
  selection[0] = selection[1] = 0;
  selection[2] &= 0xF8;
  selectionRead = 0;
  selectionKnown = false;
  signalReadRefused = signalPolled = false;
  selectionRequest.store(0);
  port = PortUnknown;
  stepStalled = false;
  configuring = true;
  spectrumAwaited = false;
  TimePulseForget();
  if (!OnSend) return;
  state = WaitVersion;
  versionPolls = 0;
  VersionPoll();
}

void gnssUBX::Forget() {
  gnss::Forget();
  ppsError = ppsTime = Unreported;
  ppsWeek = 0;
  tdop = UnreportedF;
}

void gnssUBX::VersionPoll() {
  if (versionPolls < UINT8_MAX) ++versionPolls;
  Send(kClassMon, kIdMonVer, nullptr, 0);
}

void gnssUBX::Reset() {
  if (!OnSend) return;
  // navBbrMask 0xFFFF clears all navigation data; resetMode 0 is a hardware
  // reset at once.
  static const uint8_t kColdStart[] = {0xFF, 0xFF, 0x00, 0x00};
  Send(kClassCfg, kIdCfgRst, kColdStart, sizeof kColdStart);
  Probe();
}

// ---------------------------------------------------------------- dispatch

void gnssUBX::Decode() {
  if (received.size() < 6) return;
  ++frames;
  ++messages;
  const uint8_t cls = received[0];
  const uint8_t* body = received.data() + 1;
  const size_t size = received.size() - 3;
  switch (cls) {
  case kClassNav: Decode_Navig(body, size); break;
  case kClassAck: Decode_Ack(body, size); break;
  case kClassCfg: Decode_Config(body, size); break;
  case kClassMon: Decode_Monitor(body, size); break;
  case kClassTim:
    if (body[0] == kIdTimTP && size >= 3 + 16) Decode_TimePulse(body, size);
    break;
  default: break;
  }
  // A receiver that does not answer MON-VER is asked again once its repeat
  // period has passed (end of Parse), not after each frame: one that streams
  // UBX but takes none in would be flooded, and what it sends meanwhile is
  // kept.
  if (state == Idle) ServeRequest();
}

void gnssUBX::Decode_Navig(const uint8_t* msg, size_t size) {
  struct Handler {
    uint8_t id;
    uint16_t minLength; // payload bytes
    bool (gnssUBX::*decode)(const Payload&);
  };
  static constexpr Handler kHandlers[] = {
      {0x02, 28, &gnssUBX::Nav_PosLLH}, {0x04, 18, &gnssUBX::Nav_DOP},
      {0x12, 36, &gnssUBX::Nav_VelNED}, {0x21, 20, &gnssUBX::Nav_TimeUTC},
      {0x30, 8, &gnssUBX::Nav_SVInfo},  {0x35, 8, &gnssUBX::Nav_Sat},
      {0x43, 8, &gnssUBX::Nav_Sig},
  };
  if (size < 3) return;
  const Payload p = PayloadOf(msg, size);
  for (const Handler& h : kHandlers) {
    if (h.id != msg[0]) continue;
    if (p.size < h.minLength || !(this->*h.decode)(p)) return;
    if (OnDecoded) OnDecoded();
    return;
  }
}

void gnssUBX::Decode_Monitor(const uint8_t* msg, size_t size) {
  struct Handler {
    uint8_t id;
    uint16_t minLength; // payload bytes
    void (gnssUBX::*decode)(const Payload&);
  };
  static constexpr Handler kHandlers[] = {
      {0x04, 40, &gnssUBX::Mon_Ver},
      {0x31, 4, &gnssUBX::Mon_Span},
      {0x36, 8, &gnssUBX::Mon_Comms},
  };
  if (size < 3) return;
  const Payload p = PayloadOf(msg, size);
  for (const Handler& h : kHandlers) {
    if (h.id != msg[0]) continue;
    if (p.size >= h.minLength) (this->*h.decode)(p);
    return;
  }
}

// ---------------------------------------------------------------- NAV

// B5 62 01 02 1C 00 | iTOW u32 | lon i32 1e-7 deg | lat i32 | height i32 mm |
// hMSL i32 mm | hAcc u32 mm | vAcc u32 mm | CK
bool gnssUBX::Nav_PosLLH(const Payload& p) {
  longitude = p.I32(4) * 1e-7;
  latitude = p.I32(8) * 1e-7;
  const float altitudeM = static_cast<float>(p.I32(16)) * 0.001f;
  altitude = altitudeM;
  geoidSeparation = static_cast<float>(p.I32(12)) * 0.001f - altitudeM;
  // Fixes worse than 100 m horizontally or vertically are not shown as valid.
  ValiditySet(PositionValid, p.U32(20) < 100000 && p.U32(24) < 100000);
  return true;
}

// B5 62 01 04 12 00 | iTOW u32 | gDOP u16 0.01 | pDOP | tDOP | vDOP | hDOP |
// nDOP | eDOP | CK
bool gnssUBX::Nav_DOP(const Payload& p) {
  pdop = p.U16(6) * 0.01f;
  tdop = p.U16(8) * 0.01f;
  vdop = p.U16(10) * 0.01f;
  hdop = p.U16(12) * 0.01f;
  return true;
}

// B5 62 01 12 24 00 | iTOW u32 | velN, velE, velD i32 cm/s | speed u32 cm/s |
// gSpeed u32 cm/s | heading i32 1e-5 deg | sAcc u32 | cAcc u32 | CK
bool gnssUBX::Nav_VelNED(const Payload& p) {
  speed = static_cast<float>(p.U32(20) * 0.036); // cm/s to km/h
  track = static_cast<float>(p.I32(24) * 1e-5);
  return true;
}

// B5 62 01 21 14 00 | iTOW u32 | tAcc u32 | nano i32 ns | year u16 | month u8 |
// day u8 | hour u8 | min u8 | sec u8 | valid u8 | CK
bool gnssUBX::Nav_TimeUTC(const Payload& p) {
  timeOfDay = (p.U8(16) * 60.0 + p.U8(17)) * 60.0 + p.U8(18) + p.I32(8) * 1e-9;
  year = p.U16(12);
  month = p.U8(14);
  day = p.U8(15);
  // Only a time with valid time of week, week and UTC is worth showing.
  ValiditySet(TimeValid, (p.U8(19) & 0x07) == 0x07);
  return true;
}

// B5 62 01 30 len | iTOW u32 | numCh u8 | globalFlags u8 | reserved u16 |
// numCh x { chn u8 | svid u8 | flags u8 | quality u8 | cno u8 dBHz |
// elev i8 deg | azim i16 deg | prRes i32 cm } | CK
bool gnssUBX::Nav_SVInfo(const Payload& p) {
  const size_t count = p.U8(4);
  if (p.size != 8 + 12 * count) return false;
  std::vector<VisSat> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 8 + 12 * i;
    VisSat sat = SVInfoSatellite(p.U8(at + 1));
    const uint8_t flags = p.U8(at + 2);
    const bool healthy = !(flags & 0x10);
    sat.cno = healthy && p.U8(at + 3) >= 2 ? p.U8(at + 4) : -1.0f;
    sat.elevation = p.I8(at + 5);
    sat.azimuth = p.I16(at + 6);
    sat.used = flags & 0x01;
    list.push_back(sat);
  }
  SatellitesSwap(list);
  return true;
}

// B5 62 01 35 len | iTOW u32 | version u8 = 1 | numSvs u8 | reserved u16 |
// numSvs x { gnssId u8 | svId u8 | cno u8 dBHz | elev i8 deg | azim i16 deg |
// prRes i16 | flags u32 (quality 0-2, svUsed 3, health 4-5) } | CK
bool gnssUBX::Nav_Sat(const Payload& p) {
  const size_t count = p.U8(5);
  if (p.U8(4) != 1 || p.size != 8 + 12 * count) return false;
  std::vector<VisSat> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 8 + 12 * i;
    const uint8_t gnssId = p.U8(at);
    VisSat sat;
    sat.id = p.U8(at + 1);
    if (gnssId < 8) {
      sat.system = kGnssIds[gnssId].system;
      sat.signals[0] = kGnssIds[gnssId].defaultSignal;
    }
    // Signals come from NAV-SIG, which follows NAV-SAT: keep what it said.
    for (const VisSat& old : satellites) {
      if (old.system == sat.system && old.id == sat.id) {
        std::copy(std::begin(old.signals), std::end(old.signals), sat.signals);
      }
    }
    const uint32_t flags = p.U32(at + 8);
    // Health 0 is unknown, not bad: receivers track satellites (and SBAS
    // for good) before they know their health.
    const bool unhealthy = ((flags >> 4) & 0x03) == 2;
    sat.cno = !unhealthy && (flags & 0x07) >= 2 ? p.U8(at + 2) : -1.0f;
    sat.elevation = p.I8(at + 3);
    sat.azimuth = p.I16(at + 4);
    sat.used = (flags >> 3) & 0x01;
    list.push_back(sat);
  }
  SatellitesSwap(list);
  return true;
}

// B5 62 01 43 len | iTOW u32 | version u8 = 0 | numSigs u8 | reserved u16 |
// numSigs x { gnssId u8 | svId u8 | sigId u8 | freqId u8 | prRes i16 |
// cno u8 | qualityInd u8 | corrSource u8 | ionoModel u8 | sigFlags u16 |
// reserved 4 } | CK
bool gnssUBX::Nav_Sig(const Payload& p) {
  const size_t count = p.U8(5);
  if (p.U8(4) != 0 || p.size != 8 + 16 * count) return false;
  std::vector<VisSat> list = satellites;
  for (VisSat& sat : list) std::fill(std::begin(sat.signals), std::end(sat.signals), 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 8 + 16 * i;
    const uint8_t gnssId = p.U8(at);
    const uint8_t sigId = p.U8(at + 2);
    if (gnssId >= 8 || sigId >= kSigIdCount) continue;
    const Signal signal = kSigIds[gnssId][sigId];
    if (!signal) continue;
    const uint8_t system = kGnssIds[gnssId].system;
    const uint8_t id = p.U8(at + 1);
    auto sat = std::find_if(list.begin(), list.end(), [&](const VisSat& s) {
      return s.system == system && s.id == id;
    });
    if (sat == list.end()) continue;
    auto slot = std::find(std::begin(sat->signals), std::end(sat->signals), Signal(0));
    if (slot != std::end(sat->signals)) *slot = signal;
  }
  SatellitesSwap(list);
  return true;
}

// ---------------------------------------------------------------- TIM, MON

// B5 62 0D 01 10 00 | towMS u32 ms | towSubMS u32 2^-32 ms | qErr i32 ps |
// week u16 | flags u8 | refInfo u8 | CK
void gnssUBX::Decode_TimePulse(const uint8_t* msg, size_t size) {
  const Payload p = PayloadOf(msg, size);
  if (p.size < 16) return;
  ppsTime = (p.U32(4) * 0x1p-32 + p.U32(0)) * 0.001;
  ppsError = p.I32(8) * 1e-12;
  ppsWeek = p.U16(12);
  if (OnDecoded) OnDecoded();
  if (OnTimePulse) OnTimePulse();
}

// B5 62 0A 31 len | version u8 | numRfBlocks u8 | reserved u16 |
// numRfBlocks x { spectrum u8[256] | span u32 Hz | res u32 Hz | center u32 Hz |
// pga u8 dB | reserved u8[3] } | CK
//
// Decoded from any receiver that sends it, whatever its model, as long as
// someone listens. A frame too short for the blocks it announces is dropped
// whole, like the NAV messages whose length does not match their count.
void gnssUBX::Mon_Span(const Payload& p) {
  spectrumAwaited = false; // ours or another copy's: the receiver answers
  if (!OnRFSpectrum) return;
  constexpr size_t kBlock = 272;
  constexpr size_t kBins = 256;
  const size_t blocks = p.U8(1);
  if (p.size < 4 + kBlock * blocks) return;
  float levels[kBins];
  for (size_t i = 0; i < blocks; ++i) {
    const size_t at = 4 + kBlock * i;
    const float pga = p.U8(at + 268);
    for (size_t j = 0; j < kBins; ++j) {
      levels[j] = static_cast<float>(int(p.U8(at + j)) - 128) * 0.25098425f + 31.875f - pga;
    }
    const double span = p.U32(at + 256);
    const double center = p.U32(at + 264);
    // Bin j lies at center + span * (j - 128) / 256.
    OnRFSpectrum(i, levels, kBins, center - span / 2, center + span * 127 / 256, -pga,
                 63.75f - pga);
  }
}
