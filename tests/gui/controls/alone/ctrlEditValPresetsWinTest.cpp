// The number edit's presets list end to end: its rows and placement, picks,
// Escape and presses outside, and every order in which the list and the
// edit can go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlListSel.h"
#include "tests/gui/controls/alone/ctrlPopupTestUtil.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;

using popupTest::NativeWindows;
using popupTest::Point;

// A frequency edit 120 x 22 at (10, 10) with its drop-down button.
struct Scene {
  explicit Scene(int topY = 40, unsigned flags = 0) : top(nullptr, 40, topY, 300, 200) {
    // The focus moves through the program's own state only: other test
    // programs' windows take the X focus at random.
    ctrlTest::IgnoreForeignFocus(top);
    edit = new ctrlEdit_Val(&top, flags);
    edit->PositionSet(10, 10, 120, 22, false);
    edit->StyleSet(ctrlEdit_Spin::StyleDropDown);
    edit->OnChange = [this] { ++changes; };
    edit->Show();
    top.Show();
    Drain();
  }
  void Frequency() {
    edit->RangeSet(0.0, 1e9);
    edit->UnitSet("Hz");
    edit->ResolutionSet(3);
    edit->Presets() = {1000, 2.5e6, 10e6};
    edit->ValueSet(10e6);
  }
  void Mouse(UINT message, WPARAM keys, int x, int y) {
    SendMessageW(top.Handle(), message, keys, Point(x + 10, y + 10));
  }
  // A click on the drop-down button (the frame is one pixel: the button
  // is the square [99, 119) x [1, 21)).
  ctrlListSel* Open() {
    Mouse(WM_MOUSEMOVE, 0, 60, 10);
    Mouse(WM_MOUSEMOVE, 0, 110, 10);
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 110, 10);
    Mouse(WM_LBUTTONUP, 0, 110, 10);
    Drain();
    return edit->Popup();
  }
  Probe top;
  ctrlEdit_Val* edit;
  int changes = 0;
};

TEST(CtrlEditValPresets, RowsPlacementPicksAndClosing) {
  const size_t windows = NativeWindows();
  {
    Scene s;
    s.Frequency();
    ASSERT_EQ(ctrlWindow::BorderSize(s.edit->BorderStyle(), s.edit->BorderWidth()), 1u);
    ctrlListSel* list = s.Open();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(NativeWindows(), windows + 2);
    // The edit's own texts with prefix and unit; the value is selected.
    EXPECT_EQ(list->Items(), (std::vector<std::string>{"1 kHz", "2500 kHz", "10.000 MHz"}));
    EXPECT_EQ(list->Selection, 2u);
    EXPECT_TRUE(list->Flags() & ctrlListSel::FlagPopup);
    EXPECT_FALSE(list->Style() & ctrlWindow::StyleFocusable);
    EXPECT_TRUE(list->MouseCaptured());
    // Below the edit, as wide; rows as tall as the edit inside its frame.
    int x = 0, y = int(s.edit->Height());
    RECT area{};
    ASSERT_TRUE(s.edit->ScreenWorkArea(x, y, area));
    EXPECT_EQ(list->X(), x);
    EXPECT_EQ(list->Y(), y);
    EXPECT_EQ(list->Width(), 120u);
    EXPECT_EQ(list->RowHeight, 20u);
    EXPECT_EQ(list->Height(), 3u * 20 + 2);

    popupTest::Pick(list, 0);
    EXPECT_EQ(s.changes, 1);
    EXPECT_DOUBLE_EQ(s.edit->ValueGet(), 1000);
    EXPECT_EQ(s.edit->Caption(), "1");
    EXPECT_EQ(s.edit->Prefix(), "k");
    EXPECT_EQ(s.edit->Popup(), nullptr);
    Drain();
    EXPECT_EQ(NativeWindows(), windows + 1);

    // The same preset again: no OnChange.
    list = s.Open();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Selection, 0u);
    popupTest::Pick(list, 0);
    EXPECT_EQ(s.changes, 1);
    Drain();

    // A press outside, Escape, a lost capture and a second drop-down all
    // close it without a change; none leaves a window behind.
    list = s.Open();
    ASSERT_NE(list, nullptr);
    SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(-200, -50));
    EXPECT_EQ(s.edit->Popup(), nullptr);
    Drain();
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_EQ(ctrlFocus, s.edit) << "keys reach the list through the edit";
    SendMessageW(s.top.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(s.top.Handle(), WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_EQ(s.edit->Popup(), nullptr);
    Drain();
    ASSERT_NE(s.Open(), nullptr);
    SetCapture(s.top.Handle());
    Drain();
    EXPECT_EQ(s.edit->Popup(), nullptr);
    ReleaseCapture();
    Drain();
    list = s.Open();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(s.Open(), nullptr) << "the button closes an open list";
    ASSERT_NE(s.Open(), nullptr);
    s.edit->Enable(false);
    EXPECT_EQ(s.edit->Popup(), nullptr);
    s.edit->Enable(true);
    Drain();
    EXPECT_EQ(NativeWindows(), windows + 1);
    EXPECT_DOUBLE_EQ(s.edit->ValueGet(), 1000);
    EXPECT_EQ(s.changes, 1);

    // No presets: nothing opens.
    s.edit->Presets().clear();
    EXPECT_EQ(s.Open(), nullptr);
    EXPECT_EQ(NativeWindows(), windows + 1);

    // The window closed with the list open.
    s.edit->Presets() = {5, 6};
    ASSERT_NE(s.Open(), nullptr);
  }
  Drain();
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(NativeWindows(), windows);
}

