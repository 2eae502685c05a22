// The program's main window on a live receiver, run by hand through its
// driver tools/bench/window-bench: gnssComm::UI built here as the entry
// point builds it, on a registry key of its own that names the port. Writes
// one line per repaint of the window ("P start end view edit", Unix seconds,
// view 1 when the view's own surface was painted, edit 1 when the typed
// edit was), one per OnNewData ("N time") and one per refresh of the view
// ("R time") to the events file, for the driver to match against the
// simulator's stamps; with --keys, one per key press ("K posted handled"):
// a thread types into the port edit at random intervals, as a user would;
// prints the process's CPU time, its private bytes, the bytes of the memory
// manager's zones and the busy bytes of its Windows heaps over the run.
//
//   window-bench COMn --out FILE [--seconds S] [--memory-every S] [--hidden] [--keys]
//     --out FILE         the events file (Windows path, e.g. Z:/tmp/events)
//     --hidden           the window hidden once the receiver is configured
//     --keys             type into the port edit every 150 to 350 ms
//     --seconds S        length of the measurement (default 60)
//     --memory-every S   seconds between samples of private bytes (default 10)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/appEvents.h"
#include "app/appStartup.h"
#include "app/gnssCommUI.h"
#include "app/views/gnssUI.h"
#include "app/views/gnssUBXUI.h"
#include "foundation/mem.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlLabel.h"
#include "tools/bench/benchWin.h"

namespace {

using bench::Clock;
using bench::UnixNow;

const char* const BenchKey = "Software\\Veltamar\\OrbiluxBench";

// The main window, timing every repaint (the view is drawn in the main
// window's own paint; whether the view itself or only some of its controls
// were dirty, the paint is what the user waits for). Marks the repaints in
// which the view's own surface was painted too.
class BenchWindow : public gnssComm::UI {
public:
  BenchWindow() : gnssComm::UI(nullptr, BenchKey, "", "", OptionAbout | OptionHelp) {}

  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
    // The loop translates the Backspace key into a character as well: that
    // one is not a key of its own.
    if (message == WM_KEYDOWN || (message == WM_CHAR && wParam != VK_BACK)) {
      const LRESULT r = gnssComm::UI::WindowProc(message, wParam, lParam);
      if (OnKey)
        OnKey(); // the key has changed the edit by now
      return r;
    }
    // A paint held back while an epoch arrives paints nothing.
    if (message != WM_PAINT || PaintsHeld())
      return gnssComm::UI::WindowProc(message, wParam, lParam);
    HookView();
    viewPainted_ = editPainted_ = false;
    const double start = UnixNow();
    const LRESULT r = gnssComm::UI::WindowProc(message, wParam, lParam);
    if (measuring && paints.size() < paints.capacity())
      paints.push_back({start, UnixNow(), viewPainted_, editPainted_});
    return r;
  }

  // The edit that the typing thread types into: its paints are marked.
  void HookEdit(ctrlWindow* edit) {
    auto inner = edit->OnEvent;
    edit->OnEvent = [this, inner](int code) {
      if (code == ctrlWindow::EventPainted)
        editPainted_ = true;
      return inner ? inner(code) : false;
    };
  }

  std::function<void()> OnKey;
  bool measuring = false;
  struct Paint {
    double start, end;
    bool view, edit;
  };
  std::vector<Paint> paints;

private:
  // A restart builds a new view: hook each one as it first paints.
  void HookView() {
    gnss::UI* view = View();
    if (!view || view == hooked_)
      return;
    hooked_ = view;
    auto inner = view->OnEvent;
    view->OnEvent = [this, inner](int code) {
      if (code == ctrlWindow::EventPainted)
        viewPainted_ = true;
      return inner ? inner(code) : false;
    };
  }

  gnss::UI* hooked_ = nullptr;
  bool viewPainted_ = false;
  bool editPainted_ = false;
};

// Types into the main window as a user would, from a thread of its own:
// one key every 150 to 350 ms, alternately Backspace and the digit it took
// away (the caret stands at the end), so that the text stays a valid port.
// Each key's posting time is kept; the window keeps the time it handled it.
class Typist {
public:
  Typist(HWND window, char digit, size_t room) : window_(window), digit_(digit) {
    posted.reserve(room);
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable())
      thread_.join();
  }
  std::vector<double> posted; // the thread's until Stop

