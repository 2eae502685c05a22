// The grid under load (Windows build, run by hand under Wine): a grid of
// 1,000 and of 100,000 rows x 5 columns with the satellite grid's styles.
// Times one wheel notch to the finished repaint, and one full paint, as
// medians over many frames.
//
//   grid-bench [frames] [--no-text]   default 200 frames; --no-text leaves
//                                     the cells' content out (the grid's
//                                     own cost)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/controls/ctrlGrid.h"
#include "gui/ctrlApp.h"
#include "gui/gfxFactories.h"

namespace {

using Clock = std::chrono::steady_clock;

void Drain() {
  while (ctrlWindow::MessageLoopStep(false)) {
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double TimedRender(ctrlWindow& window) {
  ValidateRect(window.Handle(), nullptr);
  const auto start = Clock::now();
  window.Render();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Result {
  double wheel = 0, full = 0;
  size_t cells = 0;
};

Result Measure(size_t rows, unsigned frames, bool text) {
  auto* window = new ctrlWindow(nullptr, 40, 40, 320, 420, 0);
  auto* grid = new ctrlGrid(window, 0, 0, 320, 420, 5, rows + 1);
  grid->StyleSet(0x8600);
  grid->RowsFixedSet(1);
  grid->RowHeightSet(0, 20);
  for (size_t r = 1; r <= rows; ++r)
    grid->RowHeightSet(r, 15);
  for (size_t j = 0; j < 4; ++j)
    grid->ColumnWidthSet(j, j == 1 || j == 2 ? 36 : 35);
  grid->ColumnStretchSet(4);
  if (text)
    grid->OnCellDraw = [grid](size_t row, size_t column, RECT* rect) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%zu", row, column);
    grid->ColourSet(0xFFFF00, true);
    grid->TextDraw(rect, text, 0x0F, 0, nullptr);
  };
  grid->Show();
  window->Show();
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end && (window->State() & ctrlWindow::StateNeverShown))
    Drain();
  for (int i = 0; i < 20; ++i) {
    Drain();
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  std::vector<double> wheel, full;
  Result result;
  for (unsigned i = 0; i < frames; ++i) {
    // Down a notch, then back up: the view stays near the top.
    ctrlMousePos = {100, 100};
    grid->MouseEvent(ctrlWindow::MouseEv::Wheel, 0, (i % 2) ? 120 : -120);
    wheel.push_back(TimedRender(*window));
    window->InvalidateTree(true);
    full.push_back(TimedRender(*window));
    if (i % 20 == 0)
      Drain();
  }
  result.wheel = Median(wheel);
  result.full = Median(full);
  result.cells = grid->CellsDrawn();
  window->Destroy();
  for (int i = 0; i < 20; ++i)
    Drain();
  return result;
}

} // namespace

int main(int argc, char** argv) {
  unsigned frames = 200;
  bool text = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-text") == 0) {
      text = false;
      continue;
    }
    const long n = std::strtol(argv[i], nullptr, 10);
    if (n < 1 || n > 100000) {
      std::fprintf(stderr, "usage: grid-bench [frames] [--no-text]\n");
      return 2;
    }
    frames = unsigned(n);
  }
  if (!gfx.Direct2D) {
    std::fprintf(stderr, "grid-bench: the graphics factories could not be made\n");
    return 1;
  }
  std::printf("frames: %u, 5 columns, rows of 15 px, 420 px high\n", frames);
  for (size_t rows : {size_t(1000), size_t(100000)}) {
    const Result r = Measure(rows, frames, text);
    std::printf("%7zu rows: wheel notch to repaint %.0f us, full paint %.0f us (%zu cells)\n",
                rows, r.wheel, r.full, r.cells);
  }
  return 0;
}
