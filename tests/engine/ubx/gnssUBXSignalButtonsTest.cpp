// The signal buttons do what they show: a system key sent to the receiver
// follows only the buttons of that system, hidden bands read back included,
// and a selection the receiver refuses leaves the selection it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

using namespace ubxtest;

namespace {

// A ZED-F9P: the u-blox 9 family without a module of its own, tracking two
// bands, its view showing one button per system.
constexpr Identity kZedF9P{"00190000", "MOD=ZED-F9P", "PROTVER=27.12", gnss::ModelUblox9, true};
// A receiver of a family not known by name, configured by keys.
constexpr Identity kGenericKeys{"00300000", nullptr, "PROTVER=40.00", gnss::ModelGenericUblox,
                                true};

struct SystemKeyCase {
  const char* name;
  Identity who;
  std::vector<KeyValue> store; // the receiver's own keys beyond its defaults
  uint32_t toggle;             // the buttons the user clicks
  Bytes set;                   // the selection CFG-VALSET
};

// Both bands on, as a ZED-F9P ships, GLONASS and QZSS included.
const std::vector<KeyValue> kF9Both = {
    {sig::GpsL2C, 1}, {sig::GalE5b, 1}, {sig::BdsB2I, 1}, {sig::QzssL2C, 1}, {sig::QzssL1S, 0},
    {sig::GloL2, 1},  {sig::Glo, 1},    {sig::QzssL1CA, 1}};

// The selection keys of a u-blox 9, every one on except those given.
Bytes Model9Set(std::vector<uint32_t> off) {
  using namespace sig;
  std::vector<KeyValue> items;
  for (uint32_t key :
       {GpsL1CA, Gps, SbasL1CA, Sbas, GalE1, Gal, BdsB1I, Bds, QzssL1CA, Qzss, GloL1, Glo}) {
    const bool isOff = std::find(off.begin(), off.end(), key) != off.end();
    items.push_back({key, isOff ? 0u : 1u});
  }
  return ValSet(items);
}

// A CFG-VALSET's items as "key=value ...", keys in hex, for readable failures.
std::string ValSetText(const Bytes& f) {
  if (f.size() < 12 || f[2] != 0x06 || f[3] != 0x8A) return "(not a CFG-VALSET)";
  std::string text;
  char item[32];
  for (size_t at = 10; at + 4 <= f.size() - 2;) {
    const uint32_t key = uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 |
                         uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
    const size_t n = ValueSize(key);
    if (!n || at + 4 + n > f.size() - 2) return text + "(cut)";
    std::snprintf(item, sizeof item, "%08X=%u ", key, unsigned(f[at + 4]));
    text += item;
    at += 4 + n;
  }
  return text;
}

} // namespace

