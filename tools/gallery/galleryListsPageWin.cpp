/*
 * ListsPageMake builds a framed ListsWindow filled with sample list-like controls. The grid draws
 * its cells through OnCellDraw from sats_, which Feed rebuilds from a tick counter. When live is
 * set, a jthread wakes every 100 ms and hands Feed to the UI thread through RunInUIThread, so
 * sats_ and the grid are changed only on that thread. The tab control holds ClosablePage pages
 * that remove themselves from it, and the splitter holds three NamedPane panes. The destructor
 * stops and joins the feeder before the members go away.
 */
#include "tools/gallery/galleryListsPage.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlGrid.h"
#include "gui/controls/ctrlListSel.h"
#include "gui/controls/ctrlPage.h"
#include "gui/controls/ctrlSlider.h"
#include "gui/controls/ctrlSplitter.h"

namespace gallery {
namespace {

struct Satellite {
  char system;
  int id;
  int elevation, azimuth;
  int snr; // negative: none
  bool used;
  const char* signal;
};

// A page that leaves the tab control when its tab's close button asks.
class ClosablePage : public ctrlWindow {
public:
  // The owner is kept so that Close can find this page among the owner's pages.
  ClosablePage(ctrlPage* owner, const char* caption, COLORREF back)
      : ctrlWindow(owner, 0, 0, 10, 10, 0), owner_(owner) {
    CaptionSet(caption);
    back_ = back;
  }
  // The tab control makes its pages inherit its colour; these keep theirs.
  COLORREF BackColour() override { return back_; }
  void Paint() override {
    ctrlWindow::Paint();
    ColourSet(ctrlTheme::CaptionColour);
    TextDraw(&client_, caption_.c_str(), 0x0F, 0, nullptr);
  }
  // Searches the owner's pages one by one for this one and removes it. If it is not found, nothing
  // happens.
  void Close() override {
    for (size_t i = 0; i < owner_->PageCount(); ++i)
      if (owner_->Page(i) == this) {
        owner_->PageRemove(i);
        return;
      }
  }

private:
  ctrlPage* owner_;
  COLORREF back_;
};

class ListsWindow : public ctrlWindow {
public:
  ListsWindow(int x, int y, bool live) : ctrlWindow(nullptr, x, y, 900, 540, FlagFramed) {
    CaptionSet("Gallery - lists");
    FrameOptionsSet(FrameClosable | FrameResizable | FrameMinimizeBox, 0);
    BackColourSet(0x282018);

    auto* slider = new ctrlSlider(this, 10, 10, 200, 18,
                                  ctrlSlider::FlagArrows | ctrlSlider::FlagHorizontal);
    slider->Show();
    auto* upright = new ctrlSlider(this, 216, 10, 18, 190, 0);
    upright->ValueSet(70);
    upright->Show();

    auto* checks = new ctrlListSel(this, 10, 36, 200, 122, 0);
    checks->StyleSet(ctrlListSel::StyleCheckList);
    for (const char* s : {"GPS", "GLONASS", "Galileo", "BeiDou", "QZSS", "SBAS", "NavIC",
                          "L1", "L2", "L5"})
      checks->ItemAdd(s);
    checks->CheckedSet(0, true);
    checks->CheckedSet(2, true);
    checks->Show();

    auto* combo = new ctrlComboBox(this, 0);
    for (int i = 1; i <= 12; ++i)
      combo->ItemAdd(("Choice " + std::to_string(i)).c_str());
    combo->SelectIndex(4);
    combo->PositionSet(10, 166, 200, 22, false);
    combo->Show();
    auto* ports = new ctrlComboBox_Port(this, 0);
    ports->SelectIndex(0);
    ports->PositionSet(10, 196, 200, 22, false);
    ports->Show();

    // Five columns and one initial row, which becomes the fixed header. Columns 0 to 3 get widths
    // 35, 36, 36 and 35 px, and column 4 stretches over what is left.
    grid_ = new ctrlGrid(this, 244, 10, 300, 340, 5, 1);
    grid_->StyleSet(0x8600);
    grid_->RowsFixedSet(1);
    grid_->DefaultRowHeight = 15;
    grid_->RowHeightSet(0, 20);
    for (size_t j = 0; j < 4; ++j)
      grid_->ColumnWidthSet(j, j == 1 || j == 2 ? 36 : 35);
    grid_->ColumnStretchSet(4);
    grid_->OnCellDraw = [this](size_t row, size_t column, RECT* rect) {
      CellDraw(row, column, rect);
    };
    grid_->Show();
    // Called once here, so the grid has rows even when live is false.
    Feed();

    auto* tabs = new ctrlPage(this, 556, 10, 334, 200, 0, ctrlPage::FlagCloseButtons);
    tabs->PageInsert(9, new ClosablePage(tabs, "PPS", 0x302020));
    tabs->PageInsert(9, new ClosablePage(tabs, "Spectrum", 0x203020));
    tabs->PageInsert(9, new ClosablePage(tabs, "Notes", 0x202030));
    tabs->Show();

    auto* split = new ctrlSplitter(this, 556, 220, 334, 310, 0);
    const COLORREF backs[] = {0x403020, 0x204030, 0x302040};
    const char* names[] = {"top pane", "middle pane", "bottom pane"};
    for (int i = 0; i < 3; ++i) {
      auto* pane = new NamedPane(split, names[i], backs[i]);
      split->PaneInsert(9, pane);
    }
    split->Show();

    if (live)
      feeder_ = std::jthread([grid = grid_, this](std::stop_token stop) {
        while (!stop.stop_requested()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // Dropped once the grid is gone.
          RunInUIThread(grid, [this] { Feed(); }, true);
        }
      });
  }

