// gnssUBX: receiver identification, the configuration sequence, and the
// selection, time-pulse and spectrum requests of the receiver view.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/ubx/gnssUBX.h"

namespace {

constexpr uint8_t kClassCfg = 0x06;
constexpr uint8_t kClassMon = 0x0A;

constexpr uint8_t kIdAckNak = 0x00;
constexpr uint8_t kIdAckAck = 0x01;
constexpr uint8_t kIdCfgPrt = 0x00;
constexpr uint8_t kIdCfgMsg = 0x01;
constexpr uint8_t kIdCfgTP5 = 0x31;
constexpr uint8_t kIdCfgGnss = 0x3E;
constexpr uint8_t kIdCfgValSet = 0x8A;
constexpr uint8_t kIdCfgValGet = 0x8B;
constexpr uint8_t kIdMonSpan = 0x31;
constexpr uint8_t kIdMonComms = 0x36;

// Receivers above this protocol version (23.01) take configuration keys.
constexpr uint16_t kLastMessageProtocol = 0x1701;
constexpr uint8_t kLayerRam = 1;     // CFG-VALSET: RAM only, never flash
constexpr uint8_t kLayerRamGet = 0;  // CFG-VALGET: the RAM layer
constexpr size_t kPortConfigSize = 20;
// MON-COMMS polls, one per step bound, before the port counts as missing;
// it is asked for again at every step bound after them.
constexpr uint8_t kCommsPollsMax = 3;

using Sel = gnssUBX;
constexpr uint32_t Bit(int b) { return 1u << b; }
constexpr uint32_t ModelBit(int m) { return 1u << m; }

// hwVersion of MON-VER to the receiver family.
struct HwModel {
  std::string_view hw;
  uint8_t model;
};
constexpr HwModel kHwModels[] = {
    {"00070000", gnss::ModelUblox7},
    {"00080000", gnss::ModelUblox8},
    {"00190000", gnss::ModelUblox9},
    {"000A0000", gnss::ModelUblox10},
};

// The "MOD=" extension names the modules we tell apart from their family.
constexpr HwModel kModules[] = {
    {"MAX-M10S", gnss::ModelMaxM10S},
    {"NEO-M9N", gnss::ModelNeoM9N},
    {"NEO-F10N", gnss::ModelNeoF10N},
    {"ZED-F9R", gnss::ModelZedF9R},
};

// CFG-PRT: the outProtoMask byte, and its UBX bit.
constexpr size_t kPrtOutProtoMask = 14;
constexpr uint8_t kProtoUbx = 0x01;

// MON-COMMS portId to our port number (0 I2C, 1 UART1, 2 UART2, 3 USB).
struct PortId {
  uint16_t id;
  uint8_t port;
};
constexpr PortId kPortIds[] = {{0x0000, 0}, {0x0100, 1}, {0x0201, 2}, {0x0300, 3}};

// CFG-xxxOUTPROT-UBX and -NMEA per port: I2C, UART1, UART2, USB, SPI.
constexpr uint32_t kOutProtUbx[5] = {0x10720001, 0x10740001, 0x10760001, 0x10780001,
                                     0x107A0001};
constexpr uint32_t kOutProtNmea[5] = {0x10720002, 0x10740002, 0x10760002, 0x10780002,
                                      0x107A0002};

// CFG-MSGOUT keys of the I2C port; the other ports follow at +1..+4.
constexpr uint32_t kMsgOutKeys[] = {
    0x20910038, // NAV-DOP
    0x20910029, // NAV-POSLLH
    0x20910015, // NAV-SAT
    0x20910345, // NAV-SIG
    0x2091005B, // NAV-TIMEUTC
    0x20910042, // NAV-VELNED
    0x2091017D, // TIM-TP
};

// CFG-SIGNAL keys (u8 booleans).
enum SignalKey : uint32_t {
  kGpsL1CA = 0x10310001, kGpsL2C = 0x10310003, kGpsL5 = 0x10310004, kGps = 0x1031001F,
  kSbasL1CA = 0x10310005, kSbas = 0x10310020,
  kGalE1 = 0x10310007, kGalE5a = 0x10310009, kGalE5b = 0x1031000A, kGal = 0x10310021,
  kBdsB1I = 0x1031000D, kBdsB2I = 0x1031000E, kBdsB1C = 0x1031000F, kBdsB2a = 0x10310028,
  kBds = 0x10310022,
  kQzssL1CA = 0x10310012, kQzssL1S = 0x10310014, kQzssL2C = 0x10310015, kQzssL5 = 0x10310017,
  kQzss = 0x10310024,
  kGloL1 = 0x10310018, kGloL2 = 0x1031001A, kGlo = 0x10310025,
  kNavicL5 = 0x1031001D, kNavic = 0x10310026,
};
constexpr uint32_t kSignalGroup = 0x0031FFFF; // every item of CFG-SIGNAL

// A selection bit read back as its signal's key AND its system's key.
struct SignalOfBit {
  uint8_t bit;
  uint32_t signal, system;
};
constexpr SignalOfBit kSignalOfBit[] = {
    {Sel::SelBeiDouB1C, kBdsB1C, kBds},   {Sel::SelBeiDouB1I, kBdsB1I, kBds},
    {Sel::SelBeiDouB2a, kBdsB2a, kBds},   {Sel::SelBeiDouB2I, kBdsB2I, kBds},
    {Sel::SelGalileoE1, kGalE1, kGal},    {Sel::SelGalileoE5a, kGalE5a, kGal},
    {Sel::SelGalileoE5b, kGalE5b, kGal},  {Sel::SelGlonassL1, kGloL1, kGlo},
    {Sel::SelGlonassL2, kGloL2, kGlo},    {Sel::SelGpsL1CA, kGpsL1CA, kGps},
    {Sel::SelGpsL2C, kGpsL2C, kGps},      {Sel::SelGpsL5, kGpsL5, kGps},
    {Sel::SelNavicL5, kNavicL5, kNavic},  {Sel::SelQzssL1CA, kQzssL1CA, kQzss},
    {Sel::SelQzssL1S, kQzssL1S, kQzss},   {Sel::SelQzssL2C, kQzssL2C, kQzss},
    {Sel::SelQzssL5, kQzssL5, kQzss},     {Sel::SelSBAS, kSbasL1CA, kSbas},
};
constexpr uint32_t kSignalKeys[] = {
    kGpsL1CA, kGpsL2C, kGpsL5, kGps, kSbasL1CA, kSbas, kGalE1, kGalE5a, kGalE5b,
    kGal, kBdsB1I, kBdsB2I, kBdsB1C, kBdsB2a, kBds, kQzssL1CA, kQzssL1S, kQzssL2C,
    kQzssL5, kQzss, kGloL1, kGloL2, kGlo, kNavicL5, kNavic,
};

// The keys of a selection CFG-VALSET, in the order sent, each only to the
// models that know it. A signal key is on when its bit is. A system's
// buttons are the signals whose keys the model is sent, or its first signal
// when it is sent none. A system whose buttons the user changed is on when
// any of them is: a hidden band read back must not keep it on with all its
// buttons off. A system whose buttons are as read back keeps its key as
// read back: a band the view does not show must not switch it off when
// another system's button is clicked.
constexpr uint32_t kAllModels = ~0u;
constexpr uint32_t kModels9to13 = ModelBit(9) | ModelBit(10) | ModelBit(11) | ModelBit(12) |
                                  ModelBit(13);
constexpr uint32_t kModels11to14 = ModelBit(11) | ModelBit(12) | ModelBit(13) | ModelBit(14);
constexpr uint32_t kModels12to14 = ModelBit(12) | ModelBit(13) | ModelBit(14);
struct SelectionKey {
  uint32_t key;
  uint32_t bits;
  uint32_t models;
  uint32_t first = 0; // system keys: the bit of the system's first signal
};
constexpr SelectionKey kSelectionKeys[] = {
    {kGpsL1CA, Bit(Sel::SelGpsL1CA), kAllModels},
    {kGpsL2C, Bit(Sel::SelGpsL2C), ModelBit(11)},
    {kGpsL5, Bit(Sel::SelGpsL5), ModelBit(14)},
    {kGps, Bit(Sel::SelGpsL1CA) | Bit(Sel::SelGpsL2C) | Bit(Sel::SelGpsL5), kAllModels,
     Bit(Sel::SelGpsL1CA)},
    {kSbasL1CA, Bit(Sel::SelSBAS), kAllModels},
    {kSbas, Bit(Sel::SelSBAS), kAllModels, Bit(Sel::SelSBAS)},
    {kGalE1, Bit(Sel::SelGalileoE1), kAllModels},
    {kGalE5a, Bit(Sel::SelGalileoE5a), ModelBit(14)},
    {kGalE5b, Bit(Sel::SelGalileoE5b), ModelBit(11)},
    {kGal, Bit(Sel::SelGalileoE1) | Bit(Sel::SelGalileoE5a) | Bit(Sel::SelGalileoE5b),
     kAllModels, Bit(Sel::SelGalileoE1)},
    {kBdsB1C, Bit(Sel::SelBeiDouB1C), kModels12to14},
    {kBdsB1I, Bit(Sel::SelBeiDouB1I), kModels9to13},
    {kBdsB2a, Bit(Sel::SelBeiDouB2a), ModelBit(14)},
    {kBdsB2I, Bit(Sel::SelBeiDouB2I), ModelBit(11)},
    {kBds,
     Bit(Sel::SelBeiDouB1C) | Bit(Sel::SelBeiDouB1I) | Bit(Sel::SelBeiDouB2a) |
         Bit(Sel::SelBeiDouB2I),
     kAllModels, Bit(Sel::SelBeiDouB1I)},
    {kQzssL1CA, Bit(Sel::SelQzssL1CA), kAllModels},
    {kQzssL1S, Bit(Sel::SelQzssL1S), kModels11to14},
    {kQzssL2C, Bit(Sel::SelQzssL2C), ModelBit(11)},
    {kQzssL5, Bit(Sel::SelQzssL5), ModelBit(14)},
    {kQzss,
     Bit(Sel::SelQzssL1CA) | Bit(Sel::SelQzssL1S) | Bit(Sel::SelQzssL2C) | Bit(Sel::SelQzssL5),
     kAllModels, Bit(Sel::SelQzssL1CA)},
    {kNavicL5, Bit(Sel::SelNavicL5), ModelBit(14)},
    {kNavic, Bit(Sel::SelNavicL5), ModelBit(14), Bit(Sel::SelNavicL5)},
    {kGloL1, Bit(Sel::SelGlonassL1), kModels9to13},
    {kGloL2, Bit(Sel::SelGlonassL2), ModelBit(11)},
    {kGlo, Bit(Sel::SelGlonassL1) | Bit(Sel::SelGlonassL2), kModels9to13,
     Bit(Sel::SelGlonassL1)},
};

// CFG-GNSS gnssId 0..6 to the selection bit of its main signal; IMES has its
// own bit, NavIC (7) and later systems none.
constexpr uint8_t kGnssIdBit[] = {Sel::SelGpsL1CA, Sel::SelSBAS,    Sel::SelGalileoE1,
                                  Sel::SelBeiDouB1I, Sel::SelIMES, Sel::SelQzssL1CA,
                                  Sel::SelGlonassL1};
constexpr size_t kGnssIdCount = sizeof kGnssIdBit;

// CFG-MSG (class, id) of steps 7..13, each at rate 1 on the port it arrives on.
constexpr uint8_t kMessageSteps[7][2] = {
    {0x01, 0x04}, // NAV-DOP
    {0x01, 0x02}, // NAV-POSLLH
    {0x01, 0x35}, // NAV-SAT (NAV-SVINFO below 15.00)
    {0x01, 0x43}, // NAV-SIG
    {0x01, 0x21}, // NAV-TIMEUTC
    {0x01, 0x12}, // NAV-VELNED
    {0x0D, 0x01}, // TIM-TP
};
constexpr uint16_t kFirstNavSatProtocol = 0x0F00; // 15.00

bool HasSignalMessages(uint8_t model) {
  return model >= gnss::ModelUblox9 && model <= gnss::ModelNeoF10N;
}

// A fixed-size text field: up to its first NUL or its end.
std::string_view Text(const uint8_t* data, size_t size) {
  const auto* chars = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  return {chars, nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size};
}

// The value of a "NAME=value" or "NAME value" extension; false for others.
bool ExtensionValue(std::string_view text, std::string_view name, std::string_view& value) {
  if (text.size() <= name.size() || text.substr(0, name.size()) != name) return false;
  const char sep = text[name.size()];
  if (sep != '=' && sep != ' ') return false;
  value = text.substr(name.size() + 1);
  return true;
}

// Decimal digits, at least one; false when missing or above 65535.
bool Decimal(std::string_view& text, uint32_t& value) {
  size_t i = 0;
  value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    if (value > 0xFFFF) return false;
    ++i;
  }
  text.remove_prefix(i);
  return i > 0;
}

