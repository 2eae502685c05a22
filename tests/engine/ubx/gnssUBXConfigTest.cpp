// UBX identification and the configuration sequence, against a scripted
// receiver of each family and protocol generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "engine/ubx/gnssUBX.h"
#include "tests/engine/ubx/ubxFrames.h"
#include "tests/engine/ubx/ubxReceiver.h"

using namespace ubxtest;

namespace {

// What each receiver holds after its factory reset, as the decoder reads it.
const uint32_t kGnssDefault = Bits({S::SelGpsL1CA, S::SelSBAS, S::SelQzssL1CA, S::SelGlonassL1});
const uint32_t kKeysCommon = Bits({S::SelGpsL1CA, S::SelSBAS, S::SelGalileoE1});
const uint32_t kKeys9 = kKeysCommon | Bits({S::SelBeiDouB1I});
const uint32_t kKeysF9R =
    kKeysCommon | Bits({S::SelGpsL2C, S::SelGalileoE5b, S::SelBeiDouB1I, S::SelBeiDouB2I,
                        S::SelQzssL1S, S::SelQzssL2C});
const uint32_t kKeys10 = kKeysCommon | Bits({S::SelBeiDouB1C, S::SelBeiDouB1I, S::SelQzssL1S});
const uint32_t kKeysF10N =
    kKeysCommon | Bits({S::SelGpsL5, S::SelGalileoE5a, S::SelBeiDouB1C, S::SelBeiDouB2a,
                        S::SelQzssL1S, S::SelQzssL5, S::SelNavicL5});

struct SequenceCase {
  const char* name;
  Identity who;
  uint16_t version;   // protocol version read
  uint8_t satId;      // messages: NAV-SAT 0x35 or NAV-SVINFO 0x30
  bool navSig;        // messages: NAV-SIG switched on too
  uint16_t hostPort;  // keys: the MON-COMMS port we are connected to
  bool busySpi;       // keys: SPI, listed first, is busy as well
  uint8_t port;       // the decoder's port afterwards
  uint32_t selection; // read from the receiver
  int timePulse;      // the receiver's time-pulse setting
  float rate, duty;
};

// The receivers' time-pulse settings as read: variant 0 is 1 Hz with 100 ms;
// variant 1 is 4 Hz at 1/2 (CFG-TP5) or 10 Hz at 25 % (keys).
const SequenceCase kSequences[] = {
    // No CFG-GNSS: the poll is refused and the selection stays unknown.
    {"u-blox 6, 13.00", kUblox6, 0x0D00, 0x30, false, 0, false, 1, 0, 0, 1, 0.1f},
    {"u-blox 7, 14.00 (blank separator)", kUblox7, 0x0E00, 0x30, false, 0, false, 1, kGnssDefault,
     1, 4, 0.5f},
    {"u-blox 7 claiming 27.50", {"00070000", nullptr, "PROTVER=27.50", 7, true}, 0x1B32, 0, false,
     kUSB, false, 3, kKeysCommon, 0, 1, 0.1f},
    {"u-blox 8, 15.00: first with NAV-SAT", {"00080000", nullptr, "PROTVER=15.00", 8, false},
     0x0F00, 0x35, false, 0, false, 1, kGnssDefault, 1, 4, 0.5f},
    {"u-blox 8, 18.00", kUblox8, 0x1200, 0x35, false, 0, false, 1, kGnssDefault, 0, 1, 0.1f},
    {"u-blox 8 at 23.01 still by messages", {"00080000", nullptr, "PROTVER=23.01", 8, false},
     0x1701, 0x35, false, 0, false, 1, kGnssDefault, 1, 4, 0.5f},
    {"u-blox 8 claiming 32.01", {"00080000", nullptr, "PROTVER=32.01", 8, true}, 0x2001, 0, false,
     kI2C, false, 0, kKeysCommon, 1, 10, 0.25f},
    {"u-blox 9 at 23.01", {"00190000", nullptr, "PROTVER=23.01", 9, false}, 0x1701, 0x35, true, 0,
     false, 1, kGnssDefault, 0, 1, 0.1f},
    {"u-blox 9, 27.50", kUblox9, 0x1B32, 0, false, kUSB, false, 3, kKeys9, 1, 10, 0.25f},
    {"NEO-M9N at 18.00", {"00190000", "MOD=NEO-M9N", "PROTVER=18.00", 10, false}, 0x1200, 0x35,
     true, 0, false, 1, kGnssDefault, 1, 4, 0.5f},
    {"NEO-M9N, 32.01", kNeoM9N, 0x2001, 0, false, kUART1, false, 1, kKeys9, 0, 1, 0.1f},
    {"ZED-F9R at 23.01", {"00190000", "MOD=ZED-F9R", "PROTVER=23.01", 11, false}, 0x1701, 0x35,
     true, 0, false, 1, kGnssDefault, 0, 1, 0.1f},
    {"ZED-F9R, 34.10", kZedF9R, 0x220A, 0, false, kUART2, false, 2, kKeysF9R, 1, 10, 0.25f},
    {"u-blox 10 at 14.00: NAV-SVINFO and NAV-SIG", {"000A0000", nullptr, "PROTVER 14.00", 12, false},
     0x0E00, 0x30, true, 0, false, 1, kGnssDefault, 1, 4, 0.5f},
    {"u-blox 10, 34.10", kUblox10, 0x220A, 0, false, kI2C, false, 0, kKeys10, 0, 1, 0.1f},
    {"MAX-M10S at 18.00", {"000A0000", "MOD=MAX-M10S", "PROTVER=18.00", 13, false}, 0x1200, 0x35,
     true, 0, false, 1, kGnssDefault, 0, 1, 0.1f},
    {"MAX-M10S, 34.10, SPI busy too", kMaxM10S, 0x220A, 0, false, kUART1, true, 1, kKeys10, 1, 10,
     0.25f},
    {"NEO-F10N at 23.01", {"000A0000", "MOD=NEO-F10N", "PROTVER=23.01", 14, false}, 0x1701, 0x35,
     true, 0, false, 1, kGnssDefault, 1, 4, 0.5f},
    {"NEO-F10N, 34.10", kNeoF10N, 0x220A, 0, false, kUSB, false, 3, kKeysF10N, 0, 1, 0.1f},
};

// CFG-xxxOUTPROT-UBX of I2C, UART1, UART2, USB; -NMEA is the next key.
constexpr uint32_t kOutProtUbx[] = {0x10720001, 0x10740001, 0x10760001, 0x10780001};

std::vector<Bytes> ExpectedFrames(const SequenceCase& c) {
  // The port's output becomes UBX only after the messages are on.
  if (!c.who.keys) {
    std::vector<Bytes> f = {kMonVerPollFrame, Frame(0x06, 0x00, {0x01}), kCfgGnssPoll,
                            CfgMsg(0x01, 0x04), CfgMsg(0x01, 0x02), CfgMsg(0x01, c.satId)};
    if (c.navSig) f.push_back(CfgMsg(0x01, 0x43));
    f.insert(f.end(), {CfgMsg(0x01, 0x21), CfgMsg(0x01, 0x12), CfgMsg(0x0D, 0x01),
                       Frame(0x06, 0x00, PrtUart(1, 0x0001)), kCfgTP5Poll});
    return f;
  }
  const uint32_t out = kOutProtUbx[c.port];
  std::vector<KeyValue> msgs;
  // CFG-MSGOUT of NAV-DOP, -POSLLH, -SAT, -SIG, -TIMEUTC, -VELNED, TIM-TP.
  for (uint32_t key : {0x20910038u, 0x20910029u, 0x20910015u, 0x20910345u, 0x2091005Bu,
                       0x20910042u, 0x2091017Du})
    msgs.push_back({key + c.port, 1});
  return {kMonVerPollFrame,
          kMonCommsPoll,
          kMonCommsPoll,
          ValGetPoll({0x0031FFFF}),
          ValSet(msgs),
          ValSet({{out, 1}, {out + 1, 0}}),
          ValGetPoll(kTimePulseKeys)};
}

std::vector<int> ExpectedStates(const SequenceCase& c) {
  if (c.who.keys) return {1, 2, 3, 6, 13, 5, 14, 0};
  std::vector<int> s = {1, 4, 6, 7, 8, 9};
  if (c.navSig) s.push_back(10);
  s.insert(s.end(), {11, 12, 13, 5, 14, 0});
  return s;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

} // namespace

// Every receiver walked through the whole sequence: answers as whole frames,
// byte by byte, and with periodic output in front of every answer.
TEST(gnssUBXConfig, SequencePerReceiver) {
  enum Mode { Whole, Bytewise, Chatty };
  for (const SequenceCase& c : kSequences) {
    for (Mode mode : {Whole, Bytewise, Chatty}) {
      SCOPED_TRACE(std::string(c.name) + (mode == Whole ? "" : mode == Bytewise ? ", bytewise"
                                                                                 : ", chatty"));
      TestUBX d;
      ScriptedReceiver rx(c.who);
      rx.TimePulseVariant(c.timePulse);
      rx.hostPort = c.hostPort;
      rx.chatty = mode == Chatty;
      if (c.busySpi) {
        rx.commsPorts = {kSPI, kI2C, kUART1, kUART2, kUSB};
        rx.spiTraffic = true;
      }
      rx.Attach(d);
      int decoded = 0;
      d.OnDecoded = [&] { ++decoded; };

      d.Probe();
      std::vector<int> states = {d.state};
      rx.Run(d, &states, mode == Bytewise);

      // Output in front of the answers, the MON-VER reply's too, asks for
      // nothing more.
      const std::vector<Bytes> expected = ExpectedFrames(c);
      ASSERT_EQ(rx.sent.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Hex(rx.sent[i]), Hex(expected[i])) << "frame " << i;
      EXPECT_EQ(states, ExpectedStates(c));
      EXPECT_EQ(d.state, gnssUBX::Idle);
      EXPECT_EQ(d.model, c.who.model);
      EXPECT_EQ(d.protocolVersion, c.version);
      EXPECT_EQ(d.port, c.port);
      EXPECT_EQ(d.SelectionBits(), c.selection);
      EXPECT_FLOAT_EQ(d.rate.load(), c.rate);
      EXPECT_FLOAT_EQ(d.duty.load(), c.duty);
      // MON-VER, the signals where they are read and the time pulse where
      // it is read, each once; the DOPs of the chatty run add more.
      if (mode != Chatty) {
        EXPECT_EQ(decoded, 1 + (c.who.model == gnss::ModelGenericUblox ? 0 : 1) +
                               (std::isnan(c.rate) ? 0 : 1));
      }
      // UBX only, with the messages on.
      EXPECT_FALSE(rx.NmeaOut());
      EXPECT_TRUE(rx.UbxMessagesOut());
    }
  }
}

// A receiver that refuses a step it cannot do: the step is skipped and the
// sequence ends idle. The port's output becomes UBX only once UBX messages
// are on, so that it never ends with nothing to say.
TEST(gnssUBXConfig, RefusedStepsAreSkipped) {
  using Take = ScriptedReceiver::Take;
  auto key = [](const Bytes& p) -> uint32_t {
    return p.size() < 8 ? 0 : uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                                  uint32_t(p[7]) << 24;
  };
  struct Case {
    const char* name;
    Identity who;
    std::function<bool(uint8_t id, const Bytes& p)> refuses; // CFG id and payload
    bool nmea, ubx; // what the port puts out afterwards
    bool pulseRead = true;
  };
  const Case cases[] = {
      {"u-blox 8: every CFG-MSG", kUblox8, [](uint8_t id, const Bytes&) { return id == 0x01; },
       true, false},
      {"u-blox 8: NAV-SAT alone", kUblox8,
       [](uint8_t id, const Bytes& p) { return id == 0x01 && p.size() == 3 && p[1] == 0x35; },
       false, true},
      {"u-blox 8: the port setting", kUblox8,
       [](uint8_t id, const Bytes& p) { return id == 0x00 && p.size() == 20; }, true, true},
      {"u-blox 8: the port poll", kUblox8,
       [](uint8_t id, const Bytes& p) { return id == 0x00 && p.size() == 1; }, true, true},
      {"u-blox 8: the CFG-GNSS poll", kUblox8, [](uint8_t id, const Bytes&) { return id == 0x3E; },
       false, true},
      {"u-blox 8: the CFG-TP5 poll", kUblox8, [](uint8_t id, const Bytes&) { return id == 0x31; },
       false, true, false},
      {"NEO-M9N: the message keys", kNeoM9N,
       [&](uint8_t id, const Bytes& p) { return id == 0x8A && key(p) >> 16 == 0x2091; }, true,
       false},
      {"NEO-M9N: the output-protocol keys", kNeoM9N,
       [&](uint8_t id, const Bytes& p) { return id == 0x8A && key(p) >> 16 == 0x1074; }, true,
       true},
      {"NEO-M9N: every CFG-VALGET", kNeoM9N, [](uint8_t id, const Bytes&) { return id == 0x8B; },
       false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    ScriptedReceiver rx(c.who);
    rx.Attach(d);
    int refused = 0;
    rx.take = [&](uint8_t cls, uint8_t id, const Bytes& p) {
      if (cls != 0x06 || !c.refuses(id, p)) return Take::Normal;
      ++refused;
      return Take::Refuse;
    };
    d.Probe();
    rx.Run(d);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_EQ(rx.NmeaOut(), c.nmea);
    EXPECT_EQ(rx.UbxMessagesOut(), c.ubx);
    // The sequence went on to the time pulse and read it, unless it was
    // refused: then nothing is taken as the receiver's.
    if (c.pulseRead) {
      EXPECT_FLOAT_EQ(d.rate.load(), 1);
    } else {
      EXPECT_TRUE(std::isnan(d.rate.load())) << d.rate.load();
    }
  }
}

// Each frame of the sequence refused, or never answered, in turn: a refused
// one is skipped; one never answered holds the sequence until its step's
// bound has passed (the clock stands still here). Either way the port is
// left putting out NMEA or UBX messages.
TEST(gnssUBXConfig, NoStepLeavesThePortSilent) {
  using Take = ScriptedReceiver::Take;
  for (const Identity& who : {kUblox6, kUblox7, kUblox8, kNeoM9N, kZedF9R, kNeoF10N}) {
    size_t frames = 0; // of the sequence undisturbed
    {
      TestUBX d;
      ScriptedReceiver rx(who);
      rx.Attach(d);
      d.Probe();
      rx.Run(d);
      ASSERT_EQ(d.state, gnssUBX::Idle);
      frames = rx.sent.size();
    }
    for (size_t k = 0; k < frames; ++k) {
      for (Take how : {Take::Refuse, Take::Ignore}) {
        SCOPED_TRACE(std::string(who.hw) + " " + (who.mod ? who.mod : "") + ", frame " +
                     std::to_string(k) + (how == Take::Refuse ? " refused" : " unanswered"));
        TestUBX d;
        ScriptedReceiver rx(who);
        rx.Attach(d);
        size_t n = 0;
        bool cfg = false;
        rx.take = [&](uint8_t cls, uint8_t, const Bytes&) {
          if (n++ != k) return Take::Normal;
          cfg = cls == 0x06;
          return how;
        };
        d.Probe();
        rx.Run(d);
        EXPECT_TRUE(rx.NmeaOut() || rx.UbxMessagesOut());
        // A receiver does not refuse a MON poll: it leaves it unanswered.
        if (how == Take::Refuse && cfg) {
          EXPECT_EQ(d.state, gnssUBX::Idle);
        }
      }
    }
  }
}

// One answer lost on the way, corrupted, or the frame refused, at each step
// of the configuration and of the view's requests after it, on both paths.
// A step whose answer does not come counts as refused once its bound has
// passed, an acknowledgement without its reply at once, and the sequence
// goes on as after a refusal: every row ends idle, with navigation output
// on, the requests taken, and a spectrum request served.
TEST(gnssUBXConfig, OneAnswerMissingAtAnyStep) {
  using Take = ScriptedReceiver::Take;
  enum class Fault { None, Lost, Corrupted, Refused };
  struct Path {
    const char* name;
    Identity who;
  };
  const Path paths[] = {
      {"messages", {"00190000", "MOD=NEO-M9N", "PROTVER=18.00", gnss::ModelNeoM9N, false}},
      {"keys", kNeoM9N},
  };
  const uint32_t wish = Bits({S::SelGpsL1CA, S::SelGalileoE1, S::SelSBAS});

  struct Run {
    std::vector<Bytes> sent;       // by the decoder, up to the spectrum check
    std::vector<size_t> answers;   // how many answers each of them had
    std::vector<int> states;
    bool idle = false, navigation = false, spectrum = false;
    size_t pulseFrame = SIZE_MAX;  // which of 'sent' set the time pulse
    bool pulseTaken = false;       // the receiver has the view's time pulse
  };
  // The decoder against the receiver, one navigation epoch a second: the
  // configuration, then the user's signal selection and time pulse, then a
  // spectrum request; 'fault' hits answer j of the k-th frame sent.
  auto play = [&](const Path& path, size_t k, size_t j, Fault fault) {
    Run r;
    TestUBX d;
    ScriptedReceiver rx(path.who);
    rx.Attach(d);
    int spectra = 0;
    d.OnRFSpectrum = [&](uint64_t, const float*, uint64_t, double, double, float, float) {
      ++spectra;
    };
    rx.take = [&](uint8_t, uint8_t, const Bytes&) {
      return fault == Fault::Refused && rx.sent.size() - 1 == k ? Take::Refuse : Take::Normal;
    };
    rx.alter = [&](size_t index, std::vector<Bytes>& answers) {
      r.answers.push_back(answers.size());
      if (index != k || j >= answers.size()) return;
      if (fault == Fault::Lost) answers.erase(answers.begin() + static_cast<std::ptrdiff_t>(j));
      if (fault == Fault::Corrupted) answers[j][6] ^= 0x01; // its check fails
    };
    auto settle = [&] {
      for (int epoch = 0; epoch < 60; ++epoch) {
        rx.Run(d, &r.states);
        if (d.state == gnssUBX::Idle && !d.selectionRequest && !d.timePulseRequest) return;
        d.nowNs += 1000000000;
        rx.Epoch();
      }
    };
    d.Probe();
    settle();
    Select(d, wish);
    d.rate = 2;
    d.duty = 0.25f;
    d.TimePulseRequest();
    rx.Epoch(); // the requests are served between frames
    settle();
    r.sent = rx.sent;
    for (size_t i = 0; i < r.sent.size(); ++i) {
      const Bytes& f = r.sent[i];
      const bool tp5 = f[3] == 0x31 && f.size() == 40;
      const bool valset = f[3] == 0x8A && f.size() > 12 && f[10] == 0x23 && f[11] == 0x00 &&
                          f[12] == 0x05 && f[13] == 0x20;
      if (f[2] == 0x06 && (tp5 || valset)) r.pulseFrame = i;
    }
    if (path.who.keys) {
      r.pulseTaken = rx.store[tp::PulseDef] == 1 && rx.store[tp::Freq] == 2 &&
                     rx.store[tp::DutyLock] == F64Bits(25.0);
    } else {
      r.pulseTaken = rx.tp5.size() == 32 && rx.tp5[8] == 2 && rx.tp5[23] == 0x40;
    }
    r.idle = d.state == gnssUBX::Idle;
    r.navigation = rx.UbxMessagesOut();
    const size_t before = rx.sent.size();
    d.SpectrumRequest();
    rx.Epoch();
    rx.Run(d);
    r.spectrum = rx.sent.size() == before + 1 && rx.sent.back() == kMonSpanPollFrame &&
                 spectra == 1;
    return r;
  };

  for (const Path& path : paths) {
    const Run clean = play(path, SIZE_MAX, 0, Fault::None);
    ASSERT_TRUE(clean.idle && clean.navigation && clean.spectrum && clean.pulseTaken)
        << path.name;
    ASSERT_NE(clean.pulseFrame, SIZE_MAX);
    size_t rows = 0;
    for (size_t k = 0; k < clean.sent.size(); ++k) {
      for (Fault fault : {Fault::Lost, Fault::Corrupted, Fault::Refused}) {
        const size_t answers = fault == Fault::Refused ? 1 : clean.answers[k];
        for (size_t j = 0; j < answers; ++j) {
          const Bytes& f = clean.sent[k];
          char what[96];
          std::snprintf(what, sizeof what, "%s: frame %zu (%02X-%02X), %s%s", path.name, k, f[2],
                        f[3],
                        fault == Fault::Refused ? "refused"
                        : fault == Fault::Lost  ? "answer lost: "
                                                : "answer corrupted: ",
                        fault == Fault::Refused ? ""
                        : answers == 1          ? "the only one"
                        : j == 0                ? "the reply"
                                                : "the acknowledgement");
          SCOPED_TRACE(what);
          const Run r = play(path, k, j, fault);
          ++rows;
          EXPECT_TRUE(r.idle);
          EXPECT_TRUE(r.spectrum);
          // Refusing the one frame that switches every message on is
          // refusing navigation output.
          const bool allMessages = path.who.keys && f[3] == 0x8A && f.size() > 12 &&
                                   f[12] == 0x91 && f[13] == 0x20;
          EXPECT_EQ(r.navigation, !(fault == Fault::Refused && allMessages));
          // The time pulse reached the receiver unless its setting was refused.
          EXPECT_EQ(r.pulseTaken, !(fault == Fault::Refused && k == clean.pulseFrame));
        }
      }
    }
    EXPECT_GT(rows, 20u) << path.name;
  }
}

// The bound runs from the last frame sent, and it is seen when bytes come:
// an answer that comes before it is taken as ever.
TEST(gnssUBXConfig, StepBoundRunsFromTheLastFrameSent) {
  using Take = ScriptedReceiver::Take;
  for (const Identity& who : {kUblox8, kNeoM9N}) {
    SCOPED_TRACE(who.protver);
    TestUBX d;
    ScriptedReceiver rx(who);
    rx.Attach(d);
    // The time-pulse poll goes unanswered.
    rx.take = [](uint8_t cls, uint8_t id, const Bytes& p) {
      return cls == 0x06 && (id == 0x31 || (id == 0x8B && p.size() > 8)) ? Take::Ignore
                                                                          : Take::Normal;
    };
    d.nowNs = 5000;
    d.Probe();
    rx.Run(d);
    ASSERT_EQ(d.state, gnssUBX::WaitTimePulse);
    const size_t sent = rx.sent.size();
    d.nowNs += gnssUBX::StepBoundNs - 1;
    rx.Epoch();
    rx.Run(d);
    EXPECT_EQ(d.state, gnssUBX::WaitTimePulse);
    d.nowNs += 1;
    rx.Epoch();
    rx.Run(d);
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_EQ(rx.sent.size(), sent); // the step is given up, not asked again
  }
}

// A receiver that falls silent for 40 s from one set-up step on, on the
// owner's one-second tick, and then talks again as before (an epoch a
// second, taking every frame): the step goes again, and the set-up ends as
// it would have without the pause, its UBX output on and NMEA off, the
// signals and the time pulse read. A wish made during the pause is given
// up.
TEST(gnssUBXConfig, APauseAtAnySetUpStepLeavesTheSetUpWhole) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    const char* name;
    Identity who;
    uint8_t id;        // the CFG frame the pause begins with
    int occurrence;    // its first, second... of that id
  };
  const Case cases[] = {
      {"u-blox 8: port read", kUblox8, 0x00, 1},
      {"u-blox 8: signal read", kUblox8, 0x3E, 1},
      {"u-blox 8: first message", kUblox8, 0x01, 1},
      {"u-blox 8: fourth message", kUblox8, 0x01, 4},
      {"u-blox 8: output protocol", kUblox8, 0x00, 2},
      {"u-blox 8: pulse read", kUblox8, 0x31, 1},
      {"NEO-M9N: signal read", kNeoM9N, 0x8B, 1},
      {"NEO-M9N: message output", kNeoM9N, 0x8A, 1},
      {"NEO-M9N: output protocol", kNeoM9N, 0x8A, 2},
      {"NEO-M9N: pulse read", kNeoM9N, 0x8B, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    ScriptedReceiver rx(c.who);
    rx.Attach(d);
    bool quiet = false;
    int seen = 0;
    rx.take = [&](uint8_t cls, uint8_t id, const Bytes&) {
      if (cls == 0x06 && id == c.id && ++seen == c.occurrence) quiet = true;
      return quiet ? Take::Ignore : Take::Normal;
    };
    d.nowNs = 1000;
    d.Probe();
    rx.Run(d);
    ASSERT_TRUE(quiet) << "the pause never began";
    const gnssUBX::State paused = d.state;
    Select(d, d.SelectionBits() ^ Bits({S::SelGalileoE1}));
    for (int second = 0; second < 40; ++second) {
      // A wish made while the set-up waits cannot wait for it either.
      if (second == 20) Select(d, d.SelectionBits() ^ Bits({S::SelGalileoE1}));
      d.nowNs += 1000000000;
      d.Tick();
      rx.Run(d);
    }
    EXPECT_EQ(d.state, paused) << "the step was given up while the receiver was silent";
    EXPECT_EQ(d.selectionRequest.load(), 0) << "a wish outlived the pause";
    quiet = false;
    for (int second = 0; second < 30; ++second) {
      d.nowNs += 1000000000;
      rx.Epoch();
      rx.Run(d);
      d.Tick();
      rx.Run(d);
    }
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_TRUE(rx.UbxMessagesOut()) << "its UBX messages were never switched on";
    EXPECT_FALSE(rx.NmeaOut());
    EXPECT_TRUE(d.selectionKnown);
    EXPECT_FALSE(std::isnan(d.rate.load())) << "its time pulse was never read";
  }
}

// The one reply of the signal read at identification lost while the
// receiver talks: the set-up goes on without it, and the read is asked
// again at the pace of the step bound until it is answered, so that the
// signal buttons do not stay disabled. A receiver that refuses the read is
// not asked again.
TEST(gnssUBXConfig, ASignalReadLostAtIdentificationIsAskedAgain) {
  for (const Identity& who : {kUblox8, kNeoM9N, kUblox6}) {
    SCOPED_TRACE(who.protver);
    TestUBX d;
    ScriptedReceiver rx(who);
    rx.Attach(d);
    const uint8_t read = who.keys ? 0x8B : 0x3E;
    int reads = 0;
    rx.alter = [&](size_t index, std::vector<Bytes>& answers) {
      const Bytes& f = rx.sent[index];
      const bool signalRead = f[2] == 0x06 && f[3] == read && (!who.keys || f.size() == 16);
      if (signalRead && ++reads == 1) answers.clear();
    };
    d.nowNs = 1000;
    d.Probe();
    std::vector<int64_t> readsAt;
    for (int second = 0; second < 30; ++second) {
      const int before = reads;
      rx.Run(d);
      d.Tick();
      rx.Run(d);
      if (reads != before) readsAt.push_back(d.nowNs);
      d.nowNs += 1000000000;
      rx.Epoch();
    }
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_TRUE(rx.UbxMessagesOut());
    // Asked once again: answered, or refused (a u-blox 6 has none).
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(d.selectionKnown, who.model != gnss::ModelGenericUblox)
        << "the lost signal read was never asked again";
    ASSERT_EQ(readsAt.size(), 2u);
    EXPECT_GE(readsAt[1] - readsAt[0], gnssUBX::StepBoundNs);
  }
}

// MON-COMMS replies lost on a receiver on USB: nothing is configured on a
// guessed port. It is asked again at every step bound, also while it sends
// nothing at all; after three polls the port counts as missing and a wish
// made meanwhile is given up. Once a reply names the port, that port alone
// is configured.
TEST(gnssUBXConfig, PortNotLearnedLeavesEveryPortAsItIs) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    const char* name;
    int lost; // MON-COMMS replies lost; -1: all
  };
  const Case cases[] = {{"every reply lost", -1}, {"the first three lost", 3},
                        {"the first lost", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    ScriptedReceiver rx(kNeoM9N);
    rx.hostPort = kUSB;
    rx.Attach(d);
    int lost = c.lost;
    rx.take = [&](uint8_t cls, uint8_t id, const Bytes&) {
      if (cls != 0x0A || id != 0x36 || lost == 0) return Take::Normal;
      if (lost > 0) --lost;
      return Take::Ignore;
    };
    const std::map<uint32_t, uint64_t> factory = rx.store;
    d.Probe();
    rx.Run(d);
    bool wished = false;
    for (int bound = 1; bound <= 8 && d.state != gnssUBX::Idle; ++bound) {
      SCOPED_TRACE(bound);
      // Nothing configured: every port's output as the receiver had it.
      EXPECT_EQ(rx.store, factory);
      EXPECT_EQ(d.port, gnssUBX::PortUnknown);
      EXPECT_EQ(d.PortAwaited(), bound > 3);
      EXPECT_EQ(std::count(rx.sent.begin(), rx.sent.end(), kMonCommsPoll), bound);
      if (bound == 2) {
        Select(d, Bits({S::SelGpsL1CA, S::SelGalileoE1}));
        wished = true;
      }
      d.nowNs += gnssUBX::StepBoundNs / 2;
      d.Tick(); // half a bound of silence: no poll yet
      EXPECT_EQ(std::count(rx.sent.begin(), rx.sent.end(), kMonCommsPoll), bound);
      d.nowNs += gnssUBX::StepBoundNs / 2;
      d.Tick();
      rx.Run(d);
    }
    if (c.lost < 0) {
      EXPECT_TRUE(d.PortAwaited());
      EXPECT_EQ(rx.store, factory);
      EXPECT_TRUE(wished);
      EXPECT_EQ(d.selectionRequest.load(), 0); // given up, not kept for later
      EXPECT_EQ(d.SelectionBits(), 0u);        // nothing read: nothing shown
      continue;
    }
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_EQ(d.port, 3);
    EXPECT_FALSE(d.PortAwaited());
    EXPECT_FALSE(rx.NmeaOut());
    EXPECT_TRUE(rx.UbxMessagesOut());
    // Only USB's keys changed: NMEA off, our messages on.
    std::set<uint32_t> usb = {0x10780002};
    for (uint32_t key : {0x20910038u, 0x20910029u, 0x20910015u, 0x20910345u, 0x2091005Bu,
                         0x20910042u, 0x2091017Du})
      usb.insert(key + 3);
    for (const auto& [key, value] : rx.store) {
      if (factory.at(key) != value) {
        EXPECT_TRUE(usb.count(key)) << std::hex << key;
      }
    }
  }
}

