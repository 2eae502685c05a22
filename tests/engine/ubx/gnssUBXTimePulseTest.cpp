// The receiver's time pulse against a scripted receiver that keeps its own
// settings: never written before it has been read, an acknowledged write
// kept as the receiver's, and a pulse the receiver has switched off.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

using namespace ubxtest;

namespace {

using Take = ScriptedReceiver::Take;

// The set the receiver uses once locked to GNSS time.
size_t UsedSet(const ScriptedReceiver& rx) {
  return rx.who.keys ? (rx.store.at(tp::UseLocked) ? 1 : 0) : (U32At(rx.tp5, 28) & 0x04 ? 1 : 0);
}

bool IsTimePulsePoll(uint8_t cls, uint8_t id, const Bytes& p) {
  if (cls != 0x06) return false;
  if (id == 0x31) return p.empty();
  // CFG-VALGET whose first key is PULSE_DEF.
  return id == 0x8B && p.size() >= 8 && U32At(p, 4) == tp::PulseDef;
}

Bytes PollOf(const Identity& who) { return who.keys ? ValGetPoll(kTimePulseKeys) : kCfgTP5Poll; }

// How the receiver's answer to a time-pulse poll goes missing.
enum class Loss { Reply, Unanswered, Refused };

// A bench whose receiver loses the answers to its next `losses` time-pulse
// polls, one navigation epoch a second.
struct LossyBench : Bench {
  Loss loss = Loss::Reply;
  int losses = 0;
  std::vector<size_t> lost; // which of rx.sent lost its answer
  // Time-pulse polls before whose answer another copy's acknowledgement of
  // the same message comes.
  int foreignAcks = 0;

  LossyBench(const Identity& who, int timePulse = 0) : Bench(who, timePulse) {
    rx.take = [this](uint8_t cls, uint8_t id, const Bytes& p) {
      if (losses <= 0 || loss == Loss::Reply || !IsTimePulsePoll(cls, id, p)) return Take::Normal;
      --losses;
      lost.push_back(rx.sent.size() - 1);
      return loss == Loss::Unanswered ? Take::Ignore : Take::Refuse;
    };
    rx.alter = [this](size_t index, std::vector<Bytes>& answers) {
      const Bytes& f = rx.sent[index];
      const Bytes p(f.begin() + 6, f.end() - 2);
      if (foreignAcks > 0 && IsTimePulsePoll(f[2], f[3], p)) {
        --foreignAcks;
        answers.insert(answers.begin(), Ack(f[3]));
      }
      if (losses <= 0 || loss != Loss::Reply || !IsTimePulsePoll(f[2], f[3], p)) return;
      --losses;
      lost.push_back(index);
      answers.erase(answers.begin()); // the reply; its ACK still comes
    };
  }
  // Until idle with nothing left to serve.
  void Settle() {
    for (int epoch = 0; epoch < 60; ++epoch) {
      rx.Run(d);
      if (d.state == gnssUBX::Idle && !d.timePulseRequest.load()) return;
      d.nowNs += 1000000000;
      rx.Epoch();
    }
    ADD_FAILURE() << "never idle, State " << int(d.state);
  }
  void Identify() {
    d.Probe();
    Settle();
    rx.sent.clear();
  }
  void EditRate(float hz) {
    d.rate = hz;
    d.TimePulseRequest(gnssUBX::PulseRate);
    rx.Epoch();
    Settle();
  }
  void EditDuty(float fraction) {
    d.duty = fraction;
    d.TimePulseRequest(gnssUBX::PulseDuty);
    rx.Epoch();
    Settle();
  }
};

const char* LossName(Loss l) {
  return l == Loss::Reply ? "reply lost" : l == Loss::Unanswered ? "unanswered" : "refused";
}

} // namespace