TEST(gnssUBXSignalButtons, SystemKeysFollowTheSignalsSent) {
  using namespace sig;
  std::vector<KeyValue> galileoOnE5bOnly = kF9Both;
  galileoOnE5bOnly.push_back({GalE1, 0});
  const SystemKeyCase cases[] = {
      {"ZED-F9P: Galileo E1 unticked switches Galileo off, E5b read back or not", kZedF9P,
       kF9Both, Bits({S::SelGalileoE1}), Model9Set({GalE1, Gal})},
      {"ZED-F9P: GLONASS L1 unticked switches GLONASS off", kZedF9P, kF9Both,
       Bits({S::SelGlonassL1}), Model9Set({GloL1, Glo})},
      {"ZED-F9P: BeiDou B1I unticked switches BeiDou off", kZedF9P, kF9Both,
       Bits({S::SelBeiDouB1I}), Model9Set({BdsB1I, Bds})},
      {"ZED-F9P: QZSS L1C/A unticked switches QZSS off", kZedF9P, kF9Both,
       Bits({S::SelQzssL1CA}), Model9Set({QzssL1CA, Qzss})},
      {"ZED-F9P: GPS L1C/A unticked switches GPS off", kZedF9P, kF9Both, Bits({S::SelGpsL1CA}),
       Model9Set({GpsL1CA, Gps})},
      // A system whose buttons the user leaves alone keeps its key as read
      // back, a hidden band included.
      {"ZED-F9P: Galileo on E5b alone, its button left alone, stays on", kZedF9P,
       galileoOnE5bOnly, Bits({S::SelSBAS}), Model9Set({SbasL1CA, Sbas, GalE1})},
      {"ZED-F9P: Galileo E1 ticked again switches Galileo on", kZedF9P, galileoOnE5bOnly,
       Bits({S::SelGalileoE1}), Model9Set({})},
      // Models whose view shows the second band send its key, and their
      // system keys follow it as before.
      {"ZED-F9R: the second band unticked, the systems stay on the first", kZedF9R,
       {{Glo, 1}, {QzssL1CA, 1}}, Bits({S::SelGalileoE5b}),
       ValSet({{GpsL1CA, 1}, {GpsL2C, 0}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1},
               {GalE5b, 0}, {Gal, 1}, {BdsB1I, 1}, {BdsB2I, 0}, {Bds, 1}, {QzssL1CA, 1},
               {QzssL1S, 1}, {QzssL2C, 0}, {Qzss, 1}, {GloL1, 1}, {GloL2, 0}, {Glo, 1}})},
      {"NEO-F10N: BeiDou stays on B1C and B2a without B1I", kNeoF10N, {{QzssL1CA, 1}},
       Bits({S::SelGalileoE1}),
       ValSet({{GpsL1CA, 1}, {GpsL5, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 0},
               {GalE5a, 0}, {Gal, 0}, {BdsB1C, 1}, {BdsB2a, 1}, {Bds, 1}, {QzssL1CA, 1},
               {QzssL1S, 1}, {QzssL5, 1}, {Qzss, 1}, {NavicL5, 1}, {Navic, 1}})},
      {"u-blox 10: BeiDou stays on B1C with B1I off", kUblox10, {{BdsB1I, 0}},
       Bits({S::SelGlonassL1}),
       ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1}, {Gal, 1},
               {BdsB1C, 1}, {BdsB1I, 0}, {Bds, 1}, {QzssL1CA, 0}, {QzssL1S, 1}, {Qzss, 1},
               {GloL1, 1}, {Glo, 1}})},
      // Sent no BeiDou signal key, the system follows its one button.
      {"keys of an unnamed family: BeiDou B1I ticked switches BeiDou on", kGenericKeys, {},
       Bits({S::SelBeiDouB1I}),
       ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1}, {Gal, 1},
               {Bds, 1}, {QzssL1CA, 0}, {Qzss, 0}})},
      {"keys of an unnamed family: BeiDou on B1C alone stays on when Galileo E1 is unticked",
       kGenericKeys, {{BdsB1C, 1}, {BdsB1I, 0}}, Bits({S::SelGalileoE1}),
       ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 0}, {Gal, 0},
               {Bds, 1}, {QzssL1CA, 0}, {Qzss, 0}})},
      {"keys of an unnamed family: BeiDou B1I unticked switches BeiDou off, B1C read back",
       kGenericKeys, {{BdsB1C, 1}, {BdsB1I, 1}}, Bits({S::SelBeiDouB1I}),
       ValSet({{GpsL1CA, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1}, {GalE1, 1}, {Gal, 1},
               {Bds, 0}, {QzssL1CA, 0}, {Qzss, 0}})},
  };
  for (const SystemKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.who);
    for (const KeyValue& kv : c.store) b.rx.store[kv.key] = kv.value;
    b.Configure();
    // The view passes every button, hidden ones as read back.
    Select(b.d, b.d.SelectionBits() ^ c.toggle);
    b.Tick();
    ASSERT_FALSE(b.rx.sent.empty());
    EXPECT_EQ(ValSetText(b.rx.sent[0]), ValSetText(c.set));
    EXPECT_EQ(b.rx.sent[0], c.set);
    EXPECT_EQ(b.states, (std::vector<int>{17, 18, 0}));
  }
}