// "major.minor" to major * 256 + minor; false when the text is not exactly
// that or the result does not fit 16 bits.
bool ProtocolVersion(std::string_view text, uint16_t& version) {
  uint32_t major, minor;
  if (!Decimal(text, major) || text.empty() || text[0] != '.') return false;
  text.remove_prefix(1);
  if (!Decimal(text, minor) || !text.empty()) return false;
  const uint32_t v = major * 256 + minor;
  if (v > 0xFFFF) return false;
  version = static_cast<uint16_t>(v);
  return true;
}

// The items of a CFG-VALGET reply as (key, raw little-endian value).
std::vector<std::pair<uint32_t, uint64_t>> ValItems(const uint8_t* data, size_t size) {
  std::vector<std::pair<uint32_t, uint64_t>> items;
  size_t at = 4;
  while (size - at >= 4) {
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i) key |= uint32_t(data[at + i]) << (8 * i);
    at += 4;
    size_t n;
    switch ((key >> 28) & 0x07) {
    case 1:
    case 2: n = 1; break;
    case 3: n = 2; break;
    case 4: n = 4; break;
    case 5: n = 8; break;
    default: return items; // a size we cannot step over
    }
    if (n > size - at) return items;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value |= uint64_t(data[at + i]) << (8 * i);
    at += n;
    items.emplace_back(key, value);
  }
  return items;
}