// The time pulse could not be read at identification: nothing is shown as
// the receiver's, and an edit reads it first, then writes only the edited
// value over what it read: the receiver's cable delay, polarity, grid and
// other set stay. Read after a Probe, the previous receiver's values are
// gone. When the second read fails too, nothing is written.
TEST(gnssUBXTimePulse, AnUnreadPulseIsReadBeforeAnEdit) {
  struct Case {
    const char* name;
    Identity who;
    bool afterProbe; // a receiver was read before, then a new identification failed
    int losses;      // time-pulse polls whose answer goes missing
  };
  const Case cases[] = {
      {"messages", kUblox8, false, 1},
      {"keys", kNeoM9N, false, 1},
      {"messages, after a Probe", kUblox8, true, 1},
      {"keys, after a Probe", kNeoM9N, true, 1},
      {"messages, read for the edit lost too", kUblox8, false, 2},
      {"keys, read for the edit lost too", kNeoM9N, false, 2},
  };
  for (const Case& c : cases) {
    for (Loss loss : {Loss::Reply, Loss::Unanswered, Loss::Refused}) {
      for (bool rateEdit : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + LossName(loss) +
                     (rateEdit ? ", rate edited" : ", duty edited"));
        LossyBench b(c.who, c.afterProbe ? 1 : 0);
        b.loss = loss;
        if (c.afterProbe) {
          b.Identify(); // 10 Hz or 4 Hz, read
          ASSERT_GT(b.d.rate.load(), 2);
          b.rx.TimePulseVariant(0); // another receiver, the factory's pulse
        }
        // Falling edge, GPS grid, cable delay 50 ns, lengths, 1 s periods,
        // 100 ms pulses once locked.
        b.rx.tp5 = TP5Locked(1000000, 1000000, 0, 100000, 0xB7);
        b.losses = c.losses;
        b.Identify();
        ASSERT_EQ(b.lost.size(), 1u);
        EXPECT_TRUE(std::isnan(b.d.rate.load())) << b.d.rate.load();
        EXPECT_TRUE(std::isnan(b.d.duty.load())) << b.d.duty.load();

        const Bytes tp5Before = b.rx.tp5;
        const auto storeBefore = b.rx.store;
        const std::array<SetOut, 2> before = PulseOut(b.rx);
        if (rateEdit) {
          b.EditRate(2);
        } else {
          b.EditDuty(0.25f);
        }
        ASSERT_FALSE(b.rx.sent.empty());
        EXPECT_EQ(b.rx.sent[0], PollOf(c.who)) << "read first";
        if (c.losses == 2) {
          // Still unread: the edit is given up, the receiver keeps its pulse.
          EXPECT_EQ(b.rx.sent.size(), 1u);
          EXPECT_EQ(b.rx.tp5, tp5Before);
          EXPECT_EQ(b.rx.store, storeBefore);
          EXPECT_TRUE(std::isnan(b.d.rate.load())) << b.d.rate.load();
          EXPECT_TRUE(std::isnan(b.d.duty.load())) << b.d.duty.load();
          continue;
        }
        // The poll, the write, the read-back.
        ASSERT_EQ(b.rx.sent.size(), 3u);
        EXPECT_EQ(b.rx.sent[2], PollOf(c.who));
        const std::array<SetOut, 2> after = PulseOut(b.rx);
        const size_t used = UsedSet(b.rx);
        for (size_t set = 0; set < 2; ++set) {
          SCOPED_TRACE(set ? "locked set" : "normal set");
          EXPECT_NEAR(after[set].hz, rateEdit ? 2 : before[set].hz, 1e-6);
          EXPECT_NEAR(after[set].fraction, rateEdit || set != used ? before[set].fraction : 0.25,
                      1e-6);
        }
        if (!c.who.keys) {
          const Bytes& m = b.rx.tp5;
          EXPECT_EQ(int16_t(m[4] | m[5] << 8), 50) << "cable delay";
          const uint32_t flags = U32At(m, 28);
          EXPECT_EQ(flags & 0xC5u, 0x85u) << "active, locked set, GPS grid, falling edge: "
                                          << std::hex << flags;
        }
        // Shown: what the receiver puts out once locked.
        EXPECT_NEAR(b.d.rate.load(), after[used].hz, 1e-6);
        EXPECT_NEAR(b.d.duty.load(), after[used].fraction, 1e-6);
      }
    }
  }
}