// A CFG-PRT reply unfit to send back (cut, too long, of another port, or
// none), then its acknowledgement: a refusal. The sequence goes on at once,
// never sends that reply back, and leaves the port's protocols as they were.
TEST(gnssUBXConfig, PortReplyUnfitThenAcknowledged) {
  using Take = ScriptedReceiver::Take;
  struct Case {
    const char* name;
    std::function<Bytes(const Bytes&)> reply; // from the good one; empty: none
  };
  const Case cases[] = {
      {"19 bytes", [](const Bytes& p) { return Bytes(p.begin(), p.end() - 1); }},
      {"21 bytes", [](const Bytes& p) { return Cat({p, {0}}); }},
      {"of another port", [](const Bytes&) { return PrtUart(2, 3); }},
      {"no reply", [](const Bytes&) { return Bytes(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    ScriptedReceiver rx(kUblox8);
    rx.Attach(d);
    rx.take = [&](uint8_t cls, uint8_t id, const Bytes& p) {
      if (cls != 0x06 || id != 0x00 || p.size() != 1) return Take::Normal;
      const Bytes reply = c.reply(rx.prt[1]);
      if (!reply.empty()) rx.Emit(Frame(0x06, 0x00, reply));
      rx.Emit(Ack(0x00));
      return Take::Ignore;
    };
    d.Probe();
    rx.Run(d);
    ASSERT_GE(rx.sent.size(), 3u);
    EXPECT_EQ(rx.sent[2], kCfgGnssPoll);
    for (const Bytes& f : rx.sent) EXPECT_FALSE(f[2] == 0x06 && f[3] == 0x00 && f.size() == 28);
    EXPECT_EQ(d.state, gnssUBX::Idle);
    EXPECT_TRUE(rx.NmeaOut());
    EXPECT_TRUE(rx.UbxMessagesOut());
  }
}

// ---------------------------------------------------------------- MON-VER

struct VerCase {
  const char* name;
  Bytes payload;
  uint8_t model;
  uint16_t version;
};

Bytes With(Bytes b, const std::string& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

TEST(gnssUBXConfig, Identification) {
  const VerCase cases[] = {
      {"NEO-M9N at 32.01", MonVer("00190000", {"PROTVER=32.01", "MOD=NEO-M9N"}), 10, 0x2001},
      {"u-blox 8 at 18.00", MonVer("00080000", {"FWVER=SPG 3.01", "PROTVER=18.00"}), 8, 0x1200},
      {"blank instead of '='", MonVer("00080000", {"PROTVER 23.01"}), 8, 0x1701},
      {"minor is decimal", MonVer("000A0000", {"PROTVER=34.10"}), 12, 0x220A},
      {"u-blox 7", MonVer("00070000", {"PROTVER 14.00"}), 7, 0x0E00},
      {"MAX-M10S", MonVer("000A0000", {"MOD=MAX-M10S"}), 13, 0},
      {"NEO-F10N", MonVer("000A0000", {"MOD NEO-F10N"}), 14, 0},
      {"ZED-F9R", MonVer("00190000", {"MOD=ZED-F9R"}), 11, 0},
      {"unknown hardware", MonVer("00040007", {"PROTVER 13.00"}), 6, 0x0D00},
      {"module not known", MonVer("00190000", {"MOD=ZED-F9P"}), 9, 0},
      {"module name must match whole", MonVer("00190000", {"MOD=NEO-M9N-00B"}), 9, 0},
      {"MOD without separator", MonVer("00190000", {"MODNEO-M9N"}), 9, 0},
      {"lower-case mod", MonVer("00190000", {"mod=NEO-M9N"}), 9, 0},
      {"hwVersion without NUL", MonVer("0008000000", {}), 6, 0},
      {"no extensions", MonVer("00080000", {}), 8, 0},
      {"largest version that fits", MonVer("00080000", {"PROTVER=255.255"}), 8, 0xFFFF},
      {"major does not fit", MonVer("00080000", {"PROTVER=256.00"}), 8, 0},
      {"minor pushes past 16 bits", MonVer("00080000", {"PROTVER=255.256"}), 8, 0},
      {"endless digits", MonVer("00080000", {"PROTVER=99999999999999.00"}), 8, 0},
      {"digits that wrap a 32-bit count", MonVer("00080000", {"PROTVER=4294967314.00"}), 8, 0},
      {"no minor", MonVer("00080000", {"PROTVER=18"}), 8, 0},
      {"dot without minor", MonVer("00080000", {"PROTVER=18."}), 8, 0},
      {"no major", MonVer("00080000", {"PROTVER=.00"}), 8, 0},
      {"trailing text", MonVer("00080000", {"PROTVER=18.00a"}), 8, 0},
      {"empty value", MonVer("00080000", {"PROTVER="}), 8, 0},
      {"PROTVERX is another key", MonVer("00080000", {"PROTVERX=18.00"}), 8, 0},
      {"last piece short, no NUL", With(MonVer("00190000", {"MOD=NEO-M9N"}), "PROTVER=32.01"), 10,
       0x2001},
      {"last piece cut inside the module name", With(MonVer("00190000", {}), "MOD=NEO-M"), 9, 0},
      {"30-byte piece without NUL stays apart from the next",
       MonVer("00190000", {"PROTVER=0000000000000000018.00", "MOD=NEO-M9N"}), 10, 0x1200},
  };
  for (const VerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    d.state = gnssUBX::WaitVersion; // as after a Probe without a way back
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    d.Feed(Frame(0x0A, 0x04, c.payload));
    EXPECT_EQ(d.model, c.model);
    EXPECT_EQ(d.protocolVersion, c.version);
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(d.state, gnssUBX::Idle); // nothing to configure without OnSend
  }
}

TEST(gnssUBXConfig, IdentificationOnlyOnce) {
  TestUBX d;
  int decoded = 0;
  d.OnDecoded = [&] { ++decoded; };
  d.Feed(Frame(0x0A, 0x04, MonVer("00080000", {"PROTVER=18.00"})));
  d.Feed(Frame(0x0A, 0x04, MonVer("000A0000", {"PROTVER=34.10", "MOD=MAX-M10S"})));
  EXPECT_EQ(d.model, gnss::ModelUblox8);
  EXPECT_EQ(d.protocolVersion, 0x1200);
  EXPECT_EQ(decoded, 1);
}

// The two ways on after identification.
TEST(gnssUBXConfig, IdentificationChoosesPath) {
  struct Case {
    const char* name;
    Bytes monVer;
    Bytes poll;
    gnssUBX::State state;
  };
  const Case cases[] = {
      {"M9N at 32.01 polls MON-COMMS", MonVer("00190000", {"PROTVER=32.01", "MOD=NEO-M9N"}),
       kMonCommsPoll, gnssUBX::WaitCommsFirst},
      {"M8 at 18.00 polls CFG-PRT of UART1", MonVer("00080000", {"PROTVER=18.00"}),
       Frame(0x06, 0x00, {1}), gnssUBX::WaitPortConfig},
      {"exactly 23.01 takes messages", MonVer("00190000", {"PROTVER 23.01"}),
       Frame(0x06, 0x00, {1}), gnssUBX::WaitPortConfig},
      {"23.02 takes keys", MonVer("00190000", {"PROTVER 23.02"}), kMonCommsPoll,
       gnssUBX::WaitCommsFirst},
      {"no version takes messages", MonVer("00190000", {}), Frame(0x06, 0x00, {1}),
       gnssUBX::WaitPortConfig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    std::vector<Bytes> sent;
    d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
    d.Probe();
    d.Feed(Frame(0x0A, 0x04, c.monVer));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], c.poll);
    EXPECT_EQ(d.state, c.state);
  }
}

// ---------------------------------------------------------------- MON-COMMS

struct PortCount {
  uint16_t id;
  uint32_t rx;
};
Bytes MonComms(const std::vector<PortCount>& ports, uint8_t version = 0) {
  Le p;
  p.U8(version).U8(static_cast<uint8_t>(ports.size())).U8(0).U8(0).U32(0);
  for (const PortCount& c : ports)
    p.U16(c.id).U16(0).U32(0).U8(0).U8(0).U16(0).U32(c.rx).U8(0).U8(0).U16(0).Zeros(16).U32(0);
  return p;
}

TEST(gnssUBXConfig, PortDetection) {
  struct Case {
    const char* name;
    std::vector<PortCount> first, second;
    uint8_t port; // 5: not found
  };
  const std::vector<PortCount> base = {{kI2C, 10}, {kUART1, 20}, {kUART2, 30}, {kUSB, 40}};
  const Case cases[] = {
      {"USB", base, {{kI2C, 10}, {kUART1, 20}, {kUART2, 30}, {kUSB, 48}}, 3},
      {"I2C", base, {{kI2C, 18}, {kUART1, 20}, {kUART2, 30}, {kUSB, 40}}, 0},
      {"UART2", base, {{kI2C, 10}, {kUART1, 20}, {kUART2, 38}, {kUSB, 40}}, 2},
      {"first changed in reply order wins", base,
       {{kI2C, 10}, {kUART1, 28}, {kUART2, 30}, {kUSB, 48}}, 1},
      {"a counter that wrapped has changed", {{kUART1, 0xFFFFFFF0}}, {{kUART1, 8}}, 1},
      {"SPI is not ours", {{kSPI, 5}, {kUSB, 40}}, {{kSPI, 9}, {kUSB, 48}}, 3},
      {"only SPI changed", {{kSPI, 5}, {kUSB, 40}}, {{kSPI, 9}, {kUSB, 40}}, 5},
      {"unknown portId", {{0x0101, 5}}, {{0x0101, 9}}, 5},
      {"nothing changed", base, base, 5},
      {"a port the first reply did not list", {{kI2C, 10}}, {{kI2C, 10}, {kUSB, 48}}, 5},
      {"no ports", {}, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    std::vector<Bytes> sent;
    d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
    d.model = gnss::ModelNeoM9N;
    d.protocolVersion = 0x2001;
    d.state = gnssUBX::WaitCommsFirst;
    d.Feed(Frame(0x0A, 0x36, MonComms(c.first)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], kMonCommsPoll);
    EXPECT_EQ(d.state, gnssUBX::WaitCommsChange);
    d.Feed(Frame(0x0A, 0x36, MonComms(c.second)));
    EXPECT_EQ(d.port, c.port);
    if (c.port == 5) {
      EXPECT_EQ(sent.size(), 1u);
      EXPECT_EQ(d.state, gnssUBX::WaitCommsChange);
      continue;
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], ValGetPoll({0x0031FFFF}));
    EXPECT_EQ(d.state, gnssUBX::WaitSignalConfig);
  }
}

// ---------------------------------------------------------------- reads

TEST(gnssUBXConfig, SelectionFromCfgGnss) {
  struct Case {
    const char* name;
    std::vector<GnssBlock> blocks;
    uint32_t before, after;
  };
  const uint32_t all = (1u << 19) - 1;
  const Case cases[] = {
      {"factory default", kDefaultGnss, 0, kGnssDefault},
      {"every system on",
       {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}, {5, 0, 0, 1},
        {6, 0, 0, 1}},
       0,
       Bits({S::SelGpsL1CA, S::SelSBAS, S::SelGalileoE1, S::SelBeiDouB1I, S::SelIMES,
             S::SelQzssL1CA, S::SelGlonassL1})},
      {"disabled blocks clear only their bit",
       {{0, 0, 0, 0x01010000}, {6, 0, 0, 0x01010000}},
       all,
       all & ~Bits({S::SelGpsL1CA, S::SelGlonassL1})},
      {"NavIC and later ids are skipped", {{7, 0, 0, 0}, {8, 0, 0, 0}, {255, 0, 0, 0}}, all, all},
      {"flags other than bit 0 do not enable", {{2, 0, 0, 0x00FF00FE}}, 0, 0},
      {"no blocks", {}, all, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    SetSelection(d, c.before);
    d.selection[2] |= 0xF8;
    d.Feed(Frame(0x06, 0x3E, CfgGnss(c.blocks)));
    EXPECT_EQ(d.SelectionBits(), c.after);
    EXPECT_EQ(d.selection[2] & 0xF8, 0xF8);
    EXPECT_EQ(decoded, 1);
  }
}

// The count byte allows 255 blocks; every one of them is read and kept.
TEST(gnssUBXConfig, CfgGnssWithMostBlocks) {
  std::vector<GnssBlock> blocks;
  for (int i = 0; i < 255; ++i)
    blocks.push_back({static_cast<uint8_t>(i % 8), 1, 2, static_cast<uint32_t>(i % 3 == 0)});
  const Bytes reply = CfgGnss(blocks);
  ASSERT_EQ(reply.size(), 4u + 8u * 255u);

  { // read as the selection: the last block of each system decides
    TestUBX d;
    d.Feed(Frame(0x06, 0x3E, reply));
    // Blocks 248..254 are the last of ids 0..6; on where i % 3 == 0.
    EXPECT_EQ(d.SelectionBits(), Bits({S::SelSBAS, S::SelIMES}));
  }
  { // kept whole for a selection, and sent back whole
    TestUBX d;
    std::vector<Bytes> sent;
    d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
    d.protocolVersion = 0x1200;
    d.model = gnss::ModelUblox8;
    Select(d, Bits({S::SelGpsL1CA, S::SelQzssL1CA}));
    d.state = gnssUBX::WaitSelectionGNSS;
    d.Feed(Frame(0x06, 0x3E, reply));
    EXPECT_EQ(d.selectionRequest.load(), 0);
    d.Feed(Ack(0x3E));
    ASSERT_EQ(sent.size(), 1u);
    std::vector<GnssBlock> wish = blocks;
    for (GnssBlock& b : wish) b.flags = b.gnssId == 0 || b.gnssId == 5 ? 1 : 0;
    EXPECT_EQ(sent[0], Frame(0x06, 0x3E, CfgGnss(wish)));
    EXPECT_EQ(d.state, gnssUBX::WaitSelectionSet);
  }
}

struct ValGetCase {
  const char* name;
  Bytes payload;
  uint32_t after;
};

Bytes Items(std::initializer_list<KeyValue> items, uint8_t version = 1) {
  Bytes f = ValGetReply(items);
  Bytes p(f.begin() + 6, f.end() - 2);
  p[0] = version;
  return p;
}

TEST(gnssUBXConfig, SelectionFromValGet) {
  using namespace sig;
  const uint32_t before = Bits({S::SelIMES, S::SelGlonassL2, S::SelNavicL5});
  const Bytes gpsOnly = Items({{GpsL1CA, 1}, {Gps, 1}});
  auto cut = [](Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  const ValGetCase cases[] = {
      {"GPS alone: the rest goes off, IMES stays", gpsOnly,
       Bits({S::SelGpsL1CA, S::SelIMES})},
      {"a signal needs its system",
       Items({{GpsL1CA, 1}, {Gps, 0}, {GalE1, 1}, {Gal, 1}, {BdsB1C, 1}}),
       Bits({S::SelGalileoE1, S::SelIMES})},
      {"every signal with its system",
       Items({{GpsL1CA, 1}, {GpsL2C, 1}, {GpsL5, 1}, {Gps, 1}, {SbasL1CA, 1}, {Sbas, 1},
              {GalE1, 1}, {GalE5a, 1}, {GalE5b, 1}, {Gal, 1}, {BdsB1I, 1}, {BdsB2I, 1},
              {BdsB1C, 1}, {BdsB2a, 1}, {Bds, 1}, {QzssL1CA, 1}, {QzssL1S, 1}, {QzssL2C, 1},
              {QzssL5, 1}, {Qzss, 1}, {GloL1, 1}, {GloL2, 1}, {Glo, 1}, {NavicL5, 1},
              {Navic, 1}}),
       (1u << 19) - 1},
      {"SBAS is its signal and its system", Items({{SbasL1CA, 1}, {Sbas, 1}}),
       Bits({S::SelSBAS, S::SelIMES})},
      {"other sizes stepped over",
       Items({{0x30210001, 0x1234}, {0x40520001, 9600}, {0x50050028, 7}, {GpsL1CA, 1}, {Gps, 1}}),
       Bits({S::SelGpsL1CA, S::SelIMES})},
      {"a repeated key: the last counts", Items({{GpsL1CA, 1}, {Gps, 1}, {Gps, 0}}),
       Bits({S::SelIMES})},
      {"size code 0 ends the reading",
       Items({{GpsL1CA, 1}, {0x00310002, 0}, {Gps, 1}}), Bits({S::SelIMES})},
      {"size code 6 ends the reading", Cat({Items({{GpsL1CA, 1}}), {0x01, 0x00, 0x31, 0x60}}),
       Bits({S::SelIMES})},
      {"a value cut short ends the reading", cut(Items({{Gps, 1}, {GpsL1CA, 1}, {0x40520001, 1}}), 1),
       Bits({S::SelGpsL1CA, S::SelIMES})},
      {"three bytes left over", Cat({gpsOnly, {0x01, 0x00, 0x31}}),
       Bits({S::SelGpsL1CA, S::SelIMES})},
      {"no signal keys: nothing changes", Items({{tp::Freq, 10}}), before},
      {"a poll echoed (version 0) is not a reply", Items({{GpsL1CA, 1}, {Gps, 1}}, 0), before},
      {"too short", Bytes{1, 0, 0, 0, 0x01, 0x00, 0x31, 0x10}, before},
  };
  for (const ValGetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    SetSelection(d, before);
    d.Feed(Frame(0x06, 0x8B, c.payload));
    EXPECT_EQ(d.SelectionBits(), c.after);
    // A selection read is shown at once: the view is told, once.
    EXPECT_EQ(decoded, c.after != before ? 1 : 0);
  }
}

// While the user's wish waits to be sent, the receiver's old selection does
// not overwrite it.
TEST(gnssUBXConfig, SelectionReadWaitsForPendingRequest) {
  const uint32_t wish = Bits({S::SelGalileoE1});
  {
    TestUBX d;
    SetSelection(d, wish);
    d.selectionRequest = 1;
    d.state = gnssUBX::WaitSignalConfig;
    d.Feed(Frame(0x06, 0x3E, CfgGnss(kDefaultGnss)));
    EXPECT_EQ(d.SelectionBits(), wish);
    EXPECT_EQ(d.selectionRequest.load(), 1);
  }
  {
    TestUBX d;
    SetSelection(d, wish);
    d.selectionRequest = 1;
    d.Feed(Frame(0x06, 0x8B, Items({{sig::GpsL1CA, 1}, {sig::Gps, 1}})));
    EXPECT_EQ(d.SelectionBits(), wish);
  }
}

// Nor do the receiver's time-pulse settings overwrite the view's rate and
// duty while they wait to be sent, or while they are on their way.
TEST(gnssUBXConfig, TimePulseReadWaitsForPendingRequest) {
  using namespace tp;
  const Bytes keys = Items({{PulseDef, 1}, {Freq, 10}, {Duty, F64Bits(25.0)}});
  const Bytes whole = Items({{PulseDef, 1}, {PulseLengthDef, 0}, {Period, 1000000}, {Freq, 10},
                             {Len, 0}, {Duty, F64Bits(25.0)}, {UseLocked, 0},
                             {PeriodLock, 1000000}, {FreqLock, 1}, {LenLock, 0},
                             {DutyLock, F64Bits(10.0)}});
  const Bytes frames[] = {Frame(0x06, 0x31, TP5(4, 0x80000000u, 0x6F)), Frame(0x06, 0x8B, keys),
                          Frame(0x06, 0x8B, whole)};
  for (const Bytes& f : frames) {
    for (bool onItsWay : {false, true}) {
      SCOPED_TRACE(onItsWay ? "sent, not yet acknowledged" : "waiting to be sent");
      TestUBX d;
      d.state = onItsWay ? gnssUBX::WaitTimePulseSet : gnssUBX::WaitTimePulse;
      if (onItsWay) d.pulseWriting = gnssUBX::PulseRate | gnssUBX::PulseDuty;
      d.rate = 2.5f;
      d.duty = 0.3f;
      if (!onItsWay) d.TimePulseRequest();
      d.Feed(f);
      EXPECT_EQ(d.rate.load(), 2.5f);
      EXPECT_EQ(d.duty.load(), 0.3f);
      EXPECT_EQ(d.timePulseRequest.load(), onItsWay ? 0 : 1);
    }
  }
}

TEST(gnssUBXConfig, TimePulseFromCfgTP5) {
  struct Case {
    const char* name;
    Bytes payload;
    float rate, duty;
  };
  const Case cases[] = {
      {"1 s period, 100 ms long", TP5(1000000, 100000, 0x77), 1, 0.1f},
      // The NEO-M9N's factory setting: no pulse until locked, then 100 ms.
      {"locked set in use", TP5Locked(1000000, 1000000, 0, 100000, 0x77), 1, 0.1f},
      {"locked set with a frequency and ratio", TP5Locked(1, 4, 0, 0x80000000u, 0x6F), 4, 0.5f},
      {"locked set with a period and length", TP5Locked(1, 400000, 0, 100000, 0x77), 2.5f,
       0.25f},
      {"locked set not in use (lockedOtherSet clear)",
       TP5Locked(2, 4, 0x40000000u, 0x80000000u, 0x6B), 2, 0.25f},
      {"frequency and ratio", TP5(4, 0x80000000u, 0x6F), 4, 0.5f},
      {"period and ratio", TP5(400000, 0x40000000u, 0x67), 2.5f, 0.25f},
      {"frequency and length", TP5(10, 25000, 0x7F), 10, 0.25f},
      {"version 0", TP5(2, 0x80000000u, 0x6F, 0), 2, 0.5f},
      {"period 0: no pulse", TP5(0, 0x80000000u, 0x67), 0, 0.5f},
      {"period 0 with a length", TP5(0, 100, 0x77), 0, 0},
      // Not active: no pulse, its duty still the one it would have.
      {"switched off", TP5Locked(1000000, 1000000, 0, 100000, 0x76), 0, 0.1f},
      {"switched off, with a frequency", TP5(4, 0x80000000u, 0x6E), 0, 0.5f},
      {"version 2 ignored", TP5(4, 0, 0x6F, 2), 7, 0.7f},
      {"time pulse 2 ignored", TP5(4, 0, 0x6F, 1, 1), 7, 0.7f},
      {"31 bytes ignored", Cut(TP5(4, 0, 0x6F), 1), 7, 0.7f},
      {"33 bytes ignored", Cat({TP5(4, 0, 0x6F), {0}}), 7, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (gnssUBX::State s : {gnssUBX::Idle, gnssUBX::WaitSignalConfig}) {
      TestUBX d;
      d.state = s; // read in any State
      d.rate = 7;
      d.duty = 0.7f;
      d.Feed(Frame(0x06, 0x31, c.payload));
      EXPECT_FLOAT_EQ(d.rate.load(), c.rate);
      EXPECT_FLOAT_EQ(d.duty.load(), c.duty);
    }
  }
}

TEST(gnssUBXConfig, TimePulseFromValGet) {
  using namespace tp;
  struct Case {
    const char* name;
    Bytes payload;
    gnssUBX::State state;
    float rate, duty;
  };
  const auto W = gnssUBX::WaitTimePulse;
  const Case cases[] = {
      {"frequency and duty", Items({{PulseDef, 1}, {PulseLengthDef, 0}, {Period, 1000000},
                                    {Freq, 10}, {Len, 0}, {Duty, F64Bits(25.0)}}),
       W, 10, 0.25f},
      {"period and length", Items({{PulseDef, 0}, {PulseLengthDef, 1}, {Period, 400000},
                                   {Freq, 1}, {Len, 100000}, {Duty, F64Bits(50.0)}}),
       W, 2.5f, 0.25f},
      {"missing keys count 0: period 0 is no pulse", Items({{Freq, 10}, {Duty, F64Bits(30.0)}}), W,
       0, 0.3f},
      // The NEO-M9N's factory setting: no pulse until locked, then 100 ms.
      {"locked set in use",
       Items({{PulseDef, 0}, {PulseLengthDef, 1}, {Period, 1000000}, {Freq, 1}, {Len, 0},
              {Duty, F64Bits(0.0)}, {UseLocked, 1}, {PeriodLock, 1000000}, {FreqLock, 1},
              {LenLock, 100000}, {DutyLock, F64Bits(10.0)}}),
       W, 1, 0.1f},
      {"locked frequency and duty",
       Items({{PulseDef, 1}, {PulseLengthDef, 0}, {Freq, 1}, {Duty, F64Bits(50.0)},
              {UseLocked, 1}, {FreqLock, 10}, {DutyLock, F64Bits(25.0)}}),
       W, 10, 0.25f},
      {"locked set not in use",
       Items({{PulseDef, 1}, {PulseLengthDef, 0}, {Freq, 1}, {Duty, F64Bits(50.0)},
              {UseLocked, 0}, {FreqLock, 10}, {DutyLock, F64Bits(25.0)}}),
       W, 1, 0.5f},
      {"a part of the keys only in its State", Items({{PulseDef, 1}, {Freq, 10}}),
       gnssUBX::Idle, 7, 0.7f},
      // Another copy's poll through this one, or this one's through another.
      {"the whole poll's reply in any State",
       Items({{PulseDef, 0}, {PulseLengthDef, 1}, {Period, 1000000}, {Freq, 1}, {Len, 0},
              {Duty, F64Bits(0.0)}, {UseLocked, 1}, {PeriodLock, 1000000}, {FreqLock, 1},
              {LenLock, 100000}, {DutyLock, F64Bits(10.0)}, {Enable, 1}}),
       gnssUBX::WaitMsgOutput, 1, 0.1f},
      {"a part of the poll's reply in another State",
       Items({{PulseDef, 0}, {PulseLengthDef, 1}, {Period, 1000000}, {Freq, 1}, {Len, 0},
              {Duty, F64Bits(0.0)}, {UseLocked, 1}, {PeriodLock, 1000000}, {FreqLock, 1},
              {LenLock, 100000}, {DutyLock, F64Bits(10.0)}}),
       gnssUBX::WaitMsgOutput, 7, 0.7f},
      // Switched off: no pulse, its duty still the one it would have.
      {"TP1_ENA 0", Items({{PulseDef, 1}, {PulseLengthDef, 0}, {Freq, 10}, {Duty, F64Bits(25.0)},
                           {Enable, 0}}),
       W, 0, 0.25f},
      {"TP1_ENA 1", Items({{PulseDef, 1}, {PulseLengthDef, 0}, {Freq, 10}, {Duty, F64Bits(25.0)},
                           {Enable, 1}}),
       W, 10, 0.25f},
      {"no time-pulse keys", Items({{sig::Gps, 1}}), W, 7, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    d.state = c.state;
    d.rate = 7;
    d.duty = 0.7f;
    d.Feed(Frame(0x06, 0x8B, c.payload));
    EXPECT_FLOAT_EQ(d.rate.load(), c.rate);
    EXPECT_FLOAT_EQ(d.duty.load(), c.duty);
  }
}

// A NEO-M9N recording: its CFG-TP5 has a locked set of its own (no pulse
// until locked, then 1 s with 100 ms pulses).
TEST(gnssUBXConfig, TimePulseOfNeoM9NRecording) {
  std::ifstream in(std::string(ORB_TEST_DATA) + "/mon_span.ubx", std::ios::binary);
  ASSERT_TRUE(in);
  const Bytes recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TestUBX d;
  d.duty = 0.7f;
  d.Feed(recording);
  EXPECT_FLOAT_EQ(d.rate.load(), 1);
  EXPECT_FLOAT_EQ(d.duty.load(), 0.1f);
}

// ---------------------------------------------------------------- bad input

// Frames that fail their checks change nothing and send nothing.
TEST(gnssUBXConfig, BadFramesIgnored) {
  struct Case {
    const char* name;
    gnssUBX::State state;
    bool keys;
    Bytes frame;
  };
  using St = gnssUBX;
  const Bytes ver = MonVer("00190000", {"PROTVER=32.01"});
  const Bytes comms = MonComms({{kUART1, 5}});
  const Bytes prt = PrtUart(1, 3);
  const Bytes gnss = CfgGnss(kDefaultGnss);
  const Bytes tp5 = TP5(4, 0, 0x6F);
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.end() - n); };
  auto plus = [](Bytes b, uint8_t x) {
    b.push_back(x);
    return b;
  };
  auto set = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const Case cases[] = {
      {"MON-VER of 39 bytes", St::Idle, false, Frame(0x0A, 0x04, cut(ver, ver.size() - 39))},
      {"MON-COMMS truncated", St::WaitCommsFirst, true, Frame(0x0A, 0x36, cut(comms, 1))},
      {"MON-COMMS oversized", St::WaitCommsFirst, true, Frame(0x0A, 0x36, plus(comms, 0))},
      {"MON-COMMS version 1", St::WaitCommsFirst, true, Frame(0x0A, 0x36, set(comms, 0, 1))},
      {"MON-COMMS counts 2 ports, holds 1", St::WaitCommsFirst, true,
       Frame(0x0A, 0x36, set(comms, 1, 2))},
      {"MON-COMMS counts 0 ports, holds 1", St::WaitCommsFirst, true,
       Frame(0x0A, 0x36, set(comms, 1, 0))},
      {"MON-COMMS header only", St::WaitCommsFirst, true, Frame(0x0A, 0x36, Bytes(7, 0))},
      {"MON-COMMS in another State", St::WaitSignalConfig, true, Frame(0x0A, 0x36, comms)},
      {"CFG-PRT of 19 bytes", St::WaitPortConfig, false, Frame(0x06, 0x00, cut(prt, 1))},
      {"CFG-PRT of 21 bytes", St::WaitPortConfig, false, Frame(0x06, 0x00, plus(prt, 0))},
      {"CFG-PRT of another port", St::WaitPortConfig, false, Frame(0x06, 0x00, PrtUart(2, 3))},
      {"CFG-PRT in another State", St::WaitSignalConfig, false, Frame(0x06, 0x00, prt)},
      {"CFG-GNSS version 1", St::WaitSignalConfig, false, Frame(0x06, 0x3E, set(gnss, 0, 1))},
      {"CFG-GNSS one block short", St::WaitSignalConfig, false, Frame(0x06, 0x3E, cut(gnss, 8))},
      {"CFG-GNSS one byte short", St::WaitSignalConfig, false, Frame(0x06, 0x3E, cut(gnss, 1))},
      {"CFG-GNSS a block too many", St::WaitSignalConfig, false,
       Frame(0x06, 0x3E, Cat({gnss, {2, 0, 0, 0, 1, 0, 0, 0}}))},
      {"CFG-GNSS header cut", St::WaitSignalConfig, false, Frame(0x06, 0x3E, {0, 32, 32})},
      {"CFG-GNSS empty", St::WaitSignalConfig, false, Frame(0x06, 0x3E, {})},
      {"CFG-TP5 of 31 bytes", St::WaitTimePulse, false, Frame(0x06, 0x31, cut(tp5, 1))},
      {"CFG-TP5 version 2", St::WaitTimePulse, false, Frame(0x06, 0x31, set(tp5, 1, 2))},
      {"CFG-VALGET version 0", St::WaitTimePulse, true,
       Frame(0x06, 0x8B, Items({{tp::Freq, 3}}, 0))},
      {"CFG-VALGET of 8 bytes", St::WaitTimePulse, true,
       Frame(0x06, 0x8B, {1, 0, 0, 0, 0x24, 0x00, 0x05, 0x40})},
      {"CFG-VALGET header only", St::WaitSignalConfig, true, Frame(0x06, 0x8B, {1, 0, 0, 0})},
      {"ACK of 1 byte", St::WaitOutputProtocol, true, Frame(0x05, 0x01, {0x06})},
      {"ACK of 3 bytes", St::WaitOutputProtocol, true, Frame(0x05, 0x01, {0x06, 0x8A, 0x00})},
      {"ACK of no bytes", St::WaitOutputProtocol, true, Frame(0x05, 0x01, {})},
      {"ACK of another class", St::WaitOutputProtocol, true, Frame(0x05, 0x01, {0x0A, 0x8A})},
      {"ACK id 2", St::WaitOutputProtocol, true, Frame(0x05, 0x02, {0x06, 0x8A})},
      {"ACK of another message", St::WaitOutputProtocol, true, Ack(0x8B)},
      {"ACK of the other path's message", St::WaitOutputProtocol, true, Ack(0x00)},
      {"NAK of another message", St::WaitOutputProtocol, true, Ack(0x8B, false)},
      {"NAK of CFG-MSG in the key path", St::WaitMsgOutput, true, Ack(0x01, false)},
      {"ACK of CFG-MSG in the key path", St::WaitMsgOutput, true, Ack(0x01)},
      {"ACK while idle", St::Idle, true, Ack(0x8A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUBX d;
    std::vector<Bytes> sent;
    d.OnSend = [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); };
    int decoded = 0;
    d.OnDecoded = [&] { ++decoded; };
    const bool monVer = c.frame.size() > 3 && c.frame[2] == 0x0A && c.frame[3] == 0x04;
    d.model = monVer ? gnss::ModelUnknown : gnss::ModelUblox8;
    d.protocolVersion = c.keys ? 0x2001 : 0x1200;
    d.port = 1;
    d.state = c.state;
    SetSelection(d, 0x5A5A5);
    d.rate = 7;
    d.duty = 0.7f;
    d.Feed(c.frame);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.SelectionBits(), 0x5A5A5u);
    EXPECT_EQ(d.rate.load(), 7.0f);
    EXPECT_EQ(d.duty.load(), 0.7f);
    EXPECT_EQ(d.model, monVer ? gnss::ModelUnknown : gnss::ModelUblox8);
    EXPECT_EQ(decoded, 0);
  }
}

// Random payloads with good checks, in every State on both paths: whatever
// they say, every frame sent is whole and the decoder stays in bounds.
TEST(gnssUBXConfig, RandomFramesInEveryState) {
  struct Target {
    uint8_t cls, id;
    size_t countAt, block, header; // a count byte and its blocks, when there are any
  };
  const Target targets[] = {
      {0x0A, 0x04, 0, 0, 0},  {0x0A, 0x36, 1, 40, 8}, {0x06, 0x00, 0, 0, 0},
      {0x06, 0x31, 0, 0, 0},  {0x06, 0x3E, 3, 8, 4},  {0x06, 0x8B, 0, 0, 0},
      {0x05, 0x01, 0, 0, 0},  {0x05, 0x00, 0, 0, 0},
  };
  std::mt19937 rng(20240612);
  std::uniform_int_distribution<int> byte(0, 255);
  size_t frames = 0;
  for (bool keys : {false, true}) {
    for (int s = 0; s <= gnssUBX::WaitSignalReread; ++s) {
      TestUBX d;
      d.OnSend = [&](const uint8_t* p, size_t n) {
        ASSERT_GE(n, 8u);
        ASSERT_EQ(n, size_t(p[4] | p[5] << 8) + 8);
        ++frames;
      };
      for (const Target& t : targets) {
        for (int round = 0; round < 60; ++round) {
          d.model = static_cast<uint8_t>(round % 16);
          d.protocolVersion = keys ? 0x2001 : 0x1200;
          d.state = static_cast<gnssUBX::State>(s);
          d.selectionRequest = round % 3 == 0;
          Bytes p(static_cast<size_t>(byte(rng)) * (round % 4 + 1));
          if (t.cls == 0x05) p.resize(round % 2 ? 2 : p.size() % 4);
          if (t.id == 0x31 && round % 2) p.resize(32);
          if (t.id == 0x00 && t.cls == 0x06 && round % 2) p.resize(20);
          for (uint8_t& b : p) b = static_cast<uint8_t>(byte(rng));
          if (t.block && round % 2) { // a count that matches, so the loops run
            const size_t count = static_cast<size_t>(byte(rng)) % 40;
            p.resize(t.header + t.block * count);
            for (uint8_t& b : p) b = static_cast<uint8_t>(byte(rng));
            p[t.countAt] = static_cast<uint8_t>(count);
            p[0] = 0;
          }
          if (t.cls == 0x05 && p.size() == 2) p[0] = 0x06;
          if (t.id == 0x8B && !p.empty()) p[0] = 1;
          d.Feed(Frame(t.cls, t.id, p));
          ASSERT_LE(d.SelectionBits(), (1u << 19) - 1);
        }
      }
    }
  }
  EXPECT_GT(frames, 0u);
}