// The value of a key in a CFG-VALGET reply (the last one when repeated).
const uint64_t* Find(const std::vector<std::pair<uint32_t, uint64_t>>& items, uint32_t key) {
  const uint64_t* found = nullptr;
  for (const auto& [k, v] : items)
    if (k == key) found = &v;
  return found;
}

} // namespace

// ---------------------------------------------------------------- steps

bool gnssUBX::KeyPath() const { return protocolVersion > kLastMessageProtocol; }

void gnssUBX::ConfigForState(State s) {
  if (s < WaitMsgDOP || s > WaitMsgOutput) return;
  const uint8_t* step = kMessageSteps[s - WaitMsgDOP];
  uint8_t payload[3] = {step[0], step[1], 1};
  if (s == WaitMsgSat && protocolVersion < kFirstNavSatProtocol) payload[1] = 0x30; // NAV-SVINFO
  state = s;
  Send(kClassCfg, kIdCfgMsg, payload, sizeof payload);
}

void gnssUBX::SignalConfigPoll() {
  signalPolledNs = SteadyNs();
  signalPolled = true;
  if (!KeyPath()) {
    Send(kClassCfg, kIdCfgGnss, nullptr, 0);
    return;
  }
  PayloadValHeader(kLayerRamGet);
  PayloadU32(kSignalGroup);
  Send(kClassCfg, kIdCfgValGet, frame.data(), frame.size());
}

