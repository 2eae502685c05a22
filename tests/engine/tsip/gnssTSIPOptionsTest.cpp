// The I/O options exchange with receivers that keep their own options: what
// the decoder sends them over a run of many epochs, at 1 Hz and 10 Hz, when
// they take a setting, refuse a bit, lose a reply or are reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/tsip/tsipPackets.h"

using namespace tsiptest;

namespace {

// The packet body of a frame on the wire: id and data, stuffing removed.
Bytes Body(const Bytes& frame) {
  Bytes body;
  for (size_t i = 1; i + 2 < frame.size(); ++i) {
    body.push_back(frame[i]);
    if (frame[i] == DLE) ++i;
  }
  return body;
}

bool IsSetting(const Bytes& frame) {
  const Bytes body = Body(frame);
  return body.size() == 5 && body[0] == 0x35;
}

// A TSIP receiver at the end of the cable that keeps its I/O options: it
// answers a query and a setting with its 0x55, takes from a setting only
// the bits it has, and puts out its model's packets once per epoch. What it
// hears in one 10 ms tick it answers in the next, as a receiver on a serial
// line does.
class OptionsReceiver {
public:
  enum Kind { Lassen, Acutime, Resolution };
  struct Setup {
    Kind kind;
    int epochMs;              // 100: 10 Hz, 1000: 1 Hz
    Bytes options;            // position, velocity, timing, auxiliary at power-up
    Bytes refused;            // bits a setting does not change
    std::set<int> lostReplies; // the n-th 0x55 (from 0) is lost on the line
    bool answersOptions = true;
    bool optionsAtPowerUp = false; // a 0x55 before anything is asked
    bool takesUTCTiming = true;    // a Resolution T that takes 8E-A2
  };

  OptionsReceiver(TestTSIP& d, const Setup& s) : d_(d), s_(s), options_(s.options) {
    d.OnSend = [this](const uint8_t* p, size_t n) {
      inbox_.emplace_back(p, p + n);
      heard.emplace_back(p, p + n);
    };
  }

  // Runs for a while, 10 ms at a time; the decoder's clock moves with it.
  void RunFor(int ms) {
    for (int t = 0; t < ms; t += 10) Tick();
  }

  // UTC time in its output: the timing option, or for a Resolution T its
  // 8E-A2 setting.
  bool Utc() const { return s_.kind == Resolution ? utcTiming_ : (options_[2] & 0x01) != 0; }
  const Bytes& Options() const { return options_; }

  int Count(const Bytes& frame) const {
    return static_cast<int>(std::count(heard.begin(), heard.end(), frame));
  }
  int Settings() const {
    return static_cast<int>(std::count_if(heard.begin(), heard.end(), IsSetting));
  }
  // Settings that follow another with no query between them.
  int SettingsWithoutQuery() const {
    int n = 0;
    bool asked = false;
    for (const Bytes& f : heard) {
      if (f == kIOOptionsQuery) asked = true;
      if (!IsSetting(f)) continue;
      n += !asked;
      asked = false;
    }
    return n;
  }

  std::vector<Bytes> heard;

private:
  void Tick() {
    if (clockMs_ == 0 && s_.optionsAtPowerUp) d_.Feed(Packet(0x55, options_));
    std::vector<Bytes> requests;
    requests.swap(inbox_);
    for (const Bytes& r : requests) Answer(r);
    if (clockMs_ % s_.epochMs == 0) Output();
    clockMs_ += 10;
    d_.nowNs += 10000000;
  }

  void Answer(const Bytes& frame) {
    const Bytes body = Body(frame);
    if (frame == kHardwareQuery) {
      d_.Feed(s_.kind == Acutime ? Packet(0x1C, Data1C83(3001)) : Packet(0x13, {0x1C, 0x03}));
    } else if (frame == kVersionQuery) {
      if (s_.kind != Acutime) d_.Feed(Packet(0x45, Data45()));
    } else if (frame == kIOOptionsQuery) {
      Reply55();
    } else if (IsSetting(frame)) {
      for (size_t i = 0; i < 4; ++i)
        options_[i] = static_cast<uint8_t>((body[1 + i] & ~s_.refused[i]) |
                                           (options_[i] & s_.refused[i]));
      Reply55();
    } else if (frame == kUTCTiming) {
      utcTiming_ = s_.kind == Resolution && s_.takesUTCTiming;
    } else if (frame == kFactoryReset) {
      options_ = s_.options;
      utcTiming_ = false;
    }
  }

