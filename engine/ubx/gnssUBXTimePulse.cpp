// gnssUBX: the receiver's time pulse: its read (CFG-TP5 or the CFG-TP
// keys), and the view's rate and duty edits written over it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/ubx/gnssUBX.h"

namespace {

constexpr uint8_t kClassCfg = 0x06;

constexpr uint8_t kIdCfgTP5 = 0x31;
constexpr uint8_t kIdCfgValSet = 0x8A;
constexpr uint8_t kIdCfgValGet = 0x8B;

constexpr uint8_t kLayerRam = 1;     // CFG-VALSET: RAM only, never flash
constexpr uint8_t kLayerRamGet = 0;  // CFG-VALGET: the RAM layer
constexpr size_t kTimePulseSize = 32;

// CFG-TP5 flags: the *Lock fields are used once locked to GNSS time;
// freqPeriod is a frequency, pulseLenRatio a length.
constexpr uint32_t kTP5Active = 0x01;
constexpr uint32_t kTP5LockedOtherSet = 0x04;
constexpr uint32_t kTP5IsFreq = 0x08;
constexpr uint32_t kTP5IsLength = 0x10;

// CFG-TP keys of time pulse 1. The *_LOCK_TP1 values are the ones used once
// the receiver is locked to GNSS time, when USE_LOCKED_TP1 is set.
constexpr uint32_t kPulseDef = 0x20050023;       // u8: 1 frequency, 0 period
constexpr uint32_t kPulseLengthDef = 0x20050030; // u8: 1 length, 0 ratio
constexpr uint32_t kPeriodTP1 = 0x40050002;      // u32 microseconds
constexpr uint32_t kFreqTP1 = 0x40050024;        // u32 Hz
constexpr uint32_t kLenTP1 = 0x40050004;         // u32 microseconds
constexpr uint32_t kDutyTP1 = 0x5005002A;        // f64 percent
constexpr uint32_t kUseLockedTP1 = 0x10050009;   // u8 boolean
constexpr uint32_t kPeriodLockTP1 = 0x40050003;
constexpr uint32_t kFreqLockTP1 = 0x40050025;
constexpr uint32_t kLenLockTP1 = 0x40050005;
constexpr uint32_t kDutyLockTP1 = 0x5005002B;
constexpr uint32_t kTimePulseKeys[] = {
    kPulseDef,     kPulseLengthDef, kPeriodTP1,   kFreqTP1,    kLenTP1,     kDutyTP1,
    kUseLockedTP1, kPeriodLockTP1,  kFreqLockTP1, kLenLockTP1, kDutyLockTP1};

// A value to a u32 field: negative and NaN give 0, too large the largest.
uint32_t U32Clamp(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFF;
  return static_cast<uint32_t>(v);
}

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The value of a key in a CFG-VALGET reply (the last one when repeated).
const uint64_t* Find(const std::vector<std::pair<uint32_t, uint64_t>>& items, uint32_t key) {
  const uint64_t* found = nullptr;
  for (const auto& [k, v] : items)
    if (k == key) found = &v;
  return found;
}

} // namespace

// ---------------------------------------------------------------- read

void gnssUBX::TimePulseStep() {
  state = WaitTimePulse;
  TimePulsePoll();
}

void gnssUBX::TimePulsePoll() {
  if (!KeyPath()) {
    Send(kClassCfg, kIdCfgTP5, nullptr, 0);
    return;
  }
  PayloadValHeader(kLayerRamGet);
  for (uint32_t key : kTimePulseKeys) PayloadU32(key);
  Send(kClassCfg, kIdCfgValGet, frame.data(), frame.size());
}