void gnssUBX::OutputProtocolSet() {
  if (!KeyPath()) {
    // The port's configuration as read, with UBX only as output.
    Send(kClassCfg, kIdCfgPrt, configCopy.data(), kPortConfigSize);
    return;
  }
  const uint8_t index = port < 5 ? port : 1;
  PayloadValHeader(kLayerRam);
  PayloadKeyU8(kOutProtUbx[index], 1);
  PayloadKeyU8(kOutProtNmea[index], 0);
  Send(kClassCfg, kIdCfgValSet, frame.data(), frame.size());
}

void gnssUBX::MessageOutputSet() {
  const uint8_t index = port < 5 ? port : 1;
  PayloadValHeader(kLayerRam);
  for (uint32_t key : kMsgOutKeys) PayloadKeyU8(key + index, 1);
  Send(kClassCfg, kIdCfgValSet, frame.data(), frame.size());
}

// The port's output becomes UBX only once UBX messages are on: switching
// NMEA off before then would leave a receiver that refuses them, or whose
// answer is lost, with nothing to say.
void gnssUBX::OutputProtocolStep() {
  const bool keys = KeyPath();
  if (messagesOn && (keys || copyLength == kPortConfigSize)) {
    state = WaitOutputProtocol;
    OutputProtocolSet();
    return;
  }
  TimePulseStep();
}

// ---------------------------------------------------------------- MON

