/*
 * Builds a framed window holding a PPS history graph and two spectrum graphs. A jthread owned by
 * the window makes synthetic data and pushes it into the graphs through their setters, locking a
 * graph only where it writes its XOffset field directly. Run shows the window, starts the feeder,
 * and then either pumps messages until the window closes or, when given a shoot callback, runs for
 * 4 s with a simulated pointer. It then stops the feeder so the picture holds still, repaints, and
 * hands the window to shoot. The destructor also stops the feeder, so the thread never outlives
 * the graphs.
 */
#include "tools/gallery/galleryGraphsPage.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "gui/ctrlApp.h"
#include "gui/graph/ctrlGraphTrace.h"

namespace galleryGraphs {

namespace {

using Clock = std::chrono::steady_clock;

// One PPS point arrives each second, so 300 points span the 0 to 300 s X range set on the Pps
// graph.
constexpr size_t kHistory = 300;
constexpr size_t kBins = 256;

// One RF block as a receiver reports it: centre, span and levels in dB.
struct Block {
  double centre;
  double span;
  std::vector<float> levels;
};

// A noise floor with a hump over the GNSS band and a jammer that wanders.
void SpectrumMake(Block& b, std::mt19937& random, double t, double hump) {
  std::normal_distribution<float> noise(0.0f, 1.5f);
  b.levels.resize(kBins);
  const double jammer = 0.5 + 0.35 * std::sin(t * 0.3);
  for (size_t i = 0; i < kBins; ++i) {
    const double u = double(i) / double(kBins - 1);
    double level = -95 + 30 * std::exp(-std::pow((u - 0.5) / hump, 2));
    level += 25 * std::exp(-std::pow((u - jammer) / 0.01, 2));
    b.levels[i] = float(level) + noise(random);
  }
}

// The order in which the receiver view feeds a spectrum graph.
void SpectrumFeed(ctrlGraphSpectrum& g, const Block& b) {
  // The first block gives 1575.42e6 ± 64e6, a range of 1511.42e6 to 1639.42e6. XOffset is written
  // directly rather than through a setter, so it is done under the graph's lock.
  const double first = b.centre - b.span / 2, last = b.centre + b.span / 2;
  g.RangeXSet(first, last);
  g.SpanXSet(last - first, true);
  {
    syncLock::Guard guard(g.Lock);
    g.XOffset = first;
  }
  g.RangeYSet(-100, -50);
  g.SamplesAdd(b.levels.data(), b.levels.size(), 1);
}

// Fewer than two points leave the graph untouched. For lo -3 and hi 5 the margin is 0.4, giving a
// range of -3.4 to 5.4. The 0.1 floor keeps a flat history from getting an empty range.
void PpsFeed(ctrlGraphTrace& g, const std::vector<float>& history) {
  const size_t n = history.size();
  if (n < 2)
    return;
  float lo = history[0], hi = history[0];
  for (const float v : history) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const float margin = std::max(0.05f * (hi - lo), 0.1f);
  g.RangeYSet(lo - margin, hi + margin);
  g.SpanXSet(double(n), false);
  g.SamplesAdd(history.data(), n, 1);
}

class Window : public ctrlWindow {
public:
  // The children are created at placeholder sizes, and the Layout call at the end gives them their
  // real positions.
  Window() : ctrlWindow(nullptr, 40, 40, 900, 560, FlagFramed) {
    CaptionSet("Gallery - graphs");
    FrameOptionsSet(FrameClosable | FrameResizable | FrameMaximizeBox | FrameMinimizeBox, 0);
    BackColourSet(0x282018);
    // Without the splitter control the two spectra sit side by side.
    Pps = new ctrlGraphTrace(this);
    Pps->PointSizeSet(1.5f);
    Pps->Traces[0]->ModeSet(0);
    Pps->RangeXSet(0, double(kHistory));
    Pps->GridDivXSet(2);
    Pps->GridDivYSet(2);
    Pps->AxisFlagsSet(Pps->AxisX, true, false, true);
    Pps->AxisUnitSet(Pps->AxisX, "s");
    Pps->AxisFlagsSet(Pps->AxisY, true, false, true);
    Pps->AxisUnitSet(Pps->AxisY, "ns");
    for (int i = 0; i < 2; ++i) {
      auto* s = new ctrlGraphSpectrum(this, 0, 0, 100, 100);
      s->StyleSet(ctrlGraph::StyleFromDecibels);
      s->GridDivXSet(2);
      s->GridDivYSet(2);
      s->AxisFlagsSet(s->AxisX, true, true, true);
      s->AxisFlagsSet(s->AxisY, true, false, true);
      s->StyleSet(ctrlGraph::StyleWheelZones);
      ctrlGraph::Cursor* c = s->CursorGroupX->CursorAdd(true);
      c->Colour = 0x00C0FF;
      c->Flags = 0x07;
      Spectra[i] = s;
    }
    Spectra[1]->Traces[0]->ModeSet(2);
    Pps->Show();
    Spectra[0]->Show();
    Spectra[1]->Show();
    auto* band = new ctrlGraph::Band();
    // The band lies inside the first spectrum's 1511.42e6 to 1639.42e6 range and is added to that
    // spectrum only.
    band->Start = 1559.052e6;
    band->End = 1591.788e6;
    band->Colour = 0x806040;
    band->Opacity = 0.35f;
    band->OnTraceColour = [](graphTraceData*, uint8_t) { return COLORREF(0x40FF40); };
    Spectra[0]->Bands->BandAdd(band);
    Layout();
  }