// What the receiver then tracks: a system whose buttons are all off is off,
// and the buttons read back show it so.
TEST(gnssUBXSignalButtons, ZedF9PTracksWhatItsButtonsShow) {
  struct Case {
    const char* name;
    uint32_t button;
    uint32_t systemKey;
  };
  const Case cases[] = {
      {"Galileo E1", S::SelGalileoE1, sig::Gal},
      {"GLONASS L1", S::SelGlonassL1, sig::Glo},
      {"BeiDou B1I", S::SelBeiDouB1I, sig::Bds},
      {"QZSS L1C/A", S::SelQzssL1CA, sig::Qzss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(kZedF9P);
    for (const KeyValue& kv : kF9Both) b.rx.store[kv.key] = kv.value;
    b.Configure();
    const uint32_t before = b.d.SelectionBits();
    ASSERT_TRUE(before >> c.button & 1);
    Select(b.d, before & ~(1u << c.button));
    b.Tick();
    EXPECT_EQ(b.rx.store[c.systemKey], 0u);
    EXPECT_EQ(b.d.SelectionBits() & (1u << c.button), 0u);
  }
}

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

// A refused wish whose read-back is lost goes back to what the receiver was
// last read to have, also when that read came while a wish waited.
TEST(gnssUBXSignalButtons, RefusalGoesBackToTheLastRead) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    const char* name;
    Identity who;
    // Drives the receiver up to the refusal; returns what it then has.
    std::function<uint32_t(Bench&)> run;
  };
  auto signalSet = [](uint8_t cls, uint8_t id, const Bytes& p) {
    return cls == 0x06 && id == 0x8A && p.size() >= 8 && p[6] == 0x31 && p[7] == 0x10;
  };
  auto signalPoll = [](const Bytes& f) {
    return f[2] == 0x06 && f[3] == 0x8B && f.size() == 16 && f[10] == 0xFF && f[11] == 0xFF;
  };
  const Case cases[] = {
      {"NEO-M9N: a wish raised while the configuration reads the selection", kNeoM9N,
       [&](Bench& b) {
         bool wished = false;
         b.rx.alter = [&](size_t index, std::vector<Bytes>&) {
           if (wished || !signalPoll(b.rx.sent[index])) return;
           wished = true; // the sequence's read: the user clicks GLONASS L1 meanwhile
           Select(b.d, b.d.SelectionBits() | Bits({S::SelGlonassL1}));
         };
         auto refused = std::make_shared<bool>(false);
         b.rx.take = [=](uint8_t cls, uint8_t id, const Bytes& p) {
           if (signalSet(cls, id, p)) *refused = true;
           if (*refused && cls == 0x06 && (id == 0x8A || id == 0x8B))
             return id == 0x8A ? Take::Refuse : Take::Ignore;
           return Take::Normal;
         };
         b.d.Probe();
         b.rx.Run(b.d);
         EXPECT_TRUE(wished && *refused);
         b.rx.alter = nullptr;
         return Bits({S::SelGpsL1CA, S::SelSBAS, S::SelGalileoE1, S::SelBeiDouB1I});
       }},
      {"NEO-M9N: an accepted wish read back after a newer click, the newer refused", kNeoM9N,
       [&](Bench& b) {
         b.Configure();
         const uint32_t accepted = b.d.SelectionBits() & ~Bits({S::SelGalileoE1});
         auto sets = std::make_shared<int>(0);
         b.rx.take = [=](uint8_t cls, uint8_t id, const Bytes& p) {
           if (signalSet(cls, id, p) && ++*sets == 2) return Take::Refuse;
           return *sets == 2 && cls == 0x06 && id == 0x8B ? Take::Ignore : Take::Normal;
         };
         b.rx.alter = [&](size_t index, std::vector<Bytes>&) {
           if (*sets == 1 && signalPoll(b.rx.sent[index]))
             Select(b.d, accepted & ~Bits({S::SelSBAS}));
         };
         Select(b.d, accepted);
         b.Tick();
         EXPECT_EQ(*sets, 2);
         b.rx.alter = nullptr;
         return accepted;
       }},
      {"u-blox 8: SBAS switched off by another, seen in the reply to the selection's poll",
       kUblox8,
       [&](Bench& b) {
         b.Configure();
         const uint32_t before = b.d.SelectionBits();
         b.rx.gnssBlocks[1].flags &= ~1u; // SBAS
         // The selection's poll answered, the setting refused, the read-back lost.
         b.rx.take = [polls = 0](uint8_t cls, uint8_t id, const Bytes& p) mutable {
           if (cls != 0x06 || id != 0x3E) return Take::Normal;
           if (!p.empty()) return Take::Refuse;
           return ++polls == 1 ? Take::Normal : Take::Ignore;
         };
         Select(b.d, before | Bits({S::SelGalileoE1}));
         return before & ~Bits({S::SelSBAS});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.who);
    const uint32_t has = c.run(b);
    for (int tick = 0; tick < 6; ++tick) {
      b.d.nowNs += gnssUBX::StepBoundNs;
      b.Tick();
    }
    EXPECT_EQ(b.d.state, gnssUBX::Idle);
    EXPECT_EQ(b.d.selectionRequest.load(), 0);
    EXPECT_EQ(b.d.SelectionBits(), has) << std::hex << b.d.SelectionBits() << " " << has;
  }
}