// B5 62 0A 04 len | swVersion char[30] | hwVersion char[10] |
// extension char[30]... | CK
// e.g. "ROM SPG 5.10 (7b202e)", "000A0000", "FWVER=SPG 5.10", "PROTVER=34.10",
// "MOD=MAX-M10S"
void gnssUBX::Mon_Ver(const Payload& p) {
  if (model != ModelUnknown || p.size < 40) return;
  const std::string_view hw = Text(p.data + 30, 10);
  model = ModelGenericUblox;
  for (const HwModel& m : kHwModels)
    if (hw == m.hw) model = m.model;

  protocolVersion = 0;
  // A last piece cut short, or one without its NUL, ends with the payload.
  for (size_t at = 40; at < p.size; at += 30) {
    const std::string_view ext = Text(p.data + at, std::min<size_t>(30, p.size - at));
    std::string_view value;
    if (ExtensionValue(ext, "MOD", value)) {
      for (const HwModel& m : kModules)
        if (value == m.hw) model = m.model;
    } else if (ExtensionValue(ext, "PROTVER", value)) {
      ProtocolVersion(value, protocolVersion);
    }
  }
  // A signal wish made before the receiver was known had none of its rules.
  selectionRequest.store(0);
  if (OnDecoded) OnDecoded();

  if (!OnSend) {
    state = Idle;
    return;
  }
  messagesOn = false;
  if (KeyPath()) {
    portCounters.clear();
    state = WaitCommsFirst;
    commsPolls = 1;
    Send(kClassMon, kIdMonComms, nullptr, 0);
    return;
  }
  // Older receivers are always configured on UART1.
  if (port == PortUnknown) port = 1;
  copyLength = 0;
  state = WaitPortConfig;
  const uint8_t portId = port;
  Send(kClassCfg, kIdCfgPrt, &portId, 1);
}

// B5 62 0A 36 len | version u8 = 0 | nPorts u8 | txErrors u8 | reserved u8 |
// protIds u8[4] | nPorts x { portId u16 | txPending u16 | txBytes u32 |
// txUsage u8 | txPeakUsage u8 | rxPending u16 | rxBytes u32 | rxUsage u8 |
// rxPeakUsage u8 | overrunErrs u16 | msgs u16[4] | reserved u8[8] |
// skipped u32 } | CK
void gnssUBX::Mon_Comms(const Payload& p) {
  constexpr size_t kBlock = 40;
  const size_t ports = p.U8(1);
  if (p.U8(0) != 0 || p.size != 8 + kBlock * ports) return;
  if (state == WaitCommsFirst) {
    portCounters.clear();
    for (size_t i = 0; i < ports; ++i) portCounters.push_back(p.U32(8 + kBlock * i + 12));
    state = WaitCommsChange;
    Send(kClassMon, kIdMonComms, nullptr, 0);
    return;
  }
  if (state != WaitCommsChange) return;
  // Our poll went in through one port: its receive counter moved.
  for (size_t i = 0; i < ports && i < portCounters.size(); ++i) {
    const size_t at = 8 + kBlock * i;
    if (p.U32(at + 12) == portCounters[i]) continue;
    const uint16_t id = p.U16(at);
    const auto known = std::find_if(std::begin(kPortIds), std::end(kPortIds),
                                    [&](const PortId& k) { return k.id == id; });
    if (known == std::end(kPortIds)) continue;
    port = known->port;
    state = WaitSignalConfig;
    SignalConfigPoll();
    return;
  }
}

// ---------------------------------------------------------------- CFG

void gnssUBX::Decode_Config(const uint8_t* msg, size_t size) {
  struct Handler {
    uint8_t id;
    void (gnssUBX::*decode)(const Payload&);
  };
  static constexpr Handler kHandlers[] = {
      {kIdCfgPrt, &gnssUBX::Cfg_Prt},
      {kIdCfgTP5, &gnssUBX::Cfg_TP5},
      {kIdCfgGnss, &gnssUBX::Cfg_GNSS},
      {kIdCfgValGet, &gnssUBX::Cfg_ValGet},
  };
  if (size < 3) return;
  const Payload p = PayloadOf(msg, size);
  for (const Handler& h : kHandlers) {
    if (h.id == msg[0]) {
      (this->*h.decode)(p);
      return;
    }
  }
}

// B5 62 06 00 14 00 | portID u8 | reserved u8 | txReady u16 | mode u32 |
// baudRate u32 | inProtoMask u16 | outProtoMask u16 | flags u16 |
// reserved u16 | CK
void gnssUBX::Cfg_Prt(const Payload& p) {
  if (state != WaitPortConfig || p.size != kPortConfigSize || p.U8(0) != port) return;
  std::copy_n(p.data, kPortConfigSize, configCopy.begin());
  configCopy[kPrtOutProtoMask] = kProtoUbx; // UBX only
  configCopy[kPrtOutProtoMask + 1] = 0;
  copyLength = kPortConfigSize;
}

