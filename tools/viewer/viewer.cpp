// The view viewer: one receiver view in a window, fed a recording.
//
//   viewer (--nmea | --tsip | --ubx) FILE [--fast] [--screenshot F.png]
//       feeds FILE at the pace of the receiver's own clock (--fast: as fast
//       as it decodes) and shows the view of that protocol (UBX: the base
//       view) until the window is closed; with --screenshot the recording
//       is fed fast, the window is written to F.png once everything is
//       shown, and the tool exits
//   viewer --bench [N] [--tsip]
//       times N refreshes with their repaint of a view holding 60
//       satellites with 3 signals each (default 1000) and prints the
//       median and which controls repainted
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/utf.h"
#include "gui/ctrlApp.h"
#include "gui/gfxFactories.h"
#include "tools/shot/windowShot.h"
#include "tools/viewer/viewerWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage() {
  std::fprintf(stderr,
               "usage: viewer (--nmea | --tsip | --ubx) FILE [--fast] [--screenshot FILE.png]\n"
               "       viewer --bench [N] [--tsip]\n");
  return 2;
}

bool WindowsLeft() {
  syncLock::Guard guard(ctrlAppObj.Lock);
  return !ctrlAppObj.Windows.empty();
}

void Drain() {
  while (ctrlWindow::MessageLoopStep(false)) {
  }
}

bool Quiet(const ctrlWindow& window) {
  return !GetUpdateRect(window.Handle(), nullptr, FALSE) &&
         !(window.State() & (ctrlWindow::StateRepaintRequested | ctrlWindow::StateDirty |
                             ctrlWindow::StateChildDirty));
}