  // Asks the feeder to stop and waits for it, which can take up to one 100 ms sleep, before the
  // grid and sats_ are destroyed.
  ~ListsWindow() override {
    feeder_.request_stop();
    if (feeder_.joinable())
      feeder_.join();
  }

private:
  // A pane that shows its name.
  class NamedPane : public ctrlWindow {
  public:
    NamedPane(ctrlWindow* parent, const char* caption, COLORREF back)
        : ctrlWindow(parent, 0, 0, 10, 10, 0) {
      CaptionSet(caption);
      BackColourSet(int32_t(back));
    }
    void Paint() override {
      ctrlWindow::Paint();
      ColourSet(ctrlTheme::CaptionColour);
      TextDraw(&client_, caption_.c_str(), 0x0F, 0, nullptr);
    }
  };

  // The sky moves a little every tenth of a second; satellites rise and
  // set, so the row count changes under the view.
  void Feed() {
    ++tick_;
    const size_t count = 24 + (tick_ / 20) % 7;
    static const char systems[] = {'G', 'R', 'E', 'B'};
    static const char* signals[] = {"L1C/A", "L1 OF", "E1 C , E5 aQ", "B1I D1"};
    sats_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      Satellite& s = sats_[i];
      s.system = systems[i % 4];
      s.id = int(i * 3 % 32) + 1;
      s.elevation = int((i * 7 + tick_ / 10) % 90);
      s.azimuth = int((i * 37 + tick_) % 360);
      s.snr = (i % 9 == 8) ? -1 : int(20 + (i * 5 + tick_ / 3) % 30);
      s.used = i % 3 == 0;
      s.signal = signals[i % 4];
    }
    grid_->RowCountSet(count + 1);
    for (size_t r = 1; r <= count; ++r)
      grid_->RowHeightSet(r, 15);
    grid_->Invalidate(true);
  }

  // Row 0 draws the column titles and restores the font style. A row beyond sats_ is skipped, and
  // since row 0 returns first, row - 1 cannot wrap.
  void CellDraw(size_t row, size_t column, RECT* rect) {
    static const char* titles[] = {"ID", "Elev.", "Az.", "SNR", "Signal"};
    if (row == 0) {
      grid_->FontStyleSet(0x01);
      grid_->ColourSet(ctrlTheme::CaptionColour, true);
      grid_->TextDraw(rect, titles[column], 0x0F, 0, nullptr);
      grid_->FontStyleSet(0);
      return;
    }
    if (row - 1 >= sats_.size())
      return;
    const Satellite& s = sats_[row - 1];
    // A missing SNR is drawn in 0x00FF00, a used satellite in white, and any other in 0xFFFF00.
    const COLORREF colour = s.snr < 0 ? 0x00FF00 : s.used ? 0xFFFFFF : 0xFFFF00;
    grid_->ColourSet(colour, true);
    char text[32];
    uint8_t flags = 0x0F;
    switch (column) {
    case 0:
      std::snprintf(text, sizeof text, "%c%d ", s.system, s.id);
      break;
    case 1:
      std::snprintf(text, sizeof text, "%d\xC2\xB0 ", s.elevation);
      flags = 14;
      break;
    case 2:
      std::snprintf(text, sizeof text, "%d\xC2\xB0 ", s.azimuth);
      flags = 14;
      break;
    case 3:
      // A satellite without an SNR leaves its SNR cell blank.
      if (s.snr < 0)
        return;
      std::snprintf(text, sizeof text, "%d ", s.snr);
      flags = 14;
      break;
    default:
      std::snprintf(text, sizeof text, "%s", s.signal);
      break;
    }
    grid_->TextDraw(rect, text, flags, 0, nullptr);
  }

  ctrlGrid* grid_ = nullptr;
  std::vector<Satellite> sats_;
  // Counts Feed calls. It drives the row count, the elevations, the azimuths and the SNRs.
  uint64_t tick_ = 0;
  std::jthread feeder_;
};

} // namespace

// The window is returned unshown, and the caller is left to show it.
ctrlWindow* ListsPageMake(int x, int y, bool live) { return new ListsWindow(x, y, live); }

} // namespace gallery