// B5 62 06 3E len | msgVer u8 = 0 | numTrkChHw u8 | numTrkChUse u8 |
// numConfigBlocks u8 | numConfigBlocks x { gnssId u8 | resTrkCh u8 |
// maxTrkCh u8 | reserved u8 | flags u32 (enable 0, sigCfgMask 16-23) } | CK
void gnssUBX::Cfg_GNSS(const Payload& p) {
  const size_t blocks = p.U8(3);
  if (p.U8(0) != 0 || p.size != 4 + 8 * blocks) return;
  static_assert(ConfigCopySize >= 4 + 8 * 255, "the copy holds the most blocks a reply counts");

  auto readInto = [&](uint32_t bits) {
    for (size_t i = 0; i < blocks; ++i) {
      const size_t at = 4 + 8 * i;
      const uint8_t gnssId = p.U8(at);
      if (gnssId >= kGnssIdCount) continue;
      const uint32_t bit = Bit(kGnssIdBit[gnssId]);
      bits = p.U8(at + 4) & 0x01 ? bits | bit : bits & ~bit;
    }
    return bits;
  };

  if (selectionRequest.load()) {
    // What the receiver has is kept for a wish it refuses, though the wish
    // stays shown.
    selectionRead = readInto(selectionRead);
    selectionKnown = true;
    // The reply to a selection request: the receiver's blocks with our wish.
    if (state != WaitSelectionGNSS) return;
    selectionRequest.store(0);
    std::copy_n(p.data, p.size, configCopy.begin());
    copyLength = p.size;
    const uint32_t bits = SelectionBits();
    for (size_t i = 0; i < blocks; ++i) {
      uint8_t* block = configCopy.data() + 4 + 8 * i;
      const bool enable = block[0] < kGnssIdCount && (bits >> kGnssIdBit[block[0]] & 1);
      block[4] = static_cast<uint8_t>((block[4] & 0xFE) | (enable ? 1 : 0));
    }
    return;
  }

  const uint32_t bits = readInto(SelectionBits());
  const bool unchanged = bits == SelectionBits();
  selectionRead = bits;
  selectionKnown = true;
  SelectionStore(bits); // a change is told to the view there
  if (unchanged && OnDecoded) OnDecoded();
}

// B5 62 06 8B len | version u8 = 1 | layer u8 | position u16 |
// { key u32 | value of the size in key bits 28-30 }... | CK
void gnssUBX::Cfg_ValGet(const Payload& p) {
  if (p.size < 9 || p.U8(0) != 1) return;
  const auto items = ValItems(p.data, p.size);

  // Signal keys: the receiver's selection, shown unless the user's wish
  // waits to be sent, and kept for a wish it refuses.
  const bool anySignal = std::any_of(std::begin(kSignalKeys), std::end(kSignalKeys),
                                     [&](uint32_t key) { return Find(items, key) != nullptr; });
  if (anySignal) {
    auto on = [&](uint32_t key) {
      const uint64_t* v = Find(items, key);
      return v && *v != 0;
    };
    uint32_t bits = SelectionBits() & Bit(SelIMES);
    for (const SignalOfBit& s : kSignalOfBit)
      if (on(s.signal) && on(s.system)) bits |= Bit(s.bit);
    selectionRead = bits;
    const bool known = std::exchange(selectionKnown, true);
    const bool stored = !selectionRequest.load() && bits != SelectionBits();
    if (!selectionRequest.load()) SelectionStore(bits); // a change is told to the view there
    if (!known && !stored && OnDecoded) OnDecoded();    // the buttons take clicks now
  }

  TimePulseKeys(items);
}

// ---------------------------------------------------------------- ACK

// B5 62 05 01 02 00 | clsID u8 | msgID u8 | CK   (ACK-NAK: id 00)
void gnssUBX::Decode_Ack(const uint8_t* msg, size_t size) {
  if (size < 3) return;
  const Payload p = PayloadOf(msg, size);
  if (p.size != 2 || p.U8(0) != kClassCfg) return;
  if (msg[0] != kIdAckAck && msg[0] != kIdAckNak) return;
  const uint8_t signalRead = KeyPath() ? kIdCfgValGet : kIdCfgGnss;
  if (msg[0] == kIdAckNak && p.U8(1) == signalRead &&
      (state == WaitSignalConfig || state == WaitSignalReread))
    signalReadRefused = true;
  Acknowledge(p.U8(1), msg[0] == kIdAckAck);
}