// A write the receiver acknowledged is what it has, also when its read-back
// is lost: the next edit of the other value keeps it, and the view does not
// fall back to the value before it. A NEO-M9N or a u-blox 8 with the
// factory's pulse lengths; the duty set to 50 %, then the rate.
TEST(gnssUBXTimePulse, AnAcknowledgedWriteIsKept) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    for (Loss loss : {Loss::Reply, Loss::Unanswered}) {
      SCOPED_TRACE(std::string(gnss::ModelName(who.model)) + ", read-back " + LossName(loss));
      LossyBench b(who);
      b.loss = loss;
      b.Identify();
      ASSERT_NEAR(b.d.duty.load(), 0.1, 1e-6);
      b.losses = 1;
      b.EditDuty(0.5f);
      ASSERT_EQ(b.lost.size(), 1u);
      EXPECT_FLOAT_EQ(b.d.duty.load(), 0.5f);
      b.rx.sent.clear();
      b.EditRate(2);
      ASSERT_EQ(b.rx.sent.size(), 2u) << "the write and its read-back";
      const std::array<SetOut, 2> after = PulseOut(b.rx);
      for (size_t set = 0; set < 2; ++set) {
        SCOPED_TRACE(set ? "locked set" : "normal set");
        EXPECT_NEAR(after[set].hz, 2, 1e-6);
        EXPECT_NEAR(after[set].fraction, set ? 0.5 : 0, 1e-6); // no pulse until locked
      }
      EXPECT_FLOAT_EQ(b.d.rate.load(), 2);
      EXPECT_FLOAT_EQ(b.d.duty.load(), 0.5f);
    }
  }
}

// A pulse the receiver has switched off (CFG-TP5 without its active flag,
// TP1_ENA 0) reads as none. An edit of its duty leaves it off; an edit of
// its rate switches it on, with the duty as it was.
TEST(gnssUBXTimePulse, ASwitchedOffPulseReadsOff) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    SCOPED_TRACE(gnss::ModelName(who.model));
    LossyBench b(who);
    b.rx.tp5 = TP5Locked(1000000, 1000000, 0, 100000, 0x76); // the factory's, inactive
    b.rx.store[tp::Enable] = 0;
    b.Identify();
    EXPECT_EQ(b.d.rate.load(), 0.0f);
    EXPECT_NEAR(b.d.duty.load(), 0.1, 1e-6);

    b.EditDuty(0.25f);
    std::array<SetOut, 2> out = PulseOut(b.rx);
    EXPECT_EQ(out[0].hz, 0);
    EXPECT_EQ(out[1].hz, 0);
    EXPECT_NEAR(out[1].fraction, 0.25, 1e-6);
    EXPECT_EQ(b.d.rate.load(), 0.0f);
    EXPECT_FLOAT_EQ(b.d.duty.load(), 0.25f);

    b.EditRate(2);
    out = PulseOut(b.rx);
    for (size_t set = 0; set < 2; ++set) {
      SCOPED_TRACE(set ? "locked set" : "normal set");
      EXPECT_NEAR(out[set].hz, 2, 1e-6);
      EXPECT_NEAR(out[set].fraction, set ? 0.25 : 0, 1e-6);
    }
    EXPECT_FLOAT_EQ(b.d.rate.load(), 2);
    EXPECT_FLOAT_EQ(b.d.duty.load(), 0.25f);
  }
}

// A time-pulse reply that was on its way when the receiver was probed is
// the previous receiver's: not the new one's read. The new one's read is
// lost, so nothing is shown, and a rate edit reads the new receiver first
// and keeps its own flags (rising edge, UTC grid), not the old ones.
TEST(gnssUBXTimePulse, AReplyFromBeforeAProbeIsNotTheNewReceivers) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    SCOPED_TRACE(gnss::ModelName(who.model));
    LossyBench b(who, 1);
    b.Identify();
    // The old receiver's answer to a time-pulse poll, still in the port.
    b.rx.tp5 = TP5Locked(1000000, 1000000, 0, 100000, 0xB7); // falling edge, GPS grid
    b.rx.store[tp::Freq] = 3;
    b.rx.store[tp::Duty] = F64Bits(40.0);
    const Bytes poll = PollOf(who);
    b.rx.out.clear();
    b.d.OnSend(poll.data(), poll.size());
    const std::deque<Bytes> stale = b.rx.out;
    b.rx.out.clear();
    b.rx.sent.clear();

    b.rx.TimePulseVariant(0); // the new receiver: the factory's pulse, rising edge
    b.rx.out = stale;
    b.loss = Loss::Reply;
    b.losses = 1;
    b.d.Probe();
    b.Settle();
    ASSERT_EQ(b.lost.size(), 1u);
    EXPECT_TRUE(std::isnan(b.d.rate.load())) << b.d.rate.load();
    EXPECT_TRUE(std::isnan(b.d.duty.load())) << b.d.duty.load();

    b.rx.sent.clear();
    b.EditRate(2);
    ASSERT_FALSE(b.rx.sent.empty());
    EXPECT_EQ(b.rx.sent[0], PollOf(who)) << "read first";
    const std::array<SetOut, 2> out = PulseOut(b.rx);
    for (size_t set = 0; set < 2; ++set) {
      SCOPED_TRACE(set ? "locked set" : "normal set");
      EXPECT_NEAR(out[set].hz, 2, 1e-6);
      EXPECT_NEAR(out[set].fraction, set ? 0.1 : 0.0, 1e-6);
    }
    if (!who.keys) {
      const uint32_t flags = U32At(b.rx.tp5, 28);
      EXPECT_EQ(flags & 0xC0u, 0x40u) << "rising edge, UTC grid: " << std::hex << flags;
    }
    EXPECT_FLOAT_EQ(b.d.rate.load(), 2);
  }
}

