// Window geometry through a settings store: which keys are read and written
// for which frame options and states, values out of range, a round trip.
#include "gui/ctrlWindowSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "foundation/settingsStore.h"
#include "gui/ctrlForm.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

namespace S = ctrlWindowSettings;

// Integers and booleans by name; everything else is missing.
class FakeStore : public settingsStore {
public:
  // Open counts up and Close counts down, so a count of zero after a load shows each open was
  // matched by a close.
  bool Open(bool) override {
    ++openCount_;
    return true;
  }
  void Close(bool) override { --openCount_; }
  void DeleteValue(const char* name) override { ints.erase(name), bools.erase(name); }
  void DeleteAll() override { ints.clear(), bools.clear(); }
  void ReadString(const char*, std::string*, size_t) override {}
  void ReadDouble(const char*, double*, size_t) override {}
  void ReadFloat(const char*, float*, size_t) override {}
  void ReadU64(const char*, uint64_t*, size_t) override {}
  void ReadI64(const char*, int64_t*, size_t) override {}
  // Only the first element is read, whatever the count; a missing name leaves the caller's value
  // untouched, which is how a load sees a key as absent.
  void ReadI32(const char* name, int32_t* values, size_t) override {
    if (auto it = ints.find(name); it != ints.end())
      *values = it->second;
  }
  void ReadU16(const char*, uint16_t*, size_t) override {}
  void ReadI16(const char*, int16_t*, size_t) override {}
  void ReadU8(const char*, uint8_t*, size_t) override {}
  void ReadBool(const char* name, bool* values, size_t) override {
    if (auto it = bools.find(name); it != bools.end())
      *values = it->second;
  }
  void Recover() override {}
  void Backup() override {}
  void WriteString(const char*, const std::string*, size_t) override {}
  void WriteDouble(const char*, const double*, size_t) override {}
  void WriteFloat(const char*, const float*, size_t) override {}
  void Write64(const char*, const int64_t*, size_t) override {}
  // Writes overwrite by name, so each key appears once in the sets the tests compare.
  void Write32(const char* name, const int32_t* values, size_t) override { ints[name] = *values; }
  void WriteBool(const char* name, const bool* values, size_t) override { bools[name] = *values; }

  std::map<std::string, int32_t> ints;
  std::map<std::string, bool> bools;
};

constexpr uint8_t kFixed = 0x01;     // closable only: not resizable
constexpr uint8_t kMaximizable = 0x1F;
constexpr uint8_t kSizeOnly = 0x21;  // thick frame, no maximizing

// A never-shown form at (100, 120) 300 x 200 with the given frame options.
struct Form {
  explicit Form(uint8_t options) : form(nullptr, 100, 120, 300, 200, 0) {
    // The complement clears every option not given, so the form has exactly these options.
    form.FrameOptionsSet(options, uint8_t(~options));
    // Repositioned after the frame change so every case starts from the same geometry.
    form.PositionSet(100, 120, 300, 200, true);
  }
  ctrlForm form;
};