// CFG-GNSS: a click between the reply to the selection's poll and the poll's
// ACK is a newer wish. It is served, not given up.
TEST(gnssUBXSignalButtons, NewerWishBetweenPollReplyAndAckIsServed) {
  using Take = ScriptedReceiver::Take;
  Bench b(kUblox8);
  b.Configure();
  b.rx.take = [](uint8_t cls, uint8_t id, const Bytes& p) {
    return cls == 0x06 && id == 0x3E && p.empty() ? Take::Ignore : Take::Normal;
  };
  const uint32_t wish1 = b.d.SelectionBits() | Bits({S::SelGalileoE1});
  Select(b.d, wish1);
  b.Tick();
  ASSERT_EQ(b.d.state, gnssUBX::WaitSelectionGNSS);
  b.d.Feed(Frame(0x06, 0x3E, CfgGnss(b.rx.gnssBlocks))); // the poll's reply
  const uint32_t wish2 = wish1 & ~Bits({S::SelSBAS});
  Select(b.d, wish2);
  b.rx.take = nullptr;
  b.d.Feed(Ack(0x3E, true)); // the poll's ACK
  EXPECT_EQ(b.d.SelectionBits(), wish2);
  for (int tick = 0; tick < 4; ++tick) b.Tick();
  EXPECT_EQ(b.d.state, gnssUBX::Idle);
  EXPECT_EQ(b.d.SelectionBits(), wish2);
  EXPECT_EQ(b.rx.gnssBlocks[1].flags & 1, 0u); // SBAS
  EXPECT_EQ(b.rx.gnssBlocks[2].flags & 1, 1u); // Galileo
}

namespace {

// A ZED-F9T: the u-blox 9 family without a module of its own, like the F9P.
constexpr Identity kZedF9T{"00190000", "MOD=ZED-F9T", "PROTVER=29.20", gnss::ModelUblox9, true};

// What the receiver tracks: each signal whose key and whose system's key
// are on, under the signal's key; for a receiver configured by CFG-GNSS
// each block's enable flag under GnssBlockKey(gnssId).
constexpr uint32_t GnssBlockKey(uint8_t gnssId) { return 0x3E00u + gnssId; }
struct SignalOfSystem {
  uint32_t signal, system;
};
constexpr SignalOfSystem kSignalsOfSystems[] = {
    {sig::GpsL1CA, sig::Gps},   {sig::GpsL2C, sig::Gps},     {sig::GpsL5, sig::Gps},
    {sig::SbasL1CA, sig::Sbas}, {sig::GalE1, sig::Gal},      {sig::GalE5a, sig::Gal},
    {sig::GalE5b, sig::Gal},    {sig::BdsB1I, sig::Bds},     {sig::BdsB2I, sig::Bds},
    {sig::BdsB1C, sig::Bds},    {sig::BdsB2a, sig::Bds},     {sig::QzssL1CA, sig::Qzss},
    {sig::QzssL1S, sig::Qzss},  {sig::QzssL2C, sig::Qzss},   {sig::QzssL5, sig::Qzss},
    {sig::GloL1, sig::Glo},     {sig::GloL2, sig::Glo},      {sig::NavicL5, sig::Navic},
};
constexpr uint8_t kGnssGps = 0, kGnssSbas = 1, kGnssGalileo = 2, kGnssBeiDou = 3, kGnssQzss = 5,
                  kGnssGlonass = 6;

std::map<uint32_t, uint64_t> Tracked(const ScriptedReceiver& rx) {
  std::map<uint32_t, uint64_t> keys;
  if (!rx.who.keys) {
    for (const GnssBlock& b : rx.gnssBlocks) keys[GnssBlockKey(b.gnssId)] = b.flags & 1;
    return keys;
  }
  auto on = [&](uint32_t key) {
    const auto it = rx.store.find(key);
    return it != rx.store.end() && it->second != 0;
  };
  for (const SignalOfSystem& s : kSignalsOfSystems)
    if (rx.store.count(s.signal)) keys[s.signal] = on(s.signal) && on(s.system) ? 1 : 0;
  return keys;
}

std::string TrackedText(const std::map<uint32_t, uint64_t>& keys) {
  std::string text;
  char item[32];
  for (const auto& [key, value] : keys) {
    std::snprintf(item, sizeof item, "%08X=%u ", key, unsigned(value));
    text += item;
  }
  return text;
}

} // namespace

