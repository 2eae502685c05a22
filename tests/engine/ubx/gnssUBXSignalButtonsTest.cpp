// The signal buttons do what they show: a selection the receiver refuses
// leaves the selection it had.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

using namespace ubxtest;

// A selection the receiver refuses, or leaves unanswered, is given up: the
// buttons show again what they showed before it, and nothing more is sent.
TEST(gnssUBXSignalButtons, RefusedSelectionIsGivenUp) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    const char* name;
    Identity who;
    std::function<Take(uint8_t cls, uint8_t id, const Bytes&)> take; // after configuration
    uint32_t toggle;
    std::vector<Bytes> sent;
  };
  const Bytes valPoll = ValGetPoll({0x0031FFFF});
  auto refuse = [](uint8_t which) {
    return [which](uint8_t cls, uint8_t id, const Bytes&) {
      return cls == 0x06 && id == which ? Take::Refuse : Take::Normal;
    };
  };
  auto ignore = [](uint8_t which) {
    return [which](uint8_t cls, uint8_t id, const Bytes&) {
      return cls == 0x06 && id == which ? Take::Ignore : Take::Normal;
    };
  };
  const Case cases[] = {
      {"u-blox 6 at 13.00: no CFG-GNSS", kUblox6, nullptr, Bits({S::SelGalileoE1}),
       {kCfgGnssPoll, kCfgGnssPoll}},
      {"u-blox 8 refusing the poll", kUblox8, refuse(0x3E), Bits({S::SelGalileoE1}),
       {kCfgGnssPoll, kCfgGnssPoll}},
      {"u-blox 8 leaving the poll unanswered", kUblox8, ignore(0x3E), Bits({S::SelGalileoE1}),
       {kCfgGnssPoll, kCfgGnssPoll}},
      {"NEO-M9N refusing the keys, its read-back lost", kNeoM9N,
       [](uint8_t cls, uint8_t id, const Bytes&) {
         if (cls != 0x06) return Take::Normal;
         return id == 0x8A ? Take::Refuse : id == 0x8B ? Take::Ignore : Take::Normal;
       },
       Bits({S::SelGlonassL1}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.who);
    b.Configure();
    b.rx.take = c.take;
    const uint32_t before = b.d.SelectionBits();
    Select(b.d, before ^ c.toggle);
    // Ticks as the receiver's output goes on, each past the wait for an
    // answer, until the decoder is idle.
    std::vector<int> states;
    for (int tick = 0; tick < 6; ++tick) {
      b.Tick();
      states.insert(states.end(), b.states.begin(), b.states.end());
      b.d.nowNs += gnssUBX::StepBoundNs;
    }
    if (c.sent.empty()) {
      ASSERT_EQ(b.rx.sent.size(), 2u);
      EXPECT_EQ(b.rx.sent[0][3], 0x8A);
      EXPECT_EQ(b.rx.sent[1], valPoll);
    } else {
      EXPECT_EQ(b.rx.sent, c.sent);
    }
    EXPECT_EQ(b.d.state, gnssUBX::Idle);
    EXPECT_EQ(b.d.selectionRequest.load(), 0);
    EXPECT_EQ(b.d.SelectionBits(), before);
  }
}

// A refused CFG-GNSS setting whose read-back is lost: the wish is given up,
// but not a newer one raised meanwhile, which is served next.
TEST(gnssUBXSignalButtons, RefusedSettingKeepsANewerWish) {
  using Take = ScriptedReceiver::Take;
  for (bool newer : {false, true}) {
    SCOPED_TRACE(newer ? "a newer wish waits" : "no newer wish");
    Bench b(kUblox8);
    b.Configure();
    const uint32_t before = b.d.SelectionBits();
    // The set goes unanswered for now, and the read-back after it is lost.
    b.rx.take = [](uint8_t cls, uint8_t id, const Bytes& p) {
      return cls == 0x06 && id == 0x3E && !p.empty() ? Take::Ignore : Take::Normal;
    };
    const uint32_t wish1 = before | Bits({S::SelGalileoE1});
    Select(b.d, wish1);
    b.Tick();
    ASSERT_EQ(b.d.state, gnssUBX::WaitSelectionSet);
    const uint32_t wish2 = wish1 & ~Bits({S::SelSBAS});
    if (newer) Select(b.d, wish2);
    b.rx.take = [](uint8_t cls, uint8_t id, const Bytes&) {
      return cls == 0x06 && id == 0x3E ? Take::Ignore : Take::Normal;
    };
    b.d.Feed(Ack(0x3E, false)); // the set refused
    EXPECT_EQ(b.d.SelectionBits(), newer ? wish2 : before);
    b.d.nowNs += gnssUBX::StepBoundNs;
    b.Tick(); // the read-back's wait ends
    b.rx.take = nullptr;
    for (int tick = 0; tick < 3; ++tick) b.Tick();
    EXPECT_EQ(b.d.state, gnssUBX::Idle);
    EXPECT_EQ(b.d.SelectionBits(), newer ? wish2 : before);
    if (newer) { // the newer wish reached the receiver
      EXPECT_EQ(b.rx.gnssBlocks[1].flags & 1, 0u); // SBAS
      EXPECT_EQ(b.rx.gnssBlocks[2].flags & 1, 1u); // Galileo
    }
  }
}