private:
  void Run() {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(150, 350);
    for (bool back = true; !stop_.load(); back = !back) {
      Sleep(DWORD(pause(random)));
      if (stop_.load() || posted.size() == posted.capacity())
        break;
      posted.push_back(UnixNow());
      if (back)
        PostMessageW(window_, WM_KEYDOWN, VK_BACK, 1);
      else
        PostMessageW(window_, WM_CHAR, WPARAM(digit_), 1);
    }
  }

  HWND window_;
  char digit_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Bytes of the busy blocks of every Windows heap of the process: the C
// runtime's and the system DLLs' (Direct2D, DirectWrite) allocations, but
// not what the host-side graphics driver allocates.
size_t HeapBusyBytes() {
  HANDLE heaps[64];
  const DWORD n = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
  size_t busy = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (!HeapLock(heaps[i]))
      continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
        busy += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

bool PortStore(const std::string& port) {
  return RegSetKeyValueA(HKEY_CURRENT_USER, BenchKey, "Serial port", REG_SZ, port.c_str(),
                         DWORD(port.size() + 1)) == ERROR_SUCCESS &&
         RegSetKeyValueA(HKEY_CURRENT_USER, BenchKey, "Connection", REG_SZ, "Serial port",
                         DWORD(sizeof "Serial port")) == ERROR_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: window-bench COMn --out FILE [--seconds S] [--memory-every S] [--hidden]"
                 " [--keys]\n");
    return 2;
  }
  double seconds = 60, memoryEvery = 10;
  const char* out = nullptr;
  bool hidden = false, keys = false;
  for (int i = 2; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (!std::strcmp(argv[i], "--hidden"))
      hidden = true;
    else if (!std::strcmp(argv[i], "--keys"))
      keys = true;
    else if (valued && !std::strcmp(argv[i], "--seconds"))
      seconds = std::atof(argv[++i]);
    else if (valued && !std::strcmp(argv[i], "--memory-every"))
      memoryEvery = std::max(1.0, std::atof(argv[++i]));
    else if (valued && !std::strcmp(argv[i], "--out"))
      out = argv[++i];
  }
  if (!out) {
    std::fprintf(stderr, "window-bench: --out is required\n");
    return 2;
  }
  if (!PortStore(argv[1])) {
    std::fprintf(stderr, "cannot store the port in HKCU\\%s\n", BenchKey);
    return 1;
  }
  appStartupFinish();

  auto* ui = new BenchWindow;
  // The view is refreshed once an epoch's bytes are in, after the decoding
  // that OnNewData reports: each refresh ("R time") is recorded too.
  std::vector<double> refreshes;
  refreshes.reserve(1 << 16);
  ui->OnEvent = [ui, &refreshes](int code) {
    if (code == gnssComm::UI::EventNewData && ui->measuring && refreshes.size() < refreshes.capacity())
      refreshes.push_back(UnixNow());
    return appOnEvent(*ui, code);
  };
  ui->Show();
  if (!ui->Start()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    ui->Delete();
    return 1;
  }
  // Until a configured u-blox shows in its view; a receiver that talks NMEA
  // at power-up goes through a restart first.
  const auto deadline = Clock::now() + std::chrono::seconds(180);
  for (;;) {
    bench::Pump(std::chrono::milliseconds(100));
    bool ready = false;
    {
      gnssComm& comm = ui->Connection();
      syncLock::Guard guard(comm.decoderLock);
      ready = ui->View() && comm.ubx && comm.ubx->state == gnssUBX::Idle &&
              ui->StatusLabel()->Caption().rfind("Model:", 0) == 0;
    }
    if (ready)
      break;
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "no configured u-blox receiver (status \"%s\")\n",
                   ui->StatusLabel()->Caption().c_str());
      ui->Delete();
      return 1;
    }
  }
  bench::Pump(std::chrono::seconds(3));
  // Without repaints the figures are the program's own work: the decoding,
  // the view's refreshes and the posting between threads.
  if (hidden)
    ShowWindow(ui->Handle(), SW_HIDE);
  // The port edit takes the keys, its caret after the last digit.
  ctrlEdit_Val* edit = ui->PortEdit();
  const std::string text = edit->Caption();
  if (keys && (hidden || text.empty())) {
    std::fprintf(stderr, "window-bench: --keys needs a shown window and a port number\n");
    ui->Delete();
    return 2;
  }
  Typist typist(ui->Handle(), keys ? text.back() : '0', size_t(seconds * 10) + 100);
  std::vector<double> handled;
  if (keys) {
    edit->FocusSet();
    edit->CaretSet(text.size());
    ui->HookEdit(edit);
    handled.reserve(typist.posted.capacity());
    ui->OnKey = [ui, &handled] {
      if (ui->measuring && handled.size() < handled.capacity())
        handled.push_back(UnixNow());
    };
  }

  // Room for every record up front, so that our lists do not show as
  // growth of the process.
  const size_t room = size_t(seconds * 50) + 1000;
  ui->paints.reserve(room);
  std::mutex newDataMutex;
  std::vector<double> newData;
  newData.reserve(room * 4);
  {
    gnssComm& comm = ui->Connection();
    syncLock::Guard guard(comm.decoderLock);
    auto inner = comm.OnNewData;
    comm.OnNewData = [inner, &newDataMutex, &newData] {
      const double now = UnixNow();
      {
        std::lock_guard<std::mutex> lock(newDataMutex);
        if (newData.size() < newData.capacity())
          newData.push_back(now);
      }
      inner();
    };
  }

  struct Sample {
    double at;
    size_t privateBytes, managerBytes, heapBytes;
  };
  std::vector<Sample> memory;
  memory.reserve(size_t(seconds / memoryEvery) + 2);
  const double cpu0 = bench::CpuSeconds();
  const auto t0 = Clock::now();
  ui->measuring = true;
  if (keys)
    typist.Start();
  memory.push_back({0, bench::PrivateBytes(), memInUse(), HeapBusyBytes()});
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (elapsed >= seconds)
      break;
    bench::Pump(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(memoryEvery, seconds - elapsed))));
    memory.push_back({std::chrono::duration<double>(Clock::now() - t0).count(),
                      bench::PrivateBytes(), memInUse(), HeapBusyBytes()});
  }
  typist.Stop();
  ui->measuring = false;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = bench::CpuSeconds() - cpu0;

  FILE* f = std::fopen(out, "w");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", out);
  } else {
    for (const auto& p : ui->paints)
      std::fprintf(f, "P %.6f %.6f %d %d\n", p.start, p.end, int(p.view), int(p.edit));
    std::lock_guard<std::mutex> lock(newDataMutex);
    for (double t : newData)
      std::fprintf(f, "N %.6f\n", t);
    for (double t : refreshes)
      std::fprintf(f, "R %.6f\n", t);
    // Keys are handled in the order they were posted.
    for (size_t i = 0; i < std::min(typist.posted.size(), handled.size()); ++i)
      std::fprintf(f, "K %.6f %.6f\n", typist.posted[i], handled[i]);
    std::fclose(f);
  }
  std::printf("seconds %.1f\n", wall);
  const size_t viewPaints = size_t(
      std::count_if(ui->paints.begin(), ui->paints.end(), [](const auto& p) { return p.view; }));
  std::printf("window repaints %zu (%.2f/s), %zu with the view's own surface\n",
              ui->paints.size(), double(ui->paints.size()) / wall, viewPaints);
  std::printf("CPU %.2f %% of one core\n", 100.0 * cpu / wall);
  // The memory manager's zones are the program's own buffers (pixels, graph
  // and list buffers); private bytes hold Wine's and the C runtime's too.
  std::printf("private bytes, memory manager, Windows heaps (s: KiB, KiB, KiB):");
  for (const auto& m : memory)
    std::printf(" %.0f:%zu,%zu,%zu", m.at, m.privateBytes / 1024, m.managerBytes / 1024,
                m.heapBytes / 1024);
  std::printf("\n");
  std::fflush(stdout);

  ui->Delete();
  return 0;
}