// Clicks one after another, each served before the next, as a user makes
// them: the receiver ends up changed in the keys of the buttons clicked and
// of what the model's rules tie to them, and in nothing else. On the
// ZED-F9R a click that touches no second-band button keeps the second band.
TEST(gnssUBXSignalButtons, ClicksChangeOnlyWhatTheyTouch) {
  using namespace sig;
  struct Case {
    const char* name;
    Identity who;
    std::vector<KeyValue> store;    // the receiver's own keys beyond its defaults
    std::vector<uint32_t> clicks;   // each the buttons toggled by one click
    std::vector<KeyValue> changed;  // the signals it then tracks otherwise
  };
  // A ZED-F9R as it ships: both bands of every system on.
  const std::vector<KeyValue> f9r = {{Glo, 1}, {QzssL1CA, 1}};
  // GPS unticked: QZSS goes with it, and its second band with each.
  const std::vector<KeyValue> f9rGpsOff = {{GpsL1CA, 0}, {GpsL2C, 0}, {QzssL1CA, 0},
                                           {QzssL2C, 0}};
  auto plus = [](std::vector<KeyValue> a, const std::vector<KeyValue>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"ZED-F9R: GPS L1C/A unticked, then SBAS unticked", kZedF9R, f9r,
       {Bits({S::SelGpsL1CA}), Bits({S::SelSBAS})},
       plus(f9rGpsOff, {{SbasL1CA, 0}})},
      // SBAS rides on GPS or Galileo.
      {"ZED-F9R: GPS L1C/A unticked, then Galileo E1 unticked", kZedF9R, f9r,
       {Bits({S::SelGpsL1CA}), Bits({S::SelGalileoE1})},
       plus(f9rGpsOff, {{GalE1, 0}, {GalE5b, 0}, {SbasL1CA, 0}})},
      {"ZED-F9R: GPS L1C/A and Galileo E1 unticked, then Galileo E1 ticked again", kZedF9R,
       f9r, {Bits({S::SelGpsL1CA}), Bits({S::SelGalileoE1}), Bits({S::SelGalileoE1})},
       plus(f9rGpsOff, {{SbasL1CA, 0}})},
      {"ZED-F9R: GPS L1C/A unticked and ticked again", kZedF9R, f9r,
       {Bits({S::SelGpsL1CA}), Bits({S::SelGpsL1CA})}, {}},
      {"ZED-F9R: the second band off stays off when SBAS is unticked", kZedF9R,
       plus(f9r, {{GpsL2C, 0}, {GalE5b, 0}, {BdsB2I, 0}, {QzssL2C, 0}, {GloL2, 0}}),
       {Bits({S::SelSBAS})}, {{SbasL1CA, 0}}},
      {"ZED-F9R: GPS L2C unticked takes the second band of every system", kZedF9R, f9r,
       {Bits({S::SelGpsL2C})},
       {{GpsL2C, 0}, {QzssL2C, 0}, {GalE5b, 0}, {GloL2, 0}, {BdsB2I, 0}}},
      // One button per system: GPS unticked is GPS off, both bands.
      {"ZED-F9P: GPS L1C/A unticked, then SBAS unticked", kZedF9P, kF9Both,
       {Bits({S::SelGpsL1CA}), Bits({S::SelSBAS})},
       {{GpsL1CA, 0}, {GpsL2C, 0}, {SbasL1CA, 0}}},
      {"ZED-F9T: GPS L1C/A unticked, then Galileo E1 unticked", kZedF9T, kF9Both,
       {Bits({S::SelGpsL1CA}), Bits({S::SelGalileoE1})},
       {{GpsL1CA, 0}, {GpsL2C, 0}, {GalE1, 0}, {GalE5b, 0}}},
      {"NEO-M9N: GPS L1C/A unticked, then SBAS unticked", kNeoM9N, {},
       {Bits({S::SelGpsL1CA}), Bits({S::SelSBAS})}, {{GpsL1CA, 0}, {SbasL1CA, 0}}},
      {"MAX-M10S: GPS L1C/A unticked, then SBAS unticked", kMaxM10S, {},
       {Bits({S::SelGpsL1CA}), Bits({S::SelSBAS})}, {{GpsL1CA, 0}, {SbasL1CA, 0}}},
      {"u-blox 8: GPS unticked (QZSS goes with it), then SBAS unticked", kUblox8, {},
       {Bits({S::SelGpsL1CA}), Bits({S::SelSBAS})},
       {{GnssBlockKey(kGnssGps), 0}, {GnssBlockKey(kGnssQzss), 0},
        {GnssBlockKey(kGnssSbas), 0}}},
      {"u-blox 8: GPS unticked, then Galileo ticked", kUblox8, {},
       {Bits({S::SelGpsL1CA}), Bits({S::SelGalileoE1})},
       {{GnssBlockKey(kGnssGps), 0}, {GnssBlockKey(kGnssQzss), 0},
        {GnssBlockKey(kGnssGalileo), 1}}},
  };
  static_assert(kGnssBeiDou != kGnssGlonass, "the blocks the u-blox 8 rows leave alone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.who);
    for (const KeyValue& kv : c.store) b.rx.store[kv.key] = kv.value;
    b.Configure();
    std::map<uint32_t, uint64_t> expected = Tracked(b.rx);
    for (const KeyValue& kv : c.changed) {
      ASSERT_EQ(expected.count(kv.key), 1u) << std::hex << kv.key;
      expected[kv.key] = kv.value;
    }
    for (uint32_t toggle : c.clicks) {
      // The view passes every button, hidden ones as read back.
      Select(b.d, b.d.SelectionBits() ^ toggle);
      b.Tick();
      ASSERT_EQ(b.d.state, gnssUBX::Idle);
    }
    EXPECT_EQ(TrackedText(Tracked(b.rx)), TrackedText(expected));
  }
}

