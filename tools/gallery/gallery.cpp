// The gallery window on its own.
//
//   gallery                     runs until the window is closed
//   gallery --screenshot F.png  writes the window's pixels once it has
//                               painted, then exits
//   gallery --frames [N]        times N full renders and N renders after one
//                               small control changed (default 1000) and
//                               prints the medians
//   gallery --page NAME         shows another page instead (with
//                               --screenshot too), e.g. --page edits
#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/utf.h"
#include "gui/ctrlApp.h"
#include "gui/gfxFactories.h"
#include "tools/gallery/galleryGraphsPage.h"
#include "tools/gallery/galleryPages.h"
#include "tools/gallery/galleryWindow.h"
#include "tools/shot/windowShot.h"

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

int Usage() {
  std::fprintf(stderr, "usage: gallery [--screenshot FILE.png] [--frames N] [--page NAME]\n"
                       "pages: %s\n", gallery::PageNames().c_str());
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

// Pumps until the window has painted and no repaint is waiting, then a
// little longer so that late messages have come and gone.
bool Settle(ctrlWindow& window, const std::function<bool()>& painted) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    Drain();
    if (painted() && !GetUpdateRect(window.Handle(), nullptr, FALSE) &&
        !(window.State() & ctrlWindow::StateRepaintRequested)) {
      const auto quiet = Clock::now() + std::chrono::milliseconds(200);
      while (Clock::now() < quiet) {
        Drain();
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      }
      return true;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return false;
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// Renders directly, outside WM_PAINT: the update region is emptied first so
// that no paint message repeats the work afterwards.
double TimedRender(gallery::Window& window) {
  ValidateRect(window.Handle(), nullptr);
  const auto start = Clock::now();
  window.Render();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int Benchmark(gallery::Window& window, unsigned frames) {
  std::vector<double> full, partial;
  full.reserve(frames);
  partial.reserve(frames);
  for (unsigned i = 0; i < frames; ++i) {
    window.InvalidateTree(true);
    full.push_back(TimedRender(window));
    window.Count->ValueSet(window.Count->Value() + 1);
    partial.push_back(TimedRender(window));
    if (i % 50 == 0)
      Drain();
  }
  const double f = Median(full), p = Median(partial);
  std::printf("frames: %u\nfull render: median %.1f us\none-control repaint: median %.1f us\n"
              "ratio full/partial: %.1f\n",
              frames, f, p, p > 0 ? f / p : 0.0);
  return 0;
}

// Writes a window's pixels to a PNG file.
bool Shoot(const ctrlWindow& window, const std::string& file) {
  std::vector<uint8_t> rows;
  UINT width = 0, height = 0;
  std::wstring path;
  utf8To16(path, file.c_str(), file.size());
  const HRESULT hr =
      shot::ReadBack(window, rows, width, height) ? shot::PngWrite(path, rows, width, height) : E_FAIL;
  if (FAILED(hr)) {
    std::fprintf(stderr, "gallery: cannot write %s (0x%08lX)\n", file.c_str(),
                 static_cast<unsigned long>(hr));
    return false;
  }
  std::printf("gallery: %ux%u pixels written to %s\n", width, height, file.c_str());
  return true;
}

// Another page: shown until closed, or written to a screenshot.
int PageRun(const std::string& name, const std::string& screenshot, long frames) {
  if (frames > 0)
    return Usage();
  ctrlWindow* window = gallery::PageMake(name, 40, 40); // deleted by its WM_CLOSE
  if (!window)
    return Usage();
  window->Show();
  if (screenshot.empty()) {
    while (WindowsLeft())
      ctrlWindow::MessageLoopStep(true);
    return 0;
  }
  int rc = 0;
  if (!Settle(*window, [window] { return !(window->State() & ctrlWindow::StateDirty); })) {
    std::fprintf(stderr, "gallery: the page never finished its first paint\n");
    rc = 1;
  } else if (!Shoot(*window, screenshot)) {
    rc = 1;
  }
  window->Destroy();
  while (WindowsLeft())
    ctrlWindow::MessageLoopStep(true);
  return rc;
}

} // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  std::string page;
  long frames = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      page = argv[++i];
    } else if (std::strcmp(argv[i], "--frames") == 0) {
      frames = 1000;
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        char* end = nullptr;
        frames = std::strtol(argv[++i], &end, 10);
        if (*end || frames < 1 || frames > 1000000)
          return Usage();
      }
    } else {
      return Usage();
    }
  }
  if (!gfx.Direct2D) {
    std::fprintf(stderr, "gallery: the graphics factories could not be made\n");
    return 1;
  }

  // The graphs page feeds itself for a while before its screenshot.
  if (page == "graphs") {
    if (frames > 0)
      return Usage();
    return galleryGraphs::Run(screenshot.empty() ? std::function<bool(ctrlWindow&)>()
                                                 : [&](ctrlWindow& w) { return Shoot(w, screenshot); });
  }
  gallery::PageStill = !screenshot.empty();
  if (!page.empty())
    return PageRun(page, screenshot, frames);
  auto* window = new gallery::Window(40, 40); // deleted by its WM_CLOSE
  window->Show();
  if (frames > 0 || !screenshot.empty()) {
    if (!Settle(*window, [window] { return window->Status->Paints > 0; })) {
      std::fprintf(stderr, "gallery: the window never finished its first paint\n");
      return 1;
    }
    int rc = 0;
    if (frames > 0) {
      rc = Benchmark(*window, unsigned(frames));
    } else {
      std::vector<uint8_t> rows;
      UINT width = 0, height = 0;
      std::wstring path;
      utf8To16(path, screenshot.c_str(), screenshot.size());
      const HRESULT hr = shot::ReadBack(*window, rows, width, height)
                             ? shot::PngWrite(path, rows, width, height)
                             : E_FAIL;
      if (FAILED(hr)) {
        std::fprintf(stderr, "gallery: cannot write %s (0x%08lX)\n", screenshot.c_str(),
                     static_cast<unsigned long>(hr));
        rc = 1;
      } else {
        std::printf("gallery: %ux%u pixels written to %s\n", width, height, screenshot.c_str());
      }
    }
    window->Destroy();
    while (WindowsLeft())
      ctrlWindow::MessageLoopStep(true);
    return rc;
  }

  window->TickerStart();
  while (WindowsLeft())
    ctrlWindow::MessageLoopStep(true);
  return 0;
}