// Another copy's time-pulse poll (or write) acknowledged while an edit
// waits for its read-first poll does not end that read: our own reply is
// still coming, and the edit is written over it.
TEST(gnssUBXTimePulse, AnotherCopysAckDoesNotEndTheReadForAnEdit) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    for (bool rateEdit : {true, false}) {
      SCOPED_TRACE(std::string(gnss::ModelName(who.model)) +
                   (rateEdit ? ", rate edited" : ", duty edited"));
      LossyBench b(who);
      b.rx.tp5 = TP5Locked(1000000, 1000000, 0, 100000, 0xB7);
      b.losses = 1;
      b.Identify();
      ASSERT_TRUE(std::isnan(b.d.rate.load()));
      const std::array<SetOut, 2> before = PulseOut(b.rx);
      b.foreignAcks = 1;
      if (rateEdit) {
        b.EditRate(2);
      } else {
        b.EditDuty(0.25f);
      }
      ASSERT_EQ(b.foreignAcks, 0);
      ASSERT_EQ(b.rx.sent.size(), 3u) << "the poll, the write, the read-back";
      const std::array<SetOut, 2> after = PulseOut(b.rx);
      const size_t used = UsedSet(b.rx);
      for (size_t set = 0; set < 2; ++set) {
        SCOPED_TRACE(set ? "locked set" : "normal set");
        EXPECT_NEAR(after[set].hz, rateEdit ? 2 : before[set].hz, 1e-6);
        EXPECT_NEAR(after[set].fraction, rateEdit || set != used ? before[set].fraction : 0.25,
                    1e-6);
      }
      EXPECT_NEAR(b.d.rate.load(), after[used].hz, 1e-6);
      EXPECT_NEAR(b.d.duty.load(), after[used].fraction, 1e-6);
    }
  }
}

namespace {

bool IsTimePulseWrite(uint8_t cls, uint8_t id, const Bytes& p) {
  if (cls != 0x06) return false;
  if (id == 0x31) return p.size() == 32;
  // CFG-VALSET of CFG-TP keys (group 0x05).
  return id == 0x8A && p.size() >= 8 && (U32At(p, 4) >> 16 & 0xFF) == 0x05;
}

} // namespace