// CFG-GNSS: a click, the receiver's reply to the selection's poll, perhaps a
// second click, and then the poll's ACK, or none. Whatever the user asked
// last reaches the receiver, also when the ACK is lost; only a refusal
// gives it up.
TEST(gnssUBXSignalButtons, WishAfterThePollsReplyIsServed) {
  using Take = ScriptedReceiver::Take;
  enum class PollAck { Arrives, Lost, Refused };
  struct Case {
    const char* name;
    bool second; // a second click after the reply
    PollAck ack; // of the poll
  };
  const Case cases[] = {
      {"one click, the ACK arrives", false, PollAck::Arrives},
      {"one click, the ACK lost", false, PollAck::Lost},
      {"a second click, the ACK arrives", true, PollAck::Arrives},
      {"a second click, the ACK lost", true, PollAck::Lost},
      {"a second click, the poll refused", true, PollAck::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(kUblox8);
    b.Configure();
    const uint32_t before = b.d.SelectionBits();
    const auto blocksBefore = b.rx.gnssBlocks;
    // The selection's poll: its reply and ACK come from the test.
    b.rx.take = [](uint8_t cls, uint8_t id, const Bytes& p) {
      return cls == 0x06 && id == 0x3E && p.empty() ? Take::Ignore : Take::Normal;
    };
    const uint32_t wish1 = before | Bits({S::SelGalileoE1});
    Select(b.d, wish1);
    b.Tick();
    ASSERT_EQ(b.d.state, gnssUBX::WaitSelectionGNSS);
    b.d.Feed(Frame(0x06, 0x3E, CfgGnss(b.rx.gnssBlocks))); // the poll's reply
    const uint32_t wish2 = wish1 & ~Bits({S::SelSBAS});
    if (c.second) Select(b.d, wish2);
    b.rx.take = nullptr;
    if (c.ack == PollAck::Lost) {
      b.d.nowNs += gnssUBX::StepBoundNs;
    } else {
      b.d.Feed(Ack(0x3E, c.ack == PollAck::Arrives));
    }
    for (int tick = 0; tick < 4; ++tick) {
      b.Tick();
      b.d.nowNs += gnssUBX::StepBoundNs;
    }
    EXPECT_EQ(b.d.state, gnssUBX::Idle);
    EXPECT_EQ(b.d.selectionRequest.load(), 0);
    if (c.ack == PollAck::Refused) {
      EXPECT_EQ(b.d.SelectionBits(), before) << std::hex << b.d.SelectionBits();
      for (size_t i = 0; i < blocksBefore.size(); ++i)
        EXPECT_EQ(b.rx.gnssBlocks[i].flags, blocksBefore[i].flags) << "block " << i;
      continue;
    }
    const uint32_t wish = c.second ? wish2 : wish1;
    EXPECT_EQ(b.d.SelectionBits(), wish) << std::hex << b.d.SelectionBits();
    EXPECT_EQ(b.rx.gnssBlocks[1].flags & 1, c.second ? 0u : 1u); // SBAS
    EXPECT_EQ(b.rx.gnssBlocks[2].flags & 1, 1u);                 // Galileo
  }
}

// A wish whose setting goes unanswered (lost on its way, or taken with its
// ACK lost) and whose re-read is lost too: the buttons show what the
// receiver was last read to have, not the wish. GLONASS L1 ticked on a
// NEO-M9N, Galileo on a u-blox 8.
TEST(gnssUBXSignalButtons, AWishWithoutAnswerShowsTheLastRead) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    Identity who;
    uint32_t tick;
  };
  const Case cases[] = {{kNeoM9N, Bits({S::SelGlonassL1})}, {kUblox8, Bits({S::SelGalileoE1})}};
  for (const Case& c : cases) {
    for (bool taken : {false, true}) {
      SCOPED_TRACE(std::string(gnss::ModelName(c.who.model)) +
                   (taken ? ", taken, its ACK lost" : ", the setting lost"));
      Bench b(c.who);
      b.Configure();
      const uint32_t before = b.d.SelectionBits();
      ASSERT_EQ(before & c.tick, 0u);
      auto setting = [&](const Bytes& f) {
        return f[2] == 0x06 && (f[3] == 0x8A || (f[3] == 0x3E && f.size() > 8));
      };
      bool polled = false; // the u-blox 8's selection poll before its setting is answered
      b.rx.take = [&](uint8_t cls, uint8_t id, const Bytes& p) {
        if (cls != 0x06) return Take::Normal;
        if (id == 0x3E && p.empty() && !std::exchange(polled, true)) return Take::Normal;
        if (id == 0x8B || (id == 0x3E && p.empty())) return Take::Ignore; // re-reads lost
        if (!taken && (id == 0x8A || id == 0x3E)) return Take::Ignore;
        return Take::Normal;
      };
      b.rx.alter = [&](size_t index, std::vector<Bytes>& answers) {
        if (taken && setting(b.rx.sent[index])) answers.clear();
      };
      Select(b.d, before | c.tick);
      for (int tick = 0; tick < 6; ++tick) {
        b.Tick();
        b.d.nowNs += gnssUBX::StepBoundNs;
      }
      EXPECT_EQ(b.d.state, gnssUBX::Idle);
      EXPECT_EQ(b.d.selectionRequest.load(), 0);
      EXPECT_EQ(b.d.SelectionBits(), before) << std::hex << b.d.SelectionBits();
    }
  }
}