// Pumps until `done` holds and the window has nothing left to paint, then a
// little longer so that late messages have come and gone.
bool Settle(viewer::Window& window, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    Drain();
    if (done() && Quiet(window)) {
      const auto quiet = Clock::now() + std::chrono::milliseconds(300);
      while (Clock::now() < quiet) {
        Drain();
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      }
      if (Quiet(window))
        return true;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return false;
}

int Screenshot(viewer::Window& window, const std::string& file) {
  std::vector<uint8_t> rows;
  UINT width = 0, height = 0;
  std::wstring path;
  utf8To16(path, file.c_str(), file.size());
  const HRESULT hr = shot::ReadBack(window, rows, width, height)
                         ? shot::PngWrite(path, rows, width, height)
                         : E_FAIL;
  if (FAILED(hr)) {
    std::fprintf(stderr, "viewer: cannot write %s (0x%08lX)\n", file.c_str(),
                 static_cast<unsigned long>(hr));
    return 1;
  }
  std::printf("viewer: %ux%u pixels written to %s\n", width, height, file.c_str());
  return 0;
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// 60 satellites of four systems, 3 signals each; `step` moves every C/N0
// and the time, as a receiver's next second does.
void BenchModel(gnss& model, unsigned step) {
  std::vector<gnss::VisSat> list(60);
  static const uint8_t kSystems[] = {gnss::GPS, gnss::Galileo, gnss::GLONASS, gnss::BeiDou};
  static const gnss::Signal kSignals[][3] = {{31, 32, 35}, {16, 19, 22}, {29, 30, 29}, {4, 7, 13}};
  for (size_t i = 0; i < list.size(); ++i) {
    gnss::VisSat& s = list[i];
    s.system = kSystems[i % 4];
    s.id = uint8_t(1 + i / 4);
    s.elevation = float((i * 7) % 90);
    s.azimuth = float((i * 37) % 360);
    s.cno = float(20 + (i + step) % 30);
    std::copy(std::begin(kSignals[i % 4]), std::end(kSignals[i % 4]), s.signals);
    s.used = i % 3 == 0;
  }
  syncLock::Guard guard(model.dataLock);
  model.satellites.swap(list);
  model.timeOfDay = 43200.0 + step;
  model.year = 2024;
  model.month = 6;
  model.day = 12;
  model.latitude = 50.02457296;
  model.longitude = 19.58828604;
  model.altitude = 246.0;
  model.hdop = 0.77f;
  model.vdop = 1.14f;
  model.pdop = 1.37f;
}

struct PaintCounter {
  std::map<std::string, unsigned> paints;
  std::vector<ctrlWindow*> hooked;

  // Counts the paints of the view and of every control in it through their
  // painted events.
  explicit PaintCounter(gnss::UI& view) {
    Hook(&view, "view panel");
    int index = 0;
    for (ctrlWindow* c = view.FirstChild(); c; c = c->NextSibling(), ++index) {
      std::string name = "control " + std::to_string(index);
      if (c == view.satellites)
        name = "grid";
      else if (c == view.time)
        name = "time edit";
      Hook(c, name);
    }
  }
  ~PaintCounter() {
    for (ctrlWindow* c : hooked)
      c->OnEvent = nullptr;
  }
  void Hook(ctrlWindow* c, const std::string& name) {
    hooked.push_back(c);
    c->OnEvent = [this, name](int code) {
      if (code == ctrlWindow::EventPainted)
        ++paints[name];
      return false;
    };
  }
};

// Times `updates` refreshes with their repaint; `step` changes the model
// for update i.
void BenchPhase(const char* title, viewer::Source& source, viewer::Window& window,
                unsigned updates, const std::function<void(gnss&, unsigned)>& step) {
  PaintCounter counter(*window.View);
  std::vector<double> times;
  times.reserve(updates);
  for (unsigned i = 0; i < updates + 10; ++i) {
    {
      syncLock::Guard guard(source.decoderLock);
      step(source.Model(), i);
    }
    if (i == 10) // the first updates settle the layout
      counter.paints.clear();
    ValidateRect(window.Handle(), nullptr);
    const auto start = Clock::now();
    {
      syncLock::Guard guard(source.decoderLock);
      window.View->Refresh();
    }
    window.Render();
    if (i >= 10)
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (i % 50 == 0)
      Drain();
  }
  std::printf("%s: refresh + repaint median %.2f ms over %u updates; repaints per update:",
              title, Median(times), updates);
  for (const auto& [name, n] : counter.paints)
    std::printf(" %s %.2f,", name.c_str(), double(n) / updates);
  std::printf("\n");
}

int Benchmark(viewer::Source& source, viewer::Window& window, unsigned updates) {
  std::printf("60 satellites x 3 signals, grid %u px high\n", window.View->satellites->Height());
  BenchPhase("time and every C/N0 change", source, window, updates,
             [](gnss& m, unsigned i) { BenchModel(m, i); });
  BenchPhase("only the time changes", source, window, updates,
             [](gnss& m, unsigned i) { m.timeOfDay = 50000.0 + i; });
  BenchPhase("nothing changes", source, window, updates, [](gnss&, unsigned) {});
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  viewer::Protocol protocol = viewer::Protocol::NMEA;
  std::string file, screenshot;
  bool fast = false;
  long bench = -1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--nmea") || !std::strcmp(a, "--tsip") || !std::strcmp(a, "--ubx")) {
      protocol = a[2] == 'n' ? viewer::Protocol::NMEA
                 : a[2] == 't' ? viewer::Protocol::TSIP
                               : viewer::Protocol::UBX;
      if (bench < 0) {
        if (i + 1 >= argc)
          return Usage();
        file = argv[++i];
      }
    } else if (!std::strcmp(a, "--fast")) {
      fast = true;
    } else if (!std::strcmp(a, "--screenshot") && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (!std::strcmp(a, "--bench")) {
      bench = 1000;
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        char* end = nullptr;
        bench = std::strtol(argv[++i], &end, 10);
        if (*end || bench < 1 || bench > 1000000)
          return Usage();
      }
    } else {
      return Usage();
    }
  }
  if (bench < 0 && file.empty())
    return Usage();
  std::vector<uint8_t> bytes;
  if (bench < 0 && !viewer::RecordingRead(file, bytes)) {
    std::fprintf(stderr, "viewer: cannot read %s\n", file.c_str());
    return 2;
  }
  if (!gfx.Direct2D) {
    std::fprintf(stderr, "viewer: the graphics factories could not be made\n");
    return 1;
  }

  viewer::Source source(protocol);
  auto* window = new viewer::Window(source, 40, 40); // deleted by its WM_CLOSE
  window->Show();
  int rc = 0;
  if (bench > 0) {
    if (!Settle(*window, [] { return true; })) {
      std::fprintf(stderr, "viewer: the window never finished its first paint\n");
      return 1;
    }
    rc = Benchmark(source, *window, unsigned(bench));
  } else if (!screenshot.empty()) {
    window->FeedStart(std::move(bytes), viewer::Feeder::Pace::Fast);
    const bool settled = Settle(*window, [&] {
      return window->Feeding()->Done() && !window->RefreshPending();
    });
    if (!settled) {
      std::fprintf(stderr, "viewer: the recording was not shown in time\n");
      rc = 1;
    } else {
      rc = Screenshot(*window, screenshot);
    }
  } else {
    window->FeedStart(std::move(bytes),
                      fast ? viewer::Feeder::Pace::Fast : viewer::Feeder::Pace::Recording);
    while (WindowsLeft())
      ctrlWindow::MessageLoopStep(true);
    return 0;
  }
  window->Destroy();
  while (WindowsLeft())
    ctrlWindow::MessageLoopStep(true);
  return rc;
}