// B5 62 06 31 20 00 | tpIdx u8 | version u8 | reserved u16 |
// antCableDelay i16 ns | rfGroupDelay i16 ns | freqPeriod u32 Hz or us |
// freqPeriodLock u32 | pulseLenRatio u32 us or 2^-32 | pulseLenRatioLock u32 |
// userConfigDelay i32 ns | flags u32 (isFreq 3, isLength 4) | CK
void gnssUBX::Cfg_TP5(const Payload& p) {
  if (p.size != kTimePulseSize || p.U8(1) > 1 || p.U8(0) != 0) return;
  const uint32_t flags = p.U32(28);
  double hz[2], fraction[2]; // the normal set, the locked set
  for (int set = 0; set < 2; ++set) {
    const uint32_t freqPeriod = p.U32(8 + 4 * set);
    const uint32_t lenRatio = p.U32(16 + 4 * set);
    if (flags & kTP5IsFreq) {
      hz[set] = freqPeriod;
    } else {
      hz[set] = freqPeriod ? 1e6 / freqPeriod : 0; // a period of 0: no pulse
    }
    fraction[set] = flags & kTP5IsLength ? lenRatio * 1e-6 * hz[set] : lenRatio * 0x1p-32;
  }
  std::copy_n(p.data, kTimePulseSize, pulseTP5.begin());
  pulseByLength = flags & kTP5IsLength;
  pulseDutyRead[0] = fraction[0];
  pulseDutyRead[1] = fraction[1];
  pulseRead = true;
  // The view's rate and duty wait to be sent, or are on their way: the
  // receiver's old ones must not replace them.
  if (timePulseRequest.load() || state == WaitTimePulseSet) return;
  // A receiver with a locked set of its own puts that out once locked to
  // GNSS time, its normal state (the other set may be no pulse at all).
  const int used = flags & kTP5LockedOtherSet ? 1 : 0;
  rate.store(static_cast<float>(hz[used]));
  duty.store(static_cast<float>(fraction[used]));
}

// The CFG-TP keys of a CFG-VALGET reply.
void gnssUBX::TimePulseKeys(const KeyValues& items) {
  // Time-pulse keys: in answer to our poll, or to the same poll from a copy
  // whose commands pass through ours, or ours through it: one receiver has
  // one time pulse, whoever asked and wherever the other's sequence stands.
  const auto has = [&](uint32_t key) { return Find(items, key) != nullptr; };
  if (state == WaitTimePulse
          ? !std::any_of(std::begin(kTimePulseKeys), std::end(kTimePulseKeys), has)
          : !std::all_of(std::begin(kTimePulseKeys), std::end(kTimePulseKeys), has))
    return;
  auto value = [&](uint32_t key) -> uint64_t {
    const uint64_t* v = Find(items, key);
    return v ? *v : 0;
  };
  double hz[2], fraction[2]; // the normal set, the locked set
  for (int set = 0; set < 2; ++set) {
    const bool locked = set == 1;
    if (value(kPulseDef)) {
      hz[set] = static_cast<uint32_t>(value(locked ? kFreqLockTP1 : kFreqTP1));
    } else {
      const auto periodUs = static_cast<uint32_t>(value(locked ? kPeriodLockTP1 : kPeriodTP1));
      hz[set] = periodUs ? 1 / (periodUs * 1e-6) : 0; // a period of 0: no pulse
    }
    if (value(kPulseLengthDef)) {
      fraction[set] = static_cast<uint32_t>(value(locked ? kLenLockTP1 : kLenTP1)) * 1e-6 * hz[set];
    } else {
      const uint64_t bits = value(locked ? kDutyLockTP1 : kDutyTP1);
      double percent;
      std::memcpy(&percent, &bits, sizeof percent);
      fraction[set] = percent * 0.01;
    }
  }
  pulseByLength = value(kPulseLengthDef) != 0;
  pulseDutyRead[0] = fraction[0];
  pulseDutyRead[1] = fraction[1];
  pulseRead = true;
  // Not while the view's values wait to be sent or are on their way.
  if (timePulseRequest.load() || state == WaitTimePulseSet) return;
  // The set the receiver puts out once locked to GNSS time, as for CFG-TP5.
  const int used = value(kUseLockedTP1) != 0 ? 1 : 0;
  rate.store(static_cast<float>(hz[used]));
  duty.store(static_cast<float>(fraction[used]));
}

// ---------------------------------------------------------------- write