TEST(CtrlWindowSettings, LoadTable) {
  struct Case {
    const char* name;
    uint8_t options;
    std::map<std::string, int32_t> ints;
    std::map<std::string, bool> bools;
    int x, y;
    unsigned width, height;
    bool maximizeAtShow;
  };
  // Traced from the cases: newer keys win over older ones, a fixed frame reads only the position,
  // a maximized state is kept only with maximizable options, a size of 0, below 0 or too large
  // counts as missing so an older valid value stays (333), and positions INT32_MIN and 99999 count
  // as missing while -20 is accepted.
  const Case cases[] = {
      {"empty store: unchanged", kMaximizable, {}, {}, 100, 120, 300, 200, false},
      {"older position only", kMaximizable, {{S::OldKeyX, 150}}, {}, 150, 120, 300, 200, false},
      {"the newer position wins", kMaximizable, {{S::OldKeyX, 150}, {S::KeyX, 200}}, {}, 200, 120, 300, 200, false},
      {"size and position", kMaximizable,
       {{S::KeyX, 30}, {S::KeyY, 40}, {S::KeyWidth, 400}, {S::KeyHeight, 250}}, {}, 30, 40, 400, 250, false},
      {"older size", kMaximizable, {{S::OldKeyWidth, 350}, {S::OldKeyHeight, 260}}, {}, 100, 120, 350, 260, false},
      {"fixed frame: sizes ignored", kFixed, {{S::KeyWidth, 400}, {S::KeyHeight, 250}, {S::KeyX, 10}}, {{S::KeyMaximized, true}}, 10, 120, 300, 200, false},
      {"thick frame only: size read, never maximized", kSizeOnly, {{S::KeyWidth, 400}}, {{S::KeyMaximized, true}}, 100, 120, 400, 200, false},
      {"old status maximizes at the first Show", kMaximizable, {{S::OldKeyStatus, 0x20}}, {}, 100, 120, 300, 200, true},
      {"the newer flag overrides the status", kMaximizable, {{S::OldKeyStatus, 0x20}}, {{S::KeyMaximized, false}}, 100, 120, 300, 200, false},
      {"maximized flag", kMaximizable, {}, {{S::KeyMaximized, true}}, 100, 120, 300, 200, true},
      {"width -1 is missing", kMaximizable, {{S::KeyWidth, -1}}, {}, 100, 120, 300, 200, false},
      {"width 0 is missing", kMaximizable, {{S::KeyWidth, 0}, {S::KeyHeight, -7}}, {}, 100, 120, 300, 200, false},
      {"huge size is missing", kMaximizable, {{S::KeyWidth, 40000}, {S::KeyHeight, INT32_MAX}}, {}, 100, 120, 300, 200, false},
      {"bad newer size keeps the older", kMaximizable, {{S::OldKeyWidth, 333}, {S::KeyWidth, 0}}, {}, 100, 120, 333, 200, false},
      {"position marker is missing", kMaximizable, {{S::KeyX, INT32_MIN}, {S::KeyY, 99999}}, {}, 100, 120, 300, 200, false},
      {"negative position within range", kMaximizable, {{S::KeyX, -20}}, {}, -20, 120, 300, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form f(c.options);
    FakeStore store;
    store.ints = c.ints;
    store.bools = c.bools;
    // SettingsLoad opens and closes the store itself; the test never opens it.
    f.form.SettingsLoad(store);
    EXPECT_EQ(f.form.X(), c.x);
    EXPECT_EQ(f.form.Y(), c.y);
    EXPECT_EQ(f.form.Width(), c.width);
    EXPECT_EQ(f.form.Height(), c.height);
    // A stored maximized state is not applied at once but kept as StyleMaximizeAtShow for the
    // first Show of the never-shown form.
    EXPECT_EQ((f.form.Style() & ctrlWindow::StyleMaximizeAtShow) != 0, c.maximizeAtShow);
    EXPECT_EQ(store.OpenCount(), 0u) << "closed again";
  }
}

TEST(CtrlWindowSettings, SaveWritesTheKeysOfTheFrame) {
  struct Case {
    const char* name;
    uint8_t options;
    std::vector<std::string> ints;
    std::vector<std::string> bools;
  };
  // Position is always written, the size only with a thick frame, and the maximized flag only when
  // the form can maximize.
  const Case cases[] = {
      {"fixed", kFixed, {S::KeyX, S::KeyY}, {}},
      {"thick frame", kSizeOnly, {S::KeyHeight, S::KeyWidth, S::KeyX, S::KeyY}, {}},
      {"maximizable", kMaximizable, {S::KeyHeight, S::KeyWidth, S::KeyX, S::KeyY}, {S::KeyMaximized}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form f(c.options);
    FakeStore store;
    f.form.SettingsSave(store);
    std::vector<std::string> ints, bools;
    // std::map yields its keys sorted, so the one-element-or-empty bool list compares directly,
    // and the expected int list is sorted before comparing.
    for (auto& [k, v] : store.ints)
      ints.push_back(k);
    for (auto& [k, v] : store.bools)
      bools.push_back(k);
    std::vector<std::string> expected = c.ints;
    std::sort(ints.begin(), ints.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ints, expected);
    EXPECT_EQ(bools, c.bools);
    // Each frame's save writes the form's position of 100, 120.
    EXPECT_EQ(store.ints[S::KeyX], 100);
    EXPECT_EQ(store.ints[S::KeyY], 120);
  }
}

TEST(CtrlWindowSettings, RoundTripAndStates) {
  FakeStore store;
  {
    Form f(kMaximizable);
    f.form.PositionSet(60, 70, 320, 210, false);
    // The first form is destroyed at the end of the block, so the load below runs on a fresh form
    // and only the store carries the geometry over.
    f.form.SettingsSave(store);
  }
  Form g(kMaximizable);
  g.form.SettingsLoad(store);
  EXPECT_EQ(g.form.X(), 60);
  EXPECT_EQ(g.form.Y(), 70);
  EXPECT_EQ(g.form.Width(), 320u);
  EXPECT_EQ(g.form.Height(), 210u);
  // A form that is not maximized still writes the flag, as false.
  EXPECT_FALSE(store.bools[S::KeyMaximized]);

  // Shown and maximized: the normal placement is saved, with the flag.
  g.form.Show();
  ctrlTest::Drain();
  g.form.Maximize();
  ctrlTest::Drain();
  // The checks run only if the window really maximized; the saved geometry is then still the
  // normal placement, with the flag set.
  if (g.form.State() & ctrlWindow::StateMaximized) {
    FakeStore maximized;
    g.form.SettingsSave(maximized);
    EXPECT_TRUE(maximized.bools[S::KeyMaximized]);
    EXPECT_EQ(maximized.ints[S::KeyX], 60);
    EXPECT_EQ(maximized.ints[S::KeyWidth], 320);
    g.form.Restore();
    ctrlTest::Drain();
  }
  // Minimized: the normal placement, not the icon's.
  SendMessageW(g.form.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ctrlTest::Drain();
  if (g.form.State() & ctrlWindow::StateMinimized) {
    FakeStore minimized;
    g.form.SettingsSave(minimized);
    EXPECT_EQ(minimized.ints[S::KeyX], 60);
    EXPECT_EQ(minimized.ints[S::KeyY], 70);
    EXPECT_EQ(minimized.ints[S::KeyWidth], 320);
    EXPECT_EQ(minimized.ints[S::KeyHeight], 210);
    EXPECT_FALSE(minimized.bools[S::KeyMaximized]);
  } else {
    ADD_FAILURE() << "the window did not minimize";
  }
  // Leaves the form restored before it is destroyed.
  g.form.Restore();
  ctrlTest::Drain();
}

} // namespace
