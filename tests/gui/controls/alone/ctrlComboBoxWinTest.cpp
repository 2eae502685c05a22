// The combo box end to end: the drop-down's placement, picks, presses
// outside, closing on every path without a popup left behind, the wheel.
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlListSel.h"
#include "tests/gui/controls/alone/ctrlPopupTestUtil.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;
using M = ctrlWindow::MouseEv;

using popupTest::NativeWindows;
using popupTest::Point;

struct Scene {
  explicit Scene(int topY = 40, unsigned flags = 0) : top(nullptr, 40, topY, 300, 200) {
    combo = new ctrlComboBox(&top, flags);
    combo->PositionSet(10, 10, 120, 22, false);
    combo->OnChange = [this] { ++changes; };
    combo->Show();
    top.Show();
    Drain();
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i)
      combo->ItemAdd(("Item " + std::to_string(i)).c_str());
  }
  void Mouse(UINT message, WPARAM keys, int x, int y) {
    SendMessageW(top.Handle(), message, keys, Point(x + 10, y + 10));
  }
  // Opens the drop-down with a click on the box.
  ctrlListSel* Open() {
    Mouse(WM_MOUSEMOVE, 0, 50, 9);
    Mouse(WM_MOUSEMOVE, 0, 50, 10);
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 10);
    Mouse(WM_LBUTTONUP, 0, 50, 10);
    Drain();
    return combo->Popup();
  }
  Probe top;
  ctrlComboBox* combo;
  int changes = 0;
};

TEST(CtrlComboBox, PickOutsideAndNoPopupLeft) {
  const size_t windows = NativeWindows();
  Scene s;
  s.Fill(3);
  s.combo->SelectIndex(0);
  // The press in the list took the focus to the list's window: the box has
  // it back once the list has gone, for the keys that follow.
  s.combo->StyleSet(ctrlWindow::StyleFocusable);
  int opening = 0;
  s.combo->OnEvent = [&](int code) {
    opening += code == ctrlComboBox::EventOpening;
    return false;
  };
  ctrlListSel* list = s.Open();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(opening, 1);
  EXPECT_TRUE(s.combo->IsOpen());
  EXPECT_EQ(list->Count(), 3u);
  EXPECT_EQ(list->Selection, 0u);
  EXPECT_TRUE(list->MouseCaptured());
  // Below the box, as wide as it.
  int x = 0, y = int(s.combo->Height());
  RECT area{};
  s.combo->ScreenWorkArea(x, y, area);
  EXPECT_EQ(list->Y(), y);
  EXPECT_EQ(list->Width(), 120u);
  EXPECT_EQ(list->Height(), 3u * 15 + 2);
  popupTest::Pick(list, 2);
  EXPECT_EQ(s.changes, 1);
  EXPECT_EQ(s.combo->Selection, 2u);
  EXPECT_EQ(s.combo->Caption(), "Item 2");
  EXPECT_FALSE(s.combo->IsOpen());
  EXPECT_EQ(s.combo->Popup(), nullptr);
  Drain();
  EXPECT_EQ(NativeWindows(), windows + 1);
  EXPECT_EQ(ctrlFocus, s.combo);
  EXPECT_EQ(GetFocus(), s.top.Handle());
  // The same pick again: no OnChange.
  list = s.Open();
  ASSERT_NE(list, nullptr);
  popupTest::Pick(list, 2);
  EXPECT_EQ(s.changes, 1);
  Drain();
  // A press outside closes without a change.
  list = s.Open();
  ASSERT_NE(list, nullptr);
  SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(-200, -50));
  EXPECT_FALSE(s.combo->IsOpen());
  EXPECT_EQ(s.combo->Selection, 2u);
  EXPECT_EQ(s.changes, 1);
  Drain();
  EXPECT_EQ(NativeWindows(), windows + 1);
  EXPECT_EQ(ctrlFocus, s.combo);
  // Adding an item while open closes the drop-down; the next opening
  // shows the new list.
  list = s.Open();
  ASSERT_NE(list, nullptr);
  s.combo->ItemAdd("Item 3");
  EXPECT_FALSE(s.combo->IsOpen());
  EXPECT_EQ(s.combo->Popup(), nullptr);
  Drain();
  EXPECT_EQ(NativeWindows(), windows + 1);
  list = s.Open();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 4u);
  // Clear, hiding and disabling close it as well.
  s.combo->Clear();
  EXPECT_EQ(s.combo->Popup(), nullptr);
  EXPECT_EQ(s.combo->Caption(), "Item 2"); // the caption stays
  s.Fill(2);
  ASSERT_NE(s.Open(), nullptr);
  s.combo->Hide();
  EXPECT_EQ(s.combo->Popup(), nullptr);
  s.combo->Show();
  Drain();
  ASSERT_NE(s.Open(), nullptr);
  s.combo->Enable(false);
  EXPECT_EQ(s.combo->Popup(), nullptr);
  s.combo->Enable(true);
  Drain();
  // Losing the capture to another window closes it.
  ASSERT_NE(s.Open(), nullptr);
  SetCapture(s.top.Handle());
  Drain();
  EXPECT_EQ(s.combo->Popup(), nullptr);
  ReleaseCapture();
  Drain();
  EXPECT_EQ(NativeWindows(), windows + 1);
  // Opening with no items raises the event and opens nothing.
  s.combo->Clear();
  opening = 0;
  EXPECT_EQ(s.Open(), nullptr);
  EXPECT_EQ(opening, 1);
  s.combo->OnEvent = nullptr;
}

