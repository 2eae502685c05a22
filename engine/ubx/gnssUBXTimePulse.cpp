// gnssUBX: the receiver's time pulse: its read (CFG-TP5 or the CFG-TP
// keys), and the view's rate and duty edits written over it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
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
constexpr uint32_t kEnableTP1 = 0x10050007;      // u8 boolean: 0 puts out no pulse
constexpr uint32_t kTimePulseKeys[] = {
    kPulseDef,     kPulseLengthDef, kPeriodTP1,   kFreqTP1,    kLenTP1,     kDutyTP1,
    kUseLockedTP1, kPeriodLockTP1,  kFreqLockTP1, kLenLockTP1, kDutyLockTP1, kEnableTP1};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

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

// The frequency nearest the rate, unless a whole period in microseconds
// comes closer: true with a frequency in Hz, false with a period.
bool FreqOrPeriod(float hz, uint32_t& value) {
  const float f = std::floor(hz + 0.5f);
  value = U32Clamp(f);
  if (f == hz) return true;
  const float periodUs = std::floor(1e6f / hz + 0.5f);
  if (periodUs >= 1 && std::fabs(1e6f / periodUs - hz) < std::fabs(f - hz)) {
    value = U32Clamp(periodUs);
    return false;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------- read

void gnssUBX::TimePulseStep() {
  state = WaitTimePulse;
  TimePulsePoll();
}

void gnssUBX::TimePulseReadEnd() {
  state = Idle;
  if (std::exchange(pulseReadForEdit, false) && !pulseRead) {
    // Read again for an edit and still unread: the edit cannot be written
    // over what the receiver has, and is given up; the view shows no pulse
    // as the receiver's.
    timePulseRequest.store(0);
    rate.store(kNaN);
    duty.store(kNaN);
  }
}

void gnssUBX::TimePulseForget() {
  pulseRead = false;
  pulseReadForEdit = false;
  pulseKeys.clear();
  // An edit still waiting keeps its value; the other is the next read's.
  const uint8_t waiting = timePulseRequest.load();
  if (!(waiting & (PulseBoth | PulseRate))) rate.store(kNaN);
  if (!(waiting & (PulseBoth | PulseDuty))) duty.store(kNaN);
}

void gnssUBX::TimePulsePoll() {
  pulseReplied = false;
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
  // While the receiver is being identified, a reply may still be the
  // previous receiver's, answering a poll sent before the Probe: not this
  // one's read, which the identification makes.
  if (state == WaitVersion) return;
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
    // Switched off: no pulse, though its duty stays for when it is on again.
    if (!(flags & kTP5Active)) hz[set] = 0;
  }
  std::copy_n(p.data, kTimePulseSize, pulseTP5.begin());
  pulseByLength = flags & kTP5IsLength;
  pulseDutyRead[0] = fraction[0];
  pulseDutyRead[1] = fraction[1];
  pulseRead = true;
  pulseReplied = true;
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
  // Not while the receiver is being identified: the reply may be the
  // previous receiver's, as for CFG-TP5.
  if (state == WaitVersion) return;
  const auto has = [&](uint32_t key) { return Find(items, key) != nullptr; };
  if (state == WaitTimePulse
          ? !std::any_of(std::begin(kTimePulseKeys), std::end(kTimePulseKeys), has)
          : !std::all_of(std::begin(kTimePulseKeys), std::end(kTimePulseKeys), has))
    return;
  pulseKeys.clear();
  for (const auto& item : items)
    if (std::find(std::begin(kTimePulseKeys), std::end(kTimePulseKeys), item.first) !=
        std::end(kTimePulseKeys))
      pulseKeys.push_back(item);
  pulseReplied = true;
  TimePulseFromKeys(pulseKeys);
}

// The receiver's time pulse from its keys; a key not present counts as 0,
// but for TP1_ENA, which a receiver that does not report it has on.
void gnssUBX::TimePulseFromKeys(const KeyValues& items) {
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
  const uint64_t* enabled = Find(items, kEnableTP1);
  if (enabled && !*enabled) hz[0] = hz[1] = 0; // switched off, as on CFG-TP5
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
  if (!pulseRead) {
    // Never written unread: what the user did not edit would be ours, not
    // the receiver's. Read first; the edit waits for the answer.
    timePulseRequest.fetch_or(what);
    pulseReadForEdit = true;
    TimePulseStep();
    return;
  }
  const float hz = rate.load();
  const float fraction = duty.load();
  // An edit of one of them leaves the other as the receiver has it, in each
  // set; a duty given as a pulse length is turned into its ratio, which a
  // new period leaves as it is. A value given up meanwhile is no edit.
  const bool rateSet = what & (PulseBoth | PulseRate) && std::isfinite(hz);
  const bool dutySet = what & (PulseBoth | PulseDuty) && std::isfinite(fraction);
  const bool dutyKept = !dutySet && pulseByLength;
  if (!rateSet && !dutySet) {
    // Read while the edit waited, so not shown yet: read again to show it.
    TimePulseStep();
    return;
  }
  state = WaitTimePulseSet;
  uint32_t freqPeriod = 0;
  const bool isFreq = FreqOrPeriod(hz, freqPeriod);

  if (KeyPath()) {
    PayloadValHeader(kLayerRam);
    pulseKeysSent.clear();
    auto put = [&](uint32_t key, uint64_t value) {
      pulseKeysSent.emplace_back(key, value);
      if (key == kDutyTP1 || key == kDutyLockTP1) {
        double percent;
        std::memcpy(&percent, &value, sizeof percent);
        PayloadKeyF64(key, percent);
      } else if ((key >> 28 & 0x07) == 4) {
        PayloadKeyU32(key, static_cast<uint32_t>(value));
      } else {
        PayloadKeyU8(key, static_cast<uint8_t>(value));
      }
    };
    auto percent = [&](int set) {
      const double p = (dutySet ? static_cast<double>(fraction) : pulseDutyRead[set]) * 100;
      uint64_t bits;
      std::memcpy(&bits, &p, sizeof bits);
      return bits;
    };
    const bool dutyOut = dutySet || dutyKept;
    if (rateSet) put(kPulseDef, isFreq ? 1 : 0);
    if (dutyOut) put(kPulseLengthDef, 0);
    if (rateSet) put(isFreq ? kFreqTP1 : kPeriodTP1, freqPeriod);
    if (dutyOut) put(kDutyTP1, percent(0));
    // The locked set too, as CFG-TP5 does: a receiver that uses it once
    // locked would otherwise keep its old pulse.
    if (rateSet) put(isFreq ? kFreqLockTP1 : kPeriodLockTP1, freqPeriod);
    if (dutyOut) put(kDutyLockTP1, percent(1));
    // A new rate asks for a pulse, also from a receiver that had it off.
    if (rateSet && Find(pulseKeys, kEnableTP1)) put(kEnableTP1, 1);
    Send(kClassCfg, kIdCfgValSet, frame.data(), frame.size());
    return;
  }

  // A duty of 100 % does not fit 2^32: the largest ratio stands for it.
  const uint32_t ratio = U32Clamp(static_cast<double>(fraction) * 0x1p32);
  // The receiver's own settings, with only the edited values changed.
  uint8_t* tp = configCopy.data();
  std::copy(pulseTP5.begin(), pulseTP5.end(), tp);
  const uint32_t had = Payload{tp, kTimePulseSize}.U32(28);
  // A new rate asks for a pulse; its kind (frequency or period) is ours.
  uint32_t flags = rateSet ? (had & ~kTP5IsFreq) | (isFreq ? kTP5IsFreq : 0) | kTP5Active : had;
  flags &= ~kTP5IsLength; // the duty is now a ratio in every case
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

void gnssUBX::TimePulseSetAnswered(bool taken) {
  // Taken, what was sent is the receiver's now, should its read-back be
  // lost: the next edit must not undo this one.
  if (taken && !KeyPath() && copyLength == kTimePulseSize)
    Cfg_TP5(Payload{configCopy.data(), kTimePulseSize});
  if (taken && KeyPath()) {
    for (const auto& sent : pulseKeysSent) {
      const auto at = std::find_if(pulseKeys.begin(), pulseKeys.end(),
                                   [&](const auto& item) { return item.first == sent.first; });
      if (at != pulseKeys.end()) {
        at->second = sent.second;
      } else {
        pulseKeys.push_back(sent);
      }
    }
    TimePulseFromKeys(pulseKeys);
  }
  pulseKeysSent.clear();
  // Taken or refused, the time pulse is read back: the view shows what the
  // receiver uses, and so does every copy that reads the same stream.
  TimePulseStep();
}