// A write that was neither acknowledged nor read back: whether the receiver
// took it is not known. The view shows what it was last read to have, not
// the wish, and the next edit reads it first and is written over that: a
// write the receiver took (only its ACK lost) is not undone. The factory's
// 1 Hz; 5 Hz typed; every read after it lost too.
TEST(gnssUBXTimePulse, AWriteWithoutAnswerIsNotShownAsTaken) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    for (bool taken : {false, true}) {
      SCOPED_TRACE(std::string(gnss::ModelName(who.model)) +
                   (taken ? ", taken, its ACK lost" : ", the write lost"));
      LossyBench b(who);
      b.Identify();
      ASSERT_FLOAT_EQ(b.d.rate.load(), 1);
      bool lossy = true;
      b.rx.take = [&](uint8_t cls, uint8_t id, const Bytes& p) {
        if (lossy && (IsTimePulsePoll(cls, id, p) || (!taken && IsTimePulseWrite(cls, id, p))))
          return Take::Ignore;
        return Take::Normal;
      };
      b.rx.alter = [&](size_t index, std::vector<Bytes>& answers) {
        const Bytes& f = b.rx.sent[index];
        if (lossy && IsTimePulseWrite(f[2], f[3], Bytes(f.begin() + 6, f.end() - 2)))
          answers.clear();
      };
      b.EditRate(5);
      const size_t used = UsedSet(b.rx);
      ASSERT_NEAR(PulseOut(b.rx)[used].hz, taken ? 5 : 1, 1e-6);
      EXPECT_FLOAT_EQ(b.d.rate.load(), 1) << "the last read";
      EXPECT_NEAR(b.d.duty.load(), 0.1, 1e-6);

      lossy = false;
      b.rx.sent.clear();
      b.EditDuty(0.25f);
      ASSERT_EQ(b.rx.sent.size(), 3u) << "the poll, the write, the read-back";
      EXPECT_EQ(b.rx.sent[0], PollOf(who)) << "read first";
      const std::array<SetOut, 2> out = PulseOut(b.rx);
      EXPECT_NEAR(out[used].hz, taken ? 5 : 1, 1e-6);
      EXPECT_NEAR(out[used].fraction, 0.25, 1e-6);
      EXPECT_FLOAT_EQ(b.d.rate.load(), taken ? 5 : 1);
      EXPECT_FLOAT_EQ(b.d.duty.load(), 0.25f);
    }
  }
}

// The time pulse read for an edit of one value shows the other at once,
// and keeps showing it when the read-back after the write is lost.
TEST(gnssUBXTimePulse, AValueReadIsShownWhateverEditWaitsForTheOther) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    for (bool rateEdit : {true, false}) {
      SCOPED_TRACE(std::string(gnss::ModelName(who.model)) +
                   (rateEdit ? ", rate edited" : ", duty edited"));
      LossyBench b(who);
      b.loss = Loss::Unanswered;
      b.losses = 1;
      b.Identify(); // unread
      ASSERT_TRUE(std::isnan(b.d.rate.load()));
      // The read for the edit is answered, the read-back after the write lost.
      b.losses = 0;
      int polls = 0;
      b.rx.take = [&](uint8_t cls, uint8_t id, const Bytes& p) {
        return IsTimePulsePoll(cls, id, p) && ++polls == 2 ? Take::Ignore : Take::Normal;
      };
      if (rateEdit) {
        b.EditRate(2);
      } else {
        b.EditDuty(0.25f);
      }
      ASSERT_EQ(polls, 2);
      const size_t used = UsedSet(b.rx);
      const SetOut out = PulseOut(b.rx)[used];
      EXPECT_NEAR(out.hz, rateEdit ? 2 : 1, 1e-6);
      EXPECT_NEAR(out.fraction, rateEdit ? 0.1 : 0.25, 1e-6);
      EXPECT_NEAR(b.d.rate.load(), out.hz, 1e-6);
      EXPECT_NEAR(b.d.duty.load(), out.fraction, 1e-6);
    }
  }
}

// Receivers put out no pulse until locked to GNSS time, then their locked
// set: a duty edit changes the set the view shows (the locked one when the
// receiver uses one) and no other, so a pulse that was off before lock
// stays off. The receiver without a locked set in use gets the duty in its
// normal set, and its unused locked set stays as it was.
TEST(gnssUBXTimePulse, ADutyEditChangesOnlyTheSetShown) {
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    for (int variant : {0, 1}) {
      SCOPED_TRACE(std::string(gnss::ModelName(who.model)) +
                   (variant ? ", no locked set in use" : ", the factory's locked set"));
      LossyBench b(who, variant);
      b.Identify();
      const std::array<SetOut, 2> before = PulseOut(b.rx);
      const size_t used = UsedSet(b.rx);
      ASSERT_EQ(used, variant ? 0u : 1u);
      b.EditDuty(0.25f);
      const std::array<SetOut, 2> after = PulseOut(b.rx);
      for (size_t set = 0; set < 2; ++set) {
        SCOPED_TRACE(set ? "locked set" : "normal set");
        EXPECT_NEAR(after[set].hz, before[set].hz, 1e-6);
        EXPECT_NEAR(after[set].fraction, set == used ? 0.25 : before[set].fraction, 1e-6);
      }
      EXPECT_FLOAT_EQ(b.d.duty.load(), 0.25f);
    }
  }
}