TEST(CtrlComboBox, DestroyedWithTheDestroyStillPosted) {
  const size_t windows = NativeWindows();
  Scene s;
  s.Fill(3);
  ctrlListSel* list = s.Open();
  ASSERT_NE(list, nullptr);
  // The handler destroys the combo while the popup's destruction waits.
  s.combo->OnChange = [&] { s.combo->Destroy(); };
  popupTest::Pick(list, 1);
  EXPECT_EQ(s.top.FirstChild(), nullptr);
  Drain();
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(NativeWindows(), windows + 1);
}

TEST(CtrlComboBox, OpensAboveNearTheBottom) {
  int x = 0, y = 0;
  RECT area{};
  Probe probe(nullptr, 0, 0, 10, 10);
  ASSERT_TRUE(probe.ScreenWorkArea(x, y, area));
  Scene s(int(area.bottom) - 80);
  s.Fill(12);
  s.Open();
  ctrlListSel* list = s.combo->Popup();
  ASSERT_NE(list, nullptr);
  // At 1.5: 8 rows of ceil(15 x 1.5) = 23 and the borders.
  s.combo->Opened(false);
  s.combo->UIScale = 1.5f;
  s.combo->Opened(true);
  list = s.combo->Popup();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Height(), 186u);
  int cx = 0, cy = 0;
  RECT unused{};
  s.combo->ScreenWorkArea(cx, cy, unused);
  EXPECT_EQ(list->Y(), cy - 186);
  EXPECT_GE(list->Y(), area.top);
  s.combo->Opened(false);
  Drain();
}

TEST(CtrlComboBox, WheelSortingAndSelection) {
  Scene s;
  s.Fill(5);
  s.combo->SelectIndex(3);
  s.Mouse(WM_MOUSEMOVE, 0, 50, 9);
  s.Mouse(WM_MOUSEMOVE, 0, 50, 10);
  ASSERT_TRUE(s.combo->MouseCaptured());
  // 60 and 60: one item toward the start, after the second.
  s.combo->MouseEvent(M::Wheel, 0, 60);
  EXPECT_EQ(s.combo->Selection, 3u);
  s.combo->MouseEvent(M::Wheel, 0, 60);
  EXPECT_EQ(s.combo->Selection, 2u);
  EXPECT_EQ(s.changes, 1);
  // -360: three toward the end, stopping at the last.
  s.combo->MouseEvent(M::Wheel, 0, -360);
  EXPECT_EQ(s.combo->Selection, 4u);
  EXPECT_EQ(s.combo->Caption(), "Item 4");
  EXPECT_EQ(s.changes, 2);
  // The left button held: nothing.
  s.combo->MouseEvent(M::Wheel, MK_LBUTTON, 120);
  EXPECT_EQ(s.combo->Selection, 4u);
  // A caption that matches no item: one notch away selects the last item,
  // one toward the user the first.
  s.combo->Clear();
  s.combo->CaptionSet("Other");
  s.Fill(3);
  EXPECT_EQ(s.combo->Selection, 3u);
  s.combo->MouseEvent(M::Wheel, 0, 120);
  EXPECT_EQ(s.combo->Selection, 2u);
  s.combo->SelectIndex(3);
  s.combo->MouseEvent(M::Wheel, 0, -120);
  EXPECT_EQ(s.combo->Selection, 0u);
  EXPECT_EQ(s.changes, 4);
  // Empty after Clear: toward the user nothing, away empties the caption.
  s.combo->Clear();
  s.combo->MouseEvent(M::Wheel, 0, -120);
  EXPECT_EQ(s.combo->Caption(), "Item 0");
  s.combo->MouseEvent(M::Wheel, 0, 120);
  EXPECT_EQ(s.combo->Caption(), "");
  EXPECT_EQ(s.changes, 4);
  // Sorted in byte order; the selection follows its text.
  s.combo->StyleSet(ctrlComboBox::StyleSorted);
  s.combo->ItemAdd("COM3");
  s.combo->SelectText("COM3", UINT64_MAX);
  s.combo->ItemAdd("COM10");
  EXPECT_EQ(s.combo->Items()[0], "COM10");
  EXPECT_EQ(s.combo->Selection, 1u);
  // Exact matches only.
  s.combo->SelectText("COM", 7);
  EXPECT_EQ(s.combo->Selection, 7u);
  EXPECT_EQ(s.combo->Caption(), "");
  EXPECT_EQ(s.changes, 4);
}

} // namespace