void gnssUBX::Acknowledge(uint8_t acked, bool ack) {
  const bool keys = KeyPath();
  // A step the receiver refuses is one it cannot do: the sequence goes on
  // without it. A receiver sends a poll's reply before its acknowledgement,
  // so an acknowledgement without a usable reply is a refusal too.
  switch (state) {
  case WaitPortConfig:
    if (keys || acked != kIdCfgPrt) break;
    state = WaitSignalConfig;
    SignalConfigPoll();
    break;
  case WaitSignalConfig:
    // u-blox 6 and older have no signal configuration to read.
    if (acked != (keys ? kIdCfgValGet : kIdCfgGnss)) break;
    if (keys) {
      state = WaitMsgOutput;
      MessageOutputSet();
    } else {
      ConfigForState(WaitMsgDOP);
    }
    break;
  case WaitMsgDOP:
  case WaitMsgPosLLH:
  case WaitMsgSat:
  case WaitMsgSig:
  case WaitMsgTimeUTC:
  case WaitMsgVelNED:
    if (!keys && acked == kIdCfgMsg) {
      messagesOn = messagesOn || ack;
      State next = State(state + 1);
      if (state == WaitMsgSat && !HasSignalMessages(model)) next = WaitMsgTimeUTC;
      ConfigForState(next);
    }
    break;
  case WaitMsgOutput:
    if (acked != (keys ? kIdCfgValSet : kIdCfgMsg)) break;
    messagesOn = messagesOn || ack;
    OutputProtocolStep();
    break;
  case WaitOutputProtocol:
    if (acked == (keys ? kIdCfgValSet : kIdCfgPrt))
      TimePulseStep();
    break;
  case WaitTimePulse:
    // An acknowledgement before our reply may be another copy's poll or
    // write on the same receiver: ours can still come, so the read ends
    // only with its reply, a refusal, or the step's bound.
    if (acked == (keys ? kIdCfgValGet : kIdCfgTP5) && (!ack || pulseReplied)) TimePulseReadEnd();
    break;
  case WaitTimePulseSet:
    if (acked == (keys ? kIdCfgValSet : kIdCfgTP5)) TimePulseSetAnswered(ack);
    break;
  case WaitSelectionGNSS:
    if (keys || acked != kIdCfgGnss) break;
    if (ack && copyLength && !selectionRequest.load()) {
      state = WaitSelectionSet;
      Send(kClassCfg, kIdCfgGnss, configCopy.data(), copyLength);
    } else if (ack && copyLength) {
      // A newer wish came after the reply: the blocks are read again for it.
      SelectionServe();
    } else {
      // Refused, or acknowledged without a usable reply: give up the wish
      // and show what the receiver has.
      selectionRequest.store(0);
      SelectionStore(selectionRead);
      state = WaitSignalReread;
      SignalConfigPoll();
    }
    break;
  case WaitSelectionSet:
    // Accepted or refused, read back what the receiver now has. A refused
    // wish is given up at once, unless a newer one waits: a receiver whose
    // read-back fails as well still shows what it has.
    if (acked == (keys ? kIdCfgValSet : kIdCfgGnss)) {
      if (!ack && !selectionRequest.load()) SelectionStore(selectionRead);
      state = WaitSignalReread;
      SignalConfigPoll();
    }
    break;
  case WaitSignalReread:
    // A refused read cannot be helped by waiting for it.
    if (acked == (keys ? kIdCfgValGet : kIdCfgGnss)) state = Idle;
    break;
  default: break;
  }
}

namespace {

// The CFG message whose acknowledgement each waiting step expects.
uint8_t AwaitedAck(gnssUBX::State state, bool keys) {
  switch (state) {
  case gnssUBX::WaitPortConfig: return kIdCfgPrt;
  case gnssUBX::WaitOutputProtocol: return keys ? kIdCfgValSet : kIdCfgPrt;
  case gnssUBX::WaitSignalConfig:
  case gnssUBX::WaitSignalReread: return keys ? kIdCfgValGet : kIdCfgGnss;
  case gnssUBX::WaitMsgOutput: return keys ? kIdCfgValSet : kIdCfgMsg;
  case gnssUBX::WaitTimePulse: return keys ? kIdCfgValGet : kIdCfgTP5;
  case gnssUBX::WaitTimePulseSet: return keys ? kIdCfgValSet : kIdCfgTP5;
  case gnssUBX::WaitSelectionGNSS: return kIdCfgGnss;
  case gnssUBX::WaitSelectionSet: return keys ? kIdCfgValSet : kIdCfgGnss;
  default: return kIdCfgMsg; // the CFG-MSG steps
  }
}

} // namespace

