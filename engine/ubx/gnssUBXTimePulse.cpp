// gnssUBX: the receiver's time pulse: its read (CFG-TP5 or the CFG-TP
// keys), and the view's rate and duty edits written over it.
#include <algorithm>
#include <atomic>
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

using Items = std::vector<std::pair<uint32_t, uint64_t>>;

// A value to a u32 field: negative and NaN give 0, too large the largest.
uint32_t U32Clamp(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFF;
  return static_cast<uint32_t>(v);
}

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t U32At(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The value of a key in a CFG-VALGET reply (the last one when repeated).
const uint64_t* Find(const Items& items, uint32_t key) {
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

// A time pulse as configured: what each set puts out, the normal one and
// the one used once locked to GNSS time.
struct PulseSets {
  double hz[2] = {0, 0}; // 0: no pulse (switched off, or no period)
  double fraction[2] = {0, 0};
  // The set put out once locked to GNSS time, the receiver's normal state
  // (the other may be no pulse at all): the one shown and edited.
  int used = 0;
  bool byLength = false; // the duty is configured as a pulse length
};

PulseSets FromTP5(const uint8_t* tp) {
  PulseSets s;
  const uint32_t flags = U32At(tp + 28);
  for (int set = 0; set < 2; ++set) {
    const uint32_t freqPeriod = U32At(tp + 8 + 4 * set);
    const uint32_t lenRatio = U32At(tp + 16 + 4 * set);
    if (flags & kTP5IsFreq) {
      s.hz[set] = freqPeriod;
    } else {
      s.hz[set] = freqPeriod ? 1e6 / freqPeriod : 0; // a period of 0: no pulse
    }
    s.fraction[set] = flags & kTP5IsLength ? lenRatio * 1e-6 * s.hz[set] : lenRatio * 0x1p-32;
    // Switched off: no pulse, though its duty stays for when it is on again.
    if (!(flags & kTP5Active)) s.hz[set] = 0;
  }
  s.byLength = flags & kTP5IsLength;
  s.used = flags & kTP5LockedOtherSet ? 1 : 0;
  return s;
}

// From the CFG-TP keys; a key not present counts as 0, but for TP1_ENA,
// which a receiver that does not report it has on.
PulseSets FromKeys(const Items& items) {
  auto value = [&](uint32_t key) -> uint64_t {
    const uint64_t* v = Find(items, key);
    return v ? *v : 0;
  };
  PulseSets s;
  for (int set = 0; set < 2; ++set) {
    const bool locked = set == 1;
    if (value(kPulseDef)) {
      s.hz[set] = static_cast<uint32_t>(value(locked ? kFreqLockTP1 : kFreqTP1));
    } else {
      const auto periodUs = static_cast<uint32_t>(value(locked ? kPeriodLockTP1 : kPeriodTP1));
      s.hz[set] = periodUs ? 1 / (periodUs * 1e-6) : 0; // a period of 0: no pulse
    }
    if (value(kPulseLengthDef)) {
      s.fraction[set] = static_cast<uint32_t>(value(locked ? kLenLockTP1 : kLenTP1)) * 1e-6 * s.hz[set];
    } else {
      const uint64_t bits = value(locked ? kDutyLockTP1 : kDutyTP1);
      double percent;
      std::memcpy(&percent, &bits, sizeof percent);
      s.fraction[set] = percent * 0.01;
    }
  }
  const uint64_t* enabled = Find(items, kEnableTP1);
  if (enabled && !*enabled) s.hz[0] = s.hz[1] = 0; // switched off, as on CFG-TP5
  s.byLength = value(kPulseLengthDef) != 0;
  s.used = value(kUseLockedTP1) != 0 ? 1 : 0;
  return s;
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
    // over what the receiver has, and is given up; the view shows what the
    // receiver was last read to have, or nothing.
    timePulseRequest.store(0);
    PulseShowKept();
  }
}

void gnssUBX::TimePulseForget() {
  pulseRead = pulseKept = false;
  pulseReadForEdit = false;
  pulseWriting = 0;
  pulseKeys.clear();
  // An edit still waiting keeps its value; the other is the next read's.
  PulseShowKept();
}

void gnssUBX::PulseShowKept() {
  if (!pulseKept) {
    PulseShow(kNaN, kNaN);
    return;
  }
  // Whichever the receiver answered: its keys, or else its CFG-TP5.
  const PulseSets s = pulseKeys.empty() ? FromTP5(pulseTP5.data()) : FromKeys(pulseKeys);
  PulseShow(static_cast<float>(s.hz[s.used]), static_cast<float>(s.fraction[s.used]));
}

void gnssUBX::PulseShow(float hz, float fraction) {
  // A value the view's edit waits to send, or that is on its way, stays
  // shown until the receiver answers; the other value is the receiver's.
  const uint8_t waiting = timePulseRequest.load() | pulseWriting;
  bool changed = false;
  const auto show = [&](std::atomic<float>& value, float v) {
    const float was = value.exchange(v);
    changed = changed || !(was == v || (std::isnan(was) && std::isnan(v)));
  };
  if (!(waiting & (PulseBoth | PulseRate))) show(rate, hz);
  if (!(waiting & (PulseBoth | PulseDuty))) show(duty, fraction);
  // A reply, a refusal or a wish given up is shown at once, not with the
  // next navigation message, which a quiet receiver may never send.
  if (changed && OnDecoded) OnDecoded();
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
  std::copy_n(p.data, kTimePulseSize, pulseTP5.begin());
  pulseRead = pulseKept = true;
  pulseReplied = true;
  PulseShowKept();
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
  pulseRead = pulseKept = true;
  pulseReplied = true;
  PulseShowKept();
}

// ---------------------------------------------------------------- write

void gnssUBX::TimePulseServe(uint8_t what) {
  if (!pulseRead) {
    // Never written over settings not known to be the receiver's: what the
    // user did not edit would be ours, or undo an earlier write. Read
    // first; the edit waits for the answer.
    timePulseRequest.fetch_or(what);
    pulseReadForEdit = true;
    TimePulseStep();
    return;
  }
  const float hz = rate.load();
  const float fraction = duty.load();
  const bool keys = KeyPath();
  const PulseSets read = keys ? FromKeys(pulseKeys) : FromTP5(pulseTP5.data());
  // An edit of one of them leaves the other as the receiver has it, in each
  // set; a duty given as a pulse length is turned into its ratio, which a
  // new period leaves as it is. A value given up meanwhile is no edit.
  const bool rateSet = what & (PulseBoth | PulseRate) && std::isfinite(hz);
  const bool dutySet = what & (PulseBoth | PulseDuty) && std::isfinite(fraction);
  // What the receiver already has is not written again: an edit read first
  // because the receiver's pulse was in doubt may find it there.
  const bool rateHas = !rateSet || hz == static_cast<float>(read.hz[read.used]);
  const bool dutyHas = !dutySet || fraction == static_cast<float>(read.fraction[read.used]);
  if ((rateSet || dutySet) && rateHas && dutyHas) {
    PulseShowKept();
    return;
  }
  if (!rateSet && !dutySet) {
    // Read while the edit waited, so not shown yet: read again to show it.
    TimePulseStep();
    return;
  }
  state = WaitTimePulseSet;
  pulseWriting = static_cast<uint8_t>((rateSet ? PulseRate : 0) | (dutySet ? PulseDuty : 0));
  uint32_t freqPeriod = 0;
  const bool isFreq = FreqOrPeriod(hz, freqPeriod);
  // The duty edited is the shown set's; the other set keeps its own: a
  // receiver without a pulse until locked to GNSS time must not start one.
  // Both are written only where lengths become ratios.
  const auto dutyOf = [&](int set) {
    return dutySet && set == read.used ? static_cast<double>(fraction) : read.fraction[set];
  };
  const auto dutyOut = [&](int set) { return (dutySet && set == read.used) || read.byLength; };

  if (keys) {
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
      const double p = dutyOf(set) * 100;
      uint64_t bits;
      std::memcpy(&bits, &p, sizeof bits);
      return bits;
    };
    const bool anyDuty = dutySet || read.byLength;
    if (rateSet) put(kPulseDef, isFreq ? 1 : 0);
    if (anyDuty) put(kPulseLengthDef, 0);
    if (rateSet) put(isFreq ? kFreqTP1 : kPeriodTP1, freqPeriod);
    if (dutyOut(0)) put(kDutyTP1, percent(0));
    // The locked set's rate too, as CFG-TP5 does: a receiver that uses it
    // once locked would otherwise keep its old pulse.
    if (rateSet) put(isFreq ? kFreqLockTP1 : kPeriodLockTP1, freqPeriod);
    if (dutyOut(1)) put(kDutyLockTP1, percent(1));
    // A new rate asks for a pulse, also from a receiver that had it off.
    if (rateSet && Find(pulseKeys, kEnableTP1)) put(kEnableTP1, 1);
    Send(kClassCfg, kIdCfgValSet, frame.data(), frame.size());
    return;
  }

  // The receiver's own settings, with only the edited values changed.
  uint8_t* tp = configCopy.data();
  std::copy(pulseTP5.begin(), pulseTP5.end(), tp);
  const uint32_t had = U32At(tp + 28);
  // A new rate asks for a pulse; its kind (frequency or period) is ours.
  uint32_t flags = rateSet ? (had & ~kTP5IsFreq) | (isFreq ? kTP5IsFreq : 0) | kTP5Active : had;
  flags &= ~kTP5IsLength; // the duty is now a ratio in every case
  if (rateSet) {
    PutU32(tp + 8, freqPeriod);
    PutU32(tp + 12, freqPeriod);
  }
  // A duty of 100 % does not fit 2^32: the largest ratio stands for it.
  for (int set = 0; set < 2; ++set)
    if (dutyOut(set)) PutU32(tp + 16 + 4 * set, U32Clamp(dutyOf(set) * 0x1p32));
  tp[1] = protocolVersion >= 0x1000 ? 1 : 0; // the message version the protocol knows
  PutU32(tp + 28, flags);
  copyLength = kTimePulseSize;
  Send(kClassCfg, kIdCfgTP5, tp, kTimePulseSize);
}

void gnssUBX::TimePulseSetAnswered(bool taken) {
  pulseWriting = 0;
  if (taken) {
    // What was sent is the receiver's now, should its read-back be lost:
    // the next edit must not undo this one.
    if (!KeyPath() && copyLength == kTimePulseSize) {
      std::copy_n(configCopy.begin(), kTimePulseSize, pulseTP5.begin());
    } else if (KeyPath()) {
      for (const auto& sent : pulseKeysSent) {
        const auto at = std::find_if(pulseKeys.begin(), pulseKeys.end(),
                                     [&](const auto& item) { return item.first == sent.first; });
        if (at != pulseKeys.end()) {
          at->second = sent.second;
        } else {
          pulseKeys.push_back(sent);
        }
      }
    }
  } else {
    // Refused, or neither acknowledged nor refused: whether the receiver
    // took it is not known. Shown is what it was last read to have, and it
    // is read again before anything is written over it.
    pulseRead = false;
  }
  pulseKeysSent.clear();
  PulseShowKept();
  // Taken or not, the time pulse is read back: the view shows what the
  // receiver uses, and so does every copy that reads the same stream.
  TimePulseStep();
}