  void Reply55() {
    if (!s_.answersOptions) return;
    if (s_.lostReplies.count(replies_++)) return;
    d_.Feed(Packet(0x55, options_));
  }

  void Output() {
    const float tow = 100000.0f + static_cast<float>(clockMs_) / 1000.0f;
    if (s_.kind == Lassen) {
      d_.Feed(Packet(0x4B, {0x5A, 0x00, 0x00}));
      d_.Feed(Packet(0x41, Data41(tow, 2369 - 2048, 18)));
      d_.Feed(Packet(0x84, Data84(44, -121, 1100, tow)));
    } else {
      const uint8_t flags = Utc() ? 0x03 : 0x00;
      d_.Feed(Packet(0x8F, Data8FAB(static_cast<uint32_t>(tow), 2369 - 2048, 18, flags, 3, 46,
                                    40, 1, 6, 2025)));
      d_.Feed(Packet(0x8F, Data8FAC({})));
    }
  }

  TestTSIP& d_;
  Setup s_;
  Bytes options_;
  bool utcTiming_ = false;
  int replies_ = 0;
  int clockMs_ = 0;
  std::vector<Bytes> inbox_;
};

using Kind = OptionsReceiver::Kind;

// Factory options: a Lassen-SK8 on GPS time with double-precision
// positions; the timing receivers with single-precision ones only.
const Bytes kLassenFactory = {0x12, 0x02, 0x00, 0x00};
const Bytes kTimingFactory = {0x02, 0x02, 0x00, 0x08};
const Bytes kNoneRefused = {0x00, 0x00, 0x00, 0x00};
const Bytes kUtcRefused = {0x00, 0x00, 0x01, 0x00};
const Bytes kSingleRefused = {0x08, 0x00, 0x00, 0x00};

struct OptionsCase {
  const char* name;
  OptionsReceiver::Setup setup;
  uint8_t model;
  bool utc;      // what the receiver ends with
  int queries;   // I/O options queries in 30 s
  int settings;
  int utcTimings = 0; // 8E-A2 sent in 30 s
};

// Over 30 s a query that follows up the receiver's packets goes at most
// every 5 s, and a Lassen-SK8 is asked only until it answers.
const OptionsCase kOptionsCases[] = {
    {"Lassen-SK8 at 10 Hz takes UTC", {Kind::Lassen, 100, kLassenFactory, kNoneRefused, {}},
     gnss::ModelLassenSK8, true, 1, 1},
    {"Lassen-SK8 at 10 Hz refuses UTC", {Kind::Lassen, 100, kLassenFactory, kUtcRefused, {}},
     gnss::ModelLassenSK8, false, 1, 1},
    {"Lassen-SK8 at 1 Hz refuses UTC", {Kind::Lassen, 1000, kLassenFactory, kUtcRefused, {}},
     gnss::ModelLassenSK8, false, 1, 1},
    // The answer to its setting is lost: it is on UTC, the decoder does not
    // know it until it asks again.
    {"Lassen-SK8, setting's answer lost", {Kind::Lassen, 100, kLassenFactory, kNoneRefused, {1}},
     gnss::ModelLassenSK8, true, 2, 1},
    {"Lassen-SK8, query's answer lost", {Kind::Lassen, 100, kLassenFactory, kNoneRefused, {0}},
     gnss::ModelLassenSK8, true, 2, 1},
    // Firmware that does not answer 0x35 at all.
    {"Lassen-SK8 at 10 Hz never answers",
     {Kind::Lassen, 100, kLassenFactory, kNoneRefused, {}, false}, gnss::ModelLassenSK8, false,
     6, 0},
    // Its unasked 0x55 answers no query: it is still asked and set.
    {"Lassen-SK8 tells its options at power-up",
     {Kind::Lassen, 100, kLassenFactory, kNoneRefused, {}, true, true}, gnss::ModelLassenSK8,
     true, 1, 1},
    {"Lassen-SK8 at 1 Hz never answers",
     {Kind::Lassen, 1000, kLassenFactory, kNoneRefused, {}, false}, gnss::ModelLassenSK8, false,
     6, 0},
    {"Acutime Gold takes every bit", {Kind::Acutime, 1000, kTimingFactory, kNoneRefused, {}},
     gnss::ModelAcutimeGold, true, 1, 1},
    // Its 8F-AB keeps reporting GPS time: the next query tries once more.
    {"Acutime Gold refuses UTC", {Kind::Acutime, 1000, kTimingFactory, kUtcRefused, {}},
     gnss::ModelAcutimeGold, false, 6, 6},
    {"Acutime Gold refuses a position bit",
     {Kind::Acutime, 1000, kTimingFactory, kSingleRefused, {}}, gnss::ModelAcutimeGold, true, 1,
     1},
    // Its time scale is set by 8E-A2; the options' UTC bit does not hold.
    {"Resolution T refuses the UTC bit",
     {Kind::Resolution, 1000, kTimingFactory, kUtcRefused, {}}, gnss::ModelResolutionT, true, 1,
     1, 1},
    // Its 8F-AB keeps reporting GPS time: 8E-A2 is tried again every few
    // seconds, no more.
    {"Resolution T ignores 8E-A2",
     {Kind::Resolution, 1000, kTimingFactory, kNoneRefused, {}, true, false, false},
     gnss::ModelResolutionT, false, 1, 1, 6},
    {"Resolution T takes 8E-A2", {Kind::Resolution, 1000, kTimingFactory, kNoneRefused, {}},
     gnss::ModelResolutionT, true, 1, 1, 1},
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class TSIPOptions : public testing::TestWithParam<OptionsCase> {};

// At most one setting follows each query, whatever the receiver answers,
// and the queries are few; one that does not take a bit is shown with the
// options it has.
TEST_P(TSIPOptions, OneSettingPerQuery) {
  const OptionsCase& c = GetParam();
  TestTSIP d;
  OptionsReceiver rx(d, c.setup);
  d.Probe();
  rx.RunFor(30000);
  EXPECT_EQ(d.model, c.model);
  EXPECT_EQ(rx.SettingsWithoutQuery(), 0)
      << rx.Settings() << " settings, " << rx.Count(kIOOptionsQuery) << " queries";
  EXPECT_EQ(rx.Count(kIOOptionsQuery), c.queries);
  EXPECT_EQ(rx.Settings(), c.settings);
  EXPECT_EQ(rx.Count(kUTCTiming), c.utcTimings);
  EXPECT_EQ(rx.Utc(), c.utc);
  EXPECT_EQ((d.timingFlags.load() & 0x01) != 0, c.utc);
}

INSTANTIATE_TEST_SUITE_P(Receivers, TSIPOptions, testing::ValuesIn(kOptionsCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// A reset receiver is back on its factory options: it is asked and set once
// more, and a setting it refused before is tried once more.
TEST(TSIPOptionsReset, ResetStartsOver) {
  for (const Bytes& refused : {kNoneRefused, kUtcRefused}) {
    SCOPED_TRACE(refused == kUtcRefused ? "refuses UTC" : "takes UTC");
    TestTSIP d;
    OptionsReceiver rx(d, {Kind::Lassen, 100, kLassenFactory, refused, {}});
    d.Probe();
    rx.RunFor(10000);
    const int before = rx.Settings();
    ASSERT_GE(before, 1);
    d.Reset();
    rx.RunFor(10000);
    EXPECT_EQ(d.model, gnss::ModelLassenSK8);
    EXPECT_EQ(rx.Settings(), before + 1);
    EXPECT_EQ(rx.Count(kIOOptionsQuery), 2);
    EXPECT_EQ(rx.SettingsWithoutQuery(), 0);
    EXPECT_EQ((d.timingFlags.load() & 0x01) != 0, rx.Utc());
  }
}

} // namespace