void gnssUBX::StepBoundPassed() {
  switch (state) {
  case Idle: return;
  case WaitVersion: VersionPoll(); return; // what came meanwhile is kept
  case WaitCommsFirst:
  case WaitCommsChange:
    // A MON poll is never refused, only left unanswered: asked again. A
    // guessed port would have its output switched while the receiver talks
    // through another, which then falls silent: every port stays as it is
    // until the receiver names ours, and the view's wishes are given up
    // meanwhile.
    if (commsPolls < UINT8_MAX) ++commsPolls;
    if (commsPolls > kCommsPollsMax) RequestsGiveUp();
    Send(kClassMon, kIdMonComms, nullptr, 0);
    return;
  case WaitSelectionGNSS:
    // With its reply in, the poll was taken and only its ACK is lost: the
    // wish, or a newer one, goes on. Unanswered, it counts as refused.
    Acknowledge(kIdCfgGnss, copyLength != 0);
    return;
  default: Acknowledge(AwaitedAck(state, KeyPath()), false); return;
  }
}

// ---------------------------------------------------------------- requests

bool gnssUBX::PortAwaited() const {
  return (state == WaitCommsFirst || state == WaitCommsChange) && commsPolls > kCommsPollsMax;
}

void gnssUBX::RequestsGiveUp() {
  if (selectionRequest.exchange(0)) SelectionStore(selectionRead);
  // The view shows the pulse as last read, or none.
  if (timePulseRequest.exchange(0)) PulseShowKept();
}

void gnssUBX::ServeRequest() {
  configuring = false;
  // Without a way to the receiver the requests wait.
  if (!OnSend) return;
  if (selectionRequest.load()) {
    SelectionServe();
  } else if (const uint8_t what = timePulseRequest.exchange(0)) {
    TimePulseServe(what);
  } else if (SignalRereadDue()) {
    // Until it is read the signal buttons claim nothing and stay disabled.
    state = WaitSignalReread;
    SignalConfigPoll();
  } else if (spectrumRequest.load()) {
    // A receiver that reports no spectrum takes the request and nothing
    // goes; for one that does, the request waits until a poll is due.
    if (model < ModelNeoM9N || model > ModelNeoF10N) {
      spectrumRequest.store(0);
    } else if (SpectrumPollDue()) {
      spectrumRequest.store(0);
      spectrumPolledNs = SteadyNs();
      spectrumPolled = spectrumAwaited = true;
      Send(kClassMon, kIdMonSpan, nullptr, 0);
    }
  }
}

bool gnssUBX::SignalRereadDue() const {
  // Only once the set-up has asked, and only while the receiver talks: a
  // silent one is asked when it is back.
  return !selectionKnown && !signalReadRefused && signalPolled && model != ModelUnknown &&
         bytesNs > signalPolledNs && SteadyNs() - signalPolledNs >= ReadRepeatNs;
}

bool gnssUBX::SpectrumPollDue() {
  if (!spectrumPolled) return true;
  const int64_t waited = SteadyNs() - spectrumPolledNs;
  if (spectrumAwaited && waited >= StepBoundNs) spectrumAwaited = false;
  return !spectrumAwaited && waited >= SpectrumPeriodNs;
}

void gnssUBX::SelectionServe() {
  if (!KeyPath()) {
    // The request stays raised until the receiver's blocks arrive.
    copyLength = 0;
    state = WaitSelectionGNSS;
    SignalConfigPoll();
    return;
  }
  selectionRequest.store(0);
  const uint32_t bits = SelectionBits();
  const uint32_t modelBit = model < 32 ? ModelBit(model) : 0;
  uint32_t sentSignals = 0;
  for (const SelectionKey& k : kSelectionKeys)
    if ((k.models & modelBit) && !k.first) sentSignals |= k.bits;
  PayloadValHeader(kLayerRam);
  for (const SelectionKey& k : kSelectionKeys) {
    if (!(k.models & modelBit)) continue;
    uint32_t from = bits;
    uint32_t follows = k.bits;
    if (k.first) {
      uint32_t buttons = k.bits & sentSignals;
      if (!buttons) buttons = k.first;
      if ((bits ^ selectionRead) & buttons) {
        follows = buttons;
      } else {
        from = selectionRead;
      }
    }
    PayloadKeyU8(k.key, (from & follows) ? 1 : 0);
  }
  state = WaitSelectionSet;
  Send(kClassCfg, kIdCfgValSet, frame.data(), frame.size());
}