TEST(CtrlEditValPresets, IntegerRowsScrollAndOpenAboveNearTheBottom) {
  int x = 0, y = 0;
  RECT area{};
  Probe probe(nullptr, 0, 0, 10, 10);
  ASSERT_TRUE(probe.ScreenWorkArea(x, y, area));
  Scene s(int(area.bottom) - 80, ctrlEdit_Val::FlagInteger);
  s.edit->RangeSet(int64_t(0), int64_t(1000000));
  s.edit->Presets() = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
  s.edit->ValueSet(int64_t(9600));
  ctrlListSel* list = s.Open();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 10u);
  EXPECT_EQ(list->Items()[7], "115200") << "no unit, no blank";
  EXPECT_EQ(list->Selection, 3u);
  // Eight rows and the borders, above the edit.
  EXPECT_EQ(list->Height(), 8u * 20 + 2);
  int ex = 0, ey = 0;
  RECT unused{};
  s.edit->ScreenWorkArea(ex, ey, unused);
  EXPECT_EQ(list->Y(), ey - int(list->Height()));
  Drain();
  ASSERT_NE(list->ScrollBar(), nullptr);
  // Scrolled to show the value; a click on the row of 115200.
  const uint64_t first = list->FirstRow();
  ASSERT_LE(first, 3u);
  popupTest::Pick(list, 7 - int(first));
  EXPECT_EQ(s.edit->ValueGetInt(), 115200);
  EXPECT_EQ(s.changes, 1);
  Drain();
}

// The list and the edit can each go while the other lives.
TEST(CtrlEditValPresets, ListAndEditOutliveEachOther) {
  const size_t windows = NativeWindows();
  Scene s;
  s.Frequency();

  // The list destroyed by someone else: the edit stays usable and opens
  // a new one.
  ctrlListSel* list = s.Open();
  ASSERT_NE(list, nullptr);
  list->Destroy();
  Drain();
  EXPECT_EQ(s.edit->Popup(), nullptr);
  EXPECT_EQ(NativeWindows(), windows + 1);
  list = s.Open();
  ASSERT_NE(list, nullptr);
  popupTest::Pick(list, 1);
  EXPECT_DOUBLE_EQ(s.edit->ValueGet(), 2.5e6);
  EXPECT_EQ(s.changes, 1);
  Drain();

  // A pick whose OnChange destroys the edit, the list's destruction still
  // posted.
  list = s.Open();
  ASSERT_NE(list, nullptr);
  s.edit->OnChange = [&] {
    ++s.changes;
    s.edit->Destroy();
  };
  popupTest::Pick(list, 0);
  EXPECT_EQ(s.changes, 2);
  EXPECT_EQ(s.top.FirstChild(), nullptr);
  Drain();
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(NativeWindows(), windows + 1);

  // The edit destroyed while the list is open, a dismissal still posted.
  s.edit = new ctrlEdit_Val(&s.top, 0);
  s.edit->PositionSet(10, 10, 120, 22, false);
  s.edit->StyleSet(ctrlEdit_Spin::StyleDropDown);
  s.edit->Show();
  s.Frequency();
  Drain();
  list = s.Open();
  ASSERT_NE(list, nullptr);
  SetCapture(s.top.Handle()); // posts the edit's closing of the list
  s.edit->Destroy();
  EXPECT_EQ(s.top.FirstChild(), nullptr);
  ReleaseCapture();
  Drain();
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(NativeWindows(), windows + 1);
}

} // namespace