void gnssUBX::TimePulseServe(uint8_t what) {
  const float hz = rate.load();
  const float fraction = duty.load();
  state = WaitTimePulseSet;
  // An edit of one of them leaves the other as the receiver has it, in each
  // set; a duty given as a pulse length is turned into its ratio, which a
  // new period leaves as it is.
  const bool rateSet = what & (PulseBoth | PulseRate) || !pulseRead;
  const bool dutySet = what & (PulseBoth | PulseDuty) || !pulseRead;
  const bool dutyKept = !dutySet && pulseByLength;

  if (KeyPath()) {
    PayloadValHeader(kLayerRam);
    // A fractional rate (down to 0.25 Hz) cannot be a whole frequency: send
    // it as its period instead.
    const bool isFreq = hz >= 0 && hz == std::floor(hz);
    const uint32_t freqPeriod = isFreq ? U32Clamp(hz) : U32Clamp(std::floor(1e6 / hz + 0.5));
    const double percent[2] = {(dutySet ? static_cast<double>(fraction) : pulseDutyRead[0]) * 100,
                               (dutySet ? static_cast<double>(fraction) : pulseDutyRead[1]) * 100};
    const bool dutyOut = dutySet || dutyKept;
    if (rateSet) PayloadKeyU8(kPulseDef, isFreq ? 1 : 0);
    if (dutyOut) PayloadKeyU8(kPulseLengthDef, 0);
    if (rateSet) PayloadKeyU32(isFreq ? kFreqTP1 : kPeriodTP1, freqPeriod);
    if (dutyOut) PayloadKeyF64(kDutyTP1, percent[0]);
    // The locked set too, as CFG-TP5 does: a receiver that uses it once
    // locked would otherwise keep its old pulse.
    if (rateSet) PayloadKeyU32(isFreq ? kFreqLockTP1 : kPeriodLockTP1, freqPeriod);
    if (dutyOut) PayloadKeyF64(kDutyLockTP1, percent[1]);
    Send(kClassCfg, kIdCfgValSet, frame.data(), frame.size());
    return;
  }

  // The frequency nearest the rate, unless a whole period comes closer.
  const float f = std::floor(hz + 0.5f);
  uint32_t freqPeriod = U32Clamp(f);
  uint32_t flags = 0x6F; // active, lock to GNSS, locked set, isFreq, align to TOW, rising
  if (f != hz) {
    const float periodUs = std::floor(1e6f / hz + 0.5f);
    if (periodUs >= 1 && std::fabs(1e6f / periodUs - hz) < std::fabs(f - hz)) {
      freqPeriod = U32Clamp(periodUs);
      flags = 0x67; // the same with a period
    }
  }
  // A duty of 100 % does not fit 2^32: the largest ratio stands for it.
  const uint32_t ratio = U32Clamp(static_cast<double>(fraction) * 0x1p32);

  uint8_t* tp = configCopy.data();
  if (!pulseRead) {
    std::fill_n(tp, kTimePulseSize, uint8_t{0});
  } else {
    // The receiver's own settings, with only the edited values changed.
    std::copy(pulseTP5.begin(), pulseTP5.end(), tp);
    const uint32_t had = Payload{tp, kTimePulseSize}.U32(28);
    // A new rate asks for a pulse; its kind (frequency or period) is ours.
    flags = rateSet ? (had & ~kTP5IsFreq) | (flags & kTP5IsFreq) | kTP5Active : had;
    flags &= ~kTP5IsLength; // the duty is now a ratio in every case
  }
  if (rateSet) {
    PutU32(tp + 8, freqPeriod);
    PutU32(tp + 12, freqPeriod);
  }
  if (dutySet) {
    PutU32(tp + 16, ratio);
    PutU32(tp + 20, ratio);
  } else if (dutyKept) {
    PutU32(tp + 16, U32Clamp(pulseDutyRead[0] * 0x1p32));
    PutU32(tp + 20, U32Clamp(pulseDutyRead[1] * 0x1p32));
  }
  tp[1] = protocolVersion >= 0x1000 ? 1 : 0; // the message version the protocol knows
  PutU32(tp + 28, flags);
  copyLength = kTimePulseSize;
  Send(kClassCfg, kIdCfgTP5, tp, kTimePulseSize);
}
