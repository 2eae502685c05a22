// The keyboard's mark on buttons, combo boxes and page tabs: a ring inside
// the border (round the active tab's caption) while the control has the
// focus, none otherwise, and a focus that comes or goes repaints the
// control. Painted on a WIC bitmap, sampled only on
// the ring's fills and away from the text.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlPage.h"
#include "tests/gui/controls/controlsTestUtil.h"

namespace {

using controlsTest::OnWic;
using ctrlTest::Drain;
using ctrlTest::Probe;

struct Sample {
  const char* where;
  int x, y;
};

// Corners and the middle of the right side of the ring whose outer pixels
// are `ring`: the text lies centred or on the left, off these.
std::vector<Sample> RingSamples(const RECT& ring) {
  const int midY = (ring.top + ring.bottom) / 2;
  return {{"top left", ring.left, ring.top},
          {"bottom left", ring.left, ring.bottom - 1},
          {"top right", ring.right - 1, ring.top},
          {"bottom right", ring.right - 1, ring.bottom - 1},
          {"right side", ring.right - 1, midY}};
}

TEST(CtrlFocusMark, DrawnInsideTheBorderOnlyWhileFocused) {
  Probe top(nullptr, 40, 40, 300, 100);
  OnWic<ctrlButton> button(&top, "Server", 0);
  button.PositionSet(0, 0, 90, 20, false);
  OnWic<ctrlComboBox> combo(&top, 0);
  combo.PositionSet(0, 0, 140, 20, false);
  combo.ItemAdd("Serial port");
  combo.ItemAdd("Network");
  combo.SelectIndex(0);
  OnWic<ctrlPage> pages(&top, 2, 0);
  pages.PositionSet(0, 0, 200, 80, false);
  pages.Page(0)->CaptionSet("PPS");
  pages.Page(1)->CaptionSet("RF spectrum");
  pages.PageSelect(1);

  // The button's ring: a pixel of face inside its border. The combo's: the
  // pixel round its text rectangle (the client rectangle its paint
  // leaves), so left of the arrow.
  const auto buttonRing = [&] {
    const RECT c = button.Client();
    return RECT{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
  };
  const auto comboRing = [&] {
    const RECT c = combo.Client();
    return RECT{c.left - 1, c.top - 1, c.right + 1, c.bottom + 1};
  };
  // The tab's: round its caption, 2 pixels of face beside it and 1 above,
  // inside the tab's face.
  const auto tabRing = [&] {
    const ctrlPage::TabRect r = pages.TabRects().at(pages.Active());
    return RECT{r.left - 3, r.top + 1, r.right + 3, r.bottom};
  };
  const struct {
    const char* name;
    ctrlWindow* control;
    std::function<std::vector<COLORREF>()> snapshot;
    std::function<COLORREF(const std::vector<COLORREF>&, int, int)> at;
    std::function<RECT()> ring;
    COLORREF face, mark;
  } rows[] = {
      {"button", &button, [&] { return button.Snapshot(); },
       [&](const std::vector<COLORREF>& p, int x, int y) { return button.At(p, x, y); }, buttonRing,
       ctrlTheme::FaceColour, ctrlTheme::CaptionColour},
      {"combo box", &combo, [&] { return combo.Snapshot(); },
       [&](const std::vector<COLORREF>& p, int x, int y) { return combo.At(p, x, y); }, comboRing,
       combo.BackColour(), combo.TextColour()},
      {"page tabs", &pages, [&] { return pages.Snapshot(); },
       [&](const std::vector<COLORREF>& p, int x, int y) { return pages.At(p, x, y); }, tabRing,
       top.BackColour(), ctrlTheme::TabActiveColour},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.face, row.mark);
    for (const bool focused : {false, true, false}) {
      SCOPED_TRACE(focused ? "focused" : "not focused");
      ctrlFocus = focused ? row.control : nullptr;
      const std::vector<COLORREF> pixels = row.snapshot();
      ASSERT_FALSE(pixels.empty());
      const RECT ring = row.ring();
      ASSERT_GT(ring.right - ring.left, 20);
      ASSERT_GT(ring.bottom - ring.top, 8);
      for (const Sample& s : RingSamples(ring))
        EXPECT_EQ(row.at(pixels, s.x, s.y), focused ? row.mark : row.face)
            << s.where << " (" << s.x << ", " << s.y << ")";
      // Inside the ring, off the text: the face either way.
      EXPECT_EQ(row.at(pixels, ring.right - 2, ring.top + 1), row.face) << "inside the ring";
    }
  }
  ctrlFocus = nullptr;
}

// The focus moving from a button to a combo box, to page tabs and away
// repaints the one that loses it and the one that gains it, so the mark
// follows the focus.
TEST(CtrlFocusMark, FocusChangesRepaintTheControl) {
  Probe top(nullptr, 40, 40, 400, 100);
  ctrlTest::IgnoreForeignFocus(top);
  auto* button = new ctrlButton(&top, "Server", 0);
  button->PositionSet(10, 10, 90, 20, false);
  button->StyleSet(ctrlWindow::StyleFocusable);
  button->Show();
  auto* combo = new ctrlComboBox(&top, 0);
  combo->PositionSet(110, 10, 140, 20, false);
  combo->ItemAdd("Serial port");
  combo->StyleSet(ctrlWindow::StyleFocusable);
  combo->Show();
  auto* pages = new ctrlPage(&top, 260, 10, 130, 80, 2, 0);
  pages->StyleSet(ctrlWindow::StyleFocusable);
  pages->Show();
  ASSERT_TRUE(ctrlTest::ShowAndSettle(top));
  ctrlWindow* const controls[] = {button, combo, pages};
  const struct {
    const char* name;
    ctrlWindow* to;
    bool repainted[3]; // button, combo box, page tabs
  } rows[] = {
      {"to the button", button, {true, false, false}},
      {"to the combo box", combo, {true, true, false}},
      {"to the page tabs", pages, {false, true, true}},
      {"to the window", &top, {false, false, true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Drain();
    for (const ctrlWindow* c : controls)
      ASSERT_FALSE(c->State() & ctrlWindow::StateDirty);
    row.to->FocusSet();
    ASSERT_EQ(ctrlFocus, row.to);
    for (size_t i = 0; i < std::size(controls); ++i)
      EXPECT_EQ((controls[i]->State() & ctrlWindow::StateDirty) != 0, row.repainted[i]) << i;
  }
  ctrlFocus = nullptr;
}

} // namespace
