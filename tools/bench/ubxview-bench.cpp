// The u-blox view on a live receiver, run by hand through its driver
// tools/bench/ubxview-bench: the spectrum page shown (two graphs on a
// NEO-F10N), the receiver at 10 Hz answering a MON-SPAN poll after every
// repaint. Prints the spectra received and shown per second, the paint time
// of the window (median, 95th percentile) and the process's CPU time.
//
//   ubxview-bench COMn [--seconds S] [--page P]
//     --page P   the page shown: 1 the spectrum (default), 0 the PPS history
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/views/gnssUBXUI.h"
#include "engine/gnssComm.h"
#include "gui/controls/ctrlPage.h"
#include "tools/bench/benchWin.h"
#include "tools/bench/privateBytesWin.h"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::Percentile;
using bench::Pump;

// A top-level window that times its own paints.
class Host : public ctrlWindow {
public:
  Host() : ctrlWindow(nullptr, 20, 20, 1000, 640, 0) {}
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_PAINT)
      return ctrlWindow::WindowProc(message, wParam, lParam);
    const auto t0 = Clock::now();
    const LRESULT r = ctrlWindow::WindowProc(message, wParam, lParam);
    if (measuring)
      paintsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    return r;
  }
  bool measuring = false;
  std::vector<double> paintsMs;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ubxview-bench COMn [--seconds S] [--page P]\n");
    return 2;
  }
  double seconds = 30;
  size_t page = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--page"))
      page = size_t(std::atoi(argv[i + 1]));
  }

  auto* host = new Host;
  host->Show();
  gnssComm comm;
  comm.name = argv[1];
  comm.ubxOnly = 1;
  gnssUBX::UI* view = nullptr;
  std::atomic<bool> pending{false};
  std::atomic<long> spectra{0};
  std::atomic<long> shown{0};
  comm.OnDetectedGNSS = [&] {
    ctrlWindow::RunInUIThread(host, [&] {
      syncLock::Guard guard(comm.decoderLock);
      if (view || !comm.ubx)
        return;
      view = new gnssUBX::UI(host, 0);
      view->PositionSet(0, 0, host->Width(), host->Height(), true);
      view->StyleSet(gnssUBX::UI::StylePulseEditable);
      view->Source(comm.ubx.get());
      view->Show();
    }, true);
  };
  comm.OnNewData = [&] {
    if (pending.exchange(true))
      return;
    ctrlWindow::RunInUIThread(host, [&] {
      pending.store(false);
      syncLock::Guard guard(comm.decoderLock);
      if (view && comm.ubx)
        view->Refresh();
    }, true);
  };
  if (!comm.Start()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  // Until the receiver is configured and the spectrum graphs exist.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  for (;;) {
    Pump(std::chrono::milliseconds(50));
    syncLock::Guard guard(comm.decoderLock);
    if (view && comm.ubx && comm.ubx->state == gnssUBX::Idle && !view->SpectrumGraphs().empty())
      break;
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "no configured receiver with a spectrum\n");
      return 1;
    }
  }
  {
    // Count what arrives and what is painted, around the view's own handlers.
    syncLock::Guard guard(comm.decoderLock);
    auto inner = comm.ubx->OnRFSpectrum;
    comm.ubx->OnRFSpectrum = [inner, &spectra](uint64_t block, const float* levels,
                                               uint64_t count, double a, double b, float c,
                                               float d) {
      if (block == 0)
        ++spectra;
      inner(block, levels, count, a, b, c, d);
    };
    ctrlGraphSpectrum* first = view->SpectrumGraphs()[0];
    auto onEvent = first->OnEvent;
    first->OnEvent = [onEvent, &shown](int code) {
      if (code == ctrlWindow::EventPainted)
        ++shown;
      return onEvent(code);
    };
  }
  view->Pages()->PageSelect(page);
  Pump(std::chrono::seconds(3));

  const long spectra0 = spectra.load(), shown0 = shown.load();
  const double cpu0 = CpuSeconds();
  const size_t private0 = bench::PrivateBytes();
  const auto t0 = Clock::now();
  host->measuring = true;
  Pump(std::chrono::milliseconds(long(seconds * 1000)));
  host->measuring = false;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;

  std::printf("seconds %.1f\n", wall);
  std::printf("spectra received per second %.2f\n", double(spectra.load() - spectra0) / wall);
  std::printf("spectra shown per second %.2f\n", double(shown.load() - shown0) / wall);
  std::printf("window paints %zu, paint ms median %.2f, p95 %.2f, max %.2f\n",
              host->paintsMs.size(), Percentile(host->paintsMs, 0.5),
              Percentile(host->paintsMs, 0.95), Percentile(host->paintsMs, 1.0));
  std::printf("CPU %.1f %% of one core\n", 100.0 * cpu / wall);
  std::printf("private bytes %zu KiB -> %zu KiB\n", private0 / 1024, bench::PrivateBytes() / 1024);

  comm.Stop();
  if (view)
    view->Source(nullptr);
  host->Delete();
  return 0;
}