  ~Window() override { FeederStop(); }

  // For a 900 x 560 window: top = (560 - 24) / 2 = 268, so Pps is 884 x 268 at (8, 8). Each
  // spectrum is 438 x 268 at y 284, at x 8 and x 454. The 10 px floor keeps sizes positive when
  // the window is tiny.
  void Layout() override {
    const int w = int(Width()), h = int(Height()), gap = 8;
    const int top = (h - 3 * gap) / 2;
    Pps->PositionSet(gap, gap, unsigned(std::max(w - 2 * gap, 10)), unsigned(std::max(top, 10)), false);
    const int sw = (w - 3 * gap) / 2, sh = h - top - 3 * gap;
    Spectra[0]->PositionSet(gap, top + 2 * gap, unsigned(std::max(sw, 10)), unsigned(std::max(sh, 10)), false);
    Spectra[1]->PositionSet(2 * gap + sw, top + 2 * gap, unsigned(std::max(sw, 10)),
                            unsigned(std::max(sh, 10)), false);
  }

  // Spectra at 10 Hz and a PPS error every second, on a thread of its own
  // through the graphs' thread-safe setters only.
  void FeederStart() {
    // The fixed seed makes the random values the same on each run, though t still depends on
    // timing. The history is filled with 300 steps first, so the graph starts full. Every tenth
    // 100 ms tick adds one point and drops the oldest.
    feeder_ = std::jthread([this](std::stop_token stop) {
      std::mt19937 random(1);
      std::normal_distribution<float> step(0.0f, 2.0f);
      std::vector<float> history;
      float pps = 0;
      for (size_t i = 0; i < kHistory; ++i) {
        pps = 0.9f * pps + step(random);
        history.push_back(pps);
      }
      Block blocks[2] = {{1575.42e6, 128e6, {}}, {1227.6e6, 128e6, {}}};
      const auto start = Clock::now();
      for (uint64_t tick = 0; !stop.stop_requested(); ++tick) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        SpectrumMake(blocks[0], random, t, 0.12);
        SpectrumMake(blocks[1], random, t + 7, 0.08);
        SpectrumFeed(*Spectra[0], blocks[0]);
        SpectrumFeed(*Spectra[1], blocks[1]);
        if (tick % 10 == 0) {
          pps = 0.9f * pps + step(random);
          history.push_back(pps);
          if (history.size() > kHistory)
            history.erase(history.begin());
          PpsFeed(*Pps, history);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // The joinable check makes the destructor's call return at once after Run has already stopped
  // the feeder.
  void FeederStop() {
    if (!feeder_.joinable())
      return;
    feeder_.request_stop();
    feeder_.join();
  }

  ctrlGraphTrace* Pps = nullptr;
  ctrlGraphSpectrum* Spectra[2] = {};

private:
  std::jthread feeder_;
};

bool WindowsLeft() {
  syncLock::Guard guard(ctrlAppObj.Lock);
  return !ctrlAppObj.Windows.empty();
}

} // namespace

// With shoot, the pointer is put two thirds across the first spectrum and 20 px below its top on
// each pass, and a Move event is sent. After FeederStop, the whole tree is invalidated and pumped
// for 500 ms, so the shot shows a finished, still frame.
int Run(const std::function<bool(ctrlWindow&)>& shoot) {
  auto* window = new Window(); // deleted by its WM_CLOSE
  window->Show();
  window->FeederStart();
  if (shoot) {
    // Long enough for the fonts to load and a few spectra to arrive, with
    // the pointer over the first spectrum so that its cursor shows.
    const auto end = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < end) {
      while (ctrlWindow::MessageLoopStep(false)) {
      }
      ctrlGraphSpectrum& s = *window->Spectra[0];
      ctrlMousePos = {s.Client().left + (s.Client().right - s.Client().left) * 2 / 3,
                      s.Client().top + 20};
      s.MouseEvent(ctrlWindow::MouseEv::Move, 0, 0);
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    window->FeederStop();
    window->InvalidateTree(true);
    const auto settle = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settle) {
      while (ctrlWindow::MessageLoopStep(false)) {
      }
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    const int rc = shoot(*window) ? 0 : 1;
    window->Destroy();
    while (WindowsLeft())
      ctrlWindow::MessageLoopStep(true);
    return rc;
  }
  while (WindowsLeft())
    ctrlWindow::MessageLoopStep(true);
  return 0;
}

} // namespace galleryGraphs
