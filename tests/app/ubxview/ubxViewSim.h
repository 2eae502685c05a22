// The u-blox view on a receiver simulator, connected as the main window
// connects it: the connection's detection and new-data hand-overs are posted
// to the GUI thread, which creates, attaches and refreshes the view under the
// decoder lock. Used by the end-to-end tests, the screenshot and the
// benchmark; the simulator runs under tests/engine/serial_peer.py.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/views/gnssUBXUI.h"
#include "engine/gnssComm.h"
#include "gui/controls/ctrlButton.h"
#include "tests/app/ubxview/ubxViewTestUtil.h"
#include "tests/engine/serPortTestPeer.h"

namespace ubxViewTest {

class SimScene {
public:
  SimScene(int com, bool serialMode = true)
      : host(new Host(30, 30, 1000, 640)), serial_(serialMode) {
    comm.name = sertest::PortName(com);
    comm.ubxOnly = 1; // a u-blox found talking UBX at once, as after the restart
    comm.OnDetectedGNSS = [this] {
      ctrlWindow::RunInUIThread(host, [this] { Detected(); }, true);
    };
    comm.OnNewData = [this] {
      if (!pending_.exchange(true))
        ctrlWindow::RunInUIThread(host, [this] { NewData(); }, true);
    };
  }
  ~SimScene() {
    comm.Stop(); // deletes the decoder first, as the main window does
    if (view) {
      view->Source(nullptr);
      view->Destroy();
    }
    host->Delete();
  }
  SimScene(const SimScene&) = delete;
  SimScene& operator=(const SimScene&) = delete;

  bool Start() { return comm.Start(); }

  // Pumps the GUI thread until the view exists and the receiver is
  // configured (the decoder idle with its model known).
  bool Configured(double seconds = 90) {
    return ctrlTest::PumpUntil(
        [&] {
          syncLock::Guard guard(comm.decoderLock);
          return view && comm.ubx && comm.ubx->model != gnss::ModelUnknown &&
                 comm.ubx->state == gnssUBX::Idle;
        },
        std::chrono::milliseconds(long(seconds * 1000)));
  }
  // Pumps until `done` holds, the view refreshing meanwhile.
  bool PumpUntil(const std::function<bool()>& done, double seconds = 30) {
    return ctrlTest::PumpUntil(done, std::chrono::milliseconds(long(seconds * 1000)));
  }
  bool Idle() {
    syncLock::Guard guard(comm.decoderLock);
    return comm.ubx && comm.ubx->state == gnssUBX::Idle && !comm.ubx->selectionRequest.load() &&
           !comm.ubx->timePulseRequest.load();
  }
  uint32_t SelectionBits() {
    syncLock::Guard guard(comm.decoderLock);
    return comm.ubx ? comm.ubx->SelectionBits() : 0;
  }
  gnssUBXUIRules::ButtonSet Checked() const {
    return ButtonsWhere(*view, [](const ctrlButton& b) { return b.Checked(); });
  }
  // Every spectrum graph holds a whole spectrum.
  bool SpectraFilled() const {
    for (ctrlGraphSpectrum* g : view->SpectrumGraphs())
      if (TraceCount(g) != 256)
        return false;
    return !view->SpectrumGraphs().empty();
  }

  Host* host; // deleted through the toolkit
  gnssComm comm;
  gnssUBX::UI* view = nullptr;
  std::atomic<int> refreshes{0};

private:
  void Detected() {
    syncLock::Guard guard(comm.decoderLock);
    if (view || !comm.ubx || comm.protocol.load() != gnssComm::ProtocolUBX)
      return;
    view = host->ViewCreate();
    if (serial_)
      view->StyleSet(gnssUBX::UI::StylePulseEditable);
    view->Source(comm.ubx.get());
  }
  // One refresh for all the messages decoded since the last one.
  void NewData() {
    pending_.store(false);
    syncLock::Guard guard(comm.decoderLock);
    if (view && comm.ubx) {
      view->Refresh();
      ++refreshes;
    }
  }

  bool serial_;
  std::atomic<bool> pending_{false};
};

// A configured receiver on the simulator of the suite's wrapper.
class SimTest : public ::testing::Test {
protected:
  void SetUp() override {
    SERTEST_NEED_PEERS(1);
    com = sertest::PeerComs()[0];
    s = std::make_unique<SimScene>(com);
    ASSERT_TRUE(s->Start());
    ASSERT_TRUE(s->Configured());
  }

  int com = 0;
  std::unique_ptr<SimScene> s;
};

// ---- What the simulator received (its log, one frame a line) ----

struct SimFrame {
  std::string name;
  std::vector<uint8_t> bytes; // the whole frame
};

inline std::vector<SimFrame> SimFrames(int com) {
  std::vector<SimFrame> frames;
  const std::string log = sertest::ReadWhole(sertest::PeerFile(com, ".simlog"));
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    if (end == std::string::npos)
      break; // a line still being written
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos)
      continue;
    SimFrame f;
    f.name = line.substr(space + 1);
    for (size_t i = 0; i + 1 < space; i += 2)
      f.bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
    frames.push_back(std::move(f));
  }
  return frames;
}

// The frames of one kind the simulator received, in order.
inline std::vector<SimFrame> Named(int com, const char* name) {
  std::vector<SimFrame> out;
  for (SimFrame& f : SimFrames(com))
    if (f.name == name)
      out.push_back(std::move(f));
  return out;
}

// The items of a CFG-VALSET frame: key and value (up to 8 bytes, little-endian).
struct KeyValue {
  uint32_t key;
  uint64_t value;
};

inline std::vector<KeyValue> ValsetItems(const SimFrame& f) {
  std::vector<KeyValue> items;
  const auto& b = f.bytes;
  if (b.size() < 8 + 4 + 2)
    return items;
  const size_t end = b.size() - 2;
  for (size_t i = 6 + 4; i + 4 <= end;) {
    const uint32_t key = uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                         uint32_t(b[i + 3]) << 24;
    const unsigned sizes[8] = {0, 1, 1, 2, 4, 8, 0, 0};
    const unsigned n = sizes[(key >> 28) & 7];
    if (!n || i + 4 + n > end)
      break;
    uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k)
      v |= uint64_t(b[i + 4 + k]) << (8 * k);
    items.push_back({key, v});
    i += 4 + n;
  }
  return items;
}

inline bool Has(const std::vector<KeyValue>& items, uint32_t key, uint64_t* value = nullptr) {
  for (const KeyValue& kv : items)
    if (kv.key == key) {
      if (value)
        *value = kv.value;
      return true;
    }
  return false;
}

} // namespace ubxViewTest
